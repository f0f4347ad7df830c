/*
 * Drives the shops area on a started app: the chip, the picker, the switch between shops, the
 * profile panel, the shops page and the create-branch page. Most cases write the shop list
 * straight into the cache, open a window with an empty home page and then build or open the widget
 * under test. A switch runs through the real steps unless a case replaces one with a failing
 * coroutine. Branch creation gets a recording sender in place of the cloud call. Asynchronous work
 * is either awaited or started detached and followed by settle(), so results must be read only
 * after that.
 */
#include "click_on_top.h"
#include "core/services/firestore_service.h"
#include "core/services/session_service.h"
#include "core/state/auth_state.h"
#include "core/state/business_state.h"
#include "core/widgets/dialogs.h"
#include "core/widgets/snack_bar.h"
#include "core/widgets/toast.h"
#include "features/common/sign_out_flow.h"
#include "features/shops/create_branch_page.h"
#include "features/shops/profile_panel.h"
#include "features/shops/shop_switcher.h"
#include "features/shops/shops_page.h"
#include "long_names.h"
#include "models/product.h"
#include "screenshots.h"
#include "shops_fixture.h"
#include "widgets/avatar_badge.h"
#include "widgets/refresh_control.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>

namespace tendaro::test {
namespace {

using shops::ShopEntry;

// The picker shown now (a closed one may wait for its deletion).
shops::ShopSheet* shownSheet(QWidget* root)
{
    for (shops::ShopSheet* sheet : root->findChildren<shops::ShopSheet*>()) {
        if (!ui::isRouteClosed(sheet)) {
            return sheet;
        }
    }
    // Null means that no picker is open, which the tests also use to prove that one has closed.
    return nullptr;
}

// Keeps the order of the entries, so a comparison with the result checks the sorting as well as
// the names.
QStringList namesOf(const QList<ShopEntry*>& entries)
{
    QStringList out;
    for (const ShopEntry* entry : entries) {
        out << entry->shop().name;
    }
    return out;
}

QStringList subtitlesOf(const QList<ShopEntry*>& entries)
{
    QStringList out;
    for (const ShopEntry* entry : entries) {
        out << entry->look().subtitle;
    }
    return out;
}

// Takes the place of the ledger step of a switch and fails whatever shop is asked for. Its text is
// expected in the log only; the user sees the general message.
QCoro::Task<LedgerResult> failingLedger(std::optional<QString>)
{
    co_return tl::make_unexpected(QStringLiteral("boxes refused"));
}

// Fails with the ledger's own storage error text. That text is expected in the toast as well, in
// place of the general message.
QCoro::Task<LedgerResult> fullDiskLedger(std::optional<QString>)
{
    co_return tl::make_unexpected(BusinessState::storageErrorText());
}

// Takes the place of the accounts step. Used alone, it fails after the real ledger step has
// already run, which is the case where the ledger has to go back.
QCoro::Task<AuthResult> failingAccounts(std::optional<QString>)
{
    co_return tl::make_unexpected(QStringLiteral("sellers refused"));
}

class ShopsTest : public ShopsFixture
{
protected:
    // The owner's main shop plus `branches`, cached, and a window.
    ui::Navigator* ownerWindow(const QList<ShopInfo>& cached, QSize size = {1366, 768})
    {
        // The order matters: the owner is signed in, the list cached and the shop named before the
        // window exists, so whatever is opened in it finds all three. The home page gets an object
        // name so that a test can find it again later.
        d.signInOwner();
        cacheShops(cached);
        d.business()->updateBusinessProfile(
            QStringLiteral("Kariakoo"), QStringLiteral("Duka la Amani"), QStringLiteral("0712345678"));
        auto* home = new QWidget;
        home->setObjectName(QStringLiteral("home"));
        return d.showInWindow(home, size);
    }

