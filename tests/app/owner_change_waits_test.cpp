// On the till that hosts the cloud, its session lost: what the owner changes
// then (a seller suspended or removed on the sellers page, a price) is kept
// for his next sign-in. He signs out anyway; the seller's sign-in there never
// undoes his change, nothing of his is sent under her session, and his
// change reaches the cloud once he signs in again with his PIN.

#include "app/start_up.h"
#include "cloud/cloud_api.h"
#include "core/services/firestore_service.h"
#include "core/services/session_service.h"
#include "core/state/auth_state.h"
#include "core/state/business_state.h"
#include "core/state/detached.h"
#include "core/widgets/navigator.h"
#include "core/widgets/toast.h"
#include "embedded_till.h"
#include "features/more/sellers_page.h"
#include "log_capture.h"
#include "registered_shop.h"
#include "screenshots.h"
#include "sign_in_screens.h"
#include "store/morv.h"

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

using test::Till;

const QString kRice = QStringLiteral("mchele");
const QString kNeema = QStringLiteral("seller_neema");
const QString kNeemaName = QStringLiteral("Neema Juma");
const QString kNeemaPin = QStringLiteral("1111");
const QString kNeemaOwnPin = QStringLiteral("2580");
const QString kLost = QStringLiteral("Kompyuta hii imetolewa kwenye wingu: ");

enum class OwnerChange { suspend, remove, price };

struct Case
{
    const char* name;
    OwnerChange change;
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

class OwnerChangeWaits : public ::testing::TestWithParam<Case>
{
protected:
    void TearDown() override { stop(); }

    void start()
    {
        till = std::make_unique<Till>(folder.path());
        ASSERT_TRUE(till->started);
        till->owner = uid.isEmpty() ? test::kTillOwnerUid : uid;
        screens = std::make_unique<test::SignInScreens>(*till, folder.path());
    }
    void stop()
    {
        screens.reset();
        ui::Navigator::clearRoutes();
        till.reset();
        test::settleUi(5);
    }
    ScreenContext context() const { return till->services->screenContext(nullptr, folder.path()); }
    static QString shot(const char* name)
    {
        return QString::fromLatin1(name) + u'_' + QString::fromLatin1(GetParam().name).toLower();
    }

    // The shop with rice and Neema, who has her temporary PIN; then a stop
    // that leaves the owner signed in on the books and the cloud without
    // his session ("the stored session is no longer valid").
    void shopWithItsSessionLost()
    {
        start();
        ASSERT_FALSE(HasFatalFailure());
        uid = test::registerShop(*till);
        ASSERT_FALSE(uid.isEmpty());
        till->addGoods(kRice, QStringLiteral("Mchele"), 40);
        SellerPermissions sells;
        sells.canRecordSales = true;
        const AddSellerResult added
            = QCoro::waitFor(till->auth()->addSeller(AppUser::withRole({
                                                         .id = kNeema,
                                                         .ownerName = kNeemaName,
                                                         .phone = QStringLiteral("0755000111"),
                                                         .username = QStringLiteral("neema"),
                                                         .role = UserRole::seller,
                                                         .createdAt = DateTime::now(),
                                                         .permissions = sells,
                                                     }),
                kNeemaPin));
        ASSERT_FALSE(added.error.has_value());
        till->sync();
        stop();
        {
            morv::MorvImpl store;
            openRecordStore(store, folder.path());
            store.box<morv::Value>("auth")->deleteKey("cloudSession");
        }
        start();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(till->auth()->isAdmin());
        QCoro::waitFor(till->auth()->ensureCloudSession());
        ASSERT_TRUE(till->services->cloud()->sessionLost());
    }

    // The owner's change, through the sellers page's options and their
    // question (or the price, as the product form saves it); the toast
    // the page shows.
    void ownerChanges(OwnerChange change)
    {
        if (change == OwnerChange::price) {
            screens->open(new QWidget, QStringLiteral("/shell"));
            Product rice = *till->product(kRice);
            rice.sellingPrice += 250;
            price = rice.sellingPrice;
            till->business()->updateProduct(rice, false);
            ASSERT_FALSE(till->business()->lastWriteFailed());
            return;
        }
        auto* page = new more::SellersPage(context());
        screens->open(page, QStringLiteral("/shell"));
        QWidget* card = nullptr;
        for (QWidget* item : page->listItems()) {
            if (item->objectName() == QLatin1String("sellerCard") && item->accessibleName() == kNeemaName) {
                card = item;
            }
        }
        screens->click(card);
        const bool suspend = change == OwnerChange::suspend;
        screens->click(screens->root->topContent()->findChild<QWidget*>(
            suspend ? QStringLiteral("option_suspend") : QStringLiteral("option_remove")));
        QWidget* question = screens->root->topContent();
        ASSERT_EQ(question->objectName(), QStringLiteral("sellerConfirm"));
        EXPECT_EQ(question->findChild<QLabel*>(QStringLiteral("confirmTitle"))->text(),
            suspend ? QStringLiteral("Simamisha Muuzaji?") : QStringLiteral("Futa Muuzaji?"));
        screens->click(question->findChild<QPushButton*>(QStringLiteral("confirmButton")));
        // The session is the cause, not the network.
        const QString toast = suspend
            ? kLost + kNeemaName + QStringLiteral(" atasimamishwa ukiingia tena kwa PIN.")
            : kLost + kNeemaName + QStringLiteral(" amefutwa hapa; itakamilika ukiingia tena kwa PIN.");
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return ui::toastTexts(screens->window.get()).contains(toast); }, 5000))
            << ui::toastTexts(screens->window.get()).join(u'|').toStdString();
        if (test::screenshotsWanted()) {
            QTest::qWait(400); // the toast fades in
            test::keepScreenshotsAtBothSizes(screens->window.get(), shot("owner_change_session_lost"));
        }
        EXPECT_EQ(till->auth()->isSellerSuspended(kNeema), suspend) << "kept out here at once";
    }

    // "Toka" with his change unsent: both questions say it waits for his
    // next sign-in; "Toka hata hivyo".
    void ownerSignsOutAnyway()
    {
        const QString asked = screens->askSignOut();
        EXPECT_TRUE(asked.endsWith(SessionService::kOwnChangesWaitText)) << asked.toStdString();
        const QString warned = screens->dialog(SessionService::unsentWarning(UnsentCause::session).first);
        EXPECT_EQ(warned,
            SessionService::unsentWarning(UnsentCause::session).second + u' '
                + SessionService::kOwnChangesWaitText);
        test::keepScreenshotsAtBothSizes(screens->window.get(), shot("owner_sign_out_changes_wait"));
        ASSERT_TRUE(screens->press(QStringLiteral("Toka hata hivyo")));
        ASSERT_TRUE(screens->signedOut());
        EXPECT_FALSE(till->auth()->currentUser().has_value());
    }

    QTemporaryDir folder;
    std::unique_ptr<Till> till;
    std::unique_ptr<test::SignInScreens> screens;
    QString uid;
    qint64 price = 0;
};

