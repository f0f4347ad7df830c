/*
 * Opens sheets, dialogs, snack bars, toasts and date pickers over a page of the fixture's `root`
 * navigator, works them with synthetic mouse and key events, and checks their answers and the
 * depth of the stack. A show call for a sheet, message or picker gives back a task; the test first
 * makes the overlay close and then hands the task to `QCoro::waitFor`, since the wait needs that
 * close to end. The helpers up front find the front overlay and a calendar day and measure how an
 * arrow is painted. Timed behaviour follows the fixture's `clock`, which the tests advance by
 * hand.
 */
#include "kit_test_support.h"
#include "overlay_typing.h"
#include "screenshots.h"

#include "core/theme/colors.h"
#include "core/theme/dui.h"
#include "core/theme/theme.h"
#include "core/widgets/bottom_sheet.h"
#include "core/widgets/date_picker.h"
#include "core/widgets/dialogs.h"
#include "core/widgets/overlay_route.h"
#include "core/widgets/snack_bar.h"
#include "core/widgets/toast.h"

#include <QCalendarWidget>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>
#include <QToolButton>

using namespace std::chrono_literals;
using namespace tendaro::ui;
using namespace tendaro::ui::test;
using tendaro::test::keepScreenshot;

namespace {

// A sheet's content with a button that closes it with `value`.
QWidget* answeringContent(const QVariant& value)
{
    auto* content = makePage(QStringLiteral("answer"));
    auto* button = new QPushButton(QStringLiteral("Hifadhi"), content);
    button->setObjectName(QStringLiteral("save"));
    content->layout()->addWidget(button);
    // `value` is captured by copy because the click comes after this function has returned. The
    // button is also the connection's context object, so the handler goes when the button does.
    QObject::connect(button, &QPushButton::clicked, button, [button, value]() { closeRoute(button, value); });
    return content;
}

// Gives the frontmost overlay that is still open, or null when there is none. Children are walked
// from the back of the list, as Qt keeps them in stacking order with the topmost last.
OverlayRoute* topOverlay(Navigator* navigator)
{
    // Direct children only: a navigator nested in one of the pages can hold overlays of its own,
    // and those belong to another stack.
    const auto overlays = navigator->findChildren<OverlayRoute*>(QString(), Qt::FindDirectChildrenOnly);
    for (auto it = overlays.rbegin(); it != overlays.rend(); ++it) {
        // A closing overlay can still be a child while its closing runs, so it is passed over.
        // This lets a test open a second sheet straight after popping the first and get the second
        // one here.
        if (!(*it)->isClosing()) {
            return *it;
        }
    }
    return nullptr;
}

// The cell of a day of the shown month (a day number shown once on the page).
QModelIndex dayCell(QCalendarWidget* calendar, int day)
{
    // The name is the one Qt gives the table inside a `QCalendarWidget`. Should it not be found,
    // the result is an invalid index, the same as for a day that is not there.
    auto* view = calendar->findChild<QTableView*>(QStringLiteral("qt_calendar_calendarview"));
    if (!view) {
        return {};
    }
    QAbstractItemModel* model = view->model();
    QModelIndex found;
    // Row 0 is left out as the place of the weekday names; the days start below it.
    for (int row = 1; row < model->rowCount(); ++row) {
        for (int col = 0; col < model->columnCount(); ++col) {
            const QModelIndex index = model->index(row, col);
            if (index.data(Qt::DisplayRole).toInt() == day) {
                // A page also shows days of the neighbouring months. On the page of March 2025 the
                // number 28 stands for both 28 February and 28 March, so it gives an invalid
                // index, while 10 appears once and is found.
                if (found.isValid()) {
                    return {}; // shown twice: not a day to test with
                }
                found = index;
            }
        }
    }
    return found;
}

// What a month arrow shows over the navy bar: the share of its pixels that
// are (near) white, and of those lighter than the bar at all.
struct ArrowLook
{
    double whiteShare = 0;
    double lightShare = 0;
};

// Counts pixels in a picture of the button's area. The counts and the total both come from the
// picture's own size, so the shares do not depend on the screen's pixel ratio.
ArrowLook arrowLook(QToolButton* button)
{
    QWidget* bar = button->parentWidget();
    // The bar is grabbed, not the button, so that the navy behind a see-through button is in the
    // picture. `geometry()` is already in the bar's coordinates, as the bar is the button's
    // parent.
    const QImage shot = bar->grab(button->geometry()).toImage();
    const QColor navy = color::of(color::kNavy);
    int white = 0;
    int light = 0;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            // Lightness runs from 0 to 255. The first limit is fixed near white; the second is
            // relative to the navy, so a dimmed arrow still counts as something to see without
            // counting as white.
            white += c.lightness() > 230 ? 1 : 0;
            light += c.lightness() > navy.lightness() + 40 ? 1 : 0;
        }
    }
    // At least 1, so an empty picture gives shares of 0 instead of a division by zero. Being a
    // double, it also keeps the divisions below from being cut to whole numbers.
    const double all = std::max(1, shot.width() * shot.height());
    return {white / all, light / all};
}

