// The day as the screens write it.
#pragma once

#include "models/date_time.h"

#include <QString>

namespace tendaro {

// Day/month/year without leading zeros: "5/3/2026".
inline QString fmtDay(const DateTime& date)
{
    const DateTime::Fields f = date.fields();
    return QStringLiteral("%1/%2/%3").arg(f.day).arg(f.month).arg(f.year);
}

} // namespace tendaro
