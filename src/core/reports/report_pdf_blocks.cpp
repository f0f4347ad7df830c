#include "core/reports/report_pdf_blocks.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <memory>

namespace tendaro::report_pdf {

namespace {

using docs::Align;
using docs::BlockPtr;

constexpr qreal kSlack = 0.5;

class HRow final : public docs::Block
{
public:
    HRow(QList<RowPart> parts, VAlign align)
        : parts_(std::move(parts))
        , align_(align)
    { }

    qreal layout(qreal width) override
    {
        widths_.assign(parts_.size(), 0);
        heights_.assign(parts_.size(), 0);
        qreal used = 0;
        int fills = 0;
        for (qsizetype i = 0; i < parts_.size(); ++i) {
            if (parts_[i].width > 0) {
                widths_[i] = parts_[i].width;
                used += widths_[i];
            } else if (parts_[i].width < 0) {
                ++fills;
            }
        }
        for (qsizetype i = 0; i < parts_.size(); ++i) {
            if (parts_[i].width == RowPart::kNatural) {
                // A little slack, so text measured at its natural width never wraps
                // on a rounding difference.
                widths_[i]
                    = std::min(parts_[i].block->naturalWidth() + kSlack, std::max<qreal>(width - used, 0));
                used += widths_[i];
            }
        }
        const qreal share = fills > 0 ? std::max<qreal>(width - used, 0) / fills : 0;
        height_ = 0;
        for (qsizetype i = 0; i < parts_.size(); ++i) {
            if (parts_[i].width < 0) {
                widths_[i] = share;
            }
            heights_[i] = parts_[i].block->layout(widths_[i]);
            height_ = std::max(height_, heights_[i]);
        }
        return height_;
    }

    void paint(QPainter& painter, QPointF origin) const override
    {
        qreal x = origin.x();
        for (qsizetype i = 0; i < parts_.size(); ++i) {
            const qreal y = origin.y() + (align_ == VAlign::Center ? (height_ - heights_[i]) / 2 : 0);
            parts_[i].block->paint(painter, QPointF(x, y));
            x += widths_[i];
        }
    }

    qreal naturalWidth() override
    {
        qreal w = 0;
        for (const RowPart& p : parts_) {
            w += p.width > 0 ? p.width : p.block->naturalWidth();
        }
        return w;
    }

