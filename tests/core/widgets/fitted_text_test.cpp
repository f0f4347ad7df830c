// Text that keeps to its room: amounts whole or cut at their end with "…",
// and a word longer than its line broken inside dialogs, sheets and toasts.
#include "kit_test_support.h"
#include "screenshots.h"
#include "text_recorder.h"

#include "core/theme/colors.h"
#include "core/widgets/bottom_sheet.h"
#include "core/widgets/dialogs.h"
#include "core/widgets/fitted_text.h"
#include "core/widgets/overlay_route.h"
#include "core/widgets/toast.h"

#include <QHBoxLayout>
#include <QPushButton>

using namespace tendaro::ui;
using namespace tendaro::ui::test;
using tendaro::test::DrawnText;
using tendaro::test::TextRecorder;

namespace {

// U+2026 is a single QChar, so chopped(1) in the tests below removes exactly the mark and leaves
// the kept part of the text.
const QChar kEllipsis(0x2026);

// Eight letters repeated 40 times make 320, cut to 300, so the word ends in the middle of a repeat
// ("Chau"). It holds no blank, which leaves a wrapping label no word boundary to break at.
QString longWord()
{
    return QStringLiteral("Chausiku").repeated(40).left(300);
}

// The top overlay of the root navigator, once it finished opening.
OverlayRoute* openedOverlay(Navigator* root)
{
    settle();
    OverlayRoute* top = nullptr;
    // The last match in findChildren order wins. Hidden and closing routes are skipped, because a
    // test that opens one overlay per window size may still have the former one among the
    // children. The result is null when nothing is open, so callers assert on it before using it.
    for (auto* route : root->findChildren<OverlayRoute*>()) {
        if (route->isVisible() && !route->isClosing()) {
            top = route;
        }
    }
    return top;
}

// `w` lies whole inside `window`.
void expectInside(QWidget* window, QWidget* w, const char* what)
{
    // A failed ASSERT leaves only this helper, and the calling test goes on with its next check.
    ASSERT_NE(w, nullptr) << what;
    // mapTo() needs `window` to be an ancestor of `w`. The dialog test therefore can pass the
    // dialog's panel here as well as the real window.
    const QRect at(w->mapTo(window, QPoint(0, 0)), w->size());
    EXPECT_TRUE(w->isVisible()) << what;
    EXPECT_TRUE(window->rect().contains(at))
        << what << " at " << at.x() << "," << at.y() << " " << at.width() << "x" << at.height();
}

class FittedTextTest : public KitTest
{
};

TEST_F(FittedTextTest, AnAmountIsWholeOrCutAtItsEnd)
{
    const QString amount = QStringLiteral("999,999,999,999 TZS");
    struct Case
    {
        const char* what;
        int width; // of the row the label shares with a button
        bool cut;
    };
    const Case cases[] = {
        {"a row with room", 600, false},
        {"a narrow row", 160, true},
        {"a row barely wider than the button", 110, true},
    };
    // The label has stretch 1 and the button none, so the label is the one to give way as the row
    // narrows from 600 to 110.
    for (const Case& c : cases) {
        QWidget row;
        auto* layout = new QHBoxLayout(&row);
        auto* label = amountLabel(amount, 15, QFont::Bold, color::kNavy, &row);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        layout->addWidget(label, 1);
        auto* button = new QPushButton(QStringLiteral("Futa"), &row);
        layout->addWidget(button);
        row.resize(c.width, 50);
        row.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&row));

        // A top-level layout sets its minimum size on the widget, so a label that insisted on its
        // full amount would push the row past the width asked for and the "narrow" cases would no
        // longer be narrow.
        EXPECT_LE(row.minimumSizeHint().width(), c.width) << c.what;
        EXPECT_TRUE(row.rect().contains(button->geometry())) << c.what;
        // Cutting affects shownText() alone; text() still returns the whole amount to code that
        // reads it.
        EXPECT_EQ(label->text(), amount) << c.what;
        const QString shown = label->shownText();
        EXPECT_EQ(shown.endsWith(kEllipsis), c.cut) << c.what << ": " << shown.toStdString();
        if (c.cut) {
            // Without the ellipsis the rest must be a prefix of the amount: "999,9…" passes, while
            // a text that lost its leading digits would read as another sum and fails.
            EXPECT_TRUE(amount.startsWith(shown.chopped(1))) << c.what << ": " << shown.toStdString();
        } else {
            EXPECT_EQ(shown, amount) << c.what;
        }
        // Measured with the label's own font against its contents rectangle, so a text that is cut
        // but still too wide is caught too.
        EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->contentsRect().width()) << c.what;
    }
    // Asked for whole when there is room.
    const QScopedPointer<AmountLabel> label(amountLabel(amount, 15, QFont::Bold, color::kNavy));
    EXPECT_GE(label->sizeHint().width(), label->fontMetrics().horizontalAdvance(amount));
}

