#include "cloud/embedded_cloud.h"

#include "cloud/custom_token.h"
#include "cloud/embedded_client.h"
#include "cloud/query_engine.h"
#include "cloud/sqlite_db.h"
#include "cloud/value_codec.h"
#include "cloud/write_ops.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QThread>
#include <QUrl>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <chrono>
#include <exception>

namespace tendaro::cloud {

namespace {

Q_LOGGING_CATEGORY(lcCloud, "tendaro.cloud")

constexpr qint64 kSchemaVersion = 1;
constexpr qsizetype kMaxDocumentBytes = 1048576;
constexpr int kMaxObserverDepth = 16;
// Rows read before they are decoded together.
constexpr std::size_t kLoadStepRows = 8192;
const QString kStorageHost = QStringLiteral("firebasestorage.googleapis.com");

constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS meta(
  key TEXT PRIMARY KEY,
  value BLOB NOT NULL);
CREATE TABLE IF NOT EXISTS documents(
  collection TEXT NOT NULL,
  id TEXT NOT NULL,
  data BLOB NOT NULL,
  create_time INTEGER NOT NULL,
  update_time INTEGER NOT NULL,
  PRIMARY KEY(collection, id)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS sessions(
  credential_hash BLOB PRIMARY KEY,
  uid TEXT NOT NULL,
  claims BLOB NOT NULL,
  created INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS applied_writes(
  shop TEXT NOT NULL,
  write_id TEXT NOT NULL,
  PRIMARY KEY(shop, write_id)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS storage_objects(
  path TEXT PRIMARY KEY,
  shop TEXT NOT NULL,
  bytes BLOB NOT NULL,
  token TEXT NOT NULL);
-- How many changes of documents were committed (embedded_cloud_copies.cpp),
-- counted in the transaction of each change.
INSERT OR IGNORE INTO meta(key, value) VALUES('generation', 0);
CREATE TRIGGER IF NOT EXISTS documents_generation_insert AFTER INSERT ON documents
  BEGIN UPDATE meta SET value = value + 1 WHERE key = 'generation'; END;
CREATE TRIGGER IF NOT EXISTS documents_generation_update AFTER UPDATE ON documents
  BEGIN UPDATE meta SET value = value + 1 WHERE key = 'generation'; END;
CREATE TRIGGER IF NOT EXISTS documents_generation_delete AFTER DELETE ON documents
  BEGIN UPDATE meta SET value = value + 1 WHERE key = 'generation'; END;
)sql";

QByteArray randomBytes(int count)
{
    std::vector<quint32> words(static_cast<std::size_t>((count + 3) / 4));
    QRandomGenerator::system()->fillRange(words.data(), static_cast<qsizetype>(words.size()));
    return QByteArray(reinterpret_cast<const char*>(words.data()), count);
}

QString randomToken(int bytes)
{
    return QString::fromLatin1(
        randomBytes(bytes).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QByteArray credentialHash(const QString& credential)
{
    return QCryptographicHash::hash(credential.toUtf8(), QCryptographicHash::Sha256);
}

QCoro::Task<CloudResult<FieldValue>> readyResult(CloudResult<FieldValue> result)
{
    co_return result;
}

// Whether a change of this document can change what the rules allow.
bool rulesRelevant(const ResourcePath& p)
{
    const QStringList& s = p.segments();
    return !s.isEmpty() && s.at(0) == QLatin1String("businesses")
        && (s.size() == 2 || (s.size() == 4 && s.at(2) == QLatin1String("sellers")));
}

// The shop a document belongs to: the {shop} of businesses/{shop}/..., else "".
QString shopOf(const ResourcePath& p)
{
    const QStringList& s = p.segments();
    return s.size() >= 2 && s.at(0) == QLatin1String("businesses") ? s.at(1) : QString();
}

bool isValidWriteId(const QString& id)
{
    if (id.isEmpty() || id.size() > 128) {
        return false;
    }
    return std::all_of(id.begin(), id.end(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_'
            || c == u'-';
    });
}

bool isMemoryPath(const QString& path)
{
    return path.isEmpty() || path == QLatin1String(":memory:");
}

} // namespace

bool EmbeddedCloud::CodePointLess::operator()(const QString& a, const QString& b) const
{
    return compareCodePoints(a, b) < 0;
}

// ---- opening -------------------------------------------------------------------

CloudResult<std::unique_ptr<EmbeddedCloud>> EmbeddedCloud::open(Options options)
{
    const bool inMemory = isMemoryPath(options.databasePath);
    if (inMemory) {
        options.databasePath = QStringLiteral(":memory:");
    } else {
        const QFileInfo info(options.databasePath);
        if (!QDir().mkpath(info.absolutePath())) {
            return tl::make_unexpected(makeError(
                code::kInternal, QStringLiteral("Cannot create the cloud folder ") + info.absolutePath()));
        }
    }
    bool damaged = false;
    auto opened = openFile(options, damaged);
    if (opened || !damaged || inMemory) {
        return opened;
    }
    // The books on the device are whole: a damaged copy of the cloud must
    // not stop the till. It is kept for a look later, and a new one is
    // rebuilt from what the device sends.
    const QString aside = setAside(options.databasePath, QStringLiteral(".damaged-"));
    if (aside.isEmpty()) {
        return opened;
    }
    qCWarning(lcCloud).noquote() << "EmbeddedCloud: the database" << options.databasePath << "is damaged ("
                                 << opened.error().toString() << "); kept as" << aside;
    bool damagedAgain = false;
    auto fresh = openFile(options, damagedAgain);
    if (fresh) {
        (*fresh)->damagedCopy_ = aside;
    }
    return fresh;
}

CloudResult<std::unique_ptr<EmbeddedCloud>> EmbeddedCloud::openFile(const Options& options, bool& damaged)
{
    const bool inMemory = options.databasePath == QLatin1String(":memory:");
    auto db = detail::SqliteDb::open(options.databasePath);
    if (!db) {
        return tl::make_unexpected(db.error());
    }
    if (!inMemory) {
        // The file holds the token secret: keep it to its owner.
        QFile::setPermissions(options.databasePath, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    std::unique_ptr<EmbeddedCloud> cloud(new EmbeddedCloud(options, std::move(*db)));
    if (auto r = cloud->initialise(); !r) {
        damaged = cloud->db_->lastErrorIsDamage();
        return tl::make_unexpected(r.error());
    }
    return cloud;
}

QString EmbeddedCloud::defaultDatabasePath(const QString& appFolder)
{
    return QDir(appFolder).filePath(QStringLiteral("cloud/cloud.db"));
}

EmbeddedCloud::EmbeddedCloud(Options options, std::unique_ptr<detail::SqliteDb> db)
    : options_(std::move(options))
    , db_(std::move(db))
{ }

EmbeddedCloud::~EmbeddedCloud()
{
    const std::vector<EmbeddedClient*> clients = clients_;
    clients_.clear();
    for (EmbeddedClient* c : clients) {
        c->noteBackendGone();
    }
}

CloudResult<void> EmbeddedCloud::initialise()
{
    if (options_.databasePath != QLatin1String(":memory:")) {
        // FULL: a write is acknowledged only once it survives a power cut,
        // as the books' own writes do. Each write of a group has its own
        // savepoint: kept in memory, its journal is emptied as the write
        // ends; spilled to a temporary file, it grew with the whole group
        // (gigabytes for a large import). A larger page cache spills fewer
        // pages to the log before the group commits.
        if (auto r = db_->exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; "
                               "PRAGMA temp_store=MEMORY; PRAGMA cache_size=-32768;");
            !r) {
            return r;
        }
    }
    if (auto r = db_->exec(kSchema); !r) {
        return r;
    }

    detail::SqliteStatement* get = db_->statement("SELECT value FROM meta WHERE key = ?1");
    detail::SqliteStatement* put = db_->statement("INSERT OR REPLACE INTO meta(key, value) VALUES(?1, ?2)");
    if (get == nullptr || put == nullptr) {
        return tl::make_unexpected(db_->lastError(QStringLiteral("Cloud database")));
    }

    get->reset();
    get->bind(1, QStringLiteral("schema"));
    if (get->step()) {
        const qint64 version = get->columnInt64(0);
        if (version > kSchemaVersion) {
            return tl::make_unexpected(makeError(code::kFailedPrecondition,
                QStringLiteral("The cloud database was written by a newer version (%1).").arg(version)));
        }
    } else {
        get->reset();
        put->reset();
        put->bind(1, QStringLiteral("schema"));
        put->bind(2, kSchemaVersion);
        put->step();
        if (!put->ok()) {
            return tl::make_unexpected(db_->lastError(QStringLiteral("Cloud database")));
        }
    }

    get->reset();
    get->bind(1, QStringLiteral("token_secret"));
    if (get->step()) {
        tokenSecret_ = get->columnBlob(0);
    }
    get->reset();
    if (tokenSecret_.size() < 32) {
        tokenSecret_ = randomBytes(32);
        put->reset();
        put->bind(1, QStringLiteral("token_secret"));
        put->bind(2, tokenSecret_);
        put->step();
        if (!put->ok()) {
            return tl::make_unexpected(db_->lastError(QStringLiteral("Cloud database")));
        }
    }

    if (auto loaded = loadDocuments(); !loaded) {
        return loaded;
    }

    detail::SqliteStatement* sessions = db_->statement("SELECT credential_hash, uid, claims FROM sessions");
    if (sessions == nullptr) {
        return tl::make_unexpected(db_->lastError(QStringLiteral("Cloud database")));
    }
    while (sessions->step()) {
        const std::optional<FieldMap> claims = decodeFieldMap(sessions->columnBlob(2));
        if (claims) {
            sessions_.insert(sessions->columnBlob(0), SessionGrant{sessions->columnText(1), *claims});
        }
    }
    return {};
}

// ---- clients and reachability ------------------------------------------------------

std::unique_ptr<EmbeddedClient> EmbeddedCloud::attachClient(SessionStore* sessionStore)
{
    std::unique_ptr<EmbeddedClient> client(new EmbeddedClient(this, sessionStore));
    clients_.push_back(client.get());
    client->restoreSession();
    return client;
}

void EmbeddedCloud::detach(EmbeddedClient* client)
{
    clients_.erase(std::remove(clients_.begin(), clients_.end(), client), clients_.end());
}

void EmbeddedCloud::setReachable(bool reachable)
{
    if (reachable_ == reachable) {
        return;
    }
    reachable_ = reachable;
    const std::vector<EmbeddedClient*> clients = clients_;
    for (EmbeddedClient* c : clients) {
        c->noteReachabilityChanged();
    }
}

// ---- time ------------------------------------------------------------------------

qint64 EmbeddedCloud::nowMicros() const
{
    if (clock_) {
        return clock_();
    }
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

Timestamp EmbeddedCloud::now() const
{
    return Timestamp{nowMicros()};
}

void EmbeddedCloud::setClockForTesting(std::function<qint64()> microsSinceEpoch)
{
    clock_ = std::move(microsSinceEpoch);
}

// ---- documents ---------------------------------------------------------------------

const EmbeddedCloud::StoredDocument* EmbeddedCloud::find(const QString& parent, const QString& id) const
{
    const auto c = collections_.constFind(parent);
    if (c == collections_.constEnd()) {
        return nullptr;
    }
    const auto d = c->find(id);
    return d == c->end() ? nullptr : &d->second;
}

const FieldMap* EmbeddedCloud::lookupFields(const QString& path) const
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash <= 0) {
        return nullptr;
    }
    const StoredDocument* d = find(path.left(slash), path.mid(slash + 1));
    return d != nullptr ? &d->data : nullptr;
}

DocumentLookup EmbeddedCloud::lookup() const
{
    return [this](const QString& path) { return lookupFields(path); };
}

DocumentSnapshot EmbeddedCloud::snapshotOf(const QString& path) const
{
    DocumentSnapshot s;
    s.path = path;
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    s.id = path.mid(slash + 1);
    if (slash <= 0) {
        return s;
    }
    const auto c = collections_.constFind(path.left(slash));
    if (c == collections_.constEnd()) {
        return s;
    }
    const auto d = c->find(s.id);
    if (d != c->end()) {
        // The stored id itself: caches and listeners keep a snapshot of every
        // document, and a copy each was 15 MB at 250,000 products.
        s.id = d->first;
        s.exists = true;
        s.data = d->second.data;
        s.createTime = d->second.createTime;
        s.updateTime = d->second.updateTime;
    }
    return s;
}

namespace {

// A stored document as a query lists it.
template <class Stored>
DocumentSnapshot snapshotOfStored(const QString& collectionPrefix, const QString& id, const Stored& doc)
{
    return DocumentSnapshot{collectionPrefix + id, id, true, doc.data, doc.createTime, doc.updateTime, false};
}

} // namespace

QList<DocumentSnapshot> EmbeddedCloud::runQuery(const Query& query) const
{
    const auto c = collections_.constFind(query.collectionPath());
    if (c == collections_.constEnd()) {
        return {};
    }
    std::vector<QueryCandidate> docs;
    std::vector<const StoredDocument*> stored;
    docs.reserve(c->size());
    stored.reserve(c->size());
    for (const auto& [id, doc] : *c) {
        docs.push_back(QueryCandidate{id, &doc.data});
        stored.push_back(&doc);
    }
    const std::vector<std::size_t> hits = executeQuery(query, docs);
    QList<DocumentSnapshot> out;
    out.reserve(static_cast<qsizetype>(hits.size()));
    const QString prefix = query.collectionPath() + QLatin1Char('/');
    for (std::size_t i : hits) {
        out.append(snapshotOfStored(prefix, docs[i].id, *stored[i]));
    }
    return out;
}

qsizetype EmbeddedCloud::collectionSize(const QString& collectionPath) const
{
    const auto c = collections_.constFind(collectionPath);
    return c == collections_.constEnd() ? 0 : static_cast<qsizetype>(c->size());
}

QList<DocumentSnapshot> EmbeddedCloud::collectionPage(
    const QString& collectionPath, const std::optional<QString>& after, qsizetype count) const
{
    const auto c = collections_.constFind(collectionPath);
    if (c == collections_.constEnd()) {
        return {};
    }
    QList<DocumentSnapshot> out;
    out.reserve(std::min(count, static_cast<qsizetype>(c->size())));
    const QString prefix = collectionPath + QLatin1Char('/');
    for (auto it = after ? c->upper_bound(*after) : c->begin(); it != c->end() && out.size() < count; ++it) {
        out.append(snapshotOfStored(prefix, it->first, it->second));
    }
    return out;
}

CloudResult<DocumentSnapshot> EmbeddedCloud::write(
    const AuthContext* auth, const QString& path, const std::optional<FieldMap>& data, SetOptions options)
{
    const auto p = ResourcePath::parseDocument(path);
    if (!p) {
        return tl::make_unexpected(p.error());
    }
    if (data) {
        if (auto v = validateWriteData(*data); !v) {
            return tl::make_unexpected(v.error());
        }
    }
    if (commitDepth_ > kMaxObserverDepth) {
        qCWarning(lcCloud).noquote() << "EmbeddedCloud: write observers nest too deeply at" << path;
        return tl::make_unexpected(
            makeError(code::kResourceExhausted, QStringLiteral("Server-side writes nest too deeply.")));
    }
    const QString parent = p->parentText();
    const QString id = p->lastSegment();
    const StoredDocument* old = find(parent, id);
    std::optional<FieldMap> before;
    if (old != nullptr) {
        before = old->data;
    }
    const Timestamp commitTime{std::max(nowMicros(), lastCommitMicros_ + 1)};
    std::optional<FieldMap> after;
    if (data) {
        after = applyWrite(before, *data, options, commitTime);
    }
    if (auth != nullptr) {
        AccessRequest request;
        request.access = !data ? Access::Delete : (old != nullptr ? Access::Update : Access::Create);
        request.path = *p;
        request.before = before ? &*before : nullptr;
        request.after = after ? &*after : nullptr;
        if (auto denied = checkAccess(*auth, request, lookup())) {
            return tl::make_unexpected(*denied);
        }
    }
    const bool unchanged = (!before && !after) || (before && after && *before == *after);
    if (!unchanged) {
        if (auto r = commit(*p, before, after, commitTime, old); !r) {
            return tl::make_unexpected(r.error());
        }
    }
    return snapshotOf(p->text());
}

// Memory as the database holds it. Decoding is most of a large shop's
// start, so the rows are read a step at a time and each step is decoded on
// half the cores (the app loads its books on another meanwhile), each part
// with its own field names.
CloudResult<void> EmbeddedCloud::loadDocuments()
{
    collections_.clear();
    detail::SqliteStatement* docs
        = db_->statement("SELECT collection, id, data, create_time, update_time FROM documents");
    if (docs == nullptr) {
        return tl::make_unexpected(db_->lastError(QStringLiteral("Cloud database")));
    }
    struct Row
    {
        QString collection;
        QString id;
        QByteArray bytes;
        std::optional<FieldMap> data;
        Timestamp created;
        Timestamp updated;
    };
    std::vector<Row> rows;
    rows.reserve(kLoadStepRows);
    auto decodeRows = [&rows](std::size_t from, std::size_t to) {
        FieldNames names;
        for (std::size_t i = from; i < to; ++i) {
            rows[i].data = decodeFieldMap(rows[i].bytes, &names);
            rows[i].bytes = QByteArray();
        }
    };
    QString lastCollection;
    Collection* collection = nullptr;
    auto storeRows = [&] {
        const std::size_t parts = rows.size() < kLoadStepRows
            ? 1
            : static_cast<std::size_t>(std::clamp(QThread::idealThreadCount() / 2, 1, 16));
        std::vector<std::pair<std::size_t, std::size_t>> slices;
        const std::size_t perPart = (rows.size() + parts - 1) / parts;
        for (std::size_t from = 0; from < rows.size(); from += perPart) {
            slices.emplace_back(from, std::min(rows.size(), from + perPart));
        }
        if (slices.size() == 1) {
            decodeRows(0, rows.size());
        } else {
            QtConcurrent::blockingMap(
                slices, [&](const auto& slice) { decodeRows(slice.first, slice.second); });
        }
        for (Row& row : rows) {
            if (!row.data) {
                // Kept on disk untouched; a later write to the path replaces it.
                qCWarning(lcCloud).noquote()
                    << "EmbeddedCloud: skipped damaged document" << row.collection + u'/' + row.id;
                continue;
            }
            lastCommitMicros_ = std::max(lastCommitMicros_, row.updated.micros);
            if (collection == nullptr || row.collection != lastCollection) {
                lastCollection = row.collection;
                collection = &collections_[lastCollection];
            }
            // Rows come in id order: each goes at the end.
            collection->insert_or_assign(collection->end(), std::move(row.id),
                StoredDocument{std::move(*row.data), row.created, row.updated});
        }
        rows.clear();
    };
    while (docs->step()) {
        rows.push_back(Row{docs->columnText(0), docs->columnText(1), docs->columnBlob(2), std::nullopt,
            Timestamp{docs->columnInt64(3)}, Timestamp{docs->columnInt64(4)}});
        if (rows.size() == kLoadStepRows) {
            storeRows();
        }
    }
    if (!docs->ok()) {
        collections_.clear();
        return tl::make_unexpected(db_->lastError(QStringLiteral("Cloud database")));
    }
    storeRows();
    // Every page was read once; memory holds the documents from here on.
    docs->reset();
    db_->releaseCache();
    return {};
}

CloudResult<DocumentSnapshot> EmbeddedCloud::writeOnce(const AuthContext* auth, const QString& path,
    const std::optional<FieldMap>& data, SetOptions options, const QString& writeId)
{
    std::vector<CloudResult<DocumentSnapshot>> results
        = writeEachOnce(auth, {OnceWrite{path, data, options, writeId}});
    return std::move(results.front());
}

std::vector<CloudResult<DocumentSnapshot>> EmbeddedCloud::writeEachOnce(
    const AuthContext* auth, const std::vector<OnceWrite>& writes)
{
    std::vector<CloudResult<DocumentSnapshot>> results;
    results.reserve(writes.size());
    auto failAll = [&](const CloudError& e) {
        results.assign(writes.size(), tl::make_unexpected(e));
        return std::move(results);
    };
    if (auto r = db_->exec("BEGIN"); !r) {
        return failAll(r.error());
    }
    bool anyApplied = false;
    for (const OnceWrite& w : writes) {
        results.push_back(applyOnce(auth, w));
        anyApplied = anyApplied || results.back().has_value();
    }
    if (!anyApplied) {
        db_->exec("ROLLBACK");
        return results;
    }
    if (auto r = db_->exec("COMMIT"); !r) {
        qCWarning(lcCloud).noquote() << "EmbeddedCloud: commit of" << writes.size()
                                     << "writes failed:" << r.error().toString();
        db_->exec("ROLLBACK");
        // The writes changed memory as they went; none of them is stored.
        if (auto reloaded = loadDocuments(); !reloaded) {
            qCWarning(lcCloud).noquote() << "EmbeddedCloud: reload failed:" << reloaded.error().toString();
        }
        return failAll(r.error());
    }
    return results;
}

// One write of a group, inside the group's transaction: undone alone (to
// its savepoint) when it fails.
CloudResult<DocumentSnapshot> EmbeddedCloud::applyOnce(const AuthContext* auth, const OnceWrite& w)
{
    if (!isValidWriteId(w.writeId)) {
        return tl::make_unexpected(makeError(code::kInvalidArgument, QStringLiteral("Invalid write id.")));
    }
    const auto p = ResourcePath::parseDocument(w.path);
    if (!p) {
        return tl::make_unexpected(p.error());
    }
    const QString shop = shopOf(*p);
    if (hasAppliedWrite(shop, w.writeId)) {
        return snapshotOf(p->text());
    }
    if (auto r = db_->run("SAVEPOINT once"); !r) {
        return tl::make_unexpected(r.error());
    }
    auto undo = [&](CloudError e) -> CloudResult<DocumentSnapshot> {
        db_->run("ROLLBACK TO once");
        db_->run("RELEASE once");
        return tl::make_unexpected(std::move(e));
    };
    detail::SqliteStatement* s = db_->statement("INSERT INTO applied_writes(shop, write_id) VALUES(?1, ?2)");
    if (s == nullptr) {
        return undo(db_->lastError(QStringLiteral("Cloud write")));
    }
    s->bind(1, shop);
    s->bind(2, w.writeId);
    s->step();
    if (!s->ok()) {
        return undo(db_->lastError(QStringLiteral("Cloud write")));
    }
    // write() changes memory only once its own statement has succeeded, so a
    // failure here leaves nothing to undo beyond the savepoint.
    auto result = write(auth, w.path, w.data, w.options);
    if (!result) {
        return undo(result.error());
    }
    if (auto r = db_->run("RELEASE once"); !r) {
        return undo(r.error());
    }
    return result;
}

bool EmbeddedCloud::hasAppliedWrite(const QString& shopId, const QString& writeId) const
{
    detail::SqliteStatement* s
        = db_->statement("SELECT 1 FROM applied_writes WHERE shop = ?1 AND write_id = ?2");
    if (s == nullptr) {
        return false;
    }
    s->bind(1, shopId);
    s->bind(2, writeId);
    const bool found = s->step();
    s->reset();
    return found;
}

bool EmbeddedCloud::takeLostReply()
{
    if (lostReplies_ <= 0) {
        return false;
    }
    --lostReplies_;
    return true;
}

CloudResult<void> EmbeddedCloud::commit(const ResourcePath& path, const std::optional<FieldMap>& before,
    const std::optional<FieldMap>& after, Timestamp commitTime, const StoredDocument* old)
{
    const QString parent = path.parentText();
    const QString id = path.lastSegment();
    const Timestamp created = old != nullptr ? old->createTime : commitTime;
    if (after) {
        const QByteArray bytes = encodeFieldMap(*after);
        if (bytes.size() > kMaxDocumentBytes) {
            return tl::make_unexpected(makeError(
                code::kInvalidArgument, QStringLiteral("The document exceeds the size limit of 1 MB.")));
        }
        detail::SqliteStatement* s = db_->statement("INSERT INTO documents(collection, id, data, "
                                                    "create_time, update_time) VALUES(?1, ?2, ?3, ?4, ?5) "
                                                    "ON CONFLICT(collection, id) DO UPDATE SET data = "
                                                    "excluded.data, update_time = excluded.update_time");
        if (s == nullptr) {
            return tl::make_unexpected(db_->lastError(QStringLiteral("Cloud write")));
        }
        s->bind(1, parent);
        s->bind(2, id);
        s->bind(3, bytes);
        s->bind(4, created.micros);
        s->bind(5, commitTime.micros);
        s->step();
        if (!s->ok()) {
            return tl::make_unexpected(db_->lastError(QStringLiteral("Cloud write")));
        }
        collections_[parent][id] = StoredDocument{withSharedNames(*after, storedNames_), created, commitTime};
    } else {
        detail::SqliteStatement* s
            = db_->statement("DELETE FROM documents WHERE collection = ?1 AND id = ?2");
        if (s == nullptr) {
            return tl::make_unexpected(db_->lastError(QStringLiteral("Cloud delete")));
        }
        s->bind(1, parent);
        s->bind(2, id);
        s->step();
        if (!s->ok()) {
            return tl::make_unexpected(db_->lastError(QStringLiteral("Cloud delete")));
        }
        auto c = collections_.find(parent);
        if (c != collections_.end()) {
            c->erase(id);
            if (c->empty()) {
                collections_.erase(c);
            }
        }
    }
    lastCommitMicros_ = commitTime.micros;

    const QString fullPath = path.text();
    const bool relevant = rulesRelevant(path);
    const std::vector<EmbeddedClient*> clients = clients_;
    for (EmbeddedClient* c : clients) {
        c->noteCommitted(parent, id, fullPath, relevant);
    }

    if (!observers_.empty()) {
        const WriteEvent event{fullPath, before, after, commitTime};
        const std::map<int, WriteObserver> observers = observers_;
        ++commitDepth_;
        for (const auto& [observerId, observer] : observers) {
            try {
                observer(event);
            } catch (const std::exception& e) {
                qCWarning(lcCloud).noquote() << "EmbeddedCloud: write observer failed:" << e.what();
            } catch (...) {
                qCWarning(lcCloud).noquote() << "EmbeddedCloud: write observer failed";
            }
        }
        --commitDepth_;
    }
    return {};
}

// ---- server side -----------------------------------------------------------------

std::optional<DocumentSnapshot> EmbeddedCloud::serverGet(const QString& path) const
{
    if (!ResourcePath::parseDocument(path)) {
        return std::nullopt;
    }
    DocumentSnapshot s = snapshotOf(path);
    if (!s.exists) {
        return std::nullopt;
    }
    return s;
}

CloudResult<void> EmbeddedCloud::serverSet(const QString& path, const FieldMap& data, SetOptions options)
{
    auto r = write(nullptr, path, data, options);
    if (!r) {
        return tl::make_unexpected(r.error());
    }
    return {};
}

CloudResult<void> EmbeddedCloud::serverDelete(const QString& path)
{
    auto r = write(nullptr, path, std::nullopt, SetOptions{});
    if (!r) {
        return tl::make_unexpected(r.error());
    }
    return {};
}

CloudResult<QList<DocumentSnapshot>> EmbeddedCloud::serverQuery(const Query& query) const
{
    if (auto p = ResourcePath::parseCollection(query.collectionPath()); !p) {
        return tl::make_unexpected(p.error());
    }
    if (auto v = query.validate(); !v) {
        return tl::make_unexpected(v.error());
    }
    return runQuery(query);
}

QString EmbeddedCloud::mintCustomToken(const QString& uid, const FieldMap& claims) const
{
    return cloud::mintCustomToken(tokenSecret_, uid, claims, nowMicros() / 1000);
}

void EmbeddedCloud::registerFunction(const QString& name, FunctionHandler handler)
{
    functions_.insert(name, [handler = std::move(handler)](AuthContext caller, FieldMap data) {
        return readyResult(handler(caller, data));
    });
}

void EmbeddedCloud::registerAsyncFunction(const QString& name, AsyncFunctionHandler handler)
{
    functions_.insert(name, std::move(handler));
}

std::optional<AsyncFunctionHandler> EmbeddedCloud::function(const QString& name) const
{
    const auto it = functions_.constFind(name);
    if (it == functions_.constEnd()) {
        return std::nullopt;
    }
    return *it;
}

int EmbeddedCloud::addWriteObserver(WriteObserver observer)
{
    const int id = nextObserverId_++;
    observers_.emplace(id, std::move(observer));
    return id;
}

void EmbeddedCloud::removeWriteObserver(int id)
{
    observers_.erase(id);
}

// ---- client reads ------------------------------------------------------------------

std::optional<CloudError> EmbeddedCloud::checkDocumentRead(
    const AuthContext& auth, const ResourcePath& path) const
{
    AccessRequest request;
    request.access = Access::Get;
    request.path = path;
    request.before = lookupFields(path.text());
    return checkAccess(auth, request, lookup());
}

std::optional<CloudError> EmbeddedCloud::checkQueryRead(const AuthContext& auth, const Query& query) const
{
    const auto p = ResourcePath::parseCollection(query.collectionPath());
    if (!p) {
        return p.error();
    }
    if (auto v = query.validate(); !v) {
        return v.error();
    }
    AccessRequest request;
    request.access = Access::List;
    request.path = *p;
    request.query = &query;
    return checkAccess(auth, request, lookup());
}

CloudResult<DocumentSnapshot> EmbeddedCloud::clientGet(const AuthContext& auth, const QString& path) const
{
    const auto p = ResourcePath::parseDocument(path);
    if (!p) {
        return tl::make_unexpected(p.error());
    }
    if (auto denied = checkDocumentRead(auth, *p)) {
        return tl::make_unexpected(*denied);
    }
    return snapshotOf(p->text());
}

CloudResult<QList<DocumentSnapshot>> EmbeddedCloud::clientQuery(
    const AuthContext& auth, const Query& query) const
{
    if (auto denied = checkQueryRead(auth, query)) {
        return tl::make_unexpected(*denied);
    }
    return runQuery(query);
}

// ---- sessions ----------------------------------------------------------------------

CloudResult<EmbeddedCloud::SignInGrant> EmbeddedCloud::signIn(const QString& token)
{
    auto payload = verifyCustomToken(tokenSecret_, token, nowMicros() / 1000);
    if (!payload) {
        return tl::make_unexpected(payload.error());
    }
    const QString credential = randomToken(32);
    const QByteArray hash = credentialHash(credential);
    detail::SqliteStatement* s = db_->statement(
        "INSERT INTO sessions(credential_hash, uid, claims, created) VALUES(?1, ?2, ?3, ?4)");
    if (s == nullptr) {
        return tl::make_unexpected(db_->lastError(QStringLiteral("Sign-in")));
    }
    s->bind(1, hash);
    s->bind(2, payload->uid);
    s->bind(3, encodeFieldMap(payload->claims));
    s->bind(4, nowMicros());
    s->step();
    if (!s->ok()) {
        return tl::make_unexpected(db_->lastError(QStringLiteral("Sign-in")));
    }
    sessions_.insert(hash, SessionGrant{payload->uid, payload->claims});
    return SignInGrant{payload->uid, payload->claims, credential};
}

std::optional<EmbeddedCloud::SessionGrant> EmbeddedCloud::refreshSession(const QString& credential) const
{
    const auto it = sessions_.constFind(credentialHash(credential));
    if (it == sessions_.constEnd()) {
        return std::nullopt;
    }
    return *it;
}

bool EmbeddedCloud::adoptLostSession(const QString& credential, const SessionGrant& grant)
{
    if (damagedCopy_.isEmpty() || grant.uid.isEmpty()) {
        return false;
    }
    const QByteArray hash = credentialHash(credential);
    detail::SqliteStatement* s = db_->statement(
        "INSERT OR REPLACE INTO sessions(credential_hash, uid, claims, created) VALUES(?1, ?2, ?3, ?4)");
    if (s == nullptr) {
        return false;
    }
    s->bind(1, hash);
    s->bind(2, grant.uid);
    s->bind(3, encodeFieldMap(grant.claims));
    s->bind(4, nowMicros());
    s->step();
    if (!s->ok()) {
        return false;
    }
    sessions_.insert(hash, grant);
    qCWarning(lcCloud).noquote()
        << "EmbeddedCloud: the sign-in kept on this device taken back into the rebuilt database";
    return true;
}

void EmbeddedCloud::revokeSession(const QString& credential)
{
    const QByteArray hash = credentialHash(credential);
    sessions_.remove(hash);
    if (detail::SqliteStatement* s = db_->statement("DELETE FROM sessions WHERE credential_hash = ?1")) {
        s->bind(1, hash);
        s->step();
    }
}

// ---- storage -----------------------------------------------------------------------

CloudResult<QString> EmbeddedCloud::putStorageObject(
    const QString& shopId, const QString& objectPath, const QByteArray& bytes)
{
    if (objectPath.isEmpty() || objectPath.size() > 1024 || shopId.isEmpty()) {
        return tl::make_unexpected(
            makeError(code::kInvalidArgument, QStringLiteral("Invalid storage object.")));
    }
    const QString token = randomToken(16);
    detail::SqliteStatement* s = db_->statement(
        "INSERT OR REPLACE INTO storage_objects(path, shop, bytes, token) VALUES(?1, ?2, ?3, ?4)");
    if (s == nullptr) {
        return tl::make_unexpected(db_->lastError(QStringLiteral("Storage")));
    }
    s->bind(1, objectPath);
    s->bind(2, shopId);
    s->bind(3, bytes);
    s->bind(4, token);
    s->step();
    if (!s->ok()) {
        return tl::make_unexpected(db_->lastError(QStringLiteral("Storage")));
    }
    return QStringLiteral("https://") + kStorageHost + QStringLiteral("/v0/b/") + options_.storageBucket
        + QStringLiteral("/o/") + QString::fromLatin1(QUrl::toPercentEncoding(objectPath))
        + QStringLiteral("?alt=media&token=") + token;
}

bool EmbeddedCloud::hasStorageObject(const QString& objectPath) const
{
    detail::SqliteStatement* s = db_->statement("SELECT 1 FROM storage_objects WHERE path = ?1");
    if (s == nullptr) {
        return false;
    }
    s->bind(1, objectPath);
    const bool found = s->step();
    s->reset();
    return found;
}

CloudResult<void> EmbeddedCloud::deleteStorageObject(const AuthContext& auth, const QString& downloadUrl)
{
    const QUrl url(downloadUrl, QUrl::StrictMode);
    QString bucket;
    QString objectPath;
    if (url.isValid() && url.scheme() == QLatin1String("gs")) {
        bucket = url.host();
        objectPath = url.path().mid(1);
    } else if (url.isValid() && url.scheme() == QLatin1String("https") && url.host() == kStorageHost) {
        // /v0/b/{bucket}/o/{object, percent-encoded}
        const QStringList parts = url.path(QUrl::FullyEncoded).split(QLatin1Char('/'));
        if (parts.size() == 6 && parts.at(1) == QLatin1String("v0") && parts.at(2) == QLatin1String("b")
            && parts.at(4) == QLatin1String("o")) {
            bucket = QUrl::fromPercentEncoding(parts.at(3).toLatin1());
            objectPath = QUrl::fromPercentEncoding(parts.at(5).toLatin1());
        }
    }
    if (bucket.isEmpty() || objectPath.isEmpty()) {
        return tl::make_unexpected(
            makeError(code::kInvalidUrl, QStringLiteral("The address does not name a storage object.")));
    }
    if (!auth.signedIn) {
        return tl::make_unexpected(
            makeError(code::kUnauthenticated, QStringLiteral("Sign in to delete storage objects.")));
    }
    auto notFound = [&]() {
        return tl::make_unexpected(
            makeError(code::kObjectNotFound, QStringLiteral("No object exists at ") + objectPath));
    };
    if (bucket != options_.storageBucket) {
        return notFound();
    }
    detail::SqliteStatement* s = db_->statement("SELECT shop FROM storage_objects WHERE path = ?1");
    if (s == nullptr) {
        return tl::make_unexpected(db_->lastError(QStringLiteral("Storage")));
    }
    s->bind(1, objectPath);
    if (!s->step()) {
        return notFound();
    }
    const QString shop = s->columnText(0);
    s->reset();
    if (!isShopMember(auth, shop, lookup())) {
        return tl::make_unexpected(makeError(
            code::kUnauthorized, QStringLiteral("The user is not allowed to delete ") + objectPath));
    }
    detail::SqliteStatement* d = db_->statement("DELETE FROM storage_objects WHERE path = ?1");
    if (d == nullptr) {
        return tl::make_unexpected(db_->lastError(QStringLiteral("Storage")));
    }
    d->bind(1, objectPath);
    d->step();
    if (!d->ok()) {
        return tl::make_unexpected(db_->lastError(QStringLiteral("Storage")));
    }
    return {};
}

} // namespace tendaro::cloud
