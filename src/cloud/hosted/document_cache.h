#pragma once
// This device's cache of documents: what it last read, heard or wrote,
// answering cache reads and listeners started offline. Kept in SQLite (one
// row per document, the fields in the embedded backend's binary form), in a
// file beside the app's data so that it survives a restart, or in memory.
// Used on one thread only.
//
// With a size limit, the least recently used documents (written, read or
// returned by a query) go once the cache grows past it, down to nine tenths of
// the limit so that not every write has to evict.

#include "cloud/cloud_error.h"
#include "cloud/document.h"
#include "cloud/query.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace tendaro::cloud {
namespace detail {
class SqliteDb;
} // namespace detail

namespace hosted {

class DocumentCache
{
public:
    // ":memory:" keeps it in memory; a file is created with its folder when
    // missing, readable by its owner only. A file from an older version keeps
    // its documents. sizeLimitBytes -1 (any negative) sets no limit.
    static CloudResult<std::unique_ptr<DocumentCache>> open(const QString& path, qint64 sizeLimitBytes = -1);
    ~DocumentCache();

    // Keeps the snapshot (a missing document too: known to be absent), then
    // evicts when over the limit. The document just kept is never evicted by
    // its own write, even when it alone is over the limit.
    void put(const DocumentSnapshot& snapshot);
    void remove(const QString& path);
    // fromCache is set on what comes back. A hit counts as a use.
    std::optional<DocumentSnapshot> get(const QString& path) const;
    // The existing cached documents of the query's collection that match it,
    // in query order. The query must be valid. Each returned one counts as used.
    QList<DocumentSnapshot> query(const Query& query) const;

    // The sum of the kept documents' sizes (encoded fields and path), as
    // counted for the limit.
    qint64 totalBytes() const { return totalBytes_; }

private:
    DocumentCache(
        std::unique_ptr<detail::SqliteDb> db, qint64 sizeLimitBytes, qint64 totalBytes, qint64 lastUse);

    // The next value of the use counter; it only grows, and lives on in the
    // rows so that the order of use survives a reopen.
    qint64 nextUse() const { return ++lastUse_; }
    // Drops the least recently used rows, never the one given (-1: none),
    // when the total is over the limit.
    void evictBeyondLimit(qint64 keepRowid);
    // Marks the rows as used now.
    void touch(const std::vector<qint64>& rowids) const;

    std::unique_ptr<detail::SqliteDb> db_;
    qint64 sizeLimitBytes_;
    // Kept in step with every write so that a put needs no SUM over the table.
    qint64 totalBytes_;
    mutable qint64 lastUse_;
};

} // namespace hosted
} // namespace tendaro::cloud
