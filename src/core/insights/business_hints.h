#pragma once
// Texts that suit the shop's business type (the ledger's tdrType, a display
// name such as "Duka la Mangi & Supermarket").

#include <QString>

namespace tendaro {

// The example shown in the product-name field; exact, case-sensitive match
// of the type, "Mf. Bidhaa yako..." for any other.
QString getProductHint(const QString& businessType);
// The example shown in the category field; "Mf. Nafaka, Vinywaji..." for a
// type without its own.
QString getCategoryHint(const QString& businessType);
// One emoji for the type, found by keywords in the lower-cased text (the
// first keyword found wins); a label for none.
QString tdrTypeEmoji(const QString& businessType);

} // namespace tendaro
