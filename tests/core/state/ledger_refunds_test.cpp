// Refunds and debt payments through the ledger: the money of a refund and how
// it settles debt first, restocking or writing off the returned goods, the
// refund rules (units matched to the sale's lines, never refunded twice, the
// last refund taking exactly what is left), the stored refunds list, and
// payments with their refusals.

#include "business_state_access.h"
#include "credit_refund_day.h"
#include "log_capture.h"
#include "money_test_support.h"

#include "models/record_schemas.h"

#include <QTest>

#include <algorithm>

using namespace tendaro;
using namespace tendaro::test;
using cloud::FieldList;
using cloud::FieldMap;
using cloud::FieldValue;

namespace {

// The reason every refund made by the fixture's helper carries; tests expect it back in the refund
// entry and as the note of a stock loss.
const QString kReason = QStringLiteral("Hakuna sababu");

// Fixture for the refund and payment tests. Its helpers fix the reason and the recording name, so
// a test states only the sale, the returned lines and whether the goods go back on the shelf.
class Refunds : public MoneyTest
{
protected:
    // Takes only the order number from the sale, so a record fetched before earlier refunds or
    // payments still works here. The ledger's answer is passed on unchanged: true when the refund
    // was recorded, false when it was refused.
    bool refund(const std::shared_ptr<SaleEntry>& sale, QList<RefundItem> items, bool restock = true)
    {
        return ledger->processRefund(items, sale->orderNumber, kReason, QStringLiteral("Admin"), restock);
    }
    // The sale's cloud document read back as a sale.
    SaleEntry cloudSale(const QString& orderNumber)
    {
        // Goes through the ledger's own map reader, so cloud and local figures compare as the same
        // type. Call sync() first, or the queued changes may not be in the document yet.
        return BusinessStateAccess::saleFromMap(doc("sales", orderNumber));
    }
};

} // namespace

TEST_F(Refunds, TheRefundSettlesTheDebtFirstAndPaysBackTheRest)
{
    // A sale of 10 x 1,000 whose goods cost 600 each.
    struct Case
    {
        const char* what;
        qint64 paidBefore; // at the counter (10,000) or by a debt payment
        QList<qint64> refunds; // units, one refund each
        // The debt as it stood before the last refund, the part of that refund which cancels debt,
        // and the part handed back in cash. The cut and the cash together make the refund: 6,000 +
        // 4,000 = 10,000 in the third case.
        qint64 owed, cut, cashBack; // of the last refund
        qint64 paidAmount;
        bool paid, isRefunded;
        qint64 refundAmount;
    };
    // In the first case 6,000 is owed, so a refund of 3,000 only shrinks the debt: no cash moves
    // and the 4,000 paid stays. In the third, 10,000 comes back: 6,000 clears the debt and the
    // other 4,000 is returned, which leaves paidAmount at 0.
    const Case cases[] = {
        {"credit sale, 4,000 paid, 3,000 back", 4000, {3}, 6000, 3000, 0, 4000, false, false, 3000},
        {"paid sale, 3,000 back", 10000, {3}, 0, 0, 3000, 7000, true, false, 3000},
        {"4,000 paid, everything back", 4000, {10}, 6000, 6000, 4000, 0, true, true, 10000},
        {"paid sale, 3,000 and then 7,000 back", 10000, {3, 7}, 0, 0, 7000, 0, true, true, 10000},
    };
    // Gives each case its own product. All 10 units are sold, so the stock starts from 0 and must
    // end at exactly the units returned.
    int n = 0;
    for (const Case& c : cases) {
        const auto goods = addGoods(QStringLiteral("g%1").arg(++n), "Sukari", 10, 600, 1000);
        // A paidBefore of 10,000 doubles as the mark of a sale paid at the counter; any smaller
        // figure is booked as credit and paid in through the debts.
        const bool paidNow = c.paidBefore == 10000;
        auto sale = sell({{goods, 10}}, paidNow);
        if (!paidNow) {
            ASSERT_TRUE(ledger->makePartialPayment(c.paidBefore, kShopNow, sale->orderNumber, "cash"));
        }
        // Copied out because sale is pointed at a newer record further down, and because the
        // second refund of the last case returns units of this same line.
        const SaleItemEntry line = sale->items[0];
        RefundQuote quote;
        for (qint64 units : c.refunds) {
            // The quote has to come before the refund, which changes what is owed. Each round
            // overwrites it, so the checks below see the last one: 7,000 for the case that returns
            // 3 and then 7 units.
            quote = ledger->refundQuote(sale->orderNumber, {returned(line, units)});
            ASSERT_TRUE(refund(sale, {returned(line, units)})) << c.what;
        }
        EXPECT_EQ(quote.amount, c.refunds.last() * 1000) << c.what;
        EXPECT_EQ(quote.owed, c.owed) << c.what;
        EXPECT_EQ(quote.debtCut, c.cut) << c.what;
        EXPECT_EQ(quote.cashBack, c.cashBack) << c.what;
        // Fetched again to see the refunded figures. The local variable hides the fixture's method
        // of the same name, hence this->.
        sale = this->sale(sale->orderNumber);
        EXPECT_EQ(sale->paidAmount, c.paidAmount) << c.what;
        EXPECT_EQ(sale->paid, c.paid) << c.what;
        EXPECT_EQ(sale->isRefunded, c.isRefunded) << c.what;
        EXPECT_EQ(sale->refundAmount, c.refundAmount) << c.what;
        // What is still owed is the sale less refunds and money kept. For the first case that is
        // 10,000 - 3,000 - 4,000 = 3,000.
        EXPECT_EQ(sale->remainingAmount(), 10000 - c.refundAmount - c.paidAmount) << c.what;
        qint64 unitsBack = 0;
        for (qint64 u : c.refunds) {
            unitsBack += u;
        }
        // The cost of the sale follows the goods the customer kept: 3 of 10 back leaves 7 x 600 =
        // 4,200.
        EXPECT_EQ(sale->totalCogs, (10 - unitsBack) * 600) << c.what;
        EXPECT_EQ(sale->items.size(), 1) << c.what << ": the sale keeps its lines";
        EXPECT_EQ(product(goods->id)->stock, unitsBack) << c.what;

        // The cloud's increments land on the same figures.
        sync();
        const SaleEntry inCloud = cloudSale(sale->orderNumber);
        EXPECT_EQ(inCloud.paidAmount, sale->paidAmount) << c.what;
        EXPECT_EQ(inCloud.refundAmount, sale->refundAmount) << c.what;
        EXPECT_EQ(inCloud.totalCogs, sale->totalCogs) << c.what;
        EXPECT_EQ(inCloud.paid, sale->paid) << c.what;
        EXPECT_EQ(inCloud.isRefunded, sale->isRefunded) << c.what;
        // Each refund must add its own entry to the sale's list, so the case with two refunds
        // needs two entries even though both go up in one sync.
        EXPECT_EQ(doc("sales", sale->orderNumber).value("refunds").toList().size(), c.refunds.size())
            << c.what;
    }
}

