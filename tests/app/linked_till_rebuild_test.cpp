// A second till over the link sells while the till that hosts the cloud
// does not hear it (its owner signed out there, or it stays on another
// shop); the host then loses its write-ahead log, or its cloud file is
// garbled, and rebuilds the cloud. The host kept the second till's
// session, so the second till compares and sends its records again with
// nobody signing in. A session the cloud refuses anyway (the host's data
// folder put back from an earlier copy) is renewed with the same account's
// PIN on a sheet over the point of sale; nothing is wiped.

#include "app/app_services.h"
#include "app/app_shell.h"
#include "cloud/cloud_api.h"
#include "cloud/embedded_cloud.h"
#include "cloud/link_server.h"
#include "core/services/cloud_functions.h"
#include "core/services/firestore_service.h"
#include "core/services/session_service.h"
#include "core/services/shop_service.h"
#include "core/state/auth_state.h"
#include "core/state/business_state.h"
#include "core/widgets/navigator.h"
#include "core/widgets/snack_bar.h"
#include "embedded_till.h"
#include "features/auth/session_pin_sheet.h"
#include "registered_shop.h"
#include "screenshots.h"
#include "sign_in_screens.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoro/QCoroTask>
#include <QFile>
#include <QLabel>
#include <QPushButton>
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

enum class Fault {
    // The cloud's file as it was before the last sales, its log lost.
    lostLog,
    // The cloud's file garbled: nothing of it can be read.
    garbledFile,
};

enum class Host {
    // The owner stays on the main shop; the second till sells in the branch.
    onAnotherShop,
    // The owner signed out there ("Toka").
    signedOut,
};

struct RebuildCase
{
    const char* name;
    Fault fault;
    Host host;
    // The second till keeps running while the host is stopped and started
    // again; else it is closed first and started after the host.
    bool runsThrough;
};

void PrintTo(const RebuildCase& c, std::ostream* out)
{
    *out << c.name;
}

class LinkedTill
{
protected:
    // The owner on the second till, through the sign-in the PIN screen
    // makes for an owner not stored there, then in the branch.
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

