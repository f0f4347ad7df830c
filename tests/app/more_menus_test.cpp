// The More menus on a started app (ledger, accounts, embedded cloud in
// memory), and a walk through the whole app as the owner that finds no
// stand-in page anywhere.
#include "app_device.h"

#include "app/app_shell.h"
#include "app/root_ui.h"
#include "core/services/firestore_service.h"
#include "core/services/session_service.h"
#include "core/state/business_state.h"
#include "core/widgets/navigator.h"
#include "features/common/named_pages.h"
#include "features/more/desktop_more.h"
#include "features/more/more_entries.h"
#include "features/more/more_page.h"
#include "features/more/more_parts.h"
#include "screenshots.h"

#include <QLabel>
#include <QPushButton>

using namespace tendaro;
using namespace tendaro::more;
using namespace tendaro::test;

namespace {

// Collects the entryKey of the widgets named objectName under root, in findChildren order, so
// comparing the result with a list checks order as well as content.
QStringList keysOf(const QWidget* root, const char* objectName)
{
    QStringList keys;
    for (const QWidget* w : root->findChildren<QWidget*>(QLatin1String(objectName))) {
        // isVisibleTo() asks whether the widget would show if its window did, so a widget hidden
        // by the other layout is left out. Widgets that carry no entryKey are skipped rather than
        // added as empty strings.
        if (w->isVisibleTo(root->window()) && w->property("entryKey").isValid()) {
            keys << w->property("entryKey").toString();
        }
    }
    return keys;
}

QString visibleLabel(const QWidget* root, const char* objectName)
{
    for (const QLabel* l : root->findChildren<QLabel*>(QLatin1String(objectName))) {
        if (l->isVisibleTo(root->window())) {
            return l->text();
        }
    }
    // A marker instead of an empty string, so a test can tell "no such label is shown" from "the
    // label is shown but empty".
    return QStringLiteral("<none>");
}

// Presses the middle of the widget as a user would, then settles, so callers can check the result
// on their next line. w must not be null, since its size is read first.
void click(QWidget* w)
{
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2));
    settle();
}

// Finds the first shown widget with this name and key, or nullptr. Most callers hand the result
// straight to click(), so the entry has to be on screen at that moment.
QWidget* entryWidget(const QWidget* root, const char* objectName, const QString& key)
{
    for (QWidget* w : root->findChildren<QWidget*>(QLatin1String(objectName))) {
        if (w->isVisibleTo(root->window()) && w->property("entryKey").toString() == key) {
            return w;
        }
    }
    return nullptr;
}

// The stand-in pages under `w` that are shown.
int placeholdersIn(const QWidget* w)
{
    // findChildren() does not return the widget it is called on, so w itself is counted here,
    // whether shown or not.
    int n = qobject_cast<const PlaceholderPage*>(w) != nullptr ? 1 : 0;
    for (const PlaceholderPage* p : w->findChildren<PlaceholderPage*>()) {
        // For a page that was created but never put in a window, window() is the page itself, so
        // the count works without showing it.
        n += p->isVisibleTo(w->window()) ? 1 : 0;
    }
    return n;
}

// The seller's identity is fixed and only the permissions vary, so a difference between two
// sellers in a test comes from their flags.
AppUser sellerWith(const SellerPermissions& permissions)
{
    return AppUser::withRole({.id = QStringLiteral("seller_1"),
        .ownerName = QStringLiteral("Juma"),
        .phone = QStringLiteral("0755000111"),
        .username = QStringLiteral("juma"),
        .role = UserRole::seller,
        .permissions = permissions});
}

} // namespace

// Holds one started app and the navigator of its current window. A test calls start() first,
// because the page context and the routes come from the started app, then openMore() or
// showInWindow(). The table test leaves this device unstarted and makes its own for each case.
class MoreMenusTest : public ::testing::Test
{
protected:
    // Runs while the device and its window still exist, so work left over from the test is handled
    // before they are destroyed.
    void TearDown() override { settle(); }

