// What the sales history lists: the period against the clock, the user's
// scope, the search and the payment chip, and the two totals. Plain values
// over the ledger's list, so the screen, its tests and the benchmark share
// one rule set.
#pragma once

#include "models/date_time.h"
#include "models/sale.h"

#include <QList>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace tendaro::sales {

enum class SalesViewFilter { all, paid, credit };

// The period keys.
namespace period {
inline const QString kToday = QStringLiteral("leo");
inline const QString kYesterday = QStringLiteral("jana");
inline const QString kWeek = QStringLiteral("wiki");
inline const QString kMonth = QStringLiteral("mwezi");
inline const QString kYear = QStringLiteral("mwaka");
inline const QString kCustom = QStringLiteral("custom");
} // namespace period

// A period as instants: from `from` on, and before `until` when set.
struct PeriodSpan
{
    DateTime from;
    std::optional<DateTime> until;
    bool contains(const DateTime& date) const { return date >= from && (!until || date < *until); }
};

// 00:00 local of the day `date` falls on.
DateTime startOfDay(const DateTime& date);
// The span of `mode` at `now`; "custom" is the day of `picked`; an unknown
// key counts as "leo". The week starts on Monday at 00:00.
PeriodSpan periodSpan(const QString& mode, const DateTime& now, const DateTime& picked);
// "Leo" or "Jana" for those days, else "d/m/yyyy".
QString dayText(const DateTime& day, const DateTime& now);
// The period's label: "Leo", "Jana", "Wiki Hii", "Mwezi Huu", "Mwaka Huu",
// or the picked day's text.
QString periodLabel(const QString& mode, const DateTime& now, const DateTime& picked);

// Whether the chip keeps the sale.
bool passesChip(const SaleEntry& sale, SalesViewFilter chip);

// What a sale's row says of it: paid, owed, or refused by the cloud (a
// seller the owner had suspended or removed sold it; it is not sent).
enum class SaleStatus { paid, credit, refused };
SaleStatus saleStatus(const SaleEntry& sale, bool refused);
// "Imelipwa", "Deni" or "Imekataliwa".
QString statusBadge(SaleStatus status);

using SalePtr = std::shared_ptr<const SaleEntry>;

// The sales of one period and scope with what the search reads, lower-cased
// once so a keystroke only compares.
class SalesScope
{
public:
    // `seller`: set when the user sees only the sales recorded under that
    // exact name. `refused`: the order numbers of sales the cloud refused.
    void rebuild(const QList<std::shared_ptr<SaleEntry>>& history, const PeriodSpan& span,
        const std::optional<QString>& seller, const QSet<QString>& refused = {});

    const std::vector<SalePtr>& sales() const { return m_sales; }
    const QSet<QString>& refused() const { return m_refused; }
    bool isRefused(const SaleEntry& sale) const { return m_refused.contains(sale.orderNumber); }
    // "Mauzo Yaliyolipwa" and "Madeni" over the whole scope; a refused sale
    // counts in neither.
    qint64 paidTotal() const { return m_paid; }
    qint64 debtTotal() const { return m_debt; }

    // The scope's sales that match the search (summary name, then order
    // number; lower-cased, untrimmed) and the chip, in history order. Only
    // "all" lists a refused sale.
    std::vector<SalePtr> visible(const QString& search, SalesViewFilter chip) const;

private:
    // How far a rebuild looks in the previous list for a sale's texts.
    static constexpr size_t kLookAhead = 8;

    std::vector<SalePtr> m_sales;
    std::vector<QString> m_names;
    std::vector<QString> m_orders;
    QSet<QString> m_refused;
    qint64 m_paid = 0;
    qint64 m_debt = 0;
};

} // namespace tendaro::sales