    void collectText(QStringList& out) const override
    {
        for (const RowPart& p : parts_) {
            p.block->collectText(out);
        }
    }

private:
    QList<RowPart> parts_;
    VAlign align_;
    std::vector<qreal> widths_;
    std::vector<qreal> heights_;
    qreal height_ = 0;
};

BlockPtr filledRect(qreal width, qreal height, QColor color, qreal radius)
{
    return docs::custom([height](qreal) { return height; },
        [width, height, color, radius](QPainter& p, const QRectF& r) {
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            p.setRenderHint(QPainter::Antialiasing);
            p.drawRoundedRect(QRectF(r.topLeft(), QSizeF(width, height)), radius, radius);
        });
}

} // namespace

BlockPtr hrow(QList<RowPart> parts, VAlign align)
{
    return std::make_shared<HRow>(std::move(parts), align);
}

BlockPtr dot(qreal diameter, qreal top, QColor color)
{
    return docs::custom([diameter, top](qreal) { return top + diameter; },
        [diameter, top, color](QPainter& p, const QRectF& r) {
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            p.setRenderHint(QPainter::Antialiasing);
            p.drawEllipse(QRectF(r.left(), r.top() + top, diameter, diameter));
        });
}

BlockPtr sectionTitle(const QString& title)
{
    return docs::keepWithNext(hrow({RowPart{filledRect(3, 12, kAmber, 0), 3}, RowPart{docs::space(0), 6},
                                       RowPart{docs::text(title, {10, true, kNavy, 0.8}), RowPart::kFill}},
        VAlign::Center));
}

BlockPtr barChart(const QList<BarEntry>& entries)
{
    if (entries.isEmpty()) {
        return docs::text(QStringLiteral("Hakuna data"), {9, false, kGrey});
    }
    qint64 scale = 1;
    qint64 total = 0;
    for (const BarEntry& e : entries) {
        scale = std::max(scale, e.value);
        total += e.value;
    }
    QList<BlockPtr> rows;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const BarEntry& e = entries[i];
        const qint64 share = total == 0
            ? 0
            : static_cast<qint64>(
                std::round(static_cast<double>(e.value) * 100.0 / static_cast<double>(total)));
        const double fraction = static_cast<double>(e.value) / static_cast<double>(scale);
        const QColor color = e.color.isValid() ? e.color : (i == 0 ? kAmber : kNavy);
        const BlockPtr track = docs::custom([](qreal) { return 8.0; },
            [fraction, color](QPainter& p, const QRectF& r) {
                p.setPen(Qt::NoPen);
                p.setRenderHint(QPainter::Antialiasing);
                p.setBrush(kLightGrey);
                p.drawRoundedRect(QRectF(r.left(), r.top(), r.width(), 8), 4, 4);
                const qreal length = std::min(r.width(), std::max<qreal>(3, r.width() * fraction));
                p.setBrush(color);
                p.drawRoundedRect(QRectF(r.left(), r.top(), length, 8), std::min<qreal>(4, length / 2), 4);
            });
        if (i > 0) {
            rows << docs::space(5);
        }
        rows << hrow({RowPart{docs::text(e.label, {9, false, kNavy}, {.maxLines = 1, .elide = true}), 120},
                         RowPart{track, RowPart::kFill}, RowPart{docs::space(0), 8},
                         RowPart{docs::text(fmtTzs(e.value) + QStringLiteral("  (") + QString::number(share)
                                         + QStringLiteral("%)"),
                                     {9, true, kNavy}, {Align::Right}),
                             110}},
            VAlign::Center);
    }
    return docs::stack(rows);
}

BlockPtr dailyChart(const QList<DayPoint>& days, const QStringList& labels)
{
    constexpr qreal kHeight = 110;
    constexpr qreal kLabelBox = 30;
    auto labelBlocks = std::make_shared<QList<BlockPtr>>();
    auto labelHeight = std::make_shared<qreal>(0);
    for (const QString& l : labels) {
        labelBlocks->append(l.isEmpty() ? BlockPtr() : docs::text(l, {6, false, kGrey}, {Align::Center}));
    }
    qint64 scale = 1;
    for (const DayPoint& d : days) {
        scale = std::max(scale, d.sales);
    }
    auto measure = [labelBlocks, labelHeight](qreal) {
        qreal h = 0;
        for (const BlockPtr& b : *labelBlocks) {
            if (b) {
                h = std::max(h, b->layout(kLabelBox));
            }
        }
        *labelHeight = h;
        return kHeight;
    };
    auto draw = [days, scale, labelBlocks, labelHeight](QPainter& p, const QRectF& r) {
        const qsizetype n = days.size();
        if (n == 0) {
            return;
        }
        const qreal column = r.width() / static_cast<qreal>(n);
        const qreal barBottom = r.bottom() - *labelHeight - 2;
        p.setPen(Qt::NoPen);
        for (qsizetype i = 0; i < n; ++i) {
            const DayPoint& d = days[i];
            const qreal height
                = static_cast<qreal>(std::max<qint64>(d.sales, 0)) * 90.0 / static_cast<qreal>(scale) + 1;
            const qreal left = r.left() + static_cast<qreal>(i) * column;
            p.setBrush(d.profit < 0 ? kRed : kNavy);
            p.drawRect(QRectF(left + 0.8, barBottom - height, std::max<qreal>(column - 1.6, 0.2), height));
            if (i < labelBlocks->size() && (*labelBlocks)[i]) {
                (*labelBlocks)[i]->paint(p, QPointF(left + column / 2 - kLabelBox / 2, barBottom + 2));
            }
        }
    };
    return docs::custom(measure, draw);
}

} // namespace tendaro::report_pdf
