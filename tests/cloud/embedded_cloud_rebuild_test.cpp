// A cloud rebuilt from a device's books takes what the books cannot give
// from the copy that was set aside, where that copy can still be read.

#include "../support/log_capture.h"
#include "cloud_test_support.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace tendaro::cloud {
namespace {

using test::ok;

const QString kShop = QStringLiteral("owner1");
const QString kSeller = QStringLiteral("businesses/owner1/sellers/s1");
const QString kProduct = QStringLiteral("businesses/owner1/products/p1");
const QString kDeletedSale = QStringLiteral("businesses/owner1/sales/gone");
const QString kOwnerSecret = QStringLiteral("account_secrets/owner1");
const QString kOwnerPhone = QStringLiteral("account_phones/712345678");
const QString kSellerSecret = QStringLiteral("seller_secrets/owner1.s1");
const QString kImage = QStringLiteral("businesses/owner1/images/p1.jpg");

QByteArray fileHash(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// Whether this process holds the file open.
bool heldOpen(const QString& path)
{
    const QString target = QFileInfo(path).canonicalFilePath();
    for (const QFileInfo& fd :
        QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::Files | QDir::System)) {
        if (fd.symLinkTarget() == target) {
            return true;
        }
    }
    return false;
}

// The old cloud as the shop left it: accounts, a suspended seller with a
// PIN to change, a product, a sale the books later deleted, a linked till's
// write and a stored file.
void fillOldCloud(EmbeddedCloud& cloud)
{
    ok(cloud.serverSet(kOwnerPhone, FieldMap{{"uid", "owner1"}}, {}));
    ok(cloud.serverSet(kOwnerSecret,
        FieldMap{{"phone", "712345678"}, {"pinHash", "old-hash"}, {"failedAttempts", qint64{2}},
            {"lockedUntil", FieldValue()}},
        {}));
    ok(cloud.serverSet(kSellerSecret,
        FieldMap{{"ownerUid", "owner1"}, {"sellerId", "s1"}, {"pinHash", "seller-hash"},
            {"failedAttempts", qint64{5}}, {"lockedUntil", qint64{1900000000000}}},
        {}));
    ok(cloud.serverSet(
        kSeller, FieldMap{{"name", "Juma"}, {"isActive", false}, {"mustChangePinOnFirstLogin", true}}, {}));
    ok(cloud.serverSet(
        kProduct, FieldMap{{"name", "Sukari"}, {"stock", qint64{10}}, {"imageUrl", "x.jpg"}}, {}));
    ok(cloud.serverSet(kDeletedSale, FieldMap{{"total", qint64{3000}}}, {}));
    auto linkedTill = cloud.attachClient(nullptr, EmbeddedCloud::SessionOrigin::LinkedTill);
    ASSERT_TRUE(test::signIn(cloud, *linkedTill, kShop));
    ok(QCoro::waitFor(linkedTill->setDocumentOnce(kProduct,
        FieldMap{{"stock", FieldValue::increment(qint64{-1})}}, SetOptions::mergeFields(), "w-linked")));
    ok(cloud.putStorageObject(kShop, kImage, QByteArray("jpeg bytes")));
}

// What the books give: the product (as the books hold it after the linked
// till's sale), the seller without the fields the device does not keep,
// and the owner's PIN record as the device holds it.
std::vector<std::pair<QString, FieldMap>> booksDocuments()
{
    return {{kProduct, FieldMap{{"name", "Sukari Nyeupe"}, {"stock", qint64{9}}}},
        {kSeller, FieldMap{{"name", "Juma Ali"}}},
        {kOwnerSecret, FieldMap{{"phone", "712345678"}, {"pinHash", "device-hash"}}}};
}

struct Rebuilt
{
    QTemporaryDir folder;
    std::unique_ptr<EmbeddedCloud> cloud;
    QString aside;
};

// The old cloud set aside as an older copy (whole, with its log).
void olderCopy(Rebuilt& r)
{
    const QString path = EmbeddedCloud::defaultDatabasePath(r.folder.path());
    {
        auto old = EmbeddedCloud::open(EmbeddedCloud::Options{path});
        ASSERT_TRUE(old.has_value());
        fillOldCloud(**old);
    }
    auto reopened = EmbeddedCloud::open(EmbeddedCloud::Options{path});
    ASSERT_TRUE(reopened.has_value());
    auto fresh = EmbeddedCloud::replaceOlderCopy(std::move(*reopened));
    ASSERT_TRUE(fresh.has_value()) << fresh.error().toString().toStdString();
    r.cloud = std::move(*fresh);
    r.aside = r.cloud->damagedCopy();
}

// The old cloud's file alone, as a power cut that lost the log leaves it:
// what was folded into the file before the last changes.
void copyWithoutItsLog(Rebuilt& r)
{
    const QString path = EmbeddedCloud::defaultDatabasePath(r.folder.path());
    auto old = EmbeddedCloud::open(EmbeddedCloud::Options{path});
    ASSERT_TRUE(old.has_value());
    fillOldCloud(**old);
    ok((*old)->checkpoint());
    ok((*old)->serverSet(
        QStringLiteral("businesses/owner1/products/late"), FieldMap{{"name", "Chumvi"}}, {}));
    r.aside = path + QStringLiteral(".older-20260101-000000");
    ASSERT_TRUE(QFile::copy(path, r.aside));
    ASSERT_FALSE(QFileInfo::exists(r.aside + QStringLiteral("-wal")));
    auto fresh
        = EmbeddedCloud::open(EmbeddedCloud::Options{r.folder.filePath(QStringLiteral("new/cloud.db"))});
    ASSERT_TRUE(fresh.has_value());
    r.cloud = std::move(*fresh);
}

TEST(EmbeddedCloudRebuild, WhatOnlyTheSetAsideCopyHeldIsCarriedOverFieldByField)
{
    const struct
    {
        const char* name;
        std::function<void(Rebuilt&)> arrange;
    } cases[] = {{"an older copy", olderCopy}, {"a copy that lost its log", copyWithoutItsLog}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rebuilt r;
        c.arrange(r);
        ASSERT_TRUE(r.cloud);
        const QByteArray before = fileHash(r.aside);
        ASSERT_FALSE(before.isEmpty());
        const QDir beside = QFileInfo(r.aside).absoluteDir();
        const QStringList filesBefore = beside.entryList(QDir::Files);

        const auto restored = r.cloud->serverRestore({}, booksDocuments(), r.aside);
        ASSERT_TRUE(restored.has_value()) << restored.error().toString().toStdString();
        EXPECT_TRUE(restored->isEmpty());
        ASSERT_TRUE(r.cloud->lastRestore().has_value());
        EXPECT_TRUE(r.cloud->lastRestore()->committed);
        EXPECT_TRUE(r.cloud->lastRestore()->carriedOver);
        EXPECT_EQ(fileHash(r.aside), before) << "the set-aside copy is never changed";
        EXPECT_FALSE(heldOpen(r.aside)) << "nor held open";
        EXPECT_EQ(beside.entryList(QDir::Files), filesBefore) << "nor anything made beside it";

        const auto get = [&](const QString& path) {
            const auto doc = r.cloud->serverGet(path);
            return doc ? std::optional(doc->data) : std::nullopt;
        };
        // The server-only records come over whole, lock-outs included.
        EXPECT_EQ(get(kOwnerPhone), (FieldMap{{"uid", "owner1"}}));
        EXPECT_EQ(get(kSellerSecret),
            (FieldMap{{"ownerUid", "owner1"}, {"sellerId", "s1"}, {"pinHash", "seller-hash"},
                {"failedAttempts", qint64{5}}, {"lockedUntil", qint64{1900000000000}}}));
        // The books win for every field they hold; the rest stays.
        EXPECT_EQ(get(kOwnerSecret),
            (FieldMap{{"phone", "712345678"}, {"pinHash", "device-hash"}, {"failedAttempts", qint64{2}},
                {"lockedUntil", FieldValue()}}));
        EXPECT_EQ(get(kSeller),
            (FieldMap{{"name", "Juma Ali"}, {"isActive", false}, {"mustChangePinOnFirstLogin", true}}))
            << "a suspended seller stays suspended";
        EXPECT_EQ(get(kProduct),
            (FieldMap{{"name", "Sukari Nyeupe"}, {"stock", qint64{9}}, {"imageUrl", "x.jpg"}}));
        // What the books deleted stays deleted.
        EXPECT_FALSE(get(kDeletedSale).has_value());
        EXPECT_FALSE(get(QStringLiteral("businesses/owner1/products/late")).has_value());
        EXPECT_TRUE(r.cloud->hasAppliedWrite(kShop, QStringLiteral("w-linked")));
        EXPECT_TRUE(r.cloud->hasStorageObject(kImage));
    }
}

TEST(EmbeddedCloudRebuild, WithoutACopyToReadTheBooksAreRestoredAndTheLossIsLogged)
{
    QTemporaryDir folder;
    const QString garbled = folder.filePath(QStringLiteral("cloud.db.damaged-20260101-000000"));
    QFile file(garbled);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, 'x'));
    file.close();
    for (const QString& copy : {garbled, folder.filePath(QStringLiteral("missing"))}) {
        SCOPED_TRACE(copy.toStdString());
        auto cloud = test::memoryCloud();
        tendaro::test::LogCapture log;
        const auto restored
            = cloud->serverRestore({{kShop, QStringLiteral("w-books")}}, booksDocuments(), copy);
        ASSERT_TRUE(restored.has_value());
        ASSERT_TRUE(cloud->lastRestore().has_value());
        EXPECT_TRUE(cloud->lastRestore()->committed);
        EXPECT_FALSE(cloud->lastRestore()->carriedOver);
        EXPECT_TRUE(log.mentions(QStringLiteral("applied write ids")))
            << log.lines().join(u'\n').toStdString();
        EXPECT_TRUE(cloud->hasAppliedWrite(kShop, QStringLiteral("w-books")));
        const auto seller = cloud->serverGet(kSeller);
        ASSERT_TRUE(seller.has_value());
        EXPECT_EQ(seller->data, (FieldMap{{"name", "Juma Ali"}}));
    }
    EXPECT_EQ(fileHash(garbled), QCryptographicHash::hash(QByteArray(4096, 'x'), QCryptographicHash::Sha256));
}

