// Selling through the ledger: the cart check and its texts, order numbers,
// recording a sale (cost of goods, discount, summary, the writes it makes)
// and cancelling one, with what its refunds already took back.

#include "business_state_access.h"
#include "money_test_support.h"

#include "core/state/order_numbers.h"
#include "log_capture.h"

#include <QRegularExpression>
#include <QSet>

using namespace tendaro;
using namespace tendaro::test;
using cloud::FieldList;
using cloud::FieldMap;
using cloud::FieldValue;

namespace {

// Puts a document's keys in a fixed order, so the key set can be compared as a list. The expected
// list has to be sorted the same way before the comparison.
QStringList sortedKeys(const FieldMap& m)
{
    QStringList keys = m.keys();
    keys.sort();
    return keys;
}

// Replaces the secure random source while it lives.
class ScopedRandom
{
public:
    // setSecureRandomSource hands back the source it replaces, so the object can keep that one and
    // install its own in a single step.
    explicit ScopedRandom(SecureRandomSource source)
        : previous_(setSecureRandomSource(std::move(source)))
    { }
    // Puts the earlier source back even when an ASSERT leaves the test early, so later tests don't
    // draw from a rigged one. Nested objects must end in reverse order, which block scope ensures.
    ~ScopedRandom() { setSecureRandomSource(previous_); }
    // A copy would put the earlier source back a second time, possibly over one installed since.
    ScopedRandom(const ScopedRandom&) = delete;
    ScopedRandom& operator=(const ScopedRandom&) = delete;

private:
    SecureRandomSource previous_;
};

// The day counts within January 2025 and must exist there, because the date is dereferenced
// without a check. Quantity and remaining are separate, so a batch can start partly sold.
std::shared_ptr<StockBatch> batch(qint64 number, qint64 quantity, qint64 remaining, qint64 cost, int day)
{
    return std::make_shared<StockBatch>(StockBatch{.batchNumber = number,
        .quantity = quantity,
        .buyingPrice = cost,
        .date = *DateTime::local(2025, 1, day),
        .remainingStock = remaining});
}

class Sales : public MoneyTest
{
protected:
    // Lets every posted call and reply run, without waiting for the queue to empty.
    void settle()
    {
        // A fixed number of rounds, because handling one reply can post the next call. Unlike a
        // wait for an empty queue, it also ends when the writes are refused.
        for (int i = 0; i < 10; ++i) {
            QCoreApplication::processEvents();
        }
    }

    // Tracked goods that bring their own batches.
    std::shared_ptr<const Product> addWithBatches(
        const QString& id, qint64 stock, qint64 buyingPrice, QList<std::shared_ptr<StockBatch>> batches)
    {
        // The id doubles as the name, so a sale's summary shows the id. Stock is passed apart from
        // the batches and is not derived from them, which lets a test make the two disagree. The
        // selling price of 1,000 is what a line without its own price is charged.
        ledger->addProduct(Product{.id = id,
            .name = id,
            .unit = QStringLiteral("PCS"),
            .buyingPrice = buyingPrice,
            .sellingPrice = 1000,
            .stock = stock,
            .batches = std::move(batches)});
        return product(id);
    }
};

} // namespace

