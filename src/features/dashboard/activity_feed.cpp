/*
 * Builds the feed of recent shop events, draws it as a list in a bottom sheet, and keeps the mark
 * that tells new entries from seen ones. buildActivity() gathers the events the viewer may see and
 * sorts them newest first; ActivityModel relies on that order to put a heading before each day.
 * ActivityDelegate measures and paints the rows. The mark is one time in the "profile" box:
 * seenAt() reads it, markSeen() moves it to now, and both the unread count and the tint of new
 * rows depend on it.
 */
#include "features/dashboard/activity_feed.h"

#include "core/reports/report_data.h"
#include "core/state/auth_state.h"
#include "core/state/business_state.h"
#include "core/theme/colors.h"
#include "core/theme/fonts.h"
#include "core/theme/theme.h"
#include "core/widgets/bottom_sheet.h"
#include "core/widgets/icon_view.h"
#include "core/widgets/labels.h"
#include "features/common/day_format.h"
#include "models/value_limits.h"
#include "store/morv.h"
#include "store/value.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <exception>

namespace tendaro::dashboard {

namespace {

using namespace std::chrono_literals;

const QString kSeenKey = QStringLiteral("activitySeenAt");
constexpr qint64 kMicrosPerMinute = 60'000'000LL;
constexpr qint64 kReceiverMinutes = 5;

struct LogEntry
{
    QString type;
    std::optional<DateTime> date;
    qint64 amount = 0;
    std::optional<QString> by;
    QString detail;
};

// Takes whole and fractional numbers alike. A fraction is cut towards zero, so 1500.9 gives 1500;
// infinity, NaN and values of other types give 0.
qint64 amountOf(const cloud::FieldValue& v)
{
    if (v.isInteger()) {
        return v.toInteger();
    }
    if (v.isDouble()) {
        const double d = std::trunc(v.toDouble());
        return std::isfinite(d) ? static_cast<qint64>(d) : 0;
    }
    return 0;
}

LogEntry readEntry(const cloud::FieldMap& map)
{
    LogEntry e;
    e.type = map.value(QStringLiteral("type")).toString();
    const cloud::FieldValue* date = map.find(QStringLiteral("date"));
    const QString dateText = date && date->isString() ? date->toString() : QString();
    e.date = DateTime::tryParse(dateText);
    if (e.date) {
        e.date = e.date->toLocal();
    }
    e.amount = amountOf(map.value(QStringLiteral("amount")));
    if (const cloud::FieldValue* by = map.find(QStringLiteral("by")); by && !by->isNull()) {
        e.by = by->toString();
    }
    if (const cloud::FieldValue* detail = map.find(QStringLiteral("detail")); detail && !detail->isNull()) {
        e.detail = detail->toString();
    }
    return e;
}

QString money(qint64 amount)
{
    return fmtTzs(amount);
}

// Compares calendar days in local time, not a distance: 23:50 and 00:10 are twenty minutes apart
// but on different days.
bool sameDay(const DateTime& a, const DateTime& b)
{
    const auto fa = a.toLocal().fields();
    const auto fb = b.toLocal().fields();
    return fa.year == fb.year && fa.month == fb.month && fa.day == fb.day;
}

morv::MorvImpl& storeOr(morv::MorvImpl* store)
{
    return store ? *store : morv::Morv();
}

} // namespace

// Goes through the log, the sales with their payments, the expenses and the stock losses in turn,
// each behind its own rights. An owner passes all these checks; a seller without further rights
// still gets their own sales and the payments on them.
QList<ActivityItem> buildActivity(const BusinessState& business, const AuthState* auth)
{
    const DateTime now = DateTime::now();
    const bool owner = auth && auth->isAdmin();
    const std::optional<AppUser>* user = auth ? &auth->currentUser() : nullptr;
    const SellerPermissions perms
        = user && user->has_value() ? (*user)->permissions : SellerPermissions::none();
    // This name is compared with each sale's sellerName to find the viewer's own sales.
    QString viewerName = user && user->has_value() ? (*user)->ownerName : QString();
    if (viewerName.isEmpty()) {
        viewerName = QStringLiteral("Admin");
    }
    const bool seesOtherSales = owner || perms.canViewOtherSales;
    const bool seesAllDebts = owner || perms.canViewAllDebts;
    // The window is seven times 24 hours back from this moment, not seven calendar days: at 15:00
    // on a Wednesday it begins at 15:00 on the Wednesday before, and that moment still counts.
    const qint64 start = now.add(-std::chrono::hours(24 * 7)).microsecondsSinceEpoch();
    auto inWindow = [start](const DateTime& d) { return d.microsecondsSinceEpoch() >= start; };

    // Without the right the log stays empty. The receiver lookup below searches this same list, so
    // such a viewer does not see who took a payment either.
    QList<LogEntry> log;
    if (owner || perms.canViewTeamActivity) {
        for (const cloud::FieldMap& map : business.activityLog()) {
            log.append(readEntry(map));
        }
    }

    QList<ActivityItem> items;
    for (const LogEntry& e : log) {
        if (!e.date || !inWindow(*e.date)) {
            continue;
        }
        // An amount below 1 is left out of the title, which covers entries whose amount was absent
        // or unreadable.
        const QString amountText = e.amount < 1 ? QString() : QStringLiteral(" TZS ") + money(e.amount);
        const QString actor = e.by.value_or(QStringLiteral("Muuzaji"));
        const QString subtitle = e.detail.isEmpty() ? QStringLiteral("Na ") + actor
                                                    : e.detail + QStringLiteral(" · na ") + actor;
        // Types not handled in this chain give no item. "debt_paid" is one of them: it serves only
        // to name the receiver, as the payment itself comes from the sale.
        if (e.type == QLatin1String("sale_deleted")) {
            items.append(
                {ActivityKind::deleted, *e.date, QStringLiteral("Mauzo yamefutwa") + amountText, subtitle});
        } else if (e.type == QLatin1String("product_deleted")) {
            items.append({ActivityKind::deleted, *e.date, QStringLiteral("Bidhaa imefutwa"), subtitle});
        } else if (e.type == QLatin1String("expense_deleted")) {
            items.append({ActivityKind::deleted, *e.date, QStringLiteral("Matumizi yamefutwa") + amountText,
                subtitle});
        } else if (e.type == QLatin1String("refund")) {
            items.append(
                {ActivityKind::refund, *e.date, QStringLiteral("Bidhaa imerudishwa") + amountText, subtitle});
        } else if (e.type == QLatin1String("cloud_rebuilt") && owner) {
            // The notice whole, as the shell said it.
            items.append({ActivityKind::cloudRebuilt, *e.date,
                QStringLiteral("Nakala ya wingu imejengwa upya"), e.detail});
        }
    }

    // The seller whose "debt_paid" entry has the payment's amount within five
    // whole minutes of it; the first in the log wins.
    auto receiver = [&log](qint64 amount, const DateTime& when) -> std::optional<QString> {
        for (const LogEntry& e : log) {
            if (e.type != QLatin1String("debt_paid") || e.amount != amount || !e.date) {
                continue;
            }
            // The division drops the seconds towards zero, in both directions. A gap of 5 min 59 s
            // counts as 5 and matches; one of 6 min 0 s does not.
            const qint64 minutes
                = (e.date->microsecondsSinceEpoch() - when.microsecondsSinceEpoch()) / kMicrosPerMinute;
            if (minutes >= -kReceiverMinutes && minutes <= kReceiverMinutes) {
                return e.by.value_or(QString());
            }
        }
        return std::nullopt;
    };

    for (const auto& sale : business.countedSales()) {
        const bool own = sale->sellerName == viewerName;
        const QString customer = sale->customerName.value_or(QStringLiteral("Mteja"));
        // Payments are looked at before the sale's own date is checked, since a sale from long ago
        // can have a payment from this week.
        if (seesAllDebts || own) {
            for (const DebtPayment& payment : sale->payments) {
                if (!inWindow(payment.date)) {
                    continue;
                }
                QString subtitle = customer + QStringLiteral(" · ") + sale->productName;
                if (const auto name = receiver(payment.amount, payment.date)) {
                    subtitle += QStringLiteral(" · amepokea ") + *name;
                }
                items.append({ActivityKind::debtPayment, payment.date,
                    QStringLiteral("Deni limelipwa TZS ") + money(payment.amount), subtitle});
            }
        }
        if (!inWindow(sale->date) || !(seesOtherSales || own)) {
            continue;
        }
        const QString seller = sale->sellerName.isEmpty() ? QStringLiteral("Admin") : sale->sellerName;
        // paidAmount includes the later payments, so taking them off leaves what was paid when the
        // sale was made. For a sale of 10,000 with 7,000 paid, 3,000 of it later, the counter got
        // 4,000 and the new debt is shown as 6,000.
        qint64 later = 0;
        for (const DebtPayment& payment : sale->payments) {
            later = figureAdd(later, payment.amount);
        }
        const qint64 atCounter = std::max<qint64>(0, figureSub(sale->paidAmount, later));
        // Later payments prove that the sale began as a debt, even if it is settled by now.
        // Without them it must still be unpaid, have no refund and have something remaining.
        const bool newDebt = !sale->payments.isEmpty()
            || (!sale->paid && sale->refundAmount == 0 && sale->remainingAmount() > 0);
        if (newDebt) {
            items.append({ActivityKind::debt, sale->date,
                QStringLiteral("Deni jipya TZS ") + money(figureSub(sale->amount, atCounter)),
                customer + QStringLiteral(" · ") + seller + QStringLiteral(" · ") + sale->productName});
        } else {
            items.append(
                {ActivityKind::sale, sale->date, QStringLiteral("Mauzo mapya TZS ") + money(sale->amount),
                    seller + QStringLiteral(" · ") + sale->productName});
        }
    }

    if (owner || perms.canRecordExpenses || perms.canViewExpenseReport) {
        // Unlike viewerName, this has no "Admin" fallback: the name goes to the expense filter as
        // the account has it.
        const QString name = user && user->has_value() ? (*user)->ownerName : QString();
        for (const auto& expense : business.expensesVisibleTo(perms.canViewOtherExpenses, owner, name)) {
            if (!inWindow(expense->date)) {
                continue;
            }
            items.append({ActivityKind::expense, expense->date,
                QStringLiteral("Matumizi TZS ") + money(expense->amount),
                expense->category + QStringLiteral(" · ") + expense->recordedBy});
        }
    }

    if (owner || perms.canViewProductReport || perms.canAddStock) {
        for (const StockLoss& loss : business.stockLosses()) {
            if (!inWindow(loss.date)) {
                continue;
            }
            items.append({ActivityKind::stockLoss, loss.date,
                QStringLiteral("Stock imeondolewa: ") + loss.productName + QStringLiteral(" × ")
                    + QString::number(loss.quantity),
                loss.reason + QStringLiteral(" · ") + loss.recordedBy});
        }
    }

    // Newest first. Items of the same moment keep the order they were added in, so the list does
    // not shuffle between two openings.
    std::stable_sort(items.begin(), items.end(), [](const ActivityItem& a, const ActivityItem& b) {
        return a.date.microsecondsSinceEpoch() > b.date.microsecondsSinceEpoch();
    });
    return items;
}

// Without a usable mark the answer is now, so nothing counts as new: this holds for a closed box,
// a value of another type and an exception. An open box with no mark yet gives 24 hours ago, so
// the first opening shows the last day's events as new.
DateTime seenAt(morv::MorvImpl* store)
{
    const DateTime now = DateTime::now();
    try {
        morv::MorvImpl& s = storeOr(store);
        if (!s.isBoxOpen("profile")) {
            return now;
        }
        const morv::Value value = s.box<morv::Value>("profile")->get(kSeenKey.toStdString());
        if (value.isNull()) {
            return now.add(-std::chrono::hours(24));
        }
        if (const auto* ms = value.getIf<std::int64_t>()) {
            return DateTime::fromMillisecondsSinceEpoch(*ms);
        }
    } catch (const std::exception& error) {
        qDebug().noquote() << "Activity seen mark:" << error.what();
    }
    return now;
}

void markSeen(morv::MorvImpl* store)
{
    const qint64 micros = DateTime::now().microsecondsSinceEpoch();
    // Whole milliseconds, rounded down also before 1970.
    const qint64 ms = micros >= 0 ? micros / 1000 : -((-micros + 999) / 1000);
    try {
        morv::MorvImpl& s = storeOr(store);
        s.box<morv::Value>("profile")->put(
            kSeenKey.toStdString(), morv::Value(static_cast<std::int64_t>(ms)));
    } catch (const std::exception& error) {
        // A failed save is only logged, so the feed still opens.
        qDebug().noquote() << "Activity seen mark not saved:" << error.what();
    }
}

// Counts over the same list the sheet shows, with the same rights, so the number does not include
// events the viewer could not find there. The whole feed is built again on each call. An event
// exactly at the mark counts as seen.
int activityUnreadCount(const BusinessState& business, const AuthState* auth, morv::MorvImpl* store)
{
    const qint64 mark = seenAt(store).microsecondsSinceEpoch();
    int n = 0;
    for (const ActivityItem& item : buildActivity(business, auth)) {
        n += item.date.microsecondsSinceEpoch() > mark ? 1 : 0;
    }
    return n;
}

QString dayLabel(const DateTime& date, const DateTime& now)
{
    if (sameDay(date, now)) {
        return QStringLiteral("LEO");
    }
    // Going back 24 hours and comparing days makes an event of 23:50, read at 00:10, already
    // "JANA".
    if (sameDay(date, now.add(-std::chrono::hours(24)))) {
        return QStringLiteral("JANA");
    }
    return fmtDay(date.toLocal());
}

QString hm(const DateTime& date)
{
    const auto f = date.toLocal().fields();
    return QStringLiteral("%1:%2")
        .arg(f.hour, 2, 10, QLatin1Char('0'))
        .arg(f.minute, 2, 10, QLatin1Char('0'));
}

// ---- the sheet's list ----------------------------------------------------------------

ActivityModel::ActivityModel(QList<ActivityItem> items, DateTime previousMark, DateTime now, QObject* parent)
    : QAbstractListModel(parent)
    , m_items(std::move(items))
    , m_mark(previousMark)
{
    // Flattens the items into rows, with a heading row (item -1) wherever the day differs from the
    // item before. Two items of today and one of yesterday give five rows: heading, 0, 1, heading,
    // 2. Items out of date order would repeat headings.
    for (int i = 0; i < m_items.size(); ++i) {
        if (i == 0 || !sameDay(m_items[i].date, m_items[i - 1].date)) {
            m_rows.append({dayLabel(m_items[i].date, now), -1});
        }
        m_rows.append({QString(), i});
    }
}

int ActivityModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: rows have no children, so a valid parent gets 0.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant ActivityModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size()) {
        return {};
    }
    const Row& row = m_rows[index.row()];
    switch (role) {
    case HeaderRole:
        return row.header;
    case ItemIndexRole:
        return row.item;
    case IsNewRole:
        // Heading rows carry -1, so the check must come before m_items is indexed.
        return row.item >= 0 && m_items[row.item].date.isAfter(m_mark);
    case Qt::DisplayRole:
        return row.item >= 0 ? m_items[row.item].title : row.header;
    default:
        return {};
    }
}