    // The app started, its routes registered, `who` signed in.
    void start(std::optional<SellerPermissions> seller = std::nullopt, bool owner = true)
    {
        // A seller is seeded before the device starts, so the start already finds the session. The
        // owner is signed in after it, as the branch below does.
        if (seller) {
            d.seedSignedInSeller(sellerWith(*seller));
        }
        d.start();
        // With no seller and owner false, nobody is signed in and the pages have to cope with a
        // missing user.
        if (!seller && owner) {
            d.signInOwner();
        }
        // The root widget is built for the routes it registers and is dropped when start()
        // returns. Later createPage() and hasRoute() calls rely on those routes outliving it.
        std::unique_ptr<QWidget> rootUi(createRootUi(*d.services, d.folder.path(), nullptr));
    }
    MorePage* openMore(QSize size)
    {
        auto* page = new MorePage(d.context());
        // Each call replaces root, so lambdas that capture the fixture and read root when they run
        // follow the newest window.
        root = d.showInWindow(page, size);
        settle();
        return page;
    }

    AppDevice d;
    // Not owned here; null until a page is shown, and no longer usable once d.window is reset.
    ui::Navigator* root = nullptr;
};

// Opens the page for an owner and three sellers, first in the phone layout and then in the desktop
// one, and checks that both show the entries the person may use.
TEST_F(MoreMenusTest, OneTableDecidesBothLayouts)
{
    struct Case
    {
        const char* who;
        // Empty stands for the owner; a value is the set of flags of the signed-in seller.
        std::optional<SellerPermissions> seller;
        // The keys are listed in the order in which they must appear. An empty list means the
        // whole grid must be absent, not just empty.
        QStringList quick;
        QStringList settingsRows;
        QStringList business;
        QStringList desktopSettings;
    };
    // Starts from no rights and turns on one flag, so the case shows what that flag alone opens:
    // wateja, in the quick tiles and in the desktop list.
    SellerPermissions payOnly = SellerPermissions::none();
    payOnly.canPayDebt = true;
    SellerPermissions productReport = SellerPermissions::none();
    productReport.canViewProductReport = true;
    // The desktop order differs from the phone's: vifaa appears only here, and msaada comes before
    // faragha.
    const QStringList allSettings{"profile", "vifaa", "msaada", "faragha", "kuhusu"};
    const QStringList sellerSettings{"vifaa", "msaada", "faragha", "kuhusu"};
    const Case cases[] = {
        {"owner", std::nullopt, {"wateja", "wasambazaji", "wauzaji", "maduka", "ripoti", "hasara"},
            {"profile", "faragha", "msaada", "kuhusu"},
            {"ripoti", "wateja", "wasambazaji", "wauzaji", "maduka", "hasara", "kumbukumbu"}, allSettings},
        {"seller without flags", SellerPermissions::none(), {}, {"faragha", "msaada", "kuhusu"},
            {"kumbukumbu"}, sellerSettings},
        {"seller who may take payments", payOnly, {"wateja"}, {"faragha", "msaada", "kuhusu"},
            {"wateja", "kumbukumbu"}, sellerSettings},
        {"seller with the product report", productReport, {"ripoti", "hasara"},
            {"faragha", "msaada", "kuhusu"}, {"ripoti", "hasara", "kumbukumbu"}, sellerSettings},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.who);
        // A new device for each case, so no session or data carries over from the person before.
        AppDevice device;
        if (c.seller) {
            device.seedSignedInSeller(sellerWith(*c.seller));
        }
        device.start();
        if (!c.seller) {
            device.signInOwner();
        }
        auto* page = new MorePage(device.context());
        device.showInWindow(page, {800, 700});
        settle();
        EXPECT_EQ(keysOf(page, "quickTile"), c.quick);
        EXPECT_EQ(page->findChild<QWidget*>(QStringLiteral("quickGrid")) != nullptr, !c.quick.isEmpty());
        EXPECT_EQ(keysOf(page, "settingsRow"), c.settingsRows + QStringList{} + QStringList{})
            << "phone settings";
        EXPECT_EQ(keysOf(page, "rowCard"), QStringList{"kumbukumbu"});
        // visibleLabel() returns the first subtitle shown, so the expected text depends on which
        // entry leads. The two sellers with neither the owner's entries nor the report have no
        // subtitle checked.
        if (!c.seller) {
            EXPECT_EQ(visibleLabel(page, "entrySubtitle"), "0 wamesajiliwa");
        } else if (c.seller->canViewProductReport) {
            EXPECT_EQ(visibleLabel(page, "entrySubtitle"), "Mauzo ya siku");
        }

        // The same page is widened rather than reopened, so this also checks that a live page
        // switches from phone to desktop layout.
        device.window->resize(1366, 768);
        settle();
        ASSERT_NE(page->desktop(), nullptr);
        // The side list holds the business entries followed by the settings, while the overview
        // cards checked next cover the business entries alone.
        EXPECT_EQ(keysOf(page->desktop(), "navTile"), c.business + c.desktopSettings);
        EXPECT_EQ(keysOf(page->desktop()->overview(), "overviewCard"), c.business);
    }
}