// Clicks near the overlay's top left corner, so it suits overlays whose panel leaves that corner
// free. A failed assertion returns from this function alone: the calling test records the failure
// and goes on.
void clickBarrier(Navigator* navigator)
{
    OverlayRoute* overlay = topOverlay(navigator);
    ASSERT_NE(overlay, nullptr);
    QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(3, 3));
}

} // namespace

class OverlaysTest : public KitTest
{
};

TEST_F(OverlaysTest, ABottomSheetReturnsItsValue)
{
    QWidget* home = root->currentPage();
    QWidget* content = answeringContent(QVariant(QStringLiteral("1234")));
    // The coroutine has put the sheet up by the time the call returns, so the checks below can
    // look at it at once; the task ends later, with the value given on closing.
    auto task = showBottomSheet(home, content, SheetOptions{});
    OverlayRoute* sheet = topOverlay(root);
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->panel()->isVisible());
    // Rests on the bottom edge, centred, no wider than a sheet may be.
    EXPECT_EQ(sheet->panel()->geometry().bottom(), root->height() - 1);
    EXPECT_LE(sheet->panel()->width(), 640);
    QTest::mouseClick(content->findChild<QPushButton*>(QStringLiteral("save")), Qt::LeftButton);
    EXPECT_EQ(QCoro::waitFor(task), RouteResult(QVariant(QStringLiteral("1234"))));
    // Back to the page alone. Overlays count in the depth as pages do, so it was 2 while the sheet
    // was open.
    EXPECT_EQ(root->depth(), 1);
}

TEST_F(OverlaysTest, TapOutsideEscapeAndDismissibility)
{
    QWidget* home = root->currentPage();
    auto tapped = showBottomSheet(home, answeringContent(1));
    clickBarrier(root);
    EXPECT_FALSE(QCoro::waitFor(tapped).has_value());

    auto escaped = showBottomSheet(home, answeringContent(1));
    // Sent to whatever has the focus, as a real key press would be, so this also needs the open
    // sheet to have taken the focus.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(QCoro::waitFor(escaped).has_value());

    SheetOptions fixed;
    fixed.dismissible = false;
    QWidget* content = answeringContent(QVariant(5));
    // Three ways out are tried on the same sheet: a click outside, Escape and `maybePop()`. None
    // may close it, and `maybePop()` has to report that by returning false.
    auto kept = showBottomSheet(home, content, fixed);
    clickBarrier(root);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(root->maybePop());
    // Lets pending work finish first, so that a close that had only begun would show in the depth.
    settle();
    EXPECT_EQ(root->depth(), 2);
    // `dismissible` bars the ways round the content, not the content's own answer: the button
    // still closes the sheet with 5.
    QTest::mouseClick(content->findChild<QPushButton*>(QStringLiteral("save")), Qt::LeftButton);
    EXPECT_EQ(QCoro::waitFor(kept), RouteResult(QVariant(5)));
}

