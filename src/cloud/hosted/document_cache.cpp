/*
 * Keeps copies of documents in one SQLite table, a row per document keyed by its collection path
 * and id, and drops the least recently used when they outgrow a byte limit. Opening prepares the
 * file, brings an older table up to date and loads the running total and the use counter, which
 * the methods then carry on in memory. Writes adjust the total and may evict; reads mark their
 * rows as used, which decides what eviction takes first. After opening, database failures are not
 * reported to the caller: a read finds nothing and a write is lost.
 */
#include "cloud/hosted/document_cache.h"

#include "cloud/private_files.h"
#include "cloud/query_engine.h"
#include "cloud/sqlite_db.h"
#include "cloud/value_codec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <vector>

namespace tendaro::cloud::hosted {

namespace {

Q_LOGGING_CATEGORY(lcCache, "tendaro.cloud.hosted.cache")

// size_bytes: the encoded fields plus the path text, counted for the limit;
// last_used: the use counter's value at the row's last write or read.
constexpr const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS documents(
  collection TEXT NOT NULL,
  id TEXT NOT NULL,
  present INTEGER NOT NULL,
  fields BLOB NOT NULL,
  created_us INTEGER NOT NULL,
  updated_us INTEGER NOT NULL,
  size_bytes INTEGER NOT NULL DEFAULT 0,
  last_used INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY(collection, id)
);
)";

// Files from before the limit lack the two columns. Their rows stay, sized
// here, and count as the least recently used (in the order they were written)
// until they are read.
constexpr const char* kAddSize = R"(
ALTER TABLE documents ADD COLUMN size_bytes INTEGER NOT NULL DEFAULT 0;
UPDATE documents SET size_bytes
  = length(fields) + length(CAST(id AS BLOB)) + length(CAST(collection AS BLOB));
)";
// Kept apart from the size step so that a file lacking just one of the columns gets just that one.
constexpr const char* kAddLastUsed = "ALTER TABLE documents ADD COLUMN last_used INTEGER NOT NULL DEFAULT 0;";

// Not part of kSchema: in an older file the table exists without last_used, and creating the index
// would fail until migrate() has added the column.
constexpr const char* kUseIndex = "CREATE INDEX IF NOT EXISTS documents_by_use ON documents(last_used);";

// "shops/a/items/b" gives "shops/a/items". A path without a slash, or with its only slash in
// front, gives an empty collection.
QString parentOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash > 0 ? path.left(slash) : QString();
}

QString idOf(const QString& path)
{
    // Without a slash lastIndexOf gives -1, so mid(0) returns the whole path.
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// A row as a snapshot; nullopt for a damaged one.
std::optional<DocumentSnapshot> rowSnapshot(const QString& collection, const detail::SqliteStatement& row)
{
    // The column numbers follow the SELECT lists in get() and query(): id, present, fields,
    // created_us, updated_us. Both put rowid after them as column 5 and read it themselves, so a
    // change to one list has to be made in all three places.
    DocumentSnapshot s;
    s.id = row.columnText(0);
    s.path = collection + QLatin1Char('/') + s.id;
    s.exists = row.columnInt64(1) != 0;
    auto fields = decodeFieldMap(row.columnBlob(2));
    if (!fields) {
        return std::nullopt;
    }
    s.data = std::move(*fields);
    s.createTime = Timestamp::fromMicros(row.columnInt64(3));
    s.updateTime = Timestamp::fromMicros(row.columnInt64(4));
    s.fromCache = true;
    return s;
}

// Counts UTF-8 bytes, not characters, as the CAST to BLOB in kAddSize does, so migrated and newly
// written rows weigh the same against the limit.
qint64 sizeOf(const QByteArray& fields, const QString& collection, const QString& id)
{
    return fields.size() + collection.toUtf8().size() + id.toUtf8().size();
}

// Runs the statements as one transaction; on failure none of them stays.
CloudResult<void> inTransaction(detail::SqliteDb& db, const std::vector<const char*>& sqls)
{
    // IMMEDIATE takes the write lock at the start, so a database that is busy with another writer
    // fails here, before any statement has run.
    if (auto r = db.exec("BEGIN IMMEDIATE"); !r) {
        return r;
    }
    for (const char* sql : sqls) {
        if (auto r = db.exec(sql); !r) {
            (void)db.exec("ROLLBACK");
            return r;
        }
    }
    // A COMMIT that fails because the database is busy leaves the transaction open, hence the
    // rollback here too.
    if (auto r = db.exec("COMMIT"); !r) {
        (void)db.exec("ROLLBACK");
        return r;
    }
    return {};
}

// Adds what an older file lacks, in place: a failed step leaves the file as
// it was and the open fails, so the documents are never dropped for it.
CloudResult<void> migrate(detail::SqliteDb& db)
{
    bool hasSize = false;
    bool hasLastUsed = false;
    // SQLite has no "IF NOT EXISTS" for adding a column, so the existing ones are listed first;
    // column 1 of each row is the name. A new file has both from kSchema and needs no step.
    detail::SqliteStatement* info = db.statement("PRAGMA table_info(documents)");
    if (info == nullptr) {
        return tl::make_unexpected(db.lastError(QStringLiteral("Cache schema")));
    }
    while (info->step()) {
        const QString column = info->columnText(1);
        hasSize = hasSize || column == QLatin1String("size_bytes");
        hasLastUsed = hasLastUsed || column == QLatin1String("last_used");
    }
    // step() returns false at the end and on an error alike. Taking a broken read for a table
    // without the columns would add them a second time.
    if (!info->ok()) {
        return tl::make_unexpected(db.lastError(QStringLiteral("Cache schema")));
    }
    // Ends the read of the table's layout before the steps below change it.
    info->reset();
    std::vector<const char*> steps;
    if (!hasSize) {
        steps.push_back(kAddSize);
    }
    if (!hasLastUsed) {
        steps.push_back(kAddLastUsed);
    }
    if (!steps.empty()) {
        if (auto r = inTransaction(db, steps); !r) {
            return r;
        }
    }
    // Runs on each open, after the columns are there; for a file that already has the index it
    // does nothing.
    return db.exec(kUseIndex);
}

// One integer from a one-row query.
CloudResult<qint64> scalar(detail::SqliteDb& db, const char* sql)
{
    detail::SqliteStatement* s = db.statement(sql);
    if (s == nullptr || !s->step()) {
        return tl::make_unexpected(db.lastError(QStringLiteral("Cache open")));
    }
    // Read before reset(), after which the row's columns are no longer available.
    const qint64 value = s->columnInt64(0);
    s->reset();
    return value;
}

} // namespace

