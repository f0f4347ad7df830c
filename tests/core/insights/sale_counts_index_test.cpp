// The sales counts kept from one list of sales to the next: after every kind
// of change they equal the counts walked afresh, and the changes the ledger
// makes at the counter are followed without a new walk.

#include "../state/figures_test_support.h"

#include "core/insights/product_sale_counts.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

using namespace tendaro;
using namespace tendaro::test;

namespace {

using Sales = QList<std::shared_ptr<SaleEntry>>;

const DateTime kDay0 = *DateTime::local(2026, 1, 5, 10, 0);

// Takes fractions, so 80.5 is twelve hours after day 80.
DateTime day(double days)
{
    return hoursFrom(kDay0, days * 24.0);
}

// Gives one line of one unit per id, with the id doubling as the name. Every call makes a new
// object, so two sales built from the same arguments are still different pointers.
std::shared_ptr<SaleEntry> saleOf(const QString& order, double onDay, const QStringList& ids)
{
    QList<SaleItemEntry> items;
    for (const QString& id : ids) {
        items.append(line(goods(id, id, 50), 1));
    }
    return std::make_shared<SaleEntry>(paidSale(order, day(onDay), items));
}

// A shop's history, newest first: "a" sells every other day, "b" and "c"
// now and then, and one old sale without lines stands for "d".
Sales history()
{
    Sales sales;
    // Sales fall on days 0, 2, 4 and so on up to 78. "a" is in all 40 of them, "b" in 14 and "c"
    // in 6. Where "c" occurs it comes before "a", so the order of lines differs between sales.
    for (int i = 0; i < 40; ++i) {
        QStringList ids{QStringLiteral("a")};
        if (i % 3 == 0) {
            ids.append(QStringLiteral("b"));
        }
        if (i % 7 == 0) {
            ids.prepend(QStringLiteral("c"));
        }
        sales.prepend(saleOf(QStringLiteral("S%1").arg(i), i * 2.0, ids));
    }
    auto lineless = std::make_shared<SaleEntry>(amountSale(QStringLiteral("L"), day(70), 1000));
    lineless->productName = QStringLiteral("d");
    // Place 5 is just behind the other sale of day 70 and ahead of day 68, which keeps the list
    // newest first. The case that deletes the sale without lines relies on this place.
    sales.insert(5, lineless);
    return sales;
}

// The lines a sale without lines stands for: the product named "d", whose
// id the test may change.
struct MadeUpLines
{
    QString idOfD = QStringLiteral("d");
    // A sale's own lines win. Only a sale without lines is looked up by name, and one that is not
    // named "d" yields nothing to count.
    QList<SaleItemEntry> operator()(const SaleEntry& s) const
    {
        if (!s.items.isEmpty()) {
            return s.items;
        }
        return s.productName == QStringLiteral("d") ? QList<SaleItemEntry>{line(goods(idOfD, idOfD, 5), 1)}
                                                    : QList<SaleItemEntry>{};
    }
};

void expectSameCounts(const SaleCounts& kept, const SaleCounts& fresh)
{
    // The ids are compared first because the loop walks the fresh ones only: a product left over
    // in the kept counts would go unnoticed there.
    ASSERT_EQ(kept.ids(), fresh.ids());
    for (const QString& id : fresh.ids()) {
        EXPECT_EQ(kept.countOf(id), fresh.countOf(id)) << id.toStdString();
    }
}

// One way the list, the made-up lines or the clock can move between two calls to the index. The
// name becomes part of the test's name, so it must be unique and made of letters and digits.
struct Change
{
    const char* name;
    // Changes the list (and the lines or the time) in place.
    std::function<void(Sales&, MadeUpLines&, DateTime&)> apply;
    // Whether the index needs a new walk over the whole list for it.
    bool walksAgain;
};

// GoogleTest finds this by its name when it prints a parameter. Without it the struct would appear
// as raw bytes.
void PrintTo(const Change& change, std::ostream* out)
{
    *out << change.name;
}

// A changed sale must be a new object. The index may hold the same shared pointers as the list, so
// an edit in place would alter what it has already seen and hide the change from it.
std::shared_ptr<SaleEntry> copyOf(const std::shared_ptr<SaleEntry>& s)
{
    return std::make_shared<SaleEntry>(*s);
}

// Three cases expect a new walk: the clock going back, every sale becoming another object, and a
// made-up line changing its product while the list stays the same. The rest must be followed from
// the difference alone.
const Change kChanges[] = {
    {"NewSaleFirst",
        [](Sales& s, MadeUpLines&, DateTime&) {
            // "e" is not in the history, so a product with no earlier count has to appear.
            s.prepend(saleOf(QStringLiteral("N"), 80.5, {QStringLiteral("b"), QStringLiteral("e")}));
        },
        false},
    {"SeveralNewSales",
        [](Sales& s, MadeUpLines&, DateTime&) {
            for (int i = 0; i < 5; ++i) {
                // The days rise from 80.1 to 80.5 as the sales are prepended, so the list stays
                // newest first.
                s.prepend(saleOf(QStringLiteral("N%1").arg(i), 80.1 + i * 0.1, {QStringLiteral("c")}));
            }
        },
        false},
    {"BackdatedSaleFirst",
        [](Sales& s, MadeUpLines&, DateTime&) {
            // First in the list but dated day 41, so a sale's place can't be taken as a sign of
            // its age.
            s.prepend(saleOf(QStringLiteral("B"), 41.0, {QStringLiteral("e"), QStringLiteral("b")}));
        },
        false},
    {"SaleRefunded",
        [](Sales& s, MadeUpLines&, DateTime&) {
            auto refunded = copyOf(s[2]);
            refunded->isRefunded = true;
            s[2] = refunded;
        },
        false},
    {"PaymentOnASale",
        [](Sales& s, MadeUpLines&, DateTime&) {
            auto paid = copyOf(s[3]);
            // The entry is replaced, yet no count may move, because a payment changes neither the
            // lines nor the date.
            paid->paidAmount += 1;
            s[3] = paid;
        },
        false},
    {"SaleDeleted", [](Sales& s, MadeUpLines&, DateTime&) { s.removeAt(1); }, false},
    {"NewestDeleted", [](Sales& s, MadeUpLines&, DateTime&) { s.removeFirst(); }, false},
    {"OldestDeleted", [](Sales& s, MadeUpLines&, DateTime&) { s.removeLast(); }, false},
    {"SaleWithoutLinesDeleted", [](Sales& s, MadeUpLines&, DateTime&) { s.removeAt(5); }, false},
    {"SaleAddedLast",
        [](Sales& s, MadeUpLines&, DateTime&) {
            // Stands behind the sale of day 0 although it is dated day 60: the list can grow at
            // its old end as well.
            s.append(saleOf(QStringLiteral("O"), 60.0, {QStringLiteral("f")}));
        },
        false},
    {"RefundAndNewSale",
        [](Sales& s, MadeUpLines&, DateTime&) {
            auto refunded = copyOf(s[0]);
            refunded->isRefunded = true;
            s[0] = refunded;
            // The refunded copy moves from first to second place, so a replacement and an
            // insertion have to be told apart in one step.
            s.prepend(saleOf(QStringLiteral("N"), 80.7, {QStringLiteral("a")}));
        },
        false},
    {"AMonthLater", [](Sales&, MadeUpLines&, DateTime& now) { now = day(112); }, false},
    {"PastTheHorizon", [](Sales&, MadeUpLines&, DateTime& now) { now = day(160); }, false},
    {"ClockSetBack", [](Sales&, MadeUpLines&, DateTime& now) { now = day(60); }, true},
    {"HistoryReloaded",
        [](Sales& s, MadeUpLines&, DateTime&) {
            for (auto& sale : s) {
                // Equal in content but with no pointer in common with the list seen before, which
                // leaves nothing to match against.
                sale = copyOf(sale);
            }
        },
        true},
    {"ProductOfOldSaleChanged",
        [](Sales&, MadeUpLines& lines, DateTime&) { lines.idOfD = QStringLiteral("g"); }, true},
    {"NothingChanged", [](Sales&, MadeUpLines&, DateTime&) {}, false},
};

class SaleCountsIndexTest : public ::testing::TestWithParam<Change>
{
};

} // namespace

