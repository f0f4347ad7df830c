// The blocks that arrange others (gaps, rules, rows, columns, stacks, boxes)
// and what every block shares.
#include "core/documents/blocks.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace tendaro::docs {

namespace {

constexpr qreal kLineFitSlack = 0.5; // points

// A gap has the same height at any width. isSpace() lets a stack move it along with a kept block
// and lets the page flow drop it.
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
        // The line is centred in its band: 1 point thick in a band of 16, it starts 7.5 points
        // below the origin.
        painter.fillRect(
            QRectF(origin.x(), origin.y() + (band_ - thickness_) / 2, width_, thickness_), color_);
    }

private:
    qreal thickness_;
    qreal band_;
    QColor color_;
    qreal width_ = 0;
};

// Label and value are laid out separately and the taller one sets the height. There is no split(),
// so a row moves to the next page whole, and paint() relies on the widths stored by layout().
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
        // At 200 points wide with a gap of 4, a label of 50 gets 50.5 and the value 145.5; a label
        // of 150 is held to 120, which leaves the value 76.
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

// Parts are painted at the offsets that layout() recorded, so paint() needs a layout() first. Like
// a row, the columns cannot be split.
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
        // Gaps lie only between parts and come off before sharing. With 210 points, a gap of 10
        // and weights 1 and 2, room is 200, the parts get 66.7 and 133.3, and the second starts at
        // 76.7.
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

// heights_ runs parallel to blocks_ and is filled by layout(); paint() and split() index it, so
// neither may be called before. Splitting builds two new stacks that share the child blocks with
// this one.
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
    // Walks down until a block crosses the height. With heights 30, 30 and 40 and 70 points to
    // fill, the first two use 60 and the third is asked to split at 10; if it refuses, it starts
    // the second part.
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
            // When part of block i stays, the blocks before it stay too, even ones kept with the
            // next: the start of what follows them is on the same page.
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
            // Nothing would stay above the cut, so no cut is reported and the caller can move the
            // stack whole; an empty first part would only hand the same content back.
            if (first.isEmpty()) {
                return std::nullopt;
            }
            auto a = std::make_shared<StackBlock>(first);
            auto b = std::make_shared<StackBlock>(rest);
            // The new stacks have no heights yet, and callers may paint them straight away.
            a->layout(width_);
            b->layout(width_);
            return std::make_pair(BlockPtr(a), BlockPtr(b));
        }
        // Reached when the whole stack fits. This looks the same as a refusal to split, so callers
        // should compare the height first.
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
        // For text, title, gap with the title kept, cut starts at 3 and drops to 1, the title's
        // index; the text is not kept and ends the loop. For text, gap it stays 2, so the gap
        // remains with the text.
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

// The border lies inside the box and takes no room of its own in layout(): the padding alone keeps
// the child off it, so padding should be at least as wide as the border.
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
        // A pen is centred on its path, so the outline is inset by half the border. In a box 100
        // wide with a border of 2 it runs from 1 to 99, and the stroke covers 0 to 100.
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
        // Drawn after the fill, which would otherwise cover it, and after restore(), so the box's
        // pen and brush do not reach the child.
        child_->paint(painter, origin + QPointF(style_.padding.left(), style_.padding.top()));
    }
    qreal naturalWidth() override
    {
        const qreal inner = child_->naturalWidth();
        // Zero means the child fills what it gets; adding the padding would turn that into a wish
        // for a few points.
        return inner > 0 ? inner + style_.padding.left() + style_.padding.right() : 0;
    }
    std::optional<std::pair<BlockPtr, BlockPtr>> split(qreal height) override
    {
        const QMarginsF p = style_.padding;
        // Both parts get the full padding, so the child may use only what is left: at 100 points
        // with 8 above and below, it is split at 84 and the first box is at most 100 high.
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

// Follows the layout, width and split rules of the box without drawing anything itself; both parts
// of a split are padded in full at the cut.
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

// Remembers the width and measured height so that draw gets the same rectangle later. Either
// function may be empty, giving no height or no drawing. What they capture by reference must
// outlive the block.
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
    // Forwarded, so a wrapped gap is still dropped at the top of a page and skipped when looking
    // for a stack's last content.
    bool isSpace() const override { return child_->isSpace(); }
    bool keepsWithNext() const override { return true; }
    void collectText(QStringList& out) const override { child_->collectText(out); }

private:
    BlockPtr child_;
};

} // namespace

// Rows, columns, rules, gaps and custom drawings keep this default, so they are placed whole or
// moved whole.
std::optional<std::pair<BlockPtr, BlockPtr>> Block::split(qreal)
{
    return std::nullopt;
}

void Block::collectText(QStringList&) const
{ }

// For 40 points of room the offsets are 0, 20 and 40.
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

// The block classes are private to this file, so other code builds them through these functions.
// The blocks handed in must not be null, as the containers call through them unchecked.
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

// The wrapper leaves the block itself unmarked; only the returned pointer counts as kept.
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

BlockPtr custom(std::function<qreal(qreal)> measure, std::function<void(QPainter&, const QRectF&)> draw)
{
    return std::make_shared<CustomBlock>(std::move(measure), std::move(draw));
}

} // namespace tendaro::docs
