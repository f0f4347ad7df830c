#pragma once
// The report's highlights: up to eight short Swahili sentences on what
// matters most in a period against its comparison period.

#include "core/reports/report_figures.h"

#include <QStringList>

namespace tendaro {

inline constexpr qsizetype kMaxReportHighlights = 8;

// `current` is the shown period, `comparison` its comparison period, both
// computed with the same seller filter and expenses. Without `showProfit`
// no sentence speaks of profit, without `showExpenses` none of expenses.
QStringList reportHighlights(
    const ReportData& current, const ReportData& comparison, bool showExpenses, bool showProfit);

} // namespace tendaro
