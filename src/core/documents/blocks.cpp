#include "core/documents/blocks.h"

#include "core/documents/document_fonts.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace tendaro::docs {

namespace {

// Text is shaped for a device of 7200 dots per inch: a font of p points is
// then 100 p pixels there, and Qt, which rounds a font's pixel size to whole
// pixels, keeps sizes such as 9.1 points exact. Shaping lengths are divided
// by kShape into points, and text is drawn under a painter scaled by
// 1 / kShape, so the same shaping lands exactly where it was measured on any
// device.
constexpr qreal kShape = 100;

QPaintDevice* measureDevice()
{
    static QImage device = [] {
        QImage img(1, 1, QImage::Format_ARGB32_Premultiplied);
        const int dotsPerMeter = qRound(72.0 * kShape / 0.0254);
        img.setDotsPerMeterX(dotsPerMeter);
        img.setDotsPerMeterY(dotsPerMeter);
        return img;
    }();
    return &device;
}

constexpr qreal kUnlimited = 1.0e6; // points
constexpr qreal kLineFitSlack = 0.5; // points

qreal alignOffset(Align align, qreal room)
{
    switch (align) {
    case Align::Left:
        return 0;
    case Align::Center:
        return room / 2;
    case Align::Right:
        return room;
    }
    return 0;
}

// ---- text -------------------------------------------------------------------

// Lines are spaced by Helvetica's box (ascender 0.931, descender 0.225 of
// the size), the metrics the documents were drawn for; Nimbus Sans's own
// line gap is wider.
constexpr qreal kAscent = 0.931;
constexpr qreal kDescent = 0.225;

struct ShapedLine
{
    int paragraph;
    int index;
    qreal width; // occupied by glyphs, points
    qreal height; // points
};

// The shaping of one text at one width; shared by the parts of a split text.
struct Shaped
{
    QList<std::shared_ptr<QTextLayout>> paragraphs;
    QList<ShapedLine> lines;
};

std::shared_ptr<Shaped> shape(const QString& content, const QFont& font, qreal width)
{
    const qreal lineHeight = (kAscent + kDescent) * font.pointSizeF();
    auto out = std::make_shared<Shaped>();
    QTextOption option;
    option.setUseDesignMetrics(true);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    const QStringList paragraphs = content.split(u'\n');
    for (int p = 0; p < paragraphs.size(); ++p) {
        auto layout = std::make_shared<QTextLayout>(paragraphs[p], font, measureDevice());
        layout->setTextOption(option);
        layout->setCacheEnabled(true);
        layout->beginLayout();
        qreal y = 0;
        for (;;) {
            QTextLine line = layout->createLine();
            if (!line.isValid()) {
                break;
            }
            line.setLineWidth(width * kShape);
            line.setPosition(QPointF(0, y));
            y += line.height();
            out->lines.append({p, line.lineNumber(), line.naturalTextWidth() / kShape, lineHeight});
        }
        layout->endLayout();
        out->paragraphs.append(std::move(layout));
    }
    return out;
}

class TextBlock final : public Block
{
public:
    TextBlock(QString content, TextStyle style, TextOptions options)
        : content_(std::move(content))
        , style_(std::move(style))
        , options_(options)
        , font_(documentFont(style_))
    { }

    qreal layout(qreal width) override
    {
        if (shaped_ && (fixed_ || qFuzzyCompare(width_, width))) {
            return height_;
        }
        width_ = width;
        shaped_ = shape(content_, font_, width);
        if (options_.maxLines > 0 && shaped_->lines.size() > options_.maxLines) {
            shaped_ = shapeCut(width);
        }
        from_ = 0;
        to_ = static_cast<int>(shaped_->lines.size());
        measure();
        return height_;
    }

    void paint(QPainter& painter, QPointF origin) const override
    {
        if (!shaped_) {
            return;
        }
        painter.save();
        painter.setPen(style_.color);
        const qreal boxX = options_.placement ? alignOffset(*options_.placement, width_ - boxWidth_) : 0;
        const qreal boxW = options_.placement ? boxWidth_ : width_;
        qreal y = origin.y();
        for (int i = from_; i < to_; ++i) {
            const ShapedLine& l = shaped_->lines[i];
            const QTextLine line = shaped_->paragraphs[l.paragraph]->lineAt(l.index);
            const qreal x = origin.x() + boxX + alignOffset(options_.align, boxW - l.width);
            painter.save();
            painter.translate(x, y + kAscent * font_.pointSizeF());
            painter.scale(1 / kShape, 1 / kShape);
            // At the baseline; draw() adds the line's own position.
            line.draw(&painter, QPointF(-line.x(), -line.y() - line.ascent()));
            painter.restore();
            y += l.height;
        }
        painter.restore();
    }