    // The shop and its branch, the owner back on the main shop.
    void registerShopWithABranch(Till& host)
    {
        uid = test::registerShop(host, {.phone = kPhone, .pin = kPin});
        ASSERT_FALSE(uid.isEmpty());
        const auto made = QCoro::waitFor(host.services->shops()->createBranch(
            QStringLiteral("Tawi la Mwanga"), std::nullopt, {}, QStringLiteral("retail")));
        ASSERT_TRUE(made.shopId.has_value()) << made.error.value_or(QString()).toStdString();
        branch = *made.shopId;
        for (const std::optional<QString>& shop :
            {std::optional<QString>(branch), std::optional<QString>()}) {
            host.business()->stopCloudListeners();
            ASSERT_TRUE(QCoro::waitFor(host.business()->switchShop(shop)).has_value());
            host.business()->startCloudListeners();
            host.sync();
        }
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
    qint64 cloudBranchWaterStock(const Till& host) const
    {
        const auto snap
            = host.cloud().serverGet(QStringLiteral("businesses/%1/products/%2").arg(branch, kWater));
        return snap && snap->exists ? snap->data.value(QStringLiteral("stock")).toInteger() : -1;
    }
    static qint64 waterStock(const Till& till)
    {
        const auto p = till.product(kWater);
        return p ? p->stock : -1;
    }

    QTemporaryDir hostFolder;
    QTemporaryDir linkedFolder;
    QString uid;
    QString branch;
    QStringList sales;
};

class LinkedTillRebuild : public LinkedTill, public ::testing::TestWithParam<RebuildCase>
{
protected:
    // The day up to the stop: on the second till, in the branch, a new
    // product and five sales, of which the cloud's file holds three when
    // its log is lost (none when it is garbled).
    void sellInTheBranchAndLoseTheCloud(std::unique_ptr<Till>& linked)
    {
        QTemporaryDir withoutLog;
        const QString db = cloud::EmbeddedCloud::defaultDatabasePath(hostFolder.path());
        {
            Till host(hostFolder.path());
            ASSERT_TRUE(host.started);
            registerShopWithABranch(host);
            ASSERT_FALSE(HasFatalFailure());
            if (GetParam().host == Host::signedOut) {
                // "Toka" on the host: its books stay and stop hearing.
                const LogoutResult out = QCoro::waitFor(host.services->session()->logout(nullptr));
                ASSERT_TRUE(out.has_value() && *out);
                ASSERT_FALSE(host.auth()->currentUser().has_value());
            }

            linked = std::make_unique<Till>(linkedFolder.path());
            ASSERT_TRUE(linked->started);
            signInToTheBranch(*linked);
            ASSERT_FALSE(HasFatalFailure());
            linked->addGoods(kWater, QStringLiteral("Maji"), 100);
            for (int i = 0; i < 3; ++i) {
                sales << linked->sell(kWater, 1);
            }
            linked->sync();
            ASSERT_EQ(cloudBranchSales(host).size(), 3);
            ASSERT_TRUE(host.cloud().checkpoint().has_value());
            ASSERT_TRUE(QFile::copy(db, withoutLog.filePath(QStringLiteral("cloud.db"))));
            for (int i = 0; i < 2; ++i) {
                sales << linked->sell(kWater, 1);
            }
            linked->sync();
            sales.sort();
            ASSERT_EQ(cloudBranchSales(host), sales);
            ASSERT_EQ(cloudBranchWaterStock(host), 95);
            if (!GetParam().runsThrough) {
                linked.reset();
            }
        }
        for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
            QFile::remove(db + suffix);
        }
        if (GetParam().fault == Fault::lostLog) {
            ASSERT_TRUE(QFile::copy(withoutLog.filePath(QStringLiteral("cloud.db")), db));
            return;
        }
        QFile garbled(db);
        ASSERT_TRUE(garbled.open(QIODevice::WriteOnly));
        garbled.write(QByteArray(64 * 1024, '\x5a'));
    }
};

TEST_P(LinkedTillRebuild, TheSecondTillSendsItsRecordsAgainWithNobodySigningIn)
{
    test::writeHostSettings(hostFolder);
    test::writeLinkedSettings(linkedFolder, hostFolder);
    std::unique_ptr<Till> linked;
    sellInTheBranchAndLoseTheCloud(linked);
    ASSERT_FALSE(HasFatalFailure());

    Till host(hostFolder.path());
    ASSERT_TRUE(host.started);
    host.owner = uid;
    const QString notice = host.services->startUpNotice();
    EXPECT_TRUE(notice.startsWith(GetParam().fault == Fault::lostLog ? AppServices::olderCloudNotice()
                                                                     : AppServices::damagedCloudNotice()))
        << notice.toStdString();
    EXPECT_TRUE(notice.contains(AppServices::linkedTillsNotice()))
        << "the host cannot vouch for what a linked till held: " << notice.toStdString();
    EXPECT_FALSE(notice.contains(QStringLiteral("hakuna rekodi iliyopotea"))) << notice.toStdString();
    ASSERT_NE(cloudBranchSales(host), sales) << "the rebuilt cloud lacks some of the branch's sales";

    if (!linked) {
        linked = std::make_unique<Till>(linkedFolder.path());
        ASSERT_TRUE(linked->started);
        linked->business()->startCloudListeners();
    }
    const std::optional<AppUser> owner = linked->auth()->currentUser();
    ASSERT_TRUE(owner.has_value());
    // Nobody types anything on either till.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return cloudBranchSales(host) == sales && cloudBranchWaterStock(host) == 95; }, 20000))
        << cloudBranchSales(host).join(u' ').toStdString() << " stock " << cloudBranchWaterStock(host);
    EXPECT_FALSE(linked->services->cloud()->sessionLost());
    ASSERT_TRUE(linked->auth()->currentUser().has_value());
    EXPECT_EQ(linked->auth()->currentUser()->id, owner->id);
    linked->sync();
    EXPECT_EQ(linked->saleIds(), sales);
    EXPECT_EQ(waterStock(*linked), 95);
    EXPECT_EQ(linked->services->session()->signOutDataText().toStdString(),
        SessionService::kDataSafeText.toStdString());
    EXPECT_EQ(cloudBranchSales(host), sales) << "the cloud keeps them";
    EXPECT_EQ(cloudBranchWaterStock(host), 95);
}

