// A till linked to the host's cloud, when the host comes back with an older
// copy of that cloud: its whole data folder put back from a copy taken
// earlier (the same database, older), or its cloud rebuilt after a lost
// write-ahead log. The linked till tells the older copy from the one it
// heard, removes nothing because the copy lacks it, and sends what it holds
// newer, its sales and its removals, without anybody signing out.

#include "app/app_services.h"
#include "app/app_shell.h"
#include "cloud/cloud_api.h"
#include "cloud/embedded_cloud.h"
#include "core/services/firestore_service.h"
#include "core/state/auth_state.h"
#include "core/state/business_state.h"
#include "core/util/clock.h"
#include "core/widgets/buttons.h"
#include "embedded_till.h"
#include "features/auth/session_pin_sheet.h"
#include "features/inventory/product_detail_page.h"
#include "features/more/customers_sheets.h"
#include "models/account.h"
#include "models/customer.h"
#include "navigator_window.h"
#include "overlay_typing.h"
#include "registered_shop.h"
#include "screenshots.h"
#include "sign_in_screens.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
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
const QString kAsha = QStringLiteral("c-asha");

class LinkedTillOlderCloud : public test::NavigatorWindowTest
{
protected:
    void SetUp() override
    {
        test::writeHostSettings(hostFolder);
        test::writeLinkedSettings(linkedFolder, hostFolder);
    }
    void TearDown() override
    {
        linkedShell.reset();
        window.reset();
        test::settleUi();
        ui::Navigator::clearRoutes();
        linked.reset();
        if (ahead) {
            Clock::setCurrent(nullptr);
            ahead.reset();
        }
    }

    // The owner of the host's shop, on the linked till, hearing the cloud.
    void signInLinked()
    {
        linked = std::make_unique<Till>(linkedFolder.path());
        ASSERT_TRUE(linked->started);
        const PinLoginResult signedIn = QCoro::waitFor(linked->auth()->loginAdminRemote(kPhone, kPin));
        ASSERT_FALSE(signedIn.error.has_value()) << signedIn.error->toStdString();
        linked->owner = uid;
        linked->business()->startCloudListeners();
        linked->sync();
    }

    // The cloud no longer knows the linked till's sign-in (a rebuilt one
    // keeps none of a linked till's, an older copy may never have had it):
    // the owner's PIN typed on the sheet her shell raises over the screen.
    void renewLinkedSession()
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return linked->services->cloud()->sessionLost(); }, 15000));
        AppShell::resetCloudNoticesForTesting();
        linkedShell = std::make_unique<test::SignInScreens>(*linked, linkedFolder.path());
        linkedShell->open(QStringLiteral("/shell"), QSize(1366, 768));
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(QTest::qWaitFor([&] { return linkedShell->sessionPinSheet() != nullptr; }, 5000))
            << "the PIN is asked for in place";
        linkedShell->typeKeys(kPin);
        ASSERT_TRUE(QTest::qWaitFor([&] { return linkedShell->sessionPinSheet() == nullptr; }, 15000))
            << linkedShell->sessionPinSheet()->errorText().toStdString();
        EXPECT_EQ(linkedShell->root->routeNames(), QStringList{QStringLiteral("/shell")})
            << "nobody signed out";
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return linked->services->cloud()->currentUser().has_value(); }, 15000));
    }

    std::optional<FieldMap> cloudDoc(const Till& host, const QString& collection, const QString& id) const
    {
        const auto snap
            = host.cloud().serverGet(QStringLiteral("businesses/%1/%2/%3").arg(uid, collection, id));
        return snap && snap->exists ? std::optional(snap->data) : std::nullopt;
    }
    static bool holdsCustomer(const Till& till, const QString& id)
    {
        const auto customers = till.business()->customers();
        return std::any_of(customers.begin(), customers.end(), [&](const auto& c) { return c->id == id; });
    }

    // The linked till's screens, in a window of their own.
    ScreenContext linkedScreens()
    {
        buildWindow();
        auto* home = new QWidget;
        showWindow(home);
        return linked->services->screenContext(nullptr, linkedFolder.path());
    }
    // Reads the question on top, then answers "Futa".
    void answerDelete(const QString& title)
    {
        ASSERT_TRUE(test::waitForOverlayOpened(window.get()));
        QWidget* dialog = root->topContent();
        ASSERT_NE(dialog, nullptr);
        const auto* shown = dialog->findChild<QLabel*>(QStringLiteral("dialogTitle"));
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->text(), title);
        QPushButton* yes = nullptr;
        for (QPushButton* b : dialog->findChildren<QPushButton*>()) {
            if (b->text() == QStringLiteral("Futa")) {
                yes = b;
            }
        }
        ASSERT_NE(yes, nullptr);
        QTest::mouseClick(yes, Qt::LeftButton);
        test::settleUi(20);
    }

    QTemporaryDir hostFolder;
    QTemporaryDir linkedFolder;
    QString uid;
    std::unique_ptr<Till> linked;
    // The app's clock when a test moves it.
    std::unique_ptr<ShiftedClock> ahead;
    // The linked till's own shell, once shown.
    std::unique_ptr<test::SignInScreens> linkedShell;
};

