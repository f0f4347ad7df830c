// Pictures: images and barcode symbols, scaled into their place.
#include "core/documents/blocks.h"

#include <QPainter>

#include <algorithm>

namespace tendaro::docs {

namespace {

// Fits a picture into a box of fixed size without distorting it. The box keeps its full height
// even when the picture is null or the width is too narrow, so the space taken does not depend on
// what is drawn.
class ImageBlock final : public Block
{
public:
    ImageBlock(QImage picture, QSizeF size, Align align)
        : picture_(std::move(picture))
        , size_(size)
        , align_(align)
    { }
    qreal layout(qreal width) override
    {
        width_ = width;
        return size_.height();
    }
    void paint(QPainter& painter, QPointF origin) const override
    {
        if (picture_.isNull() || picture_.width() <= 0 || picture_.height() <= 0) {
            return;
        }
        // The box narrows to the laid-out width, the picture is scaled to fit it, and spare height
        // is shared above and below. A 200 x 100 picture in a 50 x 50 box laid out at width 40
        // gets room 40 x 50, is drawn 40 x 20 and starts 15 below the origin.
        const QSizeF room(std::min(size_.width(), width_), size_.height());
        const QSizeF drawn = QSizeF(picture_.size()).scaled(room, Qt::KeepAspectRatio);
        const QRectF target(origin.x() + alignOffset(align_, width_ - drawn.width()),
            origin.y() + (size_.height() - drawn.height()) / 2, drawn.width(), drawn.height());
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, picture_);
        painter.restore();
    }
    qreal naturalWidth() override
    {
        if (picture_.isNull() || picture_.height() <= 0) {
            return 0;
        }
        // The width the picture takes in its full box, which can be less than the box: 100 x 200
        // in 50 x 50 gives 25.
        return QSizeF(picture_.size()).scaled(size_, Qt::KeepAspectRatio).width();
    }

private:
    QImage picture_;
    QSizeF size_;
    Align align_;
    qreal width_ = 0;
};

class BarcodeBlock final : public Block
{
public:
    BarcodeBlock(BarcodeSymbol symbol, QSizeF size, Align align, QColor color)
        : symbol_(std::move(symbol))
        , size_(size)
        , align_(align)
        , color_(color)
    { }
    qreal layout(qreal width) override
    {
        width_ = width;
        return size_.height();
    }
    void paint(QPainter& painter, QPointF origin) const override
    {
        // Unlike in ImageBlock, a narrow width shrinks only the rectangle's width; its height
        // stays.
        const qreal w = std::min(size_.width(), width_);
        paintSymbol(painter, symbol_,
            QRectF(origin.x() + alignOffset(align_, width_ - w), origin.y(), w, size_.height()), color_);
    }
    qreal naturalWidth() override { return size_.width(); }

private:
    BarcodeSymbol symbol_;
    QSizeF size_;
    Align align_;
    QColor color_;
    qreal width_ = 0;
};

} // namespace

BlockPtr image(QImage picture, QSizeF size, Align align)
{
    return std::make_shared<ImageBlock>(std::move(picture), size, align);
}

BlockPtr barcode(BarcodeSymbol symbol, QSizeF size, Align align, QColor color)
{
    return std::make_shared<BarcodeBlock>(std::move(symbol), size, align, color);
}

} // namespace tendaro::docs