// Where the copy is the newer (a shop whose books here are stale), its
// documents stay as it holds them, those the books lack included; where the
// books are, they win, a removal included. A record the restore must not
// leave without one is written only where nothing gave it, in the same
// transaction, and named when nothing can.
TEST(EmbeddedCloudRebuild, TheNewerOfTheBooksAndTheCopyIsKept)
{
    const QString staleProduct = QStringLiteral("businesses/owner1/products/p1");
    const QString otherSecret = QStringLiteral("seller_secrets/owner1.s2");
    const QString lostSecret = QStringLiteral("seller_secrets/owner1.s3");
    Rebuilt r;
    olderCopy(r);
    ASSERT_TRUE(r.cloud);
    EmbeddedCloud::RestoreChoices choices;
    choices.newer = [&](const QString& path, bool, qint64) {
        return path == staleProduct || path == kDeletedSale ? EmbeddedCloud::Newer::copy
                                                            : EmbeddedCloud::Newer::books;
    };
    choices.whereMissing = {{kSellerSecret, FieldMap{{"pinHash", "device-hash"}}},
        {otherSecret, FieldMap{{"pinHash", "s2-hash"}}}, {lostSecret, FieldMap{}}};
    // Books that stopped hearing the cloud at some time date their version so.
    constexpr qint64 kHeardUntil = 1'700'000'000'000'000;
    choices.booksAsOf = [&](const QString& path) { return path == kSeller ? kHeardUntil : 0; };
    const auto restored = r.cloud->serverRestore({}, booksDocuments(), r.aside, choices);
    ASSERT_TRUE(restored.has_value()) << restored.error().toString().toStdString();
    EXPECT_EQ(*restored, QStringList{lostSecret});
    const auto get = [&](const QString& path) {
        const auto doc = r.cloud->serverGet(path);
        return doc ? std::optional(doc->data) : std::nullopt;
    };
    EXPECT_EQ(get(staleProduct), (FieldMap{{"name", "Sukari"}, {"stock", qint64{9}}, {"imageUrl", "x.jpg"}}))
        << "the copy's, the linked till's sale in it";
    EXPECT_EQ(get(kDeletedSale), (FieldMap{{"total", qint64{3000}}}));
    EXPECT_EQ(get(kSeller),
        (FieldMap{{"name", "Juma Ali"}, {"isActive", false}, {"mustChangePinOnFirstLogin", true}}));
    EXPECT_EQ(get(kSellerSecret).value_or(FieldMap{}).value(QStringLiteral("pinHash")).toString(),
        QStringLiteral("seller-hash"))
        << "the copy's PIN record stands";
    EXPECT_EQ(get(otherSecret), (FieldMap{{"pinHash", "s2-hash"}}));
    EXPECT_FALSE(get(lostSecret).has_value());

    // Another till compares its books with these times: each version keeps
    // when it was written, not when it was restored.
    const auto updated = [&](const QString& path) {
        const auto doc = r.cloud->serverGet(path);
        return doc ? doc->updateTime.micros : -1;
    };
    EXPECT_LT(updated(staleProduct), updated(otherSecret)) << "the copy's version keeps its own time";
    EXPECT_EQ(updated(kSeller), kHeardUntil);
}

