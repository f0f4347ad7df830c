// Numbers too large for a shop typed at the till, on the phone order screen
// and on the desktop point of sale: refused with a message, nothing sold;
// the largest accepted number goes through as typed.
#include "order_test_support.h"

#include "features/sales/desktop_pos_page.h"
#include "features/sales/pos_cart_panel.h"
#include "screenshots.h"

namespace tendaro::test {
namespace {

// Drives the phone order screen and the desktop point of sale through one fixture,
// SalesNumberBoundsTest, whose helpers open a sheet and type a line or pay cash. Most cases sit
// just on, just above or far beyond a limit, and check both the message and that the cart or the
// count of sales did not move. Limits are tried on a typed number, on price times quantity, and on
// the sum of the cart. Tests that cover both screens loop over a desktop flag, phone first, and go
// back to the first page after each pass so that the next one opens its screen anew.
const QString kTwentyDigits = QStringLiteral("12345678901234567890");
// The same words serve as a toast, as the sheet's warning and as the text of the totals, so each
// test compares with this one string.
const QString kTooBig = QStringLiteral("Namba ni kubwa mno");
// The bound holds for a price, a discount, a line and a whole cart alike: 999,999,999,999 passes
// and 1,000,000,000,000 is refused.
constexpr qint64 kMoneyMax = 999'999'999'999;
constexpr qint64 kQuantityMax = 999'999'999;

// Derives from OrderTest for the window, the product helpers and the toasts, and adds only the two
// steps that several tests repeat.
class SalesNumberBoundsTest : public OrderTest
{
protected:
    // Opens the quantity sheet of `name` and types the quantity, and the
    // price over the selling price when given, leaving the price edit open.
    sales::OrderQuantitySheet* typeLine(
        const QString& name, const QString& quantity, const QString& price = {})
    {
        // A null return means that no sheet opened; callers assert on it before they touch the
        // sheet.
        auto* sheet = sheetFor(name);
        if (!sheet) {
            return nullptr;
        }
        // Keys go to whatever holds the focus, as with a real keyboard, so this relies on the
        // sheet opening with its quantity field focused.
        QTest::keyClicks(QApplication::focusWidget(), quantity);
        if (!price.isEmpty()) {
            QTest::mouseClick(sheet->priceButton(), Qt::LeftButton);
            // The click moves the focus to the price field; the events must run first, or the
            // price could be typed into the quantity.
            settleUi();
            QTest::keyClicks(QApplication::focusWidget(), price);
        }
        settleUi();
        return sheet;
    }
    // Pays cash from the phone order's payment sheet.
    void payCash()
    {
        // ASSERT_NE leaves only this helper, not the test that called it, so callers still check
        // the toast and the count of sales themselves.
        auto* sheet = openPayment();
        ASSERT_NE(sheet, nullptr);
        tap(sheet, "typePaid");
        tap(sheet, "method:cash");
    }
};

// One row of typed input and the outcome the sheet must show; the warning decides both whether the
// button is enabled and whether a line is added.
struct SheetCase
{
    const char* what;
    QString quantity;
    QString price; // empty: the selling price
    const char* warning; // "": none, the line can be added
};

// Each number is tried at its limit and one above it, then two accepted numbers whose product is
// too large: 2 × 999,999,999,999 = 1,999,999,999,998.
TEST_F(SalesNumberBoundsTest, OrderSheetRefusesAQuantityPriceOrLineTooLarge)
{
    // A service at 1 TZS: no stock limits the quantity.
    service(QStringLiteral("Kuchapa"), 1);
    goods(QStringLiteral("Sukari"), 1500, 5);
    const QString above = QString::number(kQuantityMax + 1);
    const SheetCase cases[] = {
        {"quantity20", kTwentyDigits, {}, "Namba ni kubwa mno"},
        {"quantityMax", QString::number(kQuantityMax), {}, ""},
        {"quantityAbove", above, {}, "Namba ni kubwa mno"},
        {"price20", QStringLiteral("1"), kTwentyDigits, "Namba ni kubwa mno"},
        {"priceMax", QStringLiteral("1"), QString::number(kMoneyMax), ""},
        {"priceAbove", QStringLiteral("1"), QString::number(kMoneyMax + 1), "Namba ni kubwa mno"},
        {"lineAbove", QStringLiteral("2"), QString::number(kMoneyMax), "Namba ni kubwa mno"},
    };
    openOrder();
    for (const SheetCase& c : cases) {
        SCOPED_TRACE(c.what);
        // An accepted case leaves its line in the cart, which would spoil the empty-cart check of
        // a refused one. On the first pass the cart is still empty, so removeItem(0) must cope
        // with that.
        order->removeItem(0);
        auto* sheet = typeLine(QStringLiteral("Kuchapa"), c.quantity, c.price);
        ASSERT_NE(sheet, nullptr);
        const bool refused = *c.warning != '\0';
        EXPECT_EQ(sheet->addButton()->isEnabled(), !refused);
        EXPECT_EQ(sheet->warning()->isVisible(), refused);
        if (refused) {
            EXPECT_EQ(sheet->warning()->text(), QString::fromUtf8(c.warning));
        }
        // The click is sent in refused cases too: the disabled button must really add nothing, not
        // just look disabled.
        QTest::mouseClick(sheet->addButton(), Qt::LeftButton);
        settleUi();
        if (refused) {
            EXPECT_TRUE(order->items().isEmpty());
            // A refused sheet stays open and has to be closed here; an accepted one closes by
            // itself.
            ui::closeRoute(sheet);
            settleUi();
        } else {
            ASSERT_EQ(order->items().size(), 1);
            EXPECT_EQ(order->items()[0].quantity, c.quantity.toLongLong());
            // A line sold at the product's own price carries no price at all, so the expected
            // value is nullopt and not 1.
            EXPECT_EQ(order->items()[0].price,
                c.price.isEmpty() ? std::nullopt : std::optional(c.price.toLongLong()));
        }
    }
    // A tracked good: a quantity too large to read is above its stock.
    auto* sheet = typeLine(QStringLiteral("Sukari"), kTwentyDigits);
    ASSERT_NE(sheet, nullptr);
    EXPECT_FALSE(sheet->addButton()->isEnabled());
    // With stock to compare against, the stock message wins over the one about the number's size.
    EXPECT_EQ(sheet->warning()->text(), QStringLiteral("Stock haitoshi! Iliyobaki: 5"));
}

// The phone cart can grow in two ways, by the card's plus and by adding the product again. Both
// would make 2 × 999,999,999,999, so both must leave the quantity at 1.
TEST_F(SalesNumberBoundsTest, OrderCardPlusRefusesALineWorthMoreThanAnAmount)
{
    service(QStringLiteral("Jengo"), kMoneyMax);
    openOrder();
    add(QStringLiteral("Jengo"), QStringLiteral("1"));
    ASSERT_EQ(order->cards().size(), 1);
    tap(order->cards().at(0), "plus");
    EXPECT_EQ(lastToast(), kTooBig);
    EXPECT_EQ(order->items()[0].quantity, 1);
    // Adding it again would merge into the same line.
    auto* sheet = typeLine(QStringLiteral("Jengo"), QStringLiteral("1"));
    ASSERT_NE(sheet, nullptr);
    // The sheet sees one unit at an allowed price and lets the click through; the refusal comes
    // from joining it to the line already in the cart, hence a toast and not the sheet's warning.
    QTest::mouseClick(sheet->addButton(), Qt::LeftButton);
    settleUi();
    EXPECT_EQ(lastToast(), kTooBig);
    ASSERT_EQ(order->items().size(), 1);
    EXPECT_EQ(order->items()[0].quantity, 1);
}

// One typed discount and the toast expected on saving it, the same for both screens.
struct DiscountCase
{
    QString discount;
    const char* refusal; // "": saved with this discount
};

TEST_F(SalesNumberBoundsTest, DiscountTooLargeIsRefusedOnBothScreens)
{
    // One line worth the largest amount, so that the largest discount fits it.
    const DiscountCase cases[] = {
        {kTwentyDigits, "Namba ni kubwa mno"},
        {QString::number(kMoneyMax), ""},
        {QString::number(kMoneyMax + 1), "Namba ni kubwa mno"},
    };
    auto line = service(QStringLiteral("Jengo"), kMoneyMax);
    for (const bool desktop : {false, true}) {
        for (const DiscountCase& c : cases) {
            SCOPED_TRACE((desktop ? "desktop " : "phone ") + c.discount.toStdString());
            // Counted anew for each case, since the accepted discount on the phone pass has
            // already added a sale.
            const qsizetype before = salesCount();
            QLineEdit* field = nullptr;
            if (desktop) {
                openPos();
                pos->add(line);
                field = pos->discountField();
                field->setFocus();
                type(field, c.discount);
                QTest::mouseClick(button("saveButton"), Qt::LeftButton);
                settleUi();
            } else {
                openOrder();
                add(QStringLiteral("Jengo"), QStringLiteral("1"));
                QTest::mouseClick(order->discountToggle(), Qt::LeftButton);
                settleUi();
                QTest::keyClicks(order->discountField(), c.discount);
                payCash();
            }
            if (*c.refusal) {
                EXPECT_EQ(lastToast(), QString::fromUtf8(c.refusal));
                EXPECT_EQ(salesCount(), before);
            } else {
                ASSERT_EQ(salesCount(), before + 1);
                EXPECT_EQ(lastSale().discount, kMoneyMax);
                // The discount equals the subtotal, so the sale is worth 999,999,999,999 −
                // 999,999,999,999 = 0 and is still saved.
                EXPECT_EQ(lastSale().amount, 0);
            }
            // A refused phone save leaves the payment sheet open over the order; it is closed
            // before the pages are popped. In the desktop pass there is none to find.
            if (auto* sheet = window->findChild<sales::OrderPaymentSheet*>()) {
                ui::closeRoute(sheet);
                settleUi();
            }
            root->popToFirst();
            settleUi();
        }
    }
}

// The refused prices come first on purpose: until the last case is applied the line has no price
// of its own, which is what nullopt checks.
TEST_F(SalesNumberBoundsTest, DesktopPriceDialogRefusesAPriceTooLargeAndStaysOpen)
{
    auto soap = goods(QStringLiteral("Sabuni"), 1000, 4);
    openPos();
    pos->add(soap);
    const struct
    {
        QString typed;
        std::optional<qint64> price; // none: refused
    } cases[] = {
        {kTwentyDigits, std::nullopt},
        {QString::number(kMoneyMax + 1), std::nullopt},
        {QString::number(kMoneyMax), kMoneyMax},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        QTest::mouseClick(
            panel()->rows().at(0)->findChild<QPushButton*>(QStringLiteral("linePrice")), Qt::LeftButton);
        settleUi();
        auto* field = window->findChild<QLineEdit*>(QStringLiteral("priceField"));
        ASSERT_NE(field, nullptr);
        // The dialog must take the focus when it opens, so that a price can be typed without a
        // click.
        ASSERT_EQ(QApplication::focusWidget(), field);
        type(field, c.typed); // over the selected price
        const qsizetype before = toasts().size();
        QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("priceApply")), Qt::LeftButton);
        settleUi();
        EXPECT_EQ(pos->cart()[0].price, c.price);
        if (!c.price) {
            // Comparing everything after the earlier toasts proves that one refusal gives exactly
            // one message.
            EXPECT_EQ(toasts().mid(before), QStringList{kTooBig});
            ASSERT_NE(window->findChild<QLineEdit*>(QStringLiteral("priceField")), nullptr) << "still open";
            QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("priceCancel")), Qt::LeftButton);
            settleUi();
        }
    }
    // A second unit at that price would be a line beyond any amount.
    QTest::mouseClick(
        panel()->rows().at(0)->findChild<QAbstractButton*>(QStringLiteral("qtyPlus")), Qt::LeftButton);
    settleUi();
    // Stock is 4, so two units would be allowed by stock; only the worth of the line stops the
    // second.
    EXPECT_EQ(lastToast(), kTooBig);
    EXPECT_EQ(pos->cart()[0].quantity, 1);
}

