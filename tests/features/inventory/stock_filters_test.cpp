// The stock lists' rules without screens: the sales counts behind the
// fast-moving view, the stock states, the filters, the search rules, the
// orders of the two lists and the row texts.

#include "../../core/state/figures_test_support.h"

#include "features/inventory/stock_filters.h"
#include "features/inventory/stock_rows.h"

#include <gtest/gtest.h>

using namespace tendaro;
using namespace tendaro::inventory;
using namespace tendaro::test;

namespace {

// Day zero of the sale dates. Tests count days from here instead of writing out calendar dates.
const DateTime kDay0 = *DateTime::local(2026, 1, 5, 10, 0);

// Takes fractions of a day, so tests can land just before or after a limit: day(99.5) is twelve
// hours after day(99).
DateTime day(double days)
{
    return hoursFrom(kDay0, days * 24.0);
}

// Without a name the id serves as the name. The stock of 50 is of no interest to the sales counts.
Product item(const QString& id, const QString& name = {})
{
    return goods(id, name.isEmpty() ? id : name, 50);
}

// Gives one line of quantity 1 per list entry, so naming a product twice makes two separate lines
// in the same sale.
std::shared_ptr<SaleEntry> saleOf(const QString& order, const DateTime& date, const QList<Product>& lines)
{
    QList<SaleItemEntry> items;
    for (const auto& p : lines) {
        items.append(line(p, 1));
    }
    return std::make_shared<SaleEntry>(paidSale(order, date, items));
}

// Newest first, as the ledger keeps them.
QList<std::shared_ptr<SaleEntry>> newestFirst(QList<std::shared_ptr<SaleEntry>> sales)
{
    // std::sort does not keep the order of equal dates, so no test should depend on which of two
    // sales at the same moment comes first.
    std::sort(sales.begin(), sales.end(), [](const auto& a, const auto& b) { return a->date > b->date; });
    return sales;
}

// Sorts before counting, so tests may list their sales in whatever order reads best. The lambda
// hands over the lines stored in the sale itself, without a ledger to look up older sales.
SaleCounts countsAt(const QList<std::shared_ptr<SaleEntry>>& sales, const DateTime& now)
{
    return productSaleCounts(
        newestFirst(sales), [](const SaleEntry& s) { return s.items; }, now);
}

} // namespace

// ---- the sales counts -----------------------------------------------------------------

struct WindowCase
{
    const char* name;
    // Sale dates in days after kDay0, one sale for each number.
    std::vector<double> saleDays;
    double nowDay;
    qint64 count; // 0 = absent from the counts
};

class SaleWindows : public ::testing::TestWithParam<WindowCase>
{
};

// A window opens with a sale and takes in those less than 30 whole days later; the next sale after
// that opens a new one. Just the last window counts, and it must still be open now. With sales on
// days 0, 31, 32 and 33, day 31 opens a new window holding three sales, so on day 40 the count is
// 3.
TEST_P(SaleWindows, CountTheSalesOfTheLatestWindowStillOpen)
{
    const WindowCase& c = GetParam();
    const Product p = item(QStringLiteral("p1"));
    QList<std::shared_ptr<SaleEntry>> sales;
    int n = 0;
    for (double d : c.saleDays) {
        sales.append(saleOf(QStringLiteral("S%1").arg(++n), day(d), {p}));
    }
    const SaleCounts counts = countsAt(sales, day(c.nowDay));
    EXPECT_EQ(counts.countOf(p.id), c.count);
    // A product without counted sales must be absent, not stored with a zero.
    EXPECT_EQ(counts.contains(p.id), c.count > 0);
    // Three sales are the least that make a product fast-moving.
    EXPECT_EQ(fastMovingProductIds(counts).contains(p.id), c.count >= 3);
}