    // Waits for the whole switch and then lets the route changes settle, so callers can read
    // ledger, cloud and routes at once. Steps left empty run the real ones.
    void switchTo(ui::Navigator* root, std::optional<QString> id, shops::ShopSwitchSteps steps = {})
    {
        QCoro::waitFor(shops::switchToShop(root, d.context(), std::move(id), std::move(steps)));
        settle(10);
    }
};

// ---- chip -----------------------------------------------------------------------------

TEST_F(ShopsTest, TheChipShowsOnlyForAnOwnerWithBranchesAmberInABranch)
{
    ui::Navigator* root = ownerWindow({mainShop()});
    {
        shops::ShopSwitcherChip chip(d.context());
        EXPECT_FALSE(chip.isShown()) << "main shop and one cached shop";
    }
    // The cache is emptied after the switch, so only the active branch can be the reason for the
    // chip.
    switchTo(root, kBranchA);
    cacheShops({});
    {
        shops::ShopSwitcherChip chip(d.context());
        EXPECT_TRUE(chip.isShown()) << "a branch is active, whatever the cache";
        EXPECT_TRUE(chip.isBranchTint());
    }
}

TEST_F(ShopsTest, ThePickerIsASheetBelowSevenHundredPixelsAndADialogFromThere)
{
    // Both sides of the limit are tried in one window: the first pass opens it 699 wide, the
    // second only resizes it to 700. Signing in and filling the cache therefore happen once.
    for (const int width : {699, 700}) {
        SCOPED_TRACE(width);
        AppDevice& device = d;
        if (width == 699) {
            ownerWindow({mainShop(), branch(kBranchA, QStringLiteral("Tawi la Mwanga"))}, {699, 700});
        } else {
            device.window->resize(700, 700);
            settle();
        }
        // The navigator is looked up from the home page in each pass, because only the first pass
        // calls the helper that returns it.
        ui::Navigator* root
            = ui::Navigator::rootOf(device.window->findChild<QWidget*>(QStringLiteral("home")));
        launchDetached(
            shops::showShopSwitcher(root, d.context()), [] {}, QStringLiteral("picker"));
        settle(10);
        auto* sheet = shownSheet(root);
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->asDialog(), width >= 700);
        // Awaited so that the tiles are filled before their names are read.
        QCoro::waitFor(sheet->load());
        EXPECT_EQ(namesOf(sheet->tiles()),
            (QStringList{QStringLiteral("Duka la Amani"), QStringLiteral("Tawi la Mwanga")}));
        if (width == 700 && screenshotsWanted()) {
            device.window->resize(1366, 768);
            settle(10);
            keepScreenshot(device.window->grab().toImage(), QStringLiteral("shop_picker_1366x768.png"));
        }
        // The current shop: the picker closes, nothing switches.
        LogCapture log;
        // The first tile is the main shop, which is the active one. The empty log, the unchanged
        // top route and the missing active id together show that no switch was started.
        QTest::mouseClick(sheet->tiles().first(), Qt::LeftButton);
        settle(10);
        EXPECT_EQ(shownSheet(root), nullptr);
        EXPECT_FALSE(log.mentions(QStringLiteral("switchToShop")));
        EXPECT_EQ(rootTopName(root), QStringLiteral("/first"));
        EXPECT_FALSE(d.business()->activeShopId().has_value());
    }
}

// ---- switch ---------------------------------------------------------------------------

TEST_F(ShopsTest, ASwitchToABranchAndBackMovesLedgerCloudSellersAndRestarts)
{
    ui::Navigator* root = ownerWindow({mainShop(), branch(kBranchA, QStringLiteral("Tawi"))});
    switchTo(root, kBranchA);
    EXPECT_EQ(d.business()->activeShopId(), std::optional<QString>(kBranchA));
    EXPECT_EQ(d.services->firestore()->shopId(), std::optional<QString>(kBranchA));
    // The ledger and the cloud are checked above; the open sellers box shows that the accounts
    // moved to the branch too.
    EXPECT_TRUE(d.store.isBoxOpen(AuthState::_sellersBoxName(kBranchA).toLower().toStdString()));
    // The choice is read from the store itself, since that record is separate from the ledger's
    // state in memory.
    const morv::Value active = d.store.box<morv::Value>("auth")->get("activeShopId");
    ASSERT_NE(active.getIf<std::string>(), nullptr);
    EXPECT_EQ(*active.getIf<std::string>(), kBranchA.toStdString());
    // The list holds the splash screen alone: the switch replaces the pages below it, so none
    // built for the previous shop stays in reach.
    EXPECT_EQ(root->routeNames(), QStringList{QStringLiteral("/splash")});

    switchTo(root, std::nullopt);
    EXPECT_FALSE(d.business()->activeShopId().has_value());
    EXPECT_FALSE(d.services->firestore()->shopId().has_value());
    const morv::Value back = d.store.box<morv::Value>("auth")->get("activeShopId");
    // The main shop is recorded as an empty string under the same key. The value must be present
    // and be a string, so code that reads it has to treat an empty id as no branch.
    ASSERT_NE(back.getIf<std::string>(), nullptr);
    EXPECT_EQ(*back.getIf<std::string>(), std::string());
    EXPECT_EQ(root->routeNames(), QStringList{QStringLiteral("/splash")});
}

TEST_F(ShopsTest, AFailedSwitchLeavesLedgerAndAccountsOnOneShop)
{
    struct Case
    {
        const char* name;
        bool ledgerFails;
        bool accountsFail;
        const char* logged;
        bool diskFull = false;
    };
    // With both steps failing, the ledger's error is the one logged. In the accounts row the
    // ledger has already moved and must come back, so that ledger and accounts never stay on
    // different shops.
    const Case cases[] = {
        {"ledger fails", true, false, "switchToShop: boxes refused"},
        {"accounts fail", false, true, "switchToShop: sellers refused"},
        {"both fail", true, true, "switchToShop: boxes refused"},
        {"the disk cannot record the choice", true, false, "switchToShop: Imeshindikana kuhifadhi", true},
    };
    ui::Navigator* root = ownerWindow({mainShop(), branch(kBranchA, QStringLiteral("Tawi"))});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shops::ShopSwitchSteps steps;
        // Only the failing steps are replaced; a step left empty runs for real. The function for
        // the full disk differs from the other just in its text, which decides the toast.
        if (c.ledgerFails) {
            steps.ledger = c.diskFull ? fullDiskLedger : failingLedger;
        }
        if (c.accountsFail) {
            steps.accounts = failingAccounts;
        }
        LogCapture log;
        switchTo(root, kBranchA, steps);
        EXPECT_FALSE(d.business()->activeShopId().has_value())
            << "the ledger stays on (or returns to) the main shop";
        EXPECT_TRUE(log.contains(QString::fromLatin1(c.logged))) << log.lines().join(u'\n').toStdString();
        // The general text hides the cause, which goes to the log. A full disk is the exception,
        // as its own text is shown to the user.
        EXPECT_TRUE(ui::toastTexts(root).contains(c.diskFull
                ? BusinessState::storageErrorText()
                : QStringLiteral("Imeshindikana kufungua duka. Jaribu tena.")))
            << ui::toastTexts(root).join(u'\n').toStdString();
        // A failed switch ends at the splash screen as well, so the app starts again in the shop
        // it really is in.
        EXPECT_EQ(root->routeNames(), QStringList{QStringLiteral("/splash")})
            << "progress closed, splash shown";
    }
}

