/*
 * Feeds and paints two lists: customers with their debts, and the sales of one customer. Each
 * model owns a vector of rows and serves plain texts through data(). Its delegate casts the
 * index's model back to the concrete type and reads the whole row with rowAt(), so it paints only
 * when that model is set on the view directly, with no proxy between. A row's height comes from
 * sizeHint(), and paint() then lays everything out inside option.rect with fixed offsets, so the
 * two must be changed together. Customer rows are swapped as a whole by reset(), while history
 * rows are fixed at construction.
 */
#include "features/more/customers_rows.h"

#include "core/reports/report_data.h"
#include "core/theme/colors.h"
#include "core/theme/fonts.h"
#include "core/theme/theme.h"
#include "widgets/avatar_badge.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace tendaro::more {

namespace {

namespace color = ui::color;

constexpr int kSideMargin = 16;
constexpr int kGap = 5;
constexpr int kPadding = 14;
constexpr int kSquare = 46;
constexpr int kSquareRadius = 12;
constexpr int kCardRadius = 14;
constexpr int kRowHeight = 76;
// Added to the row height for a customer with an address, which paint() draws as a third text
// line.
constexpr int kAddressExtra = 18;
constexpr int kPillHeight = 26;
constexpr int kHistoryHeight = 78;
constexpr int kTintAlpha = 26; // about 10 %

QString debtPill(qint64 debt)
{
    return fmtTzs(debt) + QStringLiteral(" TZS");
}

// An address of blanks alone counts as absent, while any other comes back untrimmed. The optional
// is dereferenced only when it holds a value, because a missing one is first turned into an empty
// text and takes the other branch.
QString presentAddress(const Customer& customer)
{
    return customer.address.value_or(QString()).trimmed().isEmpty() ? QString() : *customer.address;
}

// Cuts the text with an ellipsis to the box width, measured in the font it is drawn with. The
// painter keeps this font and pen afterwards, so a caller that draws a shape next must set its own
// pen.
void drawText(
    QPainter* painter, const QRect& box, int flags, const QString& text, const QFont& font, const QColor& ink)
{
    painter->setFont(font);
    painter->setPen(ink);
    const QString shown = QFontMetrics(font).elidedText(text, Qt::ElideRight, box.width());
    painter->drawText(box, flags, shown);
}

} // namespace

QString customerLetter(const QString& name)
{
    return ui::avatarLetter(name, QStringLiteral("?"));
}

// ---- the customer rows -----------------------------------------------------------

CustomerListModel::CustomerListModel(QObject* parent)
    : QAbstractListModel(parent)
{ }

// The begin and end calls must enclose the swap so that attached views drop their old indexes and
// read the new count. References obtained from rowAt() before the call are invalid after it.
void CustomerListModel::reset(std::vector<CustomerRow> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

// A valid parent is a row, and rows of a flat list have no children, hence 0.
int CustomerListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant CustomerListModel::data(const QModelIndex& index, int role) const
{
    // rowAt() indexes the vector unchecked, so the range is tested first: with 3 rows, 0 to 2 pass
    // and 3 gives an empty value.
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const CustomerRow& row = rowAt(index.row());
    if (role == Qt::DisplayRole) {
        return row.customer->name;
    }
    if (role == kRowTextsRole) {
        QStringList texts{customerLetter(row.customer->name), row.customer->name, row.customer->phone};
        const QString address = presentAddress(*row.customer);
        if (!address.isEmpty()) {
            texts << address;
        }
        // The list has three to six entries, so positions after the phone are not fixed: the pill
        // is at index 3 without an address and at 4 with one.
        if (row.owes) {
            texts << debtPill(row.debt) << QStringLiteral("Ana deni");
        }
        return texts;
    }
    return {};
}

CustomerRowDelegate::CustomerRowDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{ }

// Heights differ by row: 76 + 2 * 5 = 86 without an address and 76 + 18 + 10 = 104 with one. A
// view using this delegate must therefore not be set to uniform item sizes.
QSize CustomerRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* model = qobject_cast<const CustomerListModel*>(index.model());
    const bool address = model && !presentAddress(*model->rowAt(index.row()).customer).isEmpty();
    return QSize(option.rect.width(), kRowHeight + (address ? kAddressExtra : 0) + 2 * kGap);
}

