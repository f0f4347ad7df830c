// A scripted day at the till: twenty sales made by clicking tiles, typing in
// the search and scanning, paid by cash, phone or bank or taken on credit;
// afterwards every sale is in the ledger, in its box, and survives a restart.
#include "pos_test_support.h"

#include "features/sales/select_customer_page.h"

#include <QHash>

namespace tendaro::test {
namespace {

using sales::PosPay;

// Rings up twenty sales through the point-of-sale widgets and compares the outcome with a tally
// kept alongside. The loop counter alone decides the goods, the way they are entered, the
// discount, the payment and the way of saving, so each run is the same. Each sale leaves an
// Expected record, completed with its order number once saved; that number then finds the sale in
// the ledger. The boxes and a second BusinessState on the same store are checked last.
class TillSessionTest : public PosTest
{
};

// What one sale should look like in the ledger. A credit sale has a customer and no method; a paid
// one has a method and no customer.
struct Expected
{
    qint64 amount = 0;
    bool paid = true;
    std::optional<QString> method;
    std::optional<QString> customer;
    // Counts distinct products, not units.
    qsizetype lines = 0;
    QString orderNumber;
};

TEST_F(TillSessionTest, TwentySalesReachTheLedgerAndItsBoxes)
{
    signIn(QStringLiteral("owner-1"));
    const QList<std::shared_ptr<Product>> stock = {
        goods(QStringLiteral("Sukari"), 3200, 60, QStringLiteral("Vyakula"), QStringLiteral("6201000000011")),
        goods(QStringLiteral("Mchele"), 2800, 60, QStringLiteral("Vyakula"), QStringLiteral("6201000000028")),
        goods(QStringLiteral("Chai Simba"), 2300, 60, QStringLiteral("Vinywaji"),
            QStringLiteral("6201000000035")),
        goods(QStringLiteral("Soda"), 800, 60, QStringLiteral("Vinywaji"), QStringLiteral("6201000000042")),
        goods(QStringLiteral("Sabuni"), 1500, 60, QStringLiteral("Usafi"), QStringLiteral("6201000000059")),
        service(QStringLiteral("Kuchaji Simu"), 500),
    };
    for (const auto& [id, name] : {std::pair{"c1", "Bi Amina"}, std::pair{"c2", "Mzee Juma"}}) {
        Customer c;
        c.id = QString::fromLatin1(id);
        c.name = QString::fromUtf8(name);
        c.phone = QStringLiteral("+2557000000") + c.id.right(1);
        device->ledger->addCustomer(c);
    }
    openPos(true);
    // Both are switched on before the first sale, so the counts at the end cover all twenty.
    fakes.autoPrint = true;
    fakes.drawerOnCash = true;

    QHash<QString, qint64> stockLeft;
    // A copy of the opening stock, lowered by hand with each item sold, so that it stays
    // independent of the ledger's own counting.
    for (const auto& p : stock) {
        stockLeft[p->id] = p->stock;
    }
    QList<Expected> expected;
    int cashSales = 0;
    const QString methods[] = {QStringLiteral("cash"), QStringLiteral("mobile"), QStringLiteral("bank")};

    for (int sale = 0; sale < 20; ++sale) {
        Expected e;
        qint64 subtotal = 0;
        QSet<QString> lineIds;
        // Sale 5 has 1 + 5 % 3 = 3 items starting at index 10 % 6 = 4: Sabuni is scanned, Kuchaji
        // Simu clicked and Sukari found by search. That makes 1500 + 500 + 3200 = 5200, with no
        // discount, paid by bank.
        const int items = 1 + sale % 3;
        for (int k = 0; k < items; ++k) {
            const auto& product = stock[(sale * 2 + k) % stock.size()];
            switch ((sale + k) % 3) {
            case 0:
                clickTile(product->name);
                break;
            case 1:
                type(pos->searchField(), product->name.toLower());
                pressEnter(pos->searchField());
                break;
            default:
                // A service is given no barcode above, so it is clicked instead of scanned.
                if (product->isService()) {
                    clickTile(product->name);
                } else {
                    scan(product->barcodeId);
                }
            }
            subtotal += product->sellingPrice;
            if (!product->isService()) {
                --stockLeft[product->id];
            }
            lineIds.insert(product->id);
        }
        // Stops before payment if an item was missed, as every later figure would be off.
        ASSERT_EQ(pos->count(), items) << "sale " << sale;
        // Sales 4, 9, 14 and 19 get 300 off. Sale 4 is Chai Simba and Soda, so 2300 + 800 - 300 =
        // 2800.
        const qint64 discount = sale % 5 == 4 ? 300 : 0;
        if (discount > 0) {
            pos->discountField()->setText(QString::number(discount));
        }
        if (sale % 4 == 3) {
            pos->setPay(PosPay::credit);
            panel()->customerPill()->tapped();
            settleUi();
            auto* picker = qobject_cast<sales::SelectCustomerPage*>(root->currentPage());
            ASSERT_NE(picker, nullptr);
            // The cards must come in the order c1, c2 for this index to agree with the name
            // expected below: sale 3 takes index 1, Mzee Juma.
            QTest::mouseClick(picker->cards()[sale % 2], Qt::LeftButton);
            settleUi();
            e.paid = false;
            e.customer = sale % 2 == 0 ? QStringLiteral("Bi Amina") : QStringLiteral("Mzee Juma");
        } else {
            const QString method = methods[sale % 3];
            pos->findChild<QPushButton*>(QStringLiteral("method_") + method)->click();
            e.method = method;
            // Credit sales never get here, so sales 3 and 15 do not count as cash; 0, 6, 9, 12 and
            // 18 do, which makes 5.
            cashSales += method == QLatin1String("cash") ? 1 : 0;
        }
        e.amount = subtotal - discount;
        e.lines = lineIds.size();
        // Newest first, so front() is the sale being saved, and index i in later failure messages
        // means sale 19 - i.
        expected.prepend(e);

        // Even sales are saved with Ctrl+Return in the search field, odd ones with the button, so
        // both ways are covered.
        if (sale % 2 == 0) {
            QTest::keyClick(pos->searchField(), Qt::Key_Return, Qt::ControlModifier);
        } else {
            panel()->saveButton()->click();
        }
        settleUi();
        ASSERT_EQ(device->ledger->salesHistory().size(), sale + 1)
            << "sale " << sale << ": " << lastToast().toStdString();
        // All sales share the fixed moment, so the list orders them by
        // order number: each is looked up by its own.
        expected.front().orderNumber = device->ledger->lastRecordedSale()->orderNumber;
        EXPECT_TRUE(pos->cart().isEmpty());
    }

    // The ledger in memory.
    const auto& history = device->ledger->salesHistory();
    ASSERT_EQ(history.size(), 20);
    QSet<QString> orderNumbers;
    for (int i = 0; i < 20; ++i) {
        const SaleEntry& s = *device->ledger->saleByOrderNumber(expected[i].orderNumber);
        orderNumbers.insert(s.orderNumber);
        EXPECT_EQ(s.amount, expected[i].amount) << i;
        EXPECT_EQ(s.paid, expected[i].paid) << i;
        EXPECT_EQ(s.paymentMethod, expected[i].method) << i;
        EXPECT_EQ(s.customerName, expected[i].customer) << i;
        EXPECT_EQ(s.items.size(), expected[i].lines) << i;
        EXPECT_EQ(s.sellerName, QStringLiteral("Mama Neema"));
        EXPECT_EQ(s.date, fixedNow);
    }
    // The order number is also the key in the sales box, where a duplicate would overwrite an
    // earlier sale.
    EXPECT_EQ(orderNumbers.size(), 20);
    for (const auto& p : stock) {
        EXPECT_EQ(p->stock, stockLeft[p->id]) << p->name.toStdString();
    }
    EXPECT_EQ(fakes.drawerKicks, cashSales);
    // Credit sales print a receipt too, while the drawer opens only for cash.
    EXPECT_EQ(fakes.printed.size(), 20);

    // The boxes.
    auto salesBox = device->box<SaleEntry>("sales");
    EXPECT_EQ(salesBox->length(), 20u);
    for (const auto& s : history) {
        const auto stored = salesBox->get(s->orderNumber.toStdString());
        ASSERT_TRUE(stored != nullptr) << s->orderNumber.toStdString();
        EXPECT_EQ(stored->amount, s->amount);
        EXPECT_EQ(stored->items.size(), s->items.size());
    }
    auto productsBox = device->box<Product>("products");
    for (const auto& p : stock) {
        const auto stored = productsBox->get(p->id.toStdString());
        ASSERT_TRUE(stored != nullptr);
        EXPECT_EQ(stored->stock, stockLeft[p->id]) << p->name.toStdString();
    }

    // A restart reads the same day back.
    BusinessState reopened(*device->service, *device->store);
    ASSERT_TRUE(QCoro::waitFor(reopened.init()).has_value());
    ASSERT_EQ(reopened.salesHistory().size(), 20);
    // Totals are compared because the history's order need not be the order of ringing up. They
    // come to 75300 less four discounts of 300, so 74100.
    qint64 total = 0;
    qint64 expectedTotal = 0;
    for (int i = 0; i < 20; ++i) {
        total += reopened.salesHistory()[i]->amount;
        expectedTotal += expected[i].amount;
    }
    EXPECT_EQ(total, expectedTotal);
    for (const auto& p : reopened.products()) {
        // A product with no entry in stockLeft is compared with itself and passes.
        EXPECT_EQ(p->stock, stockLeft.value(p->id, p->stock)) << p->name.toStdString();
    }
}

} // namespace
} // namespace tendaro::test