TEST_P(OwnerChangeWaits, UntilTheOwnerSignsInAgainAndNoOtherSessionSendsIt)
{
    const OwnerChange change = GetParam().change;
    shopWithItsSessionLost();
    ASSERT_FALSE(HasFatalFailure());
    ownerChanges(change);
    ASSERT_FALSE(HasFatalFailure());
    ownerSignsOutAnyway();
    ASSERT_FALSE(HasFatalFailure());

    test::LogCapture log;
    const QString answer
        = screens->sellerSignsIn(test::kShopOwnerPhone, QStringLiteral("neema"), kNeemaPin, kNeemaOwnPin);
    const bool sheIsIn = answer.isEmpty() && screens->shellShown();
    if (change == OwnerChange::price) {
        // She works; the owner's price waits for him.
        ASSERT_TRUE(sheIsIn) << screens->pinError().toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return till->product(kRice) != nullptr; }, 10000));
        ASSERT_FALSE(till->sell(kRice, 1).isEmpty());
        till->sync();
        const QString asked = screens->askSignOut();
        EXPECT_TRUE(asked.endsWith(SessionService::kOthersChangesWaitText)) << asked.toStdString();
        ASSERT_TRUE(screens->signedOut());
    } else {
        // Refused at her PIN: what the owner set stands though the cloud
        // has not heard of it.
        EXPECT_FALSE(sheIsIn);
        EXPECT_EQ(screens->pinError(), QStringLiteral("Akaunti yako imesimamishwa. Wasiliana na admin."));
        if (test::screenshotsWanted()) {
            QTest::qWait(400); // the message opens over 300 ms
            test::keepScreenshotsAtBothSizes(screens->window.get(), shot("seller_kept_out_by_owner"));
        }
        EXPECT_FALSE(till->auth()->currentUser().has_value());
        EXPECT_TRUE(screens->onlyRoute("/login") || screens->pinPage() != nullptr);
        if (change == OwnerChange::suspend) {
            EXPECT_TRUE(AuthState::suspendedSellersOf(till->store, std::nullopt).contains(kNeema));
        }
        screens->open();
    }
    EXPECT_FALSE(log.mentions(QStringLiteral("for want of rights"))) << log.lines().join(u'\n').toStdString();

    // His PIN again: his change goes under his own session.
    ASSERT_EQ(screens->ownerSignsIn(test::kShopOwnerPhone, test::kShopOwnerPin), QString());
    ASSERT_TRUE(screens->shellShown());
    FirestoreService* firestore = till->services->firestore();
    EXPECT_TRUE(QTest::qWaitFor([&] { return firestore->pendingCount() == 0; }, 15000))
        << firestore->pendingCount() << " writes still queued";
    const auto neema = till->cloud().serverGet(QStringLiteral("businesses/%1/sellers/%2").arg(uid, kNeema));
    const auto rice = till->cloud().serverGet(QStringLiteral("businesses/%1/products/%2").arg(uid, kRice));
    ASSERT_TRUE(rice && rice->exists);
    switch (change) {
    case OwnerChange::suspend:
        ASSERT_TRUE(neema && neema->exists);
        EXPECT_EQ(neema->data.value(QStringLiteral("isActive")), cloud::FieldValue(false));
        break;
    case OwnerChange::remove:
        EXPECT_FALSE(neema && neema->exists);
        break;
    case OwnerChange::price:
        EXPECT_EQ(rice->data.value(QStringLiteral("sellingPrice")).toInteger(), price);
        break;
    }
    EXPECT_FALSE(log.mentions(QStringLiteral("for want of rights"))) << log.lines().join(u'\n').toStdString();
}

const Case kCases[] = {
    {"Suspension", OwnerChange::suspend},
    {"Removal", OwnerChange::remove},
    {"Price", OwnerChange::price},
};

INSTANTIATE_TEST_SUITE_P(OwnerChanges, OwnerChangeWaits, ::testing::ValuesIn(kCases),
    [](const ::testing::TestParamInfo<Case>& c) { return std::string(c.param.name); });

} // namespace
} // namespace tendaro
