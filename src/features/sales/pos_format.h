// Money texts of the sale screens, and the shared day text.
#pragma once

#include "core/documents/text_format.h"
#include "features/common/day_format.h"

#include <QString>

namespace tendaro::sales {

// Whole shillings with a comma between groups of three digits from the
// right; a minus sign stays in front: 1234567 -> "1,234,567", -1500 -> "-1,500".
inline QString fmtMoney(qint64 amount)
{
    return docs::groupThousands(amount);
}

using tendaro::fmtDay;

} // namespace tendaro::sales