struct PutBackCase
{
    const char* name;
    // The linked till signed in before the copy was taken: the copy keeps
    // its session. Else the copy does not know it.
    bool sessionInCopy;
};

void PrintTo(const PutBackCase& c, std::ostream* out)
{
    *out << c.name;
}

class LinkedTillPutBack : public LinkedTillOlderCloud, public ::testing::WithParamInterface<PutBackCase>
{
};

TEST_P(LinkedTillPutBack, TheLinkedTillsSalesComeBackWhenTheHostsFolderIsPutBack)
{
    QTemporaryDir backup;
    QStringList sales;
    {
        Till host(hostFolder.path());
        ASSERT_TRUE(host.started);
        uid = test::registerShop(host, {.phone = kPhone, .pin = kPin});
        ASSERT_FALSE(uid.isEmpty());
        host.addGoods(kWater, QStringLiteral("Maji"), 100);
        sales << host.sell(kWater, 1);
        host.sync();
        if (GetParam().sessionInCopy) {
            signInLinked();
            ASSERT_FALSE(HasFatalFailure());
        }
    }
    // The copy, taken while the host was off: books and cloud as old.
    test::copyTree(hostFolder.path(), backup.path());
    ASSERT_FALSE(HasFatalFailure());
    {
        Till host(hostFolder.path());
        ASSERT_TRUE(host.started);
        host.owner = uid;
        host.business()->startCloudListeners();
        if (!GetParam().sessionInCopy) {
            signInLinked();
            ASSERT_FALSE(HasFatalFailure());
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return linked->product(kWater) != nullptr; }, 15000));
        for (int i = 0; i < 3; ++i) {
            sales << linked->sell(kWater, 1);
        }
        sales.sort();
        linked->sync();
        ASSERT_EQ(host.cloudSaleIds(), sales);
        ASSERT_TRUE(QTest::qWaitFor([&] { return host.saleIds() == sales; }, 15000))
            << "both tills show them";
    }
    test::copyTree(backup.path(), hostFolder.path());
    ASSERT_FALSE(HasFatalFailure());

    Till host(hostFolder.path());
    ASSERT_TRUE(host.started);
    host.owner = uid;
    EXPECT_TRUE(host.services->startUpNotice().isEmpty()) << "no rebuild: the books are as old as the cloud";
    host.business()->startCloudListeners();
    if (!GetParam().sessionInCopy) {
        renewLinkedSession();
        ASSERT_FALSE(HasFatalFailure());
    }
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            linked->sync();
            return host.cloudSaleIds() == sales;
        },
        20000))
        << host.cloudSaleIds().join(u' ').toStdString();
    const auto water = cloudDoc(host, QStringLiteral("products"), kWater);
    ASSERT_TRUE(water.has_value());
    EXPECT_EQ(water->value(QStringLiteral("stock")).toInteger(), 96);
    EXPECT_EQ(linked->saleIds(), sales) << "nothing removed because the older copy lacked it";
    EXPECT_TRUE(QTest::qWaitFor([&] { return host.saleIds() == sales; }, 15000));
    // A sale made now goes the ordinary way.
    sales << linked->sell(kWater, 1);
    sales.sort();
    linked->sync();
    EXPECT_EQ(host.cloudSaleIds(), sales);
}

