/*
 * Checks the values that products, batches, sales, order lines, suppliers and seller permissions
 * work out from their own fields. Records are built in memory with a few fields set and the rest
 * left to their defaults. The sale tests build on each other: what is still owed, what was paid at
 * the counter, and how the money kept and the cost of the goods kept are spread over the receipts.
 * The permission tests go through kPermissionFlags, whose member pointers let one loop reach each
 * flag.
 */
#include "models/account.h"
#include "models/customer.h"
#include "models/product.h"
#include "models/sale.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <set>
#include <string>

using namespace tendaro;

namespace {

// Sets the basic fields and leaves the others out, so ConstructionDefaults can use it to see the
// defaults.
Product tracked(QString id, qint64 price = 3000)
{
    return Product{.id = std::move(id),
        .name = QStringLiteral("Sukari"),
        .category = QString(),
        .unit = QStringLiteral("KG"),
        .buyingPrice = 2500,
        .sellingPrice = price,
        .stock = 10};
}

// The pattern has to cover the whole text. Without the anchors, a code with too many digits would
// still match.
bool matches(const QString& text, const char* pattern)
{
    return QRegularExpression(QRegularExpression::anchoredPattern(QString::fromLatin1(pattern)))
        .match(text)
        .hasMatch();
}

// A local time at noon unless told otherwise, well away from midnight so that the day is clear.
// The result is dereferenced unchecked, so d and hour must give a valid date.
DateTime day(int d, int hour = 12)
{
    return *DateTime::local(2025, 3, d, hour);
}

} // namespace

TEST(ProductRecord, KindIsDecidedByUnitAndTrackStock)
{
    struct Case
    {
        const char* unit;
        bool trackStock;
        bool available;
        bool isService, noStock, isDish, sellable;
    };
    // The unit SERVICE wins over the other two settings. Anything else without stock tracking is a
    // dish. `available` decides the sale of dishes alone: of the two PCS rows, the one with it off
    // is the one product here that can't be sold.
    const Case cases[] = {
        {"SERVICE", true, true, true, true, false, true},
        {"SERVICE", false, false, true, true, false, true}, // a service stays sellable
        {"SERVICE", true, false, true, true, false, true},
        {"KG", true, false, false, false, false, true}, // tracked goods ignore `available`
        {"PCS", false, true, false, true, true, true}, {"PCS", false, false, false, true, true, false},
        {"service", false, true, false, true, true, true}, // case matters
    };
    for (const auto& c : cases) {
        Product p = tracked(QStringLiteral("1"));
        p.unit = QString::fromLatin1(c.unit);
        p.trackStock = c.trackStock;
        p.available = c.available;
        SCOPED_TRACE(std::string(c.unit) + (c.trackStock ? " tracked" : " untracked"));
        EXPECT_EQ(p.isService(), c.isService);
        EXPECT_EQ(p.noStock(), c.noStock);
        EXPECT_EQ(p.isDish(), c.isDish);
        EXPECT_EQ(p.sellable(), c.sellable);
    }
}

TEST(ProductRecord, ConstructionDefaults)
{
    const Product a = tracked(QStringLiteral("1"));
    EXPECT_FALSE(a.imagePath);
    EXPECT_FALSE(a.description);
    EXPECT_FALSE(a.expiryDate);
    EXPECT_TRUE(a.batches.isEmpty());
    EXPECT_FALSE(a.isPharmacy);
    EXPECT_EQ(a.stripsPerBox, 0);
    EXPECT_EQ(a.tabletsPerStrip, 0);
    EXPECT_EQ(a.stripPrice, 0);
    EXPECT_EQ(a.tabletPrice, 0);
    EXPECT_TRUE(a.trackStock);
    EXPECT_TRUE(a.available);
    EXPECT_TRUE(matches(a.barcodeId, R"(TDR\d{10})")) << a.barcodeId.toStdString();
    // Each product draws its own barcode.
    std::set<QString> seen;
    // Twenty draws need more than 15 different codes, not 20, which leaves room for a chance
    // repeat while a fixed or shared default would still fail.
    for (int i = 0; i < 20; ++i) {
        seen.insert(tracked(QStringLiteral("x")).barcodeId);
    }
    EXPECT_GT(seen.size(), 15u);
}