// ---- panel ----------------------------------------------------------------------------

TEST_F(ShopsTest, ThePanelListsOtherShopsByRoleAndActiveShop)
{
    struct Case
    {
        const char* name;
        QList<ShopInfo> cached;
        std::optional<QString> active;
        QString caption;
        QStringList rows;
        QStringList subtitles;
    };
    // Five branches are more than the panel lists: it shows T1 to T3 and then the row that leads
    // to all shops.
    const QList<ShopInfo> five{mainShop(),
        branch(QStringLiteral("b1aaaaaaaaaaaaaaaaaa"), QStringLiteral("T1")),
        branch(QStringLiteral("b2aaaaaaaaaaaaaaaaaa"), QStringLiteral("T2")),
        branch(QStringLiteral("b3aaaaaaaaaaaaaaaaaa"), QStringLiteral("T3")),
        branch(QStringLiteral("b4aaaaaaaaaaaaaaaaaa"), QStringLiteral("T4")),
        branch(QStringLiteral("b5aaaaaaaaaaaaaaaaaa"), QStringLiteral("T5"))};
    // The active shop is left out of the rows and the caption follows it. With the first branch
    // active, the main shop comes first, then the other branch, then "Maduka yangu". An empty
    // subtitle list means that the row does not check subtitles.
    const Case cases[] = {
        {"no branches", {mainShop()}, std::nullopt, QStringLiteral("BIASHARA"),
            {QStringLiteral("Maduka yangu")}, {QStringLiteral("Ongeza tawi la duka lako")}},
        {"main and two branches, the first active",
            {mainShop(), branch(kBranchA, QStringLiteral("Tawi A")),
                branch(kBranchB, QStringLiteral("Tawi B"))},
            kBranchA, QStringLiteral("RURA"),
            {QStringLiteral("Duka la Amani"), QStringLiteral("Tawi B"), QStringLiteral("Maduka yangu")},
            {QStringLiteral("Badilisha kwenda duka kuu"), QStringLiteral("Badilisha kwenda tawi hili"),
                QStringLiteral("Simamia matawi")}},
        {"five branches", five, std::nullopt, QStringLiteral("BIASHARA"),
            {QStringLiteral("T1"), QStringLiteral("T2"), QStringLiteral("T3"),
                QStringLiteral("Maduka yangu")},
            {}},
    };
    ui::Navigator* root = ownerWindow({mainShop()});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cacheShops(c.cached);
        // The active shop carries over from row to row, so it is changed only where it differs.
        // The third row goes back from the branch to the main shop this way.
        if (d.business()->activeShopId() != c.active) {
            ASSERT_TRUE(QCoro::waitFor(d.business()->switchShop(c.active)).has_value());
        }
        // A new panel for each row, built after the cache and the active shop are set, so it shows
        // that row's state.
        shops::ProfilePanel panel(d.context(), {});
        EXPECT_EQ(panel.caption(), c.caption);
        EXPECT_EQ(namesOf(panel.shopRows()), c.rows);
        if (!c.subtitles.isEmpty()) {
            EXPECT_EQ(subtitlesOf(panel.shopRows()), c.subtitles);
        }
        EXPECT_NE(panel.editButton(), nullptr);
    }
    if (screenshotsWanted()) {
        // The last row left five branches in the cache and the main shop active, so both are set
        // again for the picture.
        cacheShops({mainShop(), branch(kBranchA, QStringLiteral("Tawi A")),
            branch(kBranchB, QStringLiteral("Tawi B"))});
        ASSERT_TRUE(QCoro::waitFor(d.business()->switchShop(kBranchA)).has_value());
        d.business()->updateBusinessProfile(
            QStringLiteral("Mwanga, Kigoma"), QStringLiteral("Tawi A"), QStringLiteral("0754000111"));
        shops::showProfileSheet(root->currentPage(), d.context());
        settle(20);
        keepScreenshot(d.window->grab().toImage(), QStringLiteral("profile_panel_1366x768.png"));
    }
}

