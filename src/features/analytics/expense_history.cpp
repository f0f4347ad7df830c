/*
 * Flattens day groups into one list of rows, headers and expense tiles, and paints them.
 * setGroups() on the view refills the model and then fixes the view's height to the sum of
 * rowHeight() over the rows; the delegate's sizeHint() uses the same rowHeight(), so the list fits
 * without scrolling of its own. Delegate and click handler read rows() directly rather than
 * data(). A click on a tile goes out as expenseActivated(), one on a header is ignored.
 */
#include "features/analytics/expense_history.h"

#include "core/reports/report_data.h"
#include "core/theme/colors.h"
#include "core/theme/fonts.h"
#include "core/theme/theme.h"
#include "core/widgets/double_click_taps.h"
#include "core/widgets/icon_view.h"

#include <QPainter>

namespace tendaro::analytics {

using namespace tendaro::ui;

namespace {
constexpr int kPad = 14;
constexpr int kTile = 40;
constexpr int kTintAlpha = 30;
} // namespace

// ---- model ----------------------------------------------------------------------------

void ExpenseHistoryModel::setGroups(const std::vector<DayGroup>& groups, const DateTime& now)
{
    beginResetModel();
    m_rows.clear();
    // One header per group plus its tiles: groups of 3 and 1 expenses reserve 6 rows.
    size_t n = groups.size();
    for (const DayGroup& g : groups) {
        n += static_cast<size_t>(g.items.size());
    }
    m_rows.reserve(n);
    for (const DayGroup& g : groups) {
        // front() needs a group with at least one expense. groupByDay() guarantees that, as it
        // creates a group only while adding an expense to it.
        m_rows.push_back(Row{true, dayLabel(g.items.front()->date, now), g.sum, nullptr});
        for (const ExpensePtr& e : g.items) {
            m_rows.push_back(Row{false, QString(), 0, e});
        }
    }
    endResetModel();
}

int ExpenseHistoryModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant ExpenseHistoryModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || role != Qt::DisplayRole) {
        return {};
    }
    const Row& r = m_rows[static_cast<size_t>(index.row())];
    return r.header ? r.label : r.expense->category;
}

// ---- delegate -------------------------------------------------------------------------

int ExpenseHistoryDelegate::rowHeight(const ExpenseHistoryModel::Row& row)
{
    // paint() lays out its lines for exactly these heights, and the view adds them up, so a change
    // here has to be made in paint() too.
    if (row.header) {
        return kHeaderHeight;
    }
    return row.expense->note && !row.expense->note->isEmpty() ? kTileWithNoteHeight : kTileHeight;
}

QSize ExpenseHistoryDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* model = qobject_cast<const ExpenseHistoryModel*>(index.model());
    if (!model) {
        return QStyledItemDelegate::sizeHint(option, index);
    }
    return QSize(option.rect.width(), rowHeight(model->rows()[static_cast<size_t>(index.row())]));
}