TEST(ProductRecord, BarcodeFormats)
{
    EXPECT_TRUE(matches(Product::generateBarcodeId(), R"(TDR\d{10})"));
    struct Case
    {
        qint64 batchNumber;
        const char* pattern;
    };
    // The batch number is padded to two digits but not cut, so 123 makes the code one character
    // longer. With two digits the length is 4 + 2 + 8 = 14.
    const Case cases[]
        = {{3, R"(TDRB03\d{8})"}, {1, R"(TDRB01\d{8})"}, {10, R"(TDRB10\d{8})"}, {123, R"(TDRB123\d{8})"}};
    for (const auto& c : cases) {
        const QString code = StockBatch::generateBatchBarcodeId(c.batchNumber);
        EXPECT_TRUE(matches(code, c.pattern)) << code.toStdString();
    }
    EXPECT_EQ(StockBatch::generateBatchBarcodeId(3).size(), 14);
    // A batch built without a barcode gets one for its own number.
    const StockBatch b{.batchNumber = 7, .quantity = 1, .remainingStock = 1};
    EXPECT_TRUE(matches(b.batchBarcodeId, R"(TDRB07\d{8})")) << b.batchBarcodeId.toStdString();
}

TEST(StockBatchRecord, Figures)
{
    struct Case
    {
        qint64 quantity, remaining, cost, price;
        qint64 totalCost, sold, expected, earned;
    };
    // In the first row 10 were received and 4 remain, so 6 were sold: the cost is 10 x 100 = 1000,
    // the expected profit 10 x 50 = 500 and the earned profit 6 x 50 = 300. In the second row 8
    // remain of a stated 5, so 8 counts as received: the cost is 800 and the number sold is 0, not
    // -3.
    const Case cases[] = {
        {10, 4, 100, 150, 1000, 6, 500, 300},
        {5, 8, 100, 150, 800, 0, 400, 0}, // remaining above quantity counts as received
        {10, 10, 200, 150, 2000, 0, -500, 0}, {10, 2, 200, 150, 2000, 8, -500, -400}, // sold below cost
    };
    for (const auto& c : cases) {
        const StockBatch b{.batchNumber = 1,
            .quantity = c.quantity,
            .buyingPrice = c.cost,
            .sellingPrice = c.price,
            .remainingStock = c.remaining};
        SCOPED_TRACE(c.quantity);
        EXPECT_EQ(b.totalCost(), c.totalCost);
        EXPECT_EQ(b.soldQuantity(), c.sold);
        EXPECT_EQ(b.expectedProfit(), c.expected);
        EXPECT_EQ(b.earnedProfit(), c.earned);
    }
}

TEST(StockBatchRecord, BatchName)
{
    struct Case
    {
        qint64 number;
        const char* name;
    };
    // Numbers 1 to 10 are spelled out. Others, including zero and negatives, fall back to digits.
    const Case cases[] = {{1, "Awamu ya Kwanza"}, {2, "Awamu ya Pili"}, {3, "Awamu ya Tatu"},
        {4, "Awamu ya Nne"}, {5, "Awamu ya Tano"}, {6, "Awamu ya Sita"}, {7, "Awamu ya Saba"},
        {8, "Awamu ya Nane"}, {9, "Awamu ya Tisa"}, {10, "Awamu ya Kumi"}, {11, "Awamu ya 11"},
        {123, "Awamu ya 123"}, {0, "Awamu ya 0"}, {-2, "Awamu ya -2"}};
    for (const auto& c : cases) {
        const StockBatch b{.batchNumber = c.number};
        EXPECT_EQ(b.batchName().toStdString(), c.name);
    }
}

TEST(ProductRecord, CopiesShareBatchesAndCompareByValue)
{
    Product stored = tracked(QStringLiteral("1"));
    stored.batches.push_back(
        std::make_shared<StockBatch>(StockBatch{.batchNumber = 1, .quantity = 10, .remainingStock = 10}));
    // Copying a product copies its list of shared pointers and not the batches behind them. Code
    // that edits a copy therefore changes the stored product's batches as well.
    Product edited = stored;
    edited.batches.front()->remainingStock = 7; // changed in place: both see it
    EXPECT_EQ(stored.batches.front()->remainingStock, 7);
    EXPECT_EQ(stored, edited);

    Product other = stored;
    // Making a new StockBatch from the old one is what separates the two products; after this, a
    // change to one no longer reaches the other.
    other.batches = {std::make_shared<StockBatch>(*stored.batches.front())};
    EXPECT_EQ(stored, other); // different objects, equal values
    other.batches.front()->remainingStock = 1;
    EXPECT_NE(stored, other);
}