TEST_F(Sales, TheCartCheckReportsTheFirstProblemInItsOrder)
{
    const auto sukari = addGoods("p1", "Sukari", 6, 2500, 3000);
    const auto unga = addGoods("p2", "Unga", 7, 1000, 1500);
    const auto kunyoa = addService("s1", "Kunyoa", 5000);
    const auto chipsi = addDish("d1", "Chipsi", 800, 2000);
    const auto wali = addDish("d2", "Wali", 700, 2500);
    // The switch reaches the ledger's record, while the copy made next is turned back on by hand.
    // The two then disagree, and the check has to believe the ledger.
    ledger->setAvailable(*chipsi, false);
    auto chipsiOnScreen = std::make_shared<Product>(*chipsi);
    chipsiOnScreen->available = true; // the screen's copy is older than the ledger's
    // Never added to the ledger. Its own stock of 9 would cover the cart, so only a lookup by id
    // can turn it down.
    const auto mafuta = std::make_shared<const Product>(Product{.id = "gone", .name = "Mafuta", .stock = 9});

    struct Case
    {
        const char* what;
        QList<OrderItem> cart;
        // Empty means the cart can be sold.
        std::optional<QString> problem;
    };
    // Lines of one product are added up before they are compared with its stock: Sukari 3 + 4 = 7
    // is more than 6, while Unga 3 + 4 = 7 just fits 7. A bad quantity or a switched-off item is
    // named even when an earlier line is short, so those checks cover the whole cart before any
    // shortage is reported.
    const Case cases[] = {
        {"an empty cart", {}, QStringLiteral("Kikapu kiko tupu")},
        {"two lines of one product beyond its stock", {{sukari, 3}, {sukari, 4}},
            QStringLiteral("Stock haitoshi: Sukari imebaki 6 tu")},
        {"two lines within the stock", {{unga, 3}, {unga, 4}}, std::nullopt},
        {"an invalid quantity before a shortage", {{sukari, 7}, {unga, 0}},
            QStringLiteral("Idadi ya Unga si sahihi")},
        {"a negative quantity", {{unga, -1}}, QStringLiteral("Idadi ya Unga si sahihi")},
        {"a service's quantity is not checked", {{kunyoa, 0}}, std::nullopt},
        {"an item switched off", {{chipsi, 1}},
            QStringLiteral("Chipsi imeisha \u2014 iwashe \"Ipo\" kwanza")},
        {"the stored item decides", {{chipsiOnScreen, 1}},
            QStringLiteral("Chipsi imeisha \u2014 iwashe \"Ipo\" kwanza")},
        {"a switched-off item before a shortage", {{sukari, 9}, {chipsi, 1}},
            QStringLiteral("Chipsi imeisha \u2014 iwashe \"Ipo\" kwanza")},
        {"goods no longer stored", {{mafuta, 1}}, QStringLiteral("Mafuta haipo tena kwenye stock")},
        {"a mixed cart that can be sold", {{wali, 2}, {kunyoa, 1}, {sukari, 6}}, std::nullopt},
    };
    // Reading the count also resets it, so the changes made by the set-up are not charged to the
    // checks below.
    notifications();
    for (const Case& c : cases) {
        EXPECT_EQ(ledger->stockProblem(c.cart), c.problem) << c.what;
    }
    EXPECT_EQ(notifications(), 0) << "reads never notify";
}

TEST_F(Sales, ABlockedCartRecordsNothing)
{
    const auto sukari = addGoods("p1", "Sukari", 6, 2500, 3000);
    sync();
    notifications();
    // The write counts restart only after sync has let the set-up's own writes finish. Otherwise
    // those would show up in the sum expected to be 0.
    files->reset();
    // Each line alone fits the stock of 6, but together they ask for 7, so the refusal has to come
    // before either line is taken off.
    EXPECT_FALSE(ledger->recordOrder(std::nullopt, std::nullopt, kShopNow, 0, {{sukari, 3}, {sukari, 4}},
        std::nullopt, true, QStringLiteral("cash"), QStringLiteral("Admin")));
    EXPECT_EQ(notifications(), 0);
    EXPECT_TRUE(ledger->salesHistory().isEmpty());
    EXPECT_EQ(product("p1")->stock, 6);
    EXPECT_EQ(files->writesTo("products.morv") + files->writesTo("sales.morv")
            + files->writesTo("pending_ops.morv"),
        0);
}