TEST_F(Refunds, ARefundStoresItsEntryAndSendsItWithTheSale)
{
    ledger->setActor(false, QStringLiteral("Asha"));
    const auto goods = addGoods("p1", "Sukari", 10, 600, 1000);
    // A service in the same sale checks that a refund pays its price back without treating it as
    // stock.
    const auto kunyoa = addService("s1", "Kunyoa", 5000);
    const auto sale = sell({{goods, 4}, {kunyoa, 1}});
    // Delivers the sale, then clears the notification count and the write counters, so that the
    // figures below belong to the refund alone.
    sync();
    notifications();
    files->reset();

    ASSERT_TRUE(ledger->processRefund({returned(sale->items[0], 2), returned(sale->items[1], 1)},
        sale->orderNumber, kReason, QStringLiteral("Asha"), true));
    EXPECT_EQ(notifications(), 1);
    // One refund changes the stock, the sale, the stored refunds list and the cloud queue. Each
    // file may be written only once, so a change that saves after every line instead of once at
    // the end fails here.
    for (const char* file : {"products.morv", "sales.morv", "profile.morv", "pending_ops.morv"}) {
        EXPECT_EQ(files->writesTo(file), 1) << file;
    }
    EXPECT_EQ(product("p1")->stock, 8) << "the service line moves no stock";
    ASSERT_EQ(ledger->refunds().size(), 1);
    const RefundEntry r = ledger->refunds().first();
    // Refund ids use the clock in milliseconds; the activity entry read further down is found by
    // microseconds.
    EXPECT_EQ(r.id, QString::number(kShopNow.millisecondsSinceEpoch()));
    EXPECT_EQ(r.orderNumber, sale->orderNumber);
    // 2 x 1,000 for the goods and 1 x 5,000 for the service.
    EXPECT_EQ(r.amount, 7000);
    EXPECT_EQ(r.reason, kReason);
    EXPECT_EQ(r.date, kShopNow);
    EXPECT_EQ(r.items, (QList<RefundItem>{returned(sale->items[0], 2), returned(sale->items[1], 1)}));

    // The stored list, member by member.
    const morv::Value stored = store->box<morv::Value>("profile")->get("refunds");
    // The list is kept as JSON text inside a generic value. The test stops here if the type
    // differs, since the pointer is dereferenced below.
    ASSERT_NE(stored.getIf<std::string>(), nullptr);
    // Compared as exact text, so the order of the members and the six digits after the seconds
    // count too. The order number and the refund id are spliced in because they are made at run
    // time.
    const std::string expected = R"([{"order":")" + sale->orderNumber.toStdString() + R"(","id":")"
        + r.id.toStdString()
        + R"(","amount":7000,"reason":"Hakuna sababu","date":"2025-03-07T14:05:09.120350","items":[)"
        + R"({"productId":"p1","productName":"Sukari","unit":"PCS","quantity":2,"sellingPrice":1000,"buyingPrice":600},)"
        + R"({"productId":"s1","productName":"Kunyoa","unit":"SERVICE","quantity":1,"sellingPrice":5000,"buyingPrice":0}],)"
        + R"("cashBack":7000,"restock":true,"recordedBy":"Asha"}])";
    EXPECT_EQ(*stored.getIf<std::string>(), expected);

    sync();
    const FieldList inCloud = doc("sales", sale->orderNumber).value("refunds").toList();
    ASSERT_EQ(inCloud.size(), 1);
    const FieldMap sent = inCloud.first().toMap();
    QStringList sentKeys = sent.keys();
    sentKeys.sort();
    // The stored entry names its sale under "order", but the cloud entry does not: it already lies
    // inside the sale's document. That is why refundFromMap below is handed the order number
    // separately.
    EXPECT_EQ(sentKeys,
        (QStringList{"amount", "cashBack", "date", "id", "items", "reason", "recordedBy", "restock"}));
    EXPECT_EQ(sent.value("cashBack"), FieldValue(7000));
    EXPECT_EQ(sent.value("restock"), FieldValue(true));
    EXPECT_EQ(sent.value("recordedBy"), FieldValue("Asha"));
    EXPECT_EQ(BusinessStateAccess::refundFromMap(sale->orderNumber, sent), r);
    EXPECT_EQ(doc("products", "p1").value("stock"), FieldValue(8));

    const FieldMap entry = doc("activity_log", QString::number(kShopNow.microsecondsSinceEpoch()));
    EXPECT_EQ(entry.value("type"), FieldValue("refund"));
    // The log names the first returned line and counts the rest: two lines give one name and "+1".
    EXPECT_EQ(entry.value("detail"), FieldValue("Sukari +1 zaidi"));
    EXPECT_EQ(entry.value("amount"), FieldValue(7000));

    // The list reads back after a restart, and the sale's whole document
    // (what a rebuilt cloud gets) holds the cloud's list itself, each entry
    // with every field.
    startLedger();
    ASSERT_EQ(ledger->refunds().size(), 1);
    EXPECT_EQ(ledger->refunds().first(), r);
    const QList<BooksDocument> books = ledger->booksDocuments();
    const auto whole = std::find_if(books.cbegin(), books.cend(),
        [&](const BooksDocument& d) { return d.collection == "sales" && d.id == sale->orderNumber; });
    // Must hold before the iterator is read on the next line; a sale absent from the books would
    // leave it at the end.
    ASSERT_NE(whole, books.cend());
    EXPECT_EQ(whole->data.value("refunds"), FieldValue(inCloud));
}