TEST(SaleRecord, RemainingAmountAndPaymentProgress)
{
    struct Case
    {
        qint64 amount, refund, paid;
        qint64 remaining;
        double progress;
    };
    // What is due is the amount less the refund. In the first row that is 8000, so 3000 paid
    // leaves 5000 and the progress is 3000 / 8000 = 0.375. When nothing is due, progress is 1.0,
    // which also avoids a division by zero. Neither figure leaves its range: paying too much
    // leaves 0 owed, and a negative payment does not raise the debt above 10000.
    const Case cases[] = {
        {10000, 2000, 3000, 5000, 0.375},
        {10000, 6000, 6000, 0, 1.0}, // refunds and payments beyond the amount
        {-500, 0, 0, 0, 1.0}, // a negative amount
        {10000, 10000, 0, 0, 1.0}, // refunded in full
        {10000, 10000, 4000, 0, 1.0},
        {10000, 0, 12000, 0, 1.0}, // paid more than due
        {10000, 0, 0, 10000, 0.0},
        {10000, 0, -100, 10000, 0.0},
    };
    for (const auto& c : cases) {
        const SaleEntry s{.amount = c.amount, .paidAmount = c.paid, .refundAmount = c.refund};
        SCOPED_TRACE(testing::Message() << c.amount << "/" << c.refund << "/" << c.paid);
        EXPECT_EQ(s.remainingAmount(), c.remaining);
        EXPECT_DOUBLE_EQ(s.paymentProgress(), c.progress);
    }
}

TEST(SaleRecord, InitialPaidAndCashIn)
{
    // paidAmount includes the later payments, so the part paid at the counter is 7000 - 1000 -
    // 2000 = 4000. It counts on the sale's own date.
    const SaleEntry sale{.amount = 10000,
        .date = day(1),
        .paidAmount = 7000,
        .payments = {DebtPayment{.id = QStringLiteral("a"), .amount = 1000, .date = day(2)},
            DebtPayment{.id = QStringLiteral("b"), .amount = 2000, .date = day(3)}}};
    EXPECT_EQ(sale.initialPaid(), 4000);
    // Builds the date filter that cashIn expects; the inner function copies d, so it can be used
    // after the outer call returns.
    const auto onDay = [](int d) { return [d](const DateTime& t) { return t.day() == d; }; };
    EXPECT_EQ(sale.cashIn(onDay(3)), 2000);
    EXPECT_EQ(sale.cashIn(onDay(1)), 4000);
    EXPECT_EQ(sale.cashIn(onDay(9)), 0);
    EXPECT_EQ(sale.cashIn([](const DateTime&) { return true; }), 7000);

    const SaleEntry credit{.amount = 5000, .paidAmount = 0};
    EXPECT_EQ(credit.initialPaid(), 0);
    SaleEntry overpaid = sale;
    overpaid.paidAmount = 2500; // debt payments add up to more than paidAmount
    // 2500 - 3000 would be negative, so the counter part stops at 0.
    EXPECT_EQ(overpaid.initialPaid(), 0);
}

