// What the embedded backend keeps when its disk or its file lets it down: a
// commit that fails changes nothing anyone sees, a closed database is whole
// without its log, and a rebuilt one takes back only this device's sign-in.

#include "cloud/link_server.h"
#include "cloud/remote_embedded_client.h"
#include "cloud/sqlite_db.h"
#include "cloud_conformance.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tendaro::cloud {
namespace {

using test::errorCode;
using test::ok;
using test::settle;

const QString kShop = QStringLiteral("owner1");
const QString kProducts = QStringLiteral("businesses/owner1/products");

QString product(const QString& id)
{
    return kProducts + QLatin1Char('/') + id;
}

CloudResult<std::unique_ptr<EmbeddedCloud>> openAt(const QString& path)
{
    return EmbeddedCloud::open(EmbeddedCloud::Options{path});
}

// ---- a commit that fails -----------------------------------------------------------

struct FailedCommitCase
{
    const char* name;
    // Runs the writes the failing commit carries; returns how many of them
    // were confirmed.
    std::function<int(EmbeddedClient&)> write;
    int writes;
};

TEST(EmbeddedCloudCommit, ACommitThatFailsChangesNothingAndTellsNoOne)
{
    const std::vector<FailedCommitCase> cases{
        {"one write",
            [](EmbeddedClient& c) {
                const auto r = QCoro::waitFor(
                    c.setDocument(product("p1"), FieldMap{{"stock", 4}}, SetOptions::mergeFields()));
                return r ? 1 : 0;
            },
            1},
        {"a group of writes",
            [](EmbeddedClient& c) {
                int confirmed = 0;
                QCoro::waitFor(c.writeEachOnce(
                    {OnceWrite{product("p1"), FieldMap{{"stock", 4}}, SetOptions::mergeFields(), "w1"},
                        OnceWrite{product("p2"), FieldMap{{"name", "Chai"}}, SetOptions{}, "w2"}},
                    [&](const auto& results) {
                        for (const auto& [index, result] : results) {
                            confirmed += result ? 1 : 0;
                        }
                    }));
                return confirmed;
            },
            2},
    };
    const FieldMap stored{{"name", "Sukari"}, {"stock", 5}};
    for (const FailedCommitCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto cloud = test::memoryCloud();
        auto owner = cloud->attachClient();
        ASSERT_TRUE(test::signIn(*cloud, *owner, kShop));
        ok(cloud->serverSet(product("p1"), stored, SetOptions{}));
        QList<WriteEvent> observed;
        cloud->addWriteObserver([&](const WriteEvent& e) { observed.append(e); });
        QList<QuerySnapshot> heard;
        Subscription listening = owner->listenQuery(
            Query(kProducts), [&](const CloudResult<QuerySnapshot>& s) { heard.append(ok(s)); });
        settle(*owner);
        ASSERT_EQ(heard.size(), 1);

        cloud->failCommitsForTesting(1);
        EXPECT_EQ(c.write(*owner), 0) << "a write whose commit failed is not confirmed";
        settle(*owner);

        EXPECT_TRUE(observed.isEmpty()) << "observers hear only of committed changes";
        EXPECT_EQ(heard.size(), 1) << "listeners hear nothing of it";
        ASSERT_TRUE(cloud->serverGet(product("p1")).has_value());
        EXPECT_EQ(cloud->serverGet(product("p1"))->data, stored);
        EXPECT_FALSE(cloud->serverGet(product("p2")).has_value());
        EXPECT_FALSE(cloud->hasAppliedWrite(kShop, "w1"));

        // Memory still serves what the database holds: a merge merges, and a
        // new listener's first delivery is whole.
        ok(QCoro::waitFor(
            owner->setDocument(product("p1"), FieldMap{{"price", 900}}, SetOptions::mergeFields())));
        EXPECT_EQ(cloud->serverGet(product("p1"))->data,
            (FieldMap{{"name", "Sukari"}, {"stock", 5}, {"price", 900}}));
        QList<QuerySnapshot> later;
        Subscription second = owner->listenQuery(
            Query(kProducts), [&](const CloudResult<QuerySnapshot>& s) { later.append(ok(s)); });
        settle(*owner);
        ASSERT_EQ(later.size(), 1);
        ASSERT_EQ(later[0].documents.size(), 1);
        EXPECT_EQ(later[0].documents[0].id, "p1");
        ASSERT_EQ(observed.size(), 1);
        EXPECT_EQ(observed[0].before, stored);

        // The same writes again, once the disk takes them.
        EXPECT_EQ(c.write(*owner), c.writes);
        EXPECT_EQ(cloud->serverGet(product("p1"))->data.value("stock"), FieldValue(4));
    }
}

// A disk that fills in the middle of a group of writes, where SQLite rolls
// back the whole transaction (a write that needs a page of the applied
// write ids): what the database keeps of the group is exactly what was
// confirmed, and memory serves the same, so a write sent again is never
// answered from a copy that lacks it.
TEST(EmbeddedCloudCommit, AGroupTheDiskFillsInTheMiddleKeepsExactlyWhatWasConfirmed)
{
    auto cloud = test::memoryCloud();
    auto owner = cloud->attachClient();
    ASSERT_TRUE(test::signIn(*cloud, *owner, kShop));
    ok(cloud->serverSet(product("p1"), FieldMap{{"name", "Sukari"}, {"stock", 5}}, SetOptions{}));
    ok(cloud->serverSet(product("p3"), FieldMap{{"name", "Chai"}, {"stock", 5}}, SetOptions{}));
    cloud->capGrowthForTesting();

    // Long write ids fill the ids' page until one needs another; a short
    // one last would fit in the room the rolled-back ones left.
    std::vector<OnceWrite> writes;
    for (int i = 0; i < 60; ++i) {
        writes.push_back(OnceWrite{product("p1"), FieldMap{{"stock", i}}, SetOptions::mergeFields(),
            QStringLiteral("%1").arg(i, 128, 10, QLatin1Char('0'))});
    }
    writes.push_back(OnceWrite{product("p3"), FieldMap{{"stock", 6}}, SetOptions::mergeFields(), "w3"});
    std::map<std::size_t, bool> confirmed;
    QCoro::waitFor(owner->writeEachOnce(writes, [&](const auto& results) {
        for (const auto& [index, result] : results) {
            confirmed[index] = result.has_value();
        }
    }));
    settle(*owner);
    ASSERT_EQ(confirmed.size(), writes.size());
    EXPECT_TRUE(std::any_of(confirmed.begin(), confirmed.end(), [](const auto& c) { return !c.second; }))
        << "the disk had no room for all of them";
    for (std::size_t i = 0; i < writes.size(); ++i) {
        EXPECT_EQ(cloud->hasAppliedWrite(kShop, writes[i].writeId), confirmed[i]) << i;
    }
    EXPECT_EQ(
        cloud->serverGet(product("p3"))->data.value("stock"), FieldValue(confirmed.rbegin()->second ? 6 : 5));
}

// ---- closing -----------------------------------------------------------------------

// The database file alone (a copy of the folder that missed the log, a
// cleaner that removed it) holds every change once the cloud is closed, even
// while something else still has the file open, and the time of its last
// change.
TEST(EmbeddedCloudClose, AClosedDatabaseIsWholeInItsFileAlone)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = EmbeddedCloud::defaultDatabasePath(dir.path());
    const QString copy = EmbeddedCloud::defaultDatabasePath(dir.filePath(QStringLiteral("copy")));
    constexpr int kProductCount = 300;
    Timestamp lastCommit;
    {
        auto cloud = openAt(path);
        ASSERT_TRUE(cloud.has_value());
        auto client = (*cloud)->attachClient();
        ASSERT_TRUE(test::signIn(**cloud, *client, kShop));
        std::vector<OnceWrite> writes;
        for (int i = 0; i < kProductCount; ++i) {
            writes.push_back(OnceWrite{product(QStringLiteral("p%1").arg(i)),
                FieldMap{{"name", QString(200, QLatin1Char('a'))}, {"stock", i}}, SetOptions{},
                QStringLiteral("w%1").arg(i)});
        }
        QCoro::waitFor(client->writeEachOnce(std::move(writes), [](const auto&) {}));
        ok(QCoro::waitFor(
            client->setDocument(product("p7"), FieldMap{{"stock", 70}}, SetOptions::mergeFields())));
        ok(QCoro::waitFor(client->deleteDocument(product("p9"))));
        lastCommit = (*cloud)->lastCommitTime();
        EXPECT_GT(lastCommit.micros, 0);

        // Something else has read the file and still has it open: closing
        // alone then leaves the log as it is.
        auto reader = detail::SqliteDb::open(path);
        ASSERT_TRUE(reader.has_value());
        ok((*reader)->exec("SELECT count(*) FROM documents"));
        cloud->reset();
        ASSERT_TRUE(QDir().mkpath(QFileInfo(copy).absolutePath()));
        ASSERT_TRUE(QFile::copy(path, copy));
    }