TEST_F(Sales, OrderNumbersComeFromTheSecureSourceAndAvoidNumbersInUse)
{
    const QRegularExpression form(QStringLiteral("^TDR[A-HJ-NP-Z2-9]{7}$"));
    QSet<QString> drawn;
    for (int i = 0; i < 200; ++i) {
        const QString n = ledger->generateOrderNumber();
        EXPECT_TRUE(form.match(n).hasMatch()) << n.toStdString();
        drawn.insert(n);
    }
    // Seven characters of 32 give about 34 thousand million numbers. The chance that 200 draws
    // hold a repeat is under one in a million, so a failure here points to the generator and not
    // to bad luck.
    EXPECT_EQ(drawn.size(), 200);

    {
        // Only the low five bits pick the character.
        quint32 next = 0;
        // The draws are 0, 33, 66 and so on up to 198. Since 33 is 32 + 1, their low five bits run
        // 0 to 6 and give A to G, although the higher bits change too. The block ends this source
        // before the next one is installed.
        ScopedRandom counting([&next] { return next++ * 33; });
        EXPECT_EQ(ledger->generateOrderNumber(), QStringLiteral("TDRABCDEFG"));
    }

    // Each draw now gives seven times the first character, so once that number is taken, no
    // further draw can find a free one.
    ScopedRandom stuck([] { return quint32{0}; });
    // The way out when the draws keep hitting used numbers: the clock's milliseconds in base 36,
    // in capitals. It can be predicted here because the test's time stands at kShopNow.
    const QString fallback
        = QStringLiteral("TDR") + QString::number(kShopNow.millisecondsSinceEpoch(), 36).toUpper();
    const auto sukari = addGoods("p1", "Sukari", 10, 2500, 3000);
    ASSERT_EQ(sell({{sukari, 1}})->orderNumber, QStringLiteral("TDRAAAAAAA"));
    EXPECT_EQ(ledger->generateOrderNumber(), fallback) << "20 draws in use";

    // A sale held only in memory (its box write lost) still blocks its number,
    store->box<SaleEntry>("sales")->deleteKey("TDRAAAAAAA");
    EXPECT_EQ(ledger->generateOrderNumber(), fallback);
    // and so does one only in the box.
    ledger->cancelOrder(QStringLiteral("TDRAAAAAAA"));
    // Cancelling removed the sale from memory, and its box entry was already gone, so the number
    // is free again.
    EXPECT_EQ(ledger->generateOrderNumber(), QStringLiteral("TDRAAAAAAA"));
    // An empty record is enough, because the key alone marks the number as used.
    store->box<SaleEntry>("sales")->put("TDRAAAAAAA", std::make_shared<SaleEntry>());
    EXPECT_EQ(ledger->generateOrderNumber(), fallback);
}

