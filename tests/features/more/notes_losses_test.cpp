// The notes page and the stock losses page over a real ledger.
#include "../../core/state/figures_test_support.h"
#include "../inventory/stock_test_support.h"
#include "support/overlay_typing.h"
#include "support/plain_text.h"

#include "core/state/business_state.h"
#include "core/theme/colors.h"
#include "core/widgets/dialogs.h"
#include "features/common/stock_loss_opener.h"
#include "features/more/notes_page.h"
#include "features/more/stock_losses_page.h"
#include "models/name_text.h"
#include "support/screenshots.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>

#include <functional>
#include <limits>

using namespace tendaro;
using namespace tendaro::more;
using namespace tendaro::test;

namespace {

// Drives the notes page and the stock losses page in a test window and checks both what the
// widgets show and what the ledger holds. A test puts records into the ledger, opens a page, finds
// widgets by object name, taps or types, lets the UI settle, then reads labels and ledger again.
// Sheets and dialogs lie above the page, so they are fetched through overlay() or the root's top
// content once they have opened. Widgets are looked up afresh after a change, because a page may
// replace its cards. StockLossSums alone works without the window, building its page directly over
// a seeded shop.
QStringList labelTexts(const QWidget* w, const char* name)
{
    QStringList out;
    for (const QLabel* l : w->findChildren<QLabel*>(QLatin1String(name))) {
        // isVisibleTo asks whether the label would show once its window does, so hidden labels are
        // skipped and the helper also works for a page that was never put on screen.
        if (l->isVisibleTo(w->window())) {
            // The accessible name wins because a shortened note keeps its whole text there, while
            // text() holds only the lines that fit.
            out << (l->accessibleName().isEmpty() ? l->text() : l->accessibleName());
        }
    }
    return out;
}

// Null comes back both for a null parent and for a name that isn't found; the rights test uses the
// second case to see that a delete link doesn't exist at all.
QPushButton* button(const QWidget* w, const char* name)
{
    return w ? w->findChild<QPushButton*>(QLatin1String(name)) : nullptr;
}

} // namespace

class NotesPageTest : public StockScreenTest
{
protected:
    // Writes straight to the ledger and passes by the sheet, so nothing is trimmed or refused by
    // the form on the way.
    void addNote(const QString& title, const QString& content, const DateTime& at)
    {
        // The id is the creation time in milliseconds, so notes of one test need different times
        // to have different ids; callers shift fixedNow by whole minutes.
        device->ledger->addNote(AppNote{.id = QString::number(at.millisecondsSinceEpoch()),
            .title = title,
            .content = content,
            .createdAt = at});
    }
    // Counts only cards that would show in the window, so a replaced card that is hidden but not
    // yet destroyed is left out. Don't keep the pointers across a ledger change, as the page may
    // rebuild its cards.
    QList<QWidget*> cards(const NotesPage* page) const
    {
        QList<QWidget*> out;
        for (QWidget* c : page->findChildren<QWidget*>(QStringLiteral("noteCard"))) {
            if (c->isVisibleTo(window.get())) {
                out << c;
            }
        }
        return out;
    }
    // Press and release follow each other at once, which keeps this a tap; a press that is held on
    // a card asks about deleting it instead.
    void tap(QWidget* w)
    {
        QTest::mousePress(w, Qt::LeftButton, {}, QPoint(10, 10));
        QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(10, 10));
        settleUi();
    }
};