TEST_F(OverlaysTest, ScrollControlledAndDraggableSheetHeights)
{
    QWidget* home = root->currentPage();
    auto* tall = makePage(QStringLiteral("tall"));
    tall->setMinimumHeight(2000);
    // The content asks for 2000, more than a plain sheet may take, so the panel stops at 9/16 of
    // the root's height. In a root 800 high that is 450.
    auto t1 = showBottomSheet(home, tall);
    EXPECT_EQ(topOverlay(root)->panel()->height(), root->height() * 9 / 16);
    root->pop();
    auto* tall2 = makePage(QStringLiteral("tall2"));
    tall2->setMinimumHeight(2000);
    SheetOptions full;
    full.scrollControlled = true;
    // With `scrollControlled` the 9/16 limit is gone, and the same tall content fills the whole
    // height of the root.
    auto t2 = showBottomSheet(home, tall2, full);
    EXPECT_EQ(topOverlay(root)->panel()->height(), root->height());
    root->pop();

    SheetOptions draggable;
    // Shares of the root's height: where it opens, the lowest and the highest. In a root 800 high
    // these are 600, 320 and 760.
    draggable.draggable = SheetExtent{0.75, 0.4, 0.95};
    draggable.showHandle = true;
    auto t3 = showBottomSheet(home, makePage(QStringLiteral("feed")), draggable);
    OverlayRoute* sheet = topOverlay(root);
    EXPECT_EQ(sheet->panel()->height(), qRound(0.75 * root->height()));
    // Dragging the handle up stops at the top extent; down below the lowest closes it.
    QWidget* panel = sheet->panel();
    // In the middle of the panel and 8 pixels below its top edge, where the drag handle takes
    // hold.
    const QPoint grip(panel->width() / 2, 8);
    QTest::mousePress(panel, Qt::LeftButton, {}, grip);
    // The move goes past the limit on purpose: in a root 800 high, 600 + 400 would be 1000, and
    // the panel has to stop at 760.
    QTest::mouseMove(panel, grip - QPoint(0, 400));
    QTest::mouseRelease(panel, Qt::LeftButton, {}, grip - QPoint(0, 400));
    EXPECT_EQ(panel->height(), qRound(0.95 * root->height()));
    // The same point as before although the panel has grown, because positions are counted from
    // the panel's own top edge and the handle moves with it.
    const QPoint top(panel->width() / 2, 8);
    QTest::mousePress(panel, Qt::LeftButton, {}, top);
    // Far enough to pass the lowest extent: from 760 down by 700 leaves 60, under the 320 of a
    // root 800 high. The sheet then closes without a value.
    QTest::mouseMove(panel, top + QPoint(0, 700));
    QTest::mouseRelease(panel, Qt::LeftButton, {}, top + QPoint(0, 700));
    EXPECT_FALSE(QCoro::waitFor(t3).has_value());
}

TEST_F(OverlaysTest, SheetsBelongToTheNearestNavigatorAndDialogsToTheWindow)
{
    // A navigator inside a page of another: `tab` has its own stack, while the page that holds it
    // is the second entry on `root`.
    auto* tab = new Navigator;
    auto shellTask = root->push(DUI::wrap(tab));
    auto* tabPage = makePage(QStringLiteral("tabPage"));
    tab->setInitialPage(tabPage);

    auto sheet = showBottomSheet(tabPage, answeringContent(1));
    EXPECT_EQ(tab->depth(), 2);
    EXPECT_NE(topOverlay(tab), nullptr);
    // Asked for from the same page as the sheet, yet it lands on `root`: first page, shell and
    // dialog make 3, and the depth of `tab` is not what changes.
    auto dialog = showDialog(tabPage, answeringContent(2));
    EXPECT_EQ(root->depth(), 3);
    EXPECT_NE(topOverlay(root), nullptr);
    // Whatever closes a sheet closes it on its own stack.
    tab->popToFirst();
    EXPECT_FALSE(QCoro::waitFor(sheet).has_value());
    // Emptying the inner stack closed the sheet but left the dialog open, as it sits on the other
    // stack.
    EXPECT_EQ(root->depth(), 3);
    root->pop();
    EXPECT_FALSE(QCoro::waitFor(dialog).has_value());
}

TEST_F(OverlaysTest, DialogsAnswerNoneWhenDismissedAndHonourConfirmation)
{
    QWidget* home = root->currentPage();
    // The answer is used directly as a condition: a click outside tests false, just as a refusal
    // would, and the confirm button tests true.
    auto dismissed = showConfirmDialog(
        home, QStringLiteral("Futa Mteja?"), QStringLiteral("Je, una uhakika?"), QStringLiteral("Futa"));
    clickBarrier(root);
    EXPECT_FALSE(QCoro::waitFor(dismissed));

    auto confirmed = showConfirmDialog(
        home, QStringLiteral("Futa Mteja?"), QStringLiteral("Je, una uhakika?"), QStringLiteral("Futa"));
    // Searched under the top overlay rather than the whole root, so buttons of the dismissed
    // dialog cannot get into the list. The order matters: cancel comes first, confirm second.
    QList<QPushButton*> buttons
        = topOverlay(root)->findChildren<QPushButton*>(QStringLiteral("dialogButton"));
    // Has to be fatal, as the lines below index into the list.
    ASSERT_EQ(buttons.size(), 2);
    // The test passes no label for this button; it is the dialog's own default.
    EXPECT_EQ(buttons[0]->text(), QStringLiteral("Ghairi"));
    EXPECT_EQ(buttons[1]->text(), QStringLiteral("Futa"));
    QTest::mouseClick(buttons[1], Qt::LeftButton);
    EXPECT_TRUE(QCoro::waitFor(confirmed));

    MessageDialogSpec spec;
    spec.title = QStringLiteral("Washa intaneti");
    spec.text = QStringLiteral("Mabadiliko ya mwisho bado yanatumwa.");
    // Each button pairs its label with the value it answers. Clicking "Sawa" therefore gives
    // "stay", not the label.
    spec.buttons = {{QStringLiteral("Toka hata hivyo"), QStringLiteral("out")},
        {QStringLiteral("Sawa"), QStringLiteral("stay")}};
    spec.dismissible = false;
    auto asked = showMessageDialog(home, spec);
    clickBarrier(root);
    settle();
    EXPECT_EQ(root->depth(), 2);
    QTest::mouseClick(
        topOverlay(root)->findChildren<QPushButton*>(QStringLiteral("dialogButton"))[1], Qt::LeftButton);
    EXPECT_EQ(QCoro::waitFor(asked), RouteResult(QVariant(QStringLiteral("stay"))));
}

