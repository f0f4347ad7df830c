/*
 * Works out what the home dashboard displays from the business and sign-in state, without drawing
 * anything. A Viewer is built first, and its rights then decide whose sales are listed, which
 * figure cards appear and which advice is offered. The sales functions take the current moment as
 * an argument and place sales on local calendar days. Only TipList keeps state between calls: it
 * stores the last advice list with a key describing its inputs, and rebuilds when that key
 * changes.
 */
#include "features/dashboard/dashboard_logic.h"

#include "core/reports/report_period.h"
#include "core/state/auth_state.h"
#include "core/state/business_state.h"
#include "core/theme/colors.h"
#include "models/value_limits.h"

#include <QRegularExpression>

#include <algorithm>

namespace tendaro::dashboard {

namespace {

// A nominal 24-hour day. Local days can be shorter or longer when clocks change, so the coarse
// time windows below leave spare days around the range they need.
constexpr qint64 kMicrosPerDay = 86'400'000'000LL;

// Compares calendar dates in local time, not elapsed time: 23:50 and 00:10 the next morning are
// different days although only 20 minutes apart.
bool sameDay(const DateTime& a, const DateTime& b)
{
    const auto fa = a.toLocal().fields();
    const auto fb = b.toLocal().fields();
    return fa.year == fb.year && fa.month == fb.month && fa.day == fb.day;
}

} // namespace

// Accepts null for either argument. A signed-in user supplies the permissions and both names;
// otherwise only the display name is filled, from the business if there is one, and the
// permissions keep their defaults.
Viewer viewerOf(const BusinessState* business, const AuthState* auth)
{
    Viewer v;
    const std::optional<AppUser>* user = auth ? &auth->currentUser() : nullptr;
    v.isAdmin = auth && auth->isAdmin();
    v.signedIn = user && user->has_value();
    if (v.signedIn) {
        v.permissions = (*user)->permissions;
        v.userName = (*user)->ownerName;
        v.displayName = (*user)->ownerName;
    } else if (business) {
        v.displayName = business->businessName();
    }
    return v;
}

QString swDate(const DateTime& date)
{
    const auto f = date.toLocal().fields();
    return ReportPeriod::weekdayName(f.weekday) + QStringLiteral(", ") + QString::number(f.day) + u' '
        + ReportPeriod::monthName(f.month);
}

// Splits on runs of whitespace after trimming, so "  Asha  Juma" gives "Asha". A blank name has an
// empty first part and is returned unchanged.
QString firstName(const QString& name)
{
    static const QRegularExpression kBlanks(QStringLiteral("\\s+"));
    const QStringList parts = name.trimmed().split(kBlanks);
    if (!parts.isEmpty() && !parts.first().isEmpty()) {
        return parts.first();
    }
    return name;
}

// Caps the badge at two characters: 9 gives "9", 10 gives "9+", and zero or less gives an empty
// string.
QString badgeText(int unread)
{
    if (unread <= 0) {
        return {};
    }
    return unread >= 10 ? QStringLiteral("9+") : QString::number(unread);
}

QString activitySubtitle(int unread)
{
    return unread < 1 ? QStringLiteral("Shughuli za biashara")
                      : QString::number(unread) + QStringLiteral(" mpya");
}

// Sums counted sales per day, Monday at index 0. An empty onlySeller includes everyone; otherwise
// the seller name must match exactly.
WeekSums weekSales(
    const BusinessState& business, const DateTime& now, const std::optional<QString>& onlySeller)
{
    const DateTime today = ReportPeriod::dayOf(now);
    const int weekday = now.toLocal().weekday();
    // Weekdays run from 1 for Monday, so on a Wednesday (3) this steps back 48 hours.
    const DateTime monday = ReportPeriod::dayOf(today.add(std::chrono::hours(-24 * (weekday - 1))));
    const qint64 mondayMicros = monday.microsecondsSinceEpoch();
    // A sale outside these bounds lies in another week whatever the time
    // zone does (a day is never longer than 26 hours); only the sales in
    // between are placed on their calendar day.
    const qint64 lowest = mondayMicros - 2 * kMicrosPerDay;
    // The week ends seven days after Monday, so nine leaves the same two spare days as the lower
    // bound.
    const qint64 highest = mondayMicros + 9 * kMicrosPerDay;
    std::array<qint64, 7> sums{};
    for (const auto& sale : business.countedSales()) {
        const qint64 when = sale->date.microsecondsSinceEpoch();
        if (when < lowest || when > highest || (onlySeller && sale->sellerName != *onlySeller)) {
            continue;
        }
        const qint64 diff = ReportPeriod::dayOf(sale->date).microsecondsSinceEpoch() - mondayMicros;
        // Earlier weeks: a negative difference (a short DST day would
        // otherwise truncate to 0).
        if (diff < 0) {
            continue;
        }
        const qint64 day = diff / kMicrosPerDay;
        if (day <= 6) {
            sums[static_cast<size_t>(day)] = figureAdd(sums[static_cast<size_t>(day)], sale->amount);
        }
    }
    WeekSums out;
    // Days after today keep their default value instead of a sum, so a sale dated later this week
    // is not reported. On a Wednesday only indexes 0 to 2 are filled.
    for (int i = 0; i < 7; ++i) {
        if (i <= weekday - 1) {
            out[static_cast<size_t>(i)] = sums[static_cast<size_t>(i)];
        }
    }
    return out;
}

// The count covers every matching sale, while the list holds at most kRecentSalesShown of them,
// newest first.
TodaySales todaysSales(const BusinessState& business, const Viewer& viewer, const DateTime& now)
{
    const bool seesAll = viewer.seesOtherSales();
    QList<std::shared_ptr<SaleEntry>> today;
    // Only sales within a day and a bit of now can share its calendar day.
    const qint64 nowMicros = now.microsecondsSinceEpoch();
    for (const auto& sale : business.countedSales()) {
        const qint64 when = sale->date.microsecondsSinceEpoch();
        if (when < nowMicros - 2 * kMicrosPerDay || when > nowMicros + 2 * kMicrosPerDay
            || !sameDay(sale->date, now)) {
            continue;
        }
        // Without the right to see others' sales, a viewer gets only their own; one who is not
        // signed in gets none, as there is no user name to compare.
        if (!seesAll && (!viewer.signedIn || sale->sellerName != viewer.userName)) {
            continue;
        }
        today.append(sale);
    }
    // Stable, so sales with the same timestamp keep the order countedSales gave them.
    std::stable_sort(today.begin(), today.end(), [](const auto& a, const auto& b) {
        return a->date.microsecondsSinceEpoch() > b->date.microsecondsSinceEpoch();
    });
    TodaySales out;
    out.count = static_cast<int>(today.size());
    out.shown = today.mid(0, kRecentSalesShown);
    return out;
}

// The admin check comes first, so the profit permission matters only for other viewers.
FiguresKind figuresKind(const Viewer& viewer)
{
    if (viewer.isAdmin) {
        return FiguresKind::profitAndFigure;
    }
    return viewer.permissions.canViewProfitAnalytics ? FiguresKind::profitAndNotes : FiguresKind::notesOnly;
}

// The first match wins: stock value if the business has goods, then this month's revenue if any
// product is a dish, then this month's service revenue.
SecondFigure secondFigure(const BusinessState& business, const DateTime& now)
{
    if (business.hasGoods()) {
        return {QStringLiteral("Thamani ya stock"), business.totalSellingStockValue(), ui::color::kNavy};
    }
    const auto f = now.toLocal().fields();
    const DateTime monthStart = *DateTime::local(static_cast<int>(f.year), f.month, 1);
    const auto& products = business.products();
    const bool dishes
        = std::any_of(products.begin(), products.end(), [](const auto& p) { return p && p->isDish(); });
    if (dishes) {
        return {QStringLiteral("Mauzo mwezi huu"), business.revenueSince(monthStart), ui::color::kAmber};
    }
    return {QStringLiteral("Huduma mwezi huu"), business.serviceRevenueSince(monthStart), ui::color::kAmber};
}

const QList<Tip>& builtInTips()
{
    static const QList<Tip> kTips = {
        {{QStringLiteral("inventory_2")}, QStringLiteral("Angalia stock yako"),
            QStringLiteral("Bidhaa zinazokaribia kuisha zinapoteza wateja. Agiza mapema!"),
            InsightAction::none},
        {{QStringLiteral("trending_up")}, QStringLiteral("Faida inakua"),
            QStringLiteral("Weka bei ya kuuza angalau 20% juu ya bei ya kununua."), InsightAction::none},
        {{QStringLiteral("handshake")}, QStringLiteral("Wateja wa mkopo"),
            QStringLiteral("Weka rekodi ya madeni yote ili usipoteze pesa yako."), InsightAction::none},
        {{QStringLiteral("bolt")}, QStringLiteral("Bidhaa zinazotoka haraka"),
            QStringLiteral("Zinazotoka haraka ndizo zinazoleta faida zaidi. Zipe kipaumbele!"),
            InsightAction::none},
        {{QStringLiteral("event")}, QStringLiteral("Tarehe ya kuharibika"),
            QStringLiteral("Angalia bidhaa za karibia kuharibika. Uza kwanza kabla hazijaharibika."),
            InsightAction::none},
    };
    return kTips;
}

// Wraps any page number into the list, negative ones included. With 5 tips, page 7 gives 2, and
// page -1 has remainder -1, which becomes 4. A count of zero returns 0 before the division.
int tipIndexOf(int page, int count)
{
    if (count <= 0) {
        return 0;
    }
    const int r = page % count;
    return r < 0 ? r + count : r;
}

// Whatever businessInsights is given about the viewer must be reflected here, or a cached list
// could outlive a change of rights. The date is included so that the advice is rebuilt on a new
// day.
QString TipList::keyFor(const BusinessState& business, const Viewer& viewer, const DateTime& now)
{
    qint64 stock = 0;
    for (const auto& p : business.products()) {
        stock = figureAdd(stock, p->stock);
    }
    const auto f = now.toLocal().fields();
    // The owner sees every card; a seller's cards follow the rights.
    QString who = QStringLiteral("true");
    if (!viewer.isAdmin) {
        who = QStringLiteral("false:");
        // One digit per right, in this order: "false:0110" means profit and stock, but neither
        // debts nor others' sales.
        for (const bool right : {viewer.may(&SellerPermissions::canViewAllDebts), viewer.seesProfit(),
                 viewer.seesStock(), viewer.seesOtherSales()}) {
            who += right ? u'1' : u'0';
        }
    }
    return QStringLiteral("%1|%2|%3|%4|%5%6%7|%8")
        .arg(business.salesHistory().size())
        .arg(business.products().size())
        .arg(stock)
        .arg(business.expenses().size())
        .arg(f.year)
        .arg(f.month)
        .arg(f.day)
        .arg(who);
}

// Returns a reference to the stored list, whose contents are replaced by a later call that finds a
// different key. While the key is unchanged, shownPage is ignored.
const QList<Tip>& TipList::tipsFor(
    const BusinessState& business, const Viewer& viewer, const DateTime& now, int shownPage)
{
    const QString key = keyFor(business, viewer, now);
    if (key == m_key) {
        return m_tips;
    }
    const QList<TdrInsight> cards
        = businessInsights(business, viewer.may(&SellerPermissions::canViewAllDebts), viewer.isAdmin,
            viewer.seesProfit(), viewer.seesStock(), viewer.seesOtherSales());
    QList<Tip> tips;
    for (const TdrInsight& card : cards) {
        tips.append(Tip{card.icon, card.title, card.message, card.action});
    }
    // Tops up a short list with built-in tips from the first onwards, stopping at kMinTips or when
    // they run out. Insights stay in front.
    for (qsizetype i = 0; tips.size() < kMinTips && i < builtInTips().size(); ++i) {
        tips.append(builtInTips()[i]);
    }
    m_tips = std::move(tips);
    m_key = key;
    setShownPage(shownPage);
    return m_tips;
}

// An empty result means the action has no route here, which includes debts. Leaving out a default
// label lets compilers warn when a new action is not handled.
QString insightRoute(InsightAction action)
{
    switch (action) {
    case InsightAction::lowStock:
        return route::kLowStock;
    case InsightAction::reports:
        return route::kReports;
    case InsightAction::stock:
        return route::kAvailable;
    case InsightAction::none:
    case InsightAction::debts:
        break;
    }
    return {};
}

} // namespace tendaro::dashboard
