#pragma once
// A compact binary form of stored documents: one version byte, then the
// field map. Values are tagged (null, false, true, integer, double, text,
// timestamp, list, map); integers and doubles are 8 bytes little-endian,
// texts UTF-8 behind a varint length, lists and maps behind a varint count.
// The write-only operations have no stored form.

#include "cloud/field_value.h"

#include <QByteArray>

#include <optional>

namespace tendaro::cloud {

QByteArray encodeFieldMap(const FieldMap& map);

// nullopt for damaged or unknown data (never reads past the end).
std::optional<FieldMap> decodeFieldMap(const QByteArray& bytes);

} // namespace tendaro::cloud