TEST(SaleRecord, ReceiptsAreTheMoneyKeptAndCarryExactlyTheGoodsKept)
{
    // The payments get no id, since receipts are compared by amount and cost.
    const auto paidLater = [](qint64 amount, int onDay) {
        return DebtPayment{.amount = amount, .paymentMethod = QStringLiteral("cash"), .date = day(onDay)};
    };
    struct Case
    {
        const char* what;
        SaleEntry sale;
        // Per receipt (the counter part first): money and cost.
        QList<std::pair<qint64, qint64>> receipts;
    };
    // paidAmount is what was kept after money was paid back, while the payments list still shows
    // the full sums. In the first case the payments come to 14000 against 8500 kept, so the newest
    // gives up 5500 and counts as 6500. Costs are shared over 14000 - 5500 = 8500: 2000 carries
    // 2000 x 6500 / 8500 = 1529, and the last receipt 4971, which completes the 6500.
    const Case cases[] = {
        {"on credit, 2,000 and 12,000 paid later, 5,500 paid back: 8,500 kept for 6,500",
            SaleEntry{.amount = 14000,
                .date = day(1),
                .paidAmount = 8500,
                .payments = {paidLater(2000, 2), paidLater(12000, 3)},
                .refundAmount = 5500,
                .totalCogs = 6500},
            {{0, 0}, {2000, 1529}, {6500, 4971}}},
        {"paid at the counter, 5,238 paid back",
            SaleEntry{
                .amount = 14000, .date = day(1), .paidAmount = 8762, .refundAmount = 5238, .totalCogs = 7200},
            {{8762, 7200}}},
        {"3,000 at the counter and 11,000 later, 5,500 paid back: the counter part first",
            SaleEntry{.amount = 14000,
                .date = day(1),
                .paidAmount = 8500,
                .payments = {paidLater(11000, 2)},
                .refundAmount = 5500,
                .totalCogs = 6500},
            {{0, 0}, {8500, 6500}}},
        {"the newest payment gives back first",
            SaleEntry{.amount = 10000,
                .date = day(1),
                .paidAmount = 5000,
                .payments = {paidLater(4000, 2), paidLater(6000, 3)},
                .refundAmount = 5000,
                .totalCogs = 3000},
            {{0, 0}, {4000, 2400}, {1000, 600}}},
        {"a refund that only cancels debt gives nothing back",
            SaleEntry{.amount = 14000,
                .date = day(1),
                .paidAmount = 2000,
                .payments = {paidLater(2000, 2)},
                .refundAmount = 5500,
                .totalCogs = 6500},
            {{0, 0}, {2000, 1529}}},
        {"no refund: the counter part and each payment as paid",
            SaleEntry{.amount = 10000,
                .date = day(1),
                .paidAmount = 7000,
                .payments = {paidLater(1000, 2), paidLater(2000, 3)},
                .totalCogs = 6000},
            {{4000, 2400}, {1000, 600}, {2000, 1200}}},
        {"thirds round so that the whole cost is carried once",
            SaleEntry{.amount = 3,
                .date = day(1),
                .paidAmount = 3,
                .payments = {paidLater(1, 2), paidLater(1, 3), paidLater(1, 4)},
                .totalCogs = 1},
            {{0, 0}, {1, 0}, {1, 1}, {1, 0}}},
    };
    // In the case with thirds, the running cost is 1/3, 2/3 and 1, which rounds to 0, 1 and 1. The
    // receipts carry the steps between those totals: 0, 1 and 0. Rounding each third by itself
    // would give 0 three times and lose the cost.
    for (const Case& c : cases) {
        QList<std::pair<qint64, qint64>> got;
        for (const SaleReceipt& r : c.sale.receipts()) {
            got.append({r.amount, r.cost});
        }
        EXPECT_EQ(got, c.receipts) << c.what;
        // With a filter that accepts all dates, cashIn has to give exactly the money kept, however
        // the refund was spread.
        EXPECT_EQ(c.sale.cashIn([](const DateTime&) { return true; }), c.sale.paidAmount) << c.what;
    }
}

TEST(SaleRecord, CogsForSharesTheCostOfTheGoodsKeptOverTheMoneyKept)
{
    struct Case
    {
        qint64 amount, refundAmount, totalCogs, part, cogs;
    };
    // The share is part x totalCogs / (amount - refundAmount), rounded half away from zero. For
    // 4381 of the 8762 kept, that is half of 7200, or 3600. When nothing is kept the result is 0,
    // so there is no division by zero. Had the refund of -500 been counted, the base would be
    // 10500 and the result 1429 instead of 1500.
    const Case cases[] = {
        {3, 0, 1, 1, 0}, // one third rounds down
        {2, 0, 1, 1, 1}, // one half rounds up
        {2, 0, -1, 1, -1}, // and away from zero below it
        {0, 0, 500, 1, 0}, {0, 0, 500, 1000, 0}, {-10, 0, 500, 5, 0}, {10000, 0, 6000, 2500, 1500},
        {3000, 0, 1000, 1000, 333},
        // 14,000 less 5,238 refunded keeps goods that cost 7,200: all of it
        // belongs to the 8,762 kept, none was taken off twice.
        {14000, 5238, 7200, 8762, 7200}, {14000, 5238, 7200, 4381, 3600},
        {10000, 10000, 0, 0, 0}, // wholly refunded
        {10000, 12000, 500, 100, 0}, // more refunded than sold keeps nothing
        {10000, -500, 6000, 2500, 1500}, // a negative refund counts as none
    };
    for (const auto& c : cases) {
        const SaleEntry s{.amount = c.amount, .refundAmount = c.refundAmount, .totalCogs = c.totalCogs};
        EXPECT_EQ(s.cogsFor(c.part), c.cogs)
            << c.amount << " " << c.refundAmount << " " << c.totalCogs << " " << c.part;
    }
}

