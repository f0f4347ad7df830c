// The order screen: the quantity sheet, the cart, the payment sheet, the save
// and its refusals, the sale date, and the switch to the desktop point of sale.
#include "order_test_support.h"
#include "overlay_typing.h"

#include "core/widgets/bottom_sheet.h"
#include "core/widgets/date_picker.h"
#include "features/sales/desktop_pos_page.h"
#include "screenshots.h"

#include <QCalendarWidget>

namespace tendaro::test {
namespace {

// Walks the phone order from picking a product to the saved sale, mostly by real clicks and keys
// on the widgets, then reads the result from the cart, the last toast and the stored sales. Lines
// enter the cart through the quantity sheet, the payment sheet sets the type of payment and the
// customer, and saving either writes one sale and returns home or shows a refusal and keeps the
// cart. Widgets are often looked up again after a step, because the screen may have rebuilt them.
// The fixture adds nothing to OrderTest and only gives these tests their own name.
class OrderFlowTest : public OrderTest
{
};

// What is typed against a given stock; enabled and warning are separate because an empty or zero
// quantity disables the button without any message.
struct SheetCase
{
    const char* quantity;
    qint64 stock;
    bool enabled;
    const char* warning; // "" = none shown
};

// The edge is the stock itself: 4 of 4 can be sold, 5 of 4 cannot. A stock already at −2 refuses
// even one unit, and the message gives the negative figure as it is.
TEST_F(OrderFlowTest, QuantitySheetAcceptsOnlyWhatCanBeSold)
{
    const SheetCase cases[] = {
        {"", 4, false, ""},
        {"0", 4, false, ""},
        {"5", 4, false, "Stock haitoshi! Iliyobaki: 4"},
        {"4", 4, true, ""},
        {"1", -2, false, "Stock haitoshi! Iliyobaki: -2"},
    };
    openOrder();
    for (const SheetCase& c : cases) {
        SCOPED_TRACE(c.quantity);
        // The quantity and stock make each name different, so the picker finds this case's product
        // and not one left by an earlier pass.
        const QString name = QStringLiteral("Bidhaa %1 %2").arg(c.quantity).arg(c.stock);
        goods(name, 1500, c.stock);
        auto* sheet = sheetFor(name);
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(QApplication::focusWidget(), sheet->quantityField());
        QTest::keyClicks(sheet->quantityField(), QString::fromUtf8(c.quantity));
        EXPECT_EQ(sheet->addButton()->isEnabled(), c.enabled);
        EXPECT_EQ(sheet->warning()->isVisible(), *c.warning != '\0');
        if (*c.warning) {
            EXPECT_EQ(sheet->warning()->text(), QString::fromUtf8(c.warning));
        }
        ui::closeRoute(sheet);
        settleUi();
    }
    // Any close but the add button adds nothing.
    EXPECT_TRUE(order->items().isEmpty());
}

// Uses real animations for the sheet, to show that the quantity field has the focus once the sheet
// has risen and that Enter alone adds the line, with no click.
TEST_F(OrderFlowTest, QuantityTypedOnceTheSheetRoseAndEnterAddsIt)
{
    goods(QStringLiteral("Sukari"), 3000, 10);
    openOrder();
    auto* picker = openPicker();
    ASSERT_NE(picker, nullptr);
    // The sheet rises with its real animation; keys go to the focus widget.
    ui::ScopedInstantAnimations animations(false);
    tapCard(picker, QStringLiteral("Sukari"));
    // The rise takes real time here, so the test waits for its end before it presses a key.
    ASSERT_TRUE(waitForOverlayOpened(window.get()));
    // Enter with no quantity: the button is inert, the sheet stays.
    pressInFocus(Qt::Key_Return);
    EXPECT_TRUE(overlaysOpened(window.get()));
    EXPECT_TRUE(order->items().isEmpty());
    // A fatal failure inside the helper would only return from the helper; the macro makes it end
    // this test too.
    ASSERT_NO_FATAL_FAILURE(typeAndEnter(window.get(), QStringLiteral("3")));
    // The sheet also takes time to leave, and it goes away only because the line was accepted.
    ASSERT_TRUE(waitWithTimers([this] { return !overlaysOpened(window.get()); }));
    ASSERT_EQ(order->items().size(), 1);
    EXPECT_EQ(order->items()[0].quantity, 3);

    // Instant animations again for the rest of the test, so the payment sheet needs no waiting.
    // Being declared later, this guard is destroyed before the outer one.
    ui::ScopedInstantAnimations instantAgain(true);
    auto* sheet = openPayment();
    ASSERT_NE(sheet, nullptr);
    tap(sheet, "typePaid");
    // Calls the save directly with the open sheet in place of a tap on the payment method.
    order->payAndSave(sales::PaymentMethod::mobile, sheet);
    settleUi();
    ASSERT_EQ(salesCount(), 1);
    ASSERT_EQ(lastSale().items.size(), 1);
    EXPECT_EQ(lastSale().items[0].quantity, 3);
    EXPECT_EQ(lastSale().items[0].sellingPrice, 3000);
}

// Follows a price edit through its ways to end, Enter and a tap elsewhere, and then a product with
// price 0, which cannot be added until a price is typed.
TEST_F(OrderFlowTest, PriceEditRevertsBelowOneAndNeedsAPriceForFreeItems)
{
    goods(QStringLiteral("Sukari"), 3000, 10);
    goods(QStringLiteral("Zawadi"), 0, 10);
    openOrder();
    auto* sheet = sheetFor(QStringLiteral("Sukari"));
    ASSERT_NE(sheet, nullptr);
    QTest::mouseClick(sheet->priceButton(), Qt::LeftButton);
    settleUi();
    ASSERT_TRUE(sheet->editingPrice());
    EXPECT_EQ(QApplication::focusWidget(), sheet->priceField());
    // The old price is selected when the edit starts, which is why one Backspace below empties the
    // whole field.
    EXPECT_EQ(sheet->priceField()->selectedText(), QStringLiteral("3000"));
    QTest::keyClick(sheet->priceField(), Qt::Key_Backspace);
    // QTest sends these keys straight to the quantity field without moving the focus, so the price
    // edit stays open and empty.
    QTest::keyClicks(sheet->quantityField(), QStringLiteral("2"));
    EXPECT_FALSE(sheet->addButton()->isEnabled()); // empty price
    // Enter on an empty price ends the edit and puts the product's 3000 back; with quantity 2
    // already typed the button is enabled at once.
    QTest::keyClick(sheet->priceField(), Qt::Key_Return);
    EXPECT_FALSE(sheet->editingPrice());
    EXPECT_EQ(sheet->priceField()->text(), QStringLiteral("3000"));
    EXPECT_TRUE(sheet->addButton()->isEnabled());
    // A tap on the quantity field also ends the edit.
    sheet->startPriceEdit();
    settleUi();
    QTest::keyClicks(sheet->priceField(), QStringLiteral("2800"));
    // The note appears because 2800 differs from the product's price, and shows that price for
    // comparison.
    EXPECT_TRUE(sheet->stockPriceNote()->isVisible());
    EXPECT_EQ(sheet->stockPriceNote()->text(), QStringLiteral("Bei ya stock: 3,000 TZS"));
    QTest::mouseClick(sheet->quantityField(), Qt::LeftButton);
    EXPECT_FALSE(sheet->editingPrice());
    ui::closeRoute(sheet);
    settleUi();

    auto* free = sheetFor(QStringLiteral("Zawadi"));
    ASSERT_NE(free, nullptr);
    QTest::keyClicks(free->quantityField(), QStringLiteral("1"));
    // The quantity is fine and in stock; the missing price alone keeps the button disabled.
    EXPECT_FALSE(free->addButton()->isEnabled());
    ui::closeRoute(free);
    settleUi();
    add(QStringLiteral("Zawadi"), QStringLiteral("1"), QStringLiteral("500"));
    ASSERT_EQ(order->items().size(), 1);
    EXPECT_EQ(order->items()[0].price, std::optional<qint64>(500));
}

// Two lines are one when product and price agree: 2 + 3 gives 5, and 2800 starts a second line.
// The stock of 20 is large enough never to interfere.
TEST_F(OrderFlowTest, LinesMergeByProductAndEqualPrice)
{
    goods(QStringLiteral("Sukari"), 3000, 20);
    openOrder();
    add(QStringLiteral("Sukari"), QStringLiteral("2"));
    add(QStringLiteral("Sukari"), QStringLiteral("3"));
    ASSERT_EQ(order->items().size(), 1);
    EXPECT_EQ(order->items()[0].quantity, 5);
    add(QStringLiteral("Sukari"), QStringLiteral("1"), QStringLiteral("2800"));
    ASSERT_EQ(order->items().size(), 2);
    add(QStringLiteral("Sukari"), QStringLiteral("1"), QStringLiteral("3000"));
    ASSERT_EQ(order->items().size(), 2);
    // Typing 3000, the product's own price, counts as no price of its own, so the unit joins the
    // first line: 5 + 1 = 6, still without a stored price.
    EXPECT_EQ(order->items()[0].quantity, 6);
    EXPECT_FALSE(order->items()[0].price.has_value());
    EXPECT_EQ(order->items()[1].price, std::optional<qint64>(2800));
}

// A good stops at its stock, a service has no such limit, and a line of one unit has no minus, so
// it leaves the cart only through delete.
TEST_F(OrderFlowTest, CartCardsFollowTheirLimits)
{
    goods(QStringLiteral("Sukari"), 1500, 3);
    service(QStringLiteral("Kunyoa"), 3000);
    openOrder();
    // With an empty cart there is nothing to discount, so the toggle is hidden.
    EXPECT_FALSE(order->discountToggle()->isVisibleTo(order));
    add(QStringLiteral("Sukari"), QStringLiteral("3"));
    add(QStringLiteral("Kunyoa"), QStringLiteral("1"));
    ASSERT_EQ(order->cards().size(), 2);
    QWidget* sugar = order->cards()[0];
    EXPECT_EQ(sugar->findChild<QLabel*>(QStringLiteral("cardDetail"))->text(),
        QString::fromUtf8("1,500 TZS × 3 PCS"));
    EXPECT_EQ(order->cards()[1]->findChild<QLabel*>(QStringLiteral("cardDetail"))->text(),
        QString::fromUtf8("3,000 TZS × 1"));
    EXPECT_EQ(order->cards()[1]->findChild<QAbstractButton*>(QStringLiteral("minus")), nullptr);
    // The pointer is used only while the cart is unchanged; the later taps read cards() again,
    // since a change of quantity may replace the cards.
    tap(sugar, "plus"); // at its stock: nothing
    EXPECT_EQ(order->items()[0].quantity, 3);
    tap(order->cards()[1], "plus"); // a service has no limit
    EXPECT_EQ(order->items()[1].quantity, 2);
    tap(order->cards()[0], "minus");
    EXPECT_EQ(order->items()[0].quantity, 2);
    tap(order->cards()[0], "delete");
    ASSERT_EQ(order->items().size(), 1);
    // Deleting the first line moves the service to index 0.
    EXPECT_EQ(order->items()[0].product->name, QStringLiteral("Kunyoa"));
}

// Closing the discount field only hides it: 2 × 1,500 − 500 = 2,500 stays the total, and the
// toggle's text shows the amount that can no longer be seen in the field.
TEST_F(OrderFlowTest, HiddenDiscountStillCounts)
{
    goods(QStringLiteral("Sukari"), 1500, 10);
    openOrder();
    add(QStringLiteral("Sukari"), QStringLiteral("2"));
    QTest::mouseClick(order->discountToggle(), Qt::LeftButton);
    QTest::keyClicks(order->discountField(), QStringLiteral("500"));
    QTest::mouseClick(order->discountToggle(), Qt::LeftButton);
    settleUi();
    EXPECT_FALSE(order->discountField()->isVisibleTo(order));
    EXPECT_EQ(order->discountToggle()->text(), QStringLiteral("Punguzo: 500 TZS"));
    EXPECT_EQ(order->total(), 2500);
    EXPECT_EQ(order->totalsBox()->findChild<QLabel*>(QStringLiteral("value:JUMLA"))->text(),
        QStringLiteral("2,500 TZS"));
}

// One refused save. An empty message means that the text is taken from the ledger's own stock
// check; credit chooses the debt path or the cash path.
struct RefusalCase
{
    const char* what;
    const char* discount;
    bool credit;
    const char* message;
};

// Each case clears one obstacle of the case before. The first has too large a discount, no
// customer and too little stock, yet only the discount is named; the second then names the
// customer, the third the stock.
TEST_F(OrderFlowTest, SaveRefusesInOrder)
{
    goods(QStringLiteral("Sukari"), 500, 3);
    openOrder();
    add(QStringLiteral("Sukari"), QStringLiteral("2"));
    // The price 501 keeps this line apart from the first. Each line of two fits the stock of
    // three; only both together, four units, exceed it.
    add(QStringLiteral("Sukari"), QStringLiteral("2"), QStringLiteral("501"));
    // 2 × 500 + 2 × 501 = 2,002 and four units of a stock of three.
    const RefusalCase cases[] = {
        {"discount", "2003", true, "Punguzo (2,003) haliwezi kuzidi jumla (2,002 TZS)"},
        {"customer", "0", true, "Chagua mteja kwa mauzo ya mkopo"},
        {"stock", "0", false, ""},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.what);
        order->discountField()->setText(QString::fromUtf8(c.discount));
        auto* sheet = openPayment();
        ASSERT_NE(sheet, nullptr);
        if (c.credit) {
            tap(sheet, "typeUnpaid");
            tap(sheet, "saveDebt");
        } else {
            tap(sheet, "typePaid");
            tap(sheet, "method:cash");
        }
        const QString expected
            = *c.message ? QString::fromUtf8(c.message) : *device->ledger->stockProblem(order->items());
        EXPECT_EQ(lastToast(), expected);
        EXPECT_EQ(salesCount(), 0);
        // A refusal leaves the payment sheet open, so the seller can correct the order; the test
        // closes it before the next case.
        EXPECT_NE(window->findChild<sales::OrderPaymentSheet*>(), nullptr);
        ui::closeRoute(sheet);
        settleUi();
    }
}

// The line is added while the seller still has access, and the account is switched off before
// payment, so the refusal has to come from the save itself.
TEST_F(OrderFlowTest, NothingIsSoldInTheNameOfASellerTheOwnerSuspended)
{
    signIn(QStringLiteral("seller_1"), seller(SellerPermissions::none().copyWith({.canRecordSales = true})));
    goods(QStringLiteral("Sukari"), 1000, 5);
    openOrder();
    add(QStringLiteral("Sukari"), QStringLiteral("1"));
    // Waits for the coroutine to finish, so the suspension is in force before the payment sheet
    // opens.
    QCoro::waitFor(auth->deactivateSeller(QStringLiteral("seller_1")));
    ASSERT_TRUE(auth->isKeptOut());
    auto* sheet = openPayment();
    ASSERT_NE(sheet, nullptr);
    tap(sheet, "typePaid");
    tap(sheet, "method:cash");
    EXPECT_EQ(lastToast(), QStringLiteral("Akaunti yako imezimwa. Mauzo hayajahifadhiwa."));
    EXPECT_EQ(salesCount(), 0);
    // The cart is kept after the refusal.
    EXPECT_EQ(order->items().size(), 1);
}

// A discount equal to the subtotal is allowed, 1,000 − 1,000 = 0, unlike one that is larger; the
// sale is stored with amount 0.
TEST_F(OrderFlowTest, EqualDiscountSavesTotalZeroOnce)
{
    goods(QStringLiteral("Sukari"), 1000, 5);
    openOrder();
    add(QStringLiteral("Sukari"), QStringLiteral("1"));
    order->discountField()->setText(QStringLiteral("1000"));
    auto* sheet = openPayment();
    tap(sheet, "typePaid");
    auto* mobile = sheet->findChild<QAbstractButton*>(QStringLiteral("method:mobile"));
    ASSERT_NE(mobile, nullptr);
    // Two taps before anything closes: one sale.
    order->payAndSave(sales::PaymentMethod::mobile, sheet);
    // No events run between the two calls, so the page and sheet are still there for the second
    // one, which must not store another sale.
    order->payAndSave(sales::PaymentMethod::mobile, sheet);
    settleUi();
    ASSERT_EQ(salesCount(), 1);
    EXPECT_EQ(lastSale().amount, 0);
    EXPECT_EQ(lastSale().paymentMethod, std::optional<QString>(QStringLiteral("mobile")));
    // Both fields are set and hold empty text; nullopt would fail here.
    EXPECT_EQ(lastSale().customerName, std::optional<QString>(QString()));
    EXPECT_EQ(lastSale().note, std::optional<QString>(QString()));
    EXPECT_EQ(lastSale().sellerName, QStringLiteral("Admin"));
    EXPECT_EQ(root->currentPage()->objectName(), QStringLiteral("home"));
    EXPECT_EQ(lastToast(), QString::fromUtf8("Mauzo yamehifadhiwa — 0 TZS"));
}

// One visit to the customer picker: chosen is nullopt when it is left without a choice, and tile
// is the text the payment sheet must show afterwards.
struct RoundTrip
{
    const char* what;
    std::optional<QString> chosen;
    const char* tile;
};

// The methods and the customer tile stay away until a type of payment is chosen. The choice and
// the customer then have to survive closing the sheet and going to the picker and back.
TEST_F(OrderFlowTest, PaymentSheetFlowAndCreditSale)
{
    signIn(QStringLiteral("owner-1"));
    addCustomer(QStringLiteral("Asha"));
    goods(QStringLiteral("Sukari"), 1500, 5);
    openOrder();
    add(QStringLiteral("Sukari"), QStringLiteral("2"));
    auto* sheet = openPayment();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->findChild<QAbstractButton*>(QStringLiteral("method:cash")), nullptr);
    EXPECT_EQ(sheet->findChild<QAbstractButton*>(QStringLiteral("customerTile")), nullptr);
    tap(sheet, "typeUnpaid");
    ui::closeRoute(sheet); // swiped away
    settleUi();
    sheet = openPayment();
    // The tile is there without a new tap on the type: the order remembers it, not the closed
    // sheet.
    ASSERT_NE(sheet->findChild<QAbstractButton*>(QStringLiteral("customerTile")), nullptr);