const PutBackCase kPutBackCases[] = {
    {"SessionInTheCopy", true},
    {"SessionLostWithTheCopy", false},
};

INSTANTIATE_TEST_SUITE_P(Sessions, LinkedTillPutBack, ::testing::ValuesIn(kPutBackCases),
    [](const ::testing::TestParamInfo<PutBackCase>& c) { return std::string(c.param.name); });

struct OwnerChangeCase
{
    const char* name;
    // Removed, else suspended.
    bool removed;
};

void PrintTo(const OwnerChangeCase& c, std::ostream* out)
{
    *out << c.name;
}

class SellerOutAfterPutBack : public LinkedTillOlderCloud,
                              public ::testing::WithParamInterface<OwnerChangeCase>
{
};

// A seller the owner removed or suspended on the linked till is active in a
// copy of the cloud put back from before: she stays out of the linked till
// at once, and out of the host once the owner's session there sends his
// change again.
TEST_P(SellerOutAfterPutBack, ASellerTheLinkedTillKeptOutStaysOutWhenTheHostsFolderIsPutBack)
{
    const QString juma = QStringLiteral("seller_juma");
    const QString jumaPin = QStringLiteral("1111");
    const auto activeInCloud = [&](const Till& host) {
        const auto doc = cloudDoc(host, QStringLiteral("sellers"), juma);
        return doc && doc->value(QStringLiteral("isActive")).toBool();
    };
    QTemporaryDir backup;
    {
        Till host(hostFolder.path());
        ASSERT_TRUE(host.started);
        uid = test::registerShop(host, {.phone = kPhone, .pin = kPin});
        ASSERT_FALSE(uid.isEmpty());
        ASSERT_TRUE(test::addShopSeller(host, juma, QStringLiteral("Juma"), jumaPin));
        host.sync();
        signInLinked();
        ASSERT_FALSE(HasFatalFailure());
    }
    test::copyTree(hostFolder.path(), backup.path());
    ASSERT_FALSE(HasFatalFailure());
    {
        Till host(hostFolder.path());
        ASSERT_TRUE(host.started);
        host.owner = uid;
        linked->auth()->ensureSellerWatch();
        linked->sync();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !linked->auth()->sellers().isEmpty(); }, 15000));
        const SellerWrite written = QCoro::waitFor(
            GetParam().removed ? linked->auth()->deleteSeller(juma) : linked->auth()->deactivateSeller(juma));
        ASSERT_EQ(written, SellerWrite::sent);
        linked->sync();
        ASSERT_FALSE(activeInCloud(host));
        // The owner leaves the linked till: nobody there hears the cloud.
        QCoro::waitFor(linked->auth()->logoutKeepingBooks());
        ASSERT_FALSE(linked->auth()->currentUser().has_value());
    }
    test::copyTree(backup.path(), hostFolder.path());
    ASSERT_FALSE(HasFatalFailure());

    Till host(hostFolder.path());
    ASSERT_TRUE(host.started);
    host.owner = uid;
    ASSERT_TRUE(activeInCloud(host)) << "the copy has her active";
    const SellerLoginResult onLinked
        = QCoro::waitFor(linked->auth()->loginSellerRemote(kPhone, jumaPin, QStringLiteral("juma")));
    EXPECT_NE(onLinked.kind, SellerLoginKind::success) << "she got in on the till that kept her out";
    EXPECT_FALSE(linked->auth()->currentUser().has_value());

    // The owner back on the linked till: his session sends his change.
    const PinLoginResult owner = QCoro::waitFor(linked->auth()->loginAdminRemote(kPhone, kPin));
    ASSERT_FALSE(owner.error.has_value()) << owner.error->toStdString();
    linked->business()->startCloudListeners();
    linked->auth()->ensureSellerWatch();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            linked->sync();
            return !activeInCloud(host);
        },
        20000))
        << "the put-back copy keeps her active";
    QCoro::waitFor(host.auth()->logoutKeepingBooks());
    const SellerLoginResult onHost
        = QCoro::waitFor(host.auth()->loginSellerRemote(kPhone, jumaPin, QStringLiteral("juma")));
    EXPECT_NE(onHost.kind, SellerLoginKind::success) << "she got in on the host";
}

