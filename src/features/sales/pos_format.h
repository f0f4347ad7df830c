// Money and date texts of the sale screens.
#pragma once

#include "models/date_time.h"

#include <QString>

namespace tendaro::sales {

// Whole shillings with a comma between groups of three digits from the
// right; a minus sign stays in front: 1234567 -> "1,234,567", -1500 -> "-1,500".
inline QString fmtMoney(qint64 amount)
{
    const bool negative = amount < 0;
    // Through the unsigned form so the smallest integer has a magnitude too.
    quint64 magnitude = negative ? 0 - static_cast<quint64>(amount) : static_cast<quint64>(amount);
    const QString digits = QString::number(magnitude);
    QString out;
    out.reserve(digits.size() + digits.size() / 3 + 1);
    for (qsizetype i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            out += QLatin1Char(',');
        }
        out += digits[i];
    }
    return negative ? QLatin1Char('-') + out : out;
}

// Day/month/year without leading zeros: "5/3/2026".
inline QString fmtDay(const DateTime& date)
{
    const DateTime::Fields f = date.fields();
    return QStringLiteral("%1/%2/%3").arg(f.day).arg(f.month).arg(f.year);
}

} // namespace tendaro::sales