TEST_F(Sales, TheSaleCarriesItsCostOfGoodsDiscountAndSummary)
{
    // Three units whose batches cost 1,000 together; two costing 1,001.
    const auto a = addWithBatches("a", 3, 300, {batch(1, 1, 1, 334, 1), batch(2, 2, 2, 333, 2)});
    // The cost per unit is 1,001 / 2 = 500.5, which pins the rounding: a half goes up to 501.
    const auto b = addWithBatches("b", 2, 300, {batch(1, 1, 1, 500, 1), batch(2, 1, 1, 501, 2)});
    // Stock and batches out of step: 2 in batches, 5 in stock, buying price 90.
    const auto c = addWithBatches("c", 5, 90, {batch(1, 2, 2, 100, 1)});
    const auto s = addService("s", "Kunyoa", 5000);
    const auto d = addDish("d", "Chipsi", 800, 2000);

    struct Line
    {
        qint64 quantity, price, unitCost;
    };
    struct Case
    {
        const char* what;
        QList<OrderItem> cart;
        qint64 discount;
        qint64 storedDiscount, amount, totalCogs;
        QList<Line> lines;
        QString summary;
    };
    // The total cost is kept exactly and not rebuilt from the rounded unit cost: 334 + 2 x 333 =
    // 1,000, while 3 x 333 would give 999. For the third cart, 2 units at 100 and 2 at 90 make
    // 380, or 95 each. A discount is held between 0 and the subtotal, so 9,000 on 8,000 becomes
    // 8,000. The last cart comes to 20,000 less 500, and its summary counts the three lines after
    // the first.
    const Case cases[] = {
        {"batches costing 1,000 for 3 units", {{a, 3}}, 0, 0, 3000, 1000, {{3, 1000, 333}}, "a"},
        {"1,001 for 2 units, a discount above the subtotal", {{b, 2, 4000}}, 9000, 8000, 0, 1001,
            {{2, 4000, 501}}, "b"},
        {"beyond the batches at the buying price, a negative discount", {{c, 4}}, -500, 0, 4000, 380,
            {{4, 1000, 95}}, "c"},
        {"a service and an item made to order", {{s, 1}, {d, 2}, {s, 2, 4500}, {d, 1}}, 500, 500, 19500, 2400,
            {{1, 5000, 0}, {2, 2000, 800}, {2, 4500, 0}, {1, 2000, 800}}, "Kunyoa +3 zaidi"},
    };
    // The carts run on one ledger, but no product appears in two of them, so an earlier sale
    // cannot change the stock or batches a later one is costed from.
    for (const Case& k : cases) {
        const auto sale = sell(k.cart, /*paid=*/false, k.discount);
        ASSERT_TRUE(sale) << k.what;
        EXPECT_EQ(sale->discount, k.storedDiscount) << k.what;
        EXPECT_EQ(sale->amount, k.amount) << k.what;
        EXPECT_EQ(sale->totalCogs, k.totalCogs) << k.what;
        EXPECT_EQ(sale->productName, k.summary) << k.what;
        EXPECT_EQ(sale->paidAmount, 0) << k.what;
        // Stops here on a different number of lines, because the loop below indexes both lists by
        // the expected size.
        ASSERT_EQ(sale->items.size(), k.lines.size()) << k.what;
        for (qsizetype i = 0; i < k.lines.size(); ++i) {
            EXPECT_EQ(sale->items[i].quantity, k.lines[i].quantity) << k.what << " line " << i;
            EXPECT_EQ(sale->items[i].sellingPrice, k.lines[i].price) << k.what << " line " << i;
            EXPECT_EQ(sale->items[i].buyingPrice, k.lines[i].unitCost) << k.what << " line " << i;
        }
    }
    EXPECT_EQ(product("c")->stock, 1);
    // The batch gave its 2 units and stopped at 0. The other 2 came off the stock alone, leaving 5
    // - 4 = 1.
    EXPECT_EQ(product("c")->batches[0]->remainingStock, 0);

    const auto paid = sell({{d, 1}}, /*paid=*/true, 0);
    // A paid sale counts its whole amount as received, while the unpaid ones above hold 0.
    EXPECT_EQ(paid->paidAmount, 2000);
    EXPECT_TRUE(paid->paid);
    EXPECT_EQ(paid->productName, QStringLiteral("Chipsi"));
}