// An earlier rebuild stored a sale's refunds as the queue's union marker,
// entries cut short: the next delivery of the sale puts the list the books
// hold back, every entry whole.
TEST_F(Refunds, ARefundsMarkerAnEarlierRebuildStoredIsMendedFromTheBooks)
{
    const auto goods = addGoods("p1", "Sukari", 10, 600, 1000);
    const auto sale = sell({{goods, 4}});
    ASSERT_TRUE(refund(sale, {returned(sale->items[0], 1)}));
    // This second refund writes its goods off, so the two entries differ in their restock flag and
    // a mended list cannot pass by repeating one of them.
    ASSERT_TRUE(refund(sale, {returned(sale->items[0], 1)}, false));
    sync();
    // Taken before the document is spoiled; the end of the test expects exactly this list again.
    const FieldValue whole = doc("sales", sale->orderNumber).value("refunds");
    ASSERT_EQ(whole.toList().size(), 2);

    FieldList cut;
    for (const FieldValue& entry : whole.toList()) {
        FieldMap m = entry.toMap();
        // Drops the three fields that the cut-short entries lack. The ledger still holds them
        // locally, so it can supply them again.
        for (const char* key : {"cashBack", "restock", "recordedBy"}) {
            m.remove(QString::fromLatin1(key));
        }
        cut.append(m);
    }
    // A map where a list belongs. This difference in type is what the wait below uses to see that
    // the field was mended.
    const FieldMap marker{{"__op", "union"}, {"v", cut}};
    // Written straight to the backend, past the ledger's own queue, so the ledger learns of it
    // only through its listeners. The merge replaces the refunds field and leaves the rest of the
    // sale in place.
    ASSERT_TRUE(backend
                    ->serverSet(QStringLiteral("businesses/%1/sales/%2")
                                    .arg(QString::fromLatin1(Device::kOwner), sale->orderNumber),
                        FieldMap{{"refunds", marker}}, cloud::SetOptions::mergeFields())
                    .has_value());
    ledger->startCloudListeners();
    // Waits up to 5 seconds for the field to become a list again. Being a list does not prove the
    // entries are whole, which the last comparison checks.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return doc("sales", sale->orderNumber).value("refunds").isList(); }, 5000));
    sync();
    ledger->stopCloudListeners();
    EXPECT_EQ(doc("sales", sale->orderNumber).value("refunds"), whole);
}

