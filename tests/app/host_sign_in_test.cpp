// On the till that hosts the cloud, through the sign-in screens and "Toka":
// whoever signed out before, and whatever the check of the cloud held here
// says, the owner of the books signs in again with his phone and PIN on the
// same books, and a seller of his shop signs in and hands the till back
// without a wipe. After a restart with nobody signed in the sign-in screen
// is the first screen.

#include "app/app_shell.h"
#include "app/splash_screen.h"
#include "app/start_up.h"
#include "cloud/cloud_api.h"
#include "cloud/embedded_cloud.h"
#include "core/services/cloud_functions.h"
#include "core/services/firestore_service.h"
#include "core/services/session_service.h"
#include "core/services/shop_service.h"
#include "core/state/business_state.h"
#include "core/widgets/navigator.h"
#include "core/widgets/snack_bar.h"
#include "embedded_till.h"
#include "faulty_file_system.h"
#include "models/account.h"
#include "models/product.h"
#include "registered_shop.h"
#include "screenshots.h"
#include "sign_in_records.h"
#include "sign_in_screens.h"
#include "store/morv.h"

#include <QAbstractButton>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace tendaro {
namespace {

using test::Till;

const QString kPhone = QStringLiteral("0712345678");
const QString kPin = QStringLiteral("4826");
const QString kSellerPin = QStringLiteral("1111");
const QString kSellerNewPin = QStringLiteral("2580");
const QString kRice = QStringLiteral("mchele");

enum class Step {
    // "Toka" on the More page, whoever is signed in.
    signOut,
    // The owner's phone and PIN on the sign-in screen.
    ownerSignsIn,
    // The seller's owner phone, user name and PIN; a first sign-in sets his own PIN.
    sellerSignsIn,
    // The same, her PIN typed first while the disk is full: she is told,
    // nobody is signed in, and the PIN typed again once there is room lets her in.
    sellerSignsInAfterAFullDisk,
    // Her first sign-in, her own PIN saved while the disk is full: the sheet
    // says so and stays; "Hifadhi" again once there is room lets her in.
    sellerOwnPinOnAFullDisk,
    // A sale by whoever is signed in.
    sell,
    // The cloud held here loses the owner's phone lookup: a wipe would be refused.
    phoneLookupLost,
    // The app stops and starts again on the same folder.
    restart,
    // The cloud's file as it is now, without its log, kept aside.
    keepCloudFile,
    // The owner changes the price of rice.
    editPrice,
    // The app stops and starts on the kept cloud file, its log lost.
    cloudLogLost,
};

struct Sequence
{
    const char* name;
    std::vector<Step> steps;
    // The seller who signs in works for a branch (Ali), not the main shop (Juma).
    bool branchSeller = false;
};

void PrintTo(const Sequence& s, std::ostream* out)
{
    *out << s.name;
}

class HostSignIn : public ::testing::TestWithParam<Sequence>
{
protected:
    void TearDown() override { stop(); }