// Works from both ends of the card towards the middle: the letter square fixes the left edge, the
// pill or arrow fixes the right edge, and the texts are cut to what remains.
void CustomerRowDelegate::paint(
    QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* model = qobject_cast<const CustomerListModel*>(index.model());
    if (!model) {
        return;
    }
    const CustomerRow& row = model->rowAt(index.row());
    const Customer& customer = *row.customer;
    const QColor accent = color::of(row.owes ? color::kRed : color::kNavy);
    // Paired with restore() at the end, since the view goes on using the same painter for the next
    // rows.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

    // The extra half pixel centres the 1 px outline on whole pixels; without it antialiasing would
    // smear the line over two.
    const QRectF card
        = QRectF(option.rect).adjusted(kSideMargin + 0.5, kGap + 0.5, -kSideMargin - 0.5, -kGap - 0.5);
    const bool hovered = option.state.testFlag(QStyle::State_MouseOver);
    painter->setBrush(color::of(hovered ? color::kTileHover : color::kWhite));
    painter->setPen(QPen(row.owes ? color::of(color::kRed, 90) : color::of(color::kDivider), 1));
    painter->drawRoundedRect(card, kCardRadius, kCardRadius);

    // The letter square.
    const QRectF square(card.left() + kPadding, card.center().y() - kSquare / 2.0, kSquare, kSquare);
    painter->setPen(Qt::NoPen);
    painter->setBrush(row.owes ? color::of(color::kRed, kTintAlpha) : color::of(color::kNavyTint));
    painter->drawRoundedRect(square, kSquareRadius, kSquareRadius);
    painter->setFont(ui::styleFont(19, QFont::Bold));
    painter->setPen(accent);
    painter->drawText(square, Qt::AlignCenter, customerLetter(customer.name));

    // The right end: the debt pill with "Ana deni", or an arrow.
    int rightEdge = static_cast<int>(card.right()) - kPadding;
    // rightEdge moves left past whatever is drawn here, plus a gap of 10, and so becomes the limit
    // for the texts below.
    if (row.owes) {
        const QFont pillFont = ui::styleFont(13, QFont::Bold);
        const QString pill = debtPill(row.debt);
        // The 20 leaves 10 px at each end: a text 80 px wide gets a pill of 100.
        const int pillWidth = QFontMetrics(pillFont).horizontalAdvance(pill) + 20;
        // The pill sits mostly above the centre to leave room for the note. In an 86 px row at the
        // top of the view the centre is 43, so the pill spans 19 to 45 and the note 48 to 64.
        const QRectF pillRect(
            rightEdge - pillWidth, card.center().y() - kPillHeight + 2, pillWidth, kPillHeight);
        painter->setBrush(color::of(color::kRed, kTintAlpha));
        painter->drawRoundedRect(pillRect, kPillHeight / 2.0, kPillHeight / 2.0);
        drawText(painter, pillRect.toRect(), Qt::AlignCenter, pill, pillFont, accent);
        const QRect note(static_cast<int>(pillRect.left()), static_cast<int>(pillRect.bottom()) + 3,
            static_cast<int>(pillRect.width()), 16);
        drawText(painter, note, Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("Ana deni"),
            ui::styleFont(11, QFont::DemiBold), accent);
        rightEdge = static_cast<int>(pillRect.left()) - 10;
    } else {
        const int arrow = 14;
        painter->drawPixmap(
            QRect(rightEdge - arrow, static_cast<int>(card.center().y()) - arrow / 2, arrow, arrow),
            ui::iconPixmap(u"arrow_forward_ios", arrow, color::of(color::kFaintInk)));
        rightEdge -= arrow + 10;
    }

    // The texts.
    const int left = static_cast<int>(square.right()) + 12;
    // A wide pill in a narrow view can leave less than nothing, so the width stops at 0 instead of
    // going negative.
    const int width = std::max(0, rightEdge - left);
    const QString address = presentAddress(customer);
    const int lines = address.isEmpty() ? 2 : 3;
    const int lineHeight = 20;
    // Centres the block of lines on the card. Two lines in an 86 px row start at 43 - 20 = 23;
    // three in a 104 px row start at 52 - 30 = 22.
    int y = static_cast<int>(card.center().y()) - lines * lineHeight / 2;
    drawText(painter, QRect(left, y, width, lineHeight), Qt::AlignLeft | Qt::AlignVCenter, customer.name,
        ui::styleFont(15, QFont::Bold), accent);
    y += lineHeight;
    drawText(painter, QRect(left, y, width, lineHeight), Qt::AlignLeft | Qt::AlignVCenter, customer.phone,
        ui::styleFont(13, QFont::Normal), color::of(color::kMutedInk));
    if (!address.isEmpty()) {
        y += lineHeight;
        drawText(painter, QRect(left, y, width, lineHeight), Qt::AlignLeft | Qt::AlignVCenter, address,
            ui::styleFont(12, QFont::Normal), color::of(color::kFaintInk));
    }
    painter->restore();
}