TEST_F(Refunds, GoodsReturnedDamagedAreWrittenOffNotRestocked)
{
    const auto goods = addGoods("p1", "Sukari", 10, 800, 1000);
    const auto sale = sell({{goods, 3}});
    // A second line of the same product at another price: a fixed clock must
    // still give the two write-offs their own ids.
    const auto second = sell({{goods, 1}, {goods, 1, 900}});
    sync();
    files->reset();

    ASSERT_TRUE(refund(sale, {returned(sale->items[0], 2)}, /*restock=*/false));
    // 10 less the 3 and the 2 sold. Restocking would have made it 7.
    EXPECT_EQ(product("p1")->stock, 5) << "the stock stays";
    ASSERT_EQ(ledger->stockLosses().size(), 1);
    const StockLoss& loss = ledger->stockLosses().first();
    // The id joins the clock in microseconds and the product, so with the clock standing still two
    // losses of one product would get the same id unless the ledger tells them apart.
    const QString id = QString::number(kShopNow.microsecondsSinceEpoch()) + QStringLiteral("_p1");
    // Both values are for the 2 returned units: 2 x 800 at cost and 2 x 1,000 at the price of the
    // sale line. The refund's reason becomes the note, while the loss itself has a fixed reason.
    EXPECT_EQ(loss,
        (StockLoss{.id = id,
            .productId = "p1",
            .productName = "Sukari",
            .unit = "PCS",
            .quantity = 2,
            .costValue = 1600,
            .sellingValue = 2000,
            .reason = QString::fromUtf16(kLossReasonReturnedDamaged),
            .note = kReason,
            .recordedBy = "Admin",
            .date = kShopNow,
            .refundOrderNumber = sale->orderNumber}));
    EXPECT_EQ(StockLoss::fromJsonText(
                  QString::fromStdString(*store->box<std::string>("stock_losses")->get(id.toStdString()))),
        loss);
    // No stock changed, so the products file must not be touched at all.
    EXPECT_EQ(files->writesTo("products.morv"), 0);
    EXPECT_EQ(files->writesTo("stock_losses.morv"), 1);

    // Both lines go back in one refund, for the same product at the same moment: the case where
    // plain ids would collide.
    ASSERT_TRUE(refund(second, {returned(second->items[0], 1), returned(second->items[1], 1)}, false));
    ASSERT_EQ(ledger->stockLosses().size(), 3);
    // Equal ids would collapse in this set. They would also overwrite each other in the box, which
    // is keyed by id, so its length is checked as well.
    QSet<QString> ids;
    for (const StockLoss& l : ledger->stockLosses()) {
        ids.insert(l.id);
    }
    EXPECT_EQ(ids.size(), 3);
    EXPECT_EQ(store->box<std::string>("stock_losses")->length(), 3u);
    sync();
    for (const QString& lossId : ids) {
        EXPECT_TRUE(docExists("stock_losses", lossId)) << lossId.toStdString();
    }
    EXPECT_EQ(doc("stock_losses", id).value("refundOrderNumber"), FieldValue(sale->orderNumber));
    EXPECT_EQ(doc("stock_losses", id).value("costValue"), FieldValue(1600));
}

