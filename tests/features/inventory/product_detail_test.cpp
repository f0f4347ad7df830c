// The product screen on a real ledger: what each user may see and do, the
// header chips and batch cards, the dish and service cards, the sales
// section and its full list, deleting, and opening it from both stock lists.
#include "detail_test_support.h"
#include "long_names.h"
#include "screenshots.h"

#include "core/widgets/buttons.h"
#include "features/inventory/desktop_stock_page.h"
#include "features/inventory/stock_delegates.h"
#include "features/inventory/stock_rows.h"
#include "widgets/top_bar.h"

#include <QAbstractItemView>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace tendaro::test {
namespace {

using inventory::ProductDetailPage;

// All sales in these tests fall in March 2026, local time. The optional is dereferenced unchecked,
// so the day and time must exist.
DateTime at(int day, int hour, int minute = 0)
{
    return *DateTime::local(2026, 3, day, hour, minute);
}

// Adds goods with a known batch, and two readers that look at the screen the way a user would: by
// the texts on the tiles and on the buttons.
class ProductDetailTest : public DetailScreenTest
{
protected:
    // Goods with one batch of 10 bought at 1,000 and sold at 1,500, 4 left.
    Product batchGoods(const QString& id = QStringLiteral("p1"), qint64 stock = 4)
    {
        // `stock` goes into the product and into its only batch, so the two figures agree. With
        // the default of 4, six of the ten units count as sold.
        Product p = goodsNamed(id, QStringLiteral("Sabuni ya Kipande"), stock, 1500);
        p.buyingPrice = 1000;
        p.batches = {std::make_shared<StockBatch>(StockBatch{.batchNumber = 1,
            .quantity = 10,
            .buyingPrice = 1000,
            .sellingPrice = 1500,
            .date = *DateTime::local(2025, 3, 5, 10, 0),
            .remainingStock = stock})};
        put(p);
        return p;
    }
    // The pointer to member picks one text of each tile, such as `who` or `amount`. The result
    // keeps the tiles' order, so comparing it also checks the sorting.
    QStringList tileTexts(const ProductDetailPage* page, QString inventory::SaleLineTexts::*field) const
    {
        QStringList out;
        for (const auto* tile : page->salesSection()->tiles()) {
            out << tile->texts().*field;
        }
        return out;
    }
    // Searches the topmost content by the exact button text. The result is null when nothing is on
    // top or no button matches, so callers assert it before clicking.
    QPushButton* dialogButton(const QString& text) const
    {
        QWidget* top = root->topContent();
        if (!top) {
            return nullptr;
        }
        for (QPushButton* b : top->findChildren<QPushButton*>()) {
            if (b->text() == text) {
                return b;
            }
        }
        return nullptr;
    }
};

// One user with the rights given and the parts of the screen that must show. `tiles` and
// `batchRows` are read only when `history` is true, so they stand at 0 in the other cases.
struct RightsCase
{
    const char* name;
    Who who;
    SellerPermissions permissions;
    bool bar;
    bool history;
    int tiles; // of the two sales, one the seller's own
    int batchRows;
    bool edit;
    bool remove;
};

// Starts from no rights at all and switches on the ones listed, so a case depends on nothing it
// does not name.
SellerPermissions allowing(std::initializer_list<bool SellerPermissions::*> flags)
{
    SellerPermissions p = SellerPermissions::none();
    for (auto flag : flags) {
        p.*flag = true;
    }
    return p;
}

TEST_F(ProductDetailTest, WhatEachUserSeesAndMayDo)
{
    using S = SellerPermissions;
    // The owner gets everything although the permissions are none(). For sellers, adding stock
    // opens the bottom bar, history opens the sales and batches, and editing either price or info
    // shows the edit button. Delete needs its own right. Without canViewBuyingPrice a batch card
    // drops from seven rows to three.
    const std::vector<RightsCase> cases = {
        {"owner", Who::owner, S::none(), true, true, 2, 7, true, true},
        {"seller without add stock", Who::seller,
            allowing({&S::canViewProductHistory, &S::canViewOtherSales, &S::canViewBuyingPrice}), false, true,
            2, 7, false, false},
        {"seller without history", Who::seller, allowing({&S::canAddStock, &S::canViewBuyingPrice}), true,
            false, 0, 0, false, false},
        {"seller seeing only own sales", Who::seller,
            allowing({&S::canViewProductHistory, &S::canViewBuyingPrice}), false, true, 1, 7, false, false},
        {"seller without costs", Who::seller,
            allowing({&S::canViewProductHistory, &S::canViewOtherSales, &S::canEditProductPrice}), false,
            true, 2, 3, true, false},
        {"seller who may delete", Who::seller, allowing({&S::canDeleteProduct, &S::canEditProductInfo}),
            false, false, 0, 0, true, true},
        {"nobody signed in", Who::nobody, S::none(), false, false, 0, 0, false, false},
    };
    const Product p = batchGoods();
    // One sale is Juma's and one is Mama Neema's. A seller who may see only own sales is left with
    // Juma's.
    putSales({saleOf(QStringLiteral("S1"), at(8, 10), {lineOf(p, 1)}, QStringLiteral("Juma")),
        saleOf(QStringLiteral("S2"), at(9, 10), {lineOf(p, 2)}, QStringLiteral("Mama Neema"))});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The user is signed in before the page is opened, so each case gets a page built for its
        // own rights.
        signIn(c.who, c.permissions);
        ProductDetailPage* page = openDetail(QStringLiteral("p1"));
        EXPECT_EQ(page->bottomBar()->isVisible(), c.bar);
        EXPECT_EQ(page->salesSection()->isVisible(), c.history);
        EXPECT_EQ(page->batchSection()->isVisible(), c.history);
        EXPECT_EQ(page->editButton()->isVisible(), c.edit);
        EXPECT_EQ(page->deleteButton()->isVisible(), c.remove);
        EXPECT_TRUE(page->priceTag()->isVisible());
        if (c.history) {
            EXPECT_EQ(page->salesSection()->tiles().size(), c.tiles);
            if (c.tiles == 1) {
                EXPECT_EQ(tileTexts(page, &inventory::SaleLineTexts::who),
                    QStringList{QStringLiteral("Mteja wa kawaida · Juma")});
            }
            // The count is asserted because the first card is read right after.
            ASSERT_EQ(page->batchCards().size(), 1);
            EXPECT_EQ(page->batchCards().first()->rowLabels().size(), c.batchRows);
        }
        // The four rows that go are the buying price, the purchase total and both profits, since a
        // cost could be worked out from each of them. The selling price and the two counts stay.
        if (c.batchRows == 3) {
            EXPECT_EQ(page->batchCards().first()->rowLabels(),
                (QStringList{QStringLiteral("Bei ya kuuza"), QStringLiteral("Idadi iliyonunuliwa"),
                    QStringLiteral("Stock iliyobaki")}));
        }
        // Closes the page, so the next user does not find it under a new one.
        root->pop();
        settleUi();
    }
}