QStringList ActivityModel::headers() const
{
    QStringList out;
    for (const Row& row : m_rows) {
        if (row.item < 0) {
            out << row.header;
        }
    }
    return out;
}

namespace {

// sizeHint() and paint() must agree on these sizes. The gap is part of a row's height and is left
// unpainted below its card.
constexpr int kHeaderHeight = 34;
constexpr int kTileHeight = 78;
constexpr int kTileGap = 8;
constexpr int kIconTile = 40;

struct KindLook
{
    // Points at a string literal, which lives as long as the program, so the struct can be copied
    // freely.
    const char16_t* icon;
    QRgb accent;
};

KindLook lookOf(ActivityKind kind)
{
    switch (kind) {
    case ActivityKind::sale:
        return {u"shopping_cart", ui::color::kNavy};
    case ActivityKind::debt:
        return {u"schedule", ui::color::kDarkAmber};
    case ActivityKind::debtPayment:
        return {u"payments", ui::color::kMoneyGreen};
    case ActivityKind::expense:
        return {u"money_off", ui::color::kRed};
    case ActivityKind::stockLoss:
        return {u"broken_image", ui::color::kRed};
    case ActivityKind::deleted:
        return {u"delete", ui::color::kRed};
    case ActivityKind::refund:
        return {u"undo", ui::color::kDarkAmber};
    case ActivityKind::cloudRebuilt:
        return {u"cloud_done", ui::color::kDarkAmber};
    }
    // Reached only by a value outside the listed kinds. The switch has no default, so compilers
    // can warn when a new kind is not handled.
    return {u"info", ui::color::kNavy};
}

// Where the text begins: 12 margin + 40 icon tile + 12 space = 64, the same steps paint() takes
// from the card's left edge.
constexpr int kTextLeft = 12 + kIconTile + 12;
constexpr int kSubtitleTop = 32;

// A notice is read whole: its text wraps below the title, the tile grows.
bool wholeText(const ActivityItem& item)
{
    return item.kind == ActivityKind::cloudRebuilt;
}

QFont subtitleFont()
{
    return ui::styleFont(12, QFont::Normal);
}

// Measures wrapped text with the font paint() uses. The rectangle is so tall that only the width
// decides the wrapping, and a width of zero or less is raised to 1.
int wholeTextHeight(const QString& text, int width)
{
    return QFontMetrics(subtitleFont())
        .boundingRect(QRect(0, 0, std::max(1, width), 100000), Qt::TextWordWrap, text)
        .height();
}

} // namespace