// Books that stopped hearing the cloud still hold a customer that another
// till removed after: a copy holding every change until past that stop
// (its last one the removal) lacks it, and it stays removed. A copy older
// than the books' hearing lacks it only for its age: it comes back.
TEST(EmbeddedCloudRebuild, ARecordRemovedAfterTheBooksLastHeardStaysRemoved)
{
    const QString customer = QStringLiteral("businesses/owner1/customers/c1");
    QTemporaryDir folder;
    const QString path = EmbeddedCloud::defaultDatabasePath(folder.path());
    const QString older = path + QStringLiteral(".older-20260101-000000");
    const QString later = path + QStringLiteral(".older-20260101-000001");
    qint64 heardUntil = 0;
    {
        auto old = EmbeddedCloud::open(EmbeddedCloud::Options{path});
        ASSERT_TRUE(old.has_value());
        ok((*old)->serverSet(kProduct, FieldMap{{"name", "Sukari"}}, {}));
        ok((*old)->checkpoint());
        ASSERT_TRUE(QFile::copy(path, older));
        ok((*old)->serverSet(customer, FieldMap{{"name", "Asha"}}, {}));
        heardUntil = (*old)->lastCommitTime().micros;
        ok((*old)->serverDelete(customer));
        ok((*old)->checkpoint());
        ASSERT_TRUE(QFile::copy(path, later));
    }
    const std::vector<std::pair<QString, FieldMap>> books{{customer, FieldMap{{"name", "Asha"}}}};
    for (const auto& [copy, comesBack] : {std::pair{later, false}, std::pair{older, true}}) {
        SCOPED_TRACE(copy.toStdString());
        auto cloud = test::memoryCloud();
        EmbeddedCloud::RestoreChoices choices;
        qint64 reached = -1;
        choices.removedInCopy = [&](const QString& asked, qint64 copyReached) {
            EXPECT_EQ(asked, customer);
            reached = copyReached;
            return copyReached >= heardUntil;
        };
        ASSERT_TRUE(cloud->serverRestore({}, books, copy, choices).has_value());
        const auto doc = cloud->serverGet(customer);
        EXPECT_EQ(doc && doc->exists, comesBack);
        EXPECT_EQ(reached >= heardUntil, !comesBack) << "the copy went as far as its last commit";
    }
}

