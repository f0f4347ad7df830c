// Stock losses through the ledger: what is refused, the cost of lost goods
// taken oldest batch first, the count correction, the stored entry, and
// deleting an entry (goods back newest batch first, unless a refund booked it).

#include "money_test_support.h"

using namespace tendaro;
using namespace tendaro::test;
using cloud::FieldMap;
using cloud::FieldValue;

namespace {

// Held as one QString so that the reason passed in and the reason expected in the stored entry
// come from the same constant.
const QString kDamaged = QString::fromUtf16(kLossReasonDamaged);

class Losses : public MoneyTest
{
protected:
    // The ledger takes the note before the product id; here the note and the reason come last so
    // that a test can leave them out. The result is the ledger's own answer, true when the loss
    // was recorded.
    bool lose(const QString& productId, qint64 quantity, const QString& reason = kDamaged,
        const QString& note = QString())
    {
        return ledger->recordStockLoss(note, productId, quantity, reason, QStringLiteral("Asha"));
    }

    // Stock 12: an older batch A (2 left at 100) and a newer batch B (10 at 120).
    void addTwoBatches()
    {
        // The batches are listed oldest first, and the tests rely on that: batches[0] is A and
        // batches[1] is B. The product's own buying price of 110 matches neither batch, so a cost
        // worked out from it would show: 3 lost units would cost 330 instead of 320.
        ledger->addProduct(Product{.id = "p1",
            .name = "Mchele",
            .unit = "KG",
            .buyingPrice = 110,
            .sellingPrice = 150,
            .stock = 12,
            .batches = {std::make_shared<StockBatch>(StockBatch{.batchNumber = 1,
                            .quantity = 2,
                            .buyingPrice = 100,
                            .date = *DateTime::local(2025, 1, 1),
                            .remainingStock = 2}),
                std::make_shared<StockBatch>(StockBatch{.batchNumber = 2,
                    .quantity = 10,
                    .buyingPrice = 120,
                    .date = *DateTime::local(2025, 2, 1),
                    .remainingStock = 10})}});
    }
};

} // namespace

TEST_F(Losses, ALossIsRefusedUnlessTrackedGoodsCoverIt)
{
    addGoods("p1", "Sukari", 5, 2500, 3000);
    addGoods("p2", "Unga", 5, 1000, 1500);
    addService("s1", "Kunyoa", 5000);
    addDish("d1", "Chipsi", 800, 2000);
    // Reading the count also clears it, so this call drops what the setup announced and each case
    // below starts from 0.
    notifications();
    struct Case
    {
        const char* what;
        QString productId;
        qint64 quantity;
        bool recorded;
        qint64 stockAfter; // of p1
    };
    // The accepted case has to stay last, because it empties p1. The six refused ones before it
    // each expect to find the stock still at 5, and 6 is the smallest quantity that exceeds it.
    const Case cases[] = {
        {"more than the stock", "p1", 6, false, 5},
        {"a quantity of 0", "p1", 0, false, 5},
        {"a negative quantity", "p1", -1, false, 5},
        {"a service", "s1", 1, false, 5},
        {"an item made to order", "d1", 1, false, 5},
        {"an unknown product", "p9", 1, false, 5},
        {"the whole stock", "p1", 5, true, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lose(c.productId, c.quantity), c.recorded) << c.what;
        EXPECT_EQ(notifications(), c.recorded ? 1 : 0) << c.what;
        EXPECT_EQ(product("p1")->stock, c.stockAfter) << c.what;
    }
    EXPECT_EQ(ledger->stockLosses().size(), 1);
    // No case names p2, so a changed figure here would mean that a loss was booked on the wrong
    // product.
    EXPECT_EQ(product("p2")->stock, 5);
}