// The last argument turns the case name into part of the test's name, so names must be unique and
// hold just letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Windows, SaleWindows,
    ::testing::Values(WindowCase{"threeInWindow", {0, 10, 20}, 25, 3},
        // The window opened 30 days ago: nothing, although two sales are recent.
        WindowCase{"windowTooOld", {0, 10, 20}, 30, 0},
        WindowCase{"windowRestartsAfterGap", {0, 31, 32, 33}, 40, 3},
        // 29 days and 23 hours: still one window of 29 whole days.
        WindowCase{"justUnderThirtyDaysOneWindow", {0, 29.0 + 23.0 / 24.0}, 29.98, 2},
        // Exactly 30 days apart: the second opens a new window.
        WindowCase{"exactlyThirtyDaysNewWindow", {0, 30}, 31, 1}, WindowCase{"twoSalesNotFast", {1, 2}, 5, 2},
        // Now exactly 30 whole days after the window's start ends it.
        WindowCase{"nowThirtyDaysAfterStart", {0, 1, 2}, 30, 0},
        WindowCase{"nowJustInside", {0, 1, 2}, 29.99, 3}),
    [](const ::testing::TestParamInfo<WindowCase>& param) { return std::string(param.param.name); });

TEST(SaleCountsTest, ASaleCountsOncePerProductWhateverItsLines)
{
    const Product a = item(QStringLiteral("a"));
    const Product b = item(QStringLiteral("b"));
    // The three lines of S1 add one for "a" and S2 adds one for each of its products, so "a" ends
    // at 2 and "b" at 1.
    const SaleCounts counts = countsAt(
        {saleOf(QStringLiteral("S1"), day(0), {a, a, a}), saleOf(QStringLiteral("S2"), day(1), {a, b})},
        day(2));
    EXPECT_EQ(counts.countOf(QStringLiteral("a")), 2);
    EXPECT_EQ(counts.countOf(QStringLiteral("b")), 1);
}

TEST(SaleCountsTest, RefundedOldAndAnonymousSalesAddNothing)
{
    const Product a = item(QStringLiteral("a"));
    const DateTime now = day(100);
    // 7,776,000 seconds are 90 days, so with now at day 100 the cut-off falls on day 10.
    const DateTime cutOff = now.add(-std::chrono::seconds(7'776'000));
    auto refunded = saleOf(QStringLiteral("R"), day(99), {a});
    refunded->isRefunded = true;
    auto partlyRefunded = saleOf(QStringLiteral("P"), day(99.5), {a});
    // A refunded amount without the isRefunded flag leaves the sale in the counts.
    partlyRefunded->refundAmount = 10;
    // One second past the cut-off, the nearest miss on the old side.
    auto tooOld = saleOf(QStringLiteral("O"), cutOff.add(-std::chrono::seconds(1)), {a});
    // Uses its own product, so that its absence can be told apart from the sales of "a".
    auto atCutOff = saleOf(QStringLiteral("C"), cutOff, {item(QStringLiteral("c"))});
    Product anonymous = item(QString());
    anonymous.id.clear();
    auto noId = saleOf(QStringLiteral("N"), day(99), {anonymous});

    const SaleCounts counts = countsAt({refunded, partlyRefunded, tooOld, atCutOff, noId}, now);
    // Only the partly refunded sale counts for "a"; a sale at the cut-off
    // opens a window that closed long ago.
    EXPECT_EQ(counts.countOf(QStringLiteral("a")), 1);
    EXPECT_FALSE(counts.contains(QStringLiteral("c")));
    EXPECT_FALSE(counts.contains(QString()));
    // Besides "a" there must be no other entry, not even one under an empty id.
    EXPECT_EQ(counts.size(), 1);
}

TEST(SaleCountsTest, IdsComeInTheOrderTheNewestFirstScanMeetsThem)
{
    const Product a = item(QStringLiteral("a"));
    const Product b = item(QStringLiteral("b"));
    const Product c = item(QStringLiteral("c"));
    // Scanned from the newest, S3 brings "c", S2 brings "b" and meets "c" again, and S1 brings
    // "a". Meeting an id again does not move it, so the order is c, b, a.
    const SaleCounts counts
        = countsAt({saleOf(QStringLiteral("S1"), day(1), {a}), saleOf(QStringLiteral("S2"), day(2), {b, c}),
                       saleOf(QStringLiteral("S3"), day(3), {c})},
            day(4));
    EXPECT_EQ(counts.ids(), (QStringList{QStringLiteral("c"), QStringLiteral("b"), QStringLiteral("a")}));
    EXPECT_TRUE(countsAt({}, day(4)).isEmpty());
}

