// A second till over the link sells in a branch; the till that hosts the
// cloud then loses its write-ahead log and rebuilds the cloud from a copy
// that holds only part of the day. The second till treats the rebuilt cloud
// as the host treats an older copy: it removes nothing because the cloud
// lacks it and sends its records again; its sign-out says what is true.

#include "app/app_services.h"
#include "cloud/cloud_api.h"
#include "cloud/embedded_cloud.h"
#include "cloud/link_server.h"
#include "core/services/cloud_functions.h"
#include "core/services/firestore_service.h"
#include "core/services/session_service.h"
#include "core/services/shop_service.h"
#include "core/state/auth_state.h"
#include "core/state/business_state.h"
#include "embedded_till.h"
#include "registered_shop.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

namespace tendaro {
namespace {

using cloud::FieldMap;
using test::Till;

const QString kPhone = QStringLiteral("0712345678");
const QString kPin = QStringLiteral("4826");
const QString kWater = QStringLiteral("maji");

struct LinkedCase
{
    const char* name;
    // The second till keeps running while the host is killed and started
    // again; else it is closed first and started after the host.
    bool runsThrough;
};

void PrintTo(const LinkedCase& c, std::ostream* out)
{
    *out << c.name;
}

class LinkedTillRebuild : public ::testing::TestWithParam<LinkedCase>
{
protected:
    // The owner on the second till, in the branch.
    void signInToTheBranch(Till& linked)
    {
        const PinLoginResult signedIn = QCoro::waitFor(linked.auth()->loginAdminRemote(kPhone, kPin));
        ASSERT_FALSE(signedIn.error.has_value()) << signedIn.error->toStdString();
        linked.business()->startCloudListeners();
        linked.sync();
        linked.business()->stopCloudListeners();
        ASSERT_TRUE(QCoro::waitFor(linked.business()->switchShop(branch)).has_value());
        linked.business()->startCloudListeners();
        linked.sync();
    }

    QStringList cloudBranchSales(const Till& host) const
    {
        const auto docs
            = host.cloud().serverQuery(cloud::Query(QStringLiteral("businesses/%1/sales").arg(branch)));
        QStringList out;
        for (const auto& d : docs.value_or(QList<cloud::DocumentSnapshot>{})) {
            out << d.id;
        }
        out.sort();
        return out;
    }
    std::optional<FieldMap> cloudBranchWater(const Till& host) const
    {
        const auto snap
            = host.cloud().serverGet(QStringLiteral("businesses/%1/products/%2").arg(branch, kWater));
        return snap && snap->exists ? std::optional(snap->data) : std::nullopt;
    }

    static qint64 waterStock(const Till& till)
    {
        const auto p = till.product(kWater);
        return p ? p->stock : -1;
    }

    // The day up to the kill: the shop and its branch on the host; on the
    // second till, in the branch, a product and five sales, of which the
    // cloud's file holds only three when its log is lost.
    void sellInTheBranchAndLoseTheLog(std::unique_ptr<Till>& linked)
    {
        QTemporaryDir withoutLog;
        const QString db = cloud::EmbeddedCloud::defaultDatabasePath(hostFolder.path());
        {
            Till host(hostFolder.path());
            ASSERT_TRUE(host.started);
            uid = test::registerShop(host, {.phone = kPhone, .pin = kPin});
            ASSERT_FALSE(uid.isEmpty());
            const auto made = QCoro::waitFor(host.services->shops()->createBranch(
                QStringLiteral("Tawi la Mwanga"), std::nullopt, {}, QStringLiteral("retail")));
            ASSERT_TRUE(made.shopId.has_value()) << made.error.value_or(QString()).toStdString();
            branch = *made.shopId;
            // The owner opens the new branch once, as after making it, and
            // comes back to the main shop, where the host stays.
            for (const std::optional<QString>& shop :
                {std::optional<QString>(branch), std::optional<QString>()}) {
                host.business()->stopCloudListeners();
                ASSERT_TRUE(QCoro::waitFor(host.business()->switchShop(shop)).has_value());
                host.business()->startCloudListeners();
                host.sync();
            }

            linked = std::make_unique<Till>(linkedFolder.path());
            ASSERT_TRUE(linked->started);
            signInToTheBranch(*linked);
            if (HasFatalFailure()) {
                return;
            }
            linked->addGoods(kWater, QStringLiteral("Maji"), 100);
            for (int i = 0; i < 3; ++i) {
                sales << linked->sell(kWater, 1);
            }
            linked->sync();
            ASSERT_EQ(cloudBranchSales(host).size(), 3);
            // What the file holds without its log.
            ASSERT_TRUE(host.cloud().checkpoint().has_value());
            ASSERT_TRUE(QFile::copy(db, withoutLog.filePath(QStringLiteral("cloud.db"))));
            for (int i = 0; i < 2; ++i) {
                sales << linked->sell(kWater, 1);
            }
            linked->sync();
            sales.sort();
            ASSERT_EQ(cloudBranchSales(host), sales);
            ASSERT_EQ(waterStock(*linked), 95);
            if (!GetParam().runsThrough) {
                linked.reset();
            }
        }
        for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
            QFile::remove(db + suffix);
        }
        ASSERT_TRUE(QFile::copy(withoutLog.filePath(QStringLiteral("cloud.db")), db));
    }

