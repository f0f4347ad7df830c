/*
 * Sends key presses to a focused field on a pushed screen and checks which of the handlers
 * registered for that screen get them. A handler that returns true consumes the press, so neither
 * the field nor a shortcut sees it; false lets it travel on. Handlers stay silent while another
 * page, a sheet or a dialog covers their screen, and they end with their screen or when removed by
 * id. The fixture gives the field the focus first, because the presses go to whatever widget holds
 * it.
 */
#include "kit_test_support.h"

#include "core/widgets/bottom_sheet.h"
#include "core/widgets/dialogs.h"
#include "core/widgets/key_filter.h"

#include <QLineEdit>
#include <QShortcut>

using namespace tendaro::ui;
using namespace tendaro::ui::test;

namespace {

// Sends a press and a release to the focused widget, or to the active window when nothing has the
// focus. With `autoRepeat` a second press marked as a repeat comes between the two, so the target
// gets two KeyPress events. That one is sent straight to the widget, as QTest's key action has no
// flag for repeats.
void press(int key, Qt::KeyboardModifiers modifiers = {}, const QString& text = {}, bool autoRepeat = false)
{
    QWidget* target = QApplication::focusWidget();
    if (!target) {
        target = QApplication::activeWindow();
    }
    ASSERT_NE(target, nullptr);
    QTest::sendKeyEvent(QTest::KeyAction::Press, target, Qt::Key(key), text, modifiers);
    if (autoRepeat) {
        QKeyEvent repeat(QEvent::KeyPress, key, modifiers, text, true);
        QApplication::sendEvent(target, &repeat);
    }
    QTest::sendKeyEvent(QTest::KeyAction::Release, target, Qt::Key(key), text, modifiers);
}

} // namespace

class KeyFilterTest : public KitTest
{
protected:
    void SetUp() override
    {
        // The base fixture comes first: it creates the window and the root navigator that the
        // screen is pushed on.
        KitTest::SetUp();
        screen = makePage(QStringLiteral("pin"));
        field = new QLineEdit(screen);
        screen->layout()->addWidget(field);
        // The task is kept in the fixture so that it lasts beyond SetUp(), while the route stays
        // open for the whole test.
        pushTask.emplace(root->push(screen));
        field->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), field);
    }
    void TearDown() override
    {
        // The handlers capture locals of the test body by reference, and those are gone by now.
        // They are removed before the base class deletes the window and handles the events still
        // queued.
        KeyFilter::instance().removeAll(screen);
        KitTest::TearDown();
    }

    QWidget* screen = nullptr;
    QLineEdit* field = nullptr;
    // Optional because there is no task to hold until SetUp() has pushed the screen.
    std::optional<QCoro::Task<RouteResult>> pushTask;
};

TEST_F(KeyFilterTest, DeliversToTheHandlerOnlyWhileItsScreenIsNotCovered)
{
    QString digits;
    addKeyHandler(screen, [&](const QKeyEvent& e) {
        if (e.text().size() == 1 && e.text()[0].isDigit()) {
            digits += e.text();
            return true;
        }
        return false;
    });
    press(Qt::Key_7, {}, QStringLiteral("7"));
    EXPECT_EQ(digits, QStringLiteral("7"));
    EXPECT_EQ(field->text(), QString()); // handled: the field never saw it

    // A page pushed over the screen.
    auto* other = makePage(QStringLiteral("other"));
    auto otherField = new QLineEdit(other);
    other->layout()->addWidget(otherField);
    auto otherTask = root->push(other);
    otherField->setFocus();
    press(Qt::Key_8, {}, QStringLiteral("8"));
    EXPECT_EQ(digits, QStringLiteral("7"));
    EXPECT_EQ(otherField->text(), QStringLiteral("8"));
    root->pop();

    // A sheet and a dialog above it.
    field->setFocus();
    // No handler may get the 1 typed over the sheet or the 2 typed over the dialog, though neither
    // is a full page.
    auto sheet = showBottomSheet(screen, makePage(QStringLiteral("sheet")));
    press(Qt::Key_1, {}, QStringLiteral("1"));
    root->pop();
    auto dialog = showDialog(screen, makePage(QStringLiteral("dialog")));
    press(Qt::Key_2, {}, QStringLiteral("2"));
    root->pop();
    EXPECT_EQ(digits, QStringLiteral("7"));

    settle();
    // The focus is given back by hand, so the 9 is aimed at the field again once the overlays have
    // gone.
    field->setFocus();
    press(Qt::Key_9, {}, QStringLiteral("9"));
    EXPECT_EQ(digits, QStringLiteral("79"));
}