TEST_F(NotesPageTest, CardsTakeTheirColourFromTheirPlace)
{
    auto* page = open<NotesPage>();
    // The page is opened while the ledger holds no notes, so the empty state must show first, and
    // the notes added below must reach a page that is already open.
    EXPECT_TRUE(page->findChild<QWidget*>(QStringLiteral("notesEmpty"))->isVisibleTo(window.get()));
    for (int i = 0; i < 6; ++i) {
        // Note i is i minutes after fixedNow, which makes number 5 the newest and therefore the
        // first card.
        addNote(QString(), QStringLiteral("Kumbukumbu %1").arg(i), fixedNow.add(std::chrono::minutes(i)));
    }
    settleUi();
    // Five colours go round by place: places 0 to 4 take white, yellow, green, blue and pink, and
    // place 5 starts again with white.
    const QRgb expected[] = {ui::color::kWhite, ui::color::kNoteYellow, ui::color::kNoteGreen,
        ui::color::kNoteBlue, ui::color::kNotePink, ui::color::kWhite};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(NotesPage::noteColor(i), expected[i]) << i;
    }
    EXPECT_EQ(cards(page).size(), 6);
    // Newest first; an empty title shows no title line.
    EXPECT_EQ(labelTexts(page, "noteContent").constFirst(), "Kumbukumbu 5");
    EXPECT_TRUE(labelTexts(page, "noteTitle").isEmpty());
    // Day and month are written without a leading zero but hour and minute with one: 5 March at
    // 9:07 gives 5/3/2025 and 09:07.
    EXPECT_EQ(
        NotesPage::noteTime(*DateTime::local(2025, 3, 5, 9, 7)), QString::fromUtf8("5/3/2025 \u2022 09:07"));
}

TEST_F(NotesPageTest, AddingIgnoresABlankNoteAndSavesATrimmedOne)
{
    auto* page = open<NotesPage>();
    button(page, "addNoteFab")->click();
    settleUi();
    QWidget* sheet = overlay("addNoteSheet");
    ASSERT_NE(sheet, nullptr);
    auto* content = sheet->findChild<QPlainTextEdit*>(QStringLiteral("noteContentField"));
    // Spaces and a line break alone count as blank, so the save below must store nothing.
    content->setPlainText(QStringLiteral("   \n  "));
    button(sheet, "saveNote")->click();
    settleUi();
    // Comparing with the earlier pointer shows that the very same sheet stayed open, not that a
    // new one took its place.
    EXPECT_EQ(overlay("addNoteSheet"), sheet) << "a blank note leaves the sheet open";
    EXPECT_TRUE(device->ledger->notes().isEmpty());

    sheet->findChild<QLineEdit*>(QStringLiteral("noteTitleField"))->setText(QStringLiteral("  Oda  "));
    content->setPlainText(QStringLiteral("  Soda kreti 3  "));
    button(sheet, "saveNote")->click();
    settleUi();
    ASSERT_EQ(device->ledger->notes().size(), 1);
    // The note is copied out of the ledger; title and content must have lost their outer spaces,
    // while the spaces between words remain.
    const AppNote note = *device->ledger->notes().constFirst();
    EXPECT_EQ(note.title, "Oda");
    EXPECT_EQ(note.content, "Soda kreti 3");
    // A note saved from the sheet takes its id from the current time in milliseconds, the same
    // form the fixture's addNote uses.
    EXPECT_EQ(note.id, QString::number(fixedNow.millisecondsSinceEpoch()));
    EXPECT_TRUE(toasts().contains(QStringLiteral("Kumbukumbu imehifadhiwa!")));
    EXPECT_EQ(overlay("addNoteSheet"), nullptr);
}

TEST_F(NotesPageTest, ContentTypedOnceTheSheetRoseTakesEnterAsANewLine)
{
    auto* page = open<NotesPage>();
    // Passing false gives this scope real animations, so the sheet takes time to rise and the
    // typing has to wait until it has opened.
    ui::ScopedInstantAnimations animations(false);
    QTest::mouseClick(button(page, "addNoteFab"), Qt::LeftButton);
    ASSERT_TRUE(waitForOverlayOpened(window.get()));
    QWidget* sheet = overlay("addNoteSheet");
    ASSERT_NE(sheet, nullptr);
    // The content field has the focus: Enter starts a new line there.
    ASSERT_NO_FATAL_FAILURE(typeAndEnter(window.get(), QStringLiteral("Soda kreti 3")));
    typeIntoFocus(QStringLiteral("Maji 2"));
    // Enter must not act as a save: the first line has been entered, and the ledger is still empty
    // until the button is pressed.
    EXPECT_TRUE(device->ledger->notes().isEmpty());
    QTest::mouseClick(button(sheet, "saveNote"), Qt::LeftButton);
    settleUi();
    ASSERT_EQ(device->ledger->notes().size(), 1);
    EXPECT_EQ(device->ledger->notes().constFirst()->content, QStringLiteral("Soda kreti 3\nMaji 2"));
    EXPECT_TRUE(device->ledger->notes().constFirst()->title.isEmpty());
}

