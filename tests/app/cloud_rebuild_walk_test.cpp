// One walk per way the till's own cloud copy goes bad (garbled, an older
// copy put back, its write-ahead log lost): a shop registered as the
// registration does it, with a day of sales and refunds and two sellers, one
// suspended; the copy goes bad and the app starts again. After the rebuild
// every account gets back in, on this till and on a new one over the till
// link, and every record comes back whole.

#include "app/app_services.h"
#include "cloud/cloud_api.h"
#include "cloud/embedded_cloud.h"
#include "cloud/link_server.h"
#include "core/services/cloud_functions.h"
#include "core/services/firestore_service.h"
#include "core/services/session_service.h"
#include "core/state/auth_state.h"
#include "core/state/business_state.h"
#include "core/state/refund_shares.h"
#include "embedded_till.h"
#include "models/account.h"
#include "models/sale.h"
#include "registered_shop.h"
#include "sign_in_records.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace tendaro {
namespace {

using cloud::FieldMap;
using cloud::FieldValue;
using test::Till;

const QString kPhone = QStringLiteral("0712345678");
// The digits of kPhone with the leading 0 replaced by +255. The owner signs in with kPhone, while
// this text goes into the profile and must come back unchanged in the rebuilt shop document.
const QString kBusinessPhone = QStringLiteral("+255712345678");
const QString kPin = QStringLiteral("4826");
const QString kRice = QStringLiteral("mchele");

// Each value leaves a different remainder of the cloud's file for the next start to work from; the
// switch in runTheDayAndDamageTheCopy makes them.
enum class Damage {
    garbled,
    olderCopyPutBack,
    logLost,
};

struct WalkCase
{
    const char* name;
    Damage damage;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// WalkCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const WalkCase& c, std::ostream* out)
{
    *out << c.name;
}

// The helper runs the app twice on one folder, then damages the cloud's file while no till is
// open. What it learns on the way (the uid, the two order numbers, the two PIN hashes) is left in
// the fields, and the test body compares the rebuilt cloud against them.
class CloudRebuildWalk : public ::testing::TestWithParam<WalkCase>
{
protected:
    // One line of rice for a refund or a quote; only the number of units varies, so a test can ask
    // for more than is left to refund.
    static QList<RefundItem> riceBack(qint64 units)
    {
        return {RefundItem{.productId = kRice,
            .productName = QStringLiteral("Mchele"),
            .unit = QStringLiteral("PCS"),
            .quantity = units,
            .sellingPrice = 1000,
            .buyingPrice = 800}};
    }