    void start()
    {
        till = std::make_unique<Till>(folder.path(), nullptr, disk);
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

    // The shop as the registration leaves it, with rice, a sale and a
    // seller Juma whose first PIN the owner chose.
    void registerShop()
    {
        start();
        ASSERT_FALSE(HasFatalFailure());
        uid = test::registerShop(*till, {.phone = kPhone, .pin = kPin});
        ASSERT_FALSE(uid.isEmpty());
        till->addGoods(kRice, QStringLiteral("Mchele"), 40);
        test::addShopSeller(*till, QStringLiteral("seller_juma"), QStringLiteral("Juma"), kSellerPin);
        sold[QString()] << till->sell(kRice, 1);
        till->sync();
        if (GetParam().branchSeller) {
            const auto made = QCoro::waitFor(
                till->services->shops()->createBranch(QStringLiteral("Tawi la Mwanga"), std::nullopt, {}));
            ASSERT_TRUE(made.shopId.has_value()) << made.error.value_or(QString()).toStdString();
            branch = *made.shopId;
            openShop(branch);
            till->addGoods(kRice, QStringLiteral("Mchele"), 20);
            test::addShopSeller(*till, QStringLiteral("seller_ali"), QStringLiteral("Ali"), kSellerPin);
            sold[branch] << till->sell(kRice, 1);
            till->sync();
            openShop(QString());
        }
        screens->open(QStringLiteral("/shell"));
    }

    // The ledger and the accounts on a shop ("" the main one), as the shop switcher does.
    void openShop(const QString& shop)
    {
        const std::optional<QString> id = shop.isEmpty() ? std::nullopt : std::optional<QString>(shop);
        ASSERT_TRUE(QCoro::waitFor(till->business()->switchShop(id)).has_value());
        ASSERT_TRUE(QCoro::waitFor(till->auth()->switchShop(id)).has_value());
        till->business()->startCloudListeners();
        test::settleUi(5);
    }

    // The shop a sale now goes to ("" the main one, which a seller of it
    // works in under its id).
    QString shopOfSale() const
    {
        const QString shop = till->business()->activeShopId().value_or(QString());
        return shop == uid ? QString() : shop;
    }

    bool onlyRoute(const char* route) const { return screens->onlyRoute(route); }

    void signOut()
    {
        screens->askSignOut();
        ASSERT_TRUE(screens->signedOut())
            << screens->routes() << " " << screens->topText("dialogTitle").toStdString() << " pending "
            << till->services->firestore()->pendingCount() << " unconfirmed "
            << till->business()->unconfirmedRecordCount();
        EXPECT_FALSE(till->auth()->currentUser().has_value());
        EXPECT_TRUE(till->auth()->isRegistered()) << "the owner's record stays";
        EXPECT_FALSE(till->business()->products().isEmpty()) << "the books stay";
    }

    void ownerSignsIn()
    {
        ASSERT_TRUE(onlyRoute("/login"));
        const QString answer = screens->ownerSignsIn(kPhone, kPin);
        ASSERT_TRUE(QTest::qWaitFor([&] { return onlyRoute("/shell"); }, 10000)) << answer.toStdString();
        ASSERT_TRUE(till->auth()->isAdmin());
    }

    void sellerOwnPinOnAFullDisk()
    {
        ASSERT_TRUE(onlyRoute("/login"));
        screens->sellerStep(kPhone, GetParam().branchSeller ? QStringLiteral("ali") : QStringLiteral("juma"));
        ASSERT_FALSE(HasFatalFailure());
        const QString answer = screens->typePin(sellerPin);
        ASSERT_TRUE(answer.isEmpty()) << answer.toStdString();
        auth::NewPinSheet* sheet = screens->newPinSheet();
        ASSERT_NE(sheet, nullptr) << "her first PIN is the owner's choice";
        QTest::keyClicks(sheet->firstField(), kSellerNewPin);
        QTest::keyClicks(sheet->secondField(), kSellerNewPin);
        disk->fill();
        qobject_cast<QAbstractButton*>(sheet->saveButton())->click();
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return sheet->errorText() == BusinessState::storageErrorText(); }, 10000))
            << sheet->errorText().toStdString();
        EXPECT_TRUE(test::keepScreenshotsAtBothSizes(
            screens->window.get(), QStringLiteral("seller_own_pin_full_disk")));
        disk->free();
        ASSERT_EQ(screens->newPinSheet(), sheet) << "the sheet keeps what she typed";
        EXPECT_FALSE(onlyRoute("/shell"));
        // The cloud took the PIN at the first press: the second only keeps it.
        qobject_cast<QAbstractButton*>(sheet->saveButton())->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return onlyRoute("/shell"); }, 10000))
            << ui::currentSnackBarText(screens->root).toStdString();
        sellerPin = kSellerNewPin;
        ASSERT_TRUE(till->auth()->currentUser().has_value());
        EXPECT_TRUE(till->auth()->currentUser()->pinMatches(kSellerNewPin));
    }

    void sellerSignsIn(bool fullDiskFirst = false)
    {
        ASSERT_TRUE(onlyRoute("/login"));
        screens->sellerStep(kPhone, GetParam().branchSeller ? QStringLiteral("ali") : QStringLiteral("juma"));
        ASSERT_FALSE(HasFatalFailure());
        if (fullDiskFirst) {
            const int shells = screens->shellsMade;
            disk->fill();
            EXPECT_EQ(screens->typePin(sellerPin), BusinessState::storageErrorText());
            QTest::qWait(400); // the message opens over 300 ms
            test::keepScreenshot(screens->window.get(), QStringLiteral("seller_sign_in_full_disk.png"));
            disk->free();
            EXPECT_FALSE(onlyRoute("/shell")) << "no shell on a shop that is not opened as hers";
            EXPECT_EQ(screens->shellsMade, shells) << "not even for a frame";
            EXPECT_FALSE(till->auth()->currentUser().has_value());
        }
        const QString answer = screens->typePin(sellerPin);
        ASSERT_TRUE(answer.isEmpty()) << answer.toStdString();
        if (screens->newPinSheet() != nullptr) {
            ASSERT_TRUE(screens->setOwnPin(kSellerNewPin));
            sellerPin = kSellerNewPin;
        }
        ASSERT_TRUE(onlyRoute("/shell"));
        ASSERT_TRUE(till->auth()->currentUser().has_value());
        EXPECT_EQ(till->auth()->currentUser()->id,
            GetParam().branchSeller ? QStringLiteral("seller_ali") : QStringLiteral("seller_juma"));
    }

    void run(Step step)
    {
        switch (step) {
        case Step::signOut:
            signOut();
            break;
        case Step::ownerSignsIn:
            ownerSignsIn();
            break;
        case Step::sellerSignsIn:
            sellerSignsIn();
            break;
        case Step::sellerSignsInAfterAFullDisk:
            sellerSignsIn(true);
            break;
        case Step::sellerOwnPinOnAFullDisk:
            sellerOwnPinOnAFullDisk();
            break;
        case Step::sell:
            // A seller's shop fills from the cloud in its own time.
            ASSERT_TRUE(QTest::qWaitFor([&] { return till->product(kRice) != nullptr; }, 10000));
            sold[shopOfSale()] << till->sell(kRice, 1);
            ASSERT_FALSE(sold[shopOfSale()].constLast().isEmpty());
            till->sync();
            break;
        case Step::phoneLookupLost:
            ASSERT_TRUE(till->cloud()
                            .serverDelete(test::accountPhoneDoc(FirestoreService::normalizePhone(kPhone)))
                            .has_value());
            ASSERT_TRUE(till->services->session()->wipeRefusal().has_value());
            break;
        case Step::keepCloudFile:
            ASSERT_TRUE(till->cloud().checkpoint().has_value());
            QFile::remove(withoutLog.filePath(QStringLiteral("cloud.db")));
            ASSERT_TRUE(QFile::copy(cloudDatabase(), withoutLog.filePath(QStringLiteral("cloud.db"))));
            break;
        case Step::editPrice: {
            ASSERT_TRUE(till->auth()->isAdmin());
            ASSERT_NE(till->product(kRice), nullptr);
            Product rice = *till->product(kRice);
            rice.sellingPrice += 250;
            till->business()->updateProduct(rice, false);
            ASSERT_FALSE(till->business()->lastWriteFailed());
            price = rice.sellingPrice;
            till->sync();
            break;
        }
        case Step::cloudLogLost:
        case Step::restart: {
            const bool signedIn = till->auth()->currentUser().has_value();
            stop();
            if (step == Step::cloudLogLost) {
                for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
                    QFile::remove(cloudDatabase() + suffix);
                }
                ASSERT_TRUE(QFile::copy(withoutLog.filePath(QStringLiteral("cloud.db")), cloudDatabase()));
            }
            start();
            ASSERT_FALSE(HasFatalFailure());
            const SplashTarget target = splashTarget(till->auth()->currentUser().has_value(),
                till->auth()->isRegistered(), till->auth()->hasSeenOnboarding());
            EXPECT_EQ(till->auth()->currentUser().has_value(), signedIn) << "who was signed in stays so";
            screens->open(splashRouteName(target));
            break;
        }
        }
    }

    QString cloudDatabase() const { return cloud::EmbeddedCloud::defaultDatabasePath(folder.path()); }

    QTemporaryDir folder;
    QTemporaryDir withoutLog;
    std::shared_ptr<test::FaultyFileSystem> disk = std::make_shared<test::FaultyFileSystem>();
    // The price of rice the owner set last; 0 while unchanged.
    qint64 price = 0;
    std::unique_ptr<Till> till;
    std::unique_ptr<test::SignInScreens> screens;
    QString uid;
    QString sellerPin = kSellerPin;
    // The sales made, by shop ("" the main one).
    QMap<QString, QStringList> sold;
    QString branch;
};