TEST_F(MoreMenusTest, NobodySignedInAndTheSmallRules)
{
    start(std::nullopt, false);
    MorePage* page = openMore({800, 700});
    EXPECT_EQ(visibleLabel(page, "userName"), "Mtumiaji");
    EXPECT_EQ(visibleLabel(page, "userRole"), "<none>");
    // Both sides of the layout limit: at 999 wide there is no desktop part and desktop() is null,
    // at 1000 it exists.
    d.window->resize(999, 700);
    settle();
    EXPECT_EQ(page->desktop(), nullptr);
    d.window->resize(1000, 700);
    settle();
    ASSERT_NE(page->desktop(), nullptr);
    EXPECT_EQ(page->desktop()->findChild<QPushButton*>(QStringLiteral("desktopSignOut"))->accessibleName(),
        "Toka (Admin)");

    // No shop and one shop give the same invitation to add a branch; with three the count is shown
    // instead.
    EXPECT_EQ(shopsSubtitle(0), "Ongeza tawi");
    EXPECT_EQ(shopsSubtitle(1), "Ongeza tawi");
    EXPECT_EQ(shopsSubtitle(3), QString::fromUtf8("Maduka 3 \u00b7 badilisha"));
    // A type made only of spaces counts as no type, so no chip is built.
    EXPECT_EQ(makeTdrTypeChip(QStringLiteral("   ")), nullptr);
    // The exact version is pinned here, so this line has to change together with the version text.
    EXPECT_EQ(versionText(), "Toleo 1.12.2");
    // The expected widths fit a gap of 16 between cards: two columns at 759 give (759 - 16) / 2 =
    // 371.5, and three at 760 give (760 - 32) / 3 = 242.67. One more pixel therefore makes the
    // cards narrower.
    EXPECT_DOUBLE_EQ(MoreOverview::cardWidth(759), 371.5);
    EXPECT_EQ(MoreOverview::columnsFor(760), 3);
    EXPECT_NEAR(MoreOverview::cardWidth(760), 242.67, 0.01);
}