// The field a content gives the focus to once it is shown (a sheet's field
// that takes the focus when it opens) still has it when the opening
// animation ends: typed keys and Enter reach it.
TEST_F(OverlaysTest, TheFieldAContentFocusesKeepsTheKeysOnceOpened)
{
    struct Case
    {
        const char* what;
        bool dialog;
        bool animated;
    };
    const Case cases[] = {
        {"animated dialog", true, true},
        {"animated sheet", false, true},
        {"instant dialog", true, false},
        {"instant sheet", false, false},
    };
    QWidget* home = root->currentPage();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Lives for one pass of the loop, so each case runs with its own setting. An animated case
        // passes false here and keeps the real opening animation.
        ScopedInstantAnimations animations(!c.animated);
        auto* content = makePage(QStringLiteral("form"));
        // A focusable widget before the field, as in most sheets.
        content->layout()->addWidget(new QPushButton(QStringLiteral("Tarehe")));
        auto* field = new QLineEdit;
        content->layout()->addWidget(field);
        QObject::connect(
            field, &QLineEdit::returnPressed, field, [field] { closeRoute(field, field->text()); });
        // Runs on the next turn of the event loop, after the show call has returned. In the
        // animated cases the focus is thus set while the sheet or dialog is still opening, and the
        // end of the animation must not move it elsewhere.
        QTimer::singleShot(0, field, [field] { field->setFocus(); });
        auto shown = c.dialog ? showDialog(home, content) : showBottomSheet(home, content);
        ASSERT_TRUE(tendaro::test::waitForOverlayOpened(window.get()));
        EXPECT_EQ(QApplication::focusWidget(), field);
        // A click beside the field leaves the focus in it.
        QTest::mouseClick(content->findChild<QLabel*>(), Qt::LeftButton);
        EXPECT_EQ(QApplication::focusWidget(), field);
        // Goes to the focus widget and not to `field` directly, so the text arriving in the field
        // proves where the keys go.
        tendaro::test::typeIntoFocus(QStringLiteral("Asha"));
        ASSERT_EQ(field->text(), QStringLiteral("Asha"));
        tendaro::test::pressInFocus(Qt::Key_Return);
        EXPECT_EQ(QCoro::waitFor(shown), RouteResult(QVariant(QStringLiteral("Asha"))));
        // The answer alone is not enough to go on: the next case starts once no overlay is left
        // open on `root`.
        ASSERT_TRUE(tendaro::test::waitWithTimers([this] { return !topOverlay(root); }));
    }
}

TEST_F(OverlaysTest, ATextFieldDialogRefusesABlankNameWhenItHasAMessageForIt)
{
    QWidget* home = root->currentPage();
    TextFieldDialogSpec spec;
    spec.title = QStringLiteral("Aina Mpya");
    spec.blankMessage = QStringLiteral("Weka jina la aina");
    auto asked = showTextFieldDialog(home, spec);
    ASSERT_TRUE(tendaro::test::waitForOverlayOpened(window.get()));
    // Two spaces count as blank, not just an empty field, so Enter brings up the message and the
    // dialog stays.
    tendaro::test::typeIntoFocus(QStringLiteral("  "));
    tendaro::test::pressInFocus(Qt::Key_Return);
    auto* error = window->findChild<QLabel*>(QStringLiteral("textFieldError"));
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(error->text(), QStringLiteral("Weka jina la aina"));
    EXPECT_NE(topOverlay(root), nullptr);
    // Typing takes the message away at once, before another Enter. The answer below is "Dawa"
    // without the two spaces typed earlier.
    tendaro::test::typeIntoFocus(QStringLiteral("Dawa"));
    EXPECT_FALSE(error->isVisible());
    tendaro::test::pressInFocus(Qt::Key_Return);
    EXPECT_EQ(QCoro::waitFor(asked), std::optional<QString>(QStringLiteral("Dawa")));

    // Without a message a blank confirm closes with the blank text.
    spec.blankMessage.clear();
    auto blank = showTextFieldDialog(home, spec);
    ASSERT_TRUE(tendaro::test::waitForOverlayOpened(window.get()));
    tendaro::test::pressInFocus(Qt::Key_Return);
    // An empty text is still an answer. The optional holds a value here, which keeps a blank
    // confirm apart from a dismissal, where it holds none.
    EXPECT_EQ(QCoro::waitFor(blank), std::optional<QString>(QString()));
}