TEST(SaleCountsTest, TheLedgerVersionUsesItsLinesAndItsNow)
{
    SeededShop shop;
    const Product soda = goods(QStringLiteral("soda"), QStringLiteral("Soda"), 40, 500, 1000);
    shop.product(soda);
    // Three sales with lines and an old one without lines that the ledger
    // matches by its product name.
    for (int i = 0; i < 3; ++i) {
        // Two pieces are sold each time, but the counts are of sales and not of pieces.
        shop.sale(paidSale(QStringLiteral("TDR%1").arg(i), day(i), {line(soda, 2)}));
    }
    SaleEntry old = amountSale(QStringLiteral("TDR9"), day(3), 1000);
    // The product is stored as "Soda", so the match has to ignore case.
    old.productName = QStringLiteral("soda");
    shop.sale(old);
    BusinessState& ledger = shop.open();
    // This overload takes no time argument, so the clock is held at day 5, when the window opened
    // on day 0 is still running. The guard has to live until the checks below are done.
    ScopedNow now(day(5));
    // Three sales with lines and the one matched by name make 4; adding up pieces would already
    // give 6 from the first three.
    EXPECT_EQ(productSaleCounts(ledger).countOf(QStringLiteral("soda")), 4);
    EXPECT_EQ(fastMovingProductIds(ledger), QStringList{QStringLiteral("soda")});
}

// ---- stock states and filters ---------------------------------------------------------

namespace {

// What one product is expected to give: its state on the phone, its state on the desktop and its
// result in three filters. The id refers to a product seeded by the StockStates fixture.
struct StateCase
{
    const char* id;
    StockState phone;
    StockState desktop;
    // Passes lowStock, outOfStock, expiringSoon.
    bool low;
    bool out;
    bool expiring;
};

} // namespace

// Seeds a shop with ten products, one for each situation the stock rules tell apart, under a fixed
// clock. The counts test relies on this exact set, so a product added here changes its totals as
// well as needing a row in the table of states.
class StockStates : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Three days ahead, near enough to count as expiring soon.
        const DateTime soon = hoursFrom(now, 3 * 24);
        auto add = [this](Product p) { shop.product(p); };
        add(service(QStringLiteral("service"), QStringLiteral("Kunyoa"), 3000));
        Product dishOn = goods(QStringLiteral("dishOn"), QStringLiteral("Chips"), 0);
        // With tracking off the stock of 0 means nothing, so this dish is in stock as long as it
        // is available.
        dishOn.trackStock = false;
        add(dishOn);
        Product dishOff = dishOn;
        dishOff.id = QStringLiteral("dishOff");
        dishOff.available = false;
        // Plenty in the stock field, yet the dish must read as out: without tracking, the
        // available flag decides and not the number.
        dishOff.stock = 40;
        add(dishOff);
        add(goods(QStringLiteral("zero"), QStringLiteral("Sukari"), 0));
        add(goods(QStringLiteral("negative"), QStringLiteral("Mafuta"), -3));
        // Four is within the limit of five that the low-stock filter's label shows.
        add(goods(QStringLiteral("low"), QStringLiteral("Unga"), 4));
        Product expiring = goods(QStringLiteral("expiring"), QStringLiteral("Maziwa"), 50);
        expiring.expiryDate = soon;
        add(expiring);
        Product lowExpiring = goods(QStringLiteral("lowExpiring"), QStringLiteral("Mtindi"), 2);
        lowExpiring.expiryDate = soon;
        add(lowExpiring);
        // Expiry three days ahead but nothing in stock: not expiring.
        Product emptyExpiring = goods(QStringLiteral("emptyExpiring"), QStringLiteral("Jibini"), 0);
        emptyExpiring.expiryDate = soon;
        add(emptyExpiring);
        add(goods(QStringLiteral("plenty"), QStringLiteral("Chumvi"), 80));
        // Opened last, once the whole shop is seeded.
        ledger = &shop.open();
    }

    // Finds a seeded product by id. It returns a reference, so it has nothing to give back for an
    // unknown id and throws, which GoogleTest reports as a failure of the running test.
    const Product& product(const QString& id) const
    {
        for (const auto& p : ledger->products()) {
            if (p->id == id) {
                return *p;
            }
        }
        throw std::runtime_error("no product " + id.toStdString());
    }

    // Must stay declared above fixed, which is initialised from it; members are set up in the
    // order they are declared.
    DateTime now = *DateTime::local(2026, 3, 10, 9, 30);
    // Declared before shop, so the clock is already fixed while the shop is built and is released
    // after the shop is gone.
    ScopedNow fixed{now};
    SeededShop shop;
    // Points into shop, which owns the state, so it is valid from the end of SetUp for as long as
    // the fixture lives.
    BusinessState* ledger = nullptr;
};

