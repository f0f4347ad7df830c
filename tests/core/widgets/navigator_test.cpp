/*
 * Drives a stack of pages, sheets and dialogs and checks the order in which routes close, deliver
 * their results and uncover what lies below. Pushing returns a task that completes once the route
 * is gone, with the value given to pop() or with none. The completion is queued, so a test has to
 * run the event loop through settle() or waitFor() before it looks at a result. Navigators also
 * nest: a tab inside a root page has its own stack, where sheets open, while dialogs go to the
 * root. Framing, covered state, ticker state and transitions are checked on such stacks.
 */
#include "kit_test_support.h"

#include "core/theme/dui.h"
#include "core/theme/metrics.h"
#include "core/widgets/bottom_sheet.h"
#include "core/widgets/dialogs.h"
#include "core/widgets/lifetime_guard.h"
#include "core/widgets/page_transitions.h"

#include <QSignalSpy>

#include <string>
#include <vector>

using namespace tendaro::ui;
using namespace tendaro::ui::test;

namespace {

using Log = std::vector<std::string>;

// What a screen does: open a page, wait for it, then (if still shown) act.
QCoro::Task<> openAndWait(Navigator* navigator, QWidget* page, QWidget* screen, Log* log)
{
    // Taken before the wait, because the screen may be closed or deleted by the time the coroutine
    // resumes.
    LifetimeGuard guard(screen);
    const RouteResult result = co_await navigator->push(page);
    // The page may already be deleted here; the list is searched for the pointer alone and the
    // page itself is not touched.
    log->push_back(navigator->routeContents().contains(page) ? "page still open" : "page closed");
    // Past this point a real screen would use its own widgets, so a screen that has gone must
    // leave first. The log then ends with "screen gone" and no result is noted.
    if (!guard) {
        log->push_back("screen gone");
        co_return;
    }
    log->push_back(result ? "result " + result->toString().toStdString() : "no result");
}

// Joins the entries into one string, such as "page closed | result 42", so that a single
// comparison checks both the entries and their order.
QString texts(const Log& log)
{
    QStringList out;
    for (const auto& line : log) {
        out << QString::fromStdString(line);
    }
    return out.join(u" | ");
}

} // namespace

class NavigatorTest : public KitTest
{
};

TEST_F(NavigatorTest, APushedPagesResultArrivesAfterItHasClosed)
{
    QWidget* home = root->currentPage();
    auto* details = makePage(QStringLiteral("details"));
    Log log;
    // The coroutine runs at once up to its co_await, so the page is on the stack when the call
    // returns.
    auto task = openAndWait(root, details, home, &log);
    EXPECT_EQ(root->depth(), 2);
    EXPECT_EQ(root->currentPage(), details);
    settle();
    EXPECT_TRUE(log.empty()); // still waiting

    EXPECT_TRUE(root->pop(QVariant(QStringLiteral("42"))));
    // The route counts as closed as soon as pop() returns, while the waiting coroutine resumes
    // later from the event loop. Code after pop() can therefore finish before the opener reacts.
    EXPECT_TRUE(isRouteClosed(details));
    EXPECT_TRUE(log.empty()); // not inside pop()
    QCoro::waitFor(task);
    EXPECT_EQ(texts(log), QStringLiteral("page closed | result 42"));
    EXPECT_EQ(root->currentPage(), home);
    EXPECT_EQ(root->depth(), 1);
}

TEST_F(NavigatorTest, AClosedScreensContinuationDoesNothing)
{
    // The screen lies on a pushed route; while it waits for a page of its own
    // the whole stack is replaced (e.g. a sign-out).
    auto* screen = makePage(QStringLiteral("screen"));
    auto screenTask = root->push(screen);
    auto* picker = makePage(QStringLiteral("picker"));
    Log log;
    auto task = openAndWait(root, picker, screen, &log);
    auto* login = makePage(QStringLiteral("login"));
    // Replacing the stack closes the picker and the screen that waits for it. The coroutine still
    // resumes, finds its guard false and does nothing more.
    auto loginTask = root->replaceAll(login);
    QCoro::waitFor(task);
    EXPECT_EQ(texts(log), QStringLiteral("page closed | screen gone"));
    EXPECT_EQ(root->routeContents(), QList<QWidget*>{login});
    EXPECT_FALSE(QCoro::waitFor(screenTask).has_value());

    // Same when the screen widget itself is destroyed.
    auto* other = makePage(QStringLiteral("other"));
    auto otherTask = root->push(other);
    auto* sheetPage = makePage(QStringLiteral("sheetPage"));
    Log log2;
    auto task2 = openAndWait(root, sheetPage, other, &log2);
    // The page is destroyed while it lies under `sheetPage`. The pop after it carries the value 1,
    // yet the log has no "result 1", because the guard is checked before the result is used.
    delete other;
    root->pop(QVariant(1));
    QCoro::waitFor(task2);
    EXPECT_EQ(texts(log2), QStringLiteral("page closed | screen gone"));
}