    qreal naturalWidth() override
    {
        if (natural_ < 0) {
            natural_ = 0;
            const auto unwrapped = shape(content_, font_, kUnlimited);
            for (const ShapedLine& l : unwrapped->lines) {
                natural_ = std::max(natural_, l.width);
            }
        }
        return natural_;
    }

    std::optional<std::pair<BlockPtr, BlockPtr>> split(qreal height) override
    {
        if (!shaped_) {
            return std::nullopt;
        }
        qreal used = 0;
        int cut = from_;
        while (cut < to_ && used + shaped_->lines[cut].height <= height + 0.001) {
            used += shaped_->lines[cut].height;
            ++cut;
        }
        if (cut == from_ || cut == to_) {
            return std::nullopt;
        }
        return std::make_pair(slice(from_, cut), slice(cut, to_));
    }

    void collectText(QStringList& out) const override
    {
        if (!shaped_) {
            out << content_;
            return;
        }
        QStringList lines;
        for (int i = from_; i < to_; ++i) {
            const ShapedLine& l = shaped_->lines[i];
            const QTextLayout& layout = *shaped_->paragraphs[l.paragraph];
            const QTextLine line = layout.lineAt(l.index);
            lines << layout.text().mid(line.textStart(), line.textLength()).trimmed();
        }
        if (from_ == 0 && to_ == shaped_->lines.size() && options_.maxLines == 0) {
            out << content_; // the whole text as given, blanks and all
        } else {
            out << lines.join(u' ');
        }
    }

private:
    std::shared_ptr<Shaped> shapeCut(qreal width)
    {
        const auto& full = *shaped_;
        QStringList kept;
        for (int i = 0; i < options_.maxLines - 1; ++i) {
            const ShapedLine& l = full.lines[i];
            const QTextLayout& layout = *full.paragraphs[l.paragraph];
            const QTextLine line = layout.lineAt(l.index);
            kept << layout.text().mid(line.textStart(), line.textLength()).trimmed();
        }
        const ShapedLine& last = full.lines[options_.maxLines - 1];
        const QTextLayout& lastLayout = *full.paragraphs[last.paragraph];
        QString rest = lastLayout.text().mid(lastLayout.lineAt(last.index).textStart());
        for (int p = last.paragraph + 1; p < full.paragraphs.size(); ++p) {
            rest += u' ' + full.paragraphs[p]->text();
        }
        if (options_.elide) {
            rest = QFontMetricsF(font_, measureDevice())
                       .elidedText(rest.simplified(), Qt::ElideRight, width * kShape);
        } else {
            const QTextLine line = lastLayout.lineAt(last.index);
            rest = lastLayout.text().mid(line.textStart(), line.textLength()).trimmed();
        }
        kept << rest;
        auto cut = shape(kept.join(u'\n'), font_, kUnlimited);
        // Re-measured unwrapped; keep the width the block was given.
        return cut;
    }

    void measure()
    {
        height_ = 0;
        boxWidth_ = 0;
        for (int i = from_; i < to_; ++i) {
            height_ += shaped_->lines[i].height;
            boxWidth_ = std::max(boxWidth_, shaped_->lines[i].width);
        }
        boxWidth_ = std::min(boxWidth_, width_);
    }

    BlockPtr slice(int from, int to) const
    {
        auto part = std::make_shared<TextBlock>(*this);
        part->from_ = from;
        part->to_ = to;
        part->fixed_ = true;
        part->measure();
        return part;
    }