TEST_P(HostSignIn, TheOwnerGetsBackInOnTheSameBooksWithEveryRecord)
{
    registerShop();
    ASSERT_FALSE(HasFatalFailure());
    for (const Step step : GetParam().steps) {
        run(step);
        ASSERT_FALSE(HasFatalFailure()) << "step " << static_cast<int>(step);
    }
    ASSERT_TRUE(till->auth()->isAdmin());
    EXPECT_EQ(till->auth()->adminUser()->id, uid);
    if (!GetParam().branchSeller) {
        EXPECT_FALSE(till->business()->activeShopId().has_value()) << "the main shop";
    }
    // Every shop's sales, the main one last.
    QStringList shops = sold.keys();
    std::reverse(shops.begin(), shops.end());
    for (const QString& shop : shops) {
        SCOPED_TRACE(shop.isEmpty() ? "the main shop" : "the branch");
        openShop(shop);
        QStringList expected = sold.value(shop);
        expected.sort();
        EXPECT_TRUE(QTest::qWaitFor([&] { return till->saleIds() == expected; }, 10000))
            << till->saleIds().join(u' ').toStdString() << " / " << expected.join(u' ').toStdString();
        EXPECT_NE(till->product(kRice), nullptr);
    }
    if (price != 0) {
        // The newest price, in the books and in the cloud, whatever a
        // seller's turn on this till left behind.
        openShop(QString());
        ASSERT_NE(till->product(kRice), nullptr);
        EXPECT_EQ(till->product(kRice)->sellingPrice, price);
        const auto doc = till->cloud().serverGet(QStringLiteral("businesses/%1/products/%2").arg(uid, kRice));
        ASSERT_TRUE(doc.has_value() && doc->exists);
        EXPECT_EQ(doc->data.value(QStringLiteral("sellingPrice")).toInteger(), price);
    }
    bool juma = false;
    for (const AppUser& s : till->auth()->sellers()) {
        juma = juma || s.id == QStringLiteral("seller_juma");
    }
    EXPECT_TRUE(juma) << "the owner's sellers";
}