    // The morning: the shop registered with its goods and sellers. The day:
    // two sales, one partly refunded back into stock, one refunded whole and
    // written off, a seller suspended. Then the copy goes bad.
    void runTheDayAndDamageTheCopy(Damage damage)
    {
        // Both folders are deleted when this function returns, so the damage has to be done here
        // and not later in the test body.
        QTemporaryDir morning;
        QTemporaryDir withoutLog;
        const QString db = cloud::EmbeddedCloud::defaultDatabasePath(folder.path());
        {
            // The block closes this till before its cloud folder is copied as the morning copy.
            Till till(folder.path());
            ASSERT_TRUE(till.started);
            uid = test::registerShop(till, {.phone = kPhone, .pin = kPin, .businessPhone = kBusinessPhone});
            ASSERT_FALSE(uid.isEmpty());
            ASSERT_TRUE(QCoro::waitFor(
                till.services->firestore()->saveProfile(FieldMap{{"businessPhone", kBusinessPhone}}))
                            .has_value());
            till.addGoods(kRice, QStringLiteral("Mchele"), 40);
            test::addShopSeller(
                till, QStringLiteral("seller_juma"), QStringLiteral("Juma"), QStringLiteral("1111"));
            test::addShopSeller(
                till, QStringLiteral("seller_asha"), QStringLiteral("Asha"), QStringLiteral("2222"));
            till.sync();
            const auto secret = till.cloud().serverGet(jumaSecret());
            ASSERT_TRUE(secret.has_value() && secret->exists);
            // Kept to prove later that the record itself came back: a hash made anew from the same
            // PIN would carry another salt and differ.
            jumaServerHash = secret->data.value(QStringLiteral("pinHash")).toString();
            const auto ownerSecret = till.cloud().serverGet(test::accountSecretDoc(uid));
            ASSERT_TRUE(ownerSecret.has_value() && ownerSecret->exists);
            ownerServerHash = ownerSecret->data.value(QStringLiteral("pinHash")).toString();
        }
        // Taken after the registration and before any sale, refund or suspension, so in the older
        // copy case none of the day's work is in the file put back.
        test::copyFolder(test::cloudFolder(folder), morning.path());
        {
            Till till(folder.path());
            ASSERT_TRUE(till.started);
            till.owner = uid;
            till.business()->startCloudListeners();
            // Two units sold and one refunded leave one that can still be refunded, the number
            // both tills must quote after the rebuild. The last argument, true, puts the unit back
            // into stock.
            partlyRefunded = till.sell(kRice, 2);
            ASSERT_TRUE(till.business()->processRefund(
                riceBack(1), partlyRefunded, QStringLiteral("Amebadili"), QStringLiteral("Admin"), true));
            // The only unit sold is refunded, so nothing is left to refund on this order; false
            // writes the unit off instead of restocking it.
            fullyRefunded = till.sell(kRice, 1);
            ASSERT_TRUE(till.business()->processRefund(
                riceBack(1), fullyRefunded, QStringLiteral("Imeharibika"), QStringLiteral("Admin"), false));
            // Has to come after the morning copy, which then cannot show the suspension.
            ASSERT_EQ(QCoro::waitFor(till.auth()->deactivateSeller(QStringLiteral("seller_asha"))),
                SellerWrite::sent);
            till.sync();
            // Copied while the till is still running, and only the main file. Closing a SQLite
            // database normally folds its log into that file, so a copy made after this block
            // could hold the whole day and the lost log case would test nothing.
            ASSERT_TRUE(QFile::copy(db, withoutLog.filePath(QStringLiteral("cloud.db"))));
        }
        switch (damage) {
        case Damage::garbled: {
            // ReadWrite keeps the rest of the file and its length, where WriteOnly would empty it.
            // The write starts at position 0 and so replaces just the first 64 bytes.
            QFile garbled(db);
            ASSERT_TRUE(garbled.open(QIODevice::ReadWrite));
            garbled.write(QByteArray(64, 'x'));
            break;
        }
        case Damage::olderCopyPutBack:
            test::copyFolder(morning.path(), test::cloudFolder(folder));
            break;
        case Damage::logLost:
            // The database goes together with its two side files: QFile::copy refuses to overwrite
            // an existing target, and a log left beside the file would bring back the writes this
            // case must lose.
            for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
                QFile::remove(db + suffix);
            }
            ASSERT_TRUE(QFile::copy(withoutLog.filePath(QStringLiteral("cloud.db")), db));
            break;
        }
    }

    // Depends on uid, so it is of use only once the shop is registered.
    QString jumaSecret() const { return test::sellerSecretDoc(uid, QStringLiteral("seller_juma")); }

    // Reads the host's own cloud directly, not the till's books. A failed read and a missing
    // document both give nullopt.
    std::optional<FieldMap> cloudDoc(const Till& host, const QString& path) const
    {
        const auto snap = host.services->embeddedCloud()->serverGet(path);
        return snap && snap->exists ? std::optional(snap->data) : std::nullopt;
    }

    // The refunds the till's books hold for the order.
    static QList<RefundEntry> refundsOf(const Till& till, const QString& order)
    {
        QList<RefundEntry> out;
        for (const RefundEntry& r : till.business()->refunds()) {
            if (r.orderNumber == order) {
                out << r;
            }
        }
        return out;
    }

    // Sorted because the result is compared with saleIds() as a list, where the order counts as
    // well as the content.
    QStringList orders() const
    {
        QStringList out{partlyRefunded, fullyRefunded};
        out.sort();
        return out;
    }