TEST_F(ProductDetailTest, ALongNameIsCutInTheHeaderAndTheStockLists)
{
    const QString name = longName(QStringLiteral("Sabuni"));
    Product p = goodsNamed(QStringLiteral("p1"), name, 4, 1500, longName(QStringLiteral("Usafi")));
    put(p);
    // A sale is added so that the sales section is filled too when the page is measured against
    // the window.
    putSales({saleOf(QStringLiteral("TDR0000001"), at(9, 10), {lineOf(p, 2)})});
    for (const QSize size : {QSize(1366, 768), QSize(800, 700)}) {
        SCOPED_TRACE(size.width());
        const QString tag = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
        setWidth(size.width(), size.height());
        // The list is opened first and the product page on top of it, so two routes have to be
        // popped at the end of each round.
        inventory::InventoryPage* list = openStock();
        expectFitsWindow(window.get(), list, {}, "stock list");
        EXPECT_TRUE(keepScreenshot(window.get(), QStringLiteral("long-stock-list-%1.png").arg(tag)));
        ProductDetailPage* page = openDetail(QStringLiteral("p1"));
        expectFitsWindow(window.get(), page, {}, "product detail");
        // Fitting the window is not enough, as a name cut without a sign would fit as well. This
        // looks for the elided name itself.
        expectNameElided(page, name, "product detail header");
        EXPECT_TRUE(keepScreenshot(window.get(), QStringLiteral("long-product-detail-%1.png").arg(tag)));
        root->pop();
        root->pop();
        settleUi();
    }
}

TEST_F(ProductDetailTest, HeaderChipFollowsTheStock)
{
    struct Case
    {
        qint64 stock;
        QString chip;
        QRgb color;
        bool lossButton;
    };
    // Zero and negative stock are both red and hide the loss button, since there is nothing left
    // to lose. A negative count keeps its minus sign instead of being shown as 0. Adding stock is
    // offered in all four cases.
    const std::vector<Case> cases = {
        {0, QStringLiteral("0 PCS"), ui::color::kRed, false},
        {3, QStringLiteral("3 PCS"), ui::color::kAmber, true},
        {6, QStringLiteral("6 PCS"), ui::color::kGreen, true},
        {-2, QStringLiteral("-2 PCS"), ui::color::kRed, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stock);
        // Each case has its own id, g1 to g4, because the products of earlier cases stay in the
        // ledger.
        const QString id = QStringLiteral("g%1").arg(++n);
        put(goodsNamed(id, QStringLiteral("Kalamu %1").arg(n), c.stock));
        ProductDetailPage* page = openDetail(id);
        EXPECT_EQ(page->stockChip()->text(), c.chip);
        EXPECT_EQ(page->stockChipColor(), c.color);
        // These are goods with tracked stock, so the chip for dishes must stay hidden next to the
        // stock chip.
        EXPECT_FALSE(page->dishChip()->isVisible());
        EXPECT_TRUE(page->bottomBar()->isVisible());
        EXPECT_EQ(page->lossButton()->isVisible(), c.lossButton);
        EXPECT_TRUE(page->addStockButton()->isVisible());
        root->pop();
        settleUi();
    }
}

