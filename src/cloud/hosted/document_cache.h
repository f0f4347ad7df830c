#pragma once
// This device's cache of documents: what it last read, heard or wrote,
// answering cache reads and listeners started offline. Kept in SQLite (one
// row per document, the fields in the embedded backend's binary form), in a
// file beside the app's data so that it survives a restart, or in memory.
// Used on one thread only.

#include "cloud/cloud_error.h"
#include "cloud/document.h"
#include "cloud/query.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace tendaro::cloud {
namespace detail {
class SqliteDb;
} // namespace detail

namespace hosted {

class DocumentCache
{
public:
    // ":memory:" keeps it in memory; a file is created with its folder when
    // missing, readable by its owner only.
    static CloudResult<std::unique_ptr<DocumentCache>> open(const QString& path);
    ~DocumentCache();

    // Keeps the snapshot (a missing document too: known to be absent).
    void put(const DocumentSnapshot& snapshot);
    void remove(const QString& path);
    // fromCache is set on what comes back.
    std::optional<DocumentSnapshot> get(const QString& path) const;
    // The existing cached documents of the query's collection that match it,
    // in query order. The query must be valid.
    QList<DocumentSnapshot> query(const Query& query) const;

private:
    explicit DocumentCache(std::unique_ptr<detail::SqliteDb> db);

    std::unique_ptr<detail::SqliteDb> db_;
};

} // namespace hosted
} // namespace tendaro::cloud