    // Leaving without a choice comes first, while no customer is set and the tile still shows its
    // prompt.
    const RoundTrip trips[] = {
        {"left without a choice", std::nullopt, "Chagua Mteja..."},
        {"chose Asha", QStringLiteral("Asha"), "Asha"},
    };
    for (const RoundTrip& trip : trips) {
        SCOPED_TRACE(trip.what);
        tap(window->findChild<sales::OrderPaymentSheet*>(), "customerTile");
        answerCustomerPicker(trip.chosen);
        // Looked up again after the picker, as the sheet from before the visit may no longer
        // exist.
        sheet = window->findChild<sales::OrderPaymentSheet*>();
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(order->paymentType(), std::optional<sales::PaymentType>(sales::PaymentType::unpaid));
        EXPECT_EQ(sheet->findChild<QPushButton*>(QStringLiteral("customerTile"))->text(),
            QString::fromUtf8(trip.tile));
    }
    tap(sheet, "saveDebt");
    ASSERT_EQ(salesCount(), 1);
    EXPECT_FALSE(lastSale().paid);
    EXPECT_EQ(lastSale().paidAmount, 0);
    // A debt has no payment method, and nothing counts as paid yet.
    EXPECT_FALSE(lastSale().paymentMethod.has_value());
    EXPECT_EQ(lastSale().customerName, std::optional<QString>(QStringLiteral("Asha")));
    EXPECT_EQ(lastSale().sellerName, QStringLiteral("Mama Neema"));
    EXPECT_EQ(root->currentPage()->objectName(), QStringLiteral("home"));
    EXPECT_EQ(lastToast(), QStringLiteral("Deni limehifadhiwa kwa Asha"));
}