TEST_F(Refunds, ReturnedUnitsMatchTheSaleLinesAndAreNeverRefundedTwice)
{
    const auto goods = addGoods("p1", "Sukari", 20, 600, 1000);
    const auto sale = sell({{goods, 3}});
    const SaleItemEntry line = sale->items[0];
    struct Step
    {
        const char* what;
        QList<RefundItem> request;
        bool recorded;
        // The units granted for each requested line, in the order of the request; a line that
        // matches nothing gets 0 and keeps its place.
        QList<qint64> allowed;
        qint64 amount;
        qint64 stock;
    };
    // Each of these requests differs from the sold line in one respect only, so a match that
    // ignored the price or the product would let one of them through.
    RefundItem otherPrice = returned(line, 1);
    otherPrice.sellingPrice = 900;
    RefundItem otherProduct = returned(line, 1);
    otherProduct.productId = "p9";
    // The steps build on each other and must stay in this order. Stock starts at 20 - 3 = 17;
    // asking for 5 returns the 3 sold and brings it to 20; after that nothing of the line is left
    // to give.
    const Step steps[] = {
        {"a price or product the sale lacks", {otherPrice, otherProduct}, false, {0, 0}, 0, 17},
        {"more than sold is cut to the line", {returned(line, 5)}, true, {3}, 3000, 20},
        {"the same units again give nothing", {returned(line, 1)}, false, {0}, 0, 20},
    };
    for (const Step& s : steps) {
        // Asked before the refund, since a recorded refund uses up the units that the quote would
        // allow.
        EXPECT_EQ(ledger->refundQuote(sale->orderNumber, s.request).allowed, s.allowed) << s.what;
        notifications();
        const int refundsBefore = static_cast<int>(ledger->refunds().size());
        EXPECT_EQ(refund(sale, s.request), s.recorded) << s.what;
        EXPECT_EQ(notifications(), s.recorded ? 1 : 0) << s.what;
        EXPECT_EQ(ledger->refunds().size(), refundsBefore + (s.recorded ? 1 : 0)) << s.what;
        if (s.recorded) {
            // The newest refund stands first in the list. The entry holds the units granted, 3,
            // and not the 5 asked for.
            EXPECT_EQ(ledger->refunds().first().amount, s.amount) << s.what;
            EXPECT_EQ(ledger->refunds().first().items.first().quantity, s.allowed.first()) << s.what;
        }
        EXPECT_EQ(product("p1")->stock, s.stock) << s.what;
    }
    EXPECT_EQ(this->sale(sale->orderNumber)->refundAmount, 3000);

    // An unknown order number gives an answer marked as not found, and the refund itself is
    // refused without a notification.
    EXPECT_FALSE(ledger->refundQuote(QStringLiteral("TDRNONE123"), {returned(line, 1)}).saleFound);
    EXPECT_FALSE(ledger->processRefund({returned(line, 1)}, "TDRNONE123", kReason, "Admin", true));
    EXPECT_EQ(notifications(), 0);
}

TEST_F(Refunds, ADiscountedSaleRefundedWholeReturnsExactlyItsAmount)
{
    const auto a = addGoods("a", "Sukari", 10, 600, 1000);
    const auto b = addGoods("b", "Unga", 10, 600, 1000);
    const auto c = addGoods("c", "Chumvi", 10, 600, 1000);

    // 3,000 less a discount of 1,000, returned line by line: 667 + 667 + 666.
    const auto bySteps = sell({{a, 1}, {b, 1}, {c, 1}}, true, 1000);
    QList<qint64> amounts;
    for (const SaleItemEntry& line : bySteps->items) {
        ASSERT_TRUE(refund(bySteps, {returned(line, 1)}));
        amounts << ledger->refunds().first().amount;
    }
    // Each line's share is 1,000 x 2,000 / 3,000 = 666.67, rounded to 667. Three of those would
    // pay back 2,001, so the last refund takes what is left: 2,000 - 1,334 = 666.
    EXPECT_EQ(amounts, (QList<qint64>{667, 667, 666}));
    EXPECT_EQ(sale(bySteps->orderNumber)->refundAmount, 2000);
    EXPECT_TRUE(sale(bySteps->orderNumber)->isRefunded);

    // 7 x 1,000 less 1 shilling, all at once.
    const auto whole = sell({{a, 7}}, true, 1);
    ASSERT_TRUE(refund(whole, {returned(whole->items[0], 7)}));
    const auto after = sale(whole->orderNumber);
    EXPECT_EQ(after->refundAmount, 6999);
    EXPECT_TRUE(after->isRefunded);
    EXPECT_EQ(after->paidAmount, 0);
    // No money is kept, yet the sale counts as paid because nothing is owed on it any more: 6,999
    // - 6,999 - 0 = 0.
    EXPECT_TRUE(after->paid);
}