TEST_F(StockStates, EachKindOfProductHasItsStateAndPassesItsFilters)
{
    // A state is a single answer while filters can overlap: lowExpiring has the state low, which
    // outranks expiring, but still passes both the low-stock and the expiring filter.
    const StateCase cases[] = {
        {"service", StockState::service, StockState::service, false, false, false},
        {"dishOn", StockState::inStock, StockState::inStock, false, false, false},
        {"dishOff", StockState::out, StockState::out, false, true, false},
        {"zero", StockState::out, StockState::out, false, true, false},
        // Sold past the count: out, not in stock.
        {"negative", StockState::out, StockState::out, false, true, false},
        {"low", StockState::low, StockState::low, true, false, false},
        // The phone has no expiring state.
        {"expiring", StockState::inStock, StockState::expiring, false, false, true},
        {"lowExpiring", StockState::low, StockState::low, true, false, true},
        {"emptyExpiring", StockState::out, StockState::out, false, true, false},
        {"plenty", StockState::inStock, StockState::inStock, false, false, false},
    };
    // Left empty, so no product can pass the fast-moving filter, whatever its stock.
    const SaleCounts none;
    for (const StateCase& c : cases) {
        SCOPED_TRACE(c.id);
        const Product& p = product(QString::fromLatin1(c.id));
        // The last argument picks the view: false asks for the phone's state, true for the
        // desktop's, which also knows expiring.
        EXPECT_EQ(stockState(p, *ledger, false), c.phone);
        EXPECT_EQ(stockState(p, *ledger, true), c.desktop);
        // Despite its name this filter lets every product through, those that are out included.
        EXPECT_TRUE(passesFilter(p, InventoryFilter::available, *ledger, none));
        EXPECT_EQ(passesFilter(p, InventoryFilter::lowStock, *ledger, none), c.low);
        EXPECT_EQ(passesFilter(p, InventoryFilter::outOfStock, *ledger, none), c.out);
        EXPECT_EQ(passesFilter(p, InventoryFilter::expiringSoon, *ledger, none), c.expiring);
        EXPECT_FALSE(passesFilter(p, InventoryFilter::fastMoving, *ledger, none));
    }
}

TEST_F(StockStates, CountsAgreeWithTheFilters)
{
    const StockCounts counts = stockCounts(ledger->products(), *ledger);
    EXPECT_EQ(counts.all, 10);
    // Nine of the ten: the service is left out.
    EXPECT_EQ(counts.goods, 9);
    // These are low and lowExpiring. The latter is counted again under expiring, so the figures
    // are not parts that add up to the total.
    EXPECT_EQ(counts.low, 2);
    EXPECT_EQ(counts.out, 4); // dish off, zero, negative, empty with expiry
    EXPECT_EQ(counts.expiring, 2);
    const SaleCounts none;
    qint64 listedOut = 0;
    qint64 listedExpiring = 0;
    // Counts again through the filters, because a figure and the list opened for it must not
    // disagree.
    for (const auto& p : ledger->products()) {
        listedOut += passesFilter(*p, InventoryFilter::outOfStock, *ledger, none) ? 1 : 0;
        listedExpiring += passesFilter(*p, InventoryFilter::expiringSoon, *ledger, none) ? 1 : 0;
    }
    EXPECT_EQ(listedOut, counts.out);
    EXPECT_EQ(listedExpiring, counts.expiring);
}

TEST_F(StockStates, FastMovingTakesTheScreensCounts)
{
    SaleCounts counts;
    // The fixture's shop has no sales, so a pass can come just from the counts handed in. Three
    // passes and two does not.
    counts.set(QStringLiteral("plenty"), 3);
    counts.set(QStringLiteral("low"), 2);
    EXPECT_TRUE(
        passesFilter(product(QStringLiteral("plenty")), InventoryFilter::fastMoving, *ledger, counts));
    EXPECT_FALSE(passesFilter(product(QStringLiteral("low")), InventoryFilter::fastMoving, *ledger, counts));
}

