// Numbers too large for a shop typed into the stock forms: each form refuses
// them with its message and stores nothing, and takes the largest accepted
// number as typed.
#include "stock_test_support.h"

#include "features/inventory/add_product_page.h"
#include "features/inventory/add_service_page.h"
#include "features/inventory/add_stock_page.h"
#include "features/inventory/edit_product_page.h"
#include "features/inventory/form_parts.h"
#include "features/inventory/option_list.h"
#include "features/inventory/stock_loss_sheet.h"
#include "models/customer.h"
#include "screenshots.h"
#include "widgets/chips.h"
#include "widgets/money_field.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace tendaro;
using namespace tendaro::inventory;
using namespace tendaro::test;

namespace {

// Twenty digits go past the largest qint64, 9,223,372,036,854,775,807, so this value tries how a
// form copes with text that has no 64-bit result. kMoneyAbove and kQuantityAbove do fit a qint64
// and so try the form's own bound instead.
const QString kTwentyDigits = QStringLiteral("12345678901234567890");
// The largest money amount and quantity a form takes, and one above each.
const QString kMoneyMax = QStringLiteral("999999999999");
const QString kMoneyAbove = QStringLiteral("1000000000000");
const QString kQuantityMax = QStringLiteral("999999999");
const QString kQuantityAbove = QStringLiteral("1000000000");
// Compared letter for letter with what the product, edit and add-stock forms show. The service
// form, the loss sheet and the paid-now field word their refusals differently, so their tests pass
// their own text to moneyValues or quantityValues.
const QString kTooBig = QStringLiteral("Namba ni kubwa mno");

// One typed value and what the form makes of it: refused with `refusal`, or
// saved as `saved`.
struct Typed
{
    QString text;
    // The tests branch on this being empty, so a refusal listed without its message would be
    // checked as an accepted value.
    QString refusal; // empty: accepted
    // Read for accepted values only. A refused one leaves it 0, and the tests then check that
    // nothing was stored or that the old figures still stand.
    qint64 saved = 0;
};

// The three values every money field is tried with, `refusal` its message.
QList<Typed> moneyValues(const QString& refusal)
{
    // The middle entry gets an empty refusal whatever the caller passes, so each field sees a
    // refusal, a save and a refusal again. The two ends sit one apart: 999,999,999,999 is taken
    // and 1,000,000,000,000 is not.
    return {{kTwentyDigits, refusal}, {kMoneyMax, {}, 999'999'999'999}, {kMoneyAbove, refusal}};
}
QList<Typed> quantityValues(const QString& refusal)
{
    return {{kTwentyDigits, refusal}, {kQuantityMax, {}, 999'999'999}, {kQuantityAbove, refusal}};
}

} // namespace

// Drives the forms through mouse and key events and lets the UI settle after each, so that the
// checks see the finished state. GoogleTest builds a new fixture for each test, but the rounds of
// a loop inside one test share the window and the ledger. They therefore leave the form at the end
// and use a new product name or put p1 afresh, except where stock is meant to carry over.
class NumberBoundsTest : public StockScreenTest
{
protected:
    // Returns the page it was given, so a test can build and push it in one expression. Callers
    // keep the result in a QPointer, which turns null if the page is destroyed, for instance once
    // a save has closed the form.
    template <class Page> Page* pushed(Page* page)
    {
        auto task = root->push(page, ui::RouteSettings{QString(), ui::RouteTransition::None});
        Q_UNUSED(task);
        settleUi();
        return page;
    }
    // Types the way a user does: focus, then key presses.
    void typeInto(QLineEdit* field, const QString& text)
    {
        field->setFocus();
        // Clears what the field holds before typing. Without this, "9" typed after "99999999"
        // would read 999999999 instead of 9.
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        // Key presses pass through the field's validator and emit textEdited; setText would do
        // neither, and a form that listens to typing would not react.
        QTest::keyClicks(field, text);
        settleUi();
    }
    void click(QAbstractButton* button)
    {
        // A failed ASSERT here leaves only this helper. The calling test is marked as failed but
        // runs on, which is why later checks can fail as well when a button was not found.
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        settleUi();
    }
    void chooseUnit(AddProductPage* page)
    {
        QTest::mouseClick(page->unitRow(), Qt::LeftButton);
        settleUi();
        QWidget* sheet = overlay("unitSheet");
        ASSERT_NE(sheet, nullptr);
        // Returns right after the click, since choosing an entry may close the sheet and the
        // remaining pointers in the list could then be dangling. Reaching the end of the loop
        // means the sheet offered no PCS.
        for (auto* entry : sheet->findChildren<OptionEntry*>()) {
            if (entry->text() == QStringLiteral("PCS")) {
                click(entry);
                return;
            }
        }
        FAIL() << "no PCS";
    }
    void leave()
    {
        // Works whether the save closed the form or a refusal left it open, so both kinds of round
        // end on the first page.
        root->popToFirst();
        settleUi();
    }
    // The toasts shown since `before` toasts were on the window.
    QStringList newToasts(qsizetype before) const { return toasts().mid(before); }
};

// Types into one numeric field per form and leaves the other numbers alone, so a refusal can only
// come from that field. Seven fields with three values each make 21 forms, named Bidhaa 1 to
// Bidhaa 21.
TEST_F(NumberBoundsTest, ProductFormRefusesNumbersTooLargeAndSavesTheLargestAccepted)
{
    // Set before the first form is built, because the rounds marked pharmacy click the form's
    // pharmacy switch before they type.
    device->ledger->updateTdrType(QStringLiteral("Pharmacy & Dawa"));
    using Field = QLineEdit* (*)(AddProductPage*);
    using Saved = qint64 (*)(const Product&);
    // Holds functions rather than widgets, because each round builds a new page and the field has
    // to be looked up in it again.
    struct Input
    {
        const char* name;
        Field field;
        Saved saved;
        bool money;
        bool pharmacy;
    };
    // The lambdas name QLineEdit* as their return type because a lambda converts only to a
    // function pointer with exactly the same return type. An accessor that returns a subclass of
    // QLineEdit still fits the table this way.
    const Input inputs[] = {
        {"openingStock", [](AddProductPage* p) -> QLineEdit* { return p->stockField(); },
            [](const Product& p) { return p.stock; }, false, false},
        {"buyingPrice", [](AddProductPage* p) -> QLineEdit* { return p->buyingField(); },
            [](const Product& p) { return p.buyingPrice; }, true, false},
        {"sellingPrice", [](AddProductPage* p) -> QLineEdit* { return p->sellingField(); },
            [](const Product& p) { return p.sellingPrice; }, true, false},
        {"stripPrice", [](AddProductPage* p) -> QLineEdit* { return p->stripPriceField(); },
            [](const Product& p) { return p.stripPrice; }, true, true},
        {"tabletPrice", [](AddProductPage* p) -> QLineEdit* { return p->tabletPriceField(); },
            [](const Product& p) { return p.tabletPrice; }, true, true},
        {"stripsPerBox", [](AddProductPage* p) -> QLineEdit* { return p->stripsField(); },
            [](const Product& p) { return p.stripsPerBox; }, false, true},
        {"tabletsPerStrip", [](AddProductPage* p) -> QLineEdit* { return p->tabletsField(); },
            [](const Product& p) { return p.tabletsPerStrip; }, false, true},
    };
    int n = 0;
    for (const Input& input : inputs) {
        for (const Typed& typed : input.money ? moneyValues(kTooBig) : quantityValues(kTooBig)) {
            SCOPED_TRACE(std::string(input.name) + " " + typed.text.toStdString());
            // A new name for each round: productNamed searches the whole ledger, so a product
            // saved in an earlier round would otherwise pass for one saved in this round.
            const QString name = QStringLiteral("Bidhaa %1").arg(++n);
            QPointer page = pushed(new AddProductPage(context));
            chooseUnit(page);
            typeInto(page->nameField(), name);
            if (input.pharmacy) {
                click(page->pharmacySwitch());
            }
            QLineEdit* field = input.field(page);
            typeInto(field, typed.text);
            // Counted just before the save, so that newToasts leaves out what earlier rounds put
            // on the window.
            const qsizetype before = toasts().size();
            click(page->saveButton());
            const auto saved = productNamed(name);
            if (typed.refusal.isEmpty()) {
                // Stops the whole test when nothing was saved, before the next line dereferences
                // the pointer.
                ASSERT_NE(saved, nullptr);
                EXPECT_EQ(input.saved(*saved), typed.saved);
            } else {
                EXPECT_EQ(saved, nullptr);
                EXPECT_EQ(newToasts(before), QStringList{typed.refusal});
                // isNull comes first so that isRouteClosed is not called with a page that is
                // already gone.
                EXPECT_FALSE(page.isNull() || ui::isRouteClosed(page)) << "the form stays open";
                EXPECT_EQ(window->focusWidget(), field) << "the refused field has the focus";
            }
            leave();
        }
    }
}

// Each number is within its own bound here, and only their product decides. 999,999 x 1,000,000 is
// 999,999,000,000 and still an amount; one more unit gives 1,000,000,000,000, one above the
// largest. The last case comes to about 10^21, which a 64-bit multiplication cannot hold.
TEST_F(NumberBoundsTest, ProductFormRefusesAnOpeningStockWorthMoreThanAnAmount)
{
    // The report: stock and price each just typeable, the batch's worth far beyond.
    const struct
    {
        const char* stock;
        const char* price;
        bool saved;
    } cases[] = {
        {"999999", "1000000", true}, // 999,999,000,000 TZS
        {"1000000", "1000000", false}, // 10^12 TZS
        {"999999999", "999999999999", false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stock);
        // Runs every case once with the price as buying price and once as selling price, the other
        // field left untouched, so either price alone must be enough to refuse the stock.
        for (const bool buying : {true, false}) {
            const QString name = QStringLiteral("Mzigo %1").arg(++n);
            QPointer page = pushed(new AddProductPage(context));
            chooseUnit(page);
            typeInto(page->nameField(), name);
            typeInto(page->stockField(), QString::fromLatin1(c.stock));
            typeInto(buying ? page->buyingField() : page->sellingField(), QString::fromLatin1(c.price));
            const qsizetype before = toasts().size();
            click(page->saveButton());
            const auto saved = productNamed(name);
            EXPECT_EQ(saved != nullptr, c.saved) << buying;
            if (!c.saved) {
                EXPECT_EQ(newToasts(before), QStringList{kTooBig});
                // The focus goes to the stock, not to the price, although the two only fail
                // together.
                EXPECT_EQ(window->focusWidget(), page->stockField());
            }
            leave();
        }
    }
}

TEST_F(NumberBoundsTest, ServiceFormRefusesAPriceTooLargeWithItsOwnMessage)
{
    int n = 0;
    for (const Typed& typed : moneyValues(QStringLiteral("Weka namba sahihi"))) {
        SCOPED_TRACE(typed.text.toStdString());
        const QString name = QStringLiteral("Huduma %1").arg(++n);
        QPointer page = pushed(new AddServicePage(context));
        typeInto(page->nameField(), name);
        typeInto(page->priceField(), typed.text);
        click(page->saveButton());
        const auto saved = productNamed(name);
        if (typed.refusal.isEmpty()) {
            ASSERT_NE(saved, nullptr);
            EXPECT_EQ(saved->sellingPrice, typed.saved);
        } else {
            EXPECT_EQ(saved, nullptr);
            // This form reports in a label instead of a toast. The page is used after the save
            // only in this branch, where the refusal has to leave it open.
            EXPECT_TRUE(page->priceErrorLabel()->isVisible());
            EXPECT_EQ(page->priceErrorLabel()->text(), typed.refusal);
        }
        leave();
    }
}

TEST_F(NumberBoundsTest, EditFormRefusesPricesAndAddedStockTooLarge)
{
    using Field = QLineEdit* (*)(EditProductPage*);
    struct Input
    {
        const char* name;
        Field field;
        bool money;
    };
    const Input inputs[] = {
        {"selling", [](EditProductPage* p) -> QLineEdit* { return p->sellingField(); }, true},
        {"buying", [](EditProductPage* p) -> QLineEdit* { return p->buyingField(); }, true},
        {"addStock", [](EditProductPage* p) -> QLineEdit* { return p->stockField(); }, false},
    };
    for (const Input& input : inputs) {
        for (const Typed& typed : input.money ? moneyValues(kTooBig) : quantityValues(kTooBig)) {
            SCOPED_TRACE(std::string(input.name) + " " + typed.text.toStdString());
            // An accepted round changes p1, so it is removed and put again. Each round then starts
            // from both prices at 1 and a stock of 0, the figures that the refused branch expects
            // to find unchanged.
            device->ledger->deleteProductById(QStringLiteral("p1"));
            // Priced 1 so that the largest quantity is worth an amount.
            Product p = goodsNamed(QStringLiteral("p1"), QStringLiteral("Pini"), 0, 1);
            // The last argument of goodsNamed sets only the selling price. With both prices at 1,
            // adding 999,999,999 units is worth 999,999,999 TZS either way, so the quantity bound
            // is tried without meeting the bound on worth.
            p.buyingPrice = 1;
            put(p);
            QPointer page = pushed(new EditProductPage(context, *heldProduct(device->ledger.get(), p.id)));
            QLineEdit* field = input.field(page);
            typeInto(field, typed.text);
            const qsizetype before = toasts().size();
            click(page->saveButton());
            // Saving may first ask for the reason of a stock change, and reasonFix answers it so
            // that the save can go on. Rounds without the dialog pass straight through.
            if (QWidget* dialog = overlay("stockReasonDialog")) {
                click(dialog->findChild<QPushButton*>(QStringLiteral("reasonFix")));
            }
            const auto held = heldProduct(device->ledger.get(), p.id);
            ASSERT_NE(held, nullptr);
            if (typed.refusal.isEmpty()) {
                // Tells the inputs apart by their accessor: the first entry is selling, the second
                // buying, and anything else is the stock. Reordering the table means changing this
                // too. The stock began at 0, so the held stock equals the number added.
                const qint64 value = input.field == inputs[0].field ? held->sellingPrice
                    : input.field == inputs[1].field                ? held->buyingPrice
                                                                    : held->stock;
                EXPECT_EQ(value, typed.saved);
            } else {
                EXPECT_EQ(newToasts(before), QStringList{typed.refusal});
                EXPECT_EQ(overlay("stockReasonDialog"), nullptr) << "nothing is asked";
                EXPECT_EQ(held->sellingPrice, 1);
                EXPECT_EQ(held->buyingPrice, 1);
                EXPECT_EQ(held->stock, 0);
                EXPECT_EQ(window->focusWidget(), field);
            }
            leave();
        }
    }
}

// Checks the label that belongs to the typed field, and that a refusal leaves neither a batch nor
// stock behind.
TEST_F(NumberBoundsTest, AddStockRefusesNumbersTooLargeUnderTheirFields)
{
    using Field = QLineEdit* (*)(AddStockPage*);
    using Error = QLabel* (*)(AddStockPage*);
    struct Input
    {
        const char* name;
        Field field;
        Error error;
        bool money;
    };
    const Input inputs[] = {
        {"buying", [](AddStockPage* p) -> QLineEdit* { return p->buyingField(); },
            [](AddStockPage* p) { return p->buyingError(); }, true},
        {"selling", [](AddStockPage* p) -> QLineEdit* { return p->sellingField(); },
            [](AddStockPage* p) { return p->sellingError(); }, true},
        {"quantity", [](AddStockPage* p) -> QLineEdit* { return p->quantityField(); },
            [](AddStockPage* p) { return p->quantityError(); }, false},
    };
    for (const Input& input : inputs) {
        for (const Typed& typed : input.money ? moneyValues(kTooBig) : quantityValues(kTooBig)) {
            SCOPED_TRACE(std::string(input.name) + " " + typed.text.toStdString());
            device->ledger->deleteProductById(QStringLiteral("p1"));
            Product p = goodsNamed(QStringLiteral("p1"), QStringLiteral("Pini"), 0, 1);
            p.buyingPrice = 1;
            put(p);
            QPointer page = pushed(new AddStockPage(context, *heldProduct(device->ledger.get(), p.id), 1));
            typeInto(input.field(page), typed.text);
            click(page->saveButton());
            const auto held = heldProduct(device->ledger.get(), p.id);
            ASSERT_NE(held, nullptr);
            if (typed.refusal.isEmpty()) {
                // Asserted because first() must not be called on an empty list. The reference
                // taken next stays valid as long as held keeps the product alive.
                ASSERT_EQ(held->batches.size(), 1);
                const StockBatch& b = *held->batches.first();
                // Relies on buying being the first entry of the table, the reverse of the edit
                // form's test, where selling comes first.
                const qint64 value = input.money
                    ? (input.field == inputs[0].field ? b.buyingPrice : b.sellingPrice)
                    : b.quantity;
                EXPECT_EQ(value, typed.saved);
            } else {
                EXPECT_TRUE(input.error(page)->isVisible());
                EXPECT_EQ(input.error(page)->text(), typed.refusal);
                EXPECT_TRUE(held->batches.isEmpty());
                EXPECT_EQ(held->stock, 0);
            }
            leave();
        }
    }
}

TEST_F(NumberBoundsTest, AddStockRefusesABatchWorthMoreThanAnAmountAndShowsNoWrappedTotal)
{
    // The report's delivery: the summary never shows a wrapped-around total.
    put(goodsNamed(QStringLiteral("p1"), QStringLiteral("Pini"), 0, 2));
    QPointer page = pushed(
        new AddStockPage(context, *heldProduct(device->ledger.get(), QStringLiteral("p1")), std::nullopt));
    // Both numbers are within their bounds, but 99,999,999,999 x 99,999,999 is
    // 9,999,999,899,900,000,001, above the largest qint64. A total worked out in 64 bits would
    // wrap, so the summary has to stay hidden.
    typeInto(page->buyingField(), QStringLiteral("99999999999"));
    typeInto(page->quantityField(), QStringLiteral("99999999"));
    EXPECT_FALSE(page->summaryCard()->isVisibleTo(page));
    click(page->saveButton());
    EXPECT_EQ(page->quantityError()->text(), kTooBig);
    EXPECT_TRUE(heldProduct(device->ledger.get(), QStringLiteral("p1"))->batches.isEmpty());

    typeInto(page->quantityField(), QStringLiteral("9"));
    EXPECT_TRUE(page->summaryCard()->isVisibleTo(page));
    // 99,999,999,999 x 9 is 899,999,999,991, within an amount again, so the summary returns
    // without the form being reopened.
    EXPECT_EQ(page->summaryTotal()->text(), QStringLiteral("899,999,999,991 TZS"));
}

// The product costs 999,999,999,999 and one unit is delivered, so the total equals the largest
// amount. Paying exactly that is accepted, and anything above it is refused as more than the
// total, even the twenty digits.
TEST_F(NumberBoundsTest, AddStockRefusesAPaidNowTooLargeAsAboveTheTotal)
{
    // Added once, outside the loop, so the supplier's figures add up over all three rounds and
    // would show a refused delivery that was booked after all.
    device->ledger->addSupplier(Supplier{.id = QStringLiteral("s1"), .name = QStringLiteral("Juma")});
    for (const Typed& typed : moneyValues(QStringLiteral("Kiasi ulicholipa kinazidi jumla ya manunuzi."))) {
        SCOPED_TRACE(typed.text.toStdString());
        device->ledger->deleteProductById(QStringLiteral("p1"));
        Product p = goodsNamed(QStringLiteral("p1"), QStringLiteral("Pini"), 0, 1);
        p.buyingPrice = 999'999'999'999;
        put(p);
        QPointer page = pushed(new AddStockPage(context, *heldProduct(device->ledger.get(), p.id), 1));
        page->chooseSupplier(QStringLiteral("s1"));
        click(page->creditTile());
        typeInto(page->paidNowField(), typed.text);
        // The method is chosen only if the form asks for one after the amount was typed.
        if (page->methodTiles()->isVisibleTo(page)) {
            click(page->methodTile(QStringLiteral("cash")));
        }
        const qsizetype before = toasts().size();
        click(page->saveButton());
        const auto held = heldProduct(device->ledger.get(), p.id);
        if (typed.refusal.isEmpty()) {
            EXPECT_EQ(held->batches.size(), 1);
        } else {
            EXPECT_EQ(newToasts(before), QStringList{typed.refusal});
            EXPECT_TRUE(held->batches.isEmpty());
        }
        leave();
    }
    const auto& suppliers = device->ledger->suppliers();
    ASSERT_EQ(suppliers.size(), 1);
    EXPECT_EQ(suppliers.first()->totalDebt, 999'999'999'999) << "only the accepted delivery";
    // totalDebt counts the whole delivery and is not lowered by the payment, which stands in
    // paidAmount. Equal figures mean that nothing is owed.
    EXPECT_EQ(suppliers.first()->paidAmount, 999'999'999'999);
}

// The stock of 1,000,000,000 is put straight into the ledger, one above what a form takes. The
// refused 1,000,000,000 would be covered by it, so that refusal comes from the bound and not from
// a shortage. The accepted 999,999,999 leaves 1.
TEST_F(NumberBoundsTest, LossSheetRefusesAQuantityTooLargeWithItsOwnMessage)
{
    for (const Typed& typed : quantityValues(QStringLiteral("Weka idadi sahihi"))) {
        SCOPED_TRACE(typed.text.toStdString());
        device->ledger->deleteProductById(QStringLiteral("p1"));
        // Stock enough for the largest quantity, priced so that it is worth an amount.
        Product p = goodsNamed(QStringLiteral("p1"), QStringLiteral("Pini"), 1'000'000'000, 1);
        put(p);
        auto task
            = showStockLossSheet(root->currentPage(), context, *heldProduct(device->ledger.get(), p.id));
        Q_UNUSED(task);
        settleUi();
        auto* sheet = qobject_cast<StockLossSheet*>(overlay("stockLossSheet"));
        ASSERT_NE(sheet, nullptr);
        // A reason is chosen first, so that the quantity is what the save has to judge.
        click(sheet->reasonChips()->chip(StockLossSheet::reasons().first()));
        typeInto(sheet->quantityField(), typed.text);
        click(sheet->saveButton());
        const auto held = heldProduct(device->ledger.get(), p.id);
        if (typed.refusal.isEmpty()) {
            EXPECT_EQ(held->stock, 1'000'000'000 - typed.saved);
        } else {
            EXPECT_EQ(sheet->errorText()->text(), typed.refusal);
            EXPECT_EQ(held->stock, 1'000'000'000);
            // A refused sheet stays open, and the next round would otherwise open its own on top
            // of it.
            ui::closeRoute(sheet);
            settleUi();
        }
    }
}

// Starts from a stock that is already at the quantity bound, so small changes go too far: a buying
// price of 1,000,000 makes it worth 999,999,999,000,000 TZS, and one more unit makes
// 1,000,000,000. The form has to judge the held stock together with what was typed.
TEST_F(NumberBoundsTest, EditFormRefusesPricesOrStockThatTakeTheHeldStockPastTheBounds)
{
    // The report: 999,999,999 units at 1 TZS, then both prices set to the
    // largest amount with nothing added, was saved and wrapped every figure.
    const struct
    {
        const char* what;
        const char* selling; // "": left as it is
        const char* buying;
        const char* added;
        // The field that should have the focus after the refusal. When both prices are too high,
        // it is the selling price.
        QLineEdit* (*refused)(EditProductPage*);
    } cases[] = {
        {"both prices", "999999999999", "999999999999", "",
            [](EditProductPage* p) -> QLineEdit* { return p->sellingField(); }},
        {"the buying price", "", "1000000", "",
            [](EditProductPage* p) -> QLineEdit* { return p->buyingField(); }},
        {"a count past the bound", "", "", "1",
            [](EditProductPage* p) -> QLineEdit* { return p->stockField(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        device->ledger->deleteProductById(QStringLiteral("p1"));
        Product p = goodsNamed(QStringLiteral("p1"), QStringLiteral("Saruji"), 999'999'999, 1);
        p.buyingPrice = 1;
        put(p);
        QPointer page = pushed(new EditProductPage(context, *heldProduct(device->ledger.get(), p.id)));
        const std::pair<QLineEdit*, const char*> typed[] = {{page->sellingField(), c.selling},
            {page->buyingField(), c.buying}, {page->stockField(), c.added}};
        for (const auto& [field, text] : typed) {
            // Typing an empty text would clear the field, so these fields are skipped and keep
            // what the form filled in.
            if (*text != '\0') {
                typeInto(field, QString::fromLatin1(text));
            }
        }
        const qsizetype before = toasts().size();
        click(page->saveButton());
        EXPECT_EQ(newToasts(before), QStringList{kTooBig});
        // Compares addresses to recognise the first case, which works because the loop takes c by
        // reference; a copy would never match.
        if (&c == &cases[0]) {
            EXPECT_TRUE(
                keepScreenshotsAtBothSizes(window.get(), QStringLiteral("edit_product_prices_too_big")));
        }
        EXPECT_EQ(overlay("stockReasonDialog"), nullptr) << "nothing is asked";
        EXPECT_EQ(window->focusWidget(), c.refused(page));
        const auto held = heldProduct(device->ledger.get(), p.id);
        ASSERT_NE(held, nullptr);
        EXPECT_EQ(held->sellingPrice, 1);
        EXPECT_EQ(held->buyingPrice, 1);
        EXPECT_EQ(held->stock, 999'999'999);
        leave();
    }
    // A price the held stock is worth an amount at is saved.
    device->ledger->deleteProductById(QStringLiteral("p1"));
    // 999,999 units at the new price of 1,000,000 are worth 999,999,000,000 TZS, just within an
    // amount.
    put(goodsNamed(QStringLiteral("p1"), QStringLiteral("Saruji"), 999'999, 1));
    QPointer page
        = pushed(new EditProductPage(context, *heldProduct(device->ledger.get(), QStringLiteral("p1"))));
    typeInto(page->sellingField(), QStringLiteral("1000000"));
    click(page->saveButton());
    EXPECT_EQ(heldProduct(device->ledger.get(), QStringLiteral("p1"))->sellingPrice, 1'000'000);
}

// p1 is deliberately not put afresh between rounds. The first delivery fills the stock to the
// bound; the second would make 1,999,999,998 although the typed number is acceptable by itself.
TEST_F(NumberBoundsTest, DeliveriesStopAtTheQuantityBound)
{
    // The report: three deliveries of 999,999,999 made a stock of 3,000,000,044.
    Product p = goodsNamed(QStringLiteral("p1"), QStringLiteral("Pini"), 0, 1);
    p.buyingPrice = 1;
    put(p);
    for (int delivery = 1; delivery <= 3; ++delivery) {
        SCOPED_TRACE(delivery);
        // Looks the product up again, so that each form opens with the stock the earlier
        // deliveries left.
        QPointer page
            = pushed(new AddStockPage(context, *heldProduct(device->ledger.get(), p.id), std::nullopt));
        typeInto(page->quantityField(), QStringLiteral("999999999"));
        click(page->saveButton());
        const auto held = heldProduct(device->ledger.get(), p.id);
        // The same figures hold in every round: the first delivery creates them and the later ones
        // must not change them.
        EXPECT_EQ(held->stock, 999'999'999);
        EXPECT_EQ(held->batches.size(), 1);
        if (delivery > 1) {
            EXPECT_TRUE(page->quantityError()->isVisible());
            EXPECT_EQ(page->quantityError()->text(), kTooBig);
            if (delivery == 2) {
                EXPECT_TRUE(keepScreenshotsAtBothSizes(window.get(), QStringLiteral("add_stock_past_bound")));
            }
        }
        leave();
    }
}

// Nothing is saved here; the sheet has to answer to the typing alone. The order refused, accepted,
// refused shows that the message goes away and comes back in the same open sheet.
TEST_F(NumberBoundsTest, LossSheetShowsTheRefusalWhileAQuantityTooLargeIsTyped)
{
    Product p = goodsNamed(QStringLiteral("p1"), QStringLiteral("Pini"), 50, 150);
    p.buyingPrice = 100;
    put(p);
    auto task = showStockLossSheet(root->currentPage(), context, *heldProduct(device->ledger.get(), p.id));
    Q_UNUSED(task);
    settleUi();
    auto* sheet = qobject_cast<StockLossSheet*>(overlay("stockLossSheet"));
    ASSERT_NE(sheet, nullptr);
    click(sheet->reasonChips()->chip(StockLossSheet::reasons().first()));
    const struct
    {
        QString typed;
        bool refused;
    } cases[] = {{kTwentyDigits, true}, {QStringLiteral("5"), false}, {kQuantityAbove, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        typeInto(sheet->quantityField(), c.typed);
        EXPECT_EQ(sheet->errorText()->isVisible(), c.refused);
        // Exactly one of the two is on screen: the message or the estimate of the loss.
        EXPECT_EQ(sheet->infoBox()->isVisible(), !c.refused);
        if (c.refused) {
            EXPECT_EQ(sheet->errorText()->text(), QStringLiteral("Weka idadi sahihi"));
            if (&c == &cases[0]) {
                EXPECT_TRUE(
                    keepScreenshotsAtBothSizes(window.get(), QStringLiteral("loss_sheet_twenty_digits")));
            }
        } else {
            // The loss is reckoned at the buying price: 5 x 100 is 500, where the selling price of
            // 150 would give 750.
            EXPECT_TRUE(sheet->infoBox()->text().startsWith(QStringLiteral("Hasara (takriban): 500 TZS")));
        }
    }
}