TEST_F(MoreMenusTest, TheRightPaneHoldsOnePageAndOneMark)
{
    start();
    MorePage* page = openMore({1366, 768});
    DesktopMore* desktop = page->desktop();
    ASSERT_NE(desktop, nullptr);
    ui::Navigator* pane = desktop->pane();

    click(entryWidget(desktop, "navTile", QStringLiteral("wauzaji")));
    click(entryWidget(desktop, "navTile", QStringLiteral("wateja")));
    // Depth 2 is the overview plus one page: opening wateja replaced wauzaji instead of stacking
    // on it.
    EXPECT_EQ(pane->depth(), 2);
    EXPECT_EQ(pane->routeNames().constLast(), "/customers");
    EXPECT_EQ(desktop->selectedKey(), "wateja");
    EXPECT_TRUE(keepScreenshot(d.window.get(), QStringLiteral("more_desktop_wateja.png")));
    click(entryWidget(desktop, "navTile", QStringLiteral("hasara")));
    EXPECT_EQ(pane->depth(), 2);
    EXPECT_TRUE(keepScreenshot(d.window.get(), QStringLiteral("more_desktop_hasara.png")));
    click(entryWidget(desktop, "navTile", QStringLiteral("wateja")));
    QWidget* first = pane->currentPage();
    click(entryWidget(desktop, "navTile", QStringLiteral("wateja")));
    EXPECT_EQ(pane->depth(), 2);
    EXPECT_NE(pane->currentPage(), first) << "reopening brings a fresh page";

    // A page opened inside the pane keeps the mark; back to the overview clears it.
    launchDetached(
        pane->push(new QWidget), [](const ui::RouteResult&) {}, QStringLiteral("inner"));
    settle();
    EXPECT_EQ(desktop->selectedKey(), "wateja");
    // The first pop removes the inner page and uncovers the customers page, still marked; the
    // second uncovers the overview.
    pane->pop();
    settle();
    EXPECT_EQ(desktop->selectedKey(), "wateja");
    pane->pop();
    settle();
    EXPECT_EQ(pane->depth(), 1);
    EXPECT_TRUE(desktop->selectedKey().isEmpty());

    // The devices page opens in the pane and marks nothing.
    click(entryWidget(desktop, "overviewCard", QStringLiteral("ripoti")));
    // Opening an entry from an overview card marks it just as its side tile does.
    EXPECT_EQ(desktop->selectedKey(), "ripoti");
    click(entryWidget(desktop, "navTile", QStringLiteral("vifaa")));
    EXPECT_EQ(pane->routeNames().constLast(), "/pos-devices");
    EXPECT_TRUE(desktop->selectedKey().isEmpty());
    // This is the number of side tiles shown, taken to check that the action below neither adds
    // nor removes one.
    const int marked = static_cast<int>(keysOf(desktop, "navTile").size());

    // An action leaves the pane and the mark as they are; About covers the window.
    click(entryWidget(desktop, "navTile", QStringLiteral("kuhusu")));
    EXPECT_EQ(pane->routeNames().constLast(), "/pos-devices");
    EXPECT_EQ(root->routeNames().constLast(), "/update");
    EXPECT_EQ(static_cast<int>(keysOf(desktop, "navTile").size()), marked);
}

// A freshly registered owner still has writes on their way to the cloud, so
// "Toka" meets the "Washa intaneti" question.
TEST_F(MoreMenusTest, SignOutAsksWithTheNameAndLeavesOnlyWhenConfirmed)
{
    start();
    d.putOwnerSignInRecords();
    // Clicks the first button with this text in whatever is on top and tells whether there was
    // one. Once pressed is set, the remaining buttons are not read, since the click may have
    // closed their dialog.
    auto press = [this](const QString& text) {
        bool pressed = false;
        for (QPushButton* b : root->topContent()->findChildren<QPushButton*>()) {
            if (!pressed && b->text() == text) {
                b->click();
                pressed = true;
            }
        }
        settle();
        return pressed;
    };
    auto shownTexts = [this] {
        QStringList texts;
        for (QLabel* l : root->topContent()->findChildren<QLabel*>()) {
            texts << l->text();
        }
        return texts;
    };
    for (const QSize size : {QSize(800, 700), QSize(1366, 768)}) {
        SCOPED_TRACE(size.width());
        MorePage* page = openMore(size);
        // Each layout has its own sign-out button, so the one to press follows from the window
        // width, with the same limit of 1000.
        auto signOut = [&] {
            QPushButton* button = size.width() < 1000
                ? page->findChild<QPushButton*>(QStringLiteral("moreSignOut"))
                : page->desktop()->findChild<QPushButton*>(QStringLiteral("desktopSignOut"));
            button->click();
            settle();
        };
        signOut();
        EXPECT_TRUE(shownTexts().contains("Toka kwenye App?"));
        EXPECT_EQ(shownTexts().filter("Unataka kutoka kama Mama Neema?").size(), 1);
        ASSERT_TRUE(press(QStringLiteral("Ghairi")));
        EXPECT_EQ(root->currentPage(), page);
        // With the dialog closed, the page itself is the top content again, so nothing is left
        // lying over it.
        EXPECT_EQ(root->topContent(), page);

        signOut();
        ASSERT_TRUE(press(QStringLiteral("Toka")));
        // The warning comes some time after the confirmation, so it is waited for; "Sawa" then has
        // to leave the owner signed in.
        ASSERT_TRUE(QTest::qWaitFor([&] { return shownTexts().contains("Washa intaneti"); }, 3000));
        ASSERT_TRUE(press(QStringLiteral("Sawa")));
        EXPECT_TRUE(d.auth()->isAdmin());
        EXPECT_EQ(root->topContent(), page);
    }
    // "Toka hata hivyo": the whole window goes back to the sign-in screen.
    MorePage* page = root->findChild<MorePage*>();
    // The last pass of the loop used the 1366 wide window, so the desktop button is there.
    page->desktop()->findChild<QPushButton*>(QStringLiteral("desktopSignOut"))->click();
    settle();
    ASSERT_TRUE(press(QStringLiteral("Toka")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownTexts().contains("Washa intaneti"); }, 3000));
    ASSERT_TRUE(press(QStringLiteral("Toka hata hivyo")));
    EXPECT_TRUE(QTest::qWaitFor(
        [this] { return !root->routeNames().isEmpty() && root->routeNames().constLast() == "/login"; }, 5000))
        << root->routeNames().join(',').toStdString();
}