// A save step runs while the dialog is open: a refusal keeps it open with
// the text as typed, an acceptance closes it with that text.
TEST_F(OverlaysTest, ATextFieldDialogsSaveStepKeepsItOpenUntilItAccepts)
{
    QWidget* home = root->currentPage();
    TextFieldDialogSpec spec;
    spec.title = QStringLiteral("Kundi Jipya");
    spec.name = true;
    QStringList offered;
    bool accept = false;
    // Captures by reference, so `offered` and `accept` must outlive the dialog. That also lets the
    // test change its mind about `accept` while the dialog is open.
    spec.save = [&](const QString& text) {
        offered << text;
        return accept;
    };
    auto asked = showTextFieldDialog(home, spec);
    ASSERT_TRUE(tendaro::test::waitForOverlayOpened(window.get()));
    tendaro::test::typeIntoFocus(QStringLiteral("  Viungo  "));
    tendaro::test::pressInFocus(Qt::Key_Return);
    // A second Enter with no click in between shows that a refusal leaves the focus in the field
    // and the save step ready to run again.
    tendaro::test::pressInFocus(Qt::Key_Return);
    EXPECT_EQ(offered, (QStringList{QStringLiteral("Viungo"), QStringLiteral("Viungo")}));
    ASSERT_NE(topOverlay(root), nullptr) << "refused: the dialog stays";
    auto* field = window->findChild<QLineEdit*>(QStringLiteral("textField"));
    ASSERT_NE(field, nullptr);
    // The save step got the text trimmed, but the field keeps the spaces as typed: only what is
    // handed on is trimmed.
    EXPECT_EQ(field->text(), QStringLiteral("  Viungo  "));
    accept = true;
    tendaro::test::pressInFocus(Qt::Key_Return);
    EXPECT_EQ(QCoro::waitFor(asked), std::optional<QString>(QStringLiteral("Viungo")));
    // Two refusals and one acceptance. Closing the dialog does not run the save step once more.
    EXPECT_EQ(offered.size(), 3);
}

TEST_F(OverlaysTest, TheProgressDialogCannotBeDismissedButClosesOnTheRootNavigator)
{
    ProgressDialogHandle progress
        = showProgressDialog(root->currentPage(), QStringLiteral("Inafungua duka..."));
    EXPECT_TRUE(progress.isOpen());
    // Click outside, Escape and `maybePop()` are all turned away, while the plain `pop()` further
    // down closes the dialog regardless.
    clickBarrier(root);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(root->maybePop());
    settle();
    EXPECT_TRUE(progress.isOpen());
    EXPECT_TRUE(root->pop()); // "close the top route of the root navigator"
    // The dialog was closed by the navigator and not through the handle, and the handle still has
    // to notice.
    EXPECT_FALSE(progress.isOpen());

    ProgressDialogHandle again
        = showProgressDialog(root->currentPage(), QStringLiteral("Inamaliza kuhifadhi..."));
    // The other way to close it, through the handle. The depth is back to 1 straight away, without
    // waiting for anything.
    again.close();
    EXPECT_FALSE(again.isOpen());
    EXPECT_EQ(root->depth(), 1);
}

TEST_F(OverlaysTest, WithoutANavigatorOverlaysCoverTheWindow)
{
    // A plain window with no navigator in it, so the dialog has to bring its own layer to live in.
    QWidget bare;
    bare.resize(600, 400);
    auto* button = new QPushButton(QStringLiteral("x"), &bare);
    bare.show();
    auto task = showDialog(button, answeringContent(9));
    // The layer is itself a navigator, laid over the whole window. Finding the "save" button
    // inside it further down shows that it is the one holding the dialog.
    auto* layer = Navigator::forOverlay(button, true);
    ASSERT_NE(layer, nullptr);
    EXPECT_TRUE(layer->isOverlayLayer());
    EXPECT_EQ(layer->geometry(), bare.rect());
    // The button counts as covered just while the dialog lies over it; after the answer it is free
    // again.
    EXPECT_TRUE(isCovered(button));
    QTest::mouseClick(layer->findChild<QPushButton*>(QStringLiteral("save")), Qt::LeftButton);
    EXPECT_EQ(QCoro::waitFor(task), RouteResult(QVariant(9)));
    EXPECT_FALSE(isCovered(button));
}

