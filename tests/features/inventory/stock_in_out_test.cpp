// The edit form, the add-stock screen and the stock-loss sheet on a real
// ledger, driven through their widgets.
#include "screenshots.h"
#include "stock_test_support.h"
#include "wheel_events.h"

#include "core/widgets/snack_bar.h"
#include "features/inventory/add_stock_page.h"
#include "features/inventory/edit_product_page.h"
#include "features/inventory/form_parts.h"
#include "features/inventory/stock_loss_sheet.h"
#include "features/inventory/track_stock_switch.h"
#include "models/customer.h"
#include "widgets/chips.h"
#include "widgets/money_field.h"
#include "widgets/top_bar.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <functional>

using namespace tendaro;
using namespace tendaro::inventory;
using namespace tendaro::test;

namespace {

// Builds an untouched batch: remainingStock starts equal to quantity, so no piece counts as sold.
// A product's stock has to be set to the sum of its batches by the caller; nothing here ties the
// two together.
std::shared_ptr<StockBatch> batchOf(qint64 number, qint64 quantity, qint64 buying, const DateTime& date)
{
    return std::make_shared<StockBatch>(StockBatch{.batchNumber = number,
        .quantity = quantity,
        .buyingPrice = buying,
        .sellingPrice = 2000,
        .date = date,
        .remainingStock = quantity});
}

// Looks the button up by object name at any depth below `w`. A null `w` gives null instead of a
// crash, so the result of overlay() can be handed in directly and click() then reports the
// failure.
QPushButton* buttonIn(QWidget* w, const char* name)
{
    return w ? w->findChild<QPushButton*>(QLatin1String(name)) : nullptr;
}

// Goes by the exact visible text, for buttons that are easier to tell by label than by object
// name. Unlike buttonIn() it needs a non-null `w`; the first match wins when two buttons share a
// label.
QPushButton* buttonNamed(QWidget* w, const QString& text)
{
    for (auto* b : w->findChildren<QPushButton*>()) {
        if (b->text() == text) {
            return b;
        }
    }
    return nullptr;
}

} // namespace

// Fixture for the tests below: it opens the screens on the shared `root`, works them through key
// and mouse events and reads the result back from the ledger. Googletest builds a new fixture for
// each test, but a loop over cases inside one test shares ledger, toasts and open pages. Such
// loops therefore put their product in anew and pop back to the first page between cases.
class StockInOutTest : public StockScreenTest
{
protected:
    // "Sukari": 12 PCS over two batches, newest bought at 1,100.
    Product sukari()
    {
        // The product's own buying price (1,000) differs from the newest batch's (1,100) on
        // purpose of the checks: an expected cost of 1,100 or 1,000 tells which of the two a
        // screen took.
        Product p = goodsNamed(QStringLiteral("p1"), QStringLiteral("Sukari"), 12, 2000);
        p.buyingPrice = 1000;
        // Oldest first, 7 + 5 = 12 pieces to match the stock given above. Tests rely on this order
        // when they read the newest batch with last().
        p.batches = {batchOf(1, 7, 1000, fixedNow.add(std::chrono::hours(-48))),
            batchOf(2, 5, 1100, fixedNow.add(std::chrono::hours(-24)))};
        return p;
    }
    std::shared_ptr<const Product> held(const QString& id = QStringLiteral("p1")) const
    {
        // Asks the ledger anew at each call, so it shows what is stored now and not what a page
        // holds. It is null once the product is deleted; callers that write *held() must have put
        // the product in first.
        return heldProduct(device->ledger.get(), id);
    }

    // Opens the form on a copy of the product handed in and returns once it has settled. The
    // pointer is a plain one: after a save or delete the page may be destroyed, so tests that look
    // at it afterwards hold it in a QPointer.
    EditProductPage* openEdit(const Product& p)
    {
        auto* page = new EditProductPage(context, p);
        // Stands in for the real picture removal: it notes the address and reports success, so no
        // test reaches the network. It has to be set before the page is used, as a save may call
        // it.
        page->setPictureDeleter([this](QString address) -> QCoro::Task<bool> {
            deleted << address;
            co_return true;
        });
        // The task is not awaited: the test has to go on working the page while it is open. Going
        // without a transition spares the checks from half-finished animations.
        auto task = root->push(page, ui::RouteSettings{QString(), ui::RouteTransition::None});
        Q_UNUSED(task);
        settleUi();
        return page;
    }
    // A given `quantity` arrives already filled in, so a test may save without typing one; without
    // it the test types the quantity itself.
    AddStockPage* openAddStock(const Product& p, std::optional<qint64> quantity = std::nullopt)
    {
        auto* page = new AddStockPage(context, p, quantity);
        auto task = root->push(page, ui::RouteSettings{QString(), ui::RouteTransition::None});
        Q_UNUSED(task);
        settleUi();
        return page;
    }
    // Opens the sheet over the page on top.
    StockLossSheet* openLoss(const Product& p)
    {
        // The sheet is looked up as an overlay after the UI has settled, since the call hands back
        // a task and not the widget. The result is null if no such sheet came up, which callers
        // assert on before using it.
        auto task = showStockLossSheet(root->currentPage(), context, p);
        Q_UNUSED(task);
        settleUi();
        return qobject_cast<StockLossSheet*>(overlay("stockLossSheet"));
    }
    // Replaces the field's content by key events, so that validators and edit handlers run as they
    // do for a user. An empty `text` simply leaves the field cleared.
    void typeInto(QLineEdit* field, const QString& text)
    {
        field->clear();
        QTest::keyClicks(field, text);
        settleUi();
    }
    void click(QAbstractButton* button)
    {
        // A fatal assertion ends only this helper, not the test that called it. After a null
        // button the test is marked failed but runs on, so later checks may fail as a consequence.
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        settleUi();
    }
    void addSupplier()
    {
        device->ledger->addSupplier(Supplier{.id = QStringLiteral("s1"),
            .name = QStringLiteral("Juma"),
            .businessName = QStringLiteral("Jumla Ltd")});
    }
    // Finds the supplier afresh in the ledger's list, so debts and payments are read as stored
    // now. Null means it was deleted; tests that delete it must not dereference the result.
    std::shared_ptr<Supplier> supplier() const
    {
        for (const auto& s : device->ledger->suppliers()) {
            if (s->id == QStringLiteral("s1")) {
                return s;
            }
        }
        return nullptr;
    }
    // Scrolls the form on top so that `control` is in view with room below
    // to scroll on; the form's scroll bar, or null when it has none.
    QScrollBar* bringIntoView(QWidget* control)
    {
        auto* scroll = root->currentPage()->findChild<QScrollArea*>(QStringLiteral("formScroll"));
        if (!scroll) {
            return nullptr;
        }
        QScrollBar* bar = scroll->verticalScrollBar();
        // Places the control 40 pixels below the top edge, but stops 60 pixels short of the end so
        // that a wheel turn can still move the form. With a maximum of 500, a control at 300 gives
        // 260, while one at 520 would give 480 and is held at 440. A negative value is clamped by
        // the scroll bar to its minimum.
        bar->setValue(std::min(control->mapTo(scroll->widget(), QPoint(0, 0)).y() - 40, bar->maximum() - 60));
        settleUi();
        // Measured again after scrolling, in viewport coordinates: the whole control has to be
        // visible, or the wheel and mouse events that follow would not match what a user could do.
        const QRect shown(control->mapTo(scroll->viewport(), QPoint(0, 0)), control->size());
        EXPECT_TRUE(scroll->viewport()->rect().contains(shown));
        return bar;
    }
    // Addresses handed to the picture deleter, in order of the calls. It outlives a single page,
    // so a loop over cases clears it before each one.
    QStringList deleted;
};