// Three sales attempts in one run: with no day picked, with a picked day whose right is withdrawn
// before the save, and with a picked day while the right holds.
TEST_F(OrderFlowTest, DateFollowsTheChoiceAndTheRight)
{
    const SellerPermissions allowed
        = SellerPermissions::none().copyWith({.canRecordSales = true, .canBackdateSales = true});
    signIn(QStringLiteral("seller_1"), seller(allowed));
    goods(QStringLiteral("Sukari"), 1000, 10);
    openOrder();
    EXPECT_EQ(order->dateLabel()->text(), QStringLiteral("Tarehe: 10/3/2026"));
    // No pick: opened before midnight, saved after, dated at the save.
    const DateTime later = *DateTime::local(2026, 3, 11, 0, 5);
    now.reset(); // the old fixed clock gives way before the new one is set
    now = std::make_unique<ScopedNow>(later);
    // Asks the date choice to compare with the clock now, without waiting for its own moment to do
    // so; the label moves from 10 to 11 March.
    order->dateChoice()->recheckDay();
    EXPECT_EQ(order->dateLabel()->text(), QStringLiteral("Tarehe: 11/3/2026"));
    add(QStringLiteral("Sukari"), QStringLiteral("1"));
    tap(openPayment(), "typePaid");
    tap(window->findChild<sales::OrderPaymentSheet*>(), "method:cash");
    ASSERT_EQ(salesCount(), 1);
    // With no picked day the sale carries the full time of the save, 00:05, not just the day.
    EXPECT_EQ(lastSale().date, later);

    // A picked day: 00:00 of it.
    openOrder();
    QTest::mouseClick(order->findChild<QWidget*>(QStringLiteral("dateRow")), Qt::LeftButton);
    settleUi();
    auto* picker = window->findChild<ui::DatePickerPanel*>();
    ASSERT_NE(picker, nullptr);
    picker->calendar()->setSelectedDate(QDate(2026, 3, 1));
    picker->confirmButton()->click();
    settleUi();
    EXPECT_EQ(order->dateLabel()->text(), QStringLiteral("Tarehe: 1/3/2026"));
    add(QStringLiteral("Sukari"), QStringLiteral("1"));
    // The right withdrawn before saving: refused, the day cleared.
    ASSERT_TRUE(test::ownerSetsRights(
        *cloud, *auth, QStringLiteral("seller_1"), allowed.copyWith({.canBackdateSales = false})));
    tap(openPayment(), "typePaid");
    tap(window->findChild<sales::OrderPaymentSheet*>(), "method:cash");
    // The count stays at 1, the sale from the first part. The line and the payment sheet remain.
    EXPECT_EQ(salesCount(), 1);
    EXPECT_EQ(snackBar(), SaleDateChoice::refusedText());
    EXPECT_FALSE(order->dateChoice()->pickedDay().has_value());
    ASSERT_TRUE(test::ownerSetsRights(*cloud, *auth, QStringLiteral("seller_1"), allowed));
    // The refused save left this sheet open over the date row, so it is closed before the row is
    // clicked.
    ui::closeRoute(window->findChild<sales::OrderPaymentSheet*>());
    settleUi();
    // The sugar line is still in the cart, so only the day has to be chosen again.
    order->dateChoice()->clear();
    QTest::mouseClick(order->findChild<QWidget*>(QStringLiteral("dateRow")), Qt::LeftButton);
    settleUi();
    picker = window->findChild<ui::DatePickerPanel*>();
    ASSERT_NE(picker, nullptr);
    picker->calendar()->setSelectedDate(QDate(2026, 3, 5));
    picker->confirmButton()->click();
    settleUi();
    tap(openPayment(), "typePaid");
    tap(window->findChild<sales::OrderPaymentSheet*>(), "method:cash");
    ASSERT_EQ(salesCount(), 2);
    // The expected time is 00:00 of 5 March, although the clock stands at 00:05 on 11 March.
    EXPECT_EQ(lastSale().date, *DateTime::local(2026, 3, 5));
}