// Adding a product already in the cart raises its quantity, so the second add asks for 2 ×
// 999,999,999,999 and must change neither the line nor the subtotal.
TEST_F(SalesNumberBoundsTest, DesktopAddOfALineAtTheLargestPriceRefusesASecondUnit)
{
    auto line = service(QStringLiteral("Jengo"), kMoneyMax);
    openPos();
    pos->add(line);
    pos->add(line);
    EXPECT_EQ(lastToast(), kTooBig);
    ASSERT_EQ(pos->cart().size(), 1);
    EXPECT_EQ(pos->cart()[0].quantity, 1);
    EXPECT_EQ(pos->subtotal(), kMoneyMax);
}

TEST_F(SalesNumberBoundsTest, OrderSheetKeepsTheRefusalOfAPriceTooLargeAfterEnter)
{
    // The report: Enter put the product's price back and enabled the button.
    goods(QStringLiteral("Sukari"), 1500, 5);
    openOrder();
    auto* sheet = typeLine(QStringLiteral("Sukari"), QStringLiteral("1"), kTwentyDigits);
    ASSERT_NE(sheet, nullptr);
    ASSERT_EQ(QApplication::focusWidget(), sheet->priceField());
    // Enter is pressed in the price field and then in the quantity field; the second pass also
    // takes the focus out of the price field, another way an edit can end. The casts give the
    // braced list one element type.
    for (QWidget* enterIn :
        {static_cast<QWidget*>(sheet->priceField()), static_cast<QWidget*>(sheet->quantityField())}) {
        enterIn->setFocus();
        QTest::keyClick(enterIn, Qt::Key_Return);
        settleUi();
        EXPECT_EQ(sheet->priceField()->text(), kTwentyDigits);
        EXPECT_TRUE(sheet->priceField()->isVisible());
        EXPECT_TRUE(sheet->warning()->isVisible());
        EXPECT_EQ(sheet->warning()->text(), kTooBig);
        EXPECT_FALSE(sheet->addButton()->isEnabled());
        EXPECT_TRUE(order->items().isEmpty());
    }
    EXPECT_TRUE(keepScreenshotsAtBothSizes(window.get(), QStringLiteral("order_sheet_price_too_big")));
    // An emptied price still means the product's own once the edit ends.
    sheet->priceField()->setFocus();
    // Empty and unreadable are different cases: an empty field falls back to 1500 when the edit
    // ends, while twenty digits stay put with their warning. The quantity 1 is still there, so the
    // button comes back.
    sheet->priceField()->clear();
    QTest::mouseClick(sheet->quantityField(), Qt::LeftButton);
    settleUi();
    EXPECT_EQ(sheet->priceField()->text(), QStringLiteral("1500"));
    EXPECT_TRUE(sheet->addButton()->isEnabled());
}