TEST(OrderItemLine, TotalAndLiveProductReference)
{
    auto product = std::make_shared<Product>(tracked(QStringLiteral("1"), 1500));
    QList<std::shared_ptr<Product>> ledgerList{product};

    // Without a price of its own, the line uses the product's selling price: 3 x 1500 = 4500.
    OrderItem line{.product = ledgerList.front(), .quantity = 3};
    EXPECT_EQ(line.total(), 4500);
    line.price = 1000;
    EXPECT_EQ(line.total(), 3000);
    // A price of zero is a set price and must not fall back to the product's; only reset() brings
    // that back.
    line.price = 0; // a free line
    EXPECT_EQ(line.total(), 0);
    line.price.reset();

    // The cart sees changes the ledger makes in place ...
    ledgerList.front()->stock = 2;
    EXPECT_EQ(line.product->stock, 2);
    // ... and keeps its product when the ledger reloads its list.
    ledgerList = {std::make_shared<Product>(tracked(QStringLiteral("1"), 9999))};
    // Drops the test's own pointer. The list was already replaced, so the line now holds the last
    // reference to the old product, and its price of 1500 still applies instead of 9999.
    product.reset();
    ASSERT_TRUE(line.product);
    EXPECT_EQ(line.product->sellingPrice, 1500);
    EXPECT_EQ(line.total(), 4500);
}

TEST(SupplierRecord, BalanceIsNotClamped)
{
    const Supplier s{.totalDebt = 50000, .paidAmount = 60000};
    // Paying more than the debt gives a negative balance, unlike a sale's remaining amount, which
    // stops at 0.
    EXPECT_EQ(s.balance(), -10000);
}

TEST(SellerPermissionFlags, DeclaredOnceInFieldOrder)
{
    // An ASSERT, because the checks further down index the table up to entry 34.
    ASSERT_EQ(kPermissionFlags.size(), 35u);
    std::set<std::string_view> names;
    for (std::size_t i = 0; i < kPermissionFlags.size(); ++i) {
        // An entry's number must equal its position. Inserting or reordering flags in the middle
        // would change the numbers of those after it and fail here.
        EXPECT_EQ(kPermissionFlags[i].number, static_cast<int>(i));
        names.insert(kPermissionFlags[i].name);
    }
    // A set drops duplicates, so fewer than 35 names means that one was used twice.
    EXPECT_EQ(names.size(), 35u);
    EXPECT_EQ(kPermissionFlags[0].name, "canRecordSales");
    EXPECT_EQ(kPermissionFlags[15].name, "canPayDebt");
    EXPECT_EQ(kPermissionFlags[34].name, "canViewTeamActivity");

    // Each flag's member is its own: setting one through the table sets that
    // flag alone.
    for (const auto& flag : kPermissionFlags) {
        // Starts with all flags off. If two entries pointed at the same member, setting one would
        // make the count 2; a flag that was on by default would also push it above 1.
        SellerPermissions p;
        p.*(flag.member) = true;
        int set = 0;
        for (const auto& other : kPermissionFlags) {
            set += p.*(other.member) ? 1 : 0;
        }
        EXPECT_EQ(set, 1) << flag.name;
    }
}

TEST(SellerPermissionFlags, NoneAndCopyWith)
{
    for (const auto& flag : kPermissionFlags) {
        EXPECT_FALSE(SellerPermissions::none().*(flag.member)) << flag.name;
    }
    const auto p = SellerPermissions::none().copyWith({.canRefund = true, .canViewTeamActivity = true});
    EXPECT_TRUE(p.canRefund);
    EXPECT_TRUE(p.canViewTeamActivity);
    EXPECT_FALSE(p.canRecordSales);
    // A flag given as false is different from one left out: canRefund is switched off here, while
    // canViewTeamActivity keeps its value from p.
    const auto q = p.copyWith({.canRefund = false, .canAddStock = true});
    EXPECT_FALSE(q.canRefund);
    EXPECT_TRUE(q.canAddStock);
    EXPECT_TRUE(q.canViewTeamActivity); // not given: copied
    EXPECT_EQ(p.copyWith(), p);
}
