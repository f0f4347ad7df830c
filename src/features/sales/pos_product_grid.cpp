/*
 * Paints the products as a scrolling grid of tiles and turns mouse taps into tile indexes; the
 * tiles are drawn, not child widgets. Columns and tile width follow from the viewport's width, and
 * tileRect() and indexAt() convert between index and position with the scroll value included.
 * PosTile::of() decides what a tile says and whether it is sold out, layoutTile() places the
 * parts, and paintTile() draws them. New products need relayout() for the scroll range, while new
 * cart counts need only a repaint.
 */
#include "features/sales/pos_product_grid.h"

#include "core/theme/colors.h"
#include "core/theme/fonts.h"
#include "core/theme/theme.h"
#include "core/widgets/double_click_taps.h"
#include "core/widgets/fitted_text.h"
#include "features/sales/pos_format.h"
#include "features/sales/product_picture.h"
#include "widgets/image_cache.h"
#include "widgets/initials_tile.h"
#include "widgets/product_image.h"

#include <QFileInfo>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollBar>

#include <algorithm>

namespace tendaro::sales {

namespace {

namespace color = ui::color;

// The lower part of a tile: name, price and stock chip.
constexpr int kInfoHeight = 62;
constexpr int kPad = 8;
// Counts what is left after the cart's share, and the limit itself is low: 5 left is low, 6 is
// not.
constexpr int kLowStock = 5;

QColor tint(QRgb rgb, int alpha)
{
    QColor c = color::of(rgb);
    c.setAlpha(alpha);
    return c;
}

constexpr int kBadgeHeight = 20;
constexpr int kBadgeInset = 6;
constexpr int kChipHeight = 20;
// Both sides together: the text is centred, so it has 6 pixels left and right.
constexpr int kChipPad = 12;

// badgeRect() measures with this font and paintBadge() draws with it. If the two differed, the
// text would no longer fit its box.
QFont badgeFont()
{
    return ui::styleFont(11, QFont::Bold);
}

// A badge's box at `anchor`, growing right from it or, with `right`, left.
QRectF badgeRect(const QPointF& anchor, bool right, const QString& text)
{
    // The 14 is the side room of both ends together: a text 40 pixels wide gets a box of 54, which
    // with `right` starts 54 pixels left of the anchor.
    const qreal w = QFontMetricsF(badgeFont()).horizontalAdvance(text) + 14;
    return {right ? anchor.x() - w : anchor.x(), anchor.y(), w, kBadgeHeight};
}

void paintBadge(
    QPainter& painter, const QRectF& box, const QString& text, const QColor& fill, const QColor& ink)
{
    // Half the height as radius gives fully round ends.
    const qreal h = box.height();
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(box, h / 2, h / 2);
    painter.setPen(ink);
    painter.setFont(badgeFont());
    painter.drawText(box, Qt::AlignCenter, text);
}

// This font and the next two are used both by layoutTile() to measure and by paintTile() to draw,
// so a change of size moves the layout along with the text.
QFont priceFont()
{
    return ui::styleFont(14, QFont::Bold);
}

QFont tzsFont()
{
    return ui::styleFont(10, QFont::DemiBold);
}

QFont chipFont()
{
    return ui::styleFont(10.5, QFont::Bold);
}

const QString& tzsWord()
{
    static const QString word = QStringLiteral("TZS");
    return word;
}

} // namespace

// Works out a tile's texts and state from the product and the quantity already in the cart. A
// service gets a label and no stock figures, a dish goes by its availability whatever the cart
// holds, and other goods go by the stock the cart leaves over.
PosTile PosTile::of(const Product& product, qint64 inCart)
{
    PosTile tile;
    tile.priceLabel = fmtMoney(product.sellingPrice);
    tile.cartQty = inCart;
    if (product.isService()) {
        tile.stockLabel = QStringLiteral("Huduma");
    } else if (product.isDish()) {
        tile.stockLabel = product.available ? QStringLiteral("Ipo") : QStringLiteral("Imeisha");
        tile.soldOut = !product.available;
    } else {
        // The cart's share is taken off before the sale is saved. Stock 8 with 5 in the cart shows
        // 3 and is low; stock 2 with 4 in the cart leaves -2, shows 0 and is sold out.
        const qint64 left = product.stock - inCart;
        tile.stockLabel = QString::number(std::max<qint64>(left, 0)) + QLatin1Char(' ') + product.unit;
        // Sold-out goods are low as well, so code that picks a colour must test soldOut first, as
        // paintTile() does.
        tile.isLow = left <= kLowStock;
        tile.soldOut = left <= 0;
    }
    return tile;
}

PosProductGrid::PosProductGrid(QWidget* parent)
    : QAbstractScrollArea(parent)
{
    setObjectName(QStringLiteral("posGrid"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Without tracking, moves arrive only while a button is held, and hovering would not be
    // noticed.
    viewport()->setMouseTracking(true);
    // paintEvent() fills the whole viewport itself.
    viewport()->setAutoFillBackground(false);
    // Each quick tap on a tile is one more in the cart.
    ui::countDoubleClicksAsTaps(viewport());
    setAttribute(Qt::WA_Hover);
    verticalScrollBar()->setSingleStep(48);
}

// The pointers must not be null, as tiles are built by dereferencing them.
void PosProductGrid::setProducts(QList<std::shared_ptr<Product>> products)
{
    m_products = std::move(products);
    // Both are indexes into the old list. Kept, they could name another product or lie past the
    // end of a shorter list.
    m_hovered = -1;
    m_pressed = -1;
    relayout();
    viewport()->update();
}

// Keyed by product id; a product without an entry counts as 0 in the cart. Tile sizes do not
// depend on the counts, so the scroll range stands.
void PosProductGrid::setCartCounts(QHash<QString, qint64> counts)
{
    m_cartCounts = std::move(counts);
    viewport()->update();
}

// `index` must be valid: unlike tileRect(), this does not check it.
PosTile PosProductGrid::tileAt(int index) const
{
    const Product& product = *m_products.at(index);
    return PosTile::of(product, m_cartCounts.value(product.id, 0));
}

int PosProductGrid::columns() const
{
    // A gap is kept at the left and the right edge. The lower bound of 1 keeps the arithmetic
    // sound while the viewport has hardly any width.
    const int inner = std::max(1, viewport()->width() - 2 * kGap);
    // As many columns as it takes to keep every tile at most kMaxTileWidth wide.
    return std::max(1, (inner + kGap + kMaxTileWidth + kGap - 1) / (kMaxTileWidth + kGap));
}

QSize PosProductGrid::tileSize() const
{
    const int cols = columns();
    const int inner = std::max(1, viewport()->width() - 2 * kGap);
    // Rounded down, so a few pixels can stay free at the right: 380 shared by 3 columns gives 126
    // and leaves 2.
    return {std::max(1, (inner - (cols - 1) * kGap) / cols), kTileHeight};
}

// In viewport coordinates, so the result moves with scrolling and can lie outside the visible
// part. An index out of range gives a null rectangle, which ensureVisible() relies on.
QRect PosProductGrid::tileRect(int index) const
{
    if (index < 0 || index >= count()) {
        return {};
    }
    const int cols = columns();
    const QSize size = tileSize();
    const int row = index / cols;
    const int col = index % cols;
    const int x = kGap + col * (size.width() + kGap);
    const int y = kGap + row * (kTileHeight + kGap) - verticalScrollBar()->value();
    return {QPoint(x, y), size};
}

// The reverse of tileRect(): undoes the scroll and the outer gap, then divides by the tile's
// pitch. Gaps, the strip right of the last column and the empty places of the last row give -1.
int PosProductGrid::indexAt(const QPoint& pos) const
{
    const int cols = columns();
    const QSize size = tileSize();
    const int y = pos.y() + verticalScrollBar()->value() - kGap;
    const int x = pos.x() - kGap;
    // Must come before the divisions, which round towards zero: a point in the left margin would
    // otherwise land in column 0.
    if (x < 0 || y < 0) {
        return -1;
    }
    const int col = x / (size.width() + kGap);
    const int row = y / (kTileHeight + kGap);
    if (col >= cols || x % (size.width() + kGap) >= size.width() || y % (kTileHeight + kGap) >= kTileHeight) {
        return -1;
    }
    const int index = row * cols + col;
    return index < count() ? index : -1;
}

// Scrolls no further than needed and leaves one gap beyond the tile. With a gap of 10, a tile
// whose top is at -40 moves the bar back by 50. The bar itself keeps the value within its range.
void PosProductGrid::ensureVisible(int index)
{
    const QRect r = tileRect(index);
    if (r.isNull()) {
        return;
    }
    QScrollBar* bar = verticalScrollBar();
    if (r.top() < 0) {
        bar->setValue(bar->value() + r.top() - kGap);
    } else if (r.bottom() > viewport()->height()) {
        bar->setValue(bar->value() + r.bottom() - viewport()->height() + kGap);
    }
}

void PosProductGrid::relayout()
{
    const int cols = columns();
    // Rounded up so a part-filled row counts: 7 products in 3 columns take (7 + 2) / 3 = 3 rows.
    const int rows = (count() + cols - 1) / cols;
    const int content = rows == 0 ? 0 : kGap + rows * (kTileHeight + kGap);
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    // The range is what the viewport cannot show, and 0 when all fits. Setting it also pulls back
    // a scroll value that is now too large.
    bar->setRange(0, std::max(0, content - viewport()->height()));
}

// Width decides the columns and height the page step, so either change calls for a new range.
void PosProductGrid::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    relayout();
}

// There are no child widgets to move; the tiles are repainted from the bar's new value.
void PosProductGrid::scrollContentsBy(int, int)
{
    viewport()->update();
}

void PosProductGrid::setHovered(int index)
{
    // Mouse moves come in far more often than the tile changes, so the same index costs no
    // repaint.
    if (index == m_hovered) {
        return;
    }
    m_hovered = index;
    if (index < 0) {
        viewport()->unsetCursor();
    } else {
        viewport()->setCursor(tileAt(index).soldOut ? Qt::ForbiddenCursor : Qt::PointingHandCursor);
    }
    viewport()->update();
}

// Leaving the viewport brings no mouse move, so the highlight has to be dropped here.
bool PosProductGrid::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::Leave) {
        setHovered(-1);
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void PosProductGrid::mouseMoveEvent(QMouseEvent* event)
{
    setHovered(indexAt(event->position().toPoint()));
    QAbstractScrollArea::mouseMoveEvent(event);
}

void PosProductGrid::mousePressEvent(QMouseEvent* event)
{
    // Another button, or a press between tiles, stores -1 and so cannot start a tap.
    m_pressed = event->button() == Qt::LeftButton ? indexAt(event->position().toPoint()) : -1;
    event->accept();
}

void PosProductGrid::mouseReleaseEvent(QMouseEvent* event)
{
    const int index = indexAt(event->position().toPoint());
    // Press and release must hit the same tile, so sliding off it cancels the tap. The test for
    // index >= 0 is needed because a press and a release in the gaps would both be -1 and match.
    const bool tap = event->button() == Qt::LeftButton && index >= 0 && index == m_pressed;
    m_pressed = -1;
    event->accept();
    // The state is worked out afresh from the current cart counts: with stock 3 and 3 in the cart
    // the tile no longer answers. The signal comes last, after m_pressed is reset, so a slot may
    // replace the products.
    if (tap && !tileAt(index).soldOut) {
        emit tileTapped(index);
    }
}

void PosProductGrid::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(viewport()->rect(), color::of(color::kPageBackground));
    // Counts the tiles drawn by this one paint.
    m_painted = 0;
    if (m_products.isEmpty()) {
        return;
    }
    const int cols = columns();
    const int scroll = verticalScrollBar()->value();
    // Only rows that can be in view are visited. With a tile height of 180, a gap of 10, a scroll
    // of 400 and a viewport 600 high, these are rows 2 to 5.
    const int firstRow = std::max(0, (scroll - kGap) / (kTileHeight + kGap));
    const int lastRow = (scroll + viewport()->height()) / (kTileHeight + kGap);
    for (int row = firstRow; row <= lastRow; ++row) {
        for (int col = 0; col < cols; ++col) {
            const int index = row * cols + col;
            if (index >= count()) {
                // Indexes only grow from here, so nothing later can exist either.
                return;
            }
            const QRect rect = tileRect(index);
            if (!rect.intersects(viewport()->rect())) {
                continue;
            }
            paintTile(painter, rect, *m_products.at(index), tileAt(index), index == m_hovered);
            ++m_painted;
        }
    }
}

PosTileLayout PosProductGrid::tileLayout(int index) const
{
    if (index < 0 || index >= count()) {
        return {};
    }
    return layoutTile(tileRect(index), *m_products.at(index), tileAt(index));
}

// Places every part whose position depends on measured text, without painting. tileLayout() and
// paintTile() both go through it, so the layout reported is the one drawn.
PosTileLayout PosProductGrid::layoutTile(const QRect& rect, const Product& product, const PosTile& tile) const
{
    PosTileLayout l;
    l.picture = QRectF(
        rect.left() + kPad, rect.top() + kPad, rect.width() - 2 * kPad, rect.height() - kInfoHeight - kPad);
    l.mark = productPictureMark(l.picture, product, viewport()->font());
    if (tile.soldOut) {
        // At the picture's top left (a service, which has its badge there,
        // is never sold out), clear of the initials in the middle.
        l.soldOutBadge = badgeRect(
            l.picture.topLeft() + QPointF(kBadgeInset, kBadgeInset), false, QStringLiteral("IMEISHA"));
    }

    const int priceTop = rect.bottom() - kInfoHeight + 8 + 24;
    // "TZS" stays inside the tile; a price too long for it is cut at its end.
    const qreal tzsWidth = QFontMetricsF(tzsFont()).horizontalAdvance(tzsWord());
    // Leaves 12 pixels at each side and 3 between the price and the currency word.
    const int priceRoom = static_cast<int>(rect.width() - 24 - 3 - tzsWidth);
    l.priceShown = ui::fittedText(QFontMetrics(priceFont()), tile.priceLabel, priceRoom);
    const qreal priceWidth = QFontMetricsF(priceFont()).horizontalAdvance(l.priceShown);
    // Covers the price and the currency word together; paintTile() finds the word's place by
    // measuring back from the right end.
    l.priceLine = QRectF(rect.left() + 12, priceTop, priceWidth + 3 + tzsWidth, 22);

    // A service keeps an empty chip; its badge on the picture says what it is.
    if (!product.isService()) {
        const QString chip = tile.soldOut ? QStringLiteral("Imeisha") : tile.stockLabel;
        const QFontMetricsF metrics(chipFont());
        const qreal whole = metrics.horizontalAdvance(chip) + kChipPad;
        const qreal right = rect.right() - 10;
        // Six pixels must stay clear between price and chip. On a tile 160 wide at x = 0, `right`
        // is 149; if the price line ends at 100, a chip of up to 43 fits.
        if (right - whole >= l.priceLine.right() + 6) {
            // Beside the price, where it belongs.
            l.stockChip = QRectF(right - whole, priceTop + 1, whole, kChipHeight);
            l.stockShown = chip;
        } else {
            // A long price or unit leaves no room there: the chip goes to the
            // picture's lower right corner, whole, rather than cut short.
            const qreal room = l.picture.width() - 2 * kBadgeInset;
            // Cut only when even the picture is too narrow, and the width below is limited in step
            // with the text.
            l.stockShown = whole <= room
                ? chip
                : metrics.elidedText(chip, Qt::ElideRight, std::max<qreal>(0, room - kChipPad));
            const qreal w = std::min(whole, room);
            l.stockChip = QRectF(l.picture.right() - kBadgeInset - w,
                l.picture.bottom() - kBadgeInset - kChipHeight, w, kChipHeight);
        }
    }
    return l;
}

void PosProductGrid::paintTile(
    QPainter& painter, const QRect& rect, const Product& product, const PosTile& tile, bool hovered)
{
    const bool service = product.isService();
    const PosTileLayout l = layoutTile(rect, product, tile);
    painter.save();
    // Stays in force until the final restore(), so picture, badges and texts of a sold-out tile
    // all fade together.
    if (tile.soldOut) {
        painter.setOpacity(0.5);
    }

    // Card and border: thicker and coloured while the product is in the cart.
    const QRectF card = QRectF(rect).adjusted(1, 1, -1, -1);
    QColor border = color::of(color::kDivider);
    qreal borderWidth = 1;
    // Being in the cart outranks hovering, so a chosen tile keeps its border under the mouse.
    if (tile.cartQty >= 1) {
        border = color::of(service ? color::kAmber : color::kNavy);
        borderWidth = 2.5;
    } else if (hovered && !tile.soldOut) {
        border = tint(color::kNavy, 110);
        borderWidth = 1.5;
    }
    painter.setPen(QPen(border, borderWidth));
    painter.setBrush(
        tile.soldOut ? color::of(color::kSoldOutFill) : (hovered ? color::of(color::kTileHover) : Qt::white));
    painter.drawRoundedRect(card, 14, 14);

    // Picture, or the initials tile.
    const QRectF& picture = l.picture;
    paintProductPicture(painter, picture, product, viewport(), 10);
    if (tile.soldOut) {
        // The inner save and restore keep the veil's pen and brush from leaking; the faded opacity
        // still applies within.
        painter.save();
        painter.setPen(Qt::NoPen);
        painter.setBrush(color::of(color::kSoldOutFill, 150));
        painter.drawRoundedRect(picture, 10, 10);
        painter.restore();
        // The stock list's word over the picture: a tap is not meant to work.
        paintBadge(painter, l.soldOutBadge, QStringLiteral("IMEISHA"), color::of(color::kRed), Qt::white);
    }

    // Badges over the picture.
    if (service) {
        const QString word = QStringLiteral("Huduma");
        paintBadge(painter, badgeRect(picture.topLeft() + QPointF(kBadgeInset, kBadgeInset), false, word),
            word, color::of(color::kAmber), color::of(color::kNavy));
    }
    if (tile.cartQty > 0) {
        // Anchored at the right and growing left, so a longer number stays on the picture's side
        // of the corner.
        const QString count = QStringLiteral("×") + QString::number(tile.cartQty);
        paintBadge(painter, badgeRect(picture.topRight() + QPointF(-kBadgeInset, kBadgeInset), true, count),
            count, color::of(color::kNavy), Qt::white);
    }

    // Name, price and stock chip.
    const int infoTop = rect.bottom() - kInfoHeight + 8;
    const QRect nameRect(rect.left() + 12, infoTop, rect.width() - 24, 20);
    QFont nameFont = ui::styleFont(13, QFont::DemiBold);
    painter.setFont(nameFont);
    painter.setPen(color::of(color::kInk));
    painter.drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(nameFont).elidedText(product.name, Qt::ElideRight, nameRect.width()));