// Nothing is saved here: the message must stand where the total would be as soon as the digits are
// typed, so that no wrong figure is shown first.
TEST_F(SalesNumberBoundsTest, ADiscountTooLargeShowsItsRefusalInTheTotalsAtOnce)
{
    auto line = service(QStringLiteral("Kuchapa"), 1500);
    for (const bool desktop : {false, true}) {
        SCOPED_TRACE(desktop ? "desktop" : "phone");
        QLineEdit* field = nullptr;
        if (desktop) {
            openPos();
            pos->add(line);
            field = pos->discountField();
            field->setFocus();
        } else {
            openOrder();
            add(QStringLiteral("Kuchapa"), QStringLiteral("1"));
            QTest::mouseClick(order->discountToggle(), Qt::LeftButton);
            settleUi();
            field = order->discountField();
        }
        QTest::keyClicks(field, kTwentyDigits);
        settleUi();
        if (desktop) {
            EXPECT_EQ(panel()->totalLabel()->text(), kTooBig);
            // The save button keeps its bare caption, with no amount in it.
            EXPECT_EQ(button("saveButton")->text(), QStringLiteral("Hifadhi Mauzo"));
        } else {
            auto* total = order->totalsBox()->findChild<QLabel*>(QStringLiteral("value:JUMLA"));
            ASSERT_NE(total, nullptr);
            EXPECT_EQ(total->text(), kTooBig);
            auto* discount = order->totalsBox()->findChild<QLabel*>(QStringLiteral("value:Punguzo"));
            ASSERT_NE(discount, nullptr);
            EXPECT_EQ(discount->text(), kTooBig);
        }
        EXPECT_TRUE(keepScreenshotsAtBothSizes(window.get(),
            desktop ? QStringLiteral("pos_discount_too_big") : QStringLiteral("order_discount_too_big")));
        root->popToFirst();
        settleUi();
    }
}