TEST_F(NotesPageTest, EditKeepsIdTimeAndPlaceAndDeleteRecoloursTheNext)
{
    // The notes go in oldest first and are listed newest first, so C is at place 0, B at 1 and A
    // at 2.
    addNote(QStringLiteral("A"), QStringLiteral("kwanza"), fixedNow.add(std::chrono::minutes(-3)));
    addNote(QStringLiteral("B"), QStringLiteral("pili"), fixedNow.add(std::chrono::minutes(-2)));
    addNote(QStringLiteral("C"), QStringLiteral("tatu"), fixedNow.add(std::chrono::minutes(-1)));
    auto* page = open<NotesPage>();
    // A copy taken before the edit, so that id and time are compared with the old values and not
    // with the edited note itself.
    const AppNote middle = *device->ledger->notes().at(1);

    tap(cards(page).at(1));
    QWidget* sheet = overlay("editNoteSheet");
    ASSERT_NE(sheet, nullptr);
    sheet->findChild<QPlainTextEdit*>(QStringLiteral("noteContentField"))
        ->setPlainText(QStringLiteral(" pili tena "));
    button(sheet, "saveNote")->click();
    settleUi();
    // Read again from place 1: an edit that gave the note a new time would have moved B to another
    // place.
    const AppNote edited = *device->ledger->notes().at(1);
    EXPECT_EQ(edited.id, middle.id);
    EXPECT_EQ(edited.createdAt, middle.createdAt);
    EXPECT_EQ(edited.content, "pili tena");

    // A long press on the first card asks, and "Futa" deletes it.
    QWidget* first = cards(page).at(0);
    // Held until the question comes, as a user holds: a fixed wait let a
    // loaded machine deliver the release first and the press read as a tap.
    QPushButton* confirm = nullptr;
    // Run again and again by qWaitFor until the dialog is up. With no route on top it goes through
    // an empty list, and once the "Futa" button is found it leaves it in confirm for the click
    // below.
    const auto asked = [this, &confirm] {
        QWidget* dialog = root->topContent();
        for (QPushButton* b : dialog ? dialog->findChildren<QPushButton*>() : QList<QPushButton*>{}) {
            if (b->text() == QLatin1String("Futa")) {
                confirm = b;
            }
        }
        return confirm != nullptr;
    };
    QTest::mousePress(first, Qt::LeftButton, {}, QPoint(10, 10));
    // The mouse button stays down during this wait of up to five seconds; the release comes only
    // after the question has appeared.
    ASSERT_TRUE(QTest::qWaitFor(asked, 5000));
    QTest::mouseRelease(first, Qt::LeftButton, {}, QPoint(10, 10));
    settleUi();
    ASSERT_TRUE(asked());
    confirm->click();
    settleUi();
    ASSERT_EQ(device->ledger->notes().size(), 2);
    // With C gone, B moves up to the first place, in the ledger and on the page alike.
    EXPECT_EQ(device->ledger->notes().constFirst()->title, "B");
    EXPECT_EQ(cards(page).size(), 2);
    EXPECT_EQ(labelTexts(page, "noteTitle").constFirst(), "B");
    EXPECT_TRUE(keepScreenshot(window.get(), QStringLiteral("notes_page.png")));
}

