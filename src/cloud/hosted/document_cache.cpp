#include "cloud/hosted/document_cache.h"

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

constexpr const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS documents(
  collection TEXT NOT NULL,
  id TEXT NOT NULL,
  present INTEGER NOT NULL,
  fields BLOB NOT NULL,
  created_us INTEGER NOT NULL,
  updated_us INTEGER NOT NULL,
  PRIMARY KEY(collection, id)
);
)";

QString parentOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash > 0 ? path.left(slash) : QString();
}

QString idOf(const QString& path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// A row as a snapshot; nullopt for a damaged one.
std::optional<DocumentSnapshot> rowSnapshot(const QString& collection, const detail::SqliteStatement& row)
{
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

} // namespace

CloudResult<std::unique_ptr<DocumentCache>> DocumentCache::open(const QString& path)
{
    const bool inMemory = path == QLatin1String(":memory:");
    if (!inMemory && !QDir().mkpath(QFileInfo(path).absolutePath())) {
        return tl::make_unexpected(makeError(
            code::kInternal, QStringLiteral("Cannot create the folder of the cache %1.").arg(path)));
    }
    auto db = detail::SqliteDb::open(path);
    if (!db) {
        return tl::make_unexpected(db.error());
    }
    if (auto r = (*db)->exec(kSchema); !r) {
        return tl::make_unexpected(r.error());
    }
    if (!inMemory) {
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    return std::unique_ptr<DocumentCache>(new DocumentCache(std::move(*db)));
}

DocumentCache::DocumentCache(std::unique_ptr<detail::SqliteDb> db)
    : db_(std::move(db))
{ }

DocumentCache::~DocumentCache() = default;

void DocumentCache::put(const DocumentSnapshot& snapshot)
{
    detail::SqliteStatement* s = db_->statement(
        "INSERT OR REPLACE INTO documents(collection, id, present, fields, created_us, updated_us) "
        "VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
    if (s == nullptr) {
        qCWarning(lcCache).noquote() << db_->lastError(QStringLiteral("Cache write")).toString();
        return;
    }
    s->bind(1, parentOf(snapshot.path));
    s->bind(2, idOf(snapshot.path));
    s->bind(3, qint64{snapshot.exists ? 1 : 0});
    s->bind(4, encodeFieldMap(snapshot.exists ? snapshot.data : FieldMap{}));
    s->bind(5, snapshot.createTime.micros);
    s->bind(6, snapshot.updateTime.micros);
    s->step();
    if (!s->ok()) {
        // The cache only speeds reads up and serves them offline; the server
        // still holds the document.
        qCWarning(lcCache).noquote() << db_->lastError(QStringLiteral("Cache write")).toString();
    }
}

void DocumentCache::remove(const QString& path)
{
    detail::SqliteStatement* s = db_->statement("DELETE FROM documents WHERE collection = ?1 AND id = ?2");
    if (s == nullptr) {
        return;
    }
    s->bind(1, parentOf(path));
    s->bind(2, idOf(path));
    s->step();
}

std::optional<DocumentSnapshot> DocumentCache::get(const QString& path) const
{
    detail::SqliteStatement* s = db_->statement("SELECT id, present, fields, created_us, updated_us FROM "
                                                "documents WHERE collection = ?1 AND id = ?2");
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
    s->reset();
    return snap;
}

QList<DocumentSnapshot> DocumentCache::query(const Query& query) const
{
    QList<DocumentSnapshot> out;
    detail::SqliteStatement* s = db_->statement("SELECT id, present, fields, created_us, updated_us FROM "
                                                "documents WHERE collection = ?1 AND present = 1");
    if (s == nullptr) {
        return out;
    }
    s->bind(1, query.collectionPath());
    std::vector<DocumentSnapshot> docs;
    while (s->step()) {
        if (auto snap = rowSnapshot(query.collectionPath(), *s)) {
            docs.push_back(std::move(*snap));
        }
    }
    std::vector<QueryCandidate> candidates;
    candidates.reserve(docs.size());
    for (const DocumentSnapshot& d : docs) {
        candidates.push_back(QueryCandidate{d.id, &d.data});
    }
    for (std::size_t i : executeQuery(query, candidates)) {
        out.append(docs[i]);
    }
    return out;
}

} // namespace tendaro::cloud::hosted
