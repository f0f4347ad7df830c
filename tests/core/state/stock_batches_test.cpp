// Stock batch bookkeeping: first in, first out costing, putting goods back
// newest batch first, and bringing batches in line with a corrected count.

#include "business_state_access.h"
#include "core/state/business_state.h"

#include <gtest/gtest.h>

using namespace tendaro;
using tendaro::test::BusinessStateAccess;

namespace {

// Later than every January date day() gives, so a batch stamped with it is also the newest by
// date.
const DateTime kNow = *DateTime::local(2025, 3, 7, 9, 0);

// Gives midnight-based January 2025 dates that differ only in the day. d has to be a real day of
// that month, because the result is dereferenced without a check.
DateTime day(int d)
{
    return *DateTime::local(2025, 1, d);
}

// quantity is what the batch started with and remaining what is left of it, so quantity minus
// remaining is the room a return can fill. The selling price is always cost + 50, which lets a
// test tell it from the product's own 150 when the cost is not 100.
std::shared_ptr<StockBatch> batch(
    qint64 number, DateTime date, qint64 quantity, qint64 remaining, qint64 cost)
{
    return std::make_shared<StockBatch>(StockBatch{.batchNumber = number,
        .quantity = quantity,
        .buyingPrice = cost,
        .sellingPrice = cost + 50,
        .date = date,
        .remainingStock = remaining});
}

// Stock and batches are passed separately and nothing here makes them agree, so a test can set up
// a product whose batches hold less than its stock. The default buying price of 90 differs from
// the batch costs used below, which makes a fallback to it show in the totals.
Product goods(qint64 stock, BusinessState::BatchList batches, qint64 buyingPrice = 90)
{
    return Product{.id = "p1",
        .name = "Sukari",
        .unit = "KG",
        .buyingPrice = buyingPrice,
        .sellingPrice = 150,
        .stock = stock,
        .batches = std::move(batches)};
}

// Lists what is left in stored order, not date order, so each expected list below is read by list
// position.
QList<qint64> remaining(const Product& p)
{
    QList<qint64> out;
    for (const auto& b : p.batches) {
        out << b->remainingStock;
    }
    return out;
}

} // namespace

TEST(StockBatches, ConsumesOldestFirstAndCostsWhatIsTaken)
{
    // Stored newest first: the walk sorts by date, not by list position.
    auto p = goods(15, {batch(2, day(9), 10, 10, 120), batch(1, day(2), 5, 5, 100)});
    // Batch 1 (day 2) is emptied first for 5 at 100, then batch 2 gives 2 at 120: 740 in all,
    // leaving 8 and 0 in stored order.
    EXPECT_EQ(BusinessStateAccess::consumeStockFIFO(p, 7), 5 * 100 + 2 * 120);
    EXPECT_EQ(remaining(p), (QList<qint64>{8, 0}));
    EXPECT_EQ(p.stock, 15) << "the caller changes the stock";

    // Only 4 covered by batches: the rest at the product's own buying price.
    auto short4 = goods(4, {batch(1, day(1), 4, 4, 100)}, 90);
    // Seven are wanted and four are held: 400 from the batch plus 270 for the other three. The
    // batch stops at 0 and does not go negative.
    EXPECT_EQ(BusinessStateAccess::consumeStockFIFO(short4, 7), 4 * 100 + 3 * 90);
    EXPECT_EQ(remaining(short4), (QList<qint64>{0}));

    // Equal dates go by batch number; empty batches are passed over.
    auto sameDay
        = goods(6, {batch(3, day(5), 3, 3, 300), batch(1, day(5), 2, 0, 100), batch(2, day(5), 3, 3, 200)});
    // Batch 1 would come first by number but has nothing left. Batch 2 gives its 3 at 200 and
    // batch 3 gives 1 at 300, so the cost is 900.
    EXPECT_EQ(BusinessStateAccess::consumeStockFIFO(sameDay, 4), 3 * 200 + 1 * 300);
    EXPECT_EQ(remaining(sameDay), (QList<qint64>{2, 0, 0}));
}