const RebuildCase kCases[] = {
    {"LostLogHostOnTheMainShopTillStartedAfter", Fault::lostLog, Host::onAnotherShop, false},
    {"LostLogHostSignedOutTillRunningThrough", Fault::lostLog, Host::signedOut, true},
    {"GarbledFileHostOnTheMainShopTillRunningThrough", Fault::garbledFile, Host::onAnotherShop, true},
    {"GarbledFileHostSignedOutTillStartedAfter", Fault::garbledFile, Host::signedOut, false},
};

INSTANTIATE_TEST_SUITE_P(Tills, LinkedTillRebuild, ::testing::ValuesIn(kCases),
    [](const ::testing::TestParamInfo<RebuildCase>& c) { return std::string(c.param.name); });

// The host's data folder put back from a copy taken before the second till
// signed in: that cloud never issued the session the second till holds.
class RefusedSession : public LinkedTill, public ::testing::Test
{
protected:
    void TearDown() override
    {
        screens.reset();
        ui::Navigator::clearRoutes();
    }

    static void copyTill(const QString& from, const QString& to)
    {
        for (const char* part : {"data", "cloud"}) {
            const QString name = QString::fromLatin1(part);
            test::copyFolder(from + u'/' + name, to + u'/' + name);
        }
    }

    // The second till's shell, on the point of sale.
    void showShell(Till& linked)
    {
        AppShell::resetCloudNoticesForTesting();
        screens = std::make_unique<test::SignInScreens>(linked, linkedFolder.path());
        screens->open(QStringLiteral("/shell"), QSize(1366, 768));
    }

