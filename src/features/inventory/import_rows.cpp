/*
 * Shows the parsed rows of an import as a list of painted cards. setRows replaces the model's
 * whole content, and the delegate then reads the full ParsedRow through the model's row() instead
 * of going through the roles. sizeHint and paint both take their geometry from layoutFor, which is
 * what keeps the row heights and the drawn content in step; a spacing or font change has to reach
 * both. The delegate works with ImportRowsModel alone, so an index from a proxy model gets no size
 * and no painting.
 */
#include "features/inventory/import_rows.h"

#include "core/theme/colors.h"
#include "core/theme/metrics.h"
#include "core/theme/theme.h"
#include "core/widgets/icon_view.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace tendaro::inventory {

using namespace tendaro::ui;

namespace {

constexpr int kSideMargin = 16; // between the list's edge and a card
constexpr int kCardGap = 8; // below each card
constexpr int kPadding = 12;
constexpr int kHeaderHeight = 24;
constexpr int kMarkSize = 20;
constexpr int kBadgePadding = 6;
constexpr int kPairGapX = 20;
constexpr int kPairGapY = 8;
constexpr int kSectionGap = 10;
constexpr int kProblemPadding = 8;
constexpr int kProblemRadius = 8;
constexpr int kBadgeRadius = 6;
constexpr qreal kProblemTint = 0.08;
constexpr int kAdvanceSlack = 2;

// `rgba` laid thinly over white: the pale fill of a coloured box.
QColor paleOf(QRgb rgba, qreal share)
{
    const QColor c = color::of(rgba);
    // Mixes one channel with white. At a share of 0.08 a channel of 0 becomes 255 - 255 * 0.08 =
    // 234.6, rounded to 235, while 255 stays 255. The result is opaque, so nothing beneath shows
    // through.
    auto mix = [share](int channel) { return qRound(255 - (255 - channel) * share); };
    return QColor(mix(c.red()), mix(c.green()), mix(c.blue()));
}

// The font as a painter on `widget` uses it: resolved against the widget's.
QFont on(const QFont& font, const QWidget* widget)
{
    // Attributes set explicitly on the font win and the others come from the widget. Measuring
    // without this step could use another size or family than the painting does.
    return widget ? font.resolve(widget->font()) : font;
}

} // namespace

ImportRowsModel::ImportRowsModel(QObject* parent)
    : QAbstractListModel(parent)
{ }

// Takes the list by value, so a caller can move it in without a copy.
void ImportRowsModel::setRows(QList<ParsedRow> rows)
{
    // The rows may change only between these two calls. The reset tells the views to drop their
    // indexes, selection and cached sizes.
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

int ImportRowsModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat: a valid parent is itself a row, and rows have no children.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant ImportRowsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size()) {
        return {};
    }
    const ParsedRow& r = m_rows[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        return r.name;
    case LineRole:
        return r.line;
    case ValidRole:
        return r.isValid();
    case ErrorRole:
        // A row without an error gives an empty string, not an invalid variant.
        return r.error.value_or(QString());
    default:
        return {};
    }
}

// The measured geometry of one card, worked out afresh for each size request and each painting.
// The entries of `pairs` match pairsOf in number and order, because paint walks both with the same
// index.
struct ImportRowDelegate::Layout
{
    QList<QRect> pairs; // label and value together, relative to the card's inside
    QRect problem; // empty for a valid row
    int height = 0; // the card's, without the gap below it
};

// The fonts are kept as members so that measuring and painting start from the same ones; the
// heavier weights must be set here, before either happens.
ImportRowDelegate::ImportRowDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
    , m_badge(styleFont(TextStyle::Caption))
    , m_name(styleFont(TextStyle::BodyStrong))
    , m_label(styleFont(TextStyle::Caption))
    , m_value(styleFont(TextStyle::Small))
    , m_problem(styleFont(TextStyle::Small))
{
    m_badge.setWeight(QFont::DemiBold);
    m_value.setWeight(QFont::DemiBold);
}