// ---- the detail sheet's history --------------------------------------------------------

CustomerHistoryModel::CustomerHistoryModel(std::vector<CustomerSaleRow> rows, QObject* parent)
    : QAbstractListModel(parent)
    , m_rows(std::move(rows))
{ }

int CustomerHistoryModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant CustomerHistoryModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const CustomerSaleRow& row = rowAt(index.row());
    if (role == Qt::DisplayRole) {
        return row.orderNumber;
    }
    // Always five entries in a fixed order, unlike the customer rows.
    if (role == kRowTextsRole) {
        return QStringList{row.orderNumber, row.summary, row.day, fmtTzs(row.amount) + QStringLiteral(" TZS"),
            row.paid ? QStringLiteral("Imelipwa") : QStringLiteral("Deni")};
    }
    return {};
}

CustomerHistoryDelegate::CustomerHistoryDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{ }

// The same height for every row, which the detail sheet relies on when it turns on uniform item
// sizes for its view.
QSize CustomerHistoryDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    return QSize(option.rect.width(), kHistoryHeight);
}

void CustomerHistoryDelegate::paint(
    QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* model = qobject_cast<const CustomerHistoryModel*>(index.model());
    if (!model) {
        return;
    }
    const CustomerSaleRow& row = model->rowAt(index.row());
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // 4 px of space above and below, plus the half pixel that keeps the outline sharp, so
    // neighbouring outlines are 8 px apart.
    const QRectF card = QRectF(option.rect).adjusted(0.5, 4.5, -0.5, -4.5);
    painter->setBrush(color::of(color::kPageBackground));
    painter->setPen(QPen(color::of(color::kDivider), 1));
    painter->drawRoundedRect(card, 12, 12);

    // The right end: the amount over its badge.
    const QColor badgeInk = color::of(row.paid ? color::kGreen : color::kRed);
    const QString badge = row.paid ? QStringLiteral("Imelipwa") : QStringLiteral("Deni");
    const QFont amountFont = ui::styleFont(14, QFont::Bold);
    const QFont badgeFont = ui::styleFont(11, QFont::DemiBold);
    const QString amount = fmtTzs(row.amount) + QStringLiteral(" TZS");
    const int right = static_cast<int>(card.right()) - 12;
    const int amountWidth = QFontMetrics(amountFont).horizontalAdvance(amount);
    const int top = static_cast<int>(card.top()) + 12;
    drawText(painter, QRect(right - amountWidth, top, amountWidth, 20), Qt::AlignRight | Qt::AlignVCenter,
        amount, amountFont, color::of(color::kNavy));
    const int badgeWidth = QFontMetrics(badgeFont).horizontalAdvance(badge) + 16;
    // The amount's box is 20 high and the badge starts 26 below its top, which leaves 6 px between
    // them.
    const QRectF badgeRect(right - badgeWidth, top + 26, badgeWidth, 20);
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor(badgeInk.red(), badgeInk.green(), badgeInk.blue(), kTintAlpha));
    painter->drawRoundedRect(badgeRect, 10, 10);
    drawText(painter, badgeRect.toRect(), Qt::AlignCenter, badge, badgeFont, badgeInk);

    // The left: order number, summary, day.
    const int left = static_cast<int>(card.left()) + 12;
    // The left column ends 12 px before the wider of amount and badge: with 90 and 60 px it keeps
    // clear of 90. One width serves all three lines, and it never drops below 0.
    const int width = std::max(0, right - std::max(amountWidth, badgeWidth) - 12 - left);
    // The three boxes stack without overlap. With top at 16 they cover 14 to 30, 31 to 51 and 52
    // to 68, inside a card that ends at 73.5.
    drawText(painter, QRect(left, top - 2, width, 16), Qt::AlignLeft | Qt::AlignVCenter, row.orderNumber,
        ui::styleFont(11, QFont::Normal), color::of(color::kFaintInk));
    drawText(painter, QRect(left, top + 15, width, 20), Qt::AlignLeft | Qt::AlignVCenter, row.summary,
        ui::styleFont(14, QFont::DemiBold), color::of(color::kInk));
    drawText(painter, QRect(left, top + 36, width, 16), Qt::AlignLeft | Qt::AlignVCenter, row.day,
        ui::styleFont(12, QFont::Normal), color::of(color::kMutedInk));
    painter->restore();
}

} // namespace tendaro::more