    QTemporaryDir hostFolder;
    QTemporaryDir linkedFolder;
    QString uid;
    QString branch;
    QStringList sales;
};

TEST_P(LinkedTillRebuild, TheSecondTillsBranchRecordsComeBackToTheRebuiltCloud)
{
    test::writeHostSettings(hostFolder);
    test::writeLinkedSettings(linkedFolder, hostFolder);
    std::unique_ptr<Till> linked;
    sellInTheBranchAndLoseTheLog(linked);
    ASSERT_FALSE(HasFatalFailure());

    Till host(hostFolder.path());
    ASSERT_TRUE(host.started);
    host.owner = uid;
    ASSERT_TRUE(host.services->startUpNotice().startsWith(
        QStringLiteral("Nakala ya wingu kwenye kompyuta hii ilikuwa ya zamani")))
        << host.services->startUpNotice().toStdString();
    host.business()->startCloudListeners();
    host.sync();
    ASSERT_NE(cloudBranchSales(host), sales) << "the rebuilt cloud lacks some of the branch's sales";

    if (!linked) {
        linked = std::make_unique<Till>(linkedFolder.path());
        ASSERT_TRUE(linked->started);
        linked->business()->startCloudListeners();
    }
    // The rebuilt cloud does not know the second till's sign-in: it keeps
    // everything and says the records are not in the cloud yet.
    EXPECT_TRUE(QTest::qWaitFor([&] { return linked->services->cloud()->sessionLost(); }, 15000));
    test::settle();
    EXPECT_EQ(linked->saleIds(), sales);
    EXPECT_EQ(waterStock(*linked), 95);
    EXPECT_NE(linked->services->session()->signOutDataText().toStdString(),
        SessionService::kDataSafeText.toStdString());

    {
        SCOPED_TRACE("signed in again with the PIN, the second till sends its records again");
        // The PIN typed on this till signs it in to the cloud again.
        ASSERT_EQ(linked->auth()->loginAdmin(kPhone, kPin).status, LocalPinStatus::ok);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return linked->services->cloud()->currentUser().has_value(); }, 15000));
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                linked->sync();
                return cloudBranchSales(host) == sales;
            },
            15000))
            << cloudBranchSales(host).join(u' ').toStdString();
        const auto water = cloudBranchWater(host);
        ASSERT_TRUE(water.has_value());
        EXPECT_EQ(water->value(QStringLiteral("stock")).toInteger(), 95);
        EXPECT_EQ(linked->saleIds(), sales);
        EXPECT_EQ(waterStock(*linked), 95);
        EXPECT_EQ(linked->services->session()->signOutDataText().toStdString(),
            SessionService::kDataSafeText.toStdString());
    }
    {
        SCOPED_TRACE("signed out and in again as the owner, the branch is whole");
        const WipeResult wiped = QCoro::waitFor(linked->services->session()->wipeDevice());
        ASSERT_TRUE(wiped.has_value()) << wiped.error().toStdString();
        ASSERT_TRUE(linked->saleIds().isEmpty());
        signInToTheBranch(*linked);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_TRUE(QTest::qWaitFor([&] { return linked->saleIds() == sales; }, 15000))
            << linked->saleIds().join(u' ').toStdString();
        EXPECT_EQ(waterStock(*linked), 95);
    }
}

const LinkedCase kCases[] = {
    {"StartedAfterTheHost", false},
    {"RunningThrough", true},
};

INSTANTIATE_TEST_SUITE_P(Tills, LinkedTillRebuild, ::testing::ValuesIn(kCases),
    [](const ::testing::TestParamInfo<LinkedCase>& c) { return std::string(c.param.name); });

} // namespace
} // namespace tendaro