TEST_F(Losses, ALossIsCostedOldestBatchFirstAndDeletingItPutsItBackNewestFirst)
{
    addTwoBatches();
    // Sends what the setup queued, so that the single pending_ops write expected below belongs to
    // the loss alone.
    sync();
    notifications();
    files->reset();

    ASSERT_TRUE(lose("p1", 3, kDamaged, QStringLiteral("  imeoza ")));
    EXPECT_EQ(notifications(), 1);
    EXPECT_EQ(files->writesTo("products.morv"), 1);
    EXPECT_EQ(files->writesTo("stock_losses.morv"), 1);
    EXPECT_EQ(files->writesTo("pending_ops.morv"), 1);
    // This pointer is read again after the deletion and must then show 12, so the test also relies
    // on the ledger changing the held product in place rather than replacing it.
    const auto p = product("p1");
    EXPECT_EQ(p->stock, 9);
    // The 3 lost units empty A, which had 2, and take the remaining 1 from B, leaving 9 of its 10.
    EXPECT_EQ(p->batches[0]->remainingStock, 0);
    EXPECT_EQ(p->batches[1]->remainingStock, 9);
    ASSERT_EQ(ledger->stockLosses().size(), 1);
    const StockLoss loss = ledger->stockLosses().first();
    // The cost follows the batches used, 2 x 100 + 1 x 120 = 320, while the selling value is 3 x
    // 150 = 450. The id is the fixed shop clock in microseconds, and the blanks around the note
    // are gone.
    const StockLoss expected{.id = QString::number(kShopNow.microsecondsSinceEpoch()),
        .productId = "p1",
        .productName = "Mchele",
        .unit = "KG",
        .quantity = 3,
        .costValue = 320,
        .sellingValue = 450,
        .reason = kDamaged,
        .note = QStringLiteral("imeoza"),
        .recordedBy = "Asha",
        .date = kShopNow,
        .refundOrderNumber = std::nullopt};
    EXPECT_EQ(loss, expected);
    // The box holds the entry as JSON text under its id, and the comparison is on the exact text,
    // so a change in the way StockLoss is written fails here.
    EXPECT_EQ(*store->box<std::string>("stock_losses")->get(loss.id.toStdString()),
        expected.toJsonText().toStdString());
    sync();
    const FieldMap lossDoc = doc("stock_losses", loss.id);
    EXPECT_EQ(lossDoc.value("costValue"), FieldValue(320));
    EXPECT_EQ(lossDoc.value("note"), FieldValue("imeoza"));
    EXPECT_EQ(lossDoc.value("date"), FieldValue(kShopNowIso));
    EXPECT_TRUE(lossDoc.value("refundOrderNumber").isNull());
    EXPECT_EQ(doc("products", "p1").value("stock"), FieldValue(9));

    files->reset();
    // Goods return in the reverse order of their leaving. B has room for 1 (9 left of 10) and is
    // filled first; the other 2 go to A.
    ledger->deleteStockLoss(loss.id);
    EXPECT_EQ(notifications(), 1);
    EXPECT_EQ(p->stock, 12);
    EXPECT_EQ(p->batches[1]->remainingStock, 10) << "1 back into the newer batch B";
    EXPECT_EQ(p->batches[0]->remainingStock, 2) << "2 back into the older batch A";
    EXPECT_TRUE(ledger->stockLosses().isEmpty());
    EXPECT_FALSE(store->box<std::string>("stock_losses")->containsKey(loss.id.toStdString()));
    EXPECT_EQ(files->writesTo("products.morv"), 1);
    EXPECT_EQ(files->writesTo("stock_losses.morv"), 1);
    EXPECT_EQ(files->writesTo("pending_ops.morv"), 1);
    sync();
    EXPECT_FALSE(docExists("stock_losses", loss.id));
    EXPECT_EQ(doc("products", "p1").value("stock"), FieldValue(12));

    // A second deletion of the same entry must not give the 3 units back again, and with nothing
    // changed there is nothing to announce.
    ledger->deleteStockLoss(loss.id);
    EXPECT_EQ(notifications(), 0) << "an id no loss has";
}

