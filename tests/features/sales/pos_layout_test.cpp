// What the point of sale shows: tile values and stock chips, the grid's
// geometry and laziness, empty states, the save button, the headers; and
// the screenshot of a full cart (written when TENDARO_SCREENSHOTS names a folder).
#include "pos_test_support.h"
#include "screenshots.h"

#include "features/sales/desktop_sales_hub.h"
#include "features/sales/pos_key_hint.h"

#include <QImage>

namespace tendaro::test {
namespace {

using sales::PosProductGrid;
using sales::PosTile;

class PosLayoutTest : public PosTest
{
protected:
    int tileIndex(const QString& name) const
    {
        for (int i = 0; i < pos->grid()->count(); ++i) {
            if (pos->grid()->productAt(i)->name == name) {
                return i;
            }
        }
        return -1;
    }
    PosTile tile(const QString& name) const { return pos->grid()->tileAt(tileIndex(name)); }
};

TEST_F(PosLayoutTest, TileValuesFollowStockCartAndKind)
{
    auto flour = goods(QStringLiteral("Unga"), 2000, 7);
    auto tea = goods(QStringLiteral("Chai"), 1000, 40);
    service(QStringLiteral("Kunyoa"), 4000);
    auto pilau = dish(QStringLiteral("Pilau"), 5000, true);
    dish(QStringLiteral("Chipsi"), 3000, false);
    openPos();
    for (int i = 0; i < 3; ++i) {
        pos->add(flour);
    }
    pos->add(tea);

    struct Case
    {
        QString name;
        QString stockLabel;
        bool isLow;
        bool soldOut;
        qint64 cartQty;
    };
    const Case cases[] = {
        {QStringLiteral("Unga"), QStringLiteral("4 PCS"), true, false, 3},
        {QStringLiteral("Chai"), QStringLiteral("39 PCS"), false, false, 1},
        {QStringLiteral("Kunyoa"), QStringLiteral("Huduma"), false, false, 0},
        {QStringLiteral("Pilau"), QStringLiteral("Ipo"), false, false, 0},
        {QStringLiteral("Chipsi"), QStringLiteral("Imeisha"), false, true, 0},
    };
    for (const Case& c : cases) {
        const PosTile t = tile(c.name);
        EXPECT_EQ(t.stockLabel, c.stockLabel) << c.name.toStdString();
        EXPECT_EQ(t.isLow, c.isLow) << c.name.toStdString();
        EXPECT_EQ(t.soldOut, c.soldOut) << c.name.toStdString();
        EXPECT_EQ(t.cartQty, c.cartQty) << c.name.toStdString();
    }
    EXPECT_EQ(tile(QStringLiteral("Unga")).priceLabel, QStringLiteral("2,000"));

    // All seven in the cart: sold out, and a tap does nothing.
    pos->setQty(0, 7);
    EXPECT_TRUE(tile(QStringLiteral("Unga")).soldOut);
    EXPECT_EQ(tile(QStringLiteral("Unga")).stockLabel, QStringLiteral("0 PCS"));
    clickTile(QStringLiteral("Unga"));
    EXPECT_EQ(pos->inCart(*flour), 7);
    EXPECT_TRUE(toasts().isEmpty());
    // A sold-out tile shows the not-allowed pointer.
    const int at = tileIndex(QStringLiteral("Unga"));
    QTest::mouseMove(pos->grid()->viewport(), pos->grid()->tileRect(at).center());
    settleUi();
    EXPECT_EQ(pos->grid()->viewport()->cursor().shape(), Qt::ForbiddenCursor);
    // It says why, as the stock list does: "IMEISHA" across its picture.
    {
        const QImage shot = pos->grid()->viewport()->grab().toImage();
        const QRect r = pos->grid()->tileRect(at);
        const QFont font = ui::styleFont(11, QFont::Bold);
        const int half = (QFontMetrics(font).horizontalAdvance(QStringLiteral("IMEISHA")) + 14) / 2;
        const int pictureMiddle = r.top() + (r.height() - 70) / 2;
        bool red = false;
        for (int y = pictureMiddle - 30; y < pictureMiddle + 30 && !red; ++y) {
            const QColor c = shot.pixelColor(r.center().x() - half + 4, y);
            red = c.red() > c.green() + 60 && c.red() > c.blue() + 60;
        }
        EXPECT_TRUE(red) << "no red badge at the left of the picture's middle";
    }

    // Stock lowered under the cart shows 0 left, not a negative number.
    Product lowered = *flour;
    lowered.stock = 5;
    device->ledger->updateProduct(lowered, false);
    settleUi();
    EXPECT_EQ(tile(QStringLiteral("Unga")).stockLabel, QStringLiteral("0 PCS"));

    // A tap on a tile that can be sold adds it and gives the focus back to the search.
    pos->noteField()->setFocus();
    clickTile(QStringLiteral("Pilau"));
    EXPECT_EQ(pos->inCart(*pilau), 1);
    EXPECT_EQ(QApplication::focusWidget(), pos->searchField());
    EXPECT_EQ(pos->grid()->tileAt(tileIndex(QStringLiteral("Pilau"))).cartQty, 1);
}

TEST_F(PosLayoutTest, GridKeepsTilesAtMost200WideAndPaintsOnlyThoseInView)
{
    for (int i = 0; i < 2000; ++i) {
        goods(QStringLiteral("Bidhaa %1").arg(i, 4, 10, QLatin1Char('0')), 1000 + i, 10);
    }
    openPos();
    PosProductGrid* grid = pos->grid();
    EXPECT_EQ(grid->count(), 2000);
    const QSize size = grid->tileSize();
    EXPECT_EQ(size.height(), PosProductGrid::kTileHeight);
    EXPECT_LE(size.width(), PosProductGrid::kMaxTileWidth);
    // One column fewer would make the tiles wider than 200.
    const int inner = grid->viewport()->width() - 2 * PosProductGrid::kGap;
    const int cols = grid->columns();
    EXPECT_GT((inner - (cols - 2) * PosProductGrid::kGap) / (cols - 1), PosProductGrid::kMaxTileWidth);
    EXPECT_EQ(grid->tileRect(1).left() - grid->tileRect(0).right() - 1, PosProductGrid::kGap);
    EXPECT_EQ(grid->tileRect(cols).top() - grid->tileRect(0).bottom() - 1, PosProductGrid::kGap);

    grid->viewport()->repaint();
    EXPECT_GT(grid->paintedTiles(), 0);
    EXPECT_LE(grid->paintedTiles(), cols * 4);
    // The last tile is reachable by scrolling, and clicking it adds it.
    grid->ensureVisible(1999);
    clickTile(QStringLiteral("Bidhaa 1999"));
    ASSERT_EQ(pos->cart().size(), 1);
    EXPECT_EQ(pos->cart()[0].product->name, QStringLiteral("Bidhaa 1999"));
}

TEST_F(PosLayoutTest, EmptyStatesNameTheSearchOrTheMissingProducts)
{
    openPos();
    ASSERT_NE(pos->gridEmptyState(), nullptr);
    auto labels = [this] {
        QStringList out;
        for (auto* l : pos->gridEmptyState()->findChildren<QLabel*>()) {
            out << l->text();
        }
        return out;
    };
    EXPECT_TRUE(labels().contains(QStringLiteral("Hakuna bidhaa bado")));
    EXPECT_TRUE(labels().contains(
        QStringLiteral("Ongeza bidhaa kwenye Stock, kisha zitaonekana hapa tayari kuuzwa.")));
    goods(QStringLiteral("Sukari"), 3000, 5);
    settleUi();
    EXPECT_EQ(pos->gridEmptyState(), nullptr);
    pos->setQuery(QStringLiteral("xyz"));
    ASSERT_NE(pos->gridEmptyState(), nullptr);
    EXPECT_TRUE(labels().contains(QStringLiteral("Hakuna inayolingana na \"xyz\"")));
    EXPECT_TRUE(labels().contains(QStringLiteral("Jaribu jina lingine, au scan barcode ya bidhaa.")));
}

TEST_F(PosLayoutTest, SummaryAndSaveButtonFollowTheCart)
{
    auto sugar = goods(QStringLiteral("Sukari"), 1500, 5);
    openPos();
    EXPECT_EQ(panel()->saveButton()->text(), QStringLiteral("Hifadhi Mauzo"));
    EXPECT_FALSE(panel()->saveButton()->isEnabled());
    EXPECT_FALSE(panel()->clearAllButton()->isVisible());
    EXPECT_TRUE(panel()->emptyState()->isVisible());
    pos->add(sugar);
    pos->add(sugar);
    EXPECT_EQ(panel()->saveButton()->text(), QStringLiteral("Hifadhi · 3,000 TZS"));
    EXPECT_TRUE(panel()->saveButton()->isEnabled());
    EXPECT_EQ(panel()->countLabel()->text(), QStringLiteral("2"));
    EXPECT_TRUE(panel()->clearAllButton()->isVisible());
    EXPECT_FALSE(panel()->discountRow()->isVisible());
    pos->discountField()->setText(QStringLiteral("0"));
    EXPECT_FALSE(panel()->discountRow()->isVisible());
    pos->discountField()->setText(QStringLiteral("250"));
    EXPECT_TRUE(panel()->discountRow()->isVisible());
    EXPECT_EQ(pos->findChild<QLabel*>(QStringLiteral("discountValue"))->text(), QStringLiteral("- 250 TZS"));
    EXPECT_EQ(pos->findChild<QLabel*>(QStringLiteral("subtotalValue"))->text(), QStringLiteral("3,000 TZS"));
    EXPECT_EQ(panel()->totalLabel()->text(), QStringLiteral("2,750 TZS"));
    EXPECT_EQ(panel()->saveButton()->text(), QStringLiteral("Hifadhi · 2,750 TZS"));
    // Letters never reach the discount.
    QTest::keyClicks(pos->discountField(), QStringLiteral("x"));
    EXPECT_EQ(pos->discountField()->text(), QStringLiteral("250"));
    panel()->clearAllButton()->click();
    settleUi();
    EXPECT_TRUE(pos->cart().isEmpty());
    EXPECT_EQ(pos->discountField()->text(), QStringLiteral("250")); // only the lines go
}

TEST_F(PosLayoutTest, FullPageFormHasItsHeaderAndHintsTheEmbeddedOneNone)
{
    openPos(false);
    auto hints = pos->findChildren<sales::PosKeyHint*>();
    ASSERT_EQ(hints.size(), 3);
    EXPECT_EQ(hints[0]->keys(), QStringLiteral("Enter"));
    EXPECT_EQ(hints[0]->label(), QStringLiteral("ongeza"));
    EXPECT_EQ(hints[1]->keys(), QStringLiteral("Ctrl + Enter"));
    EXPECT_EQ(hints[1]->label(), QStringLiteral("hifadhi"));
    EXPECT_EQ(hints[2]->keys(), QStringLiteral("Esc"));
    EXPECT_EQ(hints[2]->label(), QStringLiteral("futa utafutaji"));
    EXPECT_NE(pos->findChild<QWidget*>(QStringLiteral("posHeader")), nullptr);
    EXPECT_EQ(pos->cartPanel()->width(), sales::DesktopPosPage::kCartPanelWidth);

    auto* embedded = new sales::DesktopPosPage(context, true, fakes.devices());
    EXPECT_TRUE(embedded->findChildren<sales::PosKeyHint*>().isEmpty());
    EXPECT_EQ(embedded->findChild<QWidget*>(QStringLiteral("posHeader")), nullptr);
    delete embedded;
}

// Renders the screen with a full cart to PNG files for a look by eye.
TEST_F(PosLayoutTest, ScreenshotOfAFullCart)
{
    if (!screenshotsWanted()) {
        GTEST_SKIP() << "set TENDARO_SCREENSHOTS to a folder to write the screenshots";
    }
    signIn(QStringLiteral("owner-1"));
    const struct
    {
        const char* name;
        qint64 price;
        qint64 stock;
        const char* category;
    } stock[] = {{"Sukari 1kg", 3200, 40, "Vyakula"}, {"Mchele Kyela 5kg", 16500, 12, "Vyakula"},
        {"Unga wa Sembe 2kg", 4800, 7, "Vyakula"}, {"Mafuta ya Kula 1L", 6500, 3, "Vyakula"},
        {"Chai Simba 100g", 2300, 25, "Vinywaji"}, {"Maziwa Fresh 500ml", 1500, 18, "Vinywaji"},
        {"Soda Coca-Cola 350ml", 800, 60, "Vinywaji"}, {"Maji Kilimanjaro 1.5L", 1200, 0, "Vinywaji"},
        {"Sabuni ya Kufulia Omo", 5200, 9, "Usafi"}, {"Dawa ya Meno Colgate", 3500, 4, "Usafi"},
        {"Mkate wa Boflo", 2000, 2, "Vyakula"}, {"Biskuti Marie", 500, 30, "Vyakula"},
        {"Pipi Big G", 100, 200, "Vyakula"}, {"Tochi ya Sola", 12000, 5, "Vifaa"},
        {"Betri AA (2)", 1800, 14, "Vifaa"}};
    QList<std::shared_ptr<Product>> made;
    for (const auto& s : stock) {
        made << goods(QString::fromUtf8(s.name), s.price, s.stock, QString::fromUtf8(s.category));
    }
    service(QStringLiteral("Kuchaji Simu"), 500);
    dish(QStringLiteral("Chipsi Mayai"), 3500, true);
    openPos(false);
    window->resize(1366, 768);
    settleUi();
    for (int i : {0, 0, 1, 2, 2, 2, 4, 5, 5, 6, 6, 6, 6, 9, 10, 10}) {
        pos->add(made[i]);
    }
    pos->add(byId(QStringLiteral("s-16")));
    pos->discountField()->setText(QStringLiteral("1500"));
    pos->noteField()->setText(QStringLiteral("Mteja wa kila siku"));
    settleUi();
    ASSERT_TRUE(keepScreenshot(window.get(), QStringLiteral("pos_full_cart.png")));

    pos->setPay(sales::PosPay::credit);
    pos->setQuery(QStringLiteral("ma"));
    settleUi();
    ASSERT_TRUE(keepScreenshot(window.get(), QStringLiteral("pos_credit_search.png")));

    // The embedded form inside the sales hub, on a narrower window.
    root->pop();
    settleUi();
    auto* hub = new sales::DesktopSalesHub(context, nullptr, fakes.devices());
    auto task = root->push(hub, ui::RouteSettings{QString(), ui::RouteTransition::None});
    Q_UNUSED(task);
    window->resize(1100, 700);
    settleUi();
    for (int i : {3, 8, 8, 12, 12, 12}) {
        hub->posPage()->add(made[i]);
    }
    hub->posPage()->setQuery(QStringLiteral("zzz"));
    settleUi();
    ASSERT_TRUE(keepScreenshot(window.get(), QStringLiteral("hub_pos.png")));
}

} // namespace
} // namespace tendaro::test