    // Outlives every Till opened on it, so each new Till on this folder is another start of the
    // app over the same data.
    QTemporaryDir folder;
    QString uid;
    QString partlyRefunded;
    QString fullyRefunded;
    // The PIN records as the server made them (their own salt).
    QString jumaServerHash;
    QString ownerServerHash;
};

TEST_P(CloudRebuildWalk, EveryAccountGetsBackInAndEveryRecordComesBackWhole)
{
    test::writeHostSettings(folder);
    runTheDayAndDamageTheCopy(GetParam().damage);
    // A failed ASSERT inside the helper returns from the helper alone; without this check the walk
    // would go on with half a day and an undamaged copy.
    ASSERT_FALSE(HasFatalFailure());

    // This start meets the damaged copy. The till has to stay open to the end of the test, since
    // the second till signs in through its link.
    Till host(folder.path());
    ASSERT_TRUE(host.started);
    host.owner = uid;
    // Said once, naming the kind of copy, with nothing the owner must set
    // again: the device and the copy set aside gave every sign-in back.
    const QString notice = host.services->startUpNotice();
    // A copy without its log still opens but lags behind, so it shares its wording with the older
    // copy; only the garbled one has its own.
    EXPECT_TRUE(notice.startsWith(GetParam().damage == Damage::garbled
            ? QStringLiteral("Nakala ya wingu kwenye kompyuta hii ilikuwa imeharibika.")
            : QStringLiteral("Nakala ya wingu kwenye kompyuta hii ilikuwa ya zamani")))
        << notice.toStdString();
    EXPECT_FALSE(notice.contains(QStringLiteral("Hazikuweza kurejeshwa"))) << notice.toStdString();
    host.business()->startCloudListeners();
    host.sync();

    {
        SCOPED_TRACE("1. the rebuilt documents");
        for (const QString& order : orders()) {
            const auto sale = cloudDoc(host, QStringLiteral("businesses/%1/sales/%2").arg(uid, order));
            ASSERT_TRUE(sale.has_value()) << order.toStdString();
            const FieldValue refunds = sale->value(QStringLiteral("refunds"));
            ASSERT_TRUE(refunds.isList()) << order.toStdString() << ": " << refunds.debugText().toStdString();
            // Exactly one, since each order was refunded once: a merge that took the same refund
            // from both the books and the copy would show two.
            ASSERT_EQ(refunds.toList().size(), 1) << order.toStdString();
            const FieldMap entry = refunds.toList().front().toMap();
            EXPECT_TRUE(entry.value(QStringLiteral("cashBack")).isInteger()) << order.toStdString();
            EXPECT_TRUE(entry.value(QStringLiteral("restock")).isBool()) << order.toStdString();
            EXPECT_EQ(entry.value(QStringLiteral("recordedBy")).toString().toStdString(), "Admin");
        }
        const auto asha = cloudDoc(host, QStringLiteral("businesses/%1/sellers/seller_asha").arg(uid));
        ASSERT_TRUE(asha.has_value());
        EXPECT_FALSE(asha->value(QStringLiteral("isActive")).toBool()) << "the suspended seller";
        const auto shop = cloudDoc(host, QStringLiteral("businesses/") + uid);
        ASSERT_TRUE(shop.has_value());
        EXPECT_EQ(shop->value(QStringLiteral("businessPhone")).toString().toStdString(),
            kBusinessPhone.toStdString());

        // Every PIN record comes back as the cloud last wrote it: the till
        // kept them, whatever is left of the copy set aside.
        const auto owner = cloudDoc(host, test::accountSecretDoc(uid));
        ASSERT_TRUE(owner.has_value());
        EXPECT_EQ(
            owner->value(QStringLiteral("pinHash")).toString().toStdString(), ownerServerHash.toStdString());
        const auto juma = cloudDoc(host, jumaSecret());
        ASSERT_TRUE(juma.has_value());
        EXPECT_EQ(
            juma->value(QStringLiteral("pinHash")).toString().toStdString(), jumaServerHash.toStdString());
    }

    // Declared before the till that uses it, so the till is destroyed first and the folder is not
    // removed under it.
    QTemporaryDir secondFolder;
    test::writeLinkedSettings(secondFolder, folder);
    Till second(secondFolder.path());
    ASSERT_TRUE(second.started);
    {
        SCOPED_TRACE("2. the owner on a new till over the link");
        const PinLoginResult signedIn = QCoro::waitFor(second.auth()->loginAdminRemote(kPhone, kPin));
        ASSERT_FALSE(signedIn.error.has_value()) << signedIn.error->toStdString();
        ASSERT_TRUE(second.auth()->isAdmin());
        second.business()->startCloudListeners();
        second.sync();
        // Over the link the listeners' first answers come in their own time.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return second.saleIds() == orders() && second.business()->refunds().size() == 2; }, 15000))
            << second.saleIds().join(u' ').toStdString();
        for (const QString& order : orders()) {
            const QList<RefundEntry> refunds = refundsOf(second, order);
            ASSERT_EQ(refunds.size(), 1) << order.toStdString();
            EXPECT_EQ(refunds.front().recordedBy.value_or(QString()).toStdString(), "Admin");
        }
        // Two units are asked for, but 2 sold less 1 refunded leaves 1. The list has one entry
        // because one item is asked about.
        const RefundQuote rest = second.business()->refundQuote(partlyRefunded, riceBack(2));
        EXPECT_EQ(rest.allowed, QList<qint64>{1}) << "1 of the 2 units is left to refund";
        EXPECT_FALSE(second.business()->refundQuote(fullyRefunded, riceBack(1)).refundable());
    }
    {
        SCOPED_TRACE("3. the sellers on the new till and here");
        // The owner signs out first, so the sellers' sign-ins start from a till with nobody signed
        // in.
        QCoro::waitFor(second.auth()->logout());
        const SellerLoginResult juma = QCoro::waitFor(
            second.auth()->loginSellerRemote(kPhone, QStringLiteral("1111"), QStringLiteral("juma")));
        EXPECT_EQ(juma.kind, SellerLoginKind::success);
        QCoro::waitFor(second.auth()->logout());
        const SellerLoginResult asha = QCoro::waitFor(
            second.auth()->loginSellerRemote(kPhone, QStringLiteral("2222"), QStringLiteral("asha")));
        // The PIN is the right one, so the answer must name the suspension and not a wrong PIN.
        EXPECT_EQ(asha.kind, SellerLoginKind::deactivated);
        // The same refusal from the host's local PIN check, which goes by what this device holds.
        EXPECT_EQ(host.auth()->loginSeller(QStringLiteral("asha"), QStringLiteral("2222")).status,
            LocalPinStatus::deactivated);
        ASSERT_TRUE(host.auth()->isAdmin()) << "the owner is still the one signed in here";
    }
    {
        SCOPED_TRACE("4. the owner signs out here and in again with the PIN");
        const std::optional<QString> refused = host.services->session()->wipeRefusal();
        ASSERT_FALSE(refused.has_value()) << refused->toStdString();
        const WipeResult wiped = QCoro::waitFor(host.services->session()->wipeDevice());
        ASSERT_TRUE(wiped.has_value()) << wiped.error().toStdString();
        // Together with the empty sales list this shows that the device kept nothing, so the
        // records seen after the next sign-in can only come from the rebuilt cloud.
        ASSERT_FALSE(host.auth()->isRegistered());
        ASSERT_TRUE(host.saleIds().isEmpty());
        const PinLoginResult signedIn = QCoro::waitFor(host.auth()->loginAdminRemote(kPhone, kPin));
        ASSERT_FALSE(signedIn.error.has_value()) << signedIn.error->toStdString();
        ASSERT_TRUE(host.auth()->isAdmin());
        host.business()->startCloudListeners();
        host.sync();
        EXPECT_EQ(host.saleIds().join(u' ').toStdString(), orders().join(u' ').toStdString());
        for (const QString& order : orders()) {
            EXPECT_EQ(refundsOf(host, order).size(), 1) << order.toStdString();
        }
        // The same 2 - 1 = 1 as on the second till, now from books filled again after the wipe.
        EXPECT_EQ(host.business()->refundQuote(partlyRefunded, riceBack(2)).allowed, QList<qint64>{1});
    }
}

const WalkCase kWalks[] = {
    {"Garbled", Damage::garbled},
    {"OlderCopyPutBack", Damage::olderCopyPutBack},
    {"LogLost", Damage::logLost},
};

// The case's name becomes the end of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Copies, CloudRebuildWalk, ::testing::ValuesIn(kWalks),
    [](const ::testing::TestParamInfo<WalkCase>& walk) { return std::string(walk.param.name); });

} // namespace
} // namespace tendaro