TEST_F(KeyFilterTest, EachPressIsOfferedOnceAndRepeatsOnlyWhenAsked)
{
    int plain = 0;
    int repeating = 0;
    addKeyHandler(screen, [&](const QKeyEvent& e) {
        // The comparison adds 0 or 1. Returning false leaves the press to the second handler and
        // to the field, so all three can be counted from one call.
        plain += e.key() == Qt::Key_A;
        return false;
    });
    addKeyHandler(
        screen,
        [&](const QKeyEvent& e) {
            repeating += e.key() == Qt::Key_A;
            return false;
        },
        KeyHandlerOptions{true});
    // Two KeyPress events arrive, one fresh and one repeat. The plain handler counts 1, the one
    // that asked for repeats counts 2, and the field receives both letters.
    press(Qt::Key_A, {}, QStringLiteral("a"), true);
    EXPECT_EQ(plain, 1);
    EXPECT_EQ(repeating, 2);
    // Unhandled keys go on to the focused field.
    EXPECT_EQ(field->text(), QStringLiteral("aa"));
}

TEST_F(KeyFilterTest, AHandledKeyComesBeforeShortcutsAndAnUnhandledOneReachesThem)
{
    int shortcutHits = 0;
    auto* shortcut = new QShortcut(QKeySequence(Qt::Key_F2), window.get());
    QObject::connect(shortcut, &QShortcut::activated, [&]() { ++shortcutHits; });
    bool takeF2 = true;
    int starts = 0;
    addKeyHandler(screen, [&](const QKeyEvent& e) {
        if (e.key() == Qt::Key_F2 && e.modifiers() == Qt::NoModifier && takeF2) {
            ++starts;
            return true;
        }
        return false;
    });
    press(Qt::Key_F2);
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(shortcutHits, 0);
    // The handler captured the flag by reference, so the same registration now declines F2 and the
    // shortcut gets its turn.
    takeF2 = false;
    press(Qt::Key_F2);
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(shortcutHits, 1);

    int submits = 0;
    addKeyHandler(screen, [&](const QKeyEvent& e) {
        if ((e.key() == Qt::Key_Return || e.key() == Qt::Key_Enter) && e.modifiers() == Qt::ControlModifier) {
            ++submits;
            return true;
        }
        return false;
    });
    press(Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(submits, 1);
}

TEST_F(KeyFilterTest, RegistrationsEndWithTheirScreen)
{
    // Counts are compared with this starting value, so registrations made elsewhere do not matter.
    const int before = KeyFilter::instance().count();
    // The page is a plain child of the screen and not a route, so the deletion of the widget alone
    // has to end its registration.
    auto* transient = makePage(QStringLiteral("transient"), screen);
    int calls = 0;
    addKeyHandler(transient, [&](const QKeyEvent&) {
        ++calls;
        return false;
    });
    EXPECT_EQ(KeyFilter::instance().count(), before + 1);
    delete transient;
    EXPECT_EQ(KeyFilter::instance().count(), before);
    press(Qt::Key_B, {}, QStringLiteral("b"));
    EXPECT_EQ(calls, 0);

    const int id = addKeyHandler(screen, [&](const QKeyEvent&) {
        ++calls;
        return false;
    });
    KeyFilter::instance().remove(id);
    press(Qt::Key_C, {}, QStringLiteral("c"));
    EXPECT_EQ(calls, 0);
}