// A product with stock but no batches gets one batch for its whole stock, at its own buying price,
// before anything is taken. Here 10 are opened at 90 and 3 are taken, costing 270.
TEST(StockBatches, ConsumeCreatesTheOpeningBatchFirst)
{
    // The opening batch is dated with the current time, so the clock must be pinned before the
    // call for the date check to hold.
    ScopedNow clock(kNow);
    auto p = goods(10, {}, 90);
    EXPECT_EQ(BusinessStateAccess::consumeStockFIFO(p, 3), 270);
    ASSERT_EQ(p.batches.size(), 1);
    EXPECT_EQ(p.batches[0]->batchNumber, 1);
    EXPECT_EQ(p.batches[0]->quantity, 10);
    EXPECT_EQ(p.batches[0]->remainingStock, 7);
    EXPECT_EQ(p.batches[0]->date, kNow);
}

TEST(StockBatches, NoStockItemsAndNonPositiveQuantitiesAreLeftAlone)
{
    auto service = goods(5, {});
    service.unit = "SERVICE";
    auto dish = goods(5, {});
    dish.trackStock = false;
    auto tracked = goods(5, {batch(1, day(1), 5, 5, 100)});
    // Both products have a stock of 5 and no batches, which would otherwise lead to an opening
    // batch. The list staying empty shows that each of the three calls leaves before it gets that
    // far.
    for (Product* p : {&service, &dish}) {
        EXPECT_EQ(BusinessStateAccess::consumeStockFIFO(*p, 2), 0);
        BusinessStateAccess::restoreStockReverseFIFO(*p, 2);
        BusinessStateAccess::ensureBatches(*p);
        EXPECT_TRUE(p->batches.isEmpty());
    }
    EXPECT_EQ(BusinessStateAccess::consumeStockFIFO(tracked, 0), 0);
    // A negative quantity must not work as a return: it costs 0 and the batch keeps its 5.
    EXPECT_EQ(BusinessStateAccess::consumeStockFIFO(tracked, -3), 0);
    BusinessStateAccess::restoreStockReverseFIFO(tracked, 0);
    EXPECT_EQ(remaining(tracked), (QList<qint64>{5}));

    auto empty = goods(0, {});
    BusinessStateAccess::ensureBatches(empty);
    EXPECT_TRUE(empty.batches.isEmpty()) << "no opening batch without stock";
}

TEST(StockBatches, RestoresNewestFirstAndPutsTheRestOnTheLastAppended)
{
    // C is newer than B but appended first; B is the batch appended last.
    auto p = goods(18, {batch(3, day(20), 10, 8, 120), batch(2, day(10), 10, 10, 100)});
    // Batch 3 is newest and has room for 2, so it goes from 8 to 10. Batch 2 is already full, yet
    // the other 4 go onto it as the last in the list, giving 14. So remainingStock can exceed
    // quantity.
    BusinessStateAccess::restoreStockReverseFIFO(p, 6);
    EXPECT_EQ(remaining(p), (QList<qint64>{10, 14}));

    auto spread = goods(5, {batch(1, day(1), 10, 2, 100), batch(2, day(2), 10, 3, 100)});
    // Batch 2 is newer and takes 7 to reach its 10; the last 2 fit into batch 1, which goes from 2
    // to 4.
    BusinessStateAccess::restoreStockReverseFIFO(spread, 9);
    EXPECT_EQ(remaining(spread), (QList<qint64>{4, 10}));

    ScopedNow clock(kNow);
    auto none = goods(40, {}, 90);
    BusinessStateAccess::restoreStockReverseFIFO(none, 3);
    ASSERT_EQ(none.batches.size(), 1);
    EXPECT_EQ(none.batches[0]->batchNumber, 1);
    EXPECT_EQ(none.batches[0]->quantity, 3) << "holds what came back, not the whole stock";
    EXPECT_EQ(none.batches[0]->remainingStock, 3);
    EXPECT_EQ(none.batches[0]->buyingPrice, 90);
}