TEST_F(Sales, RecordingWritesEachBoxOnceAndSendsStockAsIncrements)
{
    const auto sukari = addGoods("p1", "Sukari", 10, 2500, 3000);
    const auto unga = addGoods("p2", "Unga", 20, 1000, 1500);
    const auto kunyoa = addService("s1", "Kunyoa", 5000);
    sync();
    // Another device sold 1 Sukari meanwhile.
    backend->serverSet(QStringLiteral("businesses/owner-1/products/p1"), FieldMap{{"stock", 9}},
        cloud::SetOptions::mergeFields());
    notifications();
    // From here on the counts cover the sale alone, since the goods and the other device's change
    // are already in place.
    files->reset();

    ASSERT_TRUE(ledger->recordOrder(QStringLiteral("Asha"), QStringLiteral("+255712345678"), kShopNow, 1000,
        {{sukari, 3}, {unga, 2}, {kunyoa, 1}, {sukari, 4}}, QStringLiteral("haraka"), true,
        QStringLiteral("cash"), QStringLiteral("Juma")));
    EXPECT_EQ(notifications(), 1);
    EXPECT_EQ(files->writesTo("products.morv"), 1) << "the two changed products in one write";
    EXPECT_EQ(files->writesTo("sales.morv"), 1);
    EXPECT_EQ(files->writesTo("pending_ops.morv"), 1) << "every cloud write queued together";

    const auto sale = ledger->salesHistory().first();
    EXPECT_EQ(sale->productName, QStringLiteral("Sukari +3 zaidi"));
    // Both Sukari lines count, so 21,000 + 3,000 + 5,000 less the discount of 1,000 makes 28,000.
    // The service has a price but adds nothing to the cost of goods below.
    EXPECT_EQ(sale->amount, 3000 * 7 + 1500 * 2 + 5000 - 1000);
    EXPECT_EQ(sale->totalCogs, 2500 * 7 + 1000 * 2);
    EXPECT_EQ(sale->date, kShopNow);
    // Compares pointers, not contents: the box and the sales history hold the same object.
    EXPECT_EQ(store->box<SaleEntry>("sales")->get(sale->orderNumber.toStdString()), sale);
    // This till still counts 10 - 7 = 3, as it has not heard of the unit sold elsewhere.
    EXPECT_EQ(product("p1")->stock, 3);
    EXPECT_EQ(product("p1")->batches[0]->remainingStock, 3);
    EXPECT_EQ(product("p2")->stock, 18);
    EXPECT_EQ(*store->box<Product>("products")->get("p2"), *product("p2"));

    sync();
    const FieldMap saleDoc = doc("sales", sale->orderNumber);
    QStringList expectedKeys
        = {"orderNumber", "productName", "amount", "date", "paid", "paidAmount", "customerName",
            "customerPhone", "sellerName", "discount", "paymentMethod", "note", "totalCogs", "items"};
    expectedKeys.sort();
    // The exact set of keys matters: a field left out of the document or added to it fails here,
    // even if reading the sale back would hide it.
    EXPECT_EQ(sortedKeys(saleDoc), expectedKeys) << "no payments or refunds yet";
    EXPECT_EQ(BusinessStateAccess::saleFromMap(saleDoc), *sale);
    // Sending this till's own figure would store 3 and bring back the unit sold elsewhere. A
    // change of -7 applied to the cloud's 9 gives 2.
    EXPECT_EQ(doc("products", "p1").value("stock"), FieldValue(2))
        << "9 less 7: the other device's sale kept";
    EXPECT_EQ(doc("products", "p2").value("stock"), FieldValue(18));
    EXPECT_EQ(doc("products", "p1").value("batches").toList().first().toMap().value("remainingStock"),
        FieldValue(3));
}

