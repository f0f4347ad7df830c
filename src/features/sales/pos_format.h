// Money and date texts of the sale screens.
#pragma once

#include "core/documents/text_format.h"
#include "models/date_time.h"

#include <QString>

namespace tendaro::sales {

// Whole shillings with a comma between groups of three digits from the
// right; a minus sign stays in front: 1234567 -> "1,234,567", -1500 -> "-1,500".
inline QString fmtMoney(qint64 amount)
{
    return docs::groupThousands(amount);
}

// Day/month/year without leading zeros: "5/3/2026".
inline QString fmtDay(const DateTime& date)
{
    const DateTime::Fields f = date.fields();
    return QStringLiteral("%1/%2/%3").arg(f.day).arg(f.month).arg(f.year);
}

} // namespace tendaro::sales
