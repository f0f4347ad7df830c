// The point of sale's cart: stock rules, price overrides, quantities, the
// search with its Enter, the categories and the scanner.
#include "overlay_typing.h"
#include "pos_test_support.h"
#include "quick_clicks.h"
#include "screenshots.h"

#include "core/widgets/dialogs.h"
#include "widgets/chips.h"

namespace tendaro::test {
namespace {

using sales::PosProductGrid;

// Exercises the point of sale's cart, from adding products to the saved sale, and the ways a
// product gets there: direct calls, tile clicks, the search's Enter and the scanner. Tests put
// goods into the ledger, open the screen, act on it and then read the cart, the toasts and the
// customer display. Clicks and edits on widgets are followed by a settle or a wait before the
// widgets are read again. The stock limit counts all lines of a product together, whatever price
// they carry. Much of the file is about focus, since typed keys and scanned codes go to whichever
// field has it.
class PosCartTest : public PosTest
{
};

TEST_F(PosCartTest, StockRulesRefuseWhatCannotBeSold)
{
    auto sugar = goods(QStringLiteral("Sukari"), 3000, 3);
    auto rice = goods(QStringLiteral("Mchele"), 2500, 0);
    auto pilau = dish(QStringLiteral("Pilau"), 5000, false);
    auto haircut = service(QStringLiteral("Kunyoa"), 4000);
    openPos();

    // Three adds use up the stock of 3 without a message. The fourth is refused as a whole: the
    // toast names the stock and the cart stays at 3.
    for (int i = 0; i < 3; ++i) {
        pos->add(sugar);
    }
    EXPECT_TRUE(toasts().isEmpty());
    pos->add(sugar);
    EXPECT_EQ(lastToast(), QStringLiteral("Stock haitoshi: Sukari imebaki 3"));
    EXPECT_EQ(pos->inCart(*sugar), 3);

    // Nothing in stock gets a different text from too little in stock. A dish that is switched off
    // gets the same one, although it has no count.
    pos->add(rice);
    EXPECT_EQ(lastToast(), QStringLiteral("Mchele imeisha"));
    pos->add(pilau);
    EXPECT_EQ(lastToast(), QStringLiteral("Pilau imeisha"));
    for (int i = 0; i < 10; ++i) {
        pos->add(haircut); // services have no stock to run out of
    }
    // The refused rice and pilau left no empty lines behind, so the haircut is at index 1. The
    // sums are 3 + 10 = 13 items and 9,000 + 40,000 = 49,000.
    ASSERT_EQ(pos->cart().size(), 2);
    EXPECT_EQ(pos->cart()[1].quantity, 10);
    EXPECT_EQ(pos->count(), 13);
    EXPECT_EQ(pos->subtotal(), 3 * 3000 + 10 * 4000);
}

TEST_F(PosCartTest, LinesAtAnotherPriceAreNotMergedButCountAgainstStock)
{
    auto soap = goods(QStringLiteral("Sabuni"), 1000, 4);
    openPos();
    pos->add(soap);
    pos->add(soap);

    // The price dialog, opened from the line's price text.
    auto* price = panel()->rows().at(0)->findChild<QPushButton*>(QStringLiteral("linePrice"));
    ASSERT_NE(price, nullptr);
    EXPECT_EQ(price->text(), QStringLiteral("1,000 × 2"));
    price->click();
    settleUi();
    auto* field = window->findChild<QLineEdit*>(QStringLiteral("priceField"));
    ASSERT_NE(field, nullptr);
    // The dialog's field shows the bare number, without the thousands separator used on the line,
    // so it can be edited directly.
    EXPECT_EQ(field->text(), QStringLiteral("1000"));
    EXPECT_EQ(window->findChild<QLabel*>(QStringLiteral("priceDialogTitle"))->text(),
        QStringLiteral("Bei ya Sabuni"));
    EXPECT_EQ(window->findChild<QLabel*>(QStringLiteral("priceDialogNote"))->text(),
        QStringLiteral("Bei ya stock: 1,000 TZS. Inabadilika kwa mauzo haya tu."));
    field->setText(QStringLiteral("900"));
    window->findChild<QPushButton*>(QStringLiteral("priceApply"))->click();
    settleUi();
    ASSERT_EQ(pos->cart().size(), 1);
    EXPECT_EQ(pos->cart()[0].price, 900);

    // The first line now has its own price, so an add at the stock price starts a second line.
    // Both count for stock, 2 + 1 = 3, and the subtotal is 1,800 + 1,000 = 2,800.
    pos->add(soap);
    ASSERT_EQ(pos->cart().size(), 2);
    EXPECT_EQ(pos->cart()[1].quantity, 1);
    // No value means that the line follows the product's own price; only an override is stored.
    EXPECT_FALSE(pos->cart()[1].price.has_value());
    EXPECT_EQ(pos->inCart(*soap), 3);
    EXPECT_EQ(pos->subtotal(), 2 * 900 + 1000);
    EXPECT_TRUE(panel()
                    ->rows()
                    .at(0)
                    ->findChild<QPushButton*>(QStringLiteral("linePrice"))
                    ->property("otherPrice")
                    .toBool());

    // Two more on the override line would pass the stock of 4.
    pos->setQty(0, 4);
    EXPECT_EQ(lastToast(), QStringLiteral("Stock haitoshi: Sabuni imebaki 4"));
    // 4 here and 1 on the other line make 5, over the stock of 4. The change is dropped, not cut
    // down to the 3 that would fit.
    EXPECT_EQ(pos->cart()[0].quantity, 2);
    // 3 + 1 is exactly the stock, which is still allowed.
    pos->setQty(0, 3);
    EXPECT_EQ(pos->inCart(*soap), 4);

    // Back at the stock price the line merges with later adds again.
    pos->setQty(1, 0);
    // Setting a quantity of 0 removes the line, which leaves only the one at 900.
    ASSERT_EQ(pos->cart().size(), 1);
    panel()->rows().at(0)->findChild<QPushButton*>(QStringLiteral("linePrice"))->click();
    settleUi();
    window->findChild<QLineEdit*>(QStringLiteral("priceField"))->setText(QStringLiteral("1000"));
    window->findChild<QPushButton*>(QStringLiteral("priceApply"))->click();
    settleUi();
    // 1,000 equals the stock price, so it is stored as no override rather than as an override of
    // the same amount. The merge below depends on that.
    EXPECT_FALSE(pos->cart()[0].price.has_value());
    pos->add(soap);
    ASSERT_EQ(pos->cart().size(), 1);
    // The 3 already on the line plus the new one, again the whole stock.
    EXPECT_EQ(pos->cart()[0].quantity, 4);
}

TEST_F(PosCartTest, PriceDialogCancelledOrZeroChangesNothing)
{
    auto soap = goods(QStringLiteral("Sabuni"), 1000, 4);
    openPos();
    pos->add(soap);
    // A blank price is refused in the dialog, which stays open.
    panel()->rows().at(0)->findChild<QPushButton*>(QStringLiteral("linePrice"))->click();
    settleUi();
    // Emptied, not set to 0: the two are handled differently, as the second half of the test
    // shows.
    window->findChild<QLineEdit*>(QStringLiteral("priceField"))->clear();
    window->findChild<QPushButton*>(QStringLiteral("priceApply"))->click();
    settleUi();
    auto* error = window->findChild<QLabel*>(QStringLiteral("priceError"));
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(error->text(), QStringLiteral("Weka bei"));
    window->findChild<QPushButton*>(QStringLiteral("priceCancel"))->click();
    settleUi();
    // The label belongs to the dialog, so its absence shows that Cancel closed the dialog.
    EXPECT_EQ(window->findChild<QLabel*>(QStringLiteral("priceError")), nullptr);
    EXPECT_FALSE(pos->cart()[0].price.has_value());

    panel()->rows().at(0)->findChild<QPushButton*>(QStringLiteral("linePrice"))->click();
    settleUi();
    window->findChild<QLineEdit*>(QStringLiteral("priceField"))->setText(QStringLiteral("0"));
    window->findChild<QPushButton*>(QStringLiteral("priceApply"))->click();
    settleUi();
    // Applying 0 leaves the line at its stock price; it does not make the item free.
    EXPECT_FALSE(pos->cart()[0].price.has_value());
    panel()->rows().at(0)->findChild<QPushButton*>(QStringLiteral("linePrice"))->click();
    settleUi();
    window->findChild<QLineEdit*>(QStringLiteral("priceField"))->setText(QStringLiteral("700"));
    window->findChild<QPushButton*>(QStringLiteral("priceCancel"))->click();
    settleUi();
    // A valid price was typed this time, but Cancel throws it away.
    EXPECT_FALSE(pos->cart()[0].price.has_value());
    // The refusal of the blank price was shown inside the dialog, so it did not raise a toast as
    // well.
    EXPECT_TRUE(toasts().isEmpty());
}

// Keys go to the window's focus widget once the dialog has opened, with its
// opening animation running or instant.
TEST_F(PosCartTest, PriceDialogTakesTheTypedPriceAndEnterAppliesIt)
{
    auto soap = goods(QStringLiteral("Sabuni"), 1000, 4);
    openPos();
    pos->add(soap);
    struct Case
    {
        bool animated;
        const char* typed;
        qint64 price;
    };
    for (const Case c : {Case{true, "850", 850}, Case{false, "900", 900}}) {
        SCOPED_TRACE(c.animated ? "animated" : "instant");
        // The argument means "instant", so it is the opposite of `animated`. The setting lasts for
        // one round, until the object goes out of scope.
        ui::ScopedInstantAnimations animations(!c.animated);
        QTest::mouseClick(
            panel()->rows().at(0)->findChild<QPushButton*>(QStringLiteral("linePrice")), Qt::LeftButton);
        // The price shown is selected: typing replaces it.
        ASSERT_NO_FATAL_FAILURE(typeAndEnter(window.get(), QString::fromLatin1(c.typed)));
        // The closing may still be animating after Enter. The cart is read only once no overlay is
        // left.
        ASSERT_TRUE(waitWithTimers([this] { return !overlaysOpened(window.get()); }));
        ASSERT_EQ(pos->cart().size(), 1);
        // The second round starts from the 850 left by the first, so it also shows that an
        // override can be replaced.
        EXPECT_EQ(pos->cart()[0].price, std::optional<qint64>(c.price));
    }
    // A blank price and Enter: the refusal, the dialog stays.
    {
        ui::ScopedInstantAnimations animations(false);
        QTest::mouseClick(
            panel()->rows().at(0)->findChild<QPushButton*>(QStringLiteral("linePrice")), Qt::LeftButton);
        ASSERT_TRUE(waitForOverlayOpened(window.get()));
        // One Backspace is enough to empty the field, because the price is selected when the
        // dialog opens.
        pressInFocus(Qt::Key_Backspace);
        pressInFocus(Qt::Key_Return);
        auto* error = window->findChild<QLabel*>(QStringLiteral("priceError"));
        ASSERT_NE(error, nullptr);
        EXPECT_TRUE(error->isVisible());
        EXPECT_TRUE(overlaysOpened(window.get()));
        EXPECT_TRUE(keepScreenshot(window.get(), QStringLiteral("pos_price_blank_1366x768.png")));
        typeIntoFocus(QStringLiteral("750"));
        // The first new input takes the error away; it does not wait for the next Enter.
        EXPECT_FALSE(error->isVisible());
        pressInFocus(Qt::Key_Return);
        ASSERT_TRUE(waitWithTimers([this] { return !overlaysOpened(window.get()); }));
    }
    pos->save();
    settleUi();
    ASSERT_EQ(device->ledger->salesHistory().size(), 1);
    const SaleEntry& sale = *device->ledger->salesHistory().front();
    ASSERT_EQ(sale.items.size(), 1);
    // The sale records the price agreed on the line, 750, and not the product's 1,000.
    EXPECT_EQ(sale.items[0].sellingPrice, 750);
}

// Quick clicks on a tile as the window system delivers them: the second
// press of a quick pair comes as a double-click. Each is one more in the cart.
TEST_F(PosCartTest, EveryQuickClickOnATileAddsOne)
{
    // The stock of 10 is above the 4 clicks of the longest round, so the stock limit cannot hide a
    // lost or doubled click.
    goods(QStringLiteral("Sukari"), 3000, 10);
    openPos();
    PosProductGrid* grid = pos->grid();
    ASSERT_EQ(grid->count(), 1);
    const QPoint at = grid->tileRect(0).center();
    for (const int clicks : {1, 2, 3, 4}) {
        SCOPED_TRACE(clicks);
        // Emptied before each round, so the quantity afterwards is that round's clicks alone.
        pos->clearCart();
        quickClicks(grid->viewport(), at, clicks);
        settleUi();
        ASSERT_EQ(pos->cart().size(), 1);
        EXPECT_EQ(pos->cart()[0].quantity, clicks);
    }
}

// However the price dialog closes, the next keys land in the search, as
// after a tile tap or a search, not on the line's price text that opened it.
TEST_F(PosCartTest, KeysAfterThePriceDialogClosesGoToTheSearch)
{
    auto soap = goods(QStringLiteral("Sabuni"), 1000, 4);
    // Gives the "Cha" typed below a product to match.
    goods(QStringLiteral("Chai"), 2000, 4);
    openPos();
    pos->add(soap);
    // The rows build on each other and must keep their order. The first two set 900 and then 800;
    // Ghairi drops its typed 700 and Escape types nothing, so both must still find 800.
    const struct
    {
        const char* name;
        std::function<void()> close;
        std::optional<qint64> price;
    } cases[] = {
        {"Weka",
            [this] {
                typeIntoFocus(QStringLiteral("900"));
                QTest::mouseClick(
                    window->findChild<QPushButton*>(QStringLiteral("priceApply")), Qt::LeftButton);
            },
            900},
        {"Enter",
            [] {
                typeIntoFocus(QStringLiteral("800"));
                pressInFocus(Qt::Key_Return);
            },
            800},
        {"Ghairi",
            [this] {
                typeIntoFocus(QStringLiteral("700"));
                QTest::mouseClick(
                    window->findChild<QPushButton*>(QStringLiteral("priceCancel")), Qt::LeftButton);
            },
            800},
        {"Escape", [] { pressInFocus(Qt::Key_Escape); }, 800},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The round before left "Cha" in the search; without this the next one would read
        // "ChaCha".
        pos->clearSearch();
        QTest::mouseClick(
            panel()->rows().at(0)->findChild<QPushButton*>(QStringLiteral("linePrice")), Qt::LeftButton);
        ASSERT_TRUE(waitForOverlayOpened(window.get()));
        c.close();
        ASSERT_TRUE(waitWithTimers([this] { return !overlaysOpened(window.get()); }));
        settleUi();
        ASSERT_EQ(pos->cart().size(), 1);
        EXPECT_EQ(pos->cart()[0].price, c.price);

        // The keys go to whatever widget has the focus now, not straight to the search field,
        // since where the focus went is the point of the test.
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr) << "the keys would go nowhere";
        type(focus, QStringLiteral("Cha"));
        EXPECT_EQ(pos->searchField()->text(), QStringLiteral("Cha"));
        EXPECT_EQ(pos->query(), QStringLiteral("Cha"));
        // Comparing addresses picks out the first row, so the screenshots are taken once and not
        // in each round.
        if (&c == &cases[0]) {
            EXPECT_TRUE(
                keepScreenshotsAtBothSizes(window.get(), QStringLiteral("pos_typed_after_price_dialog")));
        }
    }
}

TEST_F(PosCartTest, PlusMinusAndRemoveButtonsChangeTheLine)
{
    auto soap = goods(QStringLiteral("Sabuni"), 1000, 2);
    auto salt = goods(QStringLiteral("Chumvi"), 500, 9);
    openPos();
    pos->add(soap);
    pos->add(salt);
    // Looks the row up again on each call. Lines come and go during the test, so a kept pointer
    // could belong to a line that is no longer there.
    auto row = [this](int i) { return panel()->rows().at(i); };
    row(0)->findChild<QAbstractButton*>(QStringLiteral("qtyPlus"))->click();
    settleUi();
    EXPECT_EQ(pos->cart()[0].quantity, 2);
    EXPECT_EQ(row(0)->findChild<QLabel*>(QStringLiteral("lineTotal"))->text(), QStringLiteral("2,000"));
    // The line already holds both pieces in stock, so this third one is refused.
    row(0)->findChild<QAbstractButton*>(QStringLiteral("qtyPlus"))->click();
    settleUi();
    EXPECT_EQ(lastToast(), QStringLiteral("Stock haitoshi: Sabuni imebaki 2"));
    // Two steps down take the line from 2 through 1 to 0, which removes it. Row 0 is then the
    // salt, and that is the line the remove button acts on below.
    row(0)->findChild<QAbstractButton*>(QStringLiteral("qtyMinus"))->click();
    row(0)->findChild<QAbstractButton*>(QStringLiteral("qtyMinus"))->click();
    settleUi();
    ASSERT_EQ(pos->cart().size(), 1);
    EXPECT_EQ(pos->cart()[0].product->name, QStringLiteral("Chumvi"));
    EXPECT_EQ(row(0)->findChild<QAbstractButton*>(QStringLiteral("lineRemove"))->toolTip(),
        QStringLiteral("Ondoa"));
    row(0)->findChild<QAbstractButton*>(QStringLiteral("lineRemove"))->click();
    settleUi();
    EXPECT_TRUE(pos->cart().isEmpty());
    EXPECT_EQ(panel()->emptyState()->isVisible(), true);
}

TEST_F(PosCartTest, SearchEnterAddsOnlyAnUnambiguousProduct)
{
    // 4001 is the barcode of the milk and also part of the name "Mkate 4001", so that search has
    // two candidates.
    goods(QStringLiteral("Maziwa Fresh"), 1500, 10, QStringLiteral("Vinywaji"), QStringLiteral("4001"));
    goods(QStringLiteral("Maji Kilimanjaro"), 800, 10, QStringLiteral("Vinywaji"), QStringLiteral("4002"));
    goods(QStringLiteral("Mkate 4001"), 2000, 10, QStringLiteral("Vyakula"), QStringLiteral("7777"));
    goods(QStringLiteral("Biskuti"), 500, 10, QStringLiteral("Vyakula"), QStringLiteral("ABC-123"));
    openPos();

    struct Case
    {
        QString typed;
        QString added; // "" = the toast and the text stays
    };
    // "ma" fits both Maziwa and Maji, so Enter will not choose between them. "zzz" fits nothing
    // and gets the same answer. Spaces around a word do not stop a match, and neither does the
    // case of the letters.
    const Case cases[] = {
        {QStringLiteral("fresh"), QStringLiteral("Maziwa Fresh")},
        {QStringLiteral("  kilimanjaro "), QStringLiteral("Maji Kilimanjaro")},
        {QStringLiteral("ma"), QString()},
        {QStringLiteral("4001"), QStringLiteral("Maziwa Fresh")}, // the barcode wins over a name holding it
        {QStringLiteral("abc-123"), QStringLiteral("Biskuti")}, // one product left by the filter
        {QStringLiteral("zzz"), QString()},
    };
    for (const Case& c : cases) {
        pos->clearCart();
        pos->searchField()->setText(c.typed);
        settleUi();
        // The query is kept exactly as typed, spaces included; they are only ignored when
        // matching.
        EXPECT_EQ(pos->query(), c.typed);
        // The last toast may come from an earlier round, so only an unchanged count proves that a
        // successful add said nothing.
        const int before = toasts().size();
        pressEnter(pos->searchField());
        if (c.added.isEmpty()) {
            EXPECT_TRUE(pos->cart().isEmpty()) << c.typed.toStdString();
            EXPECT_EQ(lastToast(), QStringLiteral("Chagua bidhaa kwenye orodha")) << c.typed.toStdString();
            EXPECT_EQ(pos->searchField()->text(), c.typed);
        } else {
            ASSERT_EQ(pos->cart().size(), 1) << c.typed.toStdString();
            EXPECT_EQ(pos->cart()[0].product->name, c.added);
            EXPECT_EQ(toasts().size(), before);
            // After an add the search is empty and ready for the next product. After a refusal the
            // text stays, so the seller can type on.
            EXPECT_EQ(pos->searchField()->text(), QString());
            EXPECT_EQ(pos->query(), QString());
        }
        // Holds for both outcomes: Enter does not move the focus away.
        EXPECT_EQ(QApplication::focusWidget(), pos->searchField());
    }
    // Empty search: Enter does nothing.
    pos->clearCart();
    pos->clearSearch();
    const int before = toasts().size();
    pressEnter(pos->searchField());
    EXPECT_EQ(toasts().size(), before);
}

TEST_F(PosCartTest, FilterMatchesNameCategoryAndWholeBarcodeOnly)
{
    goods(QStringLiteral("Sukari"), 3000, 5, QStringLiteral("Vyakula"), QStringLiteral("TDR12345"));
    goods(QStringLiteral("Chai"), 2000, 5, QStringLiteral("Vinywaji"), QStringLiteral("TDR99999"));
    goods(QStringLiteral("apple"), 2000, 5, QStringLiteral("Matunda"), QStringLiteral("X1"));
    openPos();
    auto names = [this] {
        QStringList out;
        for (const auto& p : pos->filtered()) {
            out << p->name;
        }
        return out;
    };
    // The sort ignores case: by character code the lower-case "apple" would come last, not first.
    EXPECT_EQ(
        names(), (QStringList{QStringLiteral("apple"), QStringLiteral("Chai"), QStringLiteral("Sukari")}));
    // TDR123 is only the start of Sukari's barcode, and part of a code does not count as a match.
    pos->setQuery(QStringLiteral("TDR123"));
    EXPECT_TRUE(names().isEmpty());
    EXPECT_EQ(pos->gridEmptyState()->findChild<QLabel*>() != nullptr, true);
    // The whole code matches, also in lower case.
    pos->setQuery(QStringLiteral("tdr12345"));
    EXPECT_EQ(names(), QStringList{QStringLiteral("Sukari")});
    // Unlike a barcode, a category matches by a part of it and in any case, so "VINY" finds
    // Vinywaji.
    pos->setQuery(QStringLiteral("VINY"));
    EXPECT_EQ(names(), QStringList{QStringLiteral("Chai")});
    EXPECT_EQ(pos->grid()->count(), 1);
}

TEST_F(PosCartTest, CategoryChipsFilterAndToggle)
{
    goods(QStringLiteral("Sukari"), 3000, 5, QStringLiteral("Vyakula"));
    openPos();
    EXPECT_FALSE(pos->categoryRow()->isVisible()); // one category: no row
    // The two spellings stay separate categories, as the list below shows. Capitals sort before
    // small letters there, which puts "vinywaji" after "Vyakula".
    goods(QStringLiteral("Chai"), 2000, 5, QStringLiteral("vinywaji"));
    goods(QStringLiteral("Soda"), 1000, 5, QStringLiteral("Vinywaji"));
    settleUi();
    EXPECT_TRUE(pos->categoryRow()->isVisible());
    EXPECT_EQ(pos->categories(),
        (QStringList{QStringLiteral("Vinywaji"), QStringLiteral("Vyakula"), QStringLiteral("vinywaji")}));
    auto chip = [this](const QString& label) {
        // Chips are found by an object name made of "category:" and the label. Asking again each
        // time also works if the row was rebuilt.
        return pos->findChild<ui::ChoiceChip*>(QStringLiteral("category:") + label);
    };
    ASSERT_NE(chip(QStringLiteral("Zote")), nullptr);
    EXPECT_TRUE(chip(QStringLiteral("Zote"))->isChecked());
    chip(QStringLiteral("Vinywaji"))->click();
    settleUi();
    EXPECT_EQ(pos->category(), QStringLiteral("Vinywaji"));
    EXPECT_TRUE(chip(QStringLiteral("Vinywaji"))->isChecked());
    EXPECT_FALSE(chip(QStringLiteral("Zote"))->isChecked());
    // The category filter respects case: Chai is in "vinywaji" and must not appear here.
    ASSERT_EQ(pos->grid()->count(), 1);
    EXPECT_EQ(pos->grid()->productAt(0)->name, QStringLiteral("Soda"));
    chip(QStringLiteral("Vinywaji"))->click(); // the chosen chip again clears
    settleUi();
    EXPECT_FALSE(pos->category().has_value());
    chip(QStringLiteral("Vyakula"))->click();
    chip(QStringLiteral("Zote"))->click();
    settleUi();
    EXPECT_FALSE(pos->category().has_value());
    // With no category chosen, all three products are back in the grid.
    EXPECT_EQ(pos->grid()->count(), 3);
}

TEST_F(PosCartTest, ScannerBurstAddsTheProductAndNeverSubmitsTheSearch)
{
    auto milk = goods(
        QStringLiteral("Maziwa"), 1500, 10, QStringLiteral("Vinywaji"), QStringLiteral("6201234567890"));
    // Shares its first eight digits with the milk's code, so only a comparison of the whole code
    // picks the right product.
    goods(QStringLiteral("Maji"), 800, 10, QStringLiteral("Vinywaji"), QStringLiteral("6201234500000"));
    openPos();
    ASSERT_EQ(QApplication::focusWidget(), pos->searchField());

    scan(QStringLiteral("6201234567890"));
    ASSERT_EQ(pos->cart().size(), 1);
    // Compares pointers: the cart holds the ledger's own record, not a copy of it.
    EXPECT_EQ(pos->cart()[0].product, milk);
    EXPECT_EQ(pos->cart()[0].quantity, 1);
    EXPECT_EQ(pos->searchField()->text(), QString());
    EXPECT_EQ(pos->query(), QString());
    // A scan ends with Enter, and this is the text that the search's own Enter gives when it
    // cannot choose. Its absence shows that the scan did not reach the search.
    EXPECT_FALSE(toasts().contains(QStringLiteral("Chagua bidhaa kwenye orodha")));
    // One scan plays the scanner sound exactly once and no other.
    EXPECT_EQ(sounds.record.played, QStringList{QString::fromLatin1(NotificationService::kScannerSound)});

    // Text typed before the scan stays; only the code is cut off.
    type(pos->searchField(), QStringLiteral("ma"));
    scan(QStringLiteral("6201234567890"));
    EXPECT_EQ(pos->cart()[0].quantity, 2);
    EXPECT_EQ(pos->searchField()->text(), QStringLiteral("ma"));
    EXPECT_EQ(pos->query(), QStringLiteral("ma"));

    pos->clearSearch();
    scan(QStringLiteral("5550001112223"));
    // An unknown code is named in the message and leaves the cart as it was.
    EXPECT_EQ(lastToast(),
        QStringLiteral("Barcode 5550001112223 haipo kwenye stock. Iongeze kwanza kwenye bidhaa."));
    EXPECT_EQ(pos->cart()[0].quantity, 2);

    // The same digits typed by a person go to the search's Enter instead.
    type(pos->searchField(), QStringLiteral("6201234567890"));
    pressEnter(pos->searchField());
    // The search finds the same product by its whole barcode, so the line goes from 2 to 3.
    EXPECT_EQ(pos->cart()[0].quantity, 3);
}

TEST_F(PosCartTest, ScanWithLettersIntoTheDiscountFieldKeepsItsDigits)
{
    goods(QStringLiteral("Kalamu"), 300, 10, QStringLiteral("Vifaa"), QStringLiteral("AB12CD34"));
    openPos();
    pos->discountField()->setFocus();
    settleUi();
    scan(QStringLiteral("AB12CD34"));
    ASSERT_EQ(pos->cart().size(), 1);
    // The field accepts digits only, so AB12CD34 leaves 1234 behind. The product is still added
    // and the focus goes on to the search.
    EXPECT_EQ(pos->discountField()->text(), QStringLiteral("1234"));
    EXPECT_EQ(QApplication::focusWidget(), pos->searchField());

    // In the note field the whole code is typed and cut off again.
    pos->noteField()->setText(QStringLiteral("kwa "));
    pos->noteField()->setFocus();
    settleUi();
    scan(QStringLiteral("AB12CD34"));
    // The text that stood before the code is kept, down to its trailing space.
    EXPECT_EQ(pos->noteField()->text(), QStringLiteral("kwa "));
    EXPECT_EQ(pos->cart()[0].quantity, 2);
}

TEST_F(PosCartTest, ScanWhileADialogHasTheFocusIsLeftToTheDialog)
{
    auto pen = goods(QStringLiteral("Kalamu"), 300, 10, QStringLiteral("Vifaa"), QStringLiteral("99887766"));
    openPos();
    pos->add(pen);
    panel()->rows().at(0)->findChild<QPushButton*>(QStringLiteral("linePrice"))->click();
    settleUi();
    auto* field = window->findChild<QLineEdit*>(QStringLiteral("priceField"));
    ASSERT_NE(field, nullptr);
    // Emptied so that the scanned digits alone make up the price, without the 300 in front.
    field->clear();
    field->setFocus();
    // With the focus in the dialog, the screen behind it must not treat the keys as a scan.
    EXPECT_FALSE(pos->scanActive());
    scan(QStringLiteral("99887766"));
    // The Enter reached the dialog, which took the digits as the price.
    EXPECT_EQ(pos->cart().size(), 1);
    EXPECT_EQ(pos->cart()[0].quantity, 1);
    EXPECT_EQ(pos->cart()[0].price, 99887766);
}

TEST_F(PosCartTest, EscEmptiesTheSearchAndKeepsTheFocusThere)
{
    goods(QStringLiteral("Sukari"), 3000, 5);
    openPos();
    type(pos->searchField(), QStringLiteral("suk"));
    settleUi();
    EXPECT_EQ(pos->grid()->count(), 1);
    // Escape is pressed in the note field on purpose: it has to empty the search and bring the
    // focus back from elsewhere on the screen too.
    pos->noteField()->setFocus();
    QTest::keyClick(pos->noteField(), Qt::Key_Escape);
    settleUi();
    EXPECT_EQ(pos->searchField()->text(), QString());
    EXPECT_EQ(pos->query(), QString());
    EXPECT_EQ(QApplication::focusWidget(), pos->searchField());
}

TEST_F(PosCartTest, CustomerDisplayFollowsTheTotalOnly)
{
    // A price of 0 lets the cart change while the total stays the same.
    auto free = goods(QStringLiteral("Mfuko"), 0, 10);
    auto soap = goods(QStringLiteral("Sabuni"), 1000, 10);
    openPos();
    // Opening the screen has already sent one idle message, which the later checks skip with
    // mid(1).
    EXPECT_EQ(fakes.display(), QStringList{QStringLiteral("idle")});
    EXPECT_TRUE(fakes.events.contains(QStringLiteral("connect")));
    pos->add(free); // total stays 0: nothing sent
    EXPECT_EQ(fakes.display(), QStringList{QStringLiteral("idle")});
    pos->add(soap);
    pos->add(soap);
    // Each message gives the name, the unit price and the new total, so the second soap shows 1000
    // and then 2000.
    EXPECT_EQ(fakes.display().mid(1),
        (QStringList{QStringLiteral("cart Sabuni 1000 1000"), QStringLiteral("cart Sabuni 1000 2000")}));
    // A price change that keeps the total sends nothing; the discount does.
    pos->discountField()->setText(QStringLiteral("500"));
    settleUi();
    // The total is now 2,000 - 500 = 1,500, and a change of discount alone is enough to send it.
    EXPECT_EQ(fakes.display().last(), QStringLiteral("cart Sabuni 1000 1500"));
    // After a sale the thank-you text stays until the cart fills again.
    pos->save();
    settleUi();
    EXPECT_EQ(fakes.display().last(), QStringLiteral("paid 1500"));
    EXPECT_TRUE(pos->displayShowsPaid());
    pos->add(soap);
    // The total is the full 1,000, so the discount of 500 did not carry over into the next sale.
    EXPECT_EQ(fakes.display().last(), QStringLiteral("cart Sabuni 1000 1000"));
    EXPECT_FALSE(pos->displayShowsPaid());
    pos->clearCart();
    // Emptying the cart without a sale goes back to the idle text, not to the thank-you.
    EXPECT_EQ(fakes.display().last(), QStringLiteral("idle"));
}

} // namespace
} // namespace tendaro::test