TEST_F(OverlaysTest, SnackBarsShowForFourSecondsOneAtATime)
{
    QWidget* home = root->currentPage();
    showSnackBar(
        home, QStringLiteral("Huna ruhusa ya kurekodi mauzo ya tarehe ya nyuma"), SnackBarOptions::error());
    showSnackBar(
        home, QStringLiteral("PIN mpya imehifadhiwa. Ingiza PIN yako mpya."), SnackBarOptions::navy());
    EXPECT_EQ(currentSnackBarText(home), QStringLiteral("Huna ruhusa ya kurekodi mauzo ya tarehe ya nyuma"));
    // The bar on show is not counted in the queue: two were asked for, one is showing and one
    // waits.
    EXPECT_EQ(queuedSnackBarCount(home), 1);
    auto* bar = window->findChild<QWidget*>(QStringLiteral("snackBar"));
    ASSERT_NE(bar, nullptr);
    // Leaves 16 pixels below the bar; the extra 1 is because `bottom()` names the last row inside
    // it. A window 800 high gives 783.
    EXPECT_EQ(bar->geometry().bottom(), window->height() - 16 - 1);
    // One millisecond short of the four seconds, so the pair of checks pins down the exact moment
    // of the change.
    clock.advance(3999ms);
    EXPECT_EQ(currentSnackBarText(home), QStringLiteral("Huna ruhusa ya kurekodi mauzo ya tarehe ya nyuma"));
    clock.advance(1ms);
    EXPECT_EQ(currentSnackBarText(home), QStringLiteral("PIN mpya imehifadhiwa. Ingiza PIN yako mpya."));
    // The second bar's four seconds start when it appears, not when it was asked for. It came up
    // at 4 s and leaves at 8 s; counted from the request it would have had no time at all.
    clock.advance(4s);
    EXPECT_EQ(currentSnackBarText(home), QString());
}

TEST_F(OverlaysTest, ToastsStackAndLeaveOnTheirOwnScheduleOrWhenTapped)
{
    QWidget* home = root->currentPage();
    showToast(home, QStringLiteral("Mauzo yamehifadhiwa"), ToastKind::Success);
    // Sets the two toasts a second apart, so each has its own end: the first goes at 3 s, the
    // second at 4 s.
    clock.advance(1s);
    showToast(home, QStringLiteral("Chagua bidhaa kwenye orodha"), ToastKind::Error);
    EXPECT_EQ(toastTexts(home),
        (QStringList{QStringLiteral("Mauzo yamehifadhiwa"), QStringLiteral("Chagua bidhaa kwenye orodha")}));
    clock.advance(2s); // the first is 3 s old
    EXPECT_EQ(toastTexts(home), QStringList{QStringLiteral("Chagua bidhaa kwenye orodha")});
    clock.advance(1s);
    EXPECT_TRUE(toastTexts(home).isEmpty());

    showToast(home, QStringLiteral("Imeshindwa kutengeneza image"), ToastKind::Warning);
    // The search can also turn up toasts that are no longer showing, so the visible one is picked
    // out below.
    auto toasts = window->findChildren<QWidget*>(QStringLiteral("toast"));
    QWidget* shown = nullptr;
    for (QWidget* t : toasts) {
        if (t->isVisible()) {
            shown = t;
        }
    }
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->geometry().top(), 12);
    QTest::mouseClick(shown, Qt::LeftButton);
    EXPECT_TRUE(toastTexts(home).isEmpty());
    clock.advance(5s); // its timer does not remove it a second time
    EXPECT_TRUE(toastTexts(home).isEmpty());
    // `rgba()` packs the colour as alpha, red, green, blue; the leading FF means fully opaque.
    EXPECT_EQ(toastColor(ToastKind::Error).rgba(), 0xFFEF4444u);
    EXPECT_EQ(toastColor(ToastKind::Warning).rgba(), 0xFFF5A623u);
}

TEST_F(OverlaysTest, DatePickerKeepsToItsSpanAndGivesThePickedDay)
{
    QWidget* home = root->currentPage();
    DatePickerOptions options;
    options.first = QDate(2020, 1, 1);
    options.last = QDate(2025, 3, 1);
    options.initial = QDate(2026, 5, 5); // after the last day: opens on the last
    auto task = showDatePicker(home, options);
    auto* picker = root->findChild<DatePickerPanel*>();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->selectedDate(), QDate(2025, 3, 1));
    EXPECT_EQ(picker->calendar()->minimumDate(), QDate(2020, 1, 1));
    EXPECT_EQ(picker->calendar()->maximumDate(), QDate(2025, 3, 1));
    picker->calendar()->setSelectedDate(QDate(2019, 6, 1)); // refused by the span
    // A day outside the span is moved to the nearer end, not dropped: 1 June 2019 becomes 1
    // January 2020, and the earlier selection is gone.
    EXPECT_EQ(picker->selectedDate(), QDate(2020, 1, 1));
    picker->calendar()->setSelectedDate(QDate(2024, 2, 29));
    EXPECT_EQ(picker->confirmButton()->text(), QStringLiteral("OK"));
    QTest::mouseClick(picker->confirmButton(), Qt::LeftButton);
    EXPECT_EQ(QCoro::waitFor(task), std::optional<QDate>(QDate(2024, 2, 29)));

    auto cancelled = showDatePicker(home, options);
    // `findChild` gives a single match, so the first picker must have left the tree by now for
    // this to reach the new one.
    QTest::mouseClick(root->findChild<DatePickerPanel*>()->cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(QCoro::waitFor(cancelled).has_value());

    // A last day before the first does not stand: with 2 January as first and 1 January as last,
    // the span ends on 2 January.
    EXPECT_EQ(normalizedSpan(QDate(2025, 1, 2), QDate(2025, 1, 1)).second, QDate(2025, 1, 2));
}