TEST_F(FittedTextTest, APaintedAmountStaysInItsBoxAndKeepsItsStart)
{
    const QString amount = QStringLiteral("3,000,000,044,000");
    QFont font = styleFont(13.5, QFont::DemiBold);
    // The box shrinks from 400 to 40 while the recorder stays 500 wide, so text running out of the
    // box is still recorded and can be measured.
    for (const int width : {400, 90, 40}) {
        TextRecorder device(QSize(500, 40));
        QPainter painter(&device);
        painter.setFont(font);
        const QRect box(10, 0, width, 40);
        const QString shown = drawFittedText(painter, box, Qt::AlignRight | Qt::AlignVCenter, amount);
        // The painter is closed before the recorder is read, so the checks below see the finished
        // drawing.
        painter.end();
        // One recorded text means the amount was drawn in one piece; front() below also relies on
        // the list not being empty.
        ASSERT_EQ(device.texts().size(), 1u) << width;
        const DrawnText& drawn = device.texts().front();
        EXPECT_EQ(drawn.text, shown) << width;
        EXPECT_TRUE(shown == amount || (shown.endsWith(kEllipsis) && amount.startsWith(shown.chopped(1))))
            << width << ": " << shown.toStdString();
        EXPECT_GE(drawn.box.left(), box.left() - 0.5) << width;
        // QRect::right() is left + width - 1. For width 90 it gives 99 while the true edge is at
        // 100, so 1.5 allows up to 100.5. That is the same half pixel of rounding the left side
        // gets with 9.5.
        EXPECT_LE(drawn.box.right(), box.right() + 1.5) << width;
    }
}

TEST_F(FittedTextTest, AWrapLabelBreaksAWordOnlyWhenItIsLongerThanTheLine)
{
    struct Case
    {
        const char* what;
        QString text;
        // Expected value of `broken` below: true when some line other than the last stops in the
        // middle of a word.
        bool brokenInsideAWord;
    };
    const Case cases[] = {
        {"one word of 300 letters", longWord(), true},
        {"words that fit the line", QStringLiteral("Je, una uhakika wa kufuta mteja huyu? ").repeated(4),
            false},
        {"a long word among short ones",
            QStringLiteral("Futa ") + longWord() + QStringLiteral(" kutoka orodha"), true},
    };
    for (const Case& c : cases) {
        QWidget box;
        auto* layout = new QVBoxLayout(&box);
        auto* label = wrapLabel(c.text, 15, QFont::Normal, color::kInk, &box);
        layout->addWidget(label);
        box.resize(300, 400);
        box.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));

        EXPECT_LE(box.minimumSizeHint().width(), 300) << c.what;
        EXPECT_LE(label->width(), 300) << c.what;
        const QStringList lines = label->shownLines();
        EXPECT_GT(lines.size(), 1) << c.what;
        // Joined without a separator, the lines must give back the exact text. Blanks therefore
        // stay at the end of the line they were broken at, and no letter is dropped or doubled at
        // a break.
        EXPECT_EQ(lines.join(QString()), c.text) << c.what;
        bool broken = false;
        for (int i = 0; i < lines.size(); ++i) {
            // trimmed() leaves out the blank at a break, which may hang over the edge without
            // being seen.
            EXPECT_LE(
                label->fontMetrics().horizontalAdvance(lines[i].trimmed()), label->contentsRect().width())
                << c.what << " line " << i;
            // A line that ends in a blank was broken between words. The last line is left out
            // because it ends where the text ends: "kutoka orodha" has no closing blank and yet is
            // not broken.
            broken = broken || (i + 1 < lines.size() && !lines[i].endsWith(QLatin1Char(' ')));
        }
        EXPECT_EQ(broken, c.brokenInsideAWord) << c.what;
        // The layout has to grant the height that the wrapped lines need at this width, or the
        // lower ones would be clipped.
        EXPECT_GE(label->height(), label->heightForWidth(label->width())) << c.what;
    }
}

TEST_F(FittedTextTest, AConfirmDialogWithALongWordKeepsItsButtonsAndEscapeCancels)
{
    for (const QSize size : {QSize(1366, 768), QSize(800, 700)}) {
        SCOPED_TRACE(size.width());
        window->resize(size);
        settle();
        // The long word goes into both the title and the question. The task is kept and awaited
        // after Escape, since the dialog has to stay open while it is measured.
        auto asked = showConfirmDialog(root->currentPage(), QStringLiteral("Futa ") + longWord(),
            QStringLiteral("Je, una uhakika wa kufuta %1?").arg(longWord()), QStringLiteral("Futa"));
        OverlayRoute* dialog = openedOverlay(root);
        ASSERT_NE(dialog, nullptr);
        EXPECT_LE(dialog->panel()->width(), size.width());
        const QList<QPushButton*> buttons
            = dialog->findChildren<QPushButton*>(QStringLiteral("dialogButton"));
        ASSERT_EQ(buttons.size(), 2);
        for (QPushButton* b : buttons) {
            expectInside(window.get(), b, b->text().toUtf8().constData());
            // Being inside the window is not enough: a button could hang out of the panel and
            // still lie within the window.
            expectInside(dialog->panel(), b, b->text().toUtf8().constData());
        }
        for (auto* label : dialog->findChildren<WrapLabel*>()) {
            expectInside(dialog->panel(), label, label->objectName().toUtf8().constData());
        }
        // Escape goes to the widget that holds the focus, as a real key press would, so the dialog
        // must have taken the focus when it opened.
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, Qt::Key_Escape);
        // waitFor() runs the event loop until the dialog's task completes; false is the answer for
        // a cancelled question.
        EXPECT_FALSE(QCoro::waitFor(asked));
        settle();
        // Only the home page is left, so the next window size starts from the same stack.
        EXPECT_EQ(root->depth(), 1);
    }
}