// A restore that cannot commit (a full disk) leaves nothing behind and says
// so; the same restore done again later stores it whole.
TEST(EmbeddedCloudRebuild, ARestoreWhoseCommitFailsLeavesNothingAndCanBeDoneAgain)
{
    Rebuilt r;
    olderCopy(r);
    ASSERT_TRUE(r.cloud);
    r.cloud->failCommitsForTesting(1);
    const auto failed = r.cloud->serverRestore({}, booksDocuments(), r.aside);
    ASSERT_FALSE(failed.has_value());
    ASSERT_TRUE(r.cloud->lastRestore().has_value());
    EXPECT_FALSE(r.cloud->lastRestore()->committed);
    EXPECT_FALSE(r.cloud->serverGet(kOwnerPhone).has_value());
    EXPECT_FALSE(r.cloud->hasAppliedWrite(kShop, QStringLiteral("w-linked")));

    ASSERT_TRUE(r.cloud->serverRestore({}, booksDocuments(), r.aside).has_value());
    EXPECT_TRUE(r.cloud->lastRestore()->committed);
    EXPECT_TRUE(r.cloud->serverGet(kOwnerPhone).has_value());
}

// What the books do not give comes from the copies (a shop the books here
// do not follow).
EmbeddedCloud::RestoreChoices copiesWhereTheBooksAreSilent()
{
    EmbeddedCloud::RestoreChoices choices;
    choices.newer = [](const QString&, bool booksGiveIt, qint64) {
        return booksGiveIt ? EmbeddedCloud::Newer::books : EmbeddedCloud::Newer::copy;
    };
    return choices;
}