const OwnerChangeCase kOwnerChangeCases[] = {
    {"Removed", true},
    {"Suspended", false},
};

INSTANTIATE_TEST_SUITE_P(Changes, SellerOutAfterPutBack, ::testing::ValuesIn(kOwnerChangeCases),
    [](const ::testing::TestParamInfo<OwnerChangeCase>& c) { return std::string(c.param.name); });

// The owner changed his PIN on the linked till after the host's copy was
// taken: the put-back cloud holds the PIN of before, the linked till's own
// record the new one. The cloud judges the PIN on the sheet that renews the
// session: the new one is refused there without signing him out, the one
// the cloud holds renews it, and the till's record follows.
TEST_F(LinkedTillOlderCloud, ThePinSheetTakesThePinThePutBackCloudHolds)
{
    const QString newPin = QStringLiteral("7391");
    QTemporaryDir backup;
    {
        Till host(hostFolder.path());
        ASSERT_TRUE(host.started);
        uid = test::registerShop(host, {.phone = kPhone, .pin = kPin});
        ASSERT_FALSE(uid.isEmpty());
        host.addGoods(kWater, QStringLiteral("Maji"), 100);
        host.sync();
    }
    test::copyTree(hostFolder.path(), backup.path());
    ASSERT_FALSE(HasFatalFailure());
    QString sale;
    {
        Till host(hostFolder.path());
        ASSERT_TRUE(host.started);
        host.owner = uid;
        host.business()->startCloudListeners();
        signInLinked();
        ASSERT_FALSE(HasFatalFailure());
        const std::optional<AccountError> refused = QCoro::waitFor(linked->auth()->changePin(newPin, kPin));
        ASSERT_FALSE(refused.has_value()) << refused->code.toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return linked->product(kWater) != nullptr; }, 15000));
        sale = linked->sell(kWater, 1);
        linked->sync();
        ASSERT_TRUE(host.cloudSaleIds().contains(sale));
    }
    test::copyTree(backup.path(), hostFolder.path());
    ASSERT_FALSE(HasFatalFailure());

    Till host(hostFolder.path());
    ASSERT_TRUE(host.started);
    host.owner = uid;
    host.business()->startCloudListeners();
    ASSERT_TRUE(QTest::qWaitFor([&] { return linked->services->cloud()->sessionLost(); }, 15000));
    AppShell::resetCloudNoticesForTesting();
    linkedShell = std::make_unique<test::SignInScreens>(*linked, linkedFolder.path());
    linkedShell->open(QStringLiteral("/shell"), QSize(1366, 768));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(QTest::qWaitFor([&] { return linkedShell->sessionPinSheet() != nullptr; }, 5000));
    const auto answered = [&] {
        const auth::SessionPinSheet* sheet = linkedShell->sessionPinSheet();
        return sheet == nullptr || (!sheet->isBusy() && !sheet->errorText().isEmpty());
    };
    linkedShell->typeKeys(newPin);
    ASSERT_TRUE(QTest::qWaitFor(answered, 15000));
    ASSERT_NE(linkedShell->sessionPinSheet(), nullptr) << "the cloud took a PIN it does not hold";
    EXPECT_EQ(linkedShell->sessionPinSheet()->errorText(), QStringLiteral("PIN si sahihi. Jaribu tena."));
    EXPECT_TRUE(
        test::keepScreenshotsAtBothSizes(linkedShell->window.get(), QStringLiteral("put_back_pin_sheet")));
    // The shell stays under the sheet, the owner signed in.
    EXPECT_EQ(linkedShell->root->routeNames().value(0), QStringLiteral("/shell")) << "he was signed out";
    EXPECT_TRUE(linked->auth()->currentUser().has_value()) << "he was signed out";

    linkedShell->typeKeys(kPin);
    ASSERT_TRUE(QTest::qWaitFor([&] { return linkedShell->sessionPinSheet() == nullptr; }, 15000))
        << linkedShell->sessionPinSheet()->errorText().toStdString();
    EXPECT_EQ(linkedShell->root->routeNames(), QStringList{QStringLiteral("/shell")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return linked->services->cloud()->currentUser().has_value(); }, 15000));
    ASSERT_TRUE(linked->auth()->adminUser().has_value());
    EXPECT_TRUE(linked->auth()->adminUser()->pinMatches(kPin)) << "the till's record keeps the PIN refused";
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            linked->sync();
            return host.cloudSaleIds().contains(sale);
        },
        20000))
        << "the linked till's sale never reached the put-back cloud";
}