QSize ActivityDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const int itemIndex = index.data(ActivityModel::ItemIndexRole).toInt();
    if (itemIndex < 0) {
        return {option.rect.width(), kHeaderHeight};
    }
    const auto* model = qobject_cast<const ActivityModel*>(index.model());
    if (model == nullptr || !wholeText(model->item(itemIndex))) {
        // An ordinary tile takes 78 + 8 = 86 whatever its text, because paint() limits the
        // subtitle to two lines.
        return {option.rect.width(), kTileHeight + kTileGap};
    }
    // The list's width: the option's is not yet laid out.
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget ? option.widget : parent());
    const int width = view ? view->viewport()->width() : option.rect.width();
    // As paint() wraps it: past the icon, inside the card's border and margin.
    const int text = wholeTextHeight(model->item(itemIndex).subtitle, width - kTextLeft - 13);
    // The text starts 32 below the top and gets 12 under it, so a text 45 high needs 32 + 45 + 12
    // = 89, and 97 with the gap. Short notices keep the ordinary height.
    return {option.rect.width(), std::max(kTileHeight, kSubtitleTop + text + 12) + kTileGap};
}

void ActivityDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    using namespace ui;
    const auto* model = qobject_cast<const ActivityModel*>(index.model());
    const int itemIndex = index.data(ActivityModel::ItemIndexRole).toInt();
    // The painter is shared with the view's other rows, so its pen, font and brush are restored on
    // both ways out.
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const QRectF r = option.rect;
    // Without the expected model there is no item to read, so the row is drawn as a heading from
    // its role data alone.
    if (itemIndex < 0 || model == nullptr) {
        p->setFont(styleFont(12, QFont::Bold));
        p->setPen(color::of(color::kMutedInk));
        p->drawText(r.adjusted(4, 8, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
            index.data(ActivityModel::HeaderRole).toString());
        p->restore();
        return;
    }
    const ActivityItem& item = model->item(itemIndex);
    const bool isNew = index.data(ActivityModel::IsNewRole).toBool();
    const KindLook look = lookOf(item.kind);
    // The half-pixel inset centres the one-pixel border inside whole pixels, which keeps the line
    // sharp. The bottom also gives up the gap to the next card.
    const QRectF card = r.adjusted(0.5, 0.5, -0.5, -kTileGap - 0.5);
    QPainterPath path;
    path.addRoundedRect(card, 14, 14);
    p->fillPath(path, color::of(isNew ? color::kUnreadTint : color::kWhite));
    p->setPen(QPen(color::of(color::kDivider), 1));
    p->drawPath(path);

    // The icon is centred within the first 78 pixels at most, so on a tall notice it stays beside
    // the title instead of sliding down to the middle.
    const qreal tileMiddle = card.top() + std::min<qreal>(card.height(), kTileHeight) / 2.0;
    const QRectF tile(card.left() + 12, tileMiddle - kIconTile / 2.0, kIconTile, kIconTile);
    QPainterPath tilePath;
    tilePath.addRoundedRect(tile, 10, 10);
    p->fillPath(tilePath, color::of(look.accent, 26));
    const QPixmap glyph = iconPixmap(QStringView(look.icon), 22, color::of(look.accent));
    p->drawPixmap(QPointF(tile.center().x() - 11, tile.center().y() - 11), glyph);

    const qreal left = tile.right() + 12;
    const qreal timeWidth = 52;
    // Room for the time is kept free at the right. In a row 400 wide the text runs from 64.5 to
    // 335.5, so 271 remains.
    const qreal width = card.right() - 12 - timeWidth - left;
    const QFont titleFont = styleFont(14, QFont::Bold);
    p->setFont(titleFont);
    p->setPen(color::of(color::kNavy));
    p->drawText(QRectF(left, card.top() + 10, width, 20), Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetricsF(titleFont).elidedText(item.title, Qt::ElideRight, width));
    const QFont small = subtitleFont();
    p->setFont(small);
    p->setPen(color::of(color::kMutedInk));
    // At most two lines: the second cut with an ellipsis.
    const QFontMetricsF fm(small);
    QString first = item.subtitle;
    QString rest;
    // A notice is drawn here in full, also under the time column. Leaving first and rest empty
    // skips the two-line drawing below.
    if (wholeText(item)) {
        first.clear();
        p->drawText(QRectF(left, card.top() + kSubtitleTop, card.right() - 12 - left,
                        card.bottom() - card.top() - kSubtitleTop),
            Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, item.subtitle);
    } else if (fm.horizontalAdvance(item.subtitle) > width) {
        // Shortens the text one character at a time until it fits, then goes back to the last
        // space so that no word is split. If 16 characters of "Juma · Sukari nyeupe" fit, the
        // space at 13 gives "Juma · Sukari" and "nyeupe". A text without a usable space is cut
        // mid-word.
        int cut = static_cast<int>(item.subtitle.size());
        while (cut > 0 && fm.horizontalAdvance(item.subtitle.left(cut)) > width) {
            --cut;
        }
        const int space = static_cast<int>(item.subtitle.lastIndexOf(u' ', cut));
        if (space > 0) {
            cut = space;
        }
        first = item.subtitle.left(cut);
        rest = item.subtitle.mid(cut).trimmed();
    }
    if (!first.isEmpty()) {
        p->drawText(
            QRectF(left, card.top() + kSubtitleTop, width, 17), Qt::AlignLeft | Qt::AlignVCenter, first);
    }
    if (!rest.isEmpty()) {
        // The second line starts at 49, the first line's top of 32 plus its height of 17.
        p->drawText(QRectF(left, card.top() + 49, width, 17), Qt::AlignLeft | Qt::AlignVCenter,
            fm.elidedText(rest, Qt::ElideRight, width));
    }
    p->setPen(color::of(color::kFaintInk));
    p->drawText(QRectF(card.right() - 12 - timeWidth, card.top() + 10, timeWidth, 20),
        Qt::AlignRight | Qt::AlignVCenter, hm(item.date));
    if (isNew) {
        p->setPen(Qt::NoPen);
        p->setBrush(color::of(color::kAmber));
        p->drawEllipse(QPointF(card.right() - 16, card.top() + 40), 4, 4);
    }
    p->restore();
}