// The fresh count over the whole list is the yardstick at each step. The number of full scans
// shows whether the index got there by following the change or by starting again.
TEST_P(SaleCountsIndexTest, KeptCountsEqualFreshOnes)
{
    const Change& change = GetParam();
    Sales sales = history();
    MadeUpLines lines;
    DateTime now = day(81);
    SaleCountsIndex index;
    // The lines are passed by reference so that a case which changes idOfD reaches the function
    // the index calls. A copy would keep the old id.
    expectSameCounts(index.countsFor(sales, std::cref(lines), now), productSaleCounts(sales, lines, now));
    ASSERT_EQ(index.fullScans(), 1);

    // The ledger keeps changing its own list; the index's copy stays as seen.
    change.apply(sales, lines, now);
    const SaleCounts kept = index.countsFor(sales, std::cref(lines), now);
    expectSameCounts(kept, productSaleCounts(sales, lines, now));
    EXPECT_EQ(index.fullScans(), change.walksAgain ? 2 : 1);

    // A second change on top of the first is followed as well.
    sales.prepend(saleOf(QStringLiteral("Z"), 81.0 - 0.01, {QStringLiteral("a"), QStringLiteral("h")}));
    // Time moves forward here, since a step back would call for another walk and spoil the scan
    // count below.
    now = now.add(std::chrono::minutes(1));
    expectSameCounts(index.countsFor(sales, std::cref(lines), now), productSaleCounts(sales, lines, now));
    EXPECT_EQ(index.fullScans(), change.walksAgain ? 2 : 1);
}

INSTANTIATE_TEST_SUITE_P(Changes, SaleCountsIndexTest, ::testing::ValuesIn(kChanges),
    [](const ::testing::TestParamInfo<Change>& param) { return std::string(param.param.name); });

