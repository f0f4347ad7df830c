/*
 * Turns a chosen period into a time span, names it in Swahili, and keeps the sales of a span ready
 * for searching. SalesScope::rebuild filters the history by such a span, stores lower-cased texts
 * and adds up the paid and owed totals; visible then searches those texts and applies a chip
 * without going back to the history. m_sales, m_names and m_orders run in parallel, one index per
 * sale, so they must change together.
 */
#include "features/sales/sales_history.h"

#include "models/value_limits.h"

#include <algorithm>
#include <utility>

namespace tendaro::sales {

namespace {
constexpr std::chrono::microseconds kDay = std::chrono::seconds(86'400);

// DateTime::local can come back empty; the fallback then keeps the span usable.
DateTime localOr(std::optional<DateTime> date, const DateTime& fallback)
{
    return date ? *date : fallback;
}
} // namespace

DateTime startOfDay(const DateTime& date)
{
    const DateTime::Fields f = date.toLocal().fields();
    return localOr(DateTime::local(static_cast<int>(f.year), f.month, f.day), date);
}

namespace {
PeriodSpan daySpan(const DateTime& date)
{
    const DateTime::Fields f = date.toLocal().fields();
    const DateTime from = startOfDay(date);
    // Day + 1 carries over the month's end; a day need not be 24 hours long.
    return {from, localOr(DateTime::local(static_cast<int>(f.year), f.month, f.day + 1), from.add(kDay))};
}
} // namespace

// Gives the start and end of a period in local time. A mode not listed falls through to today. The
// week is given no end.
PeriodSpan periodSpan(const QString& mode, const DateTime& now, const DateTime& picked)
{
    const DateTime::Fields f = now.toLocal().fields();
    const int year = static_cast<int>(f.year);
    if (mode == period::kYesterday) {
        return daySpan(now.add(-kDay));
    }
    if (mode == period::kWeek) {
        // Weekday 1 begins the week: on weekday 3 this goes back 2 days.
        return {startOfDay(now.add(-kDay * (f.weekday - 1))), std::nullopt};
    }
    if (mode == period::kMonth) {
        // In December, month 13 carries over into January of the next year.
        return {localOr(DateTime::local(year, f.month, 1), now), DateTime::local(year, f.month + 1, 1)};
    }
    if (mode == period::kYear) {
        return {localOr(DateTime::local(year, 1, 1), now), DateTime::local(year + 1, 1, 1)};
    }
    if (mode == period::kCustom) {
        return daySpan(picked);
    }
    return daySpan(now);
}

QString dayText(const DateTime& day, const DateTime& now)
{
    if (daySpan(now).contains(day)) {
        return QStringLiteral("Leo");
    }
    if (daySpan(now.add(-kDay)).contains(day)) {
        return QStringLiteral("Jana");
    }
    const DateTime::Fields f = day.toLocal().fields();
    return QStringLiteral("%1/%2/%3").arg(f.day).arg(f.month).arg(f.year);
}

QString periodLabel(const QString& mode, const DateTime& now, const DateTime& picked)
{
    if (mode == period::kYesterday) {
        return QStringLiteral("Jana");
    }
    if (mode == period::kWeek) {
        return QStringLiteral("Wiki Hii");
    }
    if (mode == period::kMonth) {
        return QStringLiteral("Mwezi Huu");
    }
    if (mode == period::kYear) {
        return QStringLiteral("Mwaka Huu");
    }
    if (mode == period::kCustom) {
        // A picked day that is today or yesterday gets its word, not the date.
        return dayText(picked, now);
    }
    return QStringLiteral("Leo");
}

// Paid and credit split the sales without overlap: a refunded sale counts as paid whatever is left
// on it, any other by whether less than 1 remains. rebuild relies on this to add a sale to one
// total only.
bool passesChip(const SaleEntry& sale, SalesViewFilter chip)
{
    switch (chip) {
    case SalesViewFilter::all:
        return true;
    case SalesViewFilter::paid:
        return sale.isRefunded || sale.remainingAmount() < 1;
    case SalesViewFilter::credit:
        return !sale.isRefunded && sale.remainingAmount() >= 1;
    }
    return true;
}

// A refusal outranks the paid flag.
SaleStatus saleStatus(const SaleEntry& sale, bool refused)
{
    if (refused) {
        return SaleStatus::refused;
    }
    return sale.paid ? SaleStatus::paid : SaleStatus::credit;
}

QString statusBadge(SaleStatus status)
{
    switch (status) {
    case SaleStatus::paid:
        return QStringLiteral("Imelipwa");
    case SaleStatus::credit:
        break;
    case SaleStatus::refused:
        return QStringLiteral("Imekataliwa");
    }
    return QStringLiteral("Deni");
}

void SalesScope::rebuild(const QList<std::shared_ptr<SaleEntry>>& history, const PeriodSpan& span,
    const std::optional<QString>& seller, const QSet<QString>& refused)
{
    m_refused = refused;
    // Lower-casing every sale again made a refresh over a year of sales slow:
    // the texts of sales still listed are taken over. The ledger replaces a
    // changed sale with a new entry, and the old list keeps its entries alive,
    // so the same address is the same, unchanged sale.
    std::vector<SalePtr> oldSales = std::exchange(m_sales, {});
    std::vector<QString> oldNames = std::exchange(m_names, {});
    std::vector<QString> oldOrders = std::exchange(m_orders, {});
    size_t cursor = 0;
    m_paid = 0;
    m_debt = 0;
    for (const auto& sale : history) {
        if (!span.contains(sale->date) || (seller && sale->sellerName != *seller)) {
            continue;
        }
        // Both lists run in history order: a new sale is not found, a few
        // removed ones are stepped over.
        const size_t stop = std::min(cursor + kLookAhead, oldSales.size());
        // With old sales A, B, C and B removed, the cursor stands at 1 after A; C is found at 2
        // and the cursor moves to 3. A gap of kLookAhead or more is not bridged: the texts after
        // it are lower-cased again, slower but with the same result.
        size_t at = cursor;
        while (at < stop && oldSales[at].get() != sale.get()) {
            ++at;
        }
        if (at < stop) {
            m_names.push_back(std::move(oldNames[at]));
            m_orders.push_back(std::move(oldOrders[at]));
            cursor = at + 1;
        } else {
            m_names.push_back(sale->productName.toLower());
            m_orders.push_back(sale->orderNumber.toLower());
        }
        m_sales.push_back(sale);
        // A refused sale stays in the list but counts in neither total.
        if (isRefused(*sale)) {
            continue;
        }
        // A sale of 10,000 with 4,000 refunded adds 6,000.
        if (passesChip(*sale, SalesViewFilter::paid)) {
            m_paid = figureAdd(m_paid, figureSub(sale->amount, sale->refundAmount));
        }
        if (passesChip(*sale, SalesViewFilter::credit)) {
            m_debt = figureAdd(m_debt, sale->remainingAmount());
        }
    }
}

// Returns the matches in history order. An empty search matches every sale; otherwise the name or
// the order number must contain it, upper or lower case alike. Refused sales show up under the all
// filter only.
std::vector<SalePtr> SalesScope::visible(const QString& search, SalesViewFilter chip) const
{
    const QString needle = search.toLower();
    std::vector<SalePtr> out;
    out.reserve(m_sales.size());
    for (size_t i = 0; i < m_sales.size(); ++i) {
        if (!needle.isEmpty() && !m_names[i].contains(needle) && !m_orders[i].contains(needle)) {
            continue;
        }
        if (chip != SalesViewFilter::all && isRefused(*m_sales[i])) {
            continue;
        }
        if (passesChip(*m_sales[i], chip)) {
            out.push_back(m_sales[i]);
        }
    }
    return out;
}

} // namespace tendaro::sales