// A shop as its registration leaves it, with rice; its owner's id.
QString shopWithRice(Till& till)
{
    const QString uid = test::registerShop(till, {.phone = kPhone, .pin = kPin});
    till.addGoods(kRice, QStringLiteral("Mchele"), 40);
    return uid;
}

// The owner adds Juma and signs out on the host; Juma signs in there by
// the cloud, his first PIN changed.
void jumaSignsInAfterTheOwner(Till& till)
{
    test::addShopSeller(till, QStringLiteral("seller_juma"), QStringLiteral("Juma"), kSellerPin);
    till.sync();
    QWidget page;
    const LogoutResult out = QCoro::waitFor(till.services->session()->logout(&page));
    ASSERT_TRUE(out && *out);
    const SellerLoginResult in
        = QCoro::waitFor(till.auth()->loginSellerRemote(kPhone, kSellerPin, QStringLiteral("juma")));
    ASSERT_EQ(in.kind, SellerLoginKind::success);
    if (till.auth()->mustChangePin()) {
        ASSERT_FALSE(QCoro::waitFor(till.auth()->changePin(kSellerNewPin, kSellerPin)).has_value());
    }
}

// A stop between the two writes of a sign-in leaves the books signed in
// and the cloud without a session: the till says so instead of keeping the
// sales back without a word, and the PIN typed again sends them.
TEST(HostSession, ABooksSignInWithoutACloudSessionIsToldAndThePinRenewsIt)
{
    QTemporaryDir folder;
    QString uid;
    {
        Till till(folder.path());
        ASSERT_TRUE(till.started);
        uid = shopWithRice(till);
        till.sync();
    }
    {
        morv::MorvImpl store;
        openRecordStore(store, folder.path());
        store.box<morv::Value>("auth")->deleteKey("cloudSession");
    }
    Till till(folder.path());
    ASSERT_TRUE(till.started);
    till.owner = uid;
    ASSERT_TRUE(till.auth()->isAdmin());
    cloud::CloudApi& api = *till.services->cloud();
    ASSERT_FALSE(api.currentUser().has_value());
    QCoro::waitFor(till.auth()->ensureCloudSession());
    EXPECT_TRUE(api.sessionLost()) << "the shell tells the owner to sign in again";

    const QString order = till.sell(kRice, 1);
    ASSERT_FALSE(order.isEmpty());
    // The owner's PIN typed on the sheet his shell raises over the screen.
    AppShell::resetCloudNoticesForTesting();
    test::SignInScreens screens(till, folder.path());
    screens.open(QStringLiteral("/shell"), QSize(1366, 768));
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    ASSERT_TRUE(QTest::qWaitFor([&] { return screens.sessionPinSheet() != nullptr; }, 5000))
        << "the PIN is asked for in place";
    screens.typeKeys(kPin);
    ASSERT_TRUE(QTest::qWaitFor([&] { return screens.sessionPinSheet() == nullptr; }, 15000))
        << screens.sessionPinSheet()->errorText().toStdString();
    EXPECT_TRUE(api.currentUser().has_value());
    EXPECT_FALSE(api.sessionLost()) << "the PIN typed again ends the notice";
    EXPECT_TRUE(screens.shellShown());
    till.business()->startCloudListeners();
    till.sync();
    const auto sale = till.cloud().serverGet(QStringLiteral("businesses/%1/sales/%2").arg(uid, order));
    EXPECT_TRUE(sale && sale->exists) << "the sale kept meanwhile is sent";
    screens.close();
    ui::Navigator::clearRoutes();
}