    auto reopened = openAt(copy);
    ASSERT_TRUE(reopened.has_value());
    EXPECT_TRUE((*reopened)->damagedCopy().isEmpty());
    const auto all = (*reopened)->serverQuery(Query(kProducts));
    ASSERT_TRUE(all.has_value());
    EXPECT_EQ(all->size(), kProductCount - 1);
    ASSERT_TRUE((*reopened)->serverGet(product("p7")).has_value());
    EXPECT_EQ((*reopened)->serverGet(product("p7"))->data.value("stock"), FieldValue(70));
    EXPECT_FALSE((*reopened)->serverGet(product("p9")).has_value());
    EXPECT_TRUE((*reopened)->hasAppliedWrite(kShop, "w5"));
    EXPECT_EQ((*reopened)->lastCommitTime(), lastCommit) << "the last deletion's time is kept too";
}

// ---- sign-ins after a rebuild ------------------------------------------------------

// A session as a linked till keeps it: the first till's session text.
QString linkedTillSession(const QString& uid, const FieldMap& claims)
{
    const QJsonObject server{{"v", 1}, {"uid", uid}, {"refresh", QStringLiteral("made-up-credential")},
        {"claims", QString::fromLatin1(encodeFieldMap(claims).toBase64(QByteArray::Base64UrlEncoding))}};
    const QJsonObject kept{
        {"uid", uid}, {"server", QString::fromUtf8(QJsonDocument(server).toJson(QJsonDocument::Compact))}};
    return QString::fromUtf8(QJsonDocument(kept).toJson(QJsonDocument::Compact));
}