TEST_F(LinkedTillOlderCloud, WhatTheLinkedTillRemovedStaysRemovedAfterALostLog)
{
    QTemporaryDir withoutLog;
    const QString db = cloud::EmbeddedCloud::defaultDatabasePath(hostFolder.path());
    {
        Till host(hostFolder.path());
        ASSERT_TRUE(host.started);
        uid = test::registerShop(host, {.phone = kPhone, .pin = kPin});
        ASSERT_FALSE(uid.isEmpty());
        host.addGoods(kWater, QStringLiteral("Maji"), 100);
        host.business()->addCustomer(
            Customer{kAsha, QStringLiteral("Asha Juma"), QStringLiteral("0755222333")});
        host.sync();
        signInLinked();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(QTest::qWaitFor([&] { return holdsCustomer(*linked, kAsha); }, 15000));
        ASSERT_NE(linked->product(kWater), nullptr);
        // The host's owner signs out: its books hear nothing more.
        QCoro::waitFor(host.auth()->logoutKeepingBooks());
        ASSERT_FALSE(host.auth()->currentUser().has_value());
        // What the cloud's file holds without its log.
        ASSERT_TRUE(host.cloud().checkpoint().has_value());
        ASSERT_TRUE(QFile::copy(db, withoutLog.filePath(QStringLiteral("cloud.db"))));

        const ScreenContext screens = linkedScreens();
        ASSERT_FALSE(HasFatalFailure());
        auto* detail = pushPage(new inventory::ProductDetailPage(screens, *linked->product(kWater)));
        QTest::mouseClick(detail->deleteButton(), Qt::LeftButton);
        answerDelete(QStringLiteral("Futa Bidhaa"));
        ASSERT_FALSE(HasFatalFailure());
        const auto customers = linked->business()->customers();
        const auto asha
            = std::find_if(customers.begin(), customers.end(), [](const auto& c) { return c->id == kAsha; });
        ASSERT_NE(asha, customers.end());
        more::CustomerDetailSheet::open(root->topContent(), screens, **asha, 0);
        ASSERT_TRUE(test::waitForOverlayOpened(window.get()));
        auto* sheet = qobject_cast<more::CustomerDetailSheet*>(root->topContent());
        ASSERT_NE(sheet, nullptr);
        QTest::mouseClick(sheet->deleteButton(), Qt::LeftButton);
        answerDelete(QStringLiteral("Futa Mteja?"));
        ASSERT_FALSE(HasFatalFailure());
        linked->sync();
        ASSERT_EQ(linked->product(kWater), nullptr);
        ASSERT_FALSE(holdsCustomer(*linked, kAsha));
        ASSERT_FALSE(cloudDoc(host, QStringLiteral("products"), kWater).has_value());
        ASSERT_FALSE(cloudDoc(host, QStringLiteral("customers"), kAsha).has_value());
    }
    // Killed, its log gone.
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        QFile::remove(db + suffix);
    }
    ASSERT_TRUE(QFile::copy(withoutLog.filePath(QStringLiteral("cloud.db")), db));

    Till host(hostFolder.path());
    ASSERT_TRUE(host.started);
    host.owner = uid;
    ASSERT_FALSE(host.services->startUpNotice().isEmpty()) << "the cloud was rebuilt";
    // The rebuilt cloud took the linked till's session back: nobody signs in.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            linked->sync();
            return !cloudDoc(host, QStringLiteral("products"), kWater)
                && !cloudDoc(host, QStringLiteral("customers"), kAsha);
        },
        20000))
        << "the rebuilt cloud has the removed records back";
    test::settle();
    EXPECT_EQ(linked->product(kWater), nullptr);
    EXPECT_FALSE(holdsCustomer(*linked, kAsha));

    // The host's owner signs in again: the host's books follow the cloud.
    ASSERT_EQ(host.auth()->loginAdmin(kPhone, kPin).status, LocalPinStatus::ok);
    host.business()->startCloudListeners();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            host.sync();
            return host.product(kWater) == nullptr && !holdsCustomer(host, kAsha);
        },
        20000))
        << "the host's books still hold what the linked till removed";
}