// ---- edit form: the stock paths --------------------------------------------------

enum class Answer { none, fix, delivery, cancel };

// One way through the save of the edit form. `quantity` is what is typed as stock to add, `answer`
// the button pressed in the reason dialog; the remaining fields are expectations after that: stock
// and number of batches in the ledger, whether the edit page closed, and whether the add-stock
// page took its place.
struct EditStockCase
{
    const char* name;
    QString quantity;
    Answer answer;
    qint64 stock;
    qsizetype batches;
    bool closed;
    bool addStockOnTop;
};

TEST_F(StockInOutTest, EditFormBooksTheAddedQuantityAsAskedOrNotAtAll)
{
    // Starting from 12 pieces in two batches, a correction of 5 is booked at once as a third
    // batch: 12 + 5 = 17. A delivery leaves 12 and two batches, because the add-stock page opened
    // next is what books it. Cancelling stores nothing and keeps the form open.
    const EditStockCase cases[] = {
        {"noQuantity", QString(), Answer::none, 12, 2, true, false},
        {"correction", QStringLiteral("5"), Answer::fix, 17, 3, true, false},
        {"delivery", QStringLiteral("5"), Answer::delivery, 12, 2, true, true},
        {"cancelled", QStringLiteral("5"), Answer::cancel, 12, 2, false, false},
    };
    for (const EditStockCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before may have left 17 pieces, a third batch and a new name under this id, so
        // the product is taken out before it is put in again.
        device->ledger->deleteProductById(QStringLiteral("p1"));
        put(sukari());
        EditProductPage* page = openEdit(*held());
        // Becomes null by itself when the page is destroyed. The check for a closed page below
        // would otherwise read through a dangling pointer.
        QPointer<EditProductPage> guard(page);
        // The field takes an amount to add, not the new total, so it opens empty and the current
        // 12 stand in a line of their own.
        EXPECT_EQ(page->stockField()->text(), QString());
        EXPECT_EQ(page->currentStockLine()->text(), QStringLiteral("Stock ya sasa: 12 PCS"));
        typeInto(page->nameField(), QStringLiteral("Sukari Nyeupe"));
        typeInto(page->sellingField(), QStringLiteral("2500"));
        if (!c.quantity.isEmpty()) {
            typeInto(page->stockField(), c.quantity);
        }
        // Toasts pile up over the cases, so a message from an earlier one would satisfy a plain
        // contains(). Only a higher count than before the click proves that this save announced
        // itself.
        const auto savedToasts = toasts().count(QStringLiteral("Mabadiliko yamehifadhiwa"));
        click(page->saveButton());
        QWidget* dialog = overlay("stockReasonDialog");
        // The reason is asked for when a quantity was typed and not otherwise; a dialog without a
        // quantity fails here just like an absent one with it.
        EXPECT_EQ(dialog != nullptr, c.answer != Answer::none);
        if (dialog) {
            EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("dialogTitle"))->text(),
                QStringLiteral("Unaongeza 5 PCS"));
            const char* button = c.answer == Answer::fix ? "reasonFix"
                : c.answer == Answer::delivery           ? "reasonNew"
                                                         : "reasonCancel";
            click(buttonIn(dialog, button));
        }
        const auto p = held();
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->stock, c.stock);
        EXPECT_EQ(p->batches.size(), c.batches);
        // The name shows whether the other edits were stored. On a delivery they are, even though
        // no stock has been booked yet; on cancel the whole save is called off, so the old name
        // stays.
        EXPECT_EQ(
            p->name, c.answer == Answer::cancel ? QStringLiteral("Sukari") : QStringLiteral("Sukari Nyeupe"));
        if (c.answer == Answer::fix) {
            EXPECT_EQ(p->batches.last()->quantity, 5);
            EXPECT_EQ(p->batches.last()->buyingPrice, 1100) << "the newest batch's cost";
        }
        // Both states count as closed: the page may already be destroyed, or still exist with its
        // route closed. Testing for null first keeps isRouteClosed() from being given a null page.
        EXPECT_EQ(guard.isNull() || ui::isRouteClosed(guard), c.closed);
        const bool saidSaved = toasts().count(QStringLiteral("Mabadiliko yamehifadhiwa")) > savedToasts;
        // For a delivery the edits are stored but the saved message is held back, as the user
        // still has the add-stock page to complete.
        EXPECT_EQ(saidSaved, c.closed && !c.addStockOnTop);
        // The cast gives null when another page is on top, so one expression covers both the cases
        // that move on to add-stock and those that do not.
        auto* addStock = qobject_cast<AddStockPage*>(root->currentPage());
        EXPECT_EQ(addStock != nullptr, c.addStockOnTop);
        if (addStock) {
            // The new page starts from the product as just saved: it has the 5 typed earlier and
            // the new selling price of 2,500. Its buying price is the product's own 1,000, not the
            // 1,100 of the newest batch.
            EXPECT_EQ(addStock->quantityField()->text(), QStringLiteral("5"));
            EXPECT_EQ(addStock->sellingField()->text(), QStringLiteral("2,500"));
            EXPECT_EQ(addStock->buyingField()->text(), QStringLiteral("1,000"));
        }
        // The cancelled case leaves the edit form open and the delivery case the add-stock page;
        // both have to go, or the next case would be opened on top of them.
        root->popToFirst();
        settleUi();
    }
}

