// The date chips of the expenses and debts tabs: "Leo", "Wiki Hii",
// "Mwezi Huu", "Zote", and what each keeps.
#pragma once

#include "models/date_time.h"

#include <QString>

#include <array>
#include <optional>

namespace tendaro::analytics {

enum class DateFilter { leo, wiki, mwezi, yote };

inline constexpr std::array<DateFilter, 4> kDateFilters{
    DateFilter::leo, DateFilter::wiki, DateFilter::mwezi, DateFilter::yote};

// "leo", "wiki", "mwezi", "yote".
QString dateFilterKey(DateFilter filter);
std::optional<DateFilter> dateFilterFromKey(const QString& key);
// "Leo", "Wiki Hii", "Mwezi Huu", "Zote".
QString dateFilterLabel(DateFilter filter);

// Monday 00:00 local time of the week holding `now`.
DateTime weekStart(const DateTime& now);

// Whether `date` passes `filter` at `now`, on local calendar days: "leo" the
// same day, "wiki" from this week's Monday 00:00 on (future dates pass),
// "mwezi" the same year and month, "yote" always.
bool passesDateFilter(const DateTime& date, DateFilter filter, const DateTime& now);

} // namespace tendaro::analytics