TEST_F(Losses, ACountCorrectionMovesStockButIsWorthNothing)
{
    addTwoBatches();
    struct Case
    {
        const char* what;
        QString reason;
        QString note;
        qint64 cost, value;
        std::optional<QString> storedNote;
    };
    // The order of the cases matters. The correction uses up the 2 units of A at no cost, so the
    // theft takes its 2 from B: 2 x 120 = 240 in cost and 2 x 150 = 300 in selling value. A note
    // that is empty or all blanks is stored as no note.
    const Case cases[] = {
        {"a correction of the count", QString::fromUtf16(kLossReasonCountCorrection), "", 0, 0, std::nullopt},
        {"a theft with a blank note", QString::fromUtf16(kLossReasonLost), "   ", 240, 300, std::nullopt},
    };
    qint64 stock = 12;
    for (const Case& c : cases) {
        ASSERT_TRUE(lose("p1", 2, c.reason, c.note)) << c.what;
        stock -= 2;
        // The list has the newest entry first, so the loss just recorded is at the front.
        const StockLoss& loss = ledger->stockLosses().first();
        EXPECT_EQ(loss.costValue, c.cost) << c.what;
        EXPECT_EQ(loss.sellingValue, c.value) << c.what;
        EXPECT_EQ(loss.reason, c.reason) << c.what;
        EXPECT_EQ(loss.note, c.storedNote) << c.what;
        EXPECT_EQ(product("p1")->stock, stock) << c.what;
    }
    EXPECT_EQ(product("p1")->batches[0]->remainingStock, 0);
    EXPECT_EQ(product("p1")->batches[1]->remainingStock, 8);
    // Recorded in the same microsecond, yet two entries under two keys.
    EXPECT_NE(ledger->stockLosses()[0].id, ledger->stockLosses()[1].id);
    EXPECT_EQ(store->box<std::string>("stock_losses")->length(), 2u);
}

TEST_F(Losses, DeletingGivesBackOnlyWhatCameOutOfStock)
{
    const auto goods = addGoods("p1", "Sukari", 10, 800, 1000);
    addGoods("p2", "Unga", 10, 800, 1000);
    // The sale takes p1 from 10 to 8. Its refund without restocking leaves the 8 as it is and
    // books a loss carrying the order number.
    const auto sale = sell({{goods, 2}});
    ASSERT_TRUE(ledger->processRefund({returned(sale->items[0], 2)}, sale->orderNumber,
        QStringLiteral("Hakuna sababu"), "Admin", /*restock=*/false));
    ASSERT_TRUE(lose("p2", 4));
    ASSERT_EQ(ledger->stockLosses().size(), 2);
    // Newest first: the refund's entry came before the loss recorded by hand, so it is at index 1.
    const QString fromRefund = ledger->stockLosses()[1].id;
    const QString byHand = ledger->stockLosses()[0].id;
    ASSERT_TRUE(ledger->stockLosses()[1].refundOrderNumber.has_value());

    // A refund's write-off never came back into stock: nothing to give back.
    ledger->deleteStockLoss(fromRefund);
    EXPECT_EQ(product("p1")->stock, 8);
    EXPECT_EQ(ledger->stockLosses().size(), 1);

    // A product no longer tracked gets its figure back, its batches stay.
    auto untracked = *product("p2");
    untracked.trackStock = false;
    ledger->updateProduct(untracked, false);
    const qint64 batchLeft = product("p2")->batches[0]->remainingStock;
    ledger->deleteStockLoss(byHand);
    // The loss of 4 had left 6; deleting it adds the 4 to the figure even though the batches are
    // no longer touched.
    EXPECT_EQ(product("p2")->stock, 10);
    EXPECT_EQ(product("p2")->batches[0]->remainingStock, batchLeft);
    EXPECT_TRUE(ledger->stockLosses().isEmpty());
    sync();
    EXPECT_EQ(doc("products", "p2").value("stock"), FieldValue(10));
}