TEST_F(ProductDetailTest, ABatchCardShowsItsFiguresAndTheScreenFollowsTheLedger)
{
    const Product p = batchGoods();
    ProductDetailPage* page = openDetail(QStringLiteral("p1"));
    ASSERT_EQ(page->batchCards().size(), 1);
    const inventory::BatchCard* card = page->batchCards().first();
    EXPECT_EQ(card->codeLabel()->text(), QStringLiteral("#TDRB0001"));
    EXPECT_EQ(card->dateLabel()->text(), QStringLiteral("5/3/2025"));
    // Ten units bought at 1,000 make 10,000. Six of them are sold at a margin of 500, which gives
    // 3,000 earned, and all ten would give 5,000. The expected profit therefore covers the whole
    // batch, not only the four units left.
    const struct
    {
        QString label;
        QString value;
    } rows[] = {
        {QStringLiteral("Bei ya kununua"), QStringLiteral("1,000 TZS")},
        {QStringLiteral("Bei ya kuuza"), QStringLiteral("1,500 TZS")},
        {QStringLiteral("Idadi iliyonunuliwa"), QStringLiteral("10")},
        {QStringLiteral("Jumla ya manunuzi"), QStringLiteral("10,000 TZS")},
        {QStringLiteral("Stock iliyobaki"), QStringLiteral("4 vilivyobaki")},
        {QStringLiteral("Faida iliyopatikana"), QStringLiteral("3,000 TZS")},
        {QStringLiteral("Faida inayotarajiwa (yote)"), QStringLiteral("5,000 TZS")},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(rowText(card, row.label), row.value) << row.label.toStdString();
    }
    // Reads the colour a value label is drawn in, from its own palette.
    const auto ink = [&](const QString& label) {
        return inventory::rowValue(card, label)->palette().color(QPalette::WindowText).rgba();
    };
    EXPECT_EQ(ink(QStringLiteral("Stock iliyobaki")), ui::color::kAmber);
    EXPECT_EQ(ink(QStringLiteral("Faida iliyopatikana")), ui::color::kGreen);
    EXPECT_TRUE(inventory::rowValue(card, QStringLiteral("Faida inayotarajiwa (yote)"))->font().italic());
    EXPECT_EQ(page->priceTag()->preview()->tagCodeLabel()->text(), QStringLiteral("#TDRB0001"));

    // A delivery booked elsewhere shows at once, and names the tag.
    device->ledger->addStockBatch(p,
        StockBatch{.batchNumber = 2,
            .quantity = 5,
            .buyingPrice = 1100,
            .sellingPrice = 1600,
            .date = fixedNow,
            .remainingStock = 5});
    settleUi();
    // The page has not been reopened, so these figures show that it follows the ledger. The stock
    // is 4 + 5 = 9, and the tag takes the number of the batch just added.
    EXPECT_EQ(page->batchCards().size(), 2);
    EXPECT_EQ(page->stockChip()->text(), QStringLiteral("9 PCS"));
    EXPECT_EQ(page->priceTag()->preview()->tagCodeLabel()->text(), QStringLiteral("#TDRB0002"));
    // The text for a product without batches exists only while there are none, so with two batches
    // the pointer is null.
    EXPECT_EQ(page->noBatchesText(), nullptr);

    put(goodsNamed(QStringLiteral("p2"), QStringLiteral("Bila Awamu"), 0));
    ProductDetailPage* empty = openDetail(QStringLiteral("p2"));
    ASSERT_NE(empty->noBatchesText(), nullptr);
    EXPECT_EQ(empty->noBatchesText()->text(), QStringLiteral("Hakuna awamu bado"));
}