TEST_F(Refunds, AReturnTakesItsGoodsCostOffTheDaysProfitOnce)
{
    const MixedDay day = sellMixedDay();
    // Stops the test if either sale was not made, before the pointers are used.
    ASSERT_TRUE(day.cash && day.mobile);
    EXPECT_EQ(day.cash->amount, 14000);
    EXPECT_EQ(day.cash->totalCogs, 11700);
    EXPECT_EQ(day.mobile->amount, 12800);
    EXPECT_EQ(day.mobile->totalCogs, 10800);
    // (14,000 - 11,700) + (12,800 - 10,800).
    EXPECT_EQ(ledger->todayNetProfitFor(true), 4300);

    // 1 Mafuta back, restocked: 5,500 x 14,000 / 14,700 = 5,238 paid back.
    ASSERT_TRUE(refund(day.cash, {returned(day.cash->items[0], 1)}));
    const auto cash = sale(day.cash->orderNumber);
    EXPECT_EQ(cash->refundAmount, 5238);
    EXPECT_EQ(cash->paidAmount, 8762);
    // 11,700 less the 4,500 the returned Mafuta cost.
    EXPECT_EQ(cash->totalCogs, 7200);
    EXPECT_EQ(product(QStringLiteral("mafuta"))->stock, 9);
    // Money kept less the goods kept: (8,762 - 7,200) + (12,800 - 10,800).
    EXPECT_EQ(cash->cogsFor(8762), 7200);
    // The profit falls from 4,300 by 738, the 5,238 paid back less the 4,500 of goods regained.
    // Taking the cost off twice, or not at all, would give another figure.
    EXPECT_EQ(ledger->todayNetProfitFor(true), 3562);
    EXPECT_EQ(ledger->netProfitForDay(kShopNow, false), 3562);

    // An expense comes off the same figure ("Faida Halisi ya Leo").
    ledger->addExpense(Expense{
        .id = QStringLiteral("e1"), .category = QStringLiteral("Umeme"), .amount = 2000, .date = kShopNow});
    EXPECT_EQ(ledger->todayNetProfitFor(true), 1562);

    // Everything else back: nothing kept, nothing earned but the expense.
    ASSERT_TRUE(refund(
        cash, {returned(cash->items[0], 1), returned(cash->items[1], 1), returned(cash->items[2], 1)}));
    ASSERT_TRUE(refund(day.mobile, {returned(day.mobile->items[0], 4)}));
    // Both sales now add 0, money and cost alike, so only the expense of 2,000 remains.
    EXPECT_EQ(ledger->todayNetProfitFor(true), -2000);
}

TEST_F(Refunds, MoneyPaidBackOnASalePaidThroughTheDebtsIsMoneyOut)
{
    // With false as the last argument the day starts at kProfitBeforeRefund and the test makes the
    // refund itself. The seller test below leaves the argument out and starts from kProfit.
    const CreditRefundDay day
        = bookCreditRefundDay(*ledger, kShopNow, QStringLiteral("Admin"), QStringLiteral("Juma"), false);
    ASSERT_TRUE(day.booked);
    EXPECT_EQ(ledger->todayNetProfitFor(true), CreditRefundDay::kProfitBeforeRefund);

    const auto credit = sale(day.creditSale);
    ASSERT_TRUE(refund(credit, {returned(credit->items[0], 1)}));
    const auto after = sale(day.creditSale);
    EXPECT_EQ(after->refundAmount, 5500);
    EXPECT_EQ(after->paidAmount, 8500);
    EXPECT_EQ(after->totalCogs, 6500);
    // Six sold and two back: one through the refund just made, the other already returned when the
    // day was booked.
    EXPECT_EQ(product(QStringLiteral("mafuta"))->stock, 20 - 6 + 2);
    // 36,762 in, less the 26,300 the goods kept cost: the profit falls by the
    // 1,000 the returned Mafuta earned.
    EXPECT_EQ(ledger->todayNetProfitFor(true), CreditRefundDay::kProfit);
    EXPECT_EQ(ledger->netProfitForDay(kShopNow, false), CreditRefundDay::kProfit);
    // The counter sale's refund keeps its figure: 8,762 for 7,200.
    EXPECT_EQ(sale(day.counterSale)->cashIn([](const DateTime&) { return true; }), 8762);
    // The cost of a sale is spread over its receipts. Added up, the shares must equal the
    // totalCogs of the goods kept, or the profit would count some cost twice or lose it.
    qint64 cost = 0;
    for (const SaleReceipt& r : after->receipts()) {
        cost += r.cost;
    }
    EXPECT_EQ(cost, 6500) << "never more than the goods kept";
}

TEST_F(Refunds, ASellersOwnProfitCountsOnlyHisSalesAndWhatHeRecorded)
{
    ASSERT_TRUE(
        bookCreditRefundDay(*ledger, kShopNow, QStringLiteral("Admin"), QStringLiteral("Juma")).booked);
    // Recorded by Admin, so it lowers the shop's profit but neither Juma's nor Neema's.
    ledger->addExpense(Expense{.id = QStringLiteral("e1"),
        .category = QStringLiteral("Umeme"),
        .amount = 2400,
        .date = kShopNow,
        .recordedBy = QStringLiteral("Admin")});
    struct Case
    {
        const char* what;
        // No name means the whole shop; a name limits the sum to that person's sales and expenses.
        std::optional<QString> seller;
        qint64 profit;
    };
    const Case cases[] = {
        {"the shop", std::nullopt, CreditRefundDay::kProfit - 2400},
        {"Juma's 3,000 for 2,400", QStringLiteral("Juma"), CreditRefundDay::kSellerProfit},
        {"nothing sold by another name", QStringLiteral("Neema"), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ledger->todayNetProfitFor(false, c.seller), c.profit) << c.what;
    }
    ledger->addExpense(Expense{.id = QStringLiteral("e2"),
        .category = QStringLiteral("Usafiri"),
        .amount = 1000,
        .date = kShopNow,
        .recordedBy = QStringLiteral("Juma")});
    EXPECT_EQ(ledger->todayNetProfitFor(false, QStringLiteral("Juma")), CreditRefundDay::kSellerProfit - 1000)
        << "his own expense is his";
}