    QString content_;
    TextStyle style_;
    TextOptions options_;
    QFont font_;
    qreal width_ = -1;
    qreal height_ = 0;
    qreal boxWidth_ = 0;
    qreal natural_ = -1;
    std::shared_ptr<Shaped> shaped_;
    int from_ = 0;
    int to_ = 0;
    bool fixed_ = false; // a part of a split text keeps its lines
};

// ---- simple blocks ----------------------------------------------------------

class SpaceBlock final : public Block
{
public:
    explicit SpaceBlock(qreal height)
        : height_(height)
    { }
    qreal layout(qreal) override { return height_; }
    void paint(QPainter&, QPointF) const override { }
    bool isSpace() const override { return true; }

private:
    qreal height_;
};

class RuleBlock final : public Block
{
public:
    RuleBlock(qreal thickness, qreal band, QColor color)
        : thickness_(thickness)
        , band_(band)
        , color_(color)
    { }
    qreal layout(qreal width) override
    {
        width_ = width;
        return band_;
    }
    void paint(QPainter& painter, QPointF origin) const override
    {
        painter.fillRect(
            QRectF(origin.x(), origin.y() + (band_ - thickness_) / 2, width_, thickness_), color_);
    }

private:
    qreal thickness_;
    qreal band_;
    QColor color_;
    qreal width_ = 0;
};

class RowBlock final : public Block
{
public:
    RowBlock(BlockPtr label, BlockPtr value, qreal gap)
        : label_(std::move(label))
        , value_(std::move(value))
        , gap_(gap)
    { }
    qreal layout(qreal width) override
    {
        width_ = width;
        // The label keeps its one line unless it would leave the value less
        // than 40 % of the width. Shaping at exactly the natural width can
        // round a hair short and break the last character (the colon) off,
        // so the label gets that hair.
        labelWidth_ = std::min(label_->naturalWidth() + kLineFitSlack, width * 0.6);
        if (labelWidth_ <= 0) {
            labelWidth_ = width * 0.6;
        }
        const qreal labelHeight = label_->layout(labelWidth_);
        valueWidth_ = std::max<qreal>(1, width - labelWidth_ - gap_);
        const qreal valueHeight = value_->layout(valueWidth_);
        return std::max(labelHeight, valueHeight);
    }
    void paint(QPainter& painter, QPointF origin) const override
    {
        label_->paint(painter, origin);
        value_->paint(painter, QPointF(origin.x() + width_ - valueWidth_, origin.y()));
    }
    void collectText(QStringList& out) const override
    {
        label_->collectText(out);
        value_->collectText(out);
    }

private:
    BlockPtr label_;
    BlockPtr value_;
    qreal gap_;
    qreal width_ = 0;
    qreal labelWidth_ = 0;
    qreal valueWidth_ = 0;
};

class ColumnsBlock final : public Block
{
public:
    ColumnsBlock(QList<Flex> parts, qreal gap)
        : parts_(std::move(parts))
        , gap_(gap)
    { }
    qreal layout(qreal width) override
    {
        const qreal total = std::accumulate(
            parts_.begin(), parts_.end(), 0.0, [](qreal sum, const Flex& f) { return sum + f.weight; });
        const qreal room = std::max<qreal>(0, width - gap_ * std::max<qsizetype>(0, parts_.size() - 1));
        offsets_.clear();
        qreal x = 0;
        qreal height = 0;
        for (const Flex& f : parts_) {
            const qreal w = total > 0 ? room * f.weight / total : 0;
            offsets_.append(x);
            height = std::max(height, f.block->layout(w));
            x += w + gap_;
        }
        return height;
    }
    void paint(QPainter& painter, QPointF origin) const override
    {
        for (int i = 0; i < parts_.size(); ++i) {
            parts_[i].block->paint(painter, QPointF(origin.x() + offsets_[i], origin.y()));
        }
    }
    void collectText(QStringList& out) const override
    {
        for (const Flex& f : parts_) {
            f.block->collectText(out);
        }
    }

private:
    QList<Flex> parts_;
    qreal gap_;
    QList<qreal> offsets_;
};

class StackBlock final : public Block
{
public:
    explicit StackBlock(QList<BlockPtr> blocks)
        : blocks_(std::move(blocks))
    { }
    qreal layout(qreal width) override
    {
        width_ = width;
        heights_.clear();
        qreal total = 0;
        for (const BlockPtr& b : blocks_) {
            heights_.append(b->layout(width));
            total += heights_.back();
        }
        return total;
    }
    void paint(QPainter& painter, QPointF origin) const override
    {
        qreal y = origin.y();
        for (int i = 0; i < blocks_.size(); ++i) {
            blocks_[i]->paint(painter, QPointF(origin.x(), y));
            y += heights_[i];
        }
    }
    qreal naturalWidth() override
    {
        qreal w = 0;
        for (const BlockPtr& b : blocks_) {
            w = std::max(w, b->naturalWidth());
        }
        return w;
    }
    std::optional<std::pair<BlockPtr, BlockPtr>> split(qreal height) override
    {
        qreal used = 0;
        for (int i = 0; i < blocks_.size(); ++i) {
            if (used + heights_[i] <= height + 0.001) {
                used += heights_[i];
                continue;
            }
            QList<BlockPtr> first = blocks_.mid(0, i);
            QList<BlockPtr> rest;
            if (auto parts = blocks_[i]->split(height - used)) {
                first.append(parts->first);
                rest.append(parts->second);
            } else {
                // Nothing of block i stays here: blocks kept with the next
                // (and the gaps after them) go on with it.
                const qsizetype cut = keptTail(first);
                rest.append(first.mid(cut));
                first.resize(cut);
                rest.append(blocks_[i]);
            }
            rest.append(blocks_.mid(i + 1));
            if (first.isEmpty()) {
                return std::nullopt;
            }
            auto a = std::make_shared<StackBlock>(first);
            auto b = std::make_shared<StackBlock>(rest);
            a->layout(width_);
            b->layout(width_);
            return std::make_pair(BlockPtr(a), BlockPtr(b));
        }
        return std::nullopt;
    }
    bool keepsWithNext() const override
    {
        const qsizetype last = lastContent(blocks_, blocks_.size());
        return last >= 0 && blocks_[last]->keepsWithNext();
    }
    void collectText(QStringList& out) const override
    {
        for (const BlockPtr& b : blocks_) {
            b->collectText(out);
        }
    }

