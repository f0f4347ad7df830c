// What the point of sale shows: tile values and stock chips, the grid's
// geometry and laziness, empty states, the save button, the headers; and
// the screenshot of a full cart (written when TENDARO_SCREENSHOTS names a folder).
#include "long_names.h"
#include "pos_test_support.h"
#include "screenshots.h"
#include "text_recorder.h"

#include "features/sales/desktop_sales_hub.h"
#include "features/sales/pos_key_hint.h"

#include <QImage>
#include <QPushButton>

namespace tendaro::test {
namespace {

using sales::PosProductGrid;
using sales::PosTile;

// Both helpers look a tile up by product name in what the grid shows at that moment, so an index
// goes stale once a search or a ledger change alters the grid. They read through pos, which stays
// null until openPos has run.
class PosLayoutTest : public PosTest
{
protected:
    // Walks the tiles from the first and stops at the first match. The answer is -1 when no tile
    // bears the name, for example when a query has filtered it out.
    int tileIndex(const QString& name) const
    {
        for (int i = 0; i < pos->grid()->count(); ++i) {
            if (pos->grid()->productAt(i)->name == name) {
                return i;
            }
        }
        return -1;
    }
    // The index goes to tileAt unchecked, so the name must belong to a product that the grid
    // currently shows.
    PosTile tile(const QString& name) const { return pos->grid()->tileAt(tileIndex(name)); }
};

// The chip shows the stock less what the cart already holds, while a service or a dish shows a
// word instead of a number. The test moves the cart and the stock in turn and reads the tiles
// again after each change.
TEST_F(PosLayoutTest, TileValuesFollowStockCartAndKind)
{
    auto flour = goods(QStringLiteral("Unga"), 2000, 7);
    auto tea = goods(QStringLiteral("Chai"), 1000, 40);
    service(QStringLiteral("Kunyoa"), 4000);
    auto pilau = dish(QStringLiteral("Pilau"), 5000, true);
    dish(QStringLiteral("Chipsi"), 3000, false);
    openPos();
    // Three of the seven pieces go into the cart, which leaves 4 on the chip.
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
    // Unga: 7 - 3 = 4, which counts as low. Chai: 40 - 1 = 39, which does not. The service and the
    // two dishes track no stock, so their label depends on the kind and, for a dish, on its
    // available flag.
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
    // The refused tap is silent: the quantity stays at 7 and no toast appears.
    EXPECT_TRUE(toasts().isEmpty());
    // A sold-out tile shows the not-allowed pointer.
    const int at = tileIndex(QStringLiteral("Unga"));
    QTest::mouseMove(pos->grid()->viewport(), pos->grid()->tileRect(at).center());
    settleUi();
    EXPECT_EQ(pos->grid()->viewport()->cursor().shape(), Qt::ForbiddenCursor);
    // It says why, as the stock list does: "IMEISHA" over its picture, at the
    // top left, clear of the initials.
    {
        // The badge is checked by colour in a rendered picture of the grid, because the layout
        // rectangles alone do not prove that anything was painted there.
        const QImage shot = pos->grid()->viewport()->grab().toImage();
        const sales::PosTileLayout l = pos->grid()->tileLayout(at);
        // Checked first, since the sample point below is worked out from this rectangle and would
        // mean nothing if it were empty.
        ASSERT_FALSE(l.soldOutBadge.isEmpty());
        const QColor c
            = shot.pixelColor(QPointF(l.soldOutBadge.left() + 4, l.soldOutBadge.center().y()).toPoint());
        // Red has to lead both other channels by more than 60. A white, grey or black pixel has
        // equal channels and fails.
        EXPECT_TRUE(c.red() > c.green() + 60 && c.red() > c.blue() + 60)
            << "no red badge at the picture's top left";
        EXPECT_FALSE(l.soldOutBadge.intersects(l.mark));
    }

    // Stock lowered under the cart shows 0 left, not a negative number.
    Product lowered = *flour;
    // The cart still holds 7, so the plain difference would be 5 - 7 = -2. The change is made on a
    // copy and reaches the page through the ledger, as a real stock edit would.
    lowered.stock = 5;
    device->ledger->updateProduct(lowered, false);
    settleUi();
    EXPECT_EQ(tile(QStringLiteral("Unga")).stockLabel, QStringLiteral("0 PCS"));

    // A tap on a tile that can be sold adds it and gives the focus back to the search.
    pos->noteField()->setFocus();
    // The focus was put on the note field beforehand, so finding it on the search field afterwards
    // proves that the tap moved it.
    clickTile(QStringLiteral("Pilau"));
    EXPECT_EQ(pos->inCart(*pilau), 1);
    EXPECT_EQ(QApplication::focusWidget(), pos->searchField());
    EXPECT_EQ(pos->grid()->tileAt(tileIndex(QStringLiteral("Pilau"))).cartQty, 1);
}

// Long prices, long units and sold-out goods compete for the same small tile. Each tile is
// measured in a wide and a narrow window, since the tile width follows the window.
TEST_F(PosLayoutTest, TilesShowTheStockWholeAndKeepBadgesOffTheInitials)
{
    struct Case
    {
        const char* name;
        qint64 price;
        qint64 stock;
        const char* unit;
    };
    const Case cases[] = {
        {"Maji Kilimanjaro", 1200, 50, "PAKETI"},
        {"Mchele Kyela", 1250000, 48, "PAKETI"}, // a long price leaves little room
        {"Mafuta ya Kula", 2500000, 1200, "MADUMU"}, {"Dawa ya Meno", 3500, 4, "PCS"}, // low
        {"Chai Simba", 2300, 0, "PCS"}, // sold out
    };
    // goods() gives every product the unit PCS, so the wanted unit is set on a copy and sent
    // through the ledger as an update.
    for (const Case& c : cases) {
        auto made = goods(QString::fromUtf8(c.name), c.price, c.stock);
        Product p = *made;
        p.unit = QString::fromUtf8(c.unit);
        device->ledger->updateProduct(p, false);
    }
    // An unavailable dish is sold out without having any stock count, which makes it the second
    // sold-out tile beside Chai Simba.
    dish(QStringLiteral("Pilau ya Nyama"), 1500000, false);
    openPos();
    for (const QSize size : {QSize(1366, 768), QSize(800, 700)}) {
        window->resize(size);
        settleUi();
        PosProductGrid* grid = pos->grid();
        // Five goods and one dish. A wrong count stops the test here, before the loop could pass
        // by checking too few tiles.
        ASSERT_EQ(grid->count(), 6);
        for (int i = 0; i < grid->count(); ++i) {
            // Scrolls the tile into view before its rectangles are read, and lets the scroll
            // settle first.
            grid->ensureVisible(i);
            settleUi();
            const PosTile t = grid->tileAt(i);
            const sales::PosTileLayout l = grid->tileLayout(i);
            const std::string what
                = grid->productAt(i)->name.toStdString() + " at " + std::to_string(size.width());
            // A sold-out tile draws "Imeisha" in its chip, although the stockLabel of sold-out
            // goods reads "0 PCS". Otherwise the label must appear uncut.
            const QString stock = t.soldOut ? QStringLiteral("Imeisha") : t.stockLabel;
            EXPECT_EQ(l.stockShown, stock) << what;
            // The text is measured in 10.5 bold. The comparison with the chip's width only means
            // something while the grid draws the chip in that same font, so change both together.
            const QFontMetricsF chip(ui::styleFont(10.5, QFont::Bold));
            EXPECT_LE(chip.horizontalAdvance(l.stockShown), l.stockChip.width()) << what;
            EXPECT_TRUE(QRectF(grid->tileRect(i)).contains(l.stockChip)) << what;
            EXPECT_FALSE(l.stockChip.intersects(l.priceLine)) << what;
            EXPECT_FALSE(l.stockChip.intersects(l.mark)) << what;
            // Only a sold-out tile carries the badge. It has to lie wholly on the picture and
            // still leave the initials readable.
            if (t.soldOut) {
                EXPECT_TRUE(l.picture.contains(l.soldOutBadge)) << what;
                EXPECT_FALSE(l.soldOutBadge.intersects(l.mark)) << what;
            }
        }
        EXPECT_TRUE(keepScreenshot(
            window.get(), QStringLiteral("pos-tiles-%1x%2.png").arg(size.width()).arg(size.height())));
    }
}

TEST_F(PosLayoutTest, ALongProductNameIsCutInItsTileAndCartLine)
{
    const QString name = longName(QStringLiteral("MchelewaKyela"));
    // The long-named product goes into the cart as well, so the same name has to fit both the grid
    // and the much narrower cart line. Sukari gives the grid an ordinary neighbour.
    auto rice = goods(name, 16500, 12);
    goods(QStringLiteral("Sukari"), 3200, 40);
    openPos();
    pos->add(rice);
    for (const QSize size : {QSize(1366, 768), QSize(800, 700)}) {
        window->resize(size);
        settleUi();
        expectFitsWindow(
            window.get(), pos, {pos->findChild<QWidget*>(QStringLiteral("saveButton"))}, "point of sale");
        expectNameElided(panel(), name, "cart line");
        EXPECT_TRUE(keepScreenshot(
            window.get(), QStringLiteral("pos-long-name-%1x%2.png").arg(size.width()).arg(size.height())));
    }
}

TEST_F(PosLayoutTest, APriceAtTheBoundShowsWholeOrCutAtItsEndInTheTileAndTheCart)
{
    // The largest price tried here, as it reads with its thousands separators. It must equal the
    // selling price given to the product below, or no label would match.
    const QString amount = QStringLiteral("999,999,999,999");
    // Accepts the whole amount, or a text that ends in an ellipsis (U+2026) and is otherwise an
    // unbroken beginning of the amount with its currency. "999,999,9…" passes, since "999,999,9"
    // starts the full text. "999,999" without the ellipsis fails, because it would read as a
    // smaller price.
    const auto wholeOrCut = [&amount](const QString& shown) {
        return shown.contains(amount)
            || (shown.endsWith(QChar(0x2026))
                && (amount + QStringLiteral(" TZS")).startsWith(shown.chopped(1)));
    };
    auto gold = goods(QStringLiteral("Dhahabu"), 999'999'999'999, 5);
    goods(QStringLiteral("Sukari"), 3200, 40);
    openPos();
    pos->add(gold);
    for (const QSize size : {QSize(1366, 768), QSize(800, 700)}) {
        SCOPED_TRACE(size.width());
        window->resize(size);
        settleUi();
        expectFitsWindow(window.get(), pos, {panel()->saveButton()}, "point of sale");

        PosProductGrid* grid = pos->grid();
        int at = 0;
        // Compares the shared pointers, not the names, so the grid has to hand out the same object
        // that the ledger returned. If none matches, the loop ends at count() and the assertion
        // below stops the test.
        while (at < grid->count() && grid->productAt(at) != gold) {
            ++at;
        }
        ASSERT_LT(at, grid->count());
        // The grid paints only the tiles in view, so without this scroll the recorder below could
        // find no price at all.
        grid->ensureVisible(at);
        settleUi();
        const QRect tile = grid->tileRect(at);
        const sales::PosTileLayout l = grid->tileLayout(at);
        EXPECT_TRUE(wholeOrCut(l.priceShown)) << l.priceShown.toStdString();
        EXPECT_TRUE(QRectF(tile).contains(l.priceLine));
        // Renders the grid into a recorder that keeps each drawn text with its box. This checks
        // what is really painted, not only what the layout promises.
        TextRecorder recorder(grid->viewport()->size());
        grid->viewport()->render(&recorder);
        int figures = 0;
        for (const DrawnText& t : recorder.texts()) {
            // Texts are assigned to a tile by the centre of their box. One that spills over the
            // edge is therefore still counted here and then fails the containment check.
            if (!tile.contains(t.box.center().toPoint())) {
                continue;
            }
            if (t.text == l.priceShown || t.text == QStringLiteral("TZS")) {
                EXPECT_TRUE(QRectF(tile).contains(t.box)) << t.text.toStdString() << " leaves its tile";
                ++figures;
            }
        }
        EXPECT_EQ(figures, 2); // the price and its "TZS"

        // The cart line's total, the sums and the price on the line.
        int amounts = 0;
        // text() holds the full amount and picks out the labels that matter, while shownText() is
        // what the user sees and may be cut. Hidden labels are passed over, as their geometry says
        // nothing.
        for (ui::ElidedLabel* label : panel()->findChildren<ui::ElidedLabel*>()) {
            if (!label->isVisible() || !label->text().contains(amount)) {
                continue;
            }
            ++amounts;
            EXPECT_TRUE(wholeOrCut(label->shownText()))
                << label->objectName().toStdString() << ": " << label->shownText().toStdString();
            // Even a text that was cut has to fit the room inside the label, or it would be
            // clipped a second time without an ellipsis.
            EXPECT_LE(
                label->fontMetrics().horizontalAdvance(label->shownText()), label->contentsRect().width());
            // The label's position is relative to its parent, so it is mapped to the window before
            // the two rectangles are compared.
            const QRect place(label->mapTo(window.get(), QPoint(0, 0)), label->size());
            EXPECT_TRUE(window->rect().contains(place)) << label->objectName().toStdString();
        }
        // Guards the loop above: if the labels were gone or hidden, it would check nothing and
        // pass.
        EXPECT_GE(amounts, 3);
        // This is a plain button without a shownText(), so its own text has to be the version
        // already cut to fit.
        auto* price = panel()->findChild<QPushButton*>(QStringLiteral("linePrice"));
        ASSERT_NE(price, nullptr);
        EXPECT_TRUE(wholeOrCut(price->text())) << price->text().toStdString();
        EXPECT_LE(price->fontMetrics().horizontalAdvance(price->text()), price->width());
        EXPECT_TRUE(keepScreenshot(
            window.get(), QStringLiteral("pos-bound-price-%1x%2.png").arg(size.width()).arg(size.height())));
    }
}

TEST_F(PosLayoutTest, GridKeepsTilesAtMost200WideAndPaintsOnlyThoseInView)
{
    // The numbers are padded to four digits, from "Bidhaa 0000" to "Bidhaa 1999", so sorting by
    // name and by number gives the same order.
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
    // With cols - 1 columns there are cols - 2 gaps between them. The division needs at least two
    // columns, so the test window must stay wide enough for that.
    EXPECT_GT((inner - (cols - 2) * PosProductGrid::kGap) / (cols - 1), PosProductGrid::kMaxTileWidth);
    // QRect's right() and bottom() name the last pixel inside the rectangle, hence the extra - 1
    // to get the empty pixels between two tiles.
    EXPECT_EQ(grid->tileRect(1).left() - grid->tileRect(0).right() - 1, PosProductGrid::kGap);
    // Tile number cols is the first of the second row, so it lies directly below tile 0.
    EXPECT_EQ(grid->tileRect(cols).top() - grid->tileRect(0).bottom() - 1, PosProductGrid::kGap);

    // repaint() paints at once, where update() would only ask for it, so the count read next
    // belongs to a finished paint.
    grid->viewport()->repaint();
    EXPECT_GT(grid->paintedTiles(), 0);
    // Allows four rows of tiles. Painting all 2000 would break this bound by far.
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
    // Reads the labels afresh on each call, because the empty state comes and goes with the
    // products and the query. Call it only after checking that gridEmptyState() is not null.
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
    // The product arrives while the page is open, so the grid has to follow the ledger without
    // being reopened.
    goods(QStringLiteral("Sukari"), 3000, 5);
    settleUi();
    EXPECT_EQ(pos->gridEmptyState(), nullptr);
    // Products exist now but none matches, so the text must quote the search and not claim that
    // the shop has no products.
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
    // Two pieces on one line: the counter shows pieces, not lines.
    EXPECT_EQ(panel()->countLabel()->text(), QStringLiteral("2"));
    EXPECT_TRUE(panel()->clearAllButton()->isVisible());
    EXPECT_FALSE(panel()->discountRow()->isVisible());
    // A typed zero is no discount, so the row stays hidden just as with an empty field.
    pos->discountField()->setText(QStringLiteral("0"));
    EXPECT_FALSE(panel()->discountRow()->isVisible());
    pos->discountField()->setText(QStringLiteral("250"));
    EXPECT_TRUE(panel()->discountRow()->isVisible());
    EXPECT_EQ(pos->findChild<QLabel*>(QStringLiteral("discountValue"))->text(), QStringLiteral("- 250 TZS"));
    EXPECT_EQ(pos->findChild<QLabel*>(QStringLiteral("subtotalValue"))->text(), QStringLiteral("3,000 TZS"));
    // 2 x 1,500 = 3,000, less 250 = 2,750. The button has to show this discounted total, not the
    // subtotal.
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
    // The hints are read by position below, so their number is settled first and their order on
    // the page is part of the test.
    ASSERT_EQ(hints.size(), 3);
    EXPECT_EQ(hints[0]->keys(), QStringLiteral("Enter"));
    EXPECT_EQ(hints[0]->label(), QStringLiteral("ongeza"));
    EXPECT_EQ(hints[1]->keys(), QStringLiteral("Ctrl + Enter"));
    EXPECT_EQ(hints[1]->label(), QStringLiteral("hifadhi"));
    EXPECT_EQ(hints[2]->keys(), QStringLiteral("Esc"));
    EXPECT_EQ(hints[2]->label(), QStringLiteral("futa utafutaji"));
    EXPECT_NE(pos->findChild<QWidget*>(QStringLiteral("posHeader")), nullptr);
    EXPECT_EQ(pos->cartPanel()->width(), sales::DesktopPosPage::kCartPanelWidth);

    // Built without a parent and never pushed on the navigator, so nothing else owns it and the
    // test deletes it itself.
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
    // Keeps the goods in the order of the table, since the lists of numbers below are positions in
    // it: 0 is Sukari, 10 is Mkate.
    QList<std::shared_ptr<Product>> made;
    for (const auto& s : stock) {
        made << goods(QString::fromUtf8(s.name), s.price, s.stock, QString::fromUtf8(s.category));
    }
    // All product makers share one id counter. The 15 goods took 1 to 15, so this service becomes
    // s-16, the id looked up below. Adding a row to the table shifts it.
    service(QStringLiteral("Kuchaji Simu"), 500);
    dish(QStringLiteral("Chipsi Mayai"), 3500, true);
    openPos(false);
    window->resize(1366, 768);
    settleUi();
    // Each number adds one piece. The two of Mkate (10) use up its stock of 2, so its tile turns
    // sold out, and Maji (7) is left out because it has none. With the service the lines come to
    // 53,800, and to 52,300 after the discount of 1,500.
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
    // From here on the page under test is the hub's own, reached by posPage(), and pos must not be
    // used since it points to the page just popped.
    auto* hub = new sales::DesktopSalesHub(context, nullptr, fakes.devices());
    // The result of the route is not awaited here; the task is kept in a variable only to be
    // marked as unused.
    auto task = root->push(hub, ui::RouteSettings{QString(), ui::RouteTransition::None});
    Q_UNUSED(task);
    window->resize(1100, 700);
    settleUi();
    for (int i : {3, 8, 8, 12, 12, 12}) {
        hub->posPage()->add(made[i]);
    }
    // Matches no product, so the picture shows the empty grid beside a cart that still has its
    // lines.
    hub->posPage()->setQuery(QStringLiteral("zzz"));
    settleUi();
    ASSERT_TRUE(keepScreenshot(window.get(), QStringLiteral("hub_pos.png")));
}

} // namespace
} // namespace tendaro::test