TEST_F(Refunds, AnUnreadableRefundsListIsLoggedAndLoadsNothing)
{
    struct Case
    {
        const char* what;
        std::string text;
        int loaded;
        bool logged;
    };
    // In the last text the 7 and the item 1 are not objects and are dropped. The text amount reads
    // as 0 and the quantity 2.9 is cut to 2, so one entry with one item survives and nothing is
    // logged.
    const Case cases[] = {
        {"not an array", R"({"order":"TDR1"})", 0, true},
        {"not JSON", "[{", 0, true},
        {"lenient members", R"([7,{"order":"TDR1","amount":"x","date":5,"items":[1,{"quantity":2.9}]}])", 1,
            false},
    };
    for (const Case& c : cases) {
        // Put in the box before the ledger starts, because the list is read at start; the log
        // capture has to be in place by then too.
        store->box<morv::Value>("profile")->put("refunds", morv::Value(c.text));
        LogCapture log;
        startLedger();
        EXPECT_EQ(ledger->refunds().size(), c.loaded) << c.what;
        EXPECT_EQ(log.contains(QStringLiteral("refunds parse: ")), c.logged) << c.what;
    }
    // The ledger still holds what the last case loaded, so the lenient case must stay last in the
    // table.
    const RefundEntry& lenient = ledger->refunds().first();
    EXPECT_EQ(lenient.orderNumber, QStringLiteral("TDR1"));
    EXPECT_EQ(lenient.amount, 0);
    EXPECT_EQ(lenient.date, kShopNow) << "an unreadable date reads as the moment of reading";
    ASSERT_EQ(lenient.items.size(), 1);
    EXPECT_EQ(lenient.items[0].quantity, 2);
}

TEST_F(Refunds, APaymentOnADebtIsRecordedOnlyWithinTheUnpaidRest)
{
    ledger->setActor(false, QStringLiteral("Asha"));
    const auto goods = addGoods("p1", "Sukari", 100, 600, 1000);
    struct Case
    {
        const char* what;
        qint64 refundedUnits; // refunded before the payments
        QList<qint64> payments; // all accepted
        qint64 rejected; // then refused
        bool paid;
        std::optional<QString> method;
    };
    // The refused amount is one more than the rest, or below 1. After 4,000 and 2,000 the rest is
    // 4,000, so 4,001 fails; with 3,000 refunded, 7,000 pays the sale off and even 1 is too much.
    // Only the payment that closes the debt gives the sale its method.
    const Case cases[] = {
        {"6,000 makes 4,000 paid whole and takes its method", 0, {4000, 6000}, 1, true, "M-Pesa"},
        {"2,000 leaves it unpaid with its method", 0, {4000, 2000}, 4001, false, std::nullopt},
        {"3,000 refunded: 4,000 and 3,000 pay it", 3, {4000, 3000}, 1, true, "M-Pesa"},
        {"nothing below 1", 0, {}, 0, false, std::nullopt},
        {"nor a negative amount", 0, {}, -5, false, std::nullopt},
        {"nor above the rest", 0, {9000}, 1001, false, std::nullopt},
    };
    for (const Case& c : cases) {
        // The blanks around the customer's name are deliberate: the activity entry checked at the
        // end must hold it trimmed.
        auto sale = sell({{goods, 10}}, /*paid=*/false, 0, QStringLiteral("  Mama Neema "));
        if (c.refundedUnits > 0) {
            ASSERT_TRUE(refund(sale, {returned(sale->items[0], c.refundedUnits)})) << c.what;
        }
        for (qint64 amount : c.payments) {
            EXPECT_TRUE(
                ledger->makePartialPayment(amount, kShopNow, sale->orderNumber, QStringLiteral("M-Pesa")))
                << c.what << " " << amount;
        }
        // Clears what the sale and the accepted payments left behind, so the zeros below show that
        // a refused payment neither notifies nor writes the sale or the queue.
        notifications();
        files->reset();
        EXPECT_FALSE(ledger->makePartialPayment(c.rejected, kShopNow, sale->orderNumber, "cash")) << c.what;
        EXPECT_EQ(notifications(), 0) << c.what;
        EXPECT_EQ(files->writesTo("sales.morv") + files->writesTo("pending_ops.morv"), 0) << c.what;

        sale = this->sale(sale->orderNumber);
        EXPECT_EQ(sale->paid, c.paid) << c.what;
        EXPECT_EQ(sale->paymentMethod, c.method) << c.what;
        EXPECT_EQ(sale->payments.size(), c.payments.size()) << c.what;
        sync();
        const SaleEntry inCloud = cloudSale(sale->orderNumber);
        EXPECT_EQ(inCloud.paidAmount, sale->paidAmount) << c.what;
        EXPECT_TRUE(schema::sameAsStored(inCloud.payments, sale->payments)) << c.what;
        EXPECT_EQ(inCloud.paymentMethod, sale->paymentMethod) << c.what;
        EXPECT_EQ(inCloud.paid, sale->paid) << c.what;
    }

    // The clock stands still, so the entry is looked up by that one moment. It is expected to hold
    // the last accepted payment, the 9,000 of the final case; adding or reordering cases changes
    // this figure.
    const FieldMap entry = doc("activity_log", QString::number(kShopNow.microsecondsSinceEpoch()));
    EXPECT_EQ(entry.value("type"), FieldValue("debt_paid"));
    EXPECT_EQ(entry.value("detail"), FieldValue("Mama Neema"));
    EXPECT_EQ(entry.value("amount"), FieldValue(9000));

    EXPECT_FALSE(ledger->makePartialPayment(100, kShopNow, QStringLiteral("TDRNONE123"), "cash"));
}