    // The index of the last block before `end` that is not a gap; -1: none.
    static qsizetype lastContent(const QList<BlockPtr>& blocks, qsizetype end)
    {
        qsizetype i = end - 1;
        while (i >= 0 && blocks[i]->isSpace()) {
            --i;
        }
        return i;
    }
    // Where the run of blocks kept with the next (gaps between and after
    // them included) at the end of `blocks` starts; blocks.size(): no such run.
    static qsizetype keptTail(const QList<BlockPtr>& blocks)
    {
        qsizetype cut = blocks.size();
        for (qsizetype last = lastContent(blocks, cut); last >= 0 && blocks[last]->keepsWithNext();
             last = lastContent(blocks, cut)) {
            cut = last;
        }
        return cut;
    }

private:
    QList<BlockPtr> blocks_;
    QList<qreal> heights_;
    qreal width_ = 0;
};

class BoxBlock final : public Block
{
public:
    BoxBlock(BlockPtr child, BoxStyle style)
        : child_(std::move(child))
        , style_(std::move(style))
    { }
    qreal layout(qreal width) override
    {
        width_ = width;
        const QMarginsF p = style_.padding;
        height_ = child_->layout(std::max<qreal>(0, width - p.left() - p.right())) + p.top() + p.bottom();
        return height_;
    }
    void paint(QPainter& painter, QPointF origin) const override
    {
        const qreal half = style_.borderWidth / 2;
        const QRectF outline(
            origin.x() + half, origin.y() + half, width_ - style_.borderWidth, height_ - style_.borderWidth);
        if (style_.fill.alpha() > 0 || style_.borderWidth > 0) {
            painter.save();
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setBrush(style_.fill.alpha() > 0 ? QBrush(style_.fill) : QBrush(Qt::NoBrush));
            if (style_.borderWidth > 0) {
                QPen pen(style_.borderColor, style_.borderWidth);
                pen.setJoinStyle(Qt::MiterJoin);
                painter.setPen(pen);
            } else {
                painter.setPen(Qt::NoPen);
            }
            if (style_.radius > 0) {
                painter.drawRoundedRect(outline, style_.radius, style_.radius);
            } else {
                painter.drawRect(outline);
            }
            painter.restore();
        }
        child_->paint(painter, origin + QPointF(style_.padding.left(), style_.padding.top()));
    }
    qreal naturalWidth() override
    {
        const qreal inner = child_->naturalWidth();
        return inner > 0 ? inner + style_.padding.left() + style_.padding.right() : 0;
    }
    std::optional<std::pair<BlockPtr, BlockPtr>> split(qreal height) override
    {
        const QMarginsF p = style_.padding;
        auto parts = child_->split(height - p.top() - p.bottom());
        if (!parts) {
            return std::nullopt;
        }
        auto a = std::make_shared<BoxBlock>(parts->first, style_);
        auto b = std::make_shared<BoxBlock>(parts->second, style_);
        a->layout(width_);
        b->layout(width_);
        return std::make_pair(BlockPtr(a), BlockPtr(b));
    }
    void collectText(QStringList& out) const override { child_->collectText(out); }

private:
    BlockPtr child_;
    BoxStyle style_;
    qreal width_ = 0;
    qreal height_ = 0;
};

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

class PaddedBlock final : public Block
{
public:
    PaddedBlock(BlockPtr child, QMarginsF padding)
        : child_(std::move(child))
        , padding_(padding)
    { }
    qreal layout(qreal width) override
    {
        width_ = width;
        return child_->layout(std::max<qreal>(0, width - padding_.left() - padding_.right())) + padding_.top()
            + padding_.bottom();
    }
    void paint(QPainter& painter, QPointF origin) const override
    {
        child_->paint(painter, origin + QPointF(padding_.left(), padding_.top()));
    }
    qreal naturalWidth() override
    {
        const qreal inner = child_->naturalWidth();
        return inner > 0 ? inner + padding_.left() + padding_.right() : 0;
    }
    std::optional<std::pair<BlockPtr, BlockPtr>> split(qreal height) override
    {
        auto parts = child_->split(height - padding_.top() - padding_.bottom());
        if (!parts) {
            return std::nullopt;
        }
        auto a = std::make_shared<PaddedBlock>(parts->first, padding_);
        auto b = std::make_shared<PaddedBlock>(parts->second, padding_);
        a->layout(width_);
        b->layout(width_);
        return std::make_pair(BlockPtr(a), BlockPtr(b));
    }
    void collectText(QStringList& out) const override { child_->collectText(out); }

private:
    BlockPtr child_;
    QMarginsF padding_;
    qreal width_ = 0;
};

class CustomBlock final : public Block
{
public:
    CustomBlock(std::function<qreal(qreal)> measure, std::function<void(QPainter&, const QRectF&)> draw)
        : measure_(std::move(measure))
        , draw_(std::move(draw))
    { }
    qreal layout(qreal width) override
    {
        width_ = width;
        height_ = measure_ ? measure_(width) : 0;
        return height_;
    }
    void paint(QPainter& painter, QPointF origin) const override
    {
        if (draw_) {
            painter.save();
            draw_(painter, QRectF(origin, QSizeF(width_, height_)));
            painter.restore();
        }
    }

private:
    std::function<qreal(qreal)> measure_;
    std::function<void(QPainter&, const QRectF&)> draw_;
    qreal width_ = 0;
    qreal height_ = 0;
};

// A block that goes on a page only with the start of what follows it.
class KeepWithNextBlock final : public Block
{
public:
    explicit KeepWithNextBlock(BlockPtr child)
        : child_(std::move(child))
    { }
    qreal layout(qreal width) override { return child_->layout(width); }
    void paint(QPainter& painter, QPointF origin) const override { child_->paint(painter, origin); }
    qreal naturalWidth() override { return child_->naturalWidth(); }
    std::optional<std::pair<BlockPtr, BlockPtr>> split(qreal height) override
    {
        auto parts = child_->split(height);
        if (!parts) {
            return std::nullopt;
        }
        // Only the part that goes on with what follows keeps to it.
        return std::make_pair(parts->first, BlockPtr(std::make_shared<KeepWithNextBlock>(parts->second)));
    }
    bool isSpace() const override { return child_->isSpace(); }
    bool keepsWithNext() const override { return true; }
    void collectText(QStringList& out) const override { child_->collectText(out); }

private:
    BlockPtr child_;
};

// ---- tables -----------------------------------------------------------------

struct TableRowCells
{
    QList<BlockPtr> cells;
    qreal height = 0;
};

struct TableLayout
{
    qreal width = -1;
    QList<qreal> columnWidths;
    TableRowCells header;
    QList<TableRowCells> rows;
};

class TableBlock final : public Block
{
public:
    explicit TableBlock(std::shared_ptr<const TableSpec> spec)
        : spec_(std::move(spec))
        , to_(static_cast<int>(spec_->rows.size()))
    { }