TEST_F(ShopsTest, LongShopNamesAreCutInThePanelThePickerAndTheChip)
{
    // The name goes into the cached list and, two lines down, into the business profile, because
    // the panel, the picker and the chip may each take it from either place.
    const QString mainName = longName(QStringLiteral("DukalaAmani"));
    const QString branchName = longName(QStringLiteral("TawilaMwanga"));
    ui::Navigator* root = ownerWindow({mainShop(mainName), branch(kBranchA, branchName)});
    d.business()->updateBusinessProfile(QStringLiteral("Kariakoo"), mainName, QStringLiteral("0712345678"));
    for (const QSize size : {QSize(1366, 768), QSize(800, 700)}) {
        SCOPED_TRACE(size.width());
        const QString tag = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
        d.window->resize(size);
        settle(10);

        shops::showProfileSheet(root->currentPage(), d.context());
        settle(20);
        shops::ProfilePanel* panel = nullptr;
        // A panel closed in the pass before can still be a child of the window, so closed and
        // hidden ones are passed over. If none is left the pointer stays null and the ASSERT stops
        // the test.
        for (auto* shown : d.window->findChildren<shops::ProfilePanel*>()) {
            panel = !ui::isRouteClosed(shown) && shown->isVisible() ? shown : panel;
        }
        ASSERT_NE(panel, nullptr);
        expectFitsWindow(d.window.get(), panel, {panel->logoutButton()}, "profile panel");
        expectNameElided(panel, mainName, "profile panel");
        EXPECT_TRUE(keepScreenshot(d.window.get(), QStringLiteral("long-profile-panel-%1.png").arg(tag)));
        // Closed before the picker opens, so that each is measured and pictured alone.
        ui::closeRoute(panel);
        settle(20);

        launchDetached(
            shops::showShopSwitcher(root, d.context()), [] {}, QStringLiteral("picker"));
        settle(10);
        auto* sheet = shownSheet(root);
        ASSERT_NE(sheet, nullptr);
        QCoro::waitFor(sheet->load());
        settle(10);
        expectFitsWindow(d.window.get(), sheet, {}, "shop picker");
        EXPECT_TRUE(keepScreenshot(d.window.get(), QStringLiteral("long-shop-picker-%1.png").arg(tag)));
        ui::closeRoute(sheet);
        settle(10);

        shops::ShopSwitcherChip chip(d.context());
        // The minimum width has to stay within the window: a long name may be cut but must not
        // push the layout wider.
        EXPECT_LE(chip.minimumSizeHint().width(), size.width());
    }
}

TEST(ShopsSellerTest, ASellerSeesNoChipNoPencilAndNoRows)
{
    AppDevice seller;
    seller.seedSignedInSeller(makeSeller(QString(), SellerPermissions{}));
    seller.start();
    // Everything below depends on the role, so a sign-in that gave owner rights stops the test
    // here.
    ASSERT_FALSE(seller.auth()->isAdmin());
    {
        // No branches of the seller's own, but a cache that lists two shops.
        seller.store.box<morv::Value>("auth")->put(ShopService::kShopsCacheKey,
            morv::Value(
                ShopService::encodeList({mainShop(), branch(kBranchA, QStringLiteral("T"))}).toStdString()));
    }
    shops::ShopSwitcherChip chip(seller.context());
    EXPECT_FALSE(chip.isShown());
    // The cache lists a branch, but the panel must not offer it to a seller. Logging out is the
    // one action checked as still present.
    shops::ProfilePanel panel(seller.context(), {});
    EXPECT_EQ(panel.caption(), QStringLiteral("MUUZAJI WA"));
    EXPECT_EQ(panel.editButton(), nullptr);
    EXPECT_TRUE(panel.shopRows().isEmpty());
    EXPECT_NE(panel.logoutButton(), nullptr);
}

TEST_F(ShopsTest, BlankNamesGiveTheirFallbackLetters)
{
    d.signInOwner();
    // A name of spaces falls back to "D". In the next line " mwanga" gives "M", so the name is
    // trimmed first and its letter put in upper case.
    ShopEntry blank(mainShop(QStringLiteral("   ")), {});
    EXPECT_EQ(blank.letter(), QStringLiteral("D"));
    EXPECT_EQ(ShopEntry(branch(kBranchA, QStringLiteral(" mwanga")), {}).letter(), QStringLiteral("M"));
    // The owner's record carries a name; a panel with neither names shows "B".
    d.business()->updateBusinessProfile(QString(), QStringLiteral("  "), QString());
    shops::ProfilePanel panel(d.context(), {});
    // The shop name is blank, so the letter has to come from the owner's name. The expected value
    // is worked out from the signed-in record and does not depend on what that name is.
    EXPECT_EQ(
        panel.avatarLetter(), ui::avatarLetter(d.auth()->currentUser()->ownerName, QStringLiteral("B")));
    EXPECT_EQ(ui::avatarLetter(QStringLiteral("  "), QStringLiteral("B")), QStringLiteral("B"));
}