    // Up to the sheet risen over the second till's point of sale: two sales
    // made while the host was off wait on that till.
    void reachTheSheet()
    {
        test::writeHostSettings(hostFolder);
        test::writeLinkedSettings(linkedFolder, hostFolder);
        QTemporaryDir earlier;
        {
            Till host(hostFolder.path());
            ASSERT_TRUE(host.started);
            uid = test::registerShop(host, {.phone = kPhone, .pin = kPin});
            ASSERT_FALSE(uid.isEmpty());
            host.sync();
        }
        copyTill(hostFolder.path(), earlier.path());
        ASSERT_FALSE(HasFatalFailure());
        {
            Till host(hostFolder.path());
            ASSERT_TRUE(host.started);
            Till linked(linkedFolder.path());
            ASSERT_TRUE(linked.started);
            const PinLoginResult signedIn = QCoro::waitFor(linked.auth()->loginAdminRemote(kPhone, kPin));
            ASSERT_FALSE(signedIn.error.has_value()) << signedIn.error->toStdString();
            linked.business()->startCloudListeners();
            linked.sync();
        }
        copyTill(earlier.path(), hostFolder.path());
        ASSERT_FALSE(HasFatalFailure());

        // The host is off: the second till opens the point of sale (F2) and
        // sells all the same.
        second = std::make_unique<Till>(linkedFolder.path(), nullptr, nullptr, false);
        Till& linked = *second;
        ASSERT_TRUE(linked.started);
        // A write refused for want of the session is no refusal for rights.
        QObject::connect(linked.services->firestore(), &FirestoreService::writesRefused,
            linked.services->firestore(), [this] { ++refusals; });
        linked.business()->startCloudListeners();
        owner = linked.auth()->currentUser();
        ASSERT_TRUE(owner.has_value());
        showShell(linked);
        ASSERT_FALSE(HasFatalFailure());
        QTest::keyClick(
            QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : screens->window.get(),
            Qt::Key_F2);
        test::settleUi();
        ASSERT_TRUE(QTest::qWaitFor([&] { return pointOfSale() != nullptr; }, 5000));
        linked.addGoods(kWater, QStringLiteral("Maji"), 100);
        for (int i = 0; i < 2; ++i) {
            sales << linked.sell(kWater, 1);
        }
        sales.sort();

        hostTill = std::make_unique<Till>(hostFolder.path());
        ASSERT_TRUE(hostTill->started);
        hostTill->owner = uid;
        ASSERT_TRUE(QTest::qWaitFor([&] { return linked.services->cloud()->sessionLost(); }, 20000))
            << "the cloud refuses the session";
        ASSERT_TRUE(QTest::qWaitFor([&] { return sheet() != nullptr; }, 5000))
            << "the PIN is asked for in place";
        EXPECT_EQ(screens->root->routeNames().first(), QStringLiteral("/shell"));
        EXPECT_NE(pointOfSale(), nullptr) << "over the point of sale";
        EXPECT_EQ(test::shownLabel(screens->window.get(), "sessionPinText"),
            auth::SessionPinSheet::bodyText(owner->ownerName));
        // Risen whole.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                QPushButton* later = button(QStringLiteral("Baadaye"));
                return later != nullptr
                    && later->mapTo(screens->window.get(), QPoint(0, later->height())).y()
                    <= screens->window->height();
            },
            5000));
        EXPECT_TRUE(
            test::keepScreenshotsAtBothSizes(screens->window.get(), QStringLiteral("session-pin-sheet")));
    }

    QWidget* pointOfSale() const
    {
        auto* pos = screens->window->findChild<QWidget*>(QStringLiteral("desktopPosPage"));
        return pos != nullptr && pos->isVisible() ? pos : nullptr;
    }
    auth::SessionPinSheet* sheet() const { return screens->sessionPinSheet(); }
    QPushButton* button(const QString& text) const { return test::shownButton(screens->window.get(), text); }
    // A button of the message dialog shown now.
    QPushButton* dialogButton(const QString& text) const
    {
        for (QPushButton* b : screens->window->findChildren<QPushButton*>(QStringLiteral("dialogButton"))) {
            if (b->text() == text && b->isVisible()) {
                return b;
            }
        }
        return nullptr;
    }
    std::unique_ptr<Till> hostTill;
    // The second till outlives the window that shows its shell.
    std::unique_ptr<Till> second;
    std::optional<AppUser> owner;
    int refusals = 0;
    std::unique_ptr<test::SignInScreens> screens;
};

