/*
 * Works out what the expenses tab shows from plain lists, without widgets. categoryIcon() and
 * categoryColor() share one lookup, and dayLabel() and groupByDay() share localDay(), so a group
 * and its heading agree on where a day ends. Sums go through figureAdd() instead of a bare plus.
 */
#include "features/analytics/expense_list.h"

#include "core/state/auth_state.h"
#include "core/theme/colors.h"
#include "features/common/day_format.h"
#include "models/value_limits.h"

#include <QHash>

#include <algorithm>
#include <map>

namespace tendaro::analytics {

namespace {

struct CategoryLook
{
    const char* name;
    const char* icon;
    QRgb colour;
};

// Names have to be in lower case and Latin-1: lookOf() lowers only the expense's category before
// it compares.
constexpr CategoryLook kLooks[] = {
    {"chakula", "restaurant", ui::color::kExpenseFood},
    {"umeme", "bolt", ui::color::kExpensePower},
    {"bando", "wifi", ui::color::kExpenseData},
    {"usafiri", "directions_car", ui::color::kExpenseTransport},
    {"usafi", "cleaning_services", ui::color::kExpenseCleaning},
    {"kodi ya pango", "house", ui::color::kExpenseRent},
    {"mishahara", "people", ui::color::kExpenseWages},
    {"matengenezo", "build", ui::color::kExpenseRepairs},
};

const CategoryLook* lookOf(const QString& category)
{
    // The whole name has to match: "Umeme" finds "umeme", while "umeme nyumbani" finds nothing and
    // gets the default look.
    const QString lower = category.toLower();
    for (const CategoryLook& look : kLooks) {
        if (lower == QLatin1String(look.name)) {
            return &look;
        }
    }
    return nullptr;
}

} // namespace

QString categoryIcon(const QString& category)
{
    const CategoryLook* look = lookOf(category);
    return look ? QString::fromLatin1(look->icon) : QStringLiteral("receipt");
}

QRgb categoryColor(const QString& category)
{
    const CategoryLook* look = lookOf(category);
    return look ? look->colour : ui::color::kNavy;
}

QString expenseUserName(const AuthState* auth)
{
    if (auth && auth->currentUser() && !auth->currentUser()->ownerName.isEmpty()) {
        return auth->currentUser()->ownerName;
    }
    return QStringLiteral("Admin");
}

bool matchesSearch(const Expense& expense, const QString& query)
{
    if (query.isEmpty()) {
        return true;
    }
    const auto has = [&query](const QString& text) { return text.contains(query, Qt::CaseInsensitive); };
    // Digits are matched anywhere in the amount: "500" finds 1500 and 5000.
    return has(expense.category) || (expense.note && has(*expense.note)) || has(expense.recordedBy)
        || QString::number(expense.amount).contains(query);
}

QDate localDay(const DateTime& date)
{
    // Converted before the fields are read: 22:30 UTC is already the next day at UTC+3.
    const DateTime::Fields f = date.toLocal().fields();
    return QDate(static_cast<int>(f.year), f.month, f.day);
}

QString dayLabel(const DateTime& date, const DateTime& now)
{
    const QDate day = localDay(date);
    if (day == localDay(now)) {
        return QStringLiteral("Leo");
    }
    if (day == localDay(now.add(std::chrono::seconds(-86'400)))) {
        return QStringLiteral("Jana");
    }
    return fmtDay(date.toLocal());
}

QString timeText(const DateTime& date)
{
    const DateTime::Fields f = date.toLocal().fields();
    return QStringLiteral("%1:%2")
        .arg(f.hour, 2, 10, QLatin1Char('0'))
        .arg(f.minute, 2, 10, QLatin1Char('0'));
}

std::vector<DayGroup> groupByDay(const QList<ExpensePtr>& expenses)
{
    // The descending key order yields the newest day first. groups[day] creates a group with sum 0
    // at the day's first expense, so no group is ever empty.
    std::map<QDate, DayGroup, std::greater<>> groups;
    for (const ExpensePtr& e : expenses) {
        const QDate day = localDay(e->date);
        DayGroup& g = groups[day];
        g.day = day;
        g.sum = figureAdd(g.sum, e->amount);
        g.items.append(e);
    }
    std::vector<DayGroup> out;
    out.reserve(groups.size());
    for (auto& [day, group] : groups) {
        out.push_back(std::move(group));
    }
    return out;
}

std::vector<CategoryTotal> categoryTotals(const QList<ExpensePtr>& expenses)
{
    std::vector<CategoryTotal> out;
    QHash<QString, size_t> index;
    for (const ExpensePtr& e : expenses) {
        const auto it = index.constFind(e->category);
        if (it == index.constEnd()) {
            // out.size() is the slot the push_back() below fills, so it has to be read first. The
            // slots hold good only until the sort.
            index.insert(e->category, out.size());
            out.push_back({e->category, e->amount});
        } else {
            out[*it].total = figureAdd(out[*it].total, e->amount);
        }
    }
    // Stable, so equal totals stay in order of first appearance: A 100, B 300, A 200 gives A 300
    // ahead of B 300.
    std::stable_sort(out.begin(), out.end(),
        [](const CategoryTotal& a, const CategoryTotal& b) { return a.total > b.total; });
    return out;
}

} // namespace tendaro::analytics