TEST_F(NavigatorTest, ReplaceAndReplaceAllCompleteTheRoutesTheyRemove)
{
    auto* a = makePage(QStringLiteral("a"));
    auto taskA = root->push(a);
    auto* b = makePage(QStringLiteral("b"));
    // Follows the replaced page, to show below that it is deleted and not just hidden.
    QPointer<QWidget> replaced(a);
    // The third argument is the result for the route being removed, not for the new one: `taskA`
    // completes with 7. The depth stays at 2, home and b.
    auto taskB = root->replace(b, {}, QVariant(7));
    EXPECT_EQ(root->depth(), 2);
    EXPECT_EQ(root->currentPage(), b);
    EXPECT_TRUE(isRouteClosed(a));
    EXPECT_EQ(QCoro::waitFor(taskA), RouteResult(QVariant(7)));
    settle();
    EXPECT_TRUE(replaced.isNull()); // deleted once out of sight

    auto* shell = makePage(QStringLiteral("shell"));
    auto shellTask = root->replaceAll(
        shell, RouteSettings{QString(), RouteTransition::Fade, std::chrono::milliseconds(500)});
    EXPECT_EQ(root->depth(), 1);
    // replaceAll() is given no result to pass on, so the task of the removed route completes empty
    // instead of waiting forever.
    EXPECT_FALSE(QCoro::waitFor(taskB).has_value());
    EXPECT_FALSE(root->canPop());
    EXPECT_FALSE(root->pop()); // the only page stays
    EXPECT_EQ(root->currentPage(), shell);
}

TEST_F(NavigatorTest, PopObserversSeeEveryClosedRoute)
{
    // The signal carries the closed page first and its result second, which the two casts below
    // read back.
    QSignalSpy popped(root, &Navigator::routePopped);
    auto* a = makePage(QStringLiteral("a"));
    auto task = root->push(a);
    root->pop(QVariant(QStringLiteral("done")));
    ASSERT_EQ(popped.count(), 1);
    EXPECT_EQ(popped[0][0].value<QWidget*>(), a);
    EXPECT_EQ(popped[0][1].value<RouteResult>(), RouteResult(QVariant(QStringLiteral("done"))));
}

TEST_F(NavigatorTest, NamedRoutesOpenTheirPageUnderTheirName)
{
    // Registration is made on the class and not on `root`, and the factory creates the page when
    // the name is pushed.
    Navigator::registerRoute(
        QStringLiteral("/add-product"), [] { return makePage(QStringLiteral("addProduct")); });
    auto task = root->pushNamed(QStringLiteral("/add-product"));
    EXPECT_EQ(root->currentPage()->objectName(), QStringLiteral("addProduct"));
    EXPECT_EQ(root->routeNames().last(), QStringLiteral("/add-product"));
    root->pop();
    // An unknown name opens no page; its task completes without a value, so code that awaits it is
    // not left hanging.
    auto none = root->pushNamed(QStringLiteral("/missing"));
    EXPECT_FALSE(QCoro::waitFor(none).has_value());
    EXPECT_EQ(root->depth(), 1);
}