TEST_F(RefusedSession, TheSamePinOnASheetOverThePointOfSaleRenewsItAndTheSalesGo)
{
    reachTheSheet();
    ASSERT_FALSE(HasFatalFailure());
    Till& linked = *second;
    Till& host = *hostTill;
    cloud::CloudApi& api = *linked.services->cloud();
    {
        SCOPED_TRACE("a wrong PIN is said on the sheet; nothing else happens");
        screens->typeKeys(QStringLiteral("1111"));
        EXPECT_EQ(sheet()->errorText(), QStringLiteral("PIN si sahihi. Jaribu tena."));
        EXPECT_TRUE(api.sessionLost());
        EXPECT_EQ(linked.saleIds(), sales);
    }
    {
        SCOPED_TRACE("closed without the PIN, the snack bar offers it again");
        ASSERT_NE(button(QStringLiteral("Baadaye")), nullptr);
        button(QStringLiteral("Baadaye"))->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return sheet() == nullptr; }, 5000));
        EXPECT_EQ(ui::currentSnackBarText(screens->window.get()),
            QStringLiteral("Kompyuta hii imetolewa kwenye wingu. Mauzo yanaendelea kuhifadhiwa hapa; weka "
                           "PIN yako ili yatumwe."));
        QPushButton* again = button(QStringLiteral("Weka PIN"));
        ASSERT_NE(again, nullptr);
        again->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return sheet() != nullptr; }, 5000));
    }
    {
        SCOPED_TRACE("the sign-out question points to the PIN and counts what a sign-out erases");
        EXPECT_EQ(linked.services->session()->signOutDataText(),
            SessionService::unsentWarning(UnsentCause::session).second);
        auto flow = linked.services->session()->logout(screens->window->findChild<AppShell*>());
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialogButton(QStringLiteral("Sawa")) != nullptr; }, 15000));
        EXPECT_EQ(test::shownLabel(screens->window.get(), "dialogTitle"),
            SessionService::unsentWarning(UnsentCause::session).first);
        EXPECT_EQ(test::shownLabel(screens->window.get(), "dialogText"),
            SessionService::unsentWarning(UnsentCause::session).second + u' '
                + SessionService::erasedSalesText(2));
        EXPECT_TRUE(test::shownLabel(screens->window.get(), "dialogText")
                        .contains(QStringLiteral("mauzo 2 ambayo hayajatumwa yatafutwa")));
        EXPECT_NE(dialogButton(QStringLiteral("Weka PIN")), nullptr);
        EXPECT_NE(dialogButton(QStringLiteral("Toka hata hivyo")), nullptr);
        dialogButton(QStringLiteral("Sawa"))->click();
        const LogoutResult stayed = QCoro::waitFor(std::move(flow));
        ASSERT_TRUE(stayed.has_value());
        EXPECT_FALSE(*stayed);
        ASSERT_NE(sheet(), nullptr);
    }
    {
        SCOPED_TRACE("the owner's PIN typed on the sheet: the sales go, nothing is wiped");
        screens->typeKeys(kPin);
        ASSERT_TRUE(QTest::qWaitFor([&] { return sheet() == nullptr; }, 15000))
            << sheet()->errorText().toStdString();
        EXPECT_FALSE(api.sessionLost());
        ASSERT_TRUE(linked.auth()->currentUser().has_value());
        EXPECT_EQ(linked.auth()->currentUser()->id, owner->id);
        EXPECT_TRUE(QTest::qWaitFor([&] { return host.cloudSaleIds() == sales; }, 20000))
            << host.cloudSaleIds().join(u' ').toStdString();
        const auto water = host.doc(QStringLiteral("products"), kWater);
        ASSERT_TRUE(water.has_value());
        EXPECT_EQ(water->value(QStringLiteral("stock")).toInteger(), 98);
        EXPECT_EQ(linked.saleIds(), sales);
        EXPECT_EQ(waterStock(linked), 98);
        EXPECT_EQ(screens->root->routeNames(), QStringList{QStringLiteral("/shell")});
        EXPECT_EQ(refusals, 0);
    }
}

TEST_F(RefusedSession, TheSignOutsWekaPinRenewsItAndTheSignOutGoesOnOnceAllIsSent)
{
    reachTheSheet();
    ASSERT_FALSE(HasFatalFailure());
    Till& linked = *second;
    ASSERT_NE(button(QStringLiteral("Baadaye")), nullptr);
    button(QStringLiteral("Baadaye"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet() == nullptr; }, 5000));

    // "Toka", as the profile panel's runs it.
    auto flow = linked.services->session()->logout(screens->window->findChild<AppShell*>());
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialogButton(QStringLiteral("Weka PIN")) != nullptr; }, 15000));
    EXPECT_TRUE(
        test::shownLabel(screens->window.get(), "dialogText").endsWith(SessionService::erasedSalesText(2)));
    dialogButton(QStringLiteral("Weka PIN"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet() != nullptr; }, 5000));
    screens->typeKeys(kPin);
    const LogoutResult out = QCoro::waitFor(std::move(flow));
    ASSERT_TRUE(out.has_value()) << out.error().toStdString();
    EXPECT_TRUE(*out) << "signed out once the cloud had everything";
    EXPECT_EQ(hostTill->cloudSaleIds(), sales) << "sent before anything was wiped";
    const auto water = hostTill->doc(QStringLiteral("products"), kWater);
    ASSERT_TRUE(water.has_value());
    EXPECT_EQ(water->value(QStringLiteral("stock")).toInteger(), 98);
    EXPECT_EQ(refusals, 0);
}

} // namespace
} // namespace tendaro