// "Faida iliyopatikana" is the margin on the units sold from the batch:
// units lost from it (a count correction too) and units a refund wrote off
// are booked as losses, and units a refund put back are not sold.
TEST_F(ProductDetailTest, ABatchEarnsOnlyOnTheUnitsSoldFromIt)
{
    // One booking in the ledger. The steps of a case run in order, and each works on the stock the
    // one before it left.
    struct Step
    {
        // Lose and Correct are both stock losses and differ in the reason booked. Restock and
        // WriteOff are both refunds and differ in whether the units return to stock.
        enum Kind { Sell, Lose, Correct, Restock, WriteOff } kind;
        qint64 units;
    };
    // Stock is taken from the oldest batch first. In the second case, four are sold from batch 1,
    // the loss takes its last unit and two of batch 2, and the next three are sold from batch 2.
    // That earns 4 * 500 = 2,000 and 3 * 800 = 2,400, with five units left.
    struct Case
    {
        const char* name;
        QList<Step> steps;
        QStringList earned; // per batch, oldest first
        QStringList left;
    };
    // Batch 1: 5 bought at 1,000 for 1,500; batch 2: 10 at 1,200 for 2,000.
    const Case cases[] = {
        {"five sold and three lost from one batch", {{Step::Sell, 10}, {Step::Lose, 3}},
            {"2,500 TZS", "4,000 TZS"}, {"0 vilivyobaki", "2 vilivyobaki"}},
        {"a loss across both batches between sales", {{Step::Sell, 4}, {Step::Lose, 3}, {Step::Sell, 3}},
            {"2,000 TZS", "2,400 TZS"}, {"0 vilivyobaki", "5 vilivyobaki"}},
        {"two sold units put back", {{Step::Sell, 10}, {Step::Lose, 3}, {Step::Restock, 2}},
            {"2,500 TZS", "2,400 TZS"}, {"0 vilivyobaki", "4 vilivyobaki"}},
        {"a sold unit written off", {{Step::Sell, 10}, {Step::WriteOff, 1}}, {"2,500 TZS", "3,200 TZS"},
            {"0 vilivyobaki", "5 vilivyobaki"}},
        {"a count correction", {{Step::Sell, 7}, {Step::Correct, 1}}, {"2,500 TZS", "1,600 TZS"},
            {"0 vilivyobaki", "7 vilivyobaki"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = QStringLiteral("b%1").arg(++n);
        // The product's stock of 15 is the sum of both batches, and its prices are those of the
        // newer one.
        Product p = goodsNamed(id, QStringLiteral("Chai %1").arg(n), 15, 2000);
        p.buyingPrice = 1200;
        p.batches = {std::make_shared<StockBatch>(StockBatch{.batchNumber = 1,
                         .quantity = 5,
                         .buyingPrice = 1000,
                         .sellingPrice = 1500,
                         .date = hoursFrom(fixedNow, -48),
                         .remainingStock = 5}),
            std::make_shared<StockBatch>(StockBatch{.batchNumber = 2,
                .quantity = 10,
                .buyingPrice = 1200,
                .sellingPrice = 2000,
                .date = hoursFrom(fixedNow, -24),
                .remainingStock = 10})};
        put(p);
        // Keeps the number of the latest sale, which a refund step has to name. A Restock or
        // WriteOff therefore needs a Sell before it in its case.
        QString order;
        int minute = 0;
        for (const Step& step : c.steps) {
            // Each step happens one minute after the one before, so the bookings have distinct
            // times in a clear order. The changed clock lasts until the end of this round of the
            // loop.
            ScopedNow later(hoursFrom(fixedNow, ++minute / 60.0));
            std::shared_ptr<const Product> held;
            // The product is looked up again for each step, because the pointer from an earlier
            // step would still hold the stock and batches from before that booking.
            for (const auto& product : device->ledger->products()) {
                if (product->id == id) {
                    held = product;
                }
            }
            ASSERT_TRUE(held);
            switch (step.kind) {
            case Step::Sell:
                // The sale goes through the ledger rather than putSales, so that the units are
                // really taken from the batches.
                ASSERT_TRUE(device->ledger->recordOrder(std::nullopt, std::nullopt, DateTime::now(), 0,
                    {OrderItem{held, step.units, std::nullopt}}, std::nullopt, true, QStringLiteral("cash"),
                    QStringLiteral("Mama Neema")));
                // Remembered at once, while the sale just recorded is still the last one.
                order = device->ledger->lastRecordedSale()->orderNumber;
                break;
            case Step::Lose:
            case Step::Correct:
                ASSERT_TRUE(device->ledger->recordStockLoss(QString(), id, step.units,
                    QString::fromUtf16(
                        step.kind == Step::Lose ? kLossReasonDamaged : kLossReasonCountCorrection),
                    QStringLiteral("Mama Neema")));
                break;
            case Step::Restock:
            case Step::WriteOff:
                // The refund is priced like batch 2, at 2,000 and 1,200. In both refund cases the
                // units come off batch 2: after ten sold, putting two back leaves 3 * 800 = 2,400
                // earned, and writing one off leaves 4 * 800 = 3,200.
                ASSERT_TRUE(device->ledger->processRefund({RefundItem{.productId = id,
                                                              .productName = held->name,
                                                              .unit = held->unit,
                                                              .quantity = step.units,
                                                              .sellingPrice = 2000,
                                                              .buyingPrice = 1200}},
                    order, QStringLiteral("Imerudishwa"), QStringLiteral("Mama Neema"),
                    step.kind == Step::Restock));
                // In the write-off case the unit no longer counts as sold, but the stock left
                // stays at 5.
                break;
            }
        }
        ProductDetailPage* page = openDetail(id);
        const QList<inventory::BatchCard*> cards = page->batchCards();
        // Two cards in the order of the batches, which is the order of the expected lists.
        ASSERT_EQ(cards.size(), 2);
        QStringList earned;
        QStringList left;
        for (const inventory::BatchCard* card : cards) {
            earned << rowText(card, QStringLiteral("Faida iliyopatikana"));
            left << rowText(card, QStringLiteral("Stock iliyobaki"));
        }
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(earned, c.earned);
        root->pop();
        settleUi();
    }
}

// A dish has no count, so whether it can be sold rests on its `available` flag. The chip in the
// header and the switch on the card both change that flag.
TEST_F(ProductDetailTest, ADishSwitchesBetweenAvailableAndSoldOut)
{
    Product dish = goodsNamed(QStringLiteral("d1"), QStringLiteral("Chips Mayai"), 0, 3000);
    // Turning stock tracking off is what makes the page treat this product as a dish. Its stock of
    // 0 then does not mean sold out.
    dish.trackStock = false;
    dish.buyingPrice = 0;
    dish.unit = QStringLiteral("Sahani");
    put(dish);
    ProductDetailPage* page = openDetail(QStringLiteral("d1"));
    EXPECT_EQ(page->kind(), ProductDetailPage::Kind::Dish);
    EXPECT_TRUE(page->dishChip()->isVisible());
    EXPECT_FALSE(page->stockChip()->isVisible());
    EXPECT_EQ(page->dishChip()->text(), QStringLiteral("IPO"));
    EXPECT_EQ(page->dishSwitchTitle()->text(), QStringLiteral("Ipo — inauzwa"));
    // No cost is set for this dish, so its cost row refers to the expenses instead of showing 0
    // TZS.
    EXPECT_EQ(rowText(page->dishCard(), QStringLiteral("Bei ya kuuza")), QStringLiteral("3,000 TZS"));
    EXPECT_EQ(
        rowText(page->dishCard(), QStringLiteral("Gharama ya sahani")), QStringLiteral("Kwenye Matumizi"));
    EXPECT_FALSE(page->bottomBar()->isVisible());
    EXPECT_FALSE(page->batchSection()->isVisible());

    // The chip turns the flag off and the switch below turns it on again. After each click the
    // ledger is read as well as the labels, so a change of text alone would not pass.
    QTest::mouseClick(page->dishChip(), Qt::LeftButton);
    settleUi();
    EXPECT_FALSE(device->ledger->products().first()->available);
    EXPECT_EQ(page->dishChip()->text(), QStringLiteral("IMEISHA"));
    EXPECT_EQ(page->dishSwitchTitle()->text(), QStringLiteral("Imeisha"));

    QTest::mouseClick(page->dishSwitch(), Qt::LeftButton);
    settleUi();
    EXPECT_TRUE(device->ledger->products().first()->available);
    EXPECT_EQ(page->dishChip()->text(), QStringLiteral("IPO"));

    // A seller without costs sees no plate cost.
    root->pop();
    settleUi();
    signIn(Who::seller, allowing({&SellerPermissions::canViewProductHistory}));
    page = openDetail(QStringLiteral("d1"));
    // The whole row is missing, not just its value, so a seller cannot tell that a cost is kept.
    EXPECT_EQ(inventory::rowValue(page->dishCard(), QStringLiteral("Gharama ya sahani")), nullptr);
}

TEST_F(ProductDetailTest, AServiceShowsItsPriceAndNoStock)
{
    Product service = goodsNamed(QStringLiteral("s1"), QStringLiteral("Kunyoa"), 0, 5000);
    // The unit alone marks a service. The chip then shows the word for a service where goods would
    // show their count, and the stock of 0 has no meaning.
    service.unit = QString::fromUtf16(kServiceUnit);
    service.description = QStringLiteral("Kunyoa na kuosha");
    put(service);
    ProductDetailPage* page = openDetail(QStringLiteral("s1"));
    EXPECT_EQ(page->stockChip()->text(), QStringLiteral("HUDUMA"));
    // Asserted first, because the rows are looked up inside this card.
    ASSERT_NE(page->serviceCard(), nullptr);
    EXPECT_EQ(rowText(page->serviceCard(), QStringLiteral("Bei ya Huduma")), QStringLiteral("5,000 TZS"));
    EXPECT_EQ(rowText(page->serviceCard(), QStringLiteral("Maelezo")), QStringLiteral("Kunyoa na kuosha"));
    EXPECT_FALSE(page->batchSection()->isVisible());
    EXPECT_FALSE(page->bottomBar()->isVisible());
}

TEST_F(ProductDetailTest, SalesSectionCountsTheProductsLines)
{
    // A second product whose lines must not be counted for the one under test, even when both are
    // in one order.
    const Product other = goodsNamed(QStringLiteral("x"), QStringLiteral("Maji"), 50, 1000);
    put(other);
    using Sales = std::function<QList<SaleEntry>(const Product&)>;
    // `sales` is a function because the sales refer to a product that is created only when the
    // case runs.
    struct Case
    {
        const char* name;
        Sales sales;
        std::optional<QStringList> figures; // Imeuzwa, Mapato, Oda; none: "Bado haijauzwa"
        int tiles;
    };
    const std::vector<Case> cases = {
        {"never sold",
            [&](const Product&) {
                // The ledger holds a sale, but of the other product, so this one still counts as
                // never sold.
                return QList<SaleEntry>{saleOf(QStringLiteral("X1"), at(5, 9), {lineOf(other, 1)})};
            },
            std::nullopt, 0},
        {"all refunded",
            [](const Product& p) {
                // A refunded sale keeps its tile while adding nothing to units, revenue or orders.
                SaleEntry s = saleOf(QStringLiteral("R1"), at(5, 9), {lineOf(p, 2)});
                s.isRefunded = true;
                return QList<SaleEntry>{s};
            },
            QStringList{QStringLiteral("0 PCS"), QStringLiteral("0 TZS"), QStringLiteral("0")}, 1},
        {"two lines in one order",
            [&](const Product& p) {
                // Units and revenue add up over both lines, 2 + 3 = 5 and 5 * 2,500 = 12,500. The
                // order counts once but has a tile for each line.
                return QList<SaleEntry>{
                    saleOf(QStringLiteral("T1"), at(5, 9), {lineOf(p, 2), lineOf(other, 1), lineOf(p, 3)})};
            },
            QStringList{QStringLiteral("5 PCS"), QStringLiteral("12,500 TZS"), QStringLiteral("1")}, 2},
        {"a line without id, by its exact name only",
            [](const Product& p) {
                // Without an id only the name can tie a line to the product, and here the match is
                // exact. The line with the name in capitals is left out, so one unit is counted
                // and not five.
                Product nameOnly = p;
                nameOnly.id.clear();
                Product otherCase = nameOnly;
                otherCase.name = p.name.toUpper();
                return QList<SaleEntry>{saleOf(QStringLiteral("N1"), at(5, 9), {lineOf(nameOnly, 1)}),
                    saleOf(QStringLiteral("N2"), at(5, 10), {lineOf(otherCase, 4)})};
            },
            QStringList{QStringLiteral("1 PCS"), QStringLiteral("2,500 TZS"), QStringLiteral("1")}, 1},
        {"an old sale without lines",
            [](const Product& p) {
                // A sale without lines carries just a name and an amount. This name matches in
                // spite of its lower case and trailing space, and the units come from the amount:
                // 5,000 / 2,500 = 2.
                SaleEntry s = saleOf(QStringLiteral("O1"), at(4, 9), {});
                s.productName = p.name.toLower() + QStringLiteral(" ");
                s.amount = 5000;
                return QList<SaleEntry>{s};
            },
            QStringList{QStringLiteral("2 PCS"), QStringLiteral("5,000 TZS"), QStringLiteral("1")}, 1},
        {"whole-sale discounts are not deducted",
            [](const Product& p) {
                // The discount belongs to the sale as a whole, so the product's revenue stays at 3
                // * 2,500 = 7,500 although the sale brought in 7,000.
                SaleEntry s = saleOf(QStringLiteral("D1"), at(5, 9), {lineOf(p, 3)});
                s.discount = 500;
                s.amount -= 500;
                return QList<SaleEntry>{s};
            },
            QStringList{QStringLiteral("3 PCS"), QStringLiteral("7,500 TZS"), QStringLiteral("1")}, 1},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++n;
        // Id and name both change with the case, because sales are matched by either and all cases
        // share one ledger.
        const Product p = goodsNamed(QStringLiteral("p%1").arg(n), QStringLiteral("Soda%1").arg(n), 50, 2500);
        put(p);
        QList<SaleEntry> sales = c.sales(p);
        for (auto& sale : sales) {
            // The case number is appended to keep order numbers apart: X1 in the first case
            // becomes X11.
            sale.orderNumber += QString::number(n);
        }
        putSales(sales);
        ProductDetailPage* page = openDetail(p.id);
        const inventory::ProductSalesSection* section = page->salesSection();
        // The empty text and the figures exclude each other: a product never sold has no value
        // labels at all, so their pointers are null.
        if (!c.figures) {
            ASSERT_NE(section->emptyText(), nullptr);
            EXPECT_EQ(section->emptyText()->text(), QStringLiteral("Bado haijauzwa"));
            EXPECT_EQ(section->soldValue(), nullptr);
        } else {
            ASSERT_NE(section->soldValue(), nullptr);
            EXPECT_EQ((QStringList{section->soldValue()->text(), section->revenueValue()->text(),
                          section->ordersValue()->text()}),
                *c.figures);
        }
        EXPECT_EQ(section->tiles().size(), c.tiles);
        root->pop();
        settleUi();
    }
}

TEST_F(ProductDetailTest, SaleTilesShowWhoWhenAndHowMuch)
{
    const Product p = goodsNamed(QStringLiteral("p1"), QStringLiteral("Soda"), 50, 2500);
    put(p);
    // The hour and minute are below ten to show that the time is padded, 09:07, while day and
    // month are not.
    SaleEntry onCredit = saleOf(QStringLiteral("A1"), at(5, 9, 7), {lineOf(p, 3)});
    onCredit.paid = false;
    onCredit.paidAmount = 1000;
    // The blanks around the name must be gone on the tile.
    onCredit.customerName = QStringLiteral("  Bi Asha ");
    SaleEntry refunded = saleOf(QStringLiteral("A2"), at(6, 14, 30), {lineOf(p, 1)});
    refunded.isRefunded = true;
    // The sales are saved out of order and must come out newest first. The last one was sold at
    // 2,400, below the product's price, so its tile must use the price on the line: 2 * 2,400 =
    // 4,800.
    putSales({onCredit, refunded, saleOf(QStringLiteral("A3"), at(4, 8), {lineOf(p, 2, 2400)})});
    ProductDetailPage* page = openDetail(QStringLiteral("p1"));
    const auto* section = page->salesSection();
    using T = inventory::SaleLineTexts;
    EXPECT_EQ(tileTexts(page, &T::when),
        (QStringList{QStringLiteral("6/3/2026 · 14:30"), QStringLiteral("5/3/2026 · 09:07"),
            QStringLiteral("4/3/2026 · 08:00")}));
    // Customer and seller stand together, and a sale without a customer name gets the general one.
    EXPECT_EQ(tileTexts(page, &T::who),
        (QStringList{QStringLiteral("Mteja wa kawaida · Mama Neema"), QStringLiteral("Bi Asha · Mama Neema"),
            QStringLiteral("Mteja wa kawaida · Mama Neema")}));
    EXPECT_EQ(tileTexts(page, &T::amount),
        (QStringList{QStringLiteral("2,500 TZS"), QStringLiteral("7,500 TZS"), QStringLiteral("4,800 TZS")}));
    EXPECT_EQ(tileTexts(page, &T::quantity),
        (QStringList{QStringLiteral("1 × 2,500"), QStringLiteral("3 × 2,500"), QStringLiteral("2 × 2,400")}));
    // A refund and an open debt each have a badge. A sale paid in full has an empty text.
    EXPECT_EQ(tileTexts(page, &T::badge),
        (QStringList{QStringLiteral("Imerudishwa"), QStringLiteral("Deni"), QString()}));
    EXPECT_EQ(tileTexts(page, &T::order),
        (QStringList{QStringLiteral("#A2"), QStringLiteral("#A1"), QStringLiteral("#A3")}));
    // The newest line names the last sale, refunded or not.
    EXPECT_EQ(section->lastSaleText()->text(), QStringLiteral("Mara ya mwisho: 6/3/2026 · 14:30"));
    // Three lines all fit in the section, so there is no button to a longer list.
    EXPECT_EQ(section->allButton(), nullptr);
}

TEST_F(ProductDetailTest, UnitsThatCameBackAreCountedOffTheProductsSales)
{
    const Product soap = goodsNamed(QStringLiteral("omo"), QStringLiteral("Sabuni Omo"), 50, 5000);
    const Product milk = goodsNamed(QStringLiteral("maziwa"), QStringLiteral("Maziwa"), 50, 1000);
    put(soap);
    put(milk);
    // The soap comes first in both sales, as `giveBack` always returns the first line of a sale.
    const SaleEntry mixed = saleOf(QStringLiteral("S1"), at(5, 9), {lineOf(soap, 1), lineOf(milk, 1)});
    const SaleEntry three = saleOf(QStringLiteral("S2"), at(5, 10), {lineOf(soap, 3)});
    putSales({mixed, three});
    // Returns `units` of the sale's first line and puts them back in stock. Names and prices are
    // copied from the line, so the refund matches what was sold.
    const auto giveBack = [&](const SaleEntry& sale, qint64 units) {
        const SaleItemEntry& line = sale.items[0];
        ASSERT_TRUE(device->ledger->processRefund({RefundItem{.productId = line.productId,
                                                      .productName = line.productName,
                                                      .unit = line.unit,
                                                      .quantity = units,
                                                      .sellingPrice = line.sellingPrice,
                                                      .buyingPrice = line.buyingPrice}},
            sale.orderNumber, QStringLiteral("Imerudishwa"), QStringLiteral("Mama Neema"), true));
    };
    using T = inventory::SaleLineTexts;
    struct Step
    {
        const char* what;
        const SaleEntry* sale; // null: nothing returned yet
        qint64 units;
        QStringList figures; // Imeuzwa, Mapato, Oda
        QStringList quantities; // newest tile first
        QStringList amounts;
        QStringList badges;
    };
    // The steps build on each other. The first return empties the soap line of S1, so that order
    // no longer counts for soap though its milk stays sold. The tile keeps its original 1 × 5,000
    // and gets the badge. The second return takes one of three, so that tile drops to 2 × 5,000
    // without a badge, and 2 * 5,000 = 10,000 remains.
    const Step steps[] = {
        {"as sold", nullptr, 0, {"4 PCS", "20,000 TZS", "2"}, {"3 × 5,000", "1 × 5,000"},
            {"15,000 TZS", "5,000 TZS"}, {"", ""}},
        {"the one Omo of the mixed sale back", &mixed, 1, {"3 PCS", "15,000 TZS", "1"},
            {"3 × 5,000", "1 × 5,000"}, {"15,000 TZS", "5,000 TZS"}, {"", "Imerudishwa"}},
        {"one of three back", &three, 1, {"2 PCS", "10,000 TZS", "1"}, {"2 × 5,000", "1 × 5,000"},
            {"10,000 TZS", "5,000 TZS"}, {"", "Imerudishwa"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.sale) {
            giveBack(*step.sale, step.units);
        }
        // Opened anew after each return, so the figures come from the ledger as it now stands.
        ProductDetailPage* page = openDetail(soap.id);
        const auto* section = page->salesSection();
        ASSERT_NE(section->soldValue(), nullptr);
        EXPECT_EQ((QStringList{section->soldValue()->text(), section->revenueValue()->text(),
                      section->ordersValue()->text()}),
            step.figures);
        EXPECT_EQ(tileTexts(page, &T::quantity), step.quantities);
        EXPECT_EQ(tileTexts(page, &T::amount), step.amounts);
        EXPECT_EQ(tileTexts(page, &T::badge), step.badges);
        root->pop();
        settleUi();
    }
}

TEST_F(ProductDetailTest, MoreThanFiveLinesOpenTheFullList)
{
    const Product five = goodsNamed(QStringLiteral("p5"), QStringLiteral("Juisi"), 50, 2500);
    put(five);
    const Product p = goodsNamed(QStringLiteral("p1"), QStringLiteral("Soda"), 50, 2500);
    put(p);
    QList<SaleEntry> sales;
    // Soda gets six sales and Juisi five, one on either side of the limit of five tiles.
    for (int i = 1; i <= 6; ++i) {
        sales << saleOf(QStringLiteral("F%1").arg(i), at(i, 9), {lineOf(p, 1)});
        if (i <= 5) {
            sales << saleOf(QStringLiteral("J%1").arg(i), at(i, 10), {lineOf(five, 1)});
        }
    }
    putSales(sales);
    ProductDetailPage* page = openDetail(QStringLiteral("p5"));
    // Exactly five lines still fit, so the button must be missing here. With six the section shows
    // five and the button gives the full count.
    EXPECT_EQ(page->salesSection()->tiles().size(), 5);
    EXPECT_EQ(page->salesSection()->allButton(), nullptr);
    root->pop();
    settleUi();

    page = openDetail(QStringLiteral("p1"));
    EXPECT_EQ(page->salesSection()->tiles().size(), 5);
    QPushButton* all = page->salesSection()->allButton();
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(all->text(), QStringLiteral("Ona mauzo yote (6)"));
    QTest::mouseClick(all, Qt::LeftButton);
    settleUi();
    // The cast checks that the click led to the list and not to some other page.
    auto* list = qobject_cast<inventory::ProductSalesListPage*>(root->currentPage());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->title(), QStringLiteral("Mauzo · Soda"));
    ASSERT_EQ(list->model()->rowCount(), 6);
    // The list runs from the newest sale to the oldest, so F6 of the 6th is first and F1 is last.
    EXPECT_EQ(list->model()->textsAt(0).order, QStringLiteral("#F6"));
    EXPECT_EQ(list->model()->textsAt(5).order, QStringLiteral("#F1"));
}

TEST_F(ProductDetailTest, DeletingClosesDialogAndScreenWithARedNotice)
{
    struct Case
    {
        const char* name;
        Product product;
    };
    // A service is deleted as well as goods, since its page is built differently but must offer
    // the same way out.
    Product service = goodsNamed(QStringLiteral("s1"), QStringLiteral("Ushonaji"), 0, 5000);
    service.unit = QString::fromUtf16(kServiceUnit);
    const std::vector<Case> cases = {
        {"goods", goodsNamed(QStringLiteral("g1"), QStringLiteral("Sukari"), 5)},
        {"service", service},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        put(c.product);
        ProductDetailPage* page = openDetail(c.product.id);
        // The page may be destroyed while it closes. The guarded pointer then becomes null,
        // whereas `page` must not be used after the deletion.
        QPointer<ProductDetailPage> guard(page);
        QTest::mouseClick(page->deleteButton(), Qt::LeftButton);
        settleUi();
        // The first click only opens the question. The product goes when the button in that dialog
        // is pressed.
        QPushButton* futa = dialogButton(QStringLiteral("Futa"));
        ASSERT_NE(futa, nullptr);
        QTest::mouseClick(futa, Qt::LeftButton);
        settleUi();
        // One route is left, so both the dialog and the product page were closed.
        EXPECT_EQ(root->depth(), 1);
        // Either outcome will do: the page is already destroyed, or it is closed and waits for its
        // destruction.
        EXPECT_TRUE(!guard || ui::isRouteClosed(guard));
        EXPECT_TRUE(toasts().contains(QStringLiteral("Bidhaa \"%1\" imefutwa").arg(c.product.name)));
        // Closing the screen is not proof enough, so the ledger is searched for the id.
        for (const auto& held : device->ledger->products()) {
            EXPECT_NE(held->id, c.product.id);
        }
    }
}

TEST_F(ProductDetailTest, BothStockListsOpenTheScreen)
{
    put(goodsNamed(QStringLiteral("p1"), QStringLiteral("Soda"), 30));
    // The desktop table: a click on the row.
    setWidth(1366);
    inventory::InventoryPage* stock = openStock();
    // The layout follows from the width set before the list was opened. This makes sure that the
    // table is what gets clicked.
    ASSERT_TRUE(stock->isDesktop());
    auto* table = stock->desktopPage()->table();
    // visualRect gives coordinates of the viewport, so the click has to be sent to the viewport
    // and not to the table.
    const QRect row = table->visualRect(table->model()->index(0, 0));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, row.center());
    settleUi();
    auto* opened = qobject_cast<ProductDetailPage*>(root->currentPage());
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->product().id, QStringLiteral("p1"));
    // Two routes are closed, the product page and the list below it, so that the phone layout
    // starts afresh.
    root->pop();
    root->pop();
    settleUi();

    // The phone list: a tap on the row.
    setWidth(420, 860);
    stock = openStock();
    ASSERT_FALSE(stock->isDesktop());
    // The tap lands a quarter of the row's width left of its centre: in a row 400 wide, about 100
    // from its left edge.
    const QRect phoneRow = stock->list()->visualRect(stock->model()->index(0, 0));
    QTest::mouseClick(
        stock->list()->viewport(), Qt::LeftButton, {}, phoneRow.center() - QPoint(phoneRow.width() / 4, 0));
    settleUi();
    opened = qobject_cast<ProductDetailPage*>(root->currentPage());
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->product().name, QStringLiteral("Soda"));
}

