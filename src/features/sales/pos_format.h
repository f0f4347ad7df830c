// Money texts of the sale screens, the shared day text and the refusal of a
// sale by a seller who was shut out.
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

// A sale refused because the owner suspended or removed the signed-in seller.
inline QString keptOutText()
{
    return QStringLiteral("Akaunti yako imezimwa. Mauzo hayajahifadhiwa.");
}

} // namespace tendaro::sales