    const QRectF& price = l.priceLine;
    painter.setFont(priceFont());
    painter.setPen(color::of(color::kNavy));
    painter.drawText(price, Qt::AlignLeft | Qt::AlignVCenter, l.priceShown);
    painter.setFont(tzsFont());
    painter.setPen(color::of(color::kMutedInk));
    const qreal tzsWidth = QFontMetricsF(tzsFont()).horizontalAdvance(tzsWord());
    painter.drawText(QRectF(price.right() - tzsWidth, price.top() + 2, tzsWidth + 1, 20),
        Qt::AlignLeft | Qt::AlignVCenter, tzsWord());

    if (!service) {
        QColor fill = color::of(color::kSubtleFill);
        QColor ink = color::of(color::kMutedInk);
        // Sold out is tested before low, since goods with nothing left are both.
        if (tile.soldOut) {
            fill = tint(color::kRed, 28);
            ink = color::of(color::kRed);
        } else if (tile.isLow) {
            fill = tint(color::kAmber, 40);
            ink = color::of(color::kDarkAmber);
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(l.stockChip, kChipHeight / 2.0, kChipHeight / 2.0);
        painter.setPen(ink);
        painter.setFont(chipFont());
        painter.drawText(l.stockChip, Qt::AlignCenter, l.stockShown);
    }
    painter.restore();
}

} // namespace tendaro::sales