// A full disk refuses the note: the sheet says so and stays as typed with
// its button working; once there is room one press stores it and closes.
TEST_F(NotesPageTest, ANoteTheDiskRefusedStaysTypedAndSavesOnTheNextPress)
{
    addNote(QStringLiteral("A"), QStringLiteral("kwanza"), fixedNow.add(std::chrono::minutes(-3)));
    // Each case names the sheet to look up, the way to open it and the text to type. The add case
    // leaves its note behind, created at fixedNow and so newer than A, which makes it the first
    // card that the edit case then opens.
    const struct
    {
        const char* sheet;
        std::function<void(NotesPage*)> open;
        QString typed;
    } cases[] = {
        {"addNoteSheet", [this](NotesPage* page) { tap(button(page, "addNoteFab")); },
            QStringLiteral("Soda kreti 3")},
        {"editNoteSheet", [this](NotesPage* page) { tap(cards(page).at(0)); }, QStringLiteral("kwanza tena")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sheet);
        auto* page = open<NotesPage>();
        c.open(page);
        QWidget* sheet = overlay(c.sheet);
        ASSERT_NE(sheet, nullptr);
        auto* content = sheet->findChild<QPlainTextEdit*>(QStringLiteral("noteContentField"));
        content->setPlainText(c.typed);
        // The disk fills only after the sheet is open and typed in, so the refusal falls on the
        // save and on nothing before it.
        disk->fill();
        // The second press shows that a refusal neither locks the button nor silences the next
        // answer: the toast count must grow by one each time.
        for (int press = 1; press <= 2; ++press) {
            SCOPED_TRACE(press);
            const qsizetype shown = toasts().size();
            QTest::mouseClick(button(sheet, "saveNote"), Qt::LeftButton);
            settleUi();
            EXPECT_EQ(toasts().size(), shown + 1) << "every press is answered";
            EXPECT_EQ(lastToast(), BusinessState::storageErrorText());
            // This must stop the test on failure, because content belongs to the sheet and may not
            // be read once the sheet is gone.
            ASSERT_EQ(overlay(c.sheet), sheet);
            EXPECT_EQ(content->toPlainText(), c.typed);
            EXPECT_TRUE(button(sheet, "saveNote")->isEnabled());
        }
        disk->free();
        QTest::mouseClick(button(sheet, "saveNote"), Qt::LeftButton);
        settleUi();
        EXPECT_NE(overlay(c.sheet), sheet);
        // Counting by content proves that the two refused presses left nothing behind that appears
        // once there is room: three presses, one note.
        qsizetype stored = 0;
        for (const auto& note : device->ledger->notes()) {
            stored += note->content == c.typed ? 1 : 0;
        }
        EXPECT_EQ(stored, 1);
        // Going back to the first route closes this page, so the next case opens its own over the
        // same ledger.
        root->popToFirst();
        settleUi();
    }
}