TEST_F(Refunds, APaymentWritesOnceAndIsStoredWithTheSale)
{
    const auto goods = addGoods("p1", "Sukari", 100, 600, 1000);
    const auto sale = sell({{goods, 10}}, /*paid=*/false);
    // Two days after the shop's clock, so the test can tell the date given by the caller from the
    // time used for the id.
    const DateTime paidOn = *DateTime::local(2025, 3, 9, 10);
    notifications();
    files->reset();
    ASSERT_TRUE(ledger->makePartialPayment(2500, paidOn, sale->orderNumber, QStringLiteral("cash")));
    EXPECT_EQ(notifications(), 1);
    EXPECT_EQ(files->writesTo("sales.morv"), 1);
    EXPECT_EQ(files->writesTo("pending_ops.morv"), 1);
    const auto after = this->sale(sale->orderNumber);
    EXPECT_EQ(after->paidAmount, 2500);
    ASSERT_EQ(after->payments.size(), 1);
    EXPECT_EQ(after->payments[0],
        (DebtPayment{.id = QString::number(kShopNow.millisecondsSinceEpoch()),
            .amount = 2500,
            .paymentMethod = "cash",
            .date = paidOn}));
    // The box must hold the same record as the ledger's memory, the new payment included, or a
    // restart would bring the debt back.
    EXPECT_EQ(*store->box<SaleEntry>("sales")->get(sale->orderNumber.toStdString()), *after);
    EXPECT_TRUE(sale->payments.isEmpty()) << "the earlier record is left as it was";
}

TEST_F(Refunds, PaymentsAndRefundsMadeInOneMillisecondGetTheirOwnIds)
{
    // The clock stands still: every record below is made "at once".
    const auto goods = addGoods("p1", "Sukari", 100, 600, 1000);
    // Sold on credit, which leaves room for two payments and two refunds of 1,000 each.
    const auto sale = sell({{goods, 10}}, /*paid=*/false);
    ASSERT_TRUE(ledger->makePartialPayment(1000, kShopNow, sale->orderNumber, QStringLiteral("cash")));
    ASSERT_TRUE(ledger->makePartialPayment(1000, kShopNow, sale->orderNumber, QStringLiteral("cash")));
    ASSERT_TRUE(refund(this->sale(sale->orderNumber), {returned(sale->items[0], 1)}));
    ASSERT_TRUE(refund(this->sale(sale->orderNumber), {returned(sale->items[0], 1)}));

    // Payments and refunds share one set on purpose: an id must differ across both kinds, not only
    // within its own list.
    QSet<QString> ids;
    for (const DebtPayment& p : this->sale(sale->orderNumber)->payments) {
        ids.insert(p.id);
    }
    for (const RefundEntry& r : ledger->refunds()) {
        ids.insert(r.id);
    }
    EXPECT_EQ(ids.size(), 4);
    EXPECT_TRUE(ids.contains(QString::number(kShopNow.millisecondsSinceEpoch())))
        << "the first keeps the plain time";
}