// ---- search, type, category and the orders ------------------------------------------

TEST(StockSearchTest, PhoneAndDesktopReadTheSearchTextDifferently)
{
    Product cola = goods(QStringLiteral("1"), QStringLiteral("Coca Cola"), 5);
    cola.barcodeId = QStringLiteral("TDR0012345678");
    Product colaSolo = goods(QStringLiteral("2"), QStringLiteral("Cola"), 5);
    struct Case
    {
        const char* text;
        bool phoneCoca;
        bool phoneCola;
        bool desktopCoca;
        bool desktopCola;
    };
    // On the phone " cola" is found in "Coca Cola", which has a blank before its last word, but
    // not in "Cola". On the desktop the blanks are trimmed and both match. Case is ignored in both
    // views, for names as well as for the desktop's barcode.
    const Case cases[] = {
        {"", true, true, true, true},
        {"COLA", true, true, true, true},
        // A leading blank: the phone looks for it, the desktop trims it.
        {" cola", true, false, true, true},
        {"  tdr0012345678 ", false, false, true, false},
        // The barcode must match whole on the desktop; the phone never looks at it.
        {"tdr00123", false, false, false, false},
        {"TDR0012345678", false, false, true, false},
        {"fanta", false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(phoneSearchMatches(cola, text), c.phoneCoca);
        EXPECT_EQ(phoneSearchMatches(colaSolo, text), c.phoneCola);
        // The desktop match expects text already prepared by desktopNeedle; the phone match takes
        // it as typed.
        EXPECT_EQ(desktopSearchMatches(cola, desktopNeedle(text)), c.desktopCoca);
        EXPECT_EQ(desktopSearchMatches(colaSolo, desktopNeedle(text)), c.desktopCola);
    }
}

TEST(StockSearchTest, TypeAndCategoryMatches)
{
    Product soap = goods(QStringLiteral("1"), QStringLiteral("Sabuni"), 5);
    soap.category = QStringLiteral("Usafi");
    const Product cut = service(QStringLiteral("2"), QStringLiteral("Kunyoa"), 3000);
    EXPECT_TRUE(typeMatches(soap, TypeFilter::all));
    EXPECT_TRUE(typeMatches(soap, TypeFilter::bidhaa));
    EXPECT_FALSE(typeMatches(soap, TypeFilter::huduma));
    EXPECT_TRUE(typeMatches(cut, TypeFilter::huduma));
    EXPECT_FALSE(typeMatches(cut, TypeFilter::bidhaa));
    // No chosen category means no restriction.
    EXPECT_TRUE(categoryMatches(soap, std::nullopt));
    EXPECT_TRUE(categoryMatches(soap, QStringLiteral("Usafi")));
    // Categories are compared exactly, so a different case or a trailing blank makes another
    // category.
    EXPECT_FALSE(categoryMatches(soap, QStringLiteral("usafi")));
    EXPECT_FALSE(categoryMatches(soap, QStringLiteral("Usafi ")));
    EXPECT_EQ(typeFromKey(QStringLiteral("huduma")), TypeFilter::huduma);
    // An unknown key falls back to showing all types instead of failing.
    EXPECT_EQ(typeFromKey(QStringLiteral("???")), TypeFilter::all);
    EXPECT_EQ(typeKey(TypeFilter::bidhaa), QStringLiteral("bidhaa"));
}

// Four products chosen for their ties: "banana" and "Banana" are equal once case is ignored and
// share a price, and two products have the same stock value. Tied products are expected in the
// order they are stored here, so changing that order changes the expected lists.
class StockListings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        shop.product(goods(QStringLiteral("1"), QStringLiteral("banana"), 30, 100, 500));
        shop.product(goods(QStringLiteral("2"), QStringLiteral("Apple"), 10, 100, 900));
        shop.product(goods(QStringLiteral("3"), QStringLiteral("cherry"), 50, 100, 200));
        shop.product(goods(QStringLiteral("4"), QStringLiteral("Banana"), 20, 100, 500));
        ledger = &shop.open();
    }
    QStringList ids(const QList<ProductPtr>& list) const
    {
        QStringList out;
        for (const auto& p : list) {
            out << p->id;
        }
        return out;
    }
    ScopedNow fixed{*DateTime::local(2026, 3, 10, 9, 30)};
    SeededShop shop;
    BusinessState* ledger = nullptr;
};