// A ledger empties its list and makes it anew (a wipe, a shop switch): an
// empty list in other storage than the one seen is no change, whether the
// index has held sales before or never.
TEST(SaleCountsIndexEmptyTest, AnEmptyListMadeAnewIsNoChange)
{
    MadeUpLines lines;
    const DateTime now = day(81);
    Sales emptied = history();
    emptied.clear(); // keeps its room: other storage than an empty list's
    // Guards the setup: if both empty lists shared the same storage, the calls below would not
    // test anything.
    ASSERT_NE(emptied.constData(), Sales().constData());
    for (const bool heldSales : {false, true}) {
        SCOPED_TRACE(heldSales ? "after sales" : "never a sale");
        SaleCountsIndex index;
        if (heldSales) {
            EXPECT_FALSE(index.countsFor(history(), std::cref(lines), now).isEmpty());
        }
        EXPECT_TRUE(index.countsFor(Sales(), std::cref(lines), now).isEmpty());
        EXPECT_TRUE(index.countsFor(emptied, std::cref(lines), now).isEmpty());
        EXPECT_TRUE(index.countsFor(Sales(), std::cref(lines), now).isEmpty());
        // Only the first empty list costs a walk, and the two after it add none. That makes 1 for
        // a new index, and 2 for one that had already walked the history.
        EXPECT_EQ(index.fullScans(), heldSales ? 2 : 1);
        // Having settled on an empty list, the index must still pick up a full one.
        const Sales again = history();
        expectSameCounts(index.countsFor(again, std::cref(lines), now), productSaleCounts(again, lines, now));
    }
}

TEST(LedgerSaleCountsTest, ASaleMadeRefundedOrCancelledAtTheLedgerChangesItsCounts)
{
    SeededShop shop;
    const Product soda = goods(QStringLiteral("soda"), QStringLiteral("Soda"), 40, 500, 1000);
    const Product tea = goods(QStringLiteral("tea"), QStringLiteral("Chai"), 40, 200, 400);
    shop.product(soda).product(tea);
    for (int i = 0; i < 3; ++i) {
        shop.sale(paidSale(QStringLiteral("TDR%1").arg(i), day(i), {line(soda, 1)}));
    }
    BusinessState& ledger = shop.open();
    ScopedNow now(day(5));
    // Reads the ledger's list anew at each call, so it has to be called after the step that is
    // being checked.
    const auto fresh = [&ledger] {
        return productSaleCounts(
            ledger.salesHistory(), [&ledger](const SaleEntry& s) { return ledger.itemsOf(s); },
            DateTime::now());
    };
    EXPECT_EQ(productSaleCounts(ledger).countOf(QStringLiteral("soda")), 3);

    std::shared_ptr<const Product> sodaInStock;
    std::shared_ptr<const Product> teaInStock;
    // The order is made from the ledger's own product objects, not from the ones used for seeding.
    // The shop has two products, so whatever isn't soda is tea.
    for (const auto& p : ledger.products()) {
        (p->id == soda.id ? sodaInStock : teaInStock) = p;
    }
    ASSERT_TRUE(ledger.recordOrder(std::nullopt, std::nullopt, day(5), 0,
        {OrderItem{sodaInStock, 1, std::nullopt}, OrderItem{teaInStock, 1, std::nullopt}}, std::nullopt, true,
        QStringLiteral("cash"), QStringLiteral("Admin")));
    expectSameCounts(productSaleCounts(ledger), fresh());
    EXPECT_EQ(productSaleCounts(ledger).countOf(QStringLiteral("soda")), 4);
    EXPECT_EQ(productSaleCounts(ledger).countOf(QStringLiteral("tea")), 1);

    // A copy, because the refund changes the ledger's history while these prices are still needed.
    // Its lines are in the order they were given: soda first, then tea.
    const SaleEntry newest = *ledger.salesHistory().first();
    ASSERT_TRUE(ledger.processRefund({RefundItem{soda.id, soda.name, soda.unit, 1,
                                          newest.items[0].sellingPrice, newest.items[0].buyingPrice},
                                         RefundItem{tea.id, tea.name, tea.unit, 1,
                                             newest.items[1].sellingPrice, newest.items[1].buyingPrice}},
        newest.orderNumber, QStringLiteral("x"), QStringLiteral("Admin"), true));
    ASSERT_TRUE(ledger.salesHistory().first()->isRefunded);
    expectSameCounts(productSaleCounts(ledger), fresh());
    EXPECT_EQ(productSaleCounts(ledger).countOf(QStringLiteral("soda")), 3);
    // With its one sale refunded, tea must drop out altogether and not stay behind with a count of
    // zero.
    EXPECT_FALSE(productSaleCounts(ledger).contains(QStringLiteral("tea")));

    // TDR2 is the last of the three seeded soda sales, so cancelling it takes soda from 3 to 2.
    ledger.cancelOrder(QStringLiteral("TDR2"));
    expectSameCounts(productSaleCounts(ledger), fresh());
    EXPECT_EQ(productSaleCounts(ledger).countOf(QStringLiteral("soda")), 2);
    EXPECT_TRUE(fastMovingProductIds(ledger).isEmpty());
}
