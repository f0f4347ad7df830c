#pragma once
// When a product was added, as far as its id tells: the ledger makes ids from
// the creation time in milliseconds, and the CSV import makes
// "p_<milliseconds>_<n>". Whatever judges a product's age ("new", "idle since")
// reads it through here, so imported products are judged by their real age.

#include <QString>
#include <QtGlobal>

#include <optional>

namespace tendaro {

// The creation time in milliseconds since the epoch, or nullopt when the id
// holds none: not all ASCII digits (with the "p_" form's prefix and suffix),
// or a number beyond the date range.
std::optional<qint64> productCreatedAtMs(const QString& id);

} // namespace tendaro
