/*
 * Turns the ledger's products into plain row values and paints them as cards without a widget per
 * product. `goodsRows` and `serviceRows` settle all texts and colours up front, so painting needs
 * no ledger. `StockRowsView::setRows` passes the rows to its model, and the delegate then reads
 * them from that model by row number. The view is fixed at the full height of its rows and never
 * scrolls itself.
 */
#include "features/more/stock_rows.h"

#include "core/reports/report_data.h"
#include "core/state/business_state.h"
#include "core/theme/report_colors.h"
#include "core/theme/theme.h"
#include "core/widgets/icon_view.h"

#include <QPainter>
#include <QPainterPath>

namespace tendaro::more {

namespace c = ui::color;
namespace rc = ui::color::report;

namespace {

// Both limits are inclusive. As 7 lies below 14, a brown sub line always carries the days-left
// suffix too.
constexpr qint64 kSoonDays = 14;
constexpr qint64 kVerySoonDays = 7;
constexpr int kPadding = 14;
constexpr int kIcon = 20;

QString tzs(qint64 amount)
{
    return fmtTzs(amount) + QStringLiteral(" TZS");
}

} // namespace

// A product that is not a service and is not tracked lands in neither this list nor `serviceRows`.
QList<StockRow> goodsRows(const BusinessState& business)
{
    QList<StockRow> rows;
    for (const auto& p : business.products()) {
        if (p->isService() || !p->trackStock) {
            continue;
        }
        // Without a value the row gets no suffix and keeps the grey sub line.
        const std::optional<qint64> d = business.daysLeft(*p);
        const bool low = business.isLowStock(*p);
        StockRow r;
        r.name = p->name;
        r.sub = p->category;
        if (d && *d <= kSoonDays) {
            r.sub += QStringLiteral(" · itaisha ~siku ") + QString::number(*d);
        }
        // With 15 days left there is no suffix, with 10 a grey one, with 7 a brown one.
        r.subColour = d && *d <= kVerySoonDays ? rc::kBrown : rc::kStockGrey;
        r.stock = QString::number(p->stock) + QLatin1Char(' ') + p->unit;
        // Out of stock reads red as everywhere else, though it is not "low".
        r.stockColour = low || p->stock <= 0 ? rc::kStockRed : c::kNavy;
        r.price = QStringLiteral("Kuuza: ") + tzs(p->sellingPrice);
        // The outline follows `low` alone: a good at 0 that is not low has a red figure but no red
        // border.
        r.outline = low;
        rows.append(r);
    }
    return rows;
}

// Leaves the stock, sub line and colours at their defaults; `paint` branches on `service` before
// it would read them.
QList<StockRow> serviceRows(const BusinessState& business)
{
    QList<StockRow> rows;
    for (const auto& p : business.products()) {
        if (p->isService()) {
            StockRow r;
            r.name = p->name;
            r.price = tzs(p->sellingPrice);
            r.service = true;
            rows.append(r);
        }
    }
    return rows;
}

void StockRowsModel::setRows(QList<StockRow> rows)
{
    // The swap must sit inside the reset, or attached views would go on using the old row count
    // and indexes.
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

int StockRowsModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat, so a valid parent has no children.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant StockRowsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size()) {
        return {};
    }
    const StockRow& r = m_rows.at(index.row());
    // Only the name goes out through roles; the delegate takes the other fields from `rows()`.
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
        return r.name;
    }
    return {};
}

QSize StockRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    // Each row is 62 + 8 = 70 pixels high, the gap being part of the row.
    return QSize(option.rect.width(), kCardHeight + kGap);
}

void StockRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Needs the row model itself: with a proxy model in between, the cast gives null and nothing
    // is painted.
    const auto* model = qobject_cast<const StockRowsModel*>(index.model());
    if (!model || index.row() >= model->rows().size()) {
        return;
    }
    const StockRow& r = model->rows().at(index.row());
    // The painter is shared by all rows, so both ways out below must restore it.
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the 1-pixel outline on pixel centres, which keeps it sharp. The
    // gap under the card stays unpainted.
    const QRectF card = QRectF(option.rect.x(), option.rect.y(), option.rect.width(), kCardHeight)
                            .adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(card, 12, 12);
    p->fillPath(shape, QColor::fromRgba(c::kWhite));
    if (r.outline) {
        QColor outline = QColor::fromRgba(rc::kStockRed);
        outline.setAlphaF(0.3);
        p->setPen(QPen(outline, 1));
        p->drawPath(shape);
    }
    const QRect inner = card.toRect().adjusted(kPadding, 10, -kPadding, -10);
    const int half = inner.height() / 2;
    if (r.service) {
        ui::paintIcon(*p, QRectF(inner.left(), inner.top(), kIcon, inner.height()),
            QStringLiteral("design_services"), kIcon, QColor::fromRgba(c::kNavy));
        p->setFont(ui::styleFont(13.5, QFont::Bold));
        // Measured while the price's bold font is set, as the metrics follow the painter's current
        // font.
        const int priceWidth = p->fontMetrics().horizontalAdvance(r.price);
        p->setPen(QColor::fromRgba(c::kNavy));
        p->drawText(inner, Qt::AlignRight | Qt::AlignVCenter, r.price);
        p->setFont(ui::styleFont(13.5, QFont::Medium));
        const QRect name = inner.adjusted(kIcon + 10, 0, -(priceWidth + 10), 0);
        p->drawText(name, Qt::AlignLeft | Qt::AlignVCenter,
            p->fontMetrics().elidedText(r.name, Qt::ElideRight, name.width()));
        p->restore();
        return;
    }
    const QRect top(inner.left(), inner.top(), inner.width(), half);
    // Takes the height left over by `half`, so an odd pixel is not lost.
    const QRect bottom(inner.left(), inner.top() + half, inner.width(), inner.height() - half);
    p->setFont(ui::styleFont(13.5, QFont::Bold));
    p->setPen(QColor::fromRgba(r.stockColour));
    const int stockWidth = p->fontMetrics().horizontalAdvance(r.stock);
    p->drawText(top, Qt::AlignRight | Qt::AlignVCenter, r.stock);
    p->setFont(ui::styleFont(11.5, QFont::Normal));
    p->setPen(QColor::fromRgba(rc::kStockGrey));
    const int priceWidth = p->fontMetrics().horizontalAdvance(r.price);
    p->drawText(bottom, Qt::AlignRight | Qt::AlignVCenter, r.price);
    // Both lines give up the wider of the two right-hand texts plus 10. With a stock text of 50
    // and a price of 110, name and sub line each end 120 pixels before the right edge.
    const int rightWidth = std::max(stockWidth, priceWidth) + 10;
    p->setFont(ui::styleFont(13.5, QFont::DemiBold));
    p->setPen(QColor::fromRgba(c::kNavy));
    const QRect name = top.adjusted(0, 0, -rightWidth, 0);
    p->drawText(name, Qt::AlignLeft | Qt::AlignVCenter,
        p->fontMetrics().elidedText(r.name, Qt::ElideRight, name.width()));
    p->setFont(ui::styleFont(11.5, QFont::Normal));
    p->setPen(QColor::fromRgba(r.subColour));
    const QRect sub = bottom.adjusted(0, 0, -rightWidth, 0);
    p->drawText(sub, Qt::AlignLeft | Qt::AlignVCenter,
        p->fontMetrics().elidedText(r.sub, Qt::ElideRight, sub.width()));
    p->restore();
}

StockRowsView::StockRowsView(QWidget* parent)
    : QListView(parent)
    , m_model(new StockRowsModel(this))
{
    setModel(m_model);
    setItemDelegate(new StockRowDelegate(this));
    // Lets the view measure one row instead of each one. It holds only while `sizeHint` gives the
    // same height for every row.
    setUniformItemSizes(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    setStyleSheet(QStringLiteral("background: transparent;"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void StockRowsView::setRows(QList<StockRow> rows)
{
    // Counted before the move, after which `rows` can no longer be relied on. Three rows give 3 *
    // 70 - 8 = 202 pixels; zero is handled apart, as the formula would give -8.
    const int n = static_cast<int>(rows.size());
    m_model->setRows(std::move(rows));
    // The last card needs no gap below it.
    setFixedHeight(
        n == 0 ? 0 : n * (StockRowDelegate::kCardHeight + StockRowDelegate::kGap) - StockRowDelegate::kGap);
}

} // namespace tendaro::more