TEST_F(NotesPageTest, MarkupInATitleOrTextIsShownAsTypedAndALongNoteIsCutToThreeLines)
{
    // A pasted book: many words, and one word longer than any line.
    const QString book
        = QStringLiteral("Soda kreti tatu, maji mbili. ").repeated(2500) + QString(27500, QLatin1Char('x'));
    // The sentence has 29 characters, so 2,500 of them make 72,500, and the 27,500 letters of the
    // single long word bring the text to exactly 100,000.
    ASSERT_GE(book.size(), 100000);
    addNote(markupText(QStringLiteral("kichwa")), book, fixedNow.add(std::chrono::minutes(-2)));
    addNote(QString(), markupText(QStringLiteral("maandishi")), fixedNow.add(std::chrono::minutes(-1)));
    // Where the lines break depends on the width, so the page is opened anew after each resize and
    // the cut is checked at both sizes.
    for (const QSize size : {QSize(1366, 768), QSize(800, 700)}) {
        SCOPED_TRACE(size.width());
        window->resize(size);
        settleUi();
        auto* page = open<NotesPage>();
        expectShownAsTyped(page, markupText(QStringLiteral("kichwa")), "note title");
        expectShownAsTyped(page, markupText(QStringLiteral("maandishi")), "note text");

        // The book is two minutes old and the other note one, so the book is on the second card.
        QLabel* longText = cards(page).at(1)->findChild<QLabel*>(QStringLiteral("noteContent"));
        ASSERT_NE(longText, nullptr);
        EXPECT_EQ(longText->accessibleName(), book) << "the whole note stays readable by code";
        // The label's text carries its own line breaks, so splitting at them gives the lines as
        // they were laid out.
        const QStringList lines = longText->text().split(QLatin1Char('\n'));
        EXPECT_EQ(lines.size(), 3);
        EXPECT_TRUE(lines.constLast().endsWith(QStringLiteral("\u2026")));
        for (const QString& line : lines) {
            // Measured in the label's own font: even the word without spaces must be broken to
            // fit, or it would run past the card.
            EXPECT_LE(longText->fontMetrics().horizontalAdvance(line), longText->width());
        }
        EXPECT_LT(longText->text().size(), 1000) << "three lines, not the whole note";
        EXPECT_TRUE(keepScreenshot(window.get(),
            QStringLiteral("notes-long-markup-%1x%2.png").arg(size.width()).arg(size.height())));
        root->pop();
        settleUi();
    }
}

TEST_F(NotesPageTest, ASaleLeavesTheCardsAsTheyAreAndANoteChangeRebuildsThem)
{
    addNote(QStringLiteral("Oda"), QStringLiteral("Soda kreti 3 ").repeated(8000), fixedNow);
    put(goodsNamed(QStringLiteral("p1"), QStringLiteral("Sukari"), 20, 2400));
    auto* page = open<NotesPage>();
    // A QPointer turns null when its widget is destroyed, so it can tell a kept card from a
    // rebuilt one where a plain pointer would dangle.
    QPointer<QWidget> card = cards(page).constFirst();
    // The sale changes the ledger that the open page reads but touches no note, so the same card
    // object must still be there afterwards.
    ASSERT_TRUE(device->ledger->recordOrder(std::nullopt, std::nullopt, fixedNow, 0,
        {OrderItem{.product = device->ledger->products().constFirst(), .quantity = 1}}, std::nullopt, true,
        QStringLiteral("cash"), QStringLiteral("Mama Neema")));
    settleUi();
    EXPECT_FALSE(card.isNull()) << "a sale does not lay the notes out again";
    EXPECT_EQ(cards(page).constFirst(), card.data());

    addNote(QString(), QStringLiteral("Mpya"), fixedNow.add(std::chrono::minutes(1)));
    settleUi();
    // Either outcome is a rebuild: the old card may be destroyed already, or be hidden and still
    // waiting for it.
    EXPECT_TRUE(card.isNull() || !card->isVisibleTo(window.get()));
    EXPECT_EQ(labelTexts(page, "noteContent").constFirst(), QStringLiteral("Mpya"));
    EXPECT_EQ(cards(page).size(), 2);
}

TEST_F(NotesPageTest, ATitleTakesANamesLengthAndTheTextAsTyped)
{
    auto* page = open<NotesPage>();
    button(page, "addNoteFab")->click();
    settleUi();
    QWidget* sheet = overlay("addNoteSheet");
    ASSERT_NE(sheet, nullptr);
    auto* title = sheet->findChild<QLineEdit*>(QStringLiteral("noteTitleField"));
    title->setFocus();
    // insert() obeys the field's length limit, so of the 100,000 letters only the first
    // kNameLength stay.
    title->insert(QString(100000, QLatin1Char('K')));
    EXPECT_EQ(title->text().size(), kNameLength);
    // The text holds a right-to-left override mark and a tab; both must come through the save
    // unchanged.
    const QString text = QStringLiteral("Mstari\u202E wa\tkwanza");
    sheet->findChild<QPlainTextEdit*>(QStringLiteral("noteContentField"))->setPlainText(text);
    button(sheet, "saveNote")->click();
    settleUi();
    ASSERT_EQ(device->ledger->notes().size(), 1);
    EXPECT_EQ(device->ledger->notes().constFirst()->content, text) << "a note keeps what was typed";
}