TEST_F(FittedTextTest, ASheetIsNeverWiderThanItsWindow)
{
    for (const QSize size : {QSize(1366, 768), QSize(800, 700), QSize(360, 640)}) {
        SCOPED_TRACE(size.width());
        window->resize(size);
        settle();
        auto* content = new QWidget;
        auto* layout = new QVBoxLayout(content);
        // A one-line label as a screen may still build one: it asks for its
        // whole width.
        layout->addWidget(new QLabel(longWord() + QStringLiteral(" — deni litaongezeka")));
        layout->addWidget(wrapLabel(longWord(), 13, QFont::Normal, color::kMutedInk));
        auto* save = new QPushButton(QStringLiteral("Hifadhi"));
        layout->addWidget(save);
        auto shown = showBottomSheet(root->currentPage(), content);
        OverlayRoute* sheet = openedOverlay(root);
        ASSERT_NE(sheet, nullptr);
        // The one-line label asks for the width of 300 letters and more; the sheet must hold its
        // content to the panel in spite of that.
        EXPECT_LE(content->width(), sheet->panel()->width());
        expectInside(window.get(), save, "Hifadhi");
        // The sheet is closed through its content widget and without a result, which is why the
        // awaited value is empty.
        closeRoute(content);
        EXPECT_FALSE(QCoro::waitFor(shown).has_value());
    }
}

TEST_F(FittedTextTest, AToastBreaksALongWordBeforeItsCloseCross)
{
    for (const QSize size : {QSize(1366, 768), QSize(800, 700)}) {
        SCOPED_TRACE(size.width());
        window->resize(size);
        settle();
        const QString message = QStringLiteral("Mteja %1 ameongezwa").arg(longWord());
        showToast(root->currentPage(), message, ToastKind::Success);
        QWidget* toast = nullptr;
        // The last visible toast is taken, so a hidden one left from the former size is not
        // measured by mistake.
        for (QWidget* t : window->findChildren<QWidget*>(QStringLiteral("toast"))) {
            if (t->isVisible()) {
                toast = t;
            }
        }
        ASSERT_NE(toast, nullptr);
        EXPECT_LE(toast->width(), size.width());
        EXPECT_TRUE(tendaro::test::keepScreenshot(
            window.get(), QStringLiteral("toast-long-word-%1x%2.png").arg(size.width()).arg(size.height())));
        // Rendering into the recorder gives the text pieces as they are really drawn, with their
        // boxes, where the widget's properties would tell only what was asked for.
        TextRecorder device(toast->size());
        toast->render(&device);
        QString drawn;
        // The text column ends where the close cross begins (its padding,
        // 18 pixels of cross and 10 of gap).
        const qreal textRight = toast->width() - 14 - 18 - 10;
        for (const DrawnText& t : device.texts()) {
            if (t.family != toast->font().family()) {
                continue; // the icons
            }
            // Blanks are removed here and from the expected text below, so the comparison does not
            // depend on where the lines were broken.
            drawn += QString(t.text).remove(QLatin1Char(' '));
            EXPECT_LE(t.box.right(), textRight + 1) << t.text.toStdString();
            EXPECT_GE(t.box.top(), 0);
            EXPECT_LE(t.box.bottom(), toast->height());
        }
        // Lines end at the blanks they were broken at; a message this long
        // is first cut at its end so that the toast stays a few lines.
        ASSERT_FALSE(toastTexts(root->currentPage()).isEmpty());
        const QString shown = toastTexts(root->currentPage()).constLast();
        EXPECT_TRUE(shown.endsWith(QChar(0x2026)));
        EXPECT_TRUE(message.startsWith(shown.chopped(1)));
        EXPECT_EQ(drawn, QString(shown).remove(QLatin1Char(' ')));
        // The click and a second on the manual clock let this toast go before the next size opens
        // its own.
        QTest::mouseClick(toast, Qt::LeftButton);
        clock.advance(std::chrono::seconds(1));
        settle();
    }
}

} // namespace