// The app's clock, and the cloud on this computer that stamps its changes by
// it, an hour ahead of the system's: the linked till still takes what it
// holds as newer than an older copy, its stock and its removal.
TEST_F(LinkedTillOlderCloud, TheLinkedTillsNewerRecordsComeBackWhenTheClockIsAhead)
{
    ahead = std::make_unique<ShiftedClock>(Clock::current().now() + std::chrono::hours(1));
    Clock::setCurrent(ahead.get());
    const auto sameClock = [](cloud::EmbeddedCloud& opened) {
        opened.setClockForTesting(
            [] { return static_cast<qint64>(Clock::current().now().time_since_epoch().count()); });
    };
    QTemporaryDir older;
    {
        Till host(hostFolder.path(), sameClock);
        ASSERT_TRUE(host.started);
        uid = test::registerShop(host, {.phone = kPhone, .pin = kPin});
        ASSERT_FALSE(uid.isEmpty());
        host.addGoods(kWater, QStringLiteral("Maji"), 100);
        host.business()->addCustomer(
            Customer{kAsha, QStringLiteral("Asha Juma"), QStringLiteral("0755222333")});
        host.sync();
    }
    test::copyFolder(test::cloudFolder(hostFolder), older.path());
    QString sale;
    {
        Till host(hostFolder.path(), sameClock);
        ASSERT_TRUE(host.started);
        host.owner = uid;
        host.business()->startCloudListeners();
        signInLinked();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return linked->product(kWater) != nullptr && holdsCustomer(*linked, kAsha); }, 15000));
        // The host's owner signs out: its books hear nothing more.
        QCoro::waitFor(host.auth()->logoutKeepingBooks());
        ASSERT_FALSE(host.auth()->currentUser().has_value());

        sale = linked->sell(kWater, 1);
        const ScreenContext screens = linkedScreens();
        ASSERT_FALSE(HasFatalFailure());
        const auto customers = linked->business()->customers();
        const auto asha
            = std::find_if(customers.begin(), customers.end(), [](const auto& c) { return c->id == kAsha; });
        ASSERT_NE(asha, customers.end());
        more::CustomerDetailSheet::open(root->topContent(), screens, **asha, 0);
        ASSERT_TRUE(test::waitForOverlayOpened(window.get()));
        auto* sheet = qobject_cast<more::CustomerDetailSheet*>(root->topContent());
        ASSERT_NE(sheet, nullptr);
        QTest::mouseClick(sheet->deleteButton(), Qt::LeftButton);
        answerDelete(QStringLiteral("Futa Mteja?"));
        ASSERT_FALSE(HasFatalFailure());
        linked->sync();
        ASSERT_FALSE(holdsCustomer(*linked, kAsha));
        ASSERT_FALSE(cloudDoc(host, QStringLiteral("customers"), kAsha).has_value());
        const auto water = cloudDoc(host, QStringLiteral("products"), kWater);
        ASSERT_TRUE(water.has_value());
        ASSERT_EQ(water->value(QStringLiteral("stock")).toInteger(), 99);
    }
    // The host comes back on the older copy of its cloud.
    test::copyFolder(older.path(), test::cloudFolder(hostFolder));
    ASSERT_FALSE(HasFatalFailure());
    Till host(hostFolder.path(), sameClock);
    ASSERT_TRUE(host.started);
    host.owner = uid;
    ASSERT_FALSE(host.services->startUpNotice().isEmpty()) << "the cloud was rebuilt";
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            linked->sync();
            const auto water = cloudDoc(host, QStringLiteral("products"), kWater);
            return water && water->value(QStringLiteral("stock")).toInteger() == 99
                && !cloudDoc(host, QStringLiteral("customers"), kAsha) && host.cloudSaleIds().contains(sale);
        },
        20000))
        << "the rebuilt cloud lacks what the linked till holds newer";
    test::settle();
    ASSERT_NE(linked->product(kWater), nullptr);
    EXPECT_EQ(linked->product(kWater)->stock, 99) << "the linked till's books keep its stock";
    EXPECT_FALSE(holdsCustomer(*linked, kAsha));
}

} // namespace
} // namespace tendaro