void ExpenseHistoryDelegate::paint(
    QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* model = qobject_cast<const ExpenseHistoryModel*>(index.model());
    if (!model) {
        return;
    }
    const ExpenseHistoryModel::Row& row = model->rows()[static_cast<size_t>(index.row())];
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const QRect r = option.rect;
    if (row.header) {
        QFont f = styleFont(13, QFont::Bold);
        p->setFont(f);
        p->setPen(color::of(color::kMutedInk));
        // The top inset of 10 centres the text in the lower 30 of the header's 40 px.
        p->drawText(r.adjusted(4, 10, -4, 0), Qt::AlignLeft | Qt::AlignVCenter, row.label);
        p->setPen(color::of(color::kRed));
        p->drawText(r.adjusted(4, 10, -4, 0), Qt::AlignRight | Qt::AlignVCenter,
            fmtTzs(row.sum) + QStringLiteral(" TZS"));
        p->restore();
        return;
    }
    const Expense& e = *row.expense;
    // The half pixels put the 1 px outline on whole pixels. With 3.5 px cut at top and bottom, a
    // 64 px row holds a card 57 px high, and neighbouring cards are 7 px apart.
    const QRectF card = QRectF(r).adjusted(0.5, 3.5, -0.5, -3.5);
    p->setPen(QPen(color::of(color::kDivider), 1));
    p->setBrush(
        option.state & QStyle::State_MouseOver ? color::of(color::kTileHover) : color::of(color::kWhite));
    p->drawRoundedRect(card, 12, 12);
    const QRgb tint = categoryColor(e.category);
    const QRectF tile(card.left() + kPad - 2, card.center().y() - kTile / 2.0, kTile, kTile);
    p->setPen(Qt::NoPen);
    p->setBrush(color::of(tint, kTintAlpha));
    p->drawRoundedRect(tile, 10, 10);
    paintIcon(*p, tile, categoryIcon(e.category), 22, color::of(tint));

    const QString amount = fmtTzs(e.amount) + QStringLiteral(" TZS");
    QFont bold = styleFont(14, QFont::Bold);
    // The amount is measured first and keeps its full width; the texts are cut to what is left.
    // From a card edge at 0, the tile ends at 52 and the texts start at 64; with a card 400 wide
    // and an amount of 90, 220 remain (400 - 14 - 90 - 12 - 64).
    const int amountWidth = QFontMetrics(bold).horizontalAdvance(amount);
    const qreal left = tile.right() + 12;
    const qreal textWidth = card.right() - kPad - amountWidth - 12 - left;
    p->setFont(bold);
    p->setPen(color::of(color::kRed));
    p->drawText(QRectF(card.right() - kPad - amountWidth, card.top(), amountWidth, card.height()),
        Qt::AlignRight | Qt::AlignVCenter, amount);

    const bool hasNote = e.note && !e.note->isEmpty();
    // Lines start at 10, 31 and, after a note, 48. They end at 48 without a note and at 65 with
    // one, inside cards of 57 and 73 px.
    qreal y = card.top() + 10;
    QFont title = styleFont(14, QFont::DemiBold);
    p->setFont(title);
    p->setPen(color::of(color::kInk));
    p->drawText(QRectF(left, y, textWidth, 20), Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(title).elidedText(e.category, Qt::ElideRight, static_cast<int>(textWidth)));
    y += 21;
    QFont small = styleFont(12, QFont::Normal);
    p->setFont(small);
    if (hasNote) {
        p->setPen(color::of(color::kMutedInk));
        // Line breaks become spaces in a copy, so that the note fits its single line and the
        // expense is unchanged.
        p->drawText(QRectF(left, y, textWidth, 17), Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetrics(small).elidedText(QString(*e.note).replace(QLatin1Char('\n'), QLatin1Char(' ')),
                Qt::ElideRight, static_cast<int>(textWidth)));
        y += 17;
    }
    p->setPen(color::of(color::kFaintInk));
    p->drawText(QRectF(left, y, textWidth, 17), Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(small).elidedText(timeText(e.date) + QStringLiteral(" \u2022 ") + e.recordedBy,
            Qt::ElideRight, static_cast<int>(textWidth)));
    p->restore();
}

// ---- view -----------------------------------------------------------------------------

ExpenseHistoryView::ExpenseHistoryView(QWidget* parent)
    : QListView(parent)
    , m_model(new ExpenseHistoryModel(this))
{
    setObjectName(QStringLiteral("expenseHistory"));
    setModel(m_model);
    setItemDelegate(new ExpenseHistoryDelegate(this));
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    viewport()->setAutoFillBackground(false);
    ui::countDoubleClicksAsTaps(viewport());
    setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    connect(this, &QListView::clicked, this, [this](const QModelIndex& index) {
        // A header row holds no expense, so it has to be sorted out before the pointer is
        // followed. The signal passes a reference to the row's expense; a receiver that keeps it
        // needs a copy, as ExpenseDetailPage makes.
        const auto& rows = m_model->rows();
        if (index.isValid() && static_cast<size_t>(index.row()) < rows.size()) {
            const auto& row = rows[static_cast<size_t>(index.row())];
            if (!row.header) {
                emit expenseActivated(*row.expense);
            }
        }
    });
}

void ExpenseHistoryView::setGroups(const std::vector<DayGroup>& groups, const DateTime& now)
{
    m_model->setGroups(groups, now);
    // A header, a tile with a note and one without make 40 + 80 + 64 = 184 px; no groups make a
    // height of 0.
    int height = 0;
    for (const auto& row : m_model->rows()) {
        height += ExpenseHistoryDelegate::rowHeight(row);
    }
    setFixedHeight(height);
}

QRect ExpenseHistoryView::rowRect(int row) const
{
    // A row outside the model yields an invalid index and thereby an empty rectangle.
    return visualRect(m_model->index(row));
}

} // namespace tendaro::analytics