// A stop after a seller's sign-in stored its keys and before the ledger
// took her shop: the next start opens her shop, so the cloud answers her
// and her sales reach it.
TEST(HostSession, ASellerSignInCutBeforeTheLedgerFollowedOpensHerShopAtTheNextStart)
{
    QTemporaryDir folder;
    QString uid;
    {
        Till till(folder.path());
        ASSERT_TRUE(till.started);
        uid = shopWithRice(till);
        jumaSignsInAfterTheOwner(till);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        // Stopped here: the ledger never switched.
        ASSERT_EQ(till.auth()->sellerShopId(), std::optional<QString>(uid));
        ASSERT_FALSE(till.business()->activeShopId().has_value());
    }
    Till till(folder.path());
    ASSERT_TRUE(till.started);
    till.owner = uid;
    ASSERT_TRUE(till.auth()->currentUser().has_value());
    ASSERT_FALSE(till.auth()->isAdmin());
    EXPECT_EQ(till.business()->activeShopId(), std::optional<QString>(uid));
    till.business()->startCloudListeners();
    till.sync();
    ASSERT_TRUE(QTest::qWaitFor([&] { return till.product(kRice) != nullptr; }, 10000));
    const QString order = till.sell(kRice, 1);
    ASSERT_FALSE(order.isEmpty());
    till.sync();
    const auto sale = till.cloud().serverGet(QStringLiteral("businesses/%1/sales/%2").arg(uid, order));
    EXPECT_TRUE(sale && sale->exists) << "her sale reaches the cloud";
}

// A seller the owner suspends is refused what her books follow; let back
// in, her books follow the cloud again: a sale another till makes reaches
// them without a restart.
TEST(HostSession, ASellerLetBackInFollowsTheCloudAgain)
{
    QTemporaryDir folder;
    Till till(folder.path());
    ASSERT_TRUE(till.started);
    const QString uid = shopWithRice(till);
    till.owner = uid;
    jumaSignsInAfterTheOwner(till);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    ASSERT_TRUE(QCoro::waitFor(till.business()->switchShop(till.auth()->sellerShopId())).has_value());
    till.business()->startCloudListeners();
    till.auth()->ensureSellerWatch();
    till.sync();

    cloud::EmbeddedCloud& cloud = till.cloud();
    const QString sellerDoc = QStringLiteral("businesses/%1/sellers/seller_juma").arg(uid);
    const auto setActive = [&](bool active) {
        auto doc = cloud.serverGet(sellerDoc);
        ASSERT_TRUE(doc && doc->exists);
        cloud::FieldMap data = doc->data;
        data.insert(QStringLiteral("isActive"), active);
        ASSERT_TRUE(cloud.serverSet(sellerDoc, data, {}).has_value());
    };
    setActive(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return till.auth()->isAccessRevoked(); }, 10000));
    till.sync();
    setActive(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !till.auth()->isAccessRevoked(); }, 10000));

    // The owner's new price from another till, as the cloud holds it.
    const QString riceDoc = QStringLiteral("businesses/%1/products/%2").arg(uid, kRice);
    auto rice = cloud.serverGet(riceDoc);
    ASSERT_TRUE(rice && rice->exists);
    cloud::FieldMap data = rice->data;
    const qint64 price = data.value(QStringLiteral("sellingPrice")).toInteger() + 700;
    data.insert(QStringLiteral("sellingPrice"), price);
    ASSERT_TRUE(cloud.serverSet(riceDoc, data, {}).has_value());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return till.product(kRice) != nullptr && till.product(kRice)->sellingPrice == price; }, 10000))
        << "the seller's books follow the cloud again";
}

