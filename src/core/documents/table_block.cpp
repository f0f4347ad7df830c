// Tables: columns sized by their content, split between rows with the
// header row repeated.
#include "core/documents/blocks.h"

#include <QPainter>

#include <algorithm>
#include <numeric>

namespace tendaro::docs {

namespace {

struct TableRowCells
{
    QList<BlockPtr> cells;
    qreal height = 0;
};

// The whole table measured at one width. Parts made by split share it, with rows still numbered
// from the table's first.
struct TableLayout
{
    qreal width = -1;
    QList<qreal> columnWidths;
    TableRowCells header;
    QList<TableRowCells> rows;
};

// Shows the rows from_ up to but not including to_ of a table, under its headings. layout must run
// before split or paint, which do nothing without it; collectText reads the given strings and
// needs no layout.
class TableBlock final : public Block
{
public:
    explicit TableBlock(std::shared_ptr<const TableSpec> spec)
        : spec_(std::move(spec))
        , to_(static_cast<int>(spec_->rows.size()))
    { }

    qreal layout(qreal width) override
    {
        // A new width replaces this part's layout rather than changing the shared one, so other
        // parts keep theirs.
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
            // `r` counts from the start of the whole table, so the stripes carry on unbroken in
            // the next part. Even rows get a hairline instead, drawn inside the row's height.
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
        // Headings count first because each part repeats them. With headings of 20, rows of 15 and
        // a height of 60, two rows fit (50) and a third would reach 65, so the cut falls after
        // two. The 0.001 absorbs rounding in the sums.
        qreal used = spec_->headings.isEmpty() ? 0 : laid_->header.height;
        int cut = from_;
        while (cut < to_ && used + laid_->rows[cut].height <= height + 0.001) {
            used += laid_->rows[cut].height;
            ++cut;
        }
        // No split when not even one row fits or when all of them do; both parts must hold a row.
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
        // The width is shared out in proportion to each column's widest unwrapped text plus
        // padding, so columns stretch or shrink together: natural widths 60 and 40 become 120 and
        // 80 at width 200, or 30 and 20 at width 50, where text may wrap.
        const qreal total = std::accumulate(natural.begin(), natural.end(), 0.0);
        for (qreal n : natural) {
            out.columnWidths.append(total > 0 ? width * n / total : 0);
        }
        auto makeRow = [&](const QStringList& cells, const TextStyle& style, bool header) {
            TableRowCells row;
            for (int c = 0; c < count; ++c) {
                // Short rows are filled up with empty cells to the longest row's count.
                const QString t = c < cells.size() ? cells[c] : QString();
                auto cell = docs::text(t, style, {header ? headerAlign(c) : bodyAlign(c)});
                // Laying out gives the cell's height, and a text block paints nothing before it.
                // At least 1 point is left when padding uses up the column.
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
        // The copy shares the specification and the layout, so cutting shapes no text again and
        // the columns keep their widths from part to part.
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

BlockPtr table(TableSpec spec)
{
    return std::make_shared<TableBlock>(std::make_shared<const TableSpec>(std::move(spec)));
}

} // namespace tendaro::docs