TEST_F(NavigatorTest, DesktopTransitionsFrameEveryPushedRouteButTheFirstAndFull)
{
    // A navigator under DUI::wrap, like a shell tab.
    auto* tab = new Navigator;
    // wrap() returns the widget that goes on the stack, while `tab` stays the navigator inside it.
    // Pages are framed for what surrounds their navigator, which is why `root` frames nothing at
    // the end of this test.
    QWidget* scope = DUI::wrap(tab);
    auto rootTask = root->push(scope, RouteSettings{QStringLiteral("full")});
    auto* first = makePage(QStringLiteral("first"));
    tab->setInitialPage(first);
    auto* pushed = makePage(QStringLiteral("pushed"));
    auto t1 = tab->push(pushed);
    auto* full = makePage(QStringLiteral("full"));
    auto t2 = tab->push(full, RouteSettings{DesktopPageTransitions::fullRouteName()});

    EXPECT_FALSE(tab->isFramed(first));
    EXPECT_TRUE(tab->isFramed(pushed));
    EXPECT_FALSE(tab->isFramed(full));
    // The window is 1300 wide and its layout has no margins, so the nested navigator gets the full
    // width. The frame numbers below rest on this.
    ASSERT_EQ(tab->width(), 1300);
    // The frame takes one pixel on either side of the page, hence the 2.
    EXPECT_EQ(pushed->width(), size::kFramedPageMaxWidth - 2);
    // The space left and right of the frame must be equal. With a frame 980 wide the page spans
    // 161 to 1138: 161 - 1 is 160 on the left, and 1300 - 1 - 1138 - 1 is 160 on the right.
    EXPECT_EQ(pushed->geometry().left() - 1, tab->width() - 1 - pushed->geometry().right() - 1); // centred
    EXPECT_EQ(full->width(), tab->width());

    // A page that becomes the first route takes the whole width.
    auto* restart = makePage(QStringLiteral("restart"));
    auto t3 = tab->replaceAll(restart);
    EXPECT_FALSE(tab->isFramed(restart));
    EXPECT_EQ(restart->width(), tab->width());

    // Under the base theme nothing is framed.
    auto* plain = makePage(QStringLiteral("plain"));
    auto t4 = root->push(plain);
    EXPECT_FALSE(root->isFramed(plain));
}

TEST_F(NavigatorTest, FramingRuleTable)
{
    // The first argument says whether the route is the first of its navigator, the second is its
    // name. Being first or being named "full" is enough to go unframed; any other name is framed
    // like an empty one.
    EXPECT_FALSE(DesktopPageTransitions::isFramed(true, QString()));
    EXPECT_FALSE(DesktopPageTransitions::isFramed(true, QStringLiteral("full")));
    EXPECT_FALSE(DesktopPageTransitions::isFramed(false, QStringLiteral("full")));
    EXPECT_TRUE(DesktopPageTransitions::isFramed(false, QString()));
    EXPECT_TRUE(DesktopPageTransitions::isFramed(false, QStringLiteral("/add-product")));
    // 1300 - 980 leaves 320, half of it on either side, so the frame starts at 160. An area of 700
    // is narrower than the frame and is used whole.
    EXPECT_EQ(DesktopPageTransitions::frameRect(QRect(0, 0, 1300, 700)), QRect(160, 0, 980, 700));
    EXPECT_EQ(DesktopPageTransitions::frameRect(QRect(0, 0, 700, 700)), QRect(0, 0, 700, 700));
}

TEST_F(NavigatorTest, PopToFirstClosesPagesAndSheetsAbove)
{
    auto* a = makePage(QStringLiteral("a"));
    auto ta = root->push(a);
    auto* sheetContent = makePage(QStringLiteral("sheet"));
    auto ts = showBottomSheet(a, sheetContent);
    auto* b = makePage(QStringLiteral("b"));
    auto tb = root->push(b);
    // Home, a, the sheet and b: a sheet counts as a route of its own in the depth.
    EXPECT_EQ(root->depth(), 4);
    root->popToFirst();
    EXPECT_EQ(root->depth(), 1);
    // The routes closed on the way down complete as well, without a value, so none of the three
    // openers is left waiting.
    EXPECT_FALSE(QCoro::waitFor(ta).has_value());
    EXPECT_FALSE(QCoro::waitFor(ts).has_value());
    EXPECT_FALSE(QCoro::waitFor(tb).has_value());
}

TEST_F(NavigatorTest, MaybePopAsksThePagesGuard)
{
    auto* saving = makePage(QStringLiteral("saving"));
    auto task = root->push(saving);
    bool busy = true;
    // The guard answers whether the page may close. It reads `busy` by reference, so the same
    // guard refuses the first maybePop() and allows the second.
    root->setPopGuard(saving, [&]() { return !busy; });
    EXPECT_FALSE(root->maybePop());
    EXPECT_EQ(root->currentPage(), saving);
    busy = false;
    EXPECT_TRUE(root->maybePop());
    EXPECT_EQ(root->depth(), 1);
}