TEST_F(StockInOutTest, EditFormSavesOverTheStockAsStoredNow)
{
    put(sukari());
    EditProductPage* page = openEdit(*held());
    // Three sold (taken out) while the form is open.
    ASSERT_TRUE(device->ledger->recordStockLoss(
        QString(), QStringLiteral("p1"), 3, QStringLiteral("Imeharibika"), QStringLiteral("Juma")));
    typeInto(page->nameField(), QStringLiteral("Sukari Guru"));
    click(page->saveButton());
    // 12 - 3 = 9. The form was opened on a copy that still says 12, so writing that copy back
    // whole would return the three pieces to the shelf.
    EXPECT_EQ(held()->stock, 9);
    EXPECT_EQ(held()->batches.size(), 2) << "no correction batch undoes the sale";
    EXPECT_EQ(held()->name, QStringLiteral("Sukari Guru"));
}

TEST_F(StockInOutTest, EditFormForAProductGoneMeanwhileStoresNothing)
{
    put(sukari());
    EditProductPage* page = openEdit(*held());
    // The form keeps its own copy of the product, so it stays usable after the deletion. The save
    // has to notice the loss and must not put the product back under its old id.
    device->ledger->deleteProductById(QStringLiteral("p1"));
    typeInto(page->nameField(), QStringLiteral("Sukari Guru"));
    click(page->saveButton());
    EXPECT_EQ(held(), nullptr);
    EXPECT_TRUE(toasts().contains(QStringLiteral("Bidhaa hii haipo tena. Mabadiliko hayakuhifadhiwa.")));
}

// ---- edit form: fields ---------------------------------------------------------

TEST_F(StockInOutTest, EditFormFieldsFollowTheProduct)
{
    // A blank unit opens as "PCS".
    Product blank = sukari();
    // Spaces only, not an empty string, so the form has to trim the unit before it decides that
    // there is none.
    blank.unit = QStringLiteral("  ");
    put(blank);
    EditProductPage* page = openEdit(*held());
    EXPECT_EQ(page->unitBox()->currentText(), QStringLiteral("PCS"));
    // Saved without touching a field: the default the form shows is also what gets stored.
    click(page->saveButton());
    EXPECT_EQ(held()->unit, QStringLiteral("PCS"));

    // "Sahani" without dish options comes last; an unknown category is "General".
    Product plate = goodsNamed(QStringLiteral("p2"), QStringLiteral("Wali"), 3);
    plate.unit = QStringLiteral("Sahani");
    plate.category = QString();
    put(plate);
    page = openEdit(*held(QStringLiteral("p2")));
    // No product with stock tracking off has been put in by this test, so the form offers no dish
    // options. The unit itself has to remain in the list even so, or a product that has it could
    // not be saved unchanged.
    EXPECT_FALSE(page->dishOptions());
    EXPECT_EQ(page->unitBox()->itemText(page->unitBox()->count() - 1), QStringLiteral("Sahani"));
    // Pins the length of the unit list for this product; adding or removing a unit means changing
    // this number.
    EXPECT_EQ(page->unitBox()->count(), 29);
    EXPECT_EQ(page->categoryBox()->itemText(0), QStringLiteral("General"));
    EXPECT_EQ(page->categoryBox()->currentText(), QStringLiteral("General"));
    click(page->saveButton());
    EXPECT_EQ(held(QStringLiteral("p2"))->category, QStringLiteral("General"));
    EXPECT_EQ(held(QStringLiteral("p2"))->unit, QStringLiteral("Sahani"));
}

TEST_F(StockInOutTest, EditFormKeepsAServiceFree)
{
    // The unit is what marks this product as a service here; stock, buying price and expiry date
    // are left at their defaults, and the save must not give them other values.
    Product s{.id = QStringLiteral("s9"),
        .name = QStringLiteral("Kunyoa"),
        .category = QStringLiteral("General"),
        .unit = QStringLiteral("SERVICE"),
        .sellingPrice = 3000};
    put(s);
    EditProductPage* page = openEdit(*held(QStringLiteral("s9")));
    EXPECT_EQ(page->topBar()->title(), QStringLiteral("Hariri Huduma"));
    EXPECT_FALSE(page->unitBox()->isVisibleTo(page));
    EXPECT_FALSE(page->expiryRow()->isVisibleTo(page));
    EXPECT_TRUE(page->servicePriceField()->isVisibleTo(page));
    // An empty price has to be refused with the form still open, since the same page is used again
    // right below for the valid price.
    page->servicePriceField()->clear();
    click(page->saveButton());
    EXPECT_EQ(page->servicePriceError()->text(), QStringLiteral("Bei inahitajika"));
    typeInto(page->servicePriceField(), QStringLiteral("4000"));
    click(page->saveButton());
    const auto stored = held(QStringLiteral("s9"));
    EXPECT_EQ(stored->sellingPrice, 4000);
    // A service is stored with no stock, no cost and no expiry date. Its tracking flag stays true,
    // so a service cannot be told from a dish by that flag being off.
    EXPECT_EQ(stored->stock, 0);
    EXPECT_EQ(stored->buyingPrice, 0);
    EXPECT_FALSE(stored->expiryDate.has_value());
    EXPECT_TRUE(stored->trackStock);
}

TEST_F(StockInOutTest, EditFormDishSwitchShowsTheNoteAndKeepsTheStock)
{
    Product dish = goodsNamed(QStringLiteral("d1"), QStringLiteral("Chipsi"), 0);
    // Tracking switched off is what makes this product a dish. It serves to turn the dish options
    // on for Sukari, which is itself tracked.
    dish.trackStock = false;
    put(dish); // a dish in the shop: dish options for all
    put(sukari());
    EditProductPage* page = openEdit(*held());
    ASSERT_TRUE(page->dishOptions());
    EXPECT_TRUE(page->trackStockSwitch()->isVisibleTo(page));
    EXPECT_FALSE(page->stockNote()->isVisibleTo(page));
    // card(false) is the choice for goods that are not counted. The note appears on that click,
    // before anything is saved.
    click(page->trackStockSwitch()->card(false));
    EXPECT_TRUE(page->stockNote()->isVisibleTo(page));
    EXPECT_EQ(page->stockNote()->text(),
        QStringLiteral("Stock iliyopo (12) haitahesabiwa tena. Ukirudisha \"Ina idadi\", inarudi."));
    EXPECT_FALSE(page->stockBlock()->isVisibleTo(page));
    EXPECT_EQ(page->buyingLabel()->text(), QStringLiteral("Gharama (hiari)"));
    click(page->saveButton());
    // The flag changes but the 12 pieces stay in the ledger. Setting them to zero would break the
    // note's promise that the stock comes back when counting is switched on again.
    EXPECT_FALSE(held()->trackStock);
    EXPECT_EQ(held()->stock, 12);
}