    qreal layout(qreal width) override
    {
        if (!laid_ || !qFuzzyCompare(laid_->width, width)) {
            laid_ = std::make_shared<TableLayout>(build(width));
        }
        return measure();
    }

    void paint(QPainter& painter, QPointF origin) const override
    {
        if (!laid_) {
            return;
        }
        const TableSpec& s = *spec_;
        const qreal width = laid_->width;
        qreal y = origin.y();
        if (!s.headings.isEmpty()) {
            painter.fillRect(QRectF(origin.x(), y, width, laid_->header.height), s.headerFill);
            paintCells(painter, laid_->header, origin.x(), y);
            y += laid_->header.height;
        }
        for (int r = from_; r < to_; ++r) {
            const TableRowCells& row = laid_->rows[r];
            if (r % 2 == 1) {
                painter.fillRect(QRectF(origin.x(), y, width, row.height), s.stripeFill);
            }
            paintCells(painter, row, origin.x(), y);
            if (r % 2 == 0) {
                painter.fillRect(QRectF(origin.x(), y + row.height - 0.5, width, 0.5), s.hairline);
            }
            y += row.height;
        }
    }

    std::optional<std::pair<BlockPtr, BlockPtr>> split(qreal height) override
    {
        if (!laid_) {
            return std::nullopt;
        }
        qreal used = spec_->headings.isEmpty() ? 0 : laid_->header.height;
        int cut = from_;
        while (cut < to_ && used + laid_->rows[cut].height <= height + 0.001) {
            used += laid_->rows[cut].height;
            ++cut;
        }
        if (cut == from_ || cut == to_) {
            return std::nullopt;
        }
        return std::make_pair(slice(from_, cut), slice(cut, to_));
    }