// Runs the event loop until `find` gives something or about four seconds pass.
template <typename F> auto waitFor(F find)
{
    // 400 rounds of 10 ms make the four seconds. The search runs before each wait, so something
    // already there costs no time, and once more after the loop for what came during the last
    // wait. A timeout returns null, which callers have to check.
    for (int i = 0; i < 400; ++i) {
        if (auto* found = find()) {
            return found;
        }
        QTest::qWait(10);
    }
    return find();
}

TEST_F(ShopsTest, CancellingTheOfflineQuestionOfTheSignOutKeepsTheUser)
{
    ui::Navigator* root = ownerWindow({mainShop()});
    d.putOwnerSignInRecords();
    // A change the cloud has not confirmed, and no way to send it.
    d.services->embeddedCloud()->setReachable(false);
    Product p;
    p.id = QStringLiteral("p1");
    p.name = QStringLiteral("Sukari");
    d.business()->addProduct(p);
    settle();
    // The offline question depends on an unsent change. Without this check a later failure would
    // look like a fault of the dialog.
    ASSERT_GT(d.services->firestore()->pendingCount(), 0);

    // "Toka" in the panel, "Toka" to "Toka kwenye App?".
    shops::showProfileSheet(root->currentPage(), d.context());
    settle(10);
    auto* panel = waitFor([&] { return d.window->findChild<shops::ProfilePanel*>(); });
    ASSERT_NE(panel, nullptr);
    QTest::mouseClick(panel->logoutButton(), Qt::LeftButton);
    ASSERT_NE(waitFor([&] { return test::shownWithText<QLabel>(root, QStringLiteral("Toka kwenye App?")); }),
        nullptr);
    // Not called safe in the cloud while the change waits; on this till it
    // waits for the owner's next sign-in.
    EXPECT_NE(test::shownWithText<QLabel>(root,
                  QStringLiteral("Una uhakika unataka kutoka?\n\nMabadiliko ya mwisho bado yanatumwa. Washa "
                                 "intaneti kisha ujaribu kutoka tena. ")
                      + SessionService::kOwnChangesWaitText),
        nullptr);
    QPushButton* confirm = nullptr;
    // Two visible buttons can read "Toka": the one in the panel and the one that confirms in the
    // dialog. The panel's is left out by its object name, as clicking it would not confirm
    // anything.
    for (QPushButton* b : root->findChildren<QPushButton*>()) {
        if (b->text() == QStringLiteral("Toka") && b->isVisible() && b->objectName() != "profileLogout") {
            confirm = b;
        }
    }
    ASSERT_NE(confirm, nullptr);
    QTest::mouseClick(confirm, Qt::LeftButton);

    // The unsent change brings the offline question; "Sawa" stays.
    ASSERT_NE(waitFor([&] { return test::shownWithText<QLabel>(root, QStringLiteral("Washa intaneti")); }),
        nullptr);
    QPushButton* stay = test::shownWithText<QPushButton>(root, QStringLiteral("Sawa"));
    ASSERT_NE(stay, nullptr);
    // The way to leave anyway must be offered but is not pressed, since this case is about
    // staying.
    EXPECT_NE(test::shownWithText<QPushButton>(root, QStringLiteral("Toka hata hivyo")), nullptr);
    QTest::mouseClick(stay, Qt::LeftButton);
    settle(20);
    EXPECT_EQ(test::shownWithText<QLabel>(root, QStringLiteral("Washa intaneti")), nullptr);
    // Staying must undo nothing and lose nothing: the user is still signed in, the product is
    // still in the ledger, the dialogs are gone from the top of the routes and the change is still
    // queued.
    EXPECT_TRUE(d.auth()->isAdmin());
    ASSERT_TRUE(d.auth()->currentUser().has_value());
    EXPECT_EQ(d.business()->products().size(), 1) << "nothing wiped";
    EXPECT_EQ(rootTopName(root), QStringLiteral("/first"));
    EXPECT_GT(d.services->firestore()->pendingCount(), 0) << "the change still waits to be sent";
}

// ---- shops page -----------------------------------------------------------------------