TEST(StockBatches, AlignsToACorrectedStock)
{
    struct Case
    {
        const char* name;
        qint64 stock;
        QList<qint64> remaining;
    };
    // Stored: newest (day 9), oldest (day 1), middle (day 5); holding 10 in all.
    const Case cases[] = {
        {"equal: nothing", 10, {4, 3, 3}},
        {"surplus onto the newest", 13, {7, 3, 3}},
        {"shortfall from the oldest", 5, {4, 0, 1}},
        {"shortfall beyond every batch", -4, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        // Built afresh for each case, since aligning changes what the batches hold and each case
        // has to start from 10.
        BusinessState::BatchList b{
            batch(3, day(9), 4, 4, 1), batch(1, day(1), 3, 3, 1), batch(2, day(5), 3, 3, 1)};
        // For a stock of 5 the batches must lose 5: the day 1 batch gives its 3, the day 5 batch
        // gives 2 and keeps 1. For 13 the extra 3 go onto day 9, past its quantity of 4. A
        // negative stock empties every batch but takes none below 0.
        BusinessStateAccess::alignBatches(b, c.stock);
        QList<qint64> got;
        for (const auto& x : b) {
            got << x->remainingStock;
        }
        EXPECT_EQ(got, c.remaining) << c.name;
    }
    BusinessState::BatchList none;
    // With no batch to carry the 7, aligning does not create one.
    BusinessStateAccess::alignBatches(none, 7);
    EXPECT_TRUE(none.isEmpty());
}

TEST(StockBatches, StockEditRiseAddsACorrectionBatchFallRealigns)
{
    ScopedNow clock(kNow);
    // A function rather than one shared list: the list holds shared pointers, so a copy would
    // point at the same batches and carry one edit into the next case.
    const auto batches = [] {
        // The highest number (3) is not the newest by date and not last stored.
        return BusinessState::BatchList{batch(3, day(2), 4, 4, 110), batch(1, day(9), 6, 6, 100)};
    };

    for (bool isFix : {true, false}) {
        // The stock passed in already includes the edit: the batches hold 10, the change is 5 and
        // the product says 15.
        auto p = goods(15, batches(), 90);
        BusinessStateAccess::applyStockEdit(p, 5, isFix);
        ASSERT_EQ(p.batches.size(), 3);
        const auto& added = *p.batches.last();
        // One above the highest number in the list, 3, and not one above the last stored, which is
        // 1.
        EXPECT_EQ(added.batchNumber, 4);
        EXPECT_EQ(added.quantity, 5);
        EXPECT_EQ(added.remainingStock, 5);
        // A fix takes its cost from the batch with the highest number, 110; otherwise the
        // product's 90 is used. The selling price is the product's 150 in both cases, not the 160
        // of that batch.
        EXPECT_EQ(added.buyingPrice, isFix ? 110 : 90);
        EXPECT_EQ(added.sellingPrice, 150);
        EXPECT_EQ(added.date, kNow);
    }

    // A rise never realigns: batches holding 10, stock 10 -> 14 gives a batch of 4.
    auto rise = goods(14, batches(), 90);
    BusinessStateAccess::applyStockEdit(rise, 4, false);
    EXPECT_EQ(remaining(rise), (QList<qint64>{4, 6, 4}));

    // A fall takes from the oldest batch (day 2) first.
    auto fall = goods(7, batches(), 90);
    // The batches hold 10 and the stock is now 7, so batch 3 goes from 4 to 1 and batch 1 is not
    // touched.
    BusinessStateAccess::applyStockEdit(fall, -3, true);
    EXPECT_EQ(remaining(fall), (QList<qint64>{1, 6}));

    auto first = goods(3, {}, 90);
    BusinessStateAccess::applyStockEdit(first, 3, true);
    ASSERT_EQ(first.batches.size(), 1);
    EXPECT_EQ(first.batches[0]->batchNumber, 1);
    EXPECT_EQ(first.batches[0]->buyingPrice, 90) << "no batch to copy the cost from";
}