CloudResult<std::unique_ptr<DocumentCache>> DocumentCache::open(const QString& path, qint64 sizeLimitBytes)
{
    // An in-memory database has no file, so the folder and permission steps are skipped.
    const bool inMemory = path == QLatin1String(":memory:");
    if (!inMemory && !makePrivateFolder(QFileInfo(path).absolutePath())) {
        return tl::make_unexpected(makeError(
            code::kInternal, QStringLiteral("Cannot create the folder of the cache %1.").arg(path)));
    }
    // Owner-only before SQLite makes it, and so its log with it.
    if (!inMemory && !makePrivateFile(path)) {
        return tl::make_unexpected(
            makeError(code::kInternal, QStringLiteral("Cannot create the cache %1.").arg(path)));
    }
    auto db = detail::SqliteDb::open(path);
    if (!db) {
        return tl::make_unexpected(db.error());
    }
    // Comes before migrate(), which inspects the table: a new file gets the full table here, while
    // an older table is left as it is.
    if (auto r = (*db)->exec(kSchema); !r) {
        return tl::make_unexpected(r.error());
    }
    if (!inMemory) {
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    if (auto r = migrate(**db); !r) {
        return tl::make_unexpected(r.error());
    }
    // SUM and MAX give NULL for an empty table, which COALESCE turns into 0. Starting from the
    // highest stored use keeps later uses above those of earlier runs, so the eviction order holds
    // across restarts.
    const auto total = scalar(**db, "SELECT COALESCE(SUM(size_bytes), 0) FROM documents");
    const auto lastUse = scalar(**db, "SELECT COALESCE(MAX(last_used), 0) FROM documents");
    if (!total || !lastUse) {
        return tl::make_unexpected(!total ? total.error() : lastUse.error());
    }
    auto cache
        = std::unique_ptr<DocumentCache>(new DocumentCache(std::move(*db), sizeLimitBytes, *total, *lastUse));
    // A lower limit than the file was kept under applies at once.
    cache->evictBeyondLimit(-1);
    return cache;
}

DocumentCache::DocumentCache(
    std::unique_ptr<detail::SqliteDb> db, qint64 sizeLimitBytes, qint64 totalBytes, qint64 lastUse)
    : db_(std::move(db))
    , sizeLimitBytes_(sizeLimitBytes)
    , totalBytes_(totalBytes)
    , lastUse_(lastUse)
{ }

DocumentCache::~DocumentCache() = default;

// Stores or replaces one document. The steps depend on their order: the old size is read while the
// old row exists, the total is changed once the write has succeeded, and eviction comes last with
// the new row exempt.
void DocumentCache::put(const DocumentSnapshot& snapshot)
{
    const QString collection = parentOf(snapshot.path);
    const QString id = idOf(snapshot.path);
    // Stays 0 for a document not yet in the cache, so its full size is added to the total below.
    qint64 oldSize = 0;
    if (detail::SqliteStatement* old
        = db_->statement("SELECT size_bytes FROM documents WHERE collection = ?1 AND id = ?2");
        old != nullptr) {
        old->bind(1, collection);
        old->bind(2, id);
        if (old->step()) {
            oldSize = old->columnInt64(0);
        }
        old->reset();
    }
    detail::SqliteStatement* s = db_->statement(
        "INSERT OR REPLACE INTO documents(collection, id, present, fields, created_us, updated_us, "
        "size_bytes, last_used) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) RETURNING rowid");
    if (s == nullptr) {
        qCWarning(lcCache).noquote() << db_->lastError(QStringLiteral("Cache write")).toString();
        return;
    }
    // A document known not to exist is stored too, with no fields and present = 0. get() can then
    // answer that it does not exist, rather than that nothing is known of it, and query() leaves
    // it out.
    const QByteArray fields = encodeFieldMap(snapshot.exists ? snapshot.data : FieldMap{});
    const qint64 size = sizeOf(fields, collection, id);
    s->bind(1, collection);
    s->bind(2, id);
    s->bind(3, qint64{snapshot.exists ? 1 : 0});
    s->bind(4, fields);
    s->bind(5, snapshot.createTime.micros);
    s->bind(6, snapshot.updateTime.micros);
    s->bind(7, size);
    s->bind(8, nextUse());
    qint64 rowid = -1;
    if (s->step()) {
        rowid = s->columnInt64(0);
        // Steps on to the end so that the statement completes, and ok() below covers a failure at
        // that point as well.
        while (s->step()) { }
    }
    if (!s->ok() || rowid < 0) {
        // The cache only speeds reads up and serves them offline; the server
        // still holds the document.
        qCWarning(lcCache).noquote() << db_->lastError(QStringLiteral("Cache write")).toString();
        s->reset();
        return;
    }
    s->reset();
    // Replacing a row of 300 bytes with one of 500 adds 200. After a failed write this is not
    // reached, and the total still matches the table.
    totalBytes_ += size - oldSize;
    evictBeyondLimit(rowid);
}

// Does nothing under a negative limit, which means no limit, or while the total fits. keepRowid is
// the row just written, which must not fall victim to its own arrival; open() passes -1, which
// protects none.
void DocumentCache::evictBeyondLimit(qint64 keepRowid)
{
    if (sizeLimitBytes_ < 0 || totalBytes_ <= sizeLimitBytes_) {
        return;
    }
    // Down to nine tenths, so that the next writes have room before evicting again.
    const qint64 target = sizeLimitBytes_ - sizeLimitBytes_ / 10;
    // The least recently used first; rows of an older file (all unused) in the
    // order they were written.
    detail::SqliteStatement* s
        = db_->statement("SELECT rowid, size_bytes FROM documents ORDER BY last_used, rowid");
    if (s == nullptr) {
        qCWarning(lcCache).noquote() << db_->lastError(QStringLiteral("Cache eviction")).toString();
        return;
    }
    // The rows are chosen first and deleted after the SELECT is reset, so the table does not
    // change under a running read.
    std::vector<qint64> victims;
    qint64 freed = 0;
    // With a limit of 1000 and a total of 1050 the target is 900, so rows are taken until at least
    // 150 bytes are freed. The size test comes first, so no further row is read once that is
    // enough.
    while (totalBytes_ - freed > target && s->step()) {
        const qint64 rowid = s->columnInt64(0);
        // A kept row larger than the target stays even when all the others go, so the total can
        // remain above the limit until a later eviction.
        if (rowid != keepRowid) {
            victims.push_back(rowid);
            freed += s->columnInt64(1);
        }
    }
    s->reset();
    if (victims.empty()) {
        return;
    }
    // One transaction for all the victims: either all go or none, which lets a single subtraction
    // correct the total.
    if (!db_->exec("BEGIN IMMEDIATE")) {
        qCWarning(lcCache).noquote() << db_->lastError(QStringLiteral("Cache eviction")).toString();
        return;
    }
    bool ok = true;
    for (qint64 rowid : victims) {
        detail::SqliteStatement* del = db_->statement("DELETE FROM documents WHERE rowid = ?1");
        if (del == nullptr) {
            ok = false;
            break;
        }
        del->bind(1, rowid);
        del->step();
        ok = del->ok();
        del->reset();
        if (!ok) {
            break;
        }
    }
    if (!ok || !db_->exec("COMMIT")) {
        qCWarning(lcCache).noquote() << db_->lastError(QStringLiteral("Cache eviction")).toString();
        (void)db_->exec("ROLLBACK");
        return;
    }
    // Subtracted only after the COMMIT; after a rollback the rows are still there and still
    // counted.
    totalBytes_ -= freed;
}

void DocumentCache::remove(const QString& path)
{
    // RETURNING hands over the size of the deleted row, so no query is needed beforehand. For an
    // unknown path no row comes back and 0 is subtracted.
    detail::SqliteStatement* s
        = db_->statement("DELETE FROM documents WHERE collection = ?1 AND id = ?2 RETURNING size_bytes");
    if (s == nullptr) {
        return;
    }
    s->bind(1, parentOf(path));
    s->bind(2, idOf(path));
    qint64 size = 0;
    if (s->step()) {
        size = s->columnInt64(0);
        while (s->step()) { }
    }
    if (s->ok()) {
        totalBytes_ -= size;
    }
    s->reset();
}

std::optional<DocumentSnapshot> DocumentCache::get(const QString& path) const
{
    detail::SqliteStatement* s = db_->statement("SELECT id, present, fields, created_us, updated_us, rowid "
                                                "FROM documents WHERE collection = ?1 AND id = ?2");
    if (s == nullptr) {
        return std::nullopt;
    }
    const QString collection = parentOf(path);
    s->bind(1, collection);
    s->bind(2, idOf(path));
    if (!s->step()) {
        return std::nullopt;
    }
    std::optional<DocumentSnapshot> snap = rowSnapshot(collection, *s);
    // Taken while the statement still stands on the row, since reset() below ends access to it.
    const qint64 rowid = s->columnInt64(5);
    s->reset();
    // A damaged row is reported as missing and not marked as used, so it moves towards eviction
    // unless a put() replaces it first.
    if (snap) {
        touch({rowid});
    }
    return snap;
}

// Called from the const reads, although it writes to the table: it changes the eviction order, not
// what the cache answers.
void DocumentCache::touch(const std::vector<qint64>& rowids) const
{
    if (rowids.empty()) {
        return;
    }
    // One use for the whole batch: they were used together.
    const qint64 use = nextUse();
    // A single update commits by itself. For more, one transaction saves a commit for each row and
    // marks either all of them or none.
    const bool batch = rowids.size() > 1;
    if (batch && !db_->exec("BEGIN")) {
        return;
    }
    bool ok = true;
    for (qint64 rowid : rowids) {
        detail::SqliteStatement* s = db_->statement("UPDATE documents SET last_used = ?1 WHERE rowid = ?2");
        if (s == nullptr) {
            ok = false;
            break;
        }
        s->bind(1, use);
        s->bind(2, rowid);
        s->step();
        ok = s->ok();
        s->reset();
        if (!ok) {
            break;
        }
    }
    if (batch && (!ok || !db_->exec("COMMIT"))) {
        (void)db_->exec("ROLLBACK");
    }
    if (!ok) {
        // Only the order of eviction suffers.
        qCWarning(lcCache).noquote() << db_->lastError(QStringLiteral("Cache use")).toString();
    }
}

// Reads each present document of the collection and lets executeQuery filter them in memory, so
// the cost grows with the collection, not with the result. A failed statement gives an empty list,
// just like a query without matches.
QList<DocumentSnapshot> DocumentCache::query(const Query& query) const
{
    QList<DocumentSnapshot> out;
    detail::SqliteStatement* s = db_->statement("SELECT id, present, fields, created_us, updated_us, rowid "
                                                "FROM documents WHERE collection = ?1 AND present = 1");
    if (s == nullptr) {
        return out;
    }
    s->bind(1, query.collectionPath());
    std::vector<DocumentSnapshot> docs;
    std::vector<qint64> rowids;
    while (s->step()) {
        if (auto snap = rowSnapshot(query.collectionPath(), *s)) {
            // docs and rowids grow together, so one index serves both below. A damaged row is left
            // out of both.
            docs.push_back(std::move(*snap));
            rowids.push_back(s->columnInt64(5));
        }
    }
    // The read ends here, before touch() updates the same table.
    s->reset();
    std::vector<QueryCandidate> candidates;
    candidates.reserve(docs.size());
    for (const DocumentSnapshot& d : docs) {
        // Each candidate points into docs, so they are built in a second loop once docs has
        // stopped growing; a reallocation would leave the pointers dangling.
        candidates.push_back(QueryCandidate{d.id, &d.data});
    }
    std::vector<qint64> used;
    // The results are indexes into candidates, which has the same order as docs and rowids. Only
    // matching rows are marked as used, so scanning a collection does not make all of it look
    // recent.
    for (std::size_t i : executeQuery(query, candidates)) {
        out.append(docs[i]);
        used.push_back(rowids[i]);
    }
    touch(used);
    return out;
}

} // namespace tendaro::cloud::hosted
