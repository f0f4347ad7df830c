#pragma once
// A compact binary form of stored documents: one version byte, then the
// field map. Values are tagged (null, false, true, integer, double, text,
// timestamp, list, map); integers and doubles are 8 bytes little-endian,
// texts UTF-8 behind a varint length, lists and maps behind a varint count.
// The write-only operations have no stored form.

#include "cloud/field_value.h"

#include <QByteArray>
#include <QHash>

#include <memory>
#include <optional>
#include <vector>

namespace tendaro::cloud {

QByteArray encodeFieldMap(const FieldMap& map);

// The field names of the documents one reader decodes. Every document of a
// collection repeats the same names: decoded with one FieldNames, they share
// one copy of each (a sixth of a large catalogue's memory at its opening
// went to copies of its names), and the maps of one shape one list of them.
// Short names only, and a bounded number of names and lists, so that maps
// keyed by data cannot grow it without end.
class FieldNames
{
public:
    QString name(const char* utf8, qsizetype size);
    // The one list of these names in this order, for the maps that have
    // them; null when a name is given twice.
    std::shared_ptr<const FieldMap::Names> list(const FieldMap::Names& keys);
    // The same for a map's own list: the first of its kind becomes the one,
    // so that maps which already share a list keep it.
    std::shared_ptr<const FieldMap::Names> adopt(const std::shared_ptr<const FieldMap::Names>& own);

private:
    // The index of the list of these names (`same` itself, or equal), moved
    // one place to the front; none when there is no such list.
    std::optional<std::size_t> find(const FieldMap::Names& keys, const FieldMap::Names* same);
    // Keeps `made` among the lists, within the bound.
    void keep(std::shared_ptr<const FieldMap::Names> made);

    QHash<QByteArray, QString> names_;
    std::vector<std::shared_ptr<const FieldMap::Names>> lists_;
};

// The same map, its names and those of the maps within it shared through
// `names`: for maps built one by one that are held by the many thousand. A
// map whose lists are already the shared ones comes back as it is, its
// values not copied.
FieldMap withSharedNames(const FieldMap& map, FieldNames& names);

// nullopt for damaged or unknown data (never reads past the end).
std::optional<FieldMap> decodeFieldMap(const QByteArray& bytes, FieldNames* names = nullptr);

} // namespace tendaro::cloud