// The order here is the order on the card. Numbers are written without digit grouping, and an
// empty category or unit still keeps its place under its label.
QList<std::pair<QString, QString>> ImportRowDelegate::pairsOf(const ParsedRow& row)
{
    return {
        {QStringLiteral("Idadi"), QString::number(row.quantity)},
        {QStringLiteral("Kununua"), QString::number(row.buyingPrice) + QStringLiteral(" TZS")},
        {QStringLiteral("Kuuza"), QString::number(row.sellingPrice) + QStringLiteral(" TZS")},
        {QStringLiteral("Kundi"), row.category},
        {QStringLiteral("Kipimo"), row.unit},
    };
}

// Flows the pairs from left to right and starts a new line when the next one does not fit, then
// puts the problem box below them. Positions count from the inside of the card, after its padding,
// so paint has to shift them by its origin.
ImportRowDelegate::Layout ImportRowDelegate::layoutFor(
    const ParsedRow& row, int width, const QWidget* device) const
{
    Layout out;
    // Takes off the margins and the padding on both sides: a width of 400 leaves 400 - 32 - 24 =
    // 344. The floor of 1 keeps the width positive in a very narrow view.
    const int inner = std::max(1, width - 2 * kSideMargin - 2 * kPadding);
    const QFontMetrics label(on(m_label, device), device);
    const QFontMetrics value(on(m_value, device), device);
    const int pairHeight = label.height() + 2 + value.height();
    int x = 0;
    int y = kHeaderHeight + kSectionGap;
    for (const auto& [l, v] : pairsOf(row)) {
        // The advances are rounded; the slack keeps a text that fits from being elided.
        const int w = std::min(
            inner, std::max(label.horizontalAdvance(l), value.horizontalAdvance(v)) + kAdvanceSlack);
        // With 344 inside and pairs 40, 90, 90 and 70 wide, they start at 0, 60, 170 and 280. The
        // last would end at 350, so it moves to the next line. The test for x > 0 keeps a pair
        // that fills the whole width from leaving an empty line above itself.
        if (x > 0 && x + w > inner) {
            x = 0;
            y += pairHeight + kPairGapY;
        }
        out.pairs.append(QRect(x, y, w, pairHeight));
        x += w + kPairGapX;
    }
    // y has moved only at line breaks so far, so the height of the last line is still to be added.
    y += pairHeight;
    if (row.error) {
        const QFontMetrics problem(on(m_problem, device), device);
        // The tall rectangle is only a limit for the wrapping; the height used is that of the
        // returned bounds. The width leaves out the box's own padding, as the drawing does.
        const QRect text = problem.boundingRect(
            QRect(0, 0, inner - 2 * kProblemPadding, 10'000), Qt::TextWordWrap, *row.error);
        y += kSectionGap;
        out.problem = QRect(0, y, inner, text.height() + 2 * kProblemPadding);
        y += out.problem.height();
    }
    // Adds the padding above and below. With pairs 34 high on a single line and no error, y is 24
    // + 10 + 34 = 68 and the card is 92 high.
    out.height = y + 2 * kPadding;
    return out;
}

QSize ImportRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* model = qobject_cast<const ImportRowsModel*>(index.model());
    if (model == nullptr) {
        return {};
    }
    // Wrapping needs a width to work with, so 400 stands in when the option brings none.
    const int width = option.rect.width() > 0 ? option.rect.width() : 400;
    // The gap is part of the row but not of the card, so paint leaves that strip at the bottom
    // empty.
    return QSize(width, layoutFor(model->row(index.row()), width, option.widget).height + kCardGap);
}

void ImportRowDelegate::paint(
    QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* model = qobject_cast<const ImportRowsModel*>(index.model());
    if (model == nullptr) {
        return;
    }
    const ParsedRow& row = model->row(index.row());
    const Layout layout = layoutFor(row, option.rect.width(), option.widget);
    // The view uses one painter for many rows, so pens, fonts and hints must be put back. The
    // early return above comes before the save and keeps the two balanced.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

    // The half pixel puts the 1 pixel outline on pixel centres, and the size is reduced by 1 so
    // the right and bottom lines stay inside the card.
    const QRectF card(option.rect.left() + kSideMargin + 0.5, option.rect.top() + 0.5,
        option.rect.width() - 2 * kSideMargin - 1, layout.height - 1);
    painter->setPen(QPen(color::of(row.isValid() ? color::kDivider : color::kRed), 1));
    painter->setBrush(color::of(color::kWhite));
    painter->drawRoundedRect(card, radius::kCard - 4, radius::kCard - 4);

    const QPoint origin(option.rect.left() + kSideMargin + kPadding, option.rect.top() + kPadding);
    const int inner = option.rect.width() - 2 * kSideMargin - 2 * kPadding;

    // Header: badge, name, mark.
    const QString badge = QStringLiteral("#") + QString::number(row.line);
    const QFontMetrics badgeMetrics(on(m_badge, option.widget), option.widget);
    // The badge grows with its number, and the name's start is taken from its right edge further
    // down.
    const int badgeWidth = badgeMetrics.horizontalAdvance(badge) + 2 * kBadgePadding;
    const QRect badgeRect(origin.x(), origin.y() + 2, badgeWidth, kHeaderHeight - 4);
    painter->setPen(Qt::NoPen);
    painter->setBrush(color::of(color::kRootPageBackground).darker(104));
    painter->drawRoundedRect(badgeRect, kBadgeRadius, kBadgeRadius);
    painter->setFont(on(m_badge, option.widget));
    painter->setPen(color::of(color::kMutedInk));
    painter->drawText(badgeRect, Qt::AlignCenter, badge);

    const QRect markRect(
        origin.x() + inner - kMarkSize, origin.y() + (kHeaderHeight - kMarkSize) / 2, kMarkSize, kMarkSize);
    paintIcon(*painter, markRect, row.isValid() ? QStringLiteral("check_circle") : QStringLiteral("error"),
        kMarkSize, color::of(row.isValid() ? color::kGreen : color::kRed));

    // The name starts 10 pixels after the badge and stops 8 before the mark. With the badge ending
    // at 60 and the mark starting at 340, it begins at 70 and is 262 wide, ending at 332.
    const QRect nameRect(
        badgeRect.right() + 10, origin.y(), markRect.left() - badgeRect.right() - 18, kHeaderHeight);
    painter->setFont(on(m_name, option.widget));
    painter->setPen(color::of(color::kNavy));
    painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(on(m_name, option.widget), option.widget)
            .elidedText(row.name, Qt::ElideRight, nameRect.width()));

    // Label-over-value pairs.
    const QFontMetrics labelMetrics(on(m_label, option.widget), option.widget);
    const QFontMetrics valueMetrics(on(m_value, option.widget), option.widget);
    const auto pairs = pairsOf(row);
    for (qsizetype i = 0; i < pairs.size(); ++i) {
        // The index fits both lists because layoutFor built its rectangles from the same pairsOf
        // call on the same row.
        const QRect r = layout.pairs[i].translated(origin);
        painter->setFont(on(m_label, option.widget));
        painter->setPen(color::of(color::kMutedInk));
        painter->drawText(QRect(r.left(), r.top(), r.width(), labelMetrics.height()), Qt::AlignLeft,
            labelMetrics.elidedText(pairs[i].first, Qt::ElideRight, r.width()));
        painter->setFont(on(m_value, option.widget));
        painter->setPen(color::of(color::kInk));
        // The value sits one label height plus 2 below the top, the same sum that made up
        // pairHeight in layoutFor.
        painter->drawText(
            QRect(r.left(), r.top() + labelMetrics.height() + 2, r.width(), valueMetrics.height()),
            Qt::AlignLeft, valueMetrics.elidedText(pairs[i].second, Qt::ElideRight, r.width()));
    }

    // Tests the same optional as layoutFor, which fills the problem rectangle only in that case.
    if (row.error) {
        const QRect box = layout.problem.translated(origin);
        painter->setPen(Qt::NoPen);
        painter->setBrush(paleOf(color::kRed, kProblemTint));
        painter->drawRoundedRect(box, kProblemRadius, kProblemRadius);
        painter->setFont(on(m_problem, option.widget));
        painter->setPen(color::of(color::kRed));
        // Uses the flag and the inner width of the measurement, so the lines break where they were
        // counted and the text fills the box exactly.
        painter->drawText(box.adjusted(kProblemPadding, kProblemPadding, -kProblemPadding, -kProblemPadding),
            Qt::TextWordWrap, *row.error);
    }
    painter->restore();
}

} // namespace tendaro::inventory