// Each line is within the limit by itself; only the sum, 999,999,999,999 + 500 =
// 1,000,000,000,499, goes over it. The check on single lines is therefore not enough.
TEST_F(SalesNumberBoundsTest, ACartWorthMoreThanAnAmountIsRefusedOnBothScreens)
{
    // The report: lines of 999,999,999,999 and 500 saved as one sale.
    auto big = service(QStringLiteral("Jengo"), kMoneyMax);
    auto small = service(QStringLiteral("Kuchapa"), 500);
    for (const bool desktop : {false, true}) {
        SCOPED_TRACE(desktop ? "desktop" : "phone");
        const qsizetype before = salesCount();
        if (desktop) {
            openPos();
            pos->add(big);
            pos->add(small);
            // The desktop totals already refuse before the save button is pressed; the save must
            // then refuse as well.
            EXPECT_EQ(panel()->totalLabel()->text(), kTooBig);
            QTest::mouseClick(button("saveButton"), Qt::LeftButton);
            settleUi();
        } else {
            openOrder();
            add(QStringLiteral("Jengo"), QStringLiteral("1"));
            add(QStringLiteral("Kuchapa"), QStringLiteral("1"));
            payCash();
        }
        EXPECT_EQ(lastToast(), kTooBig);
        EXPECT_EQ(salesCount(), before);
        if (auto* sheet = window->findChild<sales::OrderPaymentSheet*>()) {
            ui::closeRoute(sheet);
            settleUi();
        }
        root->popToFirst();
        settleUi();
    }
}

} // namespace
} // namespace tendaro::test
