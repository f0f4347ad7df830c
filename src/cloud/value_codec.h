#pragma once
// A compact binary form of stored documents: one version byte, then the
// field map. Values are tagged (null, false, true, integer, double, text,
// timestamp, list, map); integers and doubles are 8 bytes little-endian,
// texts UTF-8 behind a varint length, lists and maps behind a varint count.
// The write-only operations have no stored form.

#include "cloud/field_value.h"

#include <QByteArray>
#include <QHash>

#include <optional>

namespace tendaro::cloud {

QByteArray encodeFieldMap(const FieldMap& map);

// The field names of the documents one reader decodes. Every document of a
// collection repeats the same names: decoded with one FieldNames, they share
// one copy of each (a sixth of a large catalogue's memory at its opening
// went to copies of its names). Short names only, and a bounded number of
// them, so that maps keyed by data cannot grow it without end.
class FieldNames
{
public:
    QString name(const char* utf8, qsizetype size);

private:
    QHash<QByteArray, QString> names_;
};

// nullopt for damaged or unknown data (never reads past the end).
std::optional<FieldMap> decodeFieldMap(const QByteArray& bytes, FieldNames* names = nullptr);

} // namespace tendaro::cloud