// The cloud closed, its file garbled, and opened again: the restore from
// the copy it sets aside, which nothing can be read of.
void damageAndRebuild(Rebuilt& r)
{
    const QString path = r.cloud->options().databasePath;
    r.cloud.reset();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    file.write(QByteArray(64, 'x'));
    file.close();
    auto opened = EmbeddedCloud::open(EmbeddedCloud::Options{path});
    ASSERT_TRUE(opened.has_value());
    r.cloud = std::move(*opened);
    ASSERT_FALSE(r.cloud->damagedCopy().isEmpty());
    ASSERT_TRUE(
        r.cloud->serverRestore({}, booksDocuments(), r.cloud->damagedCopy(), copiesWhereTheBooksAreSilent())
            .has_value());
}

// A cloud damaged soon after a rebuild takes with it what the rebuild
// carried over from the copy it set aside: that copy still holds it, and
// the next rebuild reads it.
TEST(EmbeddedCloudRebuild, WhatACopySetAsideEarlierHoldsOutlivesTheNextDamage)
{
    Rebuilt r;
    olderCopy(r);
    ASSERT_TRUE(r.cloud);
    ASSERT_TRUE(
        r.cloud->serverRestore({}, booksDocuments(), r.aside, copiesWhereTheBooksAreSilent()).has_value());
    ASSERT_TRUE(r.cloud->serverGet(kDeletedSale).has_value());

    damageAndRebuild(r);
    EXPECT_TRUE(r.cloud->serverGet(kDeletedSale).has_value()) << "only the earlier copy holds the sale";
    const auto secret = r.cloud->serverGet(kSellerSecret);
    ASSERT_TRUE(secret.has_value());
    EXPECT_EQ(secret->data.value(QStringLiteral("pinHash")).toString(), QStringLiteral("seller-hash"));
    EXPECT_TRUE(r.cloud->hasAppliedWrite(kShop, QStringLiteral("w-linked")));
    EXPECT_TRUE(r.cloud->hasStorageObject(kImage));
}

// A copy read whole holds what the copies it was rebuilt from held, or its
// removal: a record removed after a rebuild does not come back from the
// copy set aside before it, at the next rebuild nor at one after a damage.
TEST(EmbeddedCloudRebuild, WhatWasRemovedAfterARebuildStaysRemoved)
{
    Rebuilt r;
    olderCopy(r);
    ASSERT_TRUE(r.cloud);
    ASSERT_TRUE(
        r.cloud->serverRestore({}, booksDocuments(), r.aside, copiesWhereTheBooksAreSilent()).has_value());
    ok(r.cloud->serverDelete(kDeletedSale));

    auto rebuilt = EmbeddedCloud::replaceOlderCopy(std::move(r.cloud));
    ASSERT_TRUE(rebuilt.has_value()) << rebuilt.error().toString().toStdString();
    r.cloud = std::move(*rebuilt);
    ASSERT_TRUE(
        r.cloud->serverRestore({}, booksDocuments(), r.cloud->damagedCopy(), copiesWhereTheBooksAreSilent())
            .has_value());
    EXPECT_FALSE(r.cloud->serverGet(kDeletedSale).has_value());

    damageAndRebuild(r);
    EXPECT_FALSE(r.cloud->serverGet(kDeletedSale).has_value());
    EXPECT_TRUE(r.cloud->serverGet(kSellerSecret).has_value());
}

} // namespace
} // namespace tendaro::cloud