TEST_F(ProductDetailTest, Screenshots)
{
    if (!screenshotsWanted()) {
        GTEST_SKIP() << "TENDARO_SCREENSHOTS is not set";
    }
    device->ledger->updateBusinessProfile(
        QString(), QStringLiteral("Duka la Neema"), QStringLiteral("0712345678"));
    Product p = goodsNamed(QStringLiteral("p1"), QStringLiteral("Mafuta ya Kupikia Korie 1L"), 14, 6500);
    p.buyingPrice = 5200;
    p.category = QStringLiteral("Vyakula");
    // The batches have 0, 2 and 12 units left, which add up to the product's stock of 14. They
    // also show one sold out, one running low and one full batch.
    for (int n = 1; n <= 3; ++n) {
        p.batches << std::make_shared<StockBatch>(StockBatch{.batchNumber = n,
            .quantity = 12,
            .buyingPrice = 5000 + 100 * n,
            .sellingPrice = 6500,
            .date = at(n, 10),
            .remainingStock = n == 3 ? 12 : (n == 2 ? 2 : 0)});
    }
    put(p);
    QList<SaleEntry> sales;
    // Seven sales are more than the section shows, so the button to the full list appears.
    // Quantities go round 2, 3, 1 and the two sellers take turns.
    for (int i = 1; i <= 7; ++i) {
        SaleEntry s
            = saleOf(QStringLiteral("TDRK%1").arg(i, 6, 10, QLatin1Char('0')), at(i + 1, 8 + i, 5 * i),
                {lineOf(p, i % 3 + 1)}, i % 2 ? QStringLiteral("Mama Neema") : QStringLiteral("Juma"));
        // The sixth sale is on credit and the fifth is refunded, so both badges are among the five
        // newest tiles.
        if (i == 6) {
            s.customerName = QStringLiteral("Bi Asha");
            s.paidAmount = 0;
            s.paid = false;
        }
        s.isRefunded = i == 5;
        sales << s;
    }
    putSales(sales);
    Product dish = goodsNamed(QStringLiteral("d1"), QStringLiteral("Chipsi Mayai"), 0, 3500);
    dish.trackStock = false;
    dish.unit = QStringLiteral("Sahani");
    dish.buyingPrice = 1800;
    dish.category = QStringLiteral("Vyakula");
    dish.description = QStringLiteral("Chipsi na mayai mawili, pamoja na kachumbari");
    put(dish);
    Product service = goodsNamed(QStringLiteral("s1"), QStringLiteral("Kunyoa Nywele"), 0, 5000);
    service.unit = QString::fromUtf16(kServiceUnit);
    service.category = QStringLiteral("Huduma");
    put(service);

    setWidth(1366, 768);
    // Opens one product, scrolls, takes the picture and closes the page again, so each picture
    // starts from the same place.
    const auto shoot = [&](const QString& id, const QString& name, int scroll) {
        ProductDetailPage* page = openDetail(id);
        if (auto* area = page->findChild<QScrollArea*>(QStringLiteral("detailScroll"))) {
            // The scroll bar keeps the value within its range, so 700 on a shorter page simply
            // means its end.
            area->verticalScrollBar()->setValue(scroll);
        }
        settleUi();
        EXPECT_TRUE(keepScreenshot(window.get(), name));
        root->pop();
        settleUi();
    };
    shoot(QStringLiteral("p1"), QStringLiteral("product-detail-owner.png"), 0);
    shoot(QStringLiteral("p1"), QStringLiteral("product-detail-owner-batches.png"), 700);
    shoot(QStringLiteral("d1"), QStringLiteral("product-detail-dish.png"), 0);
    shoot(QStringLiteral("s1"), QStringLiteral("product-detail-service.png"), 0);
    // From here on the screen belongs to a seller who may see history and add stock but not costs
    // or other sellers' sales. The owner's pictures must be taken before this.
    signIn(
        Who::seller, allowing({&SellerPermissions::canViewProductHistory, &SellerPermissions::canAddStock}));
    shoot(QStringLiteral("p1"), QStringLiteral("product-detail-seller.png"), 700);
    ProductDetailPage* page = openDetail(QStringLiteral("p1"));
    // The list is opened directly and not through the button, which this seller would have only
    // with more than five sales of their own.
    page->salesSection()->openAll();
    settleUi();
    EXPECT_TRUE(keepScreenshot(window.get(), QStringLiteral("product-sales-list.png")));
}

} // namespace
} // namespace tendaro::test