TEST_F(OverlaysTest, DatePickerGreysTheDaysOutsideItsSpan)
{
    DatePickerOptions options;
    options.first = QDate(2025, 3, 8);
    options.last = QDate(2025, 3, 15);
    options.initial = QDate(2025, 3, 10);
    auto task = showDatePicker(root->currentPage(), options);
    auto* picker = root->findChild<DatePickerPanel*>();
    ASSERT_NE(picker, nullptr);
    settle();
    const QColor disabled = color::of(color::kFaintInk);
    const QColor white = color::of(color::kWhite);
    struct Case
    {
        int day; // of March 2025, shown once on its page
        bool selectable;
    };
    // One day just before the span of 8 to 15 March, one inside and two after it. All four fall
    // between Monday and Friday, so a weekend colour cannot affect the ink.
    for (const Case c : {Case{7, false}, Case{10, true}, Case{20, false}, Case{31, false}}) {
        const QModelIndex cell = dayCell(picker->calendar(), c.day);
        ASSERT_TRUE(cell.isValid()) << c.day;
        const QColor ink = cell.data(Qt::ForegroundRole).value<QBrush>().color();
        // Checks both directions: days outside must have the faint ink, and day 10 must not have
        // it.
        EXPECT_EQ(ink == disabled, !c.selectable) << "day " << c.day;
        // On the page's white, not on a grey block.
        EXPECT_EQ(cell.data(Qt::BackgroundRole).value<QBrush>().color(), white) << "day " << c.day;
    }
    // The next page (the arrow refuses it; the page is set as the year box would).
    picker->calendar()->setCurrentPage(2025, 4);
    settle();
    // The whole page lies after the last day, so its days must be greyed too, not just those on
    // the page the picker opened on.
    EXPECT_EQ(dayCell(picker->calendar(), 20).data(Qt::ForegroundRole).value<QBrush>().color(), disabled);
    QTest::mouseClick(picker->cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(QCoro::waitFor(task).has_value());
}

TEST_F(OverlaysTest, DatePickerMonthArrowsKeepTheNavyBarInEveryState)
{
    DatePickerOptions options;
    options.first = QDate(2025, 2, 1);
    options.last = QDate(2025, 4, 30);
    // March lies between the first and last month of the span, so both arrows start out enabled.
    options.initial = QDate(2025, 3, 10);
    auto task = showDatePicker(root->currentPage(), options);
    auto* picker = root->findChild<DatePickerPanel*>();
    ASSERT_NE(picker, nullptr);
    settle();
    QCalendarWidget* calendar = picker->calendar();
    auto* previous = calendar->findChild<QToolButton*>(QStringLiteral("qt_calendar_prevmonth"));
    auto* next = calendar->findChild<QToolButton*>(QStringLiteral("qt_calendar_nextmonth"));
    ASSERT_NE(previous, nullptr);
    ASSERT_NE(next, nullptr);
    // Lets the new state get painted, keeps a picture of it and then measures the arrow. `state`
    // names the picture, with spaces turned to dashes: "under the mouse" ends up in
    // date-picker-under-the-mouse.png.
    auto look = [&](QToolButton* button, const char* state) {
        settle();
        keepScreenshot(
            picker, QStringLiteral("date-picker-%1.png").arg(QString::fromLatin1(state).replace(u' ', u'-')));
        const ArrowLook seen = arrowLook(button);
        // Two limits, because an arrow that vanished would pass the first one. For a button of 30
        // by 30 pixels, fewer than 270 may be near white and more than 18 must be lighter than the
        // bar.
        EXPECT_LT(seen.whiteShare, 0.3) << state << ": a white square";
        EXPECT_GT(seen.lightShare, 0.02) << state << ": no arrow to see";
    };
    look(previous, "normal");
    // Only looks pressed: no click is sent, so the month stays at March for the states that
    // follow.
    previous->setDown(true);
    look(previous, "pressed");
    previous->setDown(false);
    QTest::mouseMove(previous);
    look(previous, "under the mouse");
    QTest::mouseClick(previous, Qt::LeftButton); // to February, the first month
    settle();
    EXPECT_EQ(calendar->monthShown(), 2);
    EXPECT_FALSE(previous->isEnabled());
    look(previous, "disabled at the first month");
    calendar->setCurrentPage(2025, 4);
    settle();
    EXPECT_FALSE(next->isEnabled());
    look(next, "disabled at the last month");
    // A style change (the window's look set again) keeps the arrows.
    picker->setStyleSheet(QStringLiteral("QLabel { }"));
    look(previous, "after a style change");
    QTest::mouseClick(picker->cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(QCoro::waitFor(task).has_value());
}

TEST_F(OverlaysTest, DateRangePickerPicksStartThenEnd)
{
    QWidget* home = root->currentPage();
    DateRangePickerOptions options;
    options.first = QDate(2022, 1, 1);
    options.last = QDate(2025, 3, 1);
    options.initial = DateRange{QDate(2025, 2, 1), QDate(2025, 2, 28)};
    auto task = showDateRangePicker(home, options);
    auto* picker = root->findChild<DateRangePickerPanel*>();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->range(), std::optional<DateRange>(DateRange{QDate(2025, 2, 1), QDate(2025, 2, 28)}));
    // The range is already complete, so this pick begins a new one, with start and end on the same
    // day until a later day is picked.
    picker->pick(QDate(2025, 1, 10)); // a new start
    EXPECT_EQ(picker->range(), std::optional<DateRange>(DateRange{QDate(2025, 1, 10), QDate(2025, 1, 10)}));
    // The range goes from 10–10 to 5–5 January, and the next pick extends it to 5–20 January.
    picker->pick(QDate(2025, 1, 5)); // before the start: starts over
    picker->pick(QDate(2025, 1, 20));
    // Were it taken, it would begin a new range, as 5 to 20 January is already complete.
    picker->pick(QDate(2030, 1, 1)); // outside the span: ignored
    EXPECT_EQ(picker->range(), std::optional<DateRange>(DateRange{QDate(2025, 1, 5), QDate(2025, 1, 20)}));
    QTest::mouseClick(picker->confirmButton(), Qt::LeftButton);
    EXPECT_EQ(
        QCoro::waitFor(task), std::optional<DateRange>(DateRange{QDate(2025, 1, 5), QDate(2025, 1, 20)}));

    // Without a range it opens on today as the app's clock has it.
    options.initial.reset();
    // With the former last day, 1 March 2025, a later today would fall outside the span.
    options.last = QDate(2030, 1, 1);
    auto fresh = showDateRangePicker(home, options);
    auto* calendar = root->findChild<DateRangePickerPanel*>()->findChild<QCalendarWidget*>();
    ASSERT_NE(calendar, nullptr);
    EXPECT_EQ(calendar->selectedDate(), clock.nowLocal().date());
    QTest::mouseClick(root->findChild<DateRangePickerPanel*>()->cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(QCoro::waitFor(fresh).has_value());
}

TEST_F(OverlaysTest, AContentHeightSheetIsAsTallAsItsContent)
{
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(22, 0, 22, 20);
    auto* title = new QLabel(QStringLiteral("Weka PIN Yako"));
    layout->addWidget(title);
    auto* line
        = new QLabel(QStringLiteral("Mmiliki alikuwekea PIN ya muda. Weka PIN yako mwenyewe ya tarakimu 4 "
                                    "(usimwambie mtu)."));
    // A wrapped label needs more height the narrower it gets. The sheet must therefore size itself
    // for the width its content really gets, or the text would not fit and a scroll bar would
    // appear.
    line->setWordWrap(true);
    layout->addWidget(line);
    layout->addWidget(new QLineEdit);
    layout->addWidget(new QPushButton(QStringLiteral("Hifadhi")));
    SheetOptions options;
    options.showHandle = true;
    auto task = showBottomSheet(root->currentPage(), content, options);
    settle();
    OverlayRoute* sheet = topOverlay(root);
    ASSERT_NE(sheet, nullptr);
    auto* scroll = sheet->panel()->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    // No scroll bar means that everything fits, the handle's room included. On failure the message
    // lists the heights involved, to tell a wrong panel height from a wrong content height.
    EXPECT_FALSE(scroll->verticalScrollBar()->isVisible())
        << "panel " << sheet->panel()->height() << " content " << content->height() << " hfw "
        << content->heightForWidth(sheet->panel()->width()) << " min " << content->minimumSizeHint().height();
    root->pop();
}