// The change happens exactly at a width of 1000: 999 shows the phone body and no desktop page,
// 1000 the reverse. Going there and back must leave the two units in the cart.
TEST_F(OrderFlowTest, WideWindowShowsThePointOfSaleAndKeepsTheCart)
{
    goods(QStringLiteral("Sukari"), 1000, 10);
    window->resize(999, 700);
    openOrder();
    EXPECT_EQ(order->desktopPage(), nullptr);
    add(QStringLiteral("Sukari"), QStringLiteral("2"));
    window->resize(1000, 700);
    settleUi();
    ASSERT_NE(order->desktopPage(), nullptr);
    EXPECT_FALSE(order->desktopPage()->embedded());
    EXPECT_FALSE(order->phoneBody()->isVisible());
    window->resize(999, 700);
    settleUi();
    // The desktop page is gone at 999, not merely hidden, so a pointer to it must not be kept
    // across a resize.
    EXPECT_EQ(order->desktopPage(), nullptr);
    EXPECT_TRUE(order->phoneBody()->isVisible());
    ASSERT_EQ(order->items().size(), 1);
    EXPECT_EQ(order->items()[0].quantity, 2);
}

// Takes pictures of the cart, the quantity sheet and both forms of the payment sheet. A width of
// 800 stays below 1000 and so keeps the phone layout.
TEST_F(OrderFlowTest, Screenshots)
{
    goods(QStringLiteral("Sukari"), 1500, 4);
    goods(QStringLiteral("Mchele"), 2500, 30);
    service(QStringLiteral("Kunyoa"), 3000);
    addCustomer(QStringLiteral("Asha"));
    window->resize(800, 700);
    openOrder();
    add(QStringLiteral("Sukari"), QStringLiteral("3"));
    add(QStringLiteral("Mchele"), QStringLiteral("2"));
    add(QStringLiteral("Kunyoa"), QStringLiteral("1"));
    QTest::mouseClick(order->discountToggle(), Qt::LeftButton);
    // The totals in the picture come to 3 × 1,500 + 2 × 2,500 + 3,000 − 500 = 12,000.
    QTest::keyClicks(order->discountField(), QStringLiteral("500"));
    settleUi();
    QImage shot = window->grab().toImage();
    // A blank or half-drawn window would have few colours; more than eight shows that something
    // was really painted.
    EXPECT_GT(distinctColours(shot), 8);
    EXPECT_TRUE(keepScreenshot(shot, QStringLiteral("order_cart.png")));

    auto* sheet = sheetFor(QStringLiteral("Sukari"));
    ASSERT_NE(sheet, nullptr);
    sheet->startPriceEdit();
    settleUi();
    QTest::keyClicks(sheet->priceField(), QStringLiteral("1400"));
    // Five units against a stock of four bring up the warning, so the picture shows the sheet with
    // an open price edit and a refusal together.
    QTest::keyClicks(sheet->quantityField(), QStringLiteral("5"));
    settleUi();
    EXPECT_TRUE(sheet->warning()->isVisible());
    shot = window->grab().toImage();
    EXPECT_TRUE(keepScreenshot(shot, QStringLiteral("order_quantity_sheet.png")));
    ui::closeRoute(sheet);
    settleUi();

    auto* pay = openPayment();
    tap(pay, "typePaid");
    shot = window->grab().toImage();
    EXPECT_TRUE(keepScreenshot(shot, QStringLiteral("order_payment_paid.png")));
    // Switching the type on the open sheet swaps its contents; nothing is saved in this test.
    tap(window->findChild<sales::OrderPaymentSheet*>(), "typeUnpaid");
    shot = window->grab().toImage();
    EXPECT_TRUE(keepScreenshot(shot, QStringLiteral("order_payment_credit.png")));
}

} // namespace
} // namespace tendaro::test