// Seeds one product for each situation the picker must tell apart: p1 and p2 are tracked and in
// stock, p3 is tracked but at zero, p4 has a quantity but isn't tracked, and s1 is a service.
// Sukari starts at 20 pieces, which the stock checks count from.
class StockLossesPageTest : public StockScreenTest
{
protected:
    void SetUp() override
    {
        StockScreenTest::SetUp();
        put(goodsNamed(QStringLiteral("p1"), QStringLiteral("Sukari"), 20, 2400));
        put(goodsNamed(QStringLiteral("p2"), QStringLiteral("mchele"), 5, 6000));
        put(goodsNamed(QStringLiteral("p3"), QStringLiteral("Unga"), 0, 3000));
        Product untracked = goodsNamed(QStringLiteral("p4"), QStringLiteral("Chai"), 10, 500);
        untracked.trackStock = false;
        put(untracked);
        put(Product{
            .id = QStringLiteral("s1"), .name = QStringLiteral("Kunyoa"), .unit = QStringLiteral("SERVICE")});
    }
    // An unknown id gives -1, so a missing product can't be mistaken for one that has run out.
    qint64 stockOf(const QString& id) const
    {
        for (const auto& p : device->ledger->products()) {
            if (p->id == id) {
                return p->stock;
            }
        }
        return -1;
    }
};

TEST_F(StockLossesPageTest, TotalsSplitThisMonthFromAllAndACorrectionShowsMinusZero)
{
    auto* page = open<StockLossesPage>();
    EXPECT_EQ(labelTexts(page, "lossMonthTotal"), QStringList{"0 TZS"});
    EXPECT_TRUE(page->findChild<QWidget*>(QStringLiteral("lossesEmpty"))->isVisibleTo(window.get()));
    {
        // The changed clock lasts only for this block: the loss is dated 20 February, and those
        // after it fall on 10 March again.
        ScopedNow lastMonth(*DateTime::local(2026, 2, 20, 10, 0));
        // 3 of Sukari at 1,200 each (buying price is half the selling price).
        ASSERT_TRUE(device->ledger->recordStockLoss(QString(), QStringLiteral("p1"), 3,
            QStringLiteral("Zimeharibika"), QStringLiteral("Mama Neema")));
    }
    ASSERT_TRUE(device->ledger->recordStockLoss(QStringLiteral("kreti ilianguka"), QStringLiteral("p1"), 1,
        QStringLiteral("Zimeharibika"), QStringLiteral("Juma")));
    // A count correction takes a piece away but costs nothing. Counted as a loss, mchele at a
    // buying price of 3,000 would raise the month's total from 1,200 to 4,200.
    ASSERT_TRUE(device->ledger->recordStockLoss(QString(), QStringLiteral("p2"), 1,
        QStringLiteral("Marekebisho ya hesabu (si hasara)"), QStringLiteral("Mama Neema")));
    settleUi();
    EXPECT_EQ(labelTexts(page, "lossMonthTotal"), QStringList{"1,200 TZS"});
    // All time adds February's 3 × 1,200 = 3,600 to March's 1,200, which makes 4,800.
    EXPECT_EQ(labelTexts(page, "lossAllTotal"), QStringList{"4,800 TZS"});
    // The latest record comes first: the correction, then March's loss, then February's.
    EXPECT_EQ(labelTexts(page, "lossAmount"), (QStringList{"-0", "-1,200", "-3,600"}));
    EXPECT_EQ(labelTexts(page, "lossTitle").constFirst(), QString::fromUtf8("mchele \u00d7 1 PCS"));
    EXPECT_EQ(
        labelTexts(page, "lossLine").at(1), QString::fromUtf8("Zimeharibika \u00b7 10/03/2026 \u00b7 Juma"));
    EXPECT_EQ(labelTexts(page, "lossNote"), QStringList{"kreti ilianguka"});
    EXPECT_TRUE(keepScreenshot(window.get(), QStringLiteral("stock_losses_page.png")));
}