TEST_F(NavigatorTest, CoveredAndTickerFlagsFollowTheStacks)
{
    QWidget* home = root->currentPage();
    EXPECT_FALSE(isCovered(home));
    EXPECT_TRUE(isTickerOn(home));

    // A nested navigator (a shell tab) on a page of the root.
    auto* tab = new Navigator;
    auto shellTask = root->push(tab);
    auto* tabPage = makePage(QStringLiteral("tabPage"));
    tab->setInitialPage(tabPage);
    // Covered state follows the whole chain of navigators: home lies under the tab's route, while
    // the tab's own page has nothing above it.
    EXPECT_TRUE(isCovered(home));
    EXPECT_FALSE(isTickerOn(home));
    EXPECT_FALSE(isCovered(tabPage));

    // A sheet covers (no keys) but leaves the ticker on.
    auto sheet = showBottomSheet(tabPage, makePage(QStringLiteral("sheet")));
    EXPECT_TRUE(isCovered(tabPage));
    EXPECT_TRUE(isTickerOn(tabPage));
    // The sheet was opened from a page of the tab and went on the tab's stack, so it is the tab
    // that pops it.
    tab->pop();
    EXPECT_FALSE(isCovered(tabPage));

    // A page pushed in the tab covers and stops the ticker.
    auto* detail = makePage(QStringLiteral("detail"));
    auto detailTask = tab->push(detail);
    // A full page hides what is below, so the ticker stops too; under the sheet above it and the
    // dialog below it stays on.
    EXPECT_TRUE(isCovered(tabPage));
    EXPECT_FALSE(isTickerOn(tabPage));
    EXPECT_FALSE(isCovered(detail));

    // A dialog belongs to the root navigator and covers the tab's page.
    auto dialog = showDialog(detail, makePage(QStringLiteral("dialog")));
    EXPECT_TRUE(isCovered(detail));
    EXPECT_TRUE(isTickerOn(detail));
    // The dialog adds nothing to the tab, which holds tabPage and detail. The root has three:
    // home, the tab and the dialog.
    EXPECT_EQ(tab->depth(), 2);
    EXPECT_EQ(root->depth(), 3);
    root->pop();
    EXPECT_FALSE(isCovered(detail));
}

TEST_F(NavigatorTest, CoverWatcherReportsChanges)
{
    auto* tab = new Navigator;
    auto shellTask = root->push(tab);
    auto* pos = makePage(QStringLiteral("pos"));
    tab->setInitialPage(pos);
    // Watches a page in the nested navigator, so it has to notice changes in both the tab's stack
    // and the root's.
    CoverWatcher watcher(pos);
    QSignalSpy changed(&watcher, &CoverWatcher::changed);
    EXPECT_FALSE(watcher.isCovered());
    auto detail = tab->push(makePage(QStringLiteral("detail")));
    EXPECT_TRUE(watcher.isCovered());
    EXPECT_FALSE(watcher.isTickerOn());
    tab->pop();
    auto dialog = showDialog(pos, makePage(QStringLiteral("dialog"))); // on the root navigator
    EXPECT_TRUE(watcher.isCovered());
    EXPECT_TRUE(watcher.isTickerOn());
    root->pop();
    EXPECT_FALSE(watcher.isCovered());
    // One signal for each of the four steps: push, pop, dialog opened, dialog closed. The push
    // changes both covered and ticker state and still counts once.
    EXPECT_EQ(changed.count(), 4);
}

TEST_F(NavigatorTest, AnimatedPushAndPopEndWithTheRightPageShown)
{
    auto* desk = new Navigator;
    auto deskTask = root->push(DUI::wrap(desk));
    desk->setInitialPage(makePage(QStringLiteral("deskHome")));
    // Set after the stack is built, so the opening pages appear at once and just the push and pop
    // below are animated.
    ScopedInstantAnimations animated(false);
    auto* page = makePage(QStringLiteral("animated"));
    auto task = desk->push(page);
    EXPECT_TRUE(desk->isTransitionRunning());
    EXPECT_FALSE(page->isVisible()); // its picture moves meanwhile
    // The animation runs in real time here, so the test waits on the event loop, for three seconds
    // at most.
    EXPECT_TRUE(QTest::qWaitFor([&]() { return !desk->isTransitionRunning(); }, 3000));
    EXPECT_TRUE(page->isVisible());
    EXPECT_TRUE(desk->isFramed(page));

    desk->pop(QVariant(3));
    EXPECT_TRUE(desk->isTransitionRunning());
    // On a pop the page below is shown from the start of the transition, unlike a pushed page,
    // which stays hidden until the end.
    EXPECT_TRUE(desk->currentPage()->isVisible());
    // The result is the value given to pop(), just as without animation; the last check then waits
    // for the transition to finish.
    EXPECT_EQ(QCoro::waitFor(task), RouteResult(QVariant(3)));
    EXPECT_TRUE(QTest::qWaitFor([&]() { return !desk->isTransitionRunning(); }, 3000));
}