TEST_F(Sales, CancellingGivesBackWhatIsStillSoldNewestBatchFirst)
{
    ledger->setActor(false, QStringLiteral("Asha"));
    const auto sukari = addGoods("p1", "Sukari", 10, 2500, 3000);
    ledger->addStockBatch(*sukari,
        StockBatch{
            .batchNumber = 2, .quantity = 5, .buyingPrice = 2600, .date = kShopNow, .remainingStock = 5});
    const auto kunyoa = addService("s1", "Kunyoa", 5000);
    const auto chipsi = addDish("d1", "Chipsi", 800, 2000);
    const auto unga = addGoods("p2", "Unga", 4, 1000, 1500);
    // Selling takes the oldest batch first: 12 units use up its 10 and take 2 of the newer 5,
    // which leaves 3 there.
    const auto sale = sell({{sukari, 12}, {kunyoa, 1}, {chipsi, 2}, {unga, 1}});
    ASSERT_EQ(product("p1")->batches[0]->remainingStock, 0);
    ASSERT_EQ(product("p1")->batches[1]->remainingStock, 3);
    // One line of the sale now points at a product that is gone. Cancelling has to skip it and
    // still give back the others.
    ledger->deleteProductById(QStringLiteral("p2"));
    sync();
    notifications();
    files->reset();

    ledger->cancelOrder(sale->orderNumber);
    EXPECT_EQ(notifications(), 1);
    EXPECT_EQ(product("p1")->stock, 15);
    // Going back, the newest batch takes 2 of the 12 units and stops at its bought quantity of 5.
    // The other 10 refill the older one.
    EXPECT_EQ(product("p1")->batches[1]->remainingStock, 5) << "the newest batch fills first";
    EXPECT_EQ(product("p1")->batches[0]->remainingStock, 10);
    EXPECT_TRUE(ledger->salesHistory().isEmpty());
    EXPECT_FALSE(store->box<SaleEntry>("sales")->containsKey(sale->orderNumber.toStdString()));
    EXPECT_EQ(files->writesTo("products.morv"), 1);
    EXPECT_EQ(files->writesTo("sales.morv"), 1);
    EXPECT_EQ(files->writesTo("pending_ops.morv"), 1);

    sync();
    EXPECT_FALSE(docExists("sales", sale->orderNumber));
    EXPECT_EQ(doc("products", "p1").value("stock"), FieldValue(15));
    // The log entry's id is the clock's microseconds, so the fixed time makes it possible to look
    // the entry up.
    const QString activityId = QString::number(kShopNow.microsecondsSinceEpoch());
    const FieldMap entry = doc("activity_log", activityId);
    EXPECT_EQ(entry.value("type"), FieldValue("sale_deleted"));
    EXPECT_EQ(entry.value("detail"), FieldValue("Sukari +3 zaidi"));
    EXPECT_EQ(entry.value("amount"), FieldValue(sale->amount));
    EXPECT_EQ(entry.value("by"), FieldValue("Asha"));

    ledger->cancelOrder(sale->orderNumber);
    EXPECT_EQ(notifications(), 0) << "an order number no sale has";
}

TEST_F(Sales, CancellingAfterRefundsGivesBackOnlyWhatTheyDidNotTake)
{
    const auto sukari = addGoods("p1", "Sukari", 10, 2500, 3000);
    const auto sale = sell({{sukari, 5}});
    // A copy of the line as sold, so both refunds are built from the same figures whatever the
    // first one does to the sale.
    const SaleItemEntry line = sale->items[0];
    struct Step
    {
        const char* what;
        qint64 units;
        bool restock;
        qint64 stockAfter;
    };
    // The steps run in order on one sale, each starting from the stock the last one left. Of 10
    // units 5 were sold; 2 come back to make 7, and the damaged one adds nothing.
    const Step steps[] = {
        {"2 back into stock", 2, true, 7},
        {"1 written off as damaged", 1, false, 7},
    };
    for (const Step& s : steps) {
        ASSERT_TRUE(ledger->processRefund({returned(line, s.units)}, sale->orderNumber,
            QStringLiteral("Hakuna sababu"), "Admin", s.restock))
            << s.what;
        EXPECT_EQ(product("p1")->stock, s.stockAfter) << s.what;
    }
    ledger->cancelOrder(sale->orderNumber);
    // Giving back all 5 would make 12, counting the 2 restocked units twice and the damaged one as
    // good.
    EXPECT_EQ(product("p1")->stock, 9) << "+2: the 5 sold less the 3 refunded";
    EXPECT_EQ(ledger->refunds().size(), 2) << "its refunds stay";
    EXPECT_EQ(ledger->stockLosses().size(), 1) << "and so does the written-off loss";
    sync();
    EXPECT_EQ(doc("products", "p1").value("stock"), FieldValue(9));
}

TEST_F(Sales, CancellingAnOldSaleWithoutLinesGivesNothingBack)
{
    const auto sukari = addGoods("p1", "Sukari", 10, 2500, 3000);
    // Written straight into the box, so the ledger learns of it only when startLedger loads the
    // books again.
    store->box<SaleEntry>("sales")->put("TDROLD0001",
        std::make_shared<SaleEntry>(SaleEntry{
            .orderNumber = "TDROLD0001", .productName = "Sukari", .amount = 3000, .date = kShopNow}));
    startLedger();
    ledger->cancelOrder(QStringLiteral("TDROLD0001"));
    EXPECT_EQ(notifications(), 1);
    EXPECT_TRUE(ledger->salesHistory().isEmpty());
    // The sale names Sukari but has no lines to say how many were sold, so the stock is left
    // alone.
    EXPECT_EQ(product("p1")->stock, 10);
}