// Losses stored earlier may hold any 64-bit cost: the totals are held at
// the figure limit, never wrapped round to a wrong sign.
TEST(StockLossSums, StoredCostsNearTheSixtyFourBitEdgeAreHeldAtTheLimit)
{
    // Two such costs added in 64 bits would wrap round to -22. Each one alone is already above the
    // limit the totals are held at.
    constexpr qint64 kTop = std::numeric_limits<qint64>::max() - 10;
    // With the clock in March 2026, l1 and l2 fall in this month, while l3 from December counts
    // only towards the total of all losses.
    const ScopedNow now(*DateTime::local(2026, 3, 10, 9, 30));
    SeededShop shop;
    const struct
    {
        const char* id;
        qint64 cost;
        DateTime date;
    } losses[] = {
        {"l1", kTop, *DateTime::local(2026, 3, 2, 9)},
        {"l2", kTop, *DateTime::local(2026, 3, 9, 9)},
        {"l3", kTop, *DateTime::local(2025, 12, 9, 9)},
    };
    // The losses are seeded before the shop is opened, because recordStockLoss takes no cost and
    // so couldn't be given these values.
    for (const auto& l : losses) {
        shop.loss(StockLoss{.id = QString::fromLatin1(l.id),
            .productId = QStringLiteral("p1"),
            .productName = QStringLiteral("Sukari"),
            .unit = QStringLiteral("KG"),
            .quantity = 1,
            .costValue = l.cost,
            .reason = QStringLiteral("Zimeharibika"),
            .date = l.date});
    }
    ScreenContext context;
    context.business = &shop.open();
    // The page uses the state owned by shop, so shop is declared first and outlives it.
    StockLossesPage page(context);
    EXPECT_EQ(labelTexts(&page, "lossMonthTotal"), QStringList{"1,000,000,000,000,000,000 TZS"});
    EXPECT_EQ(labelTexts(&page, "lossAllTotal"), QStringList{"1,000,000,000,000,000,000 TZS"});
}

TEST_F(StockLossesPageTest, RightsDecideTheButtonAndTheDeleteLinks)
{
    ASSERT_TRUE(device->ledger->recordStockLoss(
        QString(), QStringLiteral("p1"), 1, QStringLiteral("Zimeharibika"), QStringLiteral("Mama Neema")));
    // One row of the rights table: who signs in, whether that person may add stock, and whether
    // the remove button and the delete link are then expected.
    struct Case
    {
        Who who;
        bool addStock;
        bool button;
        bool futa;
    };
    // The owner gets both without the permission. For a seller canAddStock decides the button, and
    // the delete link stays away in either case.
    for (const Case c : {Case{Who::owner, false, true, true}, Case{Who::seller, true, true, false},
             Case{Who::seller, false, false, false}}) {
        SellerPermissions perms = SellerPermissions::none();
        perms.canAddStock = c.addStock;
        // Signing in comes before opening, so the page is built with this person's rights.
        signIn(c.who, perms);
        auto* page = open<StockLossesPage>();
        // The two are checked differently: the remove button exists in each case and is merely
        // hidden, while a delete link that isn't allowed is not created.
        EXPECT_EQ(button(page, "removeStockFab")->isVisibleTo(window.get()), c.button);
        EXPECT_EQ(button(page, "deleteLoss") != nullptr, c.futa);
        root->pop();
        settleUi();
    }
}