TEST_F(ShopsTest, TheShopsPageShowsIntroForOneShopAndTheNoteWithBranches)
{
    ui::Navigator* root = ownerWindow({mainShop()});
    {
        // This page lives only inside the block and is never pushed, so it is gone before the
        // cache changes. Loading is awaited because the cards are read right after it.
        shops::ShopsPage page(d.context());
        QCoro::waitFor(page.load());
        ASSERT_EQ(page.cards().size(), 1);
        EXPECT_EQ(page.cards().first()->look().trailing, ShopEntry::Trailing::HerePill);
        EXPECT_NE(page.intro(), nullptr);
        EXPECT_EQ(page.note(), nullptr);
        EXPECT_EQ(page.addButton()->text(), QStringLiteral("Ongeza tawi"));
    }
    cacheShops({mainShop(), branch(kBranchA, QStringLiteral("Tawi la Mwanga"))});
    // Made on the heap because it is pushed onto the navigator, which shows it in the window for
    // the refresh and the screenshot.
    auto* page = new shops::ShopsPage(d.context());
    launchDetached(
        root->push(page), [](const ui::RouteResult&) {}, QStringLiteral("push"));
    settle(10);
    // Offline: the list falls back to the cache, and so does a pull-down.
    QCoro::waitFor(page->refreshControl()->refresh());
    settle();
    EXPECT_EQ(namesOf(page->cards()),
        (QStringList{QStringLiteral("Duka la Amani"), QStringLiteral("Tawi la Mwanga")}));
    // Card 0 is the main shop and active; card 1 is the branch, so it offers to open instead of
    // the mark for the current shop.
    EXPECT_EQ(page->cards().at(1)->look().trailing, ShopEntry::Trailing::OpenWord);
    EXPECT_EQ(page->intro(), nullptr);
    EXPECT_NE(page->note(), nullptr);
    EXPECT_FALSE(page->refreshControl()->isRefreshing());
    keepScreenshot(d.window->grab().toImage(), QStringLiteral("shops_page_1366x768.png"));
}

TEST_F(ShopsTest, WithoutTheCloudAnEmptyCacheGivesTheMainShopAlone)
{
    // An empty list stands for a device that has never stored its shops. The page must still end
    // with one card for the main shop and no spinner left turning.
    ownerWindow({});
    shops::ShopsPage page(d.context());
    QCoro::waitFor(page.load());
    EXPECT_EQ(page.spinner(), nullptr);
    ASSERT_EQ(page.cards().size(), 1);
    EXPECT_TRUE(page.cards().first()->shop().isMain);
}

TEST_F(ShopsTest, WithAnEmptyCacheTheSpinnerShowsUntilTheListArrives)
{
    ownerWindow({});
    // The owner's cloud session, and a branch only the cloud knows of.
    ASSERT_TRUE(QCoro::waitFor(FirebaseInit::ensureReady()));
    // The sign-in on the device does not sign in to the cloud, so a token for the owner is made
    // and used here. Without it the page would have no cloud session to list the branch with.
    const QString token = d.services->embeddedCloud()->mintCustomToken(QString::fromLatin1(kOwnerUid), {});
    ASSERT_TRUE(QCoro::waitFor(d.services->cloud()->signInWithCustomToken(token)).has_value());
    ASSERT_TRUE(d.services->embeddedCloud()
                    ->serverSet(QStringLiteral("businesses/") + kBranchA,
                        cloud::FieldMap{{"ownerUid", QString::fromLatin1(kOwnerUid)},
                            {"businessName", QStringLiteral("Tawi la Mwanga")},
                            {"createdAt", QStringLiteral("2024-01-01T00:00:00")}},
                        {})
                    .has_value());
    // The branch was written on the server side, so the device does not know of it yet. An entry
    // in the cache would let the page show cards at once and the spinner would not be tested.
    ASSERT_TRUE(d.services->shops()->cached().isEmpty());

    // The cloud answers only once the event loop runs again.
    shops::ShopsPage page(d.context());
    // Building the page already starts the loading. These checks must come before anything runs
    // the event loop, or the answer could arrive and end the loading state.
    EXPECT_TRUE(page.isLoading());
    EXPECT_NE(page.spinner(), nullptr);
    EXPECT_TRUE(page.cards().isEmpty());
    EXPECT_EQ(page.addButton(), nullptr);
    // Waits for the page's own load, for at most 400 times 10 ms, and does not start a second one.
    for (int i = 0; i < 400 && page.isLoading(); ++i) {
        QTest::qWait(10);
    }
    ASSERT_FALSE(page.isLoading());
    EXPECT_EQ(page.spinner(), nullptr);
    // The main shop comes first although the cloud was given only the branch document here, and
    // the branch carries the name from that document.
    ASSERT_EQ(page.cards().size(), 2);
    EXPECT_TRUE(page.cards().at(0)->shop().isMain);
    EXPECT_EQ(page.cards().at(1)->shop().name, QStringLiteral("Tawi la Mwanga"));
    EXPECT_NE(page.note(), nullptr);
}

// ---- create branch --------------------------------------------------------------------

struct SentBranch
{
    // Records what the page passes to its sender and holds the answer to give back. The reply
    // starts as an error, so a test that forgets to set one cannot switch shops by accident.
    int calls = 0;
    QString name;
    std::optional<QString> from;
    QStringList ids;
    std::optional<QString> type;
    BranchResult reply{QStringLiteral("error"), std::nullopt};
};

// Takes the reply by value, so the coroutine keeps its own copy and a later change to the recorded
// reply cannot reach a call already under way.
QCoro::Task<BranchResult> replyWith(BranchResult reply)
{
    co_return reply;
}

