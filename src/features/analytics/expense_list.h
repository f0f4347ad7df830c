// The rules of the expenses tab, without widgets: the category icons and
// colours, the search, the day groups and the category totals.
#pragma once

#include "models/customer.h"
#include "models/date_time.h"

#include <QDate>
#include <QList>
#include <QRgb>
#include <QString>

#include <memory>
#include <vector>

namespace tendaro {
class AuthState;
}

namespace tendaro::analytics {

using ExpensePtr = std::shared_ptr<Expense>;

// The category's Material icon and colour, by its name in lower case
// ("chakula" → restaurant, red); any other name: a receipt in navy.
QString categoryIcon(const QString& category);
QRgb categoryColor(const QString& category);

// The name the user records and owns expenses under: the signed-in user's
// name, else "Admin".
QString expenseUserName(const AuthState* auth);

// Whether `expense` matches the search `query` (trimmed): its category,
// note or recorder holds it, ignoring case, or its amount's plain digits
// do. An empty query matches everything.
bool matchesSearch(const Expense& expense, const QString& query);

// The calendar day of a date, local.
QDate localDay(const DateTime& date);

// "Leo" on today's calendar day, "Jana" on the day of `now` less 86,400
// seconds, else d/m/yyyy.
QString dayLabel(const DateTime& date, const DateTime& now);

// Hours and minutes, two digits each: "07:05".
QString timeText(const DateTime& date);

struct DayGroup
{
    QDate day;
    qint64 sum = 0;
    QList<ExpensePtr> items; // in the list's order
};

// The expenses grouped by calendar day, newest day first.
std::vector<DayGroup> groupByDay(const QList<ExpensePtr>& expenses);

struct CategoryTotal
{
    QString name;
    qint64 total = 0;
};

// One total per category name (compared exactly), largest first; equal
// totals keep the order in which their names first occur.
std::vector<CategoryTotal> categoryTotals(const QList<ExpensePtr>& expenses);

} // namespace tendaro::analytics