TEST_F(StockListings, ThePhoneSortsByNameIgnoringCaseOrByCountInTheFastView)
{
    const SaleCounts none;
    // An empty query lists everything by name. Ids 1 and 4 tie and keep their stored order; a
    // case-sensitive sort would put "banana" last.
    EXPECT_EQ(ids(phoneListing(ledger->products(), *ledger, {}, none)),
        (QStringList{QStringLiteral("2"), QStringLiteral("1"), QStringLiteral("4"), QStringLiteral("3")}));
    SaleCounts counts;
    // Product 4 is set before product 1 with the same count, yet 1 is listed first, so the tie
    // does not follow the order of the counts. Product 2 has two sales and drops out.
    counts.set(QStringLiteral("3"), 5);
    counts.set(QStringLiteral("4"), 3);
    counts.set(QStringLiteral("1"), 3);
    counts.set(QStringLiteral("2"), 2);
    const StockQuery fast{InventoryFilter::fastMoving, TypeFilter::all, std::nullopt, {}};
    EXPECT_EQ(ids(phoneListing(ledger->products(), *ledger, fast, counts)),
        (QStringList{QStringLiteral("3"), QStringLiteral("1"), QStringLiteral("4")}));
}

TEST_F(StockListings, TheDesktopSortsByOneColumnEitherWay)
{
    const SaleCounts none;
    struct Case
    {
        StockSort sort;
        bool ascending;
        QStringList expected;
    };
    // Ties keep the stored order in both directions, so a descending list is not the ascending one
    // reversed. By name downwards the result is 3, 1, 4, 2, where a plain reversal would give 3,
    // 4, 1, 2.
    const Case cases[] = {
        {StockSort::name, true, {"2", "1", "4", "3"}}, {StockSort::name, false, {"3", "1", "4", "2"}},
        {StockSort::price, false, {"2", "1", "4", "3"}}, {StockSort::price, true, {"3", "1", "4", "2"}},
        {StockSort::stock, false, {"3", "1", "4", "2"}},
        {StockSort::value, false, {"1", "3", "4", "2"}}, // 15000, 10000, 10000 (stored order), 9000
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.sort));
        EXPECT_EQ(
            ids(desktopListing(ledger->products(), *ledger, {}, c.sort, c.ascending, none)), c.expected);
    }
    // The name column starts from A, the number columns from their largest value.
    EXPECT_TRUE(startsAscending(StockSort::name));
    EXPECT_FALSE(startsAscending(StockSort::price));
    EXPECT_FALSE(startsAscending(StockSort::stock));
    EXPECT_FALSE(startsAscending(StockSort::value));
}

TEST(StockMenuTest, MenuCategoriesAreTheDistinctStoredTextsInCodeOrder)
{
    QList<ProductPtr> products;
    // The repeated "General" is merged, but texts that differ in case or by a leading blank stay
    // separate entries.
    for (const char* c : {"vinywaji", "General", " Usafi", "General", "Vinywaji"}) {
        auto p = std::make_shared<Product>(goods(QStringLiteral("x"), QStringLiteral("x"), 1));
        p->category = QString::fromUtf8(c);
        products << p;
    }
    // Code order puts the blank before capitals and capitals before small letters, so "Vinywaji"
    // and "vinywaji" are neighbours just because nothing falls between them here.
    EXPECT_EQ(menuCategories(products),
        (QStringList{QStringLiteral(" Usafi"), QStringLiteral("General"), QStringLiteral("Vinywaji"),
            QStringLiteral("vinywaji")}));
}

// ---- row texts ------------------------------------------------------------------------

