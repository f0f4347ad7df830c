// The point of sale's product grid: one tile per product of the filtered
// list, 204 pixels high, at most 200 wide, 12 apart. Tiles are painted, not
// built as widgets, and only those in view are drawn, so a catalogue of
// 10,000 products costs no more than the two dozen tiles on screen.
#pragma once

#include "models/product.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QList>
#include <QRectF>
#include <QString>

#include <memory>

namespace tendaro::sales {

// What one tile shows, worked out from the product and the units of it in
// the cart.
struct PosTile
{
    QString priceLabel;
    QString stockLabel;
    bool isLow = false;
    bool soldOut = false;
    qint64 cartQty = 0;

    // Services: "Huduma". Items made to order: "Ipo" / "Imeisha". Tracked
    // goods: the units left after the cart (never below 0) and the unit.
    static PosTile of(const Product& product, qint64 inCart);
};

// Where the parts of one tile go, in viewport coordinates.
struct PosTileLayout
{
    QRectF picture;
    QRectF mark; // the placeholder's symbol and initials
    QRectF soldOutBadge; // empty unless sold out
    QRectF priceLine; // the price and its " TZS"
    QString priceShown; // the price as drawn: whole, or cut with "…" to fit the tile
    QRectF stockChip; // empty for a service
    QString stockShown; // the chip's text as drawn
};

class PosProductGrid : public QAbstractScrollArea
{
    Q_OBJECT
public:
    static constexpr int kTileHeight = 204;
    static constexpr int kMaxTileWidth = 200;
    static constexpr int kGap = 12;

    explicit PosProductGrid(QWidget* parent = nullptr);

    // The products shown, in order; the grid keeps them alive.
    void setProducts(QList<std::shared_ptr<Product>> products);
    // Units in the cart per product id; repaints.
    void setCartCounts(QHash<QString, qint64> counts);

    int count() const { return static_cast<int>(m_products.size()); }
    const std::shared_ptr<Product>& productAt(int index) const { return m_products.at(index); }
    PosTile tileAt(int index) const;
    // Layout, in viewport coordinates.
    int columns() const;
    QSize tileSize() const;
    QRect tileRect(int index) const;
    PosTileLayout tileLayout(int index) const;
    int indexAt(const QPoint& viewportPos) const;
    int hoveredIndex() const { return m_hovered; }
    // Tiles drawn by the last paint (those in view).
    int paintedTiles() const { return m_painted; }
    // Scrolls so the tile is in view.
    void ensureVisible(int index);

signals:
    // A tap on a tile that can be sold.
    void tileTapped(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void relayout();
    void setHovered(int index);
    PosTileLayout layoutTile(const QRect& rect, const Product& product, const PosTile& tile) const;
    void paintTile(
        QPainter& painter, const QRect& rect, const Product& product, const PosTile& tile, bool hovered);

    QList<std::shared_ptr<Product>> m_products;
    QHash<QString, qint64> m_cartCounts;
    int m_hovered = -1;
    int m_pressed = -1;
    int m_painted = 0;
};

} // namespace tendaro::sales