// After a damaged database was rebuilt, this device's own kept sign-in is
// taken back, but a linked till's never is, whatever it presents: it is
// told its sign-in was lost and signs in again.
TEST(EmbeddedCloudRebuild, ALinkedTillsSignInIsNotTakenIntoARebuiltDatabase)
{
    struct Case
    {
        const char* name;
        bool madeUp;
    };
    for (const Case& c : {Case{"the sign-in it was given", false}, Case{"claims it made up", true}}) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString path = EmbeddedCloud::defaultDatabasePath(dir.path());
        const QString linkFile = LinkServer::defaultLinkFilePath(dir.path());
        MemorySessionStore hostSession;
        MemorySessionStore tillSession;
        auto secondTill = [&] {
            RemoteEmbeddedClient::Options o;
            o.linkFile = linkFile;
            o.sessionStore = &tillSession;
            o.connectTimeout = std::chrono::milliseconds(3000);
            o.requestTimeout = std::chrono::milliseconds(10000);
            return std::make_unique<RemoteEmbeddedClient>(o);
        };
        {
            auto cloud = openAt(path);
            ASSERT_TRUE(cloud.has_value());
            auto host = (*cloud)->attachClient(&hostSession);
            ASSERT_TRUE(test::signIn(**cloud, *host, kShop));
            auto link = LinkServer::start(cloud->get(), linkFile);
            ASSERT_TRUE(link.has_value());
            auto till = secondTill();
            ASSERT_TRUE(QCoro::waitFor(till->signInWithCustomToken((*cloud)->mintCustomToken(
                                           "seller-s1", test::sellerClaims(kShop, "s1"))))
                            .has_value());
            ASSERT_TRUE(test::waitUntil([&] { return tillSession.load().has_value(); }));
        }
        if (c.madeUp) {
            tillSession.save(linkedTillSession(kShop, FieldMap{{"role", "owner"}, {"shopId", kShop}}));
        }
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            f.write(QByteArray(100, 'x'));
        }

        auto cloud = openAt(path);
        ASSERT_TRUE(cloud.has_value());
        ASSERT_FALSE((*cloud)->damagedCopy().isEmpty());
        auto host = (*cloud)->attachClient(&hostSession);
        ASSERT_TRUE(host->currentUser().has_value()) << "this device's own sign-in is taken back";
        auto link = LinkServer::start(cloud->get(), linkFile);
        ASSERT_TRUE(link.has_value());
        auto till = secondTill();
        (void)QCoro::waitFor(till->getDocument(product("p1"), Source::Server));
        ASSERT_TRUE(test::waitUntil([&] { return till->sessionLost(); }));
        EXPECT_FALSE(till->currentUser().has_value());
        EXPECT_FALSE(tillSession.load().has_value());
        EXPECT_EQ(
            errorCode(QCoro::waitFor(till->setDocument(product("p1"), FieldMap{{"x", 1}}, SetOptions{}))),
            "permission-denied");
        // It signs in again.
        ASSERT_TRUE(QCoro::waitFor(till->signInWithCustomToken((*cloud)->mintCustomToken(
                                       "seller-s1", test::sellerClaims(kShop, "s1"))))
                        .has_value());
        EXPECT_TRUE(till->currentUser().has_value());
        EXPECT_FALSE(till->sessionLost()) << "a new sign-in ends the notice";
    }
}

} // namespace
} // namespace tendaro::cloud
