#pragma once
// The building blocks of printed documents. A document is a flow of blocks
// laid out top to bottom in points (1/72 inch); each block measures itself
// for a width and later paints itself with a QPainter whose unit is one point.
// The same layout therefore gives the PDF, the printed pages and the preview.
//
// Text is shaped once, for measuring, and the very same shaping is drawn on
// every device, so what was measured is what is printed. Blocks are made and
// used on the UI thread (Qt's text layout needs the application's fonts).

#include <QColor>
#include <QImage>
#include <QList>
#include <QMarginsF>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include "core/documents/barcodes.h"

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QPainter;

namespace tendaro::docs {

inline constexpr qreal kPointsPerMm = 72.0 / 25.4;
constexpr qreal mmToPoints(qreal mm)
{
    return mm * kPointsPerMm;
}

struct TextStyle
{
    qreal size = 10; // points
    bool bold = false;
    QColor color = Qt::black;
    qreal letterSpacing = 0; // points added after each character
};

enum class Align { Left, Center, Right };
// How far in something `room` points narrower than its place starts.
qreal alignOffset(Align align, qreal room);

class Block;
using BlockPtr = std::shared_ptr<Block>;

class Block
{
public:
    virtual ~Block() = default;
    // Lays the block out for `width` points and returns its height.
    virtual qreal layout(qreal width) = 0;
    // Paints the block as last laid out, its top-left corner at `origin`.
    virtual void paint(QPainter& painter, QPointF origin) const = 0;
    // The width the block wants when nothing limits it (one line of text, an
    // image's width); 0 for blocks that simply fill what they get.
    virtual qreal naturalWidth() { return 0; }
    // Cuts the block, as last laid out, into a first part no taller than
    // `height` and the rest, both laid out at the same width. Nothing when it
    // cannot be cut there (the default: the block moves to the next page).
    virtual std::optional<std::pair<BlockPtr, BlockPtr>> split(qreal height);
    // An empty gap, dropped at the top of a page.
    virtual bool isSpace() const { return false; }
    // Kept on one page with the start of what follows it (a title with its
    // content): a page never ends with it, gaps after it aside.
    virtual bool keepsWithNext() const { return false; }
    // The texts the block shows, in reading order.
    virtual void collectText(QStringList& out) const;
};

// The font of a style: the documents' regular or bold face with the fallback
// family behind it, for the blocks' own text shaping (its sizes are not
// points on an ordinary device).
QFont documentFont(const TextStyle& style);
// Width of one line of text in that style, in points.
qreal textWidth(const QString& text, const TextStyle& style);

struct TextOptions
{
    Align align = Align::Left; // of each line inside the text's box
    // Where the text's box (as wide as its widest line) sits in the width;
    // nothing: the box fills the width.
    std::optional<Align> placement = std::nullopt;
    int maxLines = 0; // 0: as many as the text needs
    bool elide = false; // with maxLines: the last line ends in "…" when cut
};

// Wrapping text; "\n" starts a new line. Splits between lines.
BlockPtr text(const QString& content, const TextStyle& style, TextOptions options = {});
// An empty gap `height` points high.
BlockPtr space(qreal height);
// A horizontal line across the width, `thickness` thick, centred in a band
// `band` points high.
BlockPtr rule(qreal thickness, qreal band = 16, const QColor& color = Qt::black);
// The label at the left and the value at the right edge; the value wraps in
// what the label leaves (a gap of `gap` points between them).
BlockPtr row(BlockPtr label, BlockPtr value, qreal gap = 4);

struct Flex
{
    qreal weight = 1;
    BlockPtr block;
};
// Blocks side by side sharing the width by weight, top-aligned; as high as
// the highest.
BlockPtr columns(QList<Flex> parts, qreal gap = 0);
// Blocks one under the other. Splits between (or inside) its blocks, but
// not right after a block kept with the next: that one goes on with what
// follows. Kept with the next itself when its last block (gaps aside) is.
BlockPtr stack(QList<BlockPtr> blocks);
// The block, kept on one page with the start of what follows it in its
// stack or flow. When even that does not fit on a fresh page, the block stays
// with the start of what follows, which is split or cut as before.
BlockPtr keepWithNext(BlockPtr block);
// The block inside margins.
BlockPtr padded(BlockPtr block, QMarginsF padding);

struct BoxStyle
{
    QMarginsF padding;
    qreal borderWidth = 0; // 0: no border
    QColor borderColor = Qt::black;
    QColor fill = Qt::transparent;
    qreal radius = 0;
};
// A box with rounded corners, a border and a fill around the block. A split
// box closes on both pages.
BlockPtr box(BlockPtr block, BoxStyle style);

// A PNG or JPEG picture scaled to fit `size` (keeping its shape), placed in
// the width by `align`; the block is size.height() high. A null image draws
// nothing but keeps its place.
BlockPtr image(QImage picture, QSizeF size, Align align = Align::Center);
// A barcode or QR symbol stretched over `size`, placed by `align`.
BlockPtr barcode(BarcodeSymbol symbol, QSizeF size, Align align = Align::Center, QColor color = Qt::black);

// Drawing of its own (charts): `measure` gives the height for a width,
// `draw` paints into the block's rectangle.
BlockPtr custom(
    std::function<qreal(qreal width)> measure, std::function<void(QPainter&, const QRectF&)> draw);

struct TableSpec
{
    QStringList headings;
    QList<QStringList> rows;
    QList<int> rightAligned; // column indexes (from 0)
    TextStyle headerStyle{9, true, Qt::white};
    QColor headerFill = Qt::black;
    TextStyle bodyStyle{9};
    qreal cellPaddingX = 6;
    qreal cellPaddingY = 4;
    QColor hairline = QColor(0xE5, 0xE7, 0xEB); // under odd rows (first, third, …)
    QColor stripeFill = QColor(0xF4, 0xF7, 0xFD); // behind even rows
};
// A full-width table; columns get the width of their content, shared out in
// proportion when it is more or less than the width. Splits between rows and
// repeats the header row on every page.
BlockPtr table(TableSpec spec);

} // namespace tendaro::docs