TEST(StockRowTextTest, StockCellsBarsAndMoney)
{
    Product seven = goods(QStringLiteral("1"), QStringLiteral("Soda"), 7, 400, 1500);
    Product many = goods(QStringLiteral("2"), QStringLiteral("Maji"), 25);
    Product negative = goods(QStringLiteral("3"), QStringLiteral("Juisi"), -2);
    Product dish = goods(QStringLiteral("4"), QStringLiteral("Wali"), 0);
    dish.trackStock = false;
    dish.unit = QStringLiteral("Sahani");
    const Product cut = service(QStringLiteral("5"), QStringLiteral("Kunyoa"), 3000);

    // The bar is full at 20 pieces: 7 / 20 = 0.35. Above that it stays at 1.0, and a negative
    // stock gives 0.0.
    EXPECT_DOUBLE_EQ(*stockBarFill(seven), 0.35);
    EXPECT_DOUBLE_EQ(*stockBarFill(many), 1.0);
    EXPECT_DOUBLE_EQ(*stockBarFill(negative), 0.0);
    // Without a counted stock there is no bar at all, which is different from an empty one, so
    // callers must check before reading the value.
    EXPECT_FALSE(stockBarFill(dish).has_value());
    EXPECT_FALSE(stockBarFill(cut).has_value());

    EXPECT_EQ(desktopStockText(seven), QStringLiteral("7 PCS"));
    // An untracked dish shows no number, not even its stored 0.
    EXPECT_EQ(desktopStockText(dish), QStringLiteral("Sahani · Sahani"));
    EXPECT_EQ(desktopStockText(cut), QStringLiteral("—"));
    // The value is taken at the selling price: 7 × 1,500 = 10,500. At the buying price of 400 it
    // would be 2,800.
    EXPECT_EQ(desktopValueText(seven), QStringLiteral("10,500"));
    EXPECT_EQ(desktopValueText(cut), QStringLiteral("—"));
    EXPECT_EQ(desktopSubtitle(seven, 4), QStringLiteral("Imeuzwa mara 4 (siku 30)"));
    // Without a count the subtitle falls back to the barcode.
    EXPECT_EQ(desktopSubtitle(seven, std::nullopt), seven.barcodeId);

    seven.category = QStringLiteral("Vinywaji");
    EXPECT_EQ(phoneDetailLine(seven), QStringLiteral("7 PCS • Vinywaji"));
    // With no category the separator and its blank stay at the end of the line.
    EXPECT_EQ(phoneDetailLine(dish), QStringLiteral("Sahani • "));
    EXPECT_EQ(phoneDetailLine(cut), QStringLiteral("Huduma • "));
    // Zero sales still give a full text and not an empty badge.
    EXPECT_EQ(soldBadgeText(0), QStringLiteral("Mara 0 · siku 30"));

    EXPECT_EQ(moneyText(1234567), QStringLiteral("1,234,567"));
    // The minus sign is not counted as a digit when the thousands are grouped.
    EXPECT_EQ(moneyText(-1234), QStringLiteral("-1,234"));
    EXPECT_EQ(moneyText(0), QStringLiteral("0"));
}

// Fixes the exact wording shown to the user. One state has different texts on the phone, on the
// desktop and in the desktop's short form, so rewording one of them must leave the others alone.
TEST(StockRowTextTest, LabelsOfStatesAndFilters)
{
    EXPECT_EQ(phoneStateLabel(StockState::service), QStringLiteral("HUDUMA"));
    EXPECT_EQ(phoneStateLabel(StockState::low), QStringLiteral("KARIBIA"));
    EXPECT_EQ(phoneStateLabel(StockState::out), QStringLiteral("IMEISHA"));
    EXPECT_EQ(desktopStateLabel(StockState::expiring), QStringLiteral("Karibia kuharibika"));
    EXPECT_EQ(desktopStateLabel(StockState::inStock), QStringLiteral("Ipo"));
    EXPECT_EQ(desktopStateShortLabel(StockState::low), QStringLiteral("Kuisha"));
    EXPECT_EQ(desktopStateShortLabel(StockState::expiring), QStringLiteral("Kuharibika"));
    EXPECT_EQ(desktopStateShortLabel(StockState::out), QStringLiteral("Imeisha"));
    // The limit is written into the label, so changing the low-stock rule means changing this text
    // too.
    EXPECT_EQ(sheetLabel(InventoryFilter::lowStock), QStringLiteral("Karibia Kuisha (≤5)"));
    EXPECT_EQ(chipLabel(InventoryFilter::fastMoving), QStringLiteral("Zinatoka Haraka"));
    EXPECT_EQ(cardLabel(InventoryFilter::outOfStock), QStringLiteral("Zimeisha"));
}