class CreateBranchTest : public ShopsTest
{
protected:
    // Opens the page as the owner of one main shop with four products. The products are added and
    // settled before the page is built, so it can list them all.
    shops::CreateBranchPage* open()
    {
        ui::Navigator* root = ownerWindow({mainShop()});
        for (int i = 1; i <= 4; ++i) {
            Product p;
            p.id = QStringLiteral("p%1").arg(i);
            // The products are added as Sukari, Mchele, Sabuni, Unga, while a later check finds
            // Sukari in row 2, its place by name. Being the first added, it has the id p1 and the
            // price 12500 * 1.
            p.name = QStringList{QStringLiteral("Sukari"), QStringLiteral("Mchele"), QStringLiteral("Sabuni"),
                QStringLiteral("Unga")}[i - 1];
            p.unit = QStringLiteral("kg");
            p.sellingPrice = 12500 * i;
            d.business()->addProduct(p);
        }
        settle();
        // The sender writes into the fixture and answers at once, so a press can be checked
        // without a cloud.
        auto* page = new shops::CreateBranchPage(d.context(),
            [this](QString name, std::optional<QString> from, QStringList ids, std::optional<QString> type) {
                ++sent.calls;
                sent.name = name;
                sent.from = from;
                sent.ids = ids;
                sent.type = type;
                return replyWith(sent.reply);
            });
        launchDetached(
            root->push(page), [](const ui::RouteResult&) {}, QStringLiteral("push"));
        settle(10);
        return page;
    }

    QString pressCreate(shops::CreateBranchPage* page)
    {
        // The old snack bar is hidden first, so the text returned belongs to this press and not to
        // the one before. create() is started detached because it can stop at a question and would
        // then not finish here.
        ui::hideCurrentSnackBar(page);
        launchDetached(
            page->create(), [] {}, QStringLiteral("create"));
        settle(10);
        return ui::currentSnackBarText(page);
    }

    SentBranch sent;
};

TEST_F(CreateBranchTest, EachCheckShowsItsTextAndSendsNothing)
{
    shops::CreateBranchPage* page = open();
    // Trimmed, " A " is a single letter, which is too short. Each step below mends one fault and
    // meets the next check: first the name, then the type, then the products.
    page->nameField()->setText(QStringLiteral(" A "));
    EXPECT_EQ(pressCreate(page), QStringLiteral("Weka jina la tawi"));
    page->nameField()->setText(QStringLiteral("Duka la Mwanga"));
    QTest::mouseClick(page->otherTypeTile(), Qt::LeftButton);
    EXPECT_EQ(pressCreate(page), QStringLiteral("Chagua aina ya biashara ya tawi hili"));
    QTest::mouseClick(page->sameTypeTile(), Qt::LeftButton);
    QTest::mouseClick(page->copyTile(), Qt::LeftButton);
    EXPECT_EQ(pressCreate(page), QStringLiteral("Chagua bidhaa za kunakili, au chagua \"Anza upya\""));
    // Counted once at the end, as a call from any of the three presses would show here.
    EXPECT_EQ(sent.calls, 0);
    // The price without grouping, the unit after it.
    EXPECT_EQ(page->productModel()->index(2).data().toString(), QStringLiteral("Sukari\nTZS 12500 · kg"));
}

TEST_F(CreateBranchTest, RudiKeepsThePageAndItsValues)
{
    shops::CreateBranchPage* page = open();
    page->nameField()->setText(QStringLiteral("Duka la Mwanga"));
    QTest::mouseClick(page->otherTypeTile(), Qt::LeftButton);
    EXPECT_EQ(page->typeBox()->count(), 19) << "a main shop without a type leaves all 19";
    page->typeBox()->setCurrentIndex(3);
    // setCurrentIndex() does not emit activated(), which Qt sends only when the user chooses. It
    // is emitted by hand so that the page takes the type as chosen.
    emit page->typeBox()->activated(3);
    // Started detached: create() now waits for the answer to its question, so awaiting it here
    // would block before "Rudi" could be pressed.
    launchDetached(
        page->create(), [] {}, QStringLiteral("create"));
    settle(10);
    ui::Navigator* root = ui::Navigator::rootOf(page);
    QPushButton* rudi = nullptr;
    for (QPushButton* b : root->findChildren<QPushButton*>()) {
        if (b->text() == QStringLiteral("Rudi")) {
            rudi = b;
        }
    }
    ASSERT_NE(rudi, nullptr);
    QTest::mouseClick(rudi, Qt::LeftButton);
    settle(10);
    EXPECT_EQ(sent.calls, 0);
    EXPECT_EQ(root->currentPage(), page);
    EXPECT_EQ(page->nameField()->text(), QStringLiteral("Duka la Mwanga"));
}