// On the till that hosts the cloud the question says what is true of the
// data; "Toka" there keeps the books and the owner's record, so nothing
// refuses it.
TEST_F(MoreMenusTest, TheSignOutQuestionSaysWhatIsTrueOfTheData)
{
    start();
    MorePage* page = openMore({1366, 768});
    // Gives the text of the last visible label with this name, or an empty string when there is
    // none. signOut below uses the empty result to tell that the dialog has not opened yet.
    auto shown = [this](const char* name) {
        QString text;
        for (QLabel* l : root->topContent()->findChildren<QLabel*>(QLatin1String(name))) {
            text = l->isVisible() ? l->text() : text;
        }
        return text;
    };
    auto press = [this](const QString& label) {
        for (QPushButton* b : root->topContent()->findChildren<QPushButton*>()) {
            if (b->text() == label && b->isVisible()) {
                // Returns right after the click, because the button may go away with its dialog.
                click(b);
                return true;
            }
        }
        return false;
    };
    // An ASSERT that fails in here ends only the lambda, not the test; the checks after each call
    // still run.
    auto signOut = [&] {
        QPushButton* out = page->desktop()->findChild<QPushButton*>(QStringLiteral("desktopSignOut"));
        ASSERT_NE(out, nullptr);
        ASSERT_TRUE(out->isVisible());
        QTest::mouseClick(out, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !shown("dialogTitle").isEmpty(); }, 3000));
    };
    const QString question = QStringLiteral("Unataka kutoka kama Mama Neema?\n\n");
    // The books stay here: what waits goes at the owner's next sign-in.
    const QString unsent
        = QStringLiteral("Mabadiliko ya mwisho bado yanatumwa. Washa intaneti kisha ujaribu kutoka tena. ")
        + SessionService::kOwnChangesWaitText;

    // No account in the cloud held here (a rebuilt copy without it): the
    // books stay on this till, so nothing of a wipe is said.
    signOut();
    EXPECT_EQ(shown("dialogTitle"), "Toka kwenye App?");
    EXPECT_EQ(shown("dialogText"), question + unsent);
    ASSERT_TRUE(press(QStringLiteral("Ghairi")));
    EXPECT_TRUE(d.auth()->isAdmin());
    EXPECT_EQ(root->topContent(), page);

    // The account is there; writes still on their way.
    d.putOwnerSignInRecords();
    // Makes sure something really is unsent, in the queue or unconfirmed in the books; otherwise
    // the text checked next would prove nothing.
    ASSERT_GT(d.services->firestore()->pendingCount() + d.business()->unconfirmedRecordCount(), 0);
    signOut();
    EXPECT_EQ(shown("dialogText"), question + unsent);
    EXPECT_TRUE(keepScreenshot(d.window.get(), QStringLiteral("sign-out-question-unsent_1366x768.png")));
    ASSERT_TRUE(press(QStringLiteral("Ghairi")));
    EXPECT_TRUE(d.auth()->isAdmin());

    // The account gone again: "Toka" still signs out, keeping everything.
    ASSERT_TRUE(d.services->embeddedCloud()
                    ->serverDelete(test::accountPhoneDoc(
                        FirestoreService::normalizePhone(QString::fromLatin1(test::kOwnerPhone))))
                    .has_value());
    // Counted before signing out, to compare with the books once the owner is gone.
    const qsizetype products = d.business()->products().size();
    signOut();
    ASSERT_TRUE(press(QStringLiteral("Toka")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("dialogTitle") == "Washa intaneti"; }, 3000));
    EXPECT_EQ(shown("dialogText"), unsent);
    ASSERT_TRUE(press(QStringLiteral("Toka hata hivyo")));
    EXPECT_TRUE(QTest::qWaitFor(
        [this] { return !root->routeNames().isEmpty() && root->routeNames().constLast() == "/login"; }, 5000))
        << root->routeNames().join(',').toStdString();
    // The user is gone, yet the till still counts as registered and has as many products as
    // before: this was a sign-out, not a wipe.
    EXPECT_FALSE(d.auth()->currentUser().has_value());
    EXPECT_TRUE(d.auth()->isRegistered());
    EXPECT_EQ(d.business()->products().size(), products);
}

