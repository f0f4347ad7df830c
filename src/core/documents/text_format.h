#pragma once
// Number texts shared by the printed documents.

#include <QString>

namespace tendaro::docs {

// The integer's digits with a comma between groups of three from the right:
// 12500 -> "12,500", -1234567 -> "-1,234,567".
QString groupThousands(qint64 value);

} // namespace tendaro::docs