TEST_F(StockLossesPageTest, DeletingAnOrdinaryLossPutsItsQuantityBack)
{
    ASSERT_TRUE(device->ledger->recordStockLoss(
        QString(), QStringLiteral("p1"), 3, QStringLiteral("Zimeharibika"), QStringLiteral("Mama Neema")));
    ASSERT_EQ(stockOf(QStringLiteral("p1")), 17);
    auto* page = open<StockLossesPage>();
    button(page, "deleteLoss")->click();
    settleUi();
    QWidget* dialog = root->topContent();
    ASSERT_NE(dialog, nullptr);
    QStringList texts;
    QPushButton* futa = nullptr;
    for (QLabel* l : dialog->findChildren<QLabel*>()) {
        texts << l->text();
    }
    for (QPushButton* b : dialog->findChildren<QPushButton*>()) {
        futa = b->text() == QLatin1String("Futa") ? b : futa;
    }
    // The dialog must name the product and the quantity that goes back, before anything is
    // deleted.
    EXPECT_TRUE(texts.contains(QString::fromUtf8("Sukari \u00d7 3 itarudishwa kwenye stock.")))
        << texts.join('|').toStdString();
    ASSERT_NE(futa, nullptr);
    futa->click();
    settleUi();
    // Deleting gives the 3 pieces back: 17 + 3 = 20.
    EXPECT_EQ(stockOf(QStringLiteral("p1")), 20);
    EXPECT_TRUE(device->ledger->stockLosses().isEmpty());

    // A loss that came from a refund is told apart by its order number. Only the wording is
    // checked, on a record that never enters the ledger.
    StockLoss fromRefund;
    fromRefund.productName = QStringLiteral("Sukari");
    fromRefund.quantity = 2;
    fromRefund.refundOrderNumber = QStringLiteral("TDR0000001");
    EXPECT_EQ(StockLossesPage::deleteText(fromRefund),
        QString::fromUtf8("Rekodi itafutwa (stock haitabadilika \u2014 ilitokana na marejesho)."));
}

TEST_F(StockLossesPageTest, ThePickerOffersTrackedGoodsInStockAndOpensTheLossSheet)
{
    QList<QString> opened;
    // Replaces the loss sheet with a function that only notes which product was picked and
    // finishes at once, so the test sees the choice without a second sheet opening.
    setStockLossOpener([&opened](QWidget*, ScreenContext, Product p) -> QCoro::Task<> {
        opened << p.id;
        co_return;
    });
    auto* page = open<StockLossesPage>();
    button(page, "removeStockFab")->click();
    settleUi();
    auto* picker = qobject_cast<ProductPicker*>(overlay("productPicker"));
    ASSERT_NE(picker, nullptr);
    // Reads the rows from the model at each call, so the same helper shows the list before and
    // after a search.
    auto names = [picker] {
        QStringList out;
        for (int i = 0; i < picker->model()->rowCount(); ++i) {
            out << picker->model()->index(i).data().toString();
        }
        return out;
    };
    // p3, p4 and the service are left out. The order ignores case: by plain character codes,
    // "Sukari" with its capital would come before "mchele".
    EXPECT_EQ(names(), (QStringList{"mchele", "Sukari"}));
    QTest::keyClicks(picker->searchField(), QStringLiteral("SUK"));
    EXPECT_EQ(names(), QStringList{"Sukari"});
    // The letter is added to what is already there, so the search is now "SUKx" and matches
    // nothing.
    QTest::keyClicks(picker->searchField(), QStringLiteral("x"));
    EXPECT_TRUE(picker->emptyText()->isVisibleTo(window.get()));
    picker->searchField()->clear();
    settleUi();
    // Clearing the search brought both goods back, so row 1, the second row, is Sukari with id p1.
    const QRect first = picker->list()->visualRect(picker->model()->index(1));
    QTest::mouseClick(picker->list()->viewport(), Qt::LeftButton, {}, first.center());
    settleUi();
    EXPECT_EQ(overlay("productPicker"), nullptr);
    EXPECT_EQ(opened, QList<QString>{QStringLiteral("p1")});
    // The opener refers to the local list above, so it is taken out before that list goes out of
    // scope.
    setStockLossOpener({});
}
