#pragma once
// The advice cards' rules, one function each, and the figures they read.
// A rule answers with its card or with nothing; businessInsights runs them
// in order for the rights the viewer has.

#include "core/insights/business_insights.h"
#include "models/date_time.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <array>
#include <optional>
#include <vector>

namespace tendaro {

class BusinessState;

namespace insight_rules {

// What the pass over the sales gathers per product id.
struct ProductFigures
{
    QString name;
    std::optional<DateTime> lastSale;
    qint64 revenue7 = 0;
    qint64 lines7 = 0;
    bool sold7 = false;
    qint64 requests30 = 0;
    qint64 profit30 = 0;
    bool goodsLines30 = false;
    qint64 thisWeek = 0;
    qint64 lastWeek = 0;
    bool inLastWeekOrder = false;
};

// Everything the rules read from the sales, gathered in one walk: on a long
// history each walk over the sales costs more than the arithmetic in it.
struct SalesFigures
{
    DateTime monthStart;
    // A product unsold since this moment is idle.
    DateTime idleCutoff;

    std::vector<ProductFigures> products;
    QHash<QString, std::size_t> slotOf;
    // Products in the order their last-week revenue was first recorded.
    std::vector<std::size_t> lastWeekOrder;
    qint64 thisWeekTotal = 0;
    qint64 lastWeekTotal = 0;

    // The month's sales, refunded ones too, less what was refunded.
    qint64 monthSales = 0;
    qint64 owed = 0;
    QSet<QString> debtors;

    // The last 28 days by weekday (1 Monday … 7 Sunday).
    std::array<qint64, 8> byWeekday{};
    std::array<bool, 8> weekdaySeen{};
    QSet<qint64> saleDays;

    // The product's figures, or null when it had no line after the cut-off.
    const ProductFigures* of(const QString& productId) const;
};

SalesFigures gatherSales(const BusinessState& state, const DateTime& now);

// What the viewer may see.
struct Viewer
{
    bool canSeeDebts = false;
    bool isAdmin = false;
    bool canSeeProfit = false;
    bool canSeeStock = false;
};

struct Inputs
{
    const BusinessState& state;
    const SalesFigures& sales;
    const Viewer& viewer;
};

std::optional<TdrInsight> sellingBelowCost(const Inputs& in);
std::optional<TdrInsight> restockSoon(const Inputs& in);
std::optional<TdrInsight> weeklyTrend(const Inputs& in);
std::optional<TdrInsight> idleCapital(const Inputs& in);
std::optional<TdrInsight> monthExpenses(const Inputs& in);
std::optional<TdrInsight> moneyOwed(const Inputs& in);
std::optional<TdrInsight> profitOfThree(const Inputs& in);
std::optional<TdrInsight> weekLeader(const Inputs& in);
std::optional<TdrInsight> mostRequestedService(const Inputs& in);
std::optional<TdrInsight> bestWeekday(const Inputs& in);

} // namespace insight_rules
} // namespace tendaro
