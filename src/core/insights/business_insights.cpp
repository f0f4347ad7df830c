#include "core/insights/business_insights.h"

#include "core/insights/insight_rules.h"
#include "core/reports/report_data.h"

#include <algorithm>
#include <array>

namespace tendaro {

namespace {

constexpr qsizetype kMaxCards = 6;

using insight_rules::Inputs;
using insight_rules::Viewer;

struct Rule
{
    // The right the card needs; null when every viewer may see it.
    bool Viewer::*needs;
    // The card is made from the whole shop's sales, so it needs the right to
    // see every seller's sales too.
    bool fromShopSales;
    std::optional<TdrInsight> (*make)(const Inputs&);
};

// The rules in the order their cards are offered; equal priorities never
// occur, so the order only matters for reading.
constexpr std::array kRules{
    Rule{&Viewer::canSeeProfit, false, insight_rules::sellingBelowCost},
    Rule{&Viewer::canSeeStock, false, insight_rules::restockSoon},
    Rule{nullptr, true, insight_rules::weeklyTrend},
    Rule{&Viewer::canSeeStock, false, insight_rules::idleCapital},
    Rule{&Viewer::isAdmin, false, insight_rules::monthExpenses},
    Rule{&Viewer::canSeeDebts, false, insight_rules::moneyOwed},
    Rule{&Viewer::canSeeProfit, true, insight_rules::profitOfThree},
    Rule{nullptr, true, insight_rules::weekLeader},
    Rule{nullptr, true, insight_rules::mostRequestedService},
    Rule{nullptr, true, insight_rules::bestWeekday},
};

} // namespace

QString insightActionName(InsightAction action)
{
    switch (action) {
    case InsightAction::none:
        return QStringLiteral("InsightAction.none");
    case InsightAction::lowStock:
        return QStringLiteral("InsightAction.lowStock");
    case InsightAction::reports:
        return QStringLiteral("InsightAction.reports");
    case InsightAction::debts:
        return QStringLiteral("InsightAction.debts");
    case InsightAction::stock:
        return QStringLiteral("InsightAction.stock");
    }
    return QString();
}

DateTime _day(const DateTime& d)
{
    const auto f = d.toLocal().fields();
    // Only a day at the very end of the date range has no midnight to give.
    return DateTime::local(static_cast<int>(f.year), f.month, f.day).value_or(d);
}

QString _tzs(qint64 amount)
{
    return QStringLiteral("TZS ") + fmtTzs(amount);
}

QList<TdrInsight> businessInsights(const BusinessState& state, bool canSeeDebts, bool isAdmin,
    bool canSeeProfit, bool canSeeStock, bool canSeeAllSales)
{
    const Viewer viewer{canSeeDebts, isAdmin, canSeeProfit, canSeeStock};
    const insight_rules::SalesFigures sales = insight_rules::gatherSales(state, DateTime::now());
    const Inputs inputs{state, sales, viewer};
    QList<TdrInsight> cards;
    for (const Rule& rule : kRules) {
        if ((rule.needs != nullptr && !(viewer.*rule.needs)) || (rule.fromShopSales && !canSeeAllSales)) {
            continue;
        }
        if (auto card = rule.make(inputs)) {
            cards.append(std::move(*card));
        }
    }
    std::stable_sort(cards.begin(), cards.end(),
        [](const TdrInsight& a, const TdrInsight& b) { return a.priority > b.priority; });
    if (cards.size() > kMaxCards) {
        cards.resize(kMaxCards);
    }
    return cards;
}

} // namespace tendaro