    void collectText(QStringList& out) const override
    {
        out << spec_->headings;
        for (int r = from_; r < to_; ++r) {
            out << spec_->rows[r];
        }
    }

private:
    Align headerAlign(int column) const
    {
        return spec_->rightAligned.contains(column) ? Align::Right : Align::Center;
    }
    Align bodyAlign(int column) const
    {
        return spec_->rightAligned.contains(column) ? Align::Right : Align::Left;
    }

    TableLayout build(qreal width) const
    {
        const TableSpec& s = *spec_;
        qsizetype count = s.headings.size();
        for (const QStringList& r : s.rows) {
            count = std::max(count, r.size());
        }
        TableLayout out;
        out.width = width;
        QList<qreal> natural(count, 2 * s.cellPaddingX);
        auto widen = [&](const QStringList& cells, const TextStyle& style) {
            for (int c = 0; c < cells.size(); ++c) {
                natural[c] = std::max(natural[c], textWidth(cells[c], style) + 2 * s.cellPaddingX);
            }
        };
        widen(s.headings, s.headerStyle);
        for (const QStringList& r : s.rows) {
            widen(r, s.bodyStyle);
        }
        const qreal total = std::accumulate(natural.begin(), natural.end(), 0.0);
        for (qreal n : natural) {
            out.columnWidths.append(total > 0 ? width * n / total : 0);
        }
        auto makeRow = [&](const QStringList& cells, const TextStyle& style, bool header) {
            TableRowCells row;
            for (int c = 0; c < count; ++c) {
                const QString t = c < cells.size() ? cells[c] : QString();
                auto cell = docs::text(t, style, {header ? headerAlign(c) : bodyAlign(c)});
                const qreal h = cell->layout(std::max<qreal>(1, out.columnWidths[c] - 2 * s.cellPaddingX));
                row.height = std::max(row.height, h + 2 * s.cellPaddingY);
                row.cells.append(std::move(cell));
            }
            return row;
        };
        if (!s.headings.isEmpty()) {
            out.header = makeRow(s.headings, s.headerStyle, true);
        }
        for (const QStringList& r : s.rows) {
            out.rows.append(makeRow(r, s.bodyStyle, false));
        }
        return out;
    }