// Reads the ledger, the account and the store only before the wait, so the open sheet shows a
// fixed picture: later events appear at the next opening.
QCoro::Task<> showActivityFeed(
    QWidget* context, const BusinessState* business, const AuthState* auth, morv::MorvImpl* store)
{
    using namespace ui;
    QList<ActivityItem> items = business ? buildActivity(*business, auth) : QList<ActivityItem>{};
    // The old mark must be read before markSeen() replaces it, otherwise no row would be shown as
    // new. It is moved on opening, so an event that arrives while the sheet is open still counts
    // as unread afterwards.
    const DateTime previous = seenAt(store);
    markSeen(store);

    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("activitySheet"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 4, 20, 12);
    column->setSpacing(12);
    auto* header = new QHBoxLayout;
    auto* title = textLabel(QStringLiteral("Taarifa"), 18, QFont::Bold, color::kNavy);
    title->setObjectName(QStringLiteral("activityTitle"));
    header->addWidget(title);
    header->addStretch(1);
    auto* period = textLabel(QStringLiteral("Siku 7 zilizopita"), 12, QFont::Normal, color::kMutedInk);
    period->setObjectName(QStringLiteral("activityPeriod"));
    header->addWidget(period);
    column->addLayout(header);
    if (items.isEmpty()) {
        column->addStretch(1);
        auto* bell = new IconView(QStringLiteral("notifications_none"), 48, color::of(color::kFaintInk));
        column->addWidget(bell, 0, Qt::AlignHCenter);
        auto* empty = textLabel(QStringLiteral("Hakuna taarifa bado"), 14, QFont::Medium, color::kMutedInk);
        empty->setObjectName(QStringLiteral("activityEmpty"));
        column->addWidget(empty, 0, Qt::AlignHCenter);
        column->addStretch(1);
    } else {
        auto* list = new QListView;
        list->setObjectName(QStringLiteral("activityList"));
        list->setFrameShape(QFrame::NoFrame);
        list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        list->setSelectionMode(QAbstractItemView::NoSelection);
        list->setFocusPolicy(Qt::NoFocus);
        // Headings, tiles and whole notices differ in height, so the view has to ask sizeHint()
        // for each row instead of reusing the first answer.
        list->setUniformItemSizes(false);
        // A whole notice's height follows the width.
        list->setResizeMode(QListView::Adjust);
        list->viewport()->setAutoFillBackground(false);
        list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
        // Model and delegate are children of the list and are deleted with it. The delegate also
        // needs the list as its parent, because sizeHint() takes the width from there when the
        // option names no widget.
        auto* model = new ActivityModel(std::move(items), previous, DateTime::now(), list);
        list->setModel(model);
        list->setItemDelegate(new ActivityDelegate(list));
        column->addWidget(list, 1);
    }
    SheetOptions options;
    options.scrollControlled = true;
    options.draggable = SheetExtent{0.75, 0.4, 0.95};
    options.showHandle = true;
    options.topRadius = radius::kSheet;
    auto sheet = showBottomSheet(context, content, options);
    co_await std::move(sheet);
}

} // namespace tendaro::dashboard