TEST_F(CreateBranchTest, SelectAllUnderASearchTakesEveryProduct)
{
    shops::CreateBranchPage* page = open();
    QTest::mouseClick(page->copyTile(), Qt::LeftButton);
    // The search trims the text and ignores case, so "  SUK " finds Sukari alone, one row of four.
    page->searchField()->setText(QStringLiteral("  SUK "));
    EXPECT_EQ(page->productModel()->rowCount(), 1);
    // The label counts all four products although one row is shown, and the click takes all four.
    // Selecting by visible rows would give 1 here.
    EXPECT_EQ(page->selectAllBox()->text(), QStringLiteral("Chagua zote (4)"));
    page->selectAllBox()->click();
    EXPECT_EQ(page->selectedIds().size(), 4);
    EXPECT_TRUE(page->selectAllBox()->isChecked());
    EXPECT_EQ(page->createButton()->text(), QStringLiteral("Unda tawi · bidhaa 4"));
    // Taking p1 out leaves three of four, so the box must lose its tick. p2 is then toggled twice,
    // off and on again, which leaves the selection at three.
    page->toggleProduct(QStringLiteral("p1"));
    EXPECT_FALSE(page->selectAllBox()->isChecked());
    page->searchField()->clear();
    page->toggleProduct(QStringLiteral("p2"));
    page->toggleProduct(QStringLiteral("p2"));
    if (screenshotsWanted()) {
        page->nameField()->setText(QStringLiteral("Duka la Mwanga"));
        settle(5);
        keepScreenshot(d.window->grab().toImage(), QStringLiteral("create_branch_1366x768.png"));
    }
    // "Anza upya" sends no products even with some selected.
    page->nameField()->setText(QStringLiteral("Duka la Mwanga"));
    // Three products are still selected at this point, so the empty list below shows that the
    // choice of tile decides what is sent.
    QTest::mouseClick(page->freshTile(), Qt::LeftButton);
    pressCreate(page);
    EXPECT_EQ(sent.calls, 1);
    EXPECT_TRUE(sent.ids.isEmpty());
    EXPECT_FALSE(sent.from.has_value()) << "the main shop is active";
    EXPECT_FALSE(sent.type.has_value());
}

TEST_F(CreateBranchTest, ServerCodesShowTheirTexts)
{
    shops::CreateBranchPage* page = open();
    // The spaces are there on purpose: the field keeps them, and the name that reaches the sender
    // must be trimmed.
    page->nameField()->setText(QStringLiteral("  Duka la Mwanga  "));
    const std::pair<const char*, const char*> cases[] = {
        {"limit", "Umefikia idadi ya juu ya matawi"},
        {"network", "Hakuna internet — kuunda tawi kunahitaji mtandao"},
        {"no_business", "Imeshindikana — jaribu tena"},
        {"name", "Jina la tawi si sahihi"},
        {"not_owner", "Mmiliki pekee ndiye anaweza kuongeza tawi"},
        {"error", "Imeshindikana — jaribu tena"},
    };
    // All codes run on one page, which works only because a refusal leaves the page open, its name
    // in place and the button enabled for the next try.
    for (const auto& [code, text] : cases) {
        SCOPED_TRACE(code);
        sent.reply = BranchResult{QString::fromLatin1(code), std::nullopt};
        EXPECT_EQ(pressCreate(page), QString::fromUtf8(text));
        EXPECT_EQ(sent.name, QStringLiteral("Duka la Mwanga"));
        EXPECT_TRUE(page->createButton()->isEnabled());
    }
    // A reply without a shop id is a failure, not a switch to the main shop.
    sent.reply = BranchResult{std::nullopt, std::nullopt};
    // The reply has neither an error nor an id. An empty id means the main shop elsewhere, so it
    // must be reported as a failure.
    EXPECT_EQ(pressCreate(page), QStringLiteral("Imeshindikana — jaribu tena"));
}

TEST_F(CreateBranchTest, FromABranchItsIdIsSentAndSuccessSwitchesToTheNewShop)
{
    shops::CreateBranchPage* first = open();
    ui::Navigator* root = ui::Navigator::rootOf(first);
    // Switches the ledger directly and not through the switch flow, so there is no restart and the
    // navigator stays as it is for the second page.
    ASSERT_TRUE(QCoro::waitFor(d.business()->switchShop(kBranchA)).has_value());
    // A second page, built after the switch, whose sender answers with the id of a new shop. The
    // page from open() has a sender that replies with an error and is not used further.
    auto* page = new shops::CreateBranchPage(d.context(),
        [this](QString name, std::optional<QString> from, QStringList ids, std::optional<QString> type) {
            ++sent.calls;
            sent.name = name;
            sent.from = from;
            sent.ids = ids;
            sent.type = type;
            return replyWith(BranchResult{std::nullopt, kBranchB});
        });
    launchDetached(
        root->push(page), [](const ui::RouteResult&) {}, QStringLiteral("push"));
    settle(10);
    page->nameField()->setText(QStringLiteral("Tawi B"));
    pressCreate(page);
    // Success starts a whole switch after the press, so the event loop gets another turn before
    // the ledger and the routes are read.
    settle(10);
    // The branch that was active at the press is sent as the source, where the main shop sends
    // none.
    EXPECT_EQ(sent.from, std::optional<QString>(kBranchA));
    EXPECT_EQ(d.business()->activeShopId(), std::optional<QString>(kBranchB));
    EXPECT_EQ(root->routeNames(), QStringList{QStringLiteral("/splash")});
}

} // namespace
} // namespace tendaro::test