    void paintCells(QPainter& painter, const TableRowCells& row, qreal x, qreal y) const
    {
        for (int c = 0; c < row.cells.size(); ++c) {
            row.cells[c]->paint(painter, QPointF(x + spec_->cellPaddingX, y + spec_->cellPaddingY));
            x += laid_->columnWidths[c];
        }
    }

    qreal measure() const
    {
        qreal h = spec_->headings.isEmpty() ? 0 : laid_->header.height;
        for (int r = from_; r < to_; ++r) {
            h += laid_->rows[r].height;
        }
        return h;
    }

    BlockPtr slice(int from, int to) const
    {
        auto part = std::make_shared<TableBlock>(*this);
        part->from_ = from;
        part->to_ = to;
        return part;
    }

    std::shared_ptr<const TableSpec> spec_;
    std::shared_ptr<TableLayout> laid_;
    int from_ = 0;
    int to_ = 0;
};

} // namespace

std::optional<std::pair<BlockPtr, BlockPtr>> Block::split(qreal)
{
    return std::nullopt;
}

void Block::collectText(QStringList&) const
{ }

QFont documentFont(const TextStyle& style)
{
    ensureDocumentFonts();
    QFont font(QString::fromLatin1(kTextFamily));
    font.setFamilies({QString::fromLatin1(kTextFamily), QString::fromLatin1(kFallbackFamily)});
    // Points on the shaping device (see measureDevice).
    font.setPointSizeF(style.size > 0 ? style.size : 1);
    font.setWeight(style.bold ? QFont::Bold : QFont::Normal);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setKerning(true);
    if (style.letterSpacing != 0) {
        // Qt scales absolute spacing by the device's dots per inch over 96;
        // on the shaping device that alone turns points into device pixels.
        font.setLetterSpacing(QFont::AbsoluteSpacing, style.letterSpacing * 96.0 / 72.0);
    }
    return font;
}

qreal textWidth(const QString& content, const TextStyle& style)
{
    const QFontMetricsF metrics(documentFont(style), measureDevice());
    qreal widest = 0;
    for (const QString& line : content.split(u'\n')) {
        widest = std::max(widest, metrics.horizontalAdvance(line));
    }
    return widest / kShape;
}

BlockPtr text(const QString& content, const TextStyle& style, TextOptions options)
{
    return std::make_shared<TextBlock>(content, style, options);
}

BlockPtr space(qreal height)
{
    return std::make_shared<SpaceBlock>(height);
}

BlockPtr rule(qreal thickness, qreal band, const QColor& color)
{
    return std::make_shared<RuleBlock>(thickness, band, color);
}

BlockPtr row(BlockPtr label, BlockPtr value, qreal gap)
{
    return std::make_shared<RowBlock>(std::move(label), std::move(value), gap);
}

BlockPtr columns(QList<Flex> parts, qreal gap)
{
    return std::make_shared<ColumnsBlock>(std::move(parts), gap);
}

BlockPtr stack(QList<BlockPtr> blocks)
{
    return std::make_shared<StackBlock>(std::move(blocks));
}

BlockPtr keepWithNext(BlockPtr block)
{
    return std::make_shared<KeepWithNextBlock>(std::move(block));
}

BlockPtr padded(BlockPtr block, QMarginsF padding)
{
    return std::make_shared<PaddedBlock>(std::move(block), padding);
}

BlockPtr box(BlockPtr block, BoxStyle style)
{
    return std::make_shared<BoxBlock>(std::move(block), std::move(style));
}

BlockPtr image(QImage picture, QSizeF size, Align align)
{
    return std::make_shared<ImageBlock>(std::move(picture), size, align);
}

BlockPtr barcode(BarcodeSymbol symbol, QSizeF size, Align align, QColor color)
{
    return std::make_shared<BarcodeBlock>(std::move(symbol), size, align, color);
}

BlockPtr custom(std::function<qreal(qreal)> measure, std::function<void(QPainter&, const QRectF&)> draw)
{
    return std::make_shared<CustomBlock>(std::move(measure), std::move(draw));
}

BlockPtr table(TableSpec spec)
{
    return std::make_shared<TableBlock>(std::make_shared<const TableSpec>(std::move(spec)));
}

} // namespace tendaro::docs