TEST_F(StockInOutTest, EditFormDeletesOnlyANetworkPictureOnSave)
{
    // Both cases clear the picture from the product; they differ in whether the deleter is called.
    // A web address is handed over once, a path on the device not at all.
    const struct
    {
        const char* name;
        QString path;
        qsizetype deletes;
    } cases[] = {
        {"network", QStringLiteral("https://example.invalid/p.jpg"), 1},
        {"local", QStringLiteral("/tmp/not-there.jpg"), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        deleted.clear();
        device->ledger->deleteProductById(QStringLiteral("p1"));
        Product p = sukari();
        p.imagePath = c.path;
        put(p);
        EditProductPage* page = openEdit(*held());
        // Clearing the box changes the form alone. The deletion waits for the save, so leaving the
        // form unsaved cannot cost the product a picture it still refers to.
        click(page->pictureBox()->clearButton());
        EXPECT_TRUE(deleted.isEmpty()) << "nothing goes before the save";
        click(page->saveButton());
        EXPECT_EQ(deleted.size(), c.deletes);
        EXPECT_FALSE(held()->imagePath.has_value());
    }
}

// ---- edit form: rights ----------------------------------------------------------

TEST_F(StockInOutTest, EditFormFieldsFollowTheUsersRights)
{
    // Base for the rows below: copyWith() switches on the rights named, so a row lists exactly
    // what its seller may do.
    const SellerPermissions none = SellerPermissions::none();
    const struct
    {
        const char* name;
        Who who;
        SellerPermissions permissions;
        // What the form should allow, in the order the rows give it: editing name and category,
        // editing the selling price, the delete button, the stock block, the buying price block.
        // The owner's row has all of them true although it passes no rights, so an owner does not
        // depend on the permissions.
        bool info, price, del, add, cost;
    } cases[] = {
        {"owner", Who::owner, none, true, true, true, true, true},
        {"infoOnly", Who::seller, none.copyWith({.canEditProductInfo = true}), true, false, false, false,
            false},
        {"priceOnly", Who::seller, none.copyWith({.canViewBuyingPrice = true, .canEditProductPrice = true}),
            false, true, false, false, true},
        {"noDelete", Who::seller,
            none.copyWith({.canAddStock = true,
                .canViewBuyingPrice = true,
                .canEditProductPrice = true,
                .canEditProductInfo = true}),
            true, true, false, true, true},
        {"noAddStock", Who::seller,
            none.copyWith({.canViewBuyingPrice = true,
                .canDeleteProduct = true,
                .canEditProductPrice = true,
                .canEditProductInfo = true}),
            true, true, true, false, true},
        {"noBuyingPrice", Who::seller,
            none.copyWith({.canAddStock = true,
                .canDeleteProduct = true,
                .canEditProductPrice = true,
                .canEditProductInfo = true}),
            true, true, true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        device->ledger->deleteProductById(QStringLiteral("p1"));
        put(sukari());
        signIn(c.who, c.permissions);
        EditProductPage* page = openEdit(*held());
        EXPECT_EQ(!page->nameField()->isReadOnly(), c.info);
        EXPECT_EQ(page->categoryBox()->isEnabled(), c.info);
        EXPECT_EQ(!page->sellingField()->isReadOnly(), c.price);
        EXPECT_EQ(page->deleteButton()->isVisibleTo(page), c.del);
        EXPECT_EQ(page->stockBlock()->isVisibleTo(page), c.add);
        EXPECT_EQ(page->buyingBlock()->isVisibleTo(page), c.cost);
        // Whatever is typed, a field without its right keeps the stored value.
        page->nameField()->setText(QStringLiteral("Jina Jipya"));
        // setText() also works on a read-only or hidden QLineEdit. The new values therefore reach
        // the form whatever the user's rights, and the save itself has to leave out those not
        // permitted.
        page->sellingField()->setText(QStringLiteral("9,000"));
        page->buyingField()->setText(QStringLiteral("8,000"));
        click(page->saveButton());
        const auto p = held();
        EXPECT_EQ(p->name, c.info ? QStringLiteral("Jina Jipya") : QStringLiteral("Sukari"));
        EXPECT_EQ(p->sellingPrice, c.price ? 9000 : 2000);
        // A new buying price needs two rights, editing prices and seeing the cost. In the
        // noBuyingPrice row the selling price becomes 9,000 while the buying price stays 1,000.
        EXPECT_EQ(p->buyingPrice, c.price && c.cost ? 8000 : 1000);
        root->popToFirst();
        settleUi();
    }
}

TEST_F(StockInOutTest, EditFormDeleteAsksThenRemoves)
{
    put(sukari());
    EditProductPage* page = openEdit(*held());
    QPointer<EditProductPage> guard(page);
    // This click only brings up the question; the product goes after the confirming button in the
    // dialog is pressed.
    click(page->deleteButton());
    QWidget* dialog = overlay("messageDialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(
        dialog->findChild<QLabel*>(QStringLiteral("dialogTitle"))->text(), QStringLiteral("Futa Bidhaa"));
    click(buttonNamed(dialog, QStringLiteral("Futa")));
    EXPECT_EQ(held(), nullptr);
    EXPECT_TRUE(guard.isNull() || ui::isRouteClosed(guard));
    EXPECT_TRUE(toasts().contains(QStringLiteral("Bidhaa \"Sukari\" imefutwa")));
}

// ---- add stock -------------------------------------------------------------------

struct SupplierCase
{
    const char* name;
    bool credit;
    QString paid;
    qint64 debt; // booked on the supplier, -1: nothing stored at all
    qint64 payment;
    QString tail;
    bool methodsShown;
};

TEST_F(StockInOutTest, AddStockBooksTheDeliveryOnTheSupplier)
{
    // Each case buys 10 pieces at 1,000, that is 10,000 in total. With 3,000 paid the supplier is
    // booked with 10,000 and a payment of 3,000, and the message names the remaining 7,000. Paying
    // 12,000 exceeds the total and is refused. With nothing paid there is no payment method to
    // choose, so those tiles are hidden.
    const SupplierCase cases[] = {
        {"partlyPaid", true, QStringLiteral("3000"), 10000, 3000,
            QStringLiteral(" · Deni la msambazaji +7,000 TZS"), true},
        {"overpaid", true, QStringLiteral("12000"), -1, 0, QString(), true},
        {"paidAll", false, QString(), 10000, 10000, QStringLiteral(" · Msambazaji amelipwa"), true},
        {"paidNothing", true, QString(), 10000, 0, QStringLiteral(" · Deni la msambazaji +10,000 TZS"),
            false},
    };
    for (const SupplierCase& c : cases) {
        SCOPED_TRACE(c.name);
        device->ledger->deleteProductById(QStringLiteral("p1"));
        // The supplier is replaced as well as the product, as the debt and payments of the case
        // before would add to the sums checked here.
        device->ledger->deleteSupplier(QStringLiteral("s1"));
        put(sukari());
        addSupplier();
        AddStockPage* page = openAddStock(*held());
        ASSERT_TRUE(page->supplierSection()->isVisibleTo(page));
        ASSERT_NE(page->supplierBox(), nullptr);
        EXPECT_EQ(page->supplierBox()->itemText(0), QStringLiteral("Bila msambazaji"));
        EXPECT_EQ(page->supplierBox()->itemText(1), QStringLiteral("Juma · Jumla Ltd"));
        // Has to come before the payment tiles are clicked: the credit tile is not on view while
        // no supplier is chosen.
        page->chooseSupplier(QStringLiteral("s1"));
        typeInto(page->buyingField(), QStringLiteral("1000"));
        typeInto(page->quantityField(), QStringLiteral("10"));
        click(c.credit ? page->creditTile() : page->paidAllTile());
        if (!c.paid.isEmpty()) {
            typeInto(page->paidNowField(), c.paid);
        }
        EXPECT_EQ(page->methodTiles()->isVisibleTo(page), c.methodsShown);
        // `name` is a plain char pointer, so comparing it with a literal would compare addresses;
        // going through std::string compares the text.
        if (c.name == std::string("partlyPaid")) {
            EXPECT_EQ(page->debtLine()->text(), QStringLiteral("Deni la msambazaji litaongezeka: 7,000 TZS"));
            // Picked explicitly so that the stored payment can be checked for this very method
            // after the save.
            click(page->methodTile(QStringLiteral("mobile")));
        }
        click(page->saveButton());
        const auto s = supplier();
        ASSERT_NE(s, nullptr);
        // Refused as a whole: no third batch, no debt, and the page stays open with the user's
        // entries so the amount can be corrected.
        if (c.debt < 0) {
            EXPECT_TRUE(toasts().contains(QStringLiteral("Kiasi ulicholipa kinazidi jumla ya manunuzi.")));
            EXPECT_EQ(held()->batches.size(), 2);
            EXPECT_EQ(s->totalDebt, 0);
            EXPECT_FALSE(ui::isRouteClosed(page));
        } else {
            // 12 + 10 = 22 in each accepted case: how the supplier is paid has no influence on the
            // stock booked.
            EXPECT_EQ(held()->stock, 22);
            EXPECT_EQ(s->totalDebt, c.debt);
            EXPECT_EQ(s->paidAmount, c.payment);
            if (c.name == std::string("partlyPaid")) {
                EXPECT_EQ(s->payments.last().method, QStringLiteral("mobile"));
            }
            // The barcode is not known to the test beforehand, so it is read from the batch just
            // stored and put into the expected message. This also proves that the message names
            // the stored code.
            const QString batchCode = held()->batches.last()->batchBarcodeId;
            EXPECT_TRUE(
                toasts().contains(QStringLiteral("Stock imeongezwa — Awamu ya Tatu ya Sukari (Barcode: ")
                    + batchCode + QStringLiteral(")") + c.tail));
        }
        root->popToFirst();
        settleUi();
    }
}

TEST_F(StockInOutTest, AddStockForASellerHasNoSupplierSection)
{
    put(sukari());
    // The ledger does have a supplier, so the hidden section can only come from who is signed in
    // and not from an empty list.
    addSupplier();
    signIn(
        Who::seller, SellerPermissions::none().copyWith({.canAddStock = true, .canViewBuyingPrice = true}));
    AddStockPage* page = openAddStock(*held(), 4);
    EXPECT_FALSE(page->supplierSection()->isVisibleTo(page));
    EXPECT_TRUE(page->summaryCard()->isVisibleTo(page));
    // Nothing is typed: the 4 handed to the page are booked, 12 + 4 = 16, and the supplier's debt
    // is left alone.
    click(page->saveButton());
    EXPECT_EQ(held()->stock, 16);
    EXPECT_EQ(supplier()->totalDebt, 0);
}

TEST_F(StockInOutTest, AddStockNumbersTheBatch)
{
    // The new batch is numbered one above the count of existing ones. Two batches give number 3,
    // padded to "03" in the barcode preview and named in words; ten give 11, which is named in
    // digits. Badge and preview are checked before the save, the name on the stored batch after
    // it.
    const struct
    {
        qsizetype batches;
        QString badge, preview, name;
    } cases[] = {
        {2, QStringLiteral("Awamu ya 3"), QStringLiteral("TDRB03••••••••"), QStringLiteral("Awamu ya Tatu")},
        {10, QStringLiteral("Awamu ya 11"), QStringLiteral("TDRB11••••••••"), QStringLiteral("Awamu ya 11")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.batches);
        device->ledger->deleteProductById(QStringLiteral("p1"));
        Product p = sukari();
        p.batches.clear();
        for (qsizetype i = 1; i <= c.batches; ++i) {
            // Dates rise with the number, from 99 hours ago for batch 1 to 90 hours ago for batch
            // 10, so the last in the list is also the newest.
            p.batches << batchOf(i, 1, 1000, fixedNow.add(std::chrono::hours(-100 + i)));
        }
        // One piece per batch, so the stock equals the number of batches.
        p.stock = c.batches;
        put(p);
        AddStockPage* page = openAddStock(*held());
        EXPECT_EQ(page->badge()->text(), c.badge);
        EXPECT_EQ(page->preview()->text(), c.preview);
        typeInto(page->quantityField(), QStringLiteral("2"));
        click(page->saveButton());
        EXPECT_EQ(held()->batches.size(), c.batches + 1);
        EXPECT_EQ(held()->batches.last()->batchName(), c.name);
        root->popToFirst();
        settleUi();
    }
}

TEST_F(StockInOutTest, AddStockShowsTheRiseOverTheStoredPrice)
{
    // From 1,000 to 1,250 is 250 / 1,000 = 25%. A stored price of 0 allows no division, and the
    // notice then says 0% but is still shown. A lower price hides it. The zero case also shows
    // that the batches' 1,000 and 1,100 are not the yardstick, as 500 lies below both.
    const struct
    {
        qint64 stored;
        QString typed;
        QString notice; // empty: hidden
    } cases[] = {
        {1000, QStringLiteral("1250"),
            QStringLiteral("⚠️ Bei imeongezeka kwa 25% kuliko awamu ya kwanza")},
        {0, QStringLiteral("500"), QStringLiteral("⚠️ Bei imeongezeka kwa 0% kuliko awamu ya kwanza")},
        {1000, QStringLiteral("900"), QString()},
    };
    for (const auto& c : cases) {
        Product p = sukari();
        p.buyingPrice = c.stored;
        // Opened from the product in hand without storing it: the notice depends on what the page
        // was given, and no case here saves.
        AddStockPage* page = openAddStock(p);
        typeInto(page->buyingField(), c.typed);
        EXPECT_EQ(page->riseNotice()->isVisibleTo(page), !c.notice.isEmpty());
        if (!c.notice.isEmpty()) {
            EXPECT_EQ(page->riseNotice()->text(), c.notice);
        }
        root->popToFirst();
        settleUi();
    }
}

TEST_F(StockInOutTest, AddStockRefusesAProductOrSupplierGoneMeanwhile)
{
    // Either party may vanish between opening the page and saving. The save must then book neither
    // side, since goods without their debt, or a debt without its goods, would leave the books
    // wrong.
    for (const bool productGone : {true, false}) {
        SCOPED_TRACE(productGone);
        device->ledger->deleteProductById(QStringLiteral("p1"));
        device->ledger->deleteSupplier(QStringLiteral("s1"));
        put(sukari());
        addSupplier();
        AddStockPage* page = openAddStock(*held(), 10);
        // Chosen while the supplier still exists, so the page goes into the save holding an id
        // that the ledger may no longer know.
        page->chooseSupplier(QStringLiteral("s1"));
        typeInto(page->buyingField(), QStringLiteral("1000"));
        if (productGone) {
            device->ledger->deleteProductById(QStringLiteral("p1"));
        } else {
            device->ledger->deleteSupplier(QStringLiteral("s1"));
        }
        click(page->saveButton());
        EXPECT_TRUE(
            toasts().contains(productGone ? QStringLiteral("Bidhaa hii haipo tena. Stock haikuongezwa.")
                                          : QStringLiteral("Msambazaji huyu hayupo tena.")));
        if (productGone) {
            ASSERT_NE(supplier(), nullptr);
            // Ten pieces at 1,000 would have been a debt of 10,000; with the product gone none of
            // it may be booked.
            EXPECT_EQ(supplier()->totalDebt, 0);
        } else {
            EXPECT_EQ(held()->batches.size(), 2);
        }
        root->popToFirst();
        settleUi();
    }
}

TEST_F(StockInOutTest, AddStockWithoutCostRightStartsEmpty)
{
    put(sukari());
    signIn(Who::seller, SellerPermissions::none().copyWith({.canAddStock = true}));
    AddStockPage* page = openAddStock(*held());
    // The field stays empty because a prefilled 1,000 would show the cost to a seller without the
    // right to see it.
    EXPECT_EQ(page->buyingField()->text(), QString());
    typeInto(page->buyingField(), QStringLiteral("5000"));
    // 5,000 is far above the stored 1,000, yet no rise is shown: from the percentage the seller
    // could work the hidden cost out.
    EXPECT_FALSE(page->riseNotice()->isVisibleTo(page));
}

// ---- loss sheet ------------------------------------------------------------------

struct LossErrorCase
{
    const char* name;
    QString quantity;
    bool chooseReason;
    bool tracked;
    QString error;
};

TEST_F(StockInOutTest, LossSheetShowsTheFirstErrorUnderTheQuantity)
{
    // The "empty" row lacks a reason too but expects the quantity error, which fixes the order:
    // quantity first, then reason. Five of four pieces is caught with the stock named in the
    // message. In the "untracked" row 2 of 4 passes the sheet's own checks, so the general failure
    // message appears.
    const LossErrorCase cases[] = {
        {"noReason", QStringLiteral("1"), false, true, QStringLiteral("Chagua sababu ya kuondoa")},
        {"empty", QString(), false, true, QStringLiteral("Weka idadi sahihi")},
        {"zero", QStringLiteral("0"), true, true, QStringLiteral("Weka idadi sahihi")},
        {"aboveStock", QStringLiteral("5"), true, true, QStringLiteral("Idadi inazidi stock iliyopo (4)")},
        {"untracked", QStringLiteral("2"), true, false, QStringLiteral("Imeshindikana. Jaribu tena.")},
    };
    Product p = goodsNamed(QStringLiteral("p4"), QStringLiteral("Chumvi"), 4);
    put(p);
    for (const LossErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Copied before the ledger is changed. The sheet is opened on this copy, and the same copy
        // restores the product at the end of the case.
        Product shown = *held(QStringLiteral("p4"));
        if (!c.tracked) {
            Product untracked = shown;
            untracked.trackStock = false;
            device->ledger->updateProduct(untracked, false);
        }
        StockLossSheet* sheet = openLoss(shown);
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->quantityField()->text(), QStringLiteral("1"));
        // The sheet offers 1 by itself; the case that wants 1 leaves it untouched and so covers
        // the offered value as well.
        if (c.quantity != QStringLiteral("1")) {
            typeInto(sheet->quantityField(), c.quantity);
        }
        if (c.chooseReason) {
            click(sheet->reasonChips()->chip(StockLossSheet::reasons().first()));
        }
        click(sheet->saveButton());
        EXPECT_EQ(sheet->errorText()->text(), c.error);
        EXPECT_EQ(held(QStringLiteral("p4"))->stock, 4);
        // A refused save keeps the sheet open, so it is closed by hand before the next case opens
        // its own.
        ui::closeRoute(sheet);
        settleUi();
        if (!c.tracked) {
            device->ledger->updateProduct(shown, false);
        }
    }
}

// Opened, the sheet takes typed digits in its quantity (they replace the 1
// offered); Enter in its last field, the note, acts as its button.
TEST_F(StockInOutTest, LossSheetTakesTypedDigitsAndEnterInItsNoteSaves)
{
    const struct
    {
        const char* name;
        bool chooseReason;
        QString error;
        qint64 stockAfter;
    } cases[] = {
        {"refused without a reason", false, QStringLiteral("Chagua sababu ya kuondoa"), 10},
        {"saved", true, QString(), 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case name serves as product id, so each case has a product of its own and needs no
        // clean-up of the one before.
        const QString id = QString::fromLatin1(c.name);
        put(goodsNamed(id, QStringLiteral("Chumvi"), 10));
        StockLossSheet* sheet = openLoss(*held(id));
        ASSERT_NE(sheet, nullptr);
        // Fatal, because the keys below go to whichever widget has the focus; anywhere else they
        // would test nothing.
        ASSERT_EQ(QApplication::focusWidget(), sheet->quantityField());
        // Sent without clearing the field first, unlike typeInto(). The offered 1 has to be
        // replaced by the 3; with a cursor merely placed in the field the result would be 13 or
        // 31.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("3"));
        EXPECT_EQ(sheet->quantityField()->text(), QStringLiteral("3"));
        // True for the first case alone, as `c` is a reference into the array. One pair of
        // pictures is enough, both cases look the same up to here.
        if (&c == &cases[0]) {
            EXPECT_TRUE(keepScreenshotsAtBothSizes(window.get(), QStringLiteral("loss_sheet_typed_digits")));
        }
        if (c.chooseReason) {
            click(sheet->reasonChips()->chip(StockLossSheet::reasons().first()));
        }
        sheet->noteField()->setFocus(Qt::MouseFocusReason);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("imevunjika"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        settleUi();
        // Enter on a complete sheet takes out 10 - 3 = 7; without a reason it is refused just as
        // the button would be, and the 10 remain.
        EXPECT_EQ(held(id)->stock, c.stockAfter);
        if (!c.error.isEmpty()) {
            ASSERT_EQ(overlay("stockLossSheet"), sheet);
            EXPECT_EQ(sheet->errorText()->text(), c.error);
            ui::closeRoute(sheet);
            settleUi();
        }
        EXPECT_EQ(overlay("stockLossSheet"), nullptr);
    }
}

TEST_F(StockInOutTest, LossSheetRecordsTheCostFromTheBatches)
{
    // The 3 pieces are costed from the oldest batch on: 2 at 1,000 and 1 at 1,200 make 3,200. The
    // info box gives an estimate from the product's own price instead, 3 × 1,200 = 3,600. The
    // selling value is 3 × 2,000 = 6,000. A mere correction books both as 0. With nobody signed in
    // the estimate is dashed out, but the real cost is still recorded.
    const struct
    {
        const char* name;
        QString reason;
        QString note;
        Who who;
        qint64 cost, value;
        // Notes are trimmed before storing, and one made of spaces counts as no note at all, so
        // nullopt is expected and not an empty string.
        std::optional<QString> storedNote;
        QString recorder;
        QString info;
    } cases[] = {
        {"damage", QStringLiteral("Imeharibika"), QStringLiteral("  imevunjika  "), Who::owner, 3200, 6000,
            QStringLiteral("imevunjika"), QStringLiteral("Mama Neema"),
            QStringLiteral(
                "Hasara (takriban): 3,600 TZS kwa bei ya kununua. Itaonekana kwenye ripoti na kupunguza "
                "faida.")},
        {"correction", QStringLiteral("Marekebisho ya hesabu (si hasara)"), QStringLiteral("   "),
            Who::seller, 0, 0, std::nullopt, QStringLiteral("Juma"),
            QStringLiteral("Marekebisho tu: stock itapungua, lakini faida haiguswi.")},
        {"nobody", QStringLiteral("Imepotea / Wizi"), QString(), Who::nobody, 3200, 6000, std::nullopt,
            QStringLiteral("Admin"),
            QStringLiteral(
                "Hasara (takriban): --- TZS kwa bei ya kununua. Itaonekana kwenye ripoti na kupunguza "
                "faida.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        device->ledger->deleteProductById(QStringLiteral("p1"));
        Product p = sukari();
        p.buyingPrice = 1200;
        // Has to follow the batches set next, 2 + 4 = 6; sukari() itself comes with 12.
        p.stock = 6;
        p.batches = {batchOf(1, 2, 1000, fixedNow.add(std::chrono::hours(-48))),
            batchOf(2, 4, 1200, fixedNow.add(std::chrono::hours(-24)))};
        put(p);
        signIn(c.who);
        StockLossSheet* sheet = openLoss(*held());
        ASSERT_NE(sheet, nullptr);
        typeInto(sheet->quantityField(), QStringLiteral("3"));
        click(sheet->reasonChips()->chip(c.reason));
        typeInto(sheet->noteField(), c.note);
        EXPECT_EQ(sheet->infoBox()->text(), c.info);
        click(sheet->saveButton());
        // Fatal, because first() must not be called on an empty list.
        ASSERT_FALSE(device->ledger->stockLosses().isEmpty());
        // The latest loss is expected at the front of the list, whatever the cases before have
        // recorded.
        const StockLoss& loss = device->ledger->stockLosses().first();
        EXPECT_EQ(loss.quantity, 3);
        EXPECT_EQ(loss.costValue, c.cost);
        EXPECT_EQ(loss.sellingValue, c.value);
        EXPECT_EQ(loss.note, c.storedNote);
        EXPECT_EQ(loss.recordedBy, c.recorder);
        EXPECT_EQ(held()->stock, 3);
        EXPECT_EQ(overlay("stockLossSheet"), nullptr);
        EXPECT_EQ(ui::currentSnackBarText(root->currentPage()),
            QStringLiteral("Sukari × 3 imeondolewa kwenye stock (") + c.reason + QStringLiteral(")"));
        // The bar would otherwise still be up in the next case, whose check could then read this
        // case's message.
        ui::hideCurrentSnackBar(root->currentPage());
        settleUi();
    }
}

// ---- pictures --------------------------------------------------------------------

TEST_F(StockInOutTest, ScreensPaintAtDesktopSize)
{
    window->resize(1366, 768);
    Product p = sukari();
    // Description and expiry date fill optional parts of the form, so the picture shows them with
    // content.
    p.description = QStringLiteral("Sukari ya Kilombero, mfuko wa kilo moja");
    p.expiryDate = DateTime::local(2027, 5, 3);
    put(p);
    put(Product{.id = QStringLiteral("s9"),
        .name = QStringLiteral("Kunyoa"),
        .category = QStringLiteral("General"),
        .unit = QStringLiteral("SERVICE"),
        .sellingPrice = 3000});
    addSupplier();
    // Settles, grabs the window and stores the picture. Needing more than three colours catches a
    // window that came out blank; it does not judge the layout, which is left to whoever looks at
    // the files.
    const auto shot = [this](const QString& name) {
        settleUi();
        const QImage picture = window->grab().toImage();
        EXPECT_GT(distinctColours(picture), 3) << name.toStdString();
        EXPECT_TRUE(keepScreenshot(picture, name)) << name.toStdString();
    };

    openEdit(*held());
    shot(QStringLiteral("edit_product_owner.png"));
    root->popToFirst();
    openEdit(*held(QStringLiteral("s9")));
    shot(QStringLiteral("edit_service.png"));
    root->popToFirst();

    AddStockPage* page = openAddStock(*held(), 10);
    page->chooseSupplier(QStringLiteral("s1"));
    // Above the stored 1,000 by 25%, so the rise notice is in the picture together with the
    // supplier part: 10 × 1,250 = 12,500, of which 3,000 is paid now.
    typeInto(page->buyingField(), QStringLiteral("1250"));
    typeInto(page->paidNowField(), QStringLiteral("3000"));
    shot(QStringLiteral("add_stock_credit.png"));
    root->popToFirst();

    StockLossSheet* sheet = openLoss(*held());
    ASSERT_NE(sheet, nullptr);
    typeInto(sheet->quantityField(), QStringLiteral("3"));
    click(sheet->reasonChips()->chip(StockLossSheet::reasons().first()));
    shot(QStringLiteral("stock_loss_sheet.png"));
    ui::closeRoute(sheet);
    settleUi();

    // Changed after the owner's pictures are taken; the form opened next shows what a seller with
    // the price right alone gets to see.
    signIn(Who::seller, SellerPermissions::none().copyWith({.canEditProductPrice = true}));
    openEdit(*held());
    shot(QStringLiteral("edit_product_price_seller.png"));
}

// ---- drop-downs under the wheel ----------------------------------------------------

TEST_F(StockInOutTest, WheelOverAFormsDropDownScrollsTheFormEvenAfterTheUserChoseFromIt)
{
    put(sukari());
    // A product of another category gives the category box a second entry. With a single one the
    // wheel could not change the choice, and the test would pass without proving anything.
    put(goodsNamed(QStringLiteral("p2"), QStringLiteral("Soda"), 4, 1000, QStringLiteral("Vinywaji")));
    addSupplier();
    // Short enough that every form scrolls.
    setWidth(1366, 460);
    // Opening is kept as a function so that each page is built when its turn comes and not while
    // the table is. `shown` is the entry selected at the start, which no wheel turn may change.
    const struct
    {
        const char* name;
        std::function<QComboBox*()> open;
        QString shown;
    } cases[] = {
        {"category", [this] { return openEdit(*held())->categoryBox(); }, QStringLiteral("General")},
        {"unit", [this] { return openEdit(*held())->unitBox(); }, QStringLiteral("PCS")},
        {"supplier", [this] { return openAddStock(*held())->supplierBox(); },
            QStringLiteral("Bila msambazaji")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QComboBox* box = c.open();
        ASSERT_NE(box, nullptr);
        QScrollBar* bar = bringIntoView(box);
        ASSERT_NE(bar, nullptr);
        // At the very end of the form the wheel could not move it, and the check for scrolling
        // would fail for the wrong reason.
        ASSERT_LT(bar->value(), bar->maximum());
        ASSERT_EQ(box->currentText(), c.shown);
        // Run twice per case, before and after the box has the focus. The bar's value is taken
        // inside, so each run compares with its own starting point.
        const auto wheelScrollsTheForm = [&] {
            const int before = bar->value();
            turnWheel(box);
            settleUi();
            EXPECT_EQ(box->currentText(), c.shown);
            EXPECT_GT(bar->value(), before) << "the form scrolls instead";
            // No supplier chosen behind the user's back: no debt to book.
            auto* credit = box->window()->findChild<QPushButton*>(QStringLiteral("creditTile"));
            // The edit form has no such tile, hence the null. On the add-stock page it appears
            // once a supplier is chosen, so its absence confirms that the choice stayed empty.
            EXPECT_TRUE(credit == nullptr || !credit->isVisible());
        };

        wheelScrollsTheForm();
        // Passing over the box with the wheel must not focus it either, or later key presses would
        // go to the drop-down.
        EXPECT_FALSE(box->hasFocus());
        EXPECT_TRUE(keepScreenshotsAtBothSizes(
            window.get(), QStringLiteral("wheel_over_form_") + QString::fromLatin1(c.name)));

        // Chosen from its list by a click and Enter, it keeps the focus; the
        // wheel still scrolls the form.
        bringIntoView(box);
        QTest::mouseClick(box, Qt::LeftButton);
        settleUi();
        ASSERT_NE(QApplication::activePopupWidget(), nullptr);
        // Enter takes the entry highlighted in the list, which is the current one; the text stays
        // the same while the box has now been used by hand.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        // The window system hands the window its activation back (the
        // headless one does not).
        QApplication::setActiveWindow(window.get());
        settleUi();
        ASSERT_EQ(QApplication::activePopupWidget(), nullptr);
        // The focus is the point of the second round: a box that ignored the wheel only while
        // unfocused would pass the first round and change its value in this one.
        ASSERT_TRUE(box->hasFocus());
        ASSERT_EQ(box->currentText(), c.shown);
        // The first wheel turn moved the form, so the box is brought back with room below before
        // the wheel is turned again.
        bringIntoView(box);
        ASSERT_LT(bar->value(), bar->maximum());
        wheelScrollsTheForm();
        EXPECT_TRUE(box->hasFocus());
        root->popToFirst();
        settleUi();
    }
}

TEST_F(StockInOutTest, WheelPassingOverTheEditFormsDropDownsChangesNothingSaved)
{
    // Same setup as above, but carried through to the ledger: whatever the boxes show, the saved
    // category and unit are what count.
    put(sukari());
    put(goodsNamed(QStringLiteral("p2"), QStringLiteral("Soda"), 4, 1000, QStringLiteral("Vinywaji")));
    setWidth(1366, 460);
    EditProductPage* page = openEdit(*held());
    // Both boxes are passed over on one open form before a single save, as a user scrolling down
    // through it would do.
    for (QComboBox* box : {page->categoryBox(), page->unitBox()}) {
        ASSERT_NE(bringIntoView(box), nullptr);
        turnWheel(box);
        settleUi();
    }
    click(page->saveButton());
    EXPECT_EQ(held()->category, QStringLiteral("General"));
    EXPECT_EQ(held()->unit, QStringLiteral("PCS"));
}