TEST_F(Sales, ACloudRefusalInsideAnOperationIsLogged)
{
    // The cloud refuses every write of this shop.
    ASSERT_TRUE(backend->serverSet(
        QStringLiteral("businesses/branch2"), FieldMap{{"ownerUid", "someoneElse"}}, cloud::SetOptions{}));
    const auto sukari = addGoods("p1", "Sukari", 10, 2500, 3000);
    ledger->addExpense(Expense{.id = "e1", .category = "Umeme", .amount = 15000, .date = kShopNow});
    // The set-up's writes must go out while the first shop is active, or they would be refused as
    // well and mix with the errors looked for below.
    sync();
    // Only the cloud service changes shop. The ledger keeps its open books, so the sale and the
    // expense are still found there while their writes go to the refusing shop.
    service->setActiveShop(QStringLiteral("branch2"));
    LogCapture log;
    sell({{sukari, 1}});
    ledger->deleteExpense(QStringLiteral("e1"));
    settle();
    // One sale gives two separate errors, one for the stock change and one for the order itself.
    EXPECT_TRUE(log.contains(QStringLiteral("Firestore stock error: [permission-denied]")));
    EXPECT_TRUE(log.contains(QStringLiteral("Firestore recordOrder error: [permission-denied]")));
    EXPECT_TRUE(log.contains(QStringLiteral("Firestore delete expense error: [permission-denied]")));
}

TEST_F(Sales, ProductsAreFoundAfterTheListChangedUnderTheirPositions)
{
    const auto sukari = addGoods("p1", "Sukari", 10, 2500, 3000);
    const auto unga = addGoods("p2", "Unga", 10, 1000, 1500);
    // Makes the ledger look up both products before the list changes, so a position remembered
    // from here would be out of date afterwards.
    sell({{sukari, 1}, {unga, 1}});
    // Same number of products, other ids at the same places.
    ledger->deleteProductById(QStringLiteral("p1"));
    const auto chumvi = addGoods("p3", "Chumvi", 10, 300, 500);
    // Goes by id: a remembered position would check another product's stock and let the cart
    // through.
    EXPECT_EQ(ledger->stockProblem({{sukari, 1}}), QStringLiteral("Sukari haipo tena kwenye stock"));
    const auto sale = sell({{unga, 2}, {chumvi, 3}});
    ASSERT_TRUE(sale);
    // 10 less 1 from the first sale and 2 from this one. Chumvi also ends at 7, but from a single
    // sale of 3.
    EXPECT_EQ(product("p2")->stock, 7);
    EXPECT_EQ(product("p3")->stock, 7);
    EXPECT_EQ(sale->items[1].productName, QStringLiteral("Chumvi"));

    // Another shop with as many products, loaded by the same ledger.
    ASSERT_TRUE(QCoro::waitFor(BusinessState::openShopBoxes(*store, QStringLiteral("b1"))).has_value());
    store->box<Product>("products__b1")
        ->putAll({{"p9", std::make_shared<Product>(Product{.id = "p9", .name = "Maji", .stock = 4})},
            {"pa", std::make_shared<Product>(Product{.id = "pa", .name = "Soda", .stock = 4})}});
    ASSERT_TRUE(QCoro::waitFor(ledger->switchShop(QStringLiteral("b1"))).has_value());
    // This shop also has two products, so a check of the list's size alone would not notice that
    // its contents were replaced.
    EXPECT_EQ(
        ledger->stockProblem({{product("pa"), 5}}), QStringLiteral("Stock haitoshi: Soda imebaki 4 tu"));
    // The pointer from the first shop is still valid, but its id is not in the books now open.
    EXPECT_EQ(ledger->stockProblem({{unga, 1}}), QStringLiteral("Unga haipo tena kwenye stock"));
}