TEST_F(MoreMenusTest, TheWholeAppHasNoStandInPage)
{
    start();
    const QStringList named{"/login", "/welcome", "/shell", "/splash", "/tab/dashboard", "/tab/sales",
        "/tab/stock", "/tab/analytics", "/tab/more", "/stock/available", "/stock/lowStock",
        "/stock/outOfStock", "/stock/expiringSoon", "/stock/fastMoving", "/order", "/add-product",
        "/bulk-import", "/notes", "/stock-losses", "/update", "/shops"};
    // Checks only that each route is registered; whether a real page stands behind the More routes
    // is checked further down.
    for (const QString& route : named + moreRoutes()) {
        EXPECT_TRUE(ui::Navigator::hasRoute(route)) << route.toStdString();
    }

    for (const QSize size : {QSize(1366, 768), QSize(800, 700)}) {
        SCOPED_TRACE(size.width());
        // Set before each shell is built, so that the shell finds its update check already marked
        // as done.
        AppShell::setUpdateCheckDoneForTesting(true);
        auto* shell = new AppShell(d.context());
        root = d.showInWindow(shell, size);
        settle();
        const bool wide = size.width() >= 1000;
        // The wide layout is asked how many side items it has; the narrow one is walked through
        // its 5 bottom tabs.
        const int tabs = wide ? static_cast<int>(shell->sideItems().size()) : 5;
        for (int i = 0; i < tabs; ++i) {
            if (wide) {
                shell->selectSideItem(i);
            } else {
                shell->selectBottomTab(i);
            }
            settle();
            EXPECT_EQ(placeholdersIn(shell), 0) << "tab " << i;
        }
        // Every entry of the More menu opens a real page.
        auto* more = shell->findChild<MorePage*>();
        ASSERT_NE(more, nullptr);
        for (const QString& route : moreRoutes()) {
            QWidget* opened = ui::Navigator::createPage(route);
            ASSERT_NE(opened, nullptr) << route.toStdString();
            EXPECT_EQ(placeholdersIn(opened), 0) << route.toStdString();
            // createPage() hands over a page without a parent here, so the loop has to delete it.
            delete opened;
        }
        if (wide) {
            // The keys are gathered before any click, and each tile is looked up again by its key,
            // so no tile pointer is kept from one click to the next.
            for (const QString& key : keysOf(more->desktop(), "navTile")) {
                QWidget* tile = entryWidget(more->desktop(), "navTile", key);
                // These four are not judged through the pane. For kuhusu, which opens over the
                // whole window, the pane would still hold the page of the tile before it.
                if (tile->property("entryKey").toString() == QLatin1String("kuhusu")
                    || tile->property("entryKey").toString() == QLatin1String("profile")
                    || tile->property("entryKey").toString() == QLatin1String("msaada")
                    || tile->property("entryKey").toString() == QLatin1String("faragha")) {
                    continue;
                }
                click(tile);
                EXPECT_EQ(placeholdersIn(more->desktop()->pane()->currentPage()), 0) << key.toStdString();
            }
            EXPECT_TRUE(keepScreenshot(d.window.get(), QStringLiteral("more_desktop.png")));
        } else {
            EXPECT_TRUE(keepScreenshot(d.window.get(), QStringLiteral("more_phone.png")));
        }
        // Destroys this window and its shell before the next size builds new ones; root is set
        // again at the top of that pass.
        d.window.reset();
        settle();
    }
}