// A sign-out on the host notes, before anybody is out, until when the
// books followed the cloud: a rebuild with nobody signed in dates them by it,
// so a version another till made later is not overwritten by them.
TEST(HostSession, ASignOutOnTheHostNotesUntilWhenTheBooksFollowedTheCloud)
{
    QTemporaryDir folder;
    Till till(folder.path());
    ASSERT_TRUE(till.started);
    till.owner = shopWithRice(till);
    till.business()->startCloudListeners();
    till.sync();
    ASSERT_TRUE(QTest::qWaitFor([&] { return BusinessState::wasHearing(till.store, std::nullopt); }, 10000));
    using namespace std::chrono;
    const qint64 before = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    QWidget page;
    const LogoutResult out = QCoro::waitFor(till.services->session()->logout(&page));
    ASSERT_TRUE(out && *out);
    EXPECT_FALSE(till.auth()->currentUser().has_value());
    EXPECT_FALSE(BusinessState::wasHearing(till.store, std::nullopt));
    const std::optional<qint64> until = BusinessState::heardUntil(till.store, std::nullopt);
    ASSERT_TRUE(until.has_value());
    EXPECT_GE(*until, before);
    EXPECT_FALSE(till.business()->isListening()) << "nothing follows the cloud for nobody";
}

const Sequence kSequences[] = {
    {"OwnerOutSellerInAndOutOwnerIn",
        {Step::signOut, Step::sellerSignsIn, Step::sell, Step::signOut, Step::ownerSignsIn}},
    {"RefusedCheckOwnerStillSignsIn", {Step::phoneLookupLost, Step::signOut, Step::ownerSignsIn}},
    {"RefusedCheckSellerHandsBack",
        {Step::signOut, Step::sellerSignsIn, Step::phoneLookupLost, Step::signOut, Step::ownerSignsIn}},
    {"RestartAfterTheSellerLeft",
        {Step::signOut, Step::sellerSignsIn, Step::sell, Step::signOut, Step::restart, Step::ownerSignsIn}},
    {"BranchSellerInAndOutOwnerIn",
        {Step::signOut, Step::sellerSignsIn, Step::sell, Step::signOut, Step::ownerSignsIn}, true},
    {"BranchSellerRefusedCheckOwnerIn",
        {Step::signOut, Step::sellerSignsIn, Step::phoneLookupLost, Step::signOut, Step::restart,
            Step::ownerSignsIn},
        true},
    {"SellerTurnThenLostCloudLog",
        {Step::keepCloudFile, Step::signOut, Step::sellerSignsIn, Step::sell, Step::signOut,
            Step::ownerSignsIn, Step::editPrice, Step::cloudLogLost}},
    {"MainShopSellerAfterAFullDisk",
        {Step::signOut, Step::sellerSignsIn, Step::signOut, Step::sellerSignsInAfterAFullDisk, Step::sell,
            Step::signOut, Step::ownerSignsIn}},
    {"BranchSellerAfterAFullDisk",
        {Step::signOut, Step::sellerSignsIn, Step::signOut, Step::sellerSignsInAfterAFullDisk, Step::sell,
            Step::signOut, Step::ownerSignsIn},
        true},
    {"SellerOwnPinOnAFullDisk",
        {Step::signOut, Step::sellerOwnPinOnAFullDisk, Step::sell, Step::restart, Step::signOut,
            Step::sellerSignsIn, Step::signOut, Step::ownerSignsIn}},
    {"SellerSignsInTwice",
        {Step::signOut, Step::sellerSignsIn, Step::signOut, Step::sellerSignsIn, Step::signOut,
            Step::ownerSignsIn}},
};

INSTANTIATE_TEST_SUITE_P(Sequences, HostSignIn, ::testing::ValuesIn(kSequences),
    [](const ::testing::TestParamInfo<Sequence>& s) { return std::string(s.param.name); });

} // namespace
} // namespace tendaro
