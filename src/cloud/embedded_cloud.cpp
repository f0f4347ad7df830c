// EmbeddedCloud: opening the database, loading it, clients and time.
// Writes are in embedded_cloud_writes.cpp; sign-ins, functions and storage
// in embedded_cloud_services.cpp.
#include "cloud/embedded_cloud.h"

#include "cloud/embedded_client.h"
#include "cloud/embedded_cloud_internal.h"
#include "cloud/private_files.h"
#include "cloud/sqlite_db.h"
#include "cloud/value_codec.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QThread>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <chrono>

namespace tendaro::cloud {

namespace detail {

Q_LOGGING_CATEGORY(lcCloud, "tendaro.cloud")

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

} // namespace detail

namespace {

using detail::lcCloud;

constexpr qint64 kSchemaVersion = 1;
// How soon after a commit the log is folded into the file.
constexpr std::chrono::seconds kCheckpointDelay{30};
// Rows read before they are decoded together.
constexpr std::size_t kLoadStepRows = 8192;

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
-- Each opening of the database, with the count it began at, in order.
CREATE TABLE IF NOT EXISTS runs(
  seq INTEGER PRIMARY KEY,
  id TEXT NOT NULL UNIQUE,
  first INTEGER NOT NULL);
)sql";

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
        if (!makePrivateFolder(info.absolutePath())) {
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
    const QString aside = setAside(options, QStringLiteral(".damaged-"));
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
    // Made owner-only before SQLite makes it with wider rights: its log and
    // shared-memory files take the database's rights.
    if (!inMemory && !makePrivateFile(options.databasePath)) {
        return tl::make_unexpected(makeError(
            code::kInternal, QStringLiteral("Cannot create the cloud database ") + options.databasePath));
    }
    auto db = detail::SqliteDb::open(options.databasePath);
    if (!db) {
        return tl::make_unexpected(db.error());
    }
    if (!inMemory) {
        // The file holds the token secret: keep it to its owner (one an
        // earlier version made too).
        QFile::setPermissions(options.databasePath, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    // Whether the file ever held this backend's tables: a start cut short
    // by a full disk leaves an empty file, which is no copy of anything. A
    // read that fails is left to the opening below to judge.
    bool unwritten = false;
    if (!inMemory) {
        detail::SqliteStatement* tables
            = (*db)->statement("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'meta'");
        if (tables != nullptr) {
            tables->reset();
            const bool found = tables->step();
            unwritten = tables->ok() && !found;
            tables->reset();
        }
    }
    std::unique_ptr<EmbeddedCloud> cloud(new EmbeddedCloud(options, std::move(*db)));
    cloud->openedUnwritten_ = unwritten;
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
{
    // Between the commits of a busy day the file is brought up to date
    // too: a till that dies without closing leaves little in the log alone.
    checkpointTimer_.setSingleShot(true);
    checkpointTimer_.setInterval(kCheckpointDelay);
    connect(&checkpointTimer_, &QTimer::timeout, this, [this] {
        if (inTransaction_) {
            checkpointTimer_.start();
        } else if (auto r = checkpoint(); !r) {
            qCWarning(lcCloud).noquote() << "EmbeddedCloud: checkpoint failed:" << r.error().toString();
        }
    });
}

EmbeddedCloud::~EmbeddedCloud()
{
    const std::vector<EmbeddedClient*> clients = clients_;
    clients_.clear();
    for (EmbeddedClient* c : clients) {
        c->noteBackendGone();
    }
    if (inTransaction_) {
        rollbackTransaction();
    }
    // The file alone is to be whole once the till has stopped. The close
    // that follows folds the log in only when no other connection has the
    // file open, and says nothing when it does not.
    if (auto r = checkpoint(); !r) {
        qCWarning(lcCloud).noquote() << "EmbeddedCloud: the database could not be checkpointed at close:"
                                     << r.error().toString();
    }
    db_.reset();
}

CloudResult<void> EmbeddedCloud::checkpoint()
{
    if (isMemoryPath(options_.databasePath)) {
        return {};
    }
    if (inTransaction_) {
        return tl::make_unexpected(
            makeError(code::kFailedPrecondition, QStringLiteral("A cloud transaction is open.")));
    }
    return db_->checkpoint();
}

void EmbeddedCloud::failCommitsForTesting(int count)
{
    db_->failCommitsForTesting(count);
}

void EmbeddedCloud::capGrowthForTesting()
{
    db_->capGrowthForTesting();
}

void EmbeddedCloud::uncapGrowthForTesting()
{
    db_->uncapGrowthForTesting();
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
        // The log is folded into the file every thousand pages (whatever
        // this SQLite was built with), and cut back to 64 MB after a large
        // import grew it.
        if (auto r = db_->exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; "
                               "PRAGMA temp_store=MEMORY; PRAGMA cache_size=-32768; "
                               "PRAGMA wal_autocheckpoint=1000; PRAGMA journal_size_limit=67108864;");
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
        tokenSecret_ = detail::randomBytes(32);
        put->reset();
        put->bind(1, QStringLiteral("token_secret"));
        put->bind(2, tokenSecret_);
        put->step();
        if (!put->ok()) {
            return tl::make_unexpected(db_->lastError(QStringLiteral("Cloud database")));
        }
    }

    get->bind(1, QStringLiteral("last_commit"));
    if (get->step()) {
        storedCommitMicros_ = get->columnInt64(0);
    }
    get->reset();
    if (auto loaded = loadDocuments(); !loaded) {
        return loaded;
    }
    // Commit times never go back, not even past a deletion.
    lastCommitMicros_ = std::max(lastCommitMicros_, storedCommitMicros_);

    if (auto r = beginRun(); !r) {
        return r;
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

std::unique_ptr<EmbeddedClient> EmbeddedCloud::attachClient(SessionStore* sessionStore, SessionOrigin origin)
{
    std::unique_ptr<EmbeddedClient> client(new EmbeddedClient(this, sessionStore, origin));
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
// Memory as the database holds it. Decoding is most of a large shop's
// start, so the rows are read a step at a time and each step is decoded on
// half the cores (the app loads its books on another meanwhile), each part
// with its own field names.
CloudResult<void> EmbeddedCloud::loadDocuments()
{
    // Read into a container of its own: memory changes only when the whole
    // database was read.
    QHash<QString, Collection> loaded;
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
                collection = &loaded[lastCollection];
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
        CloudError error = db_->lastError(QStringLiteral("Cloud database"));
        docs->reset();
        return tl::make_unexpected(std::move(error));
    }
    storeRows();
    collections_ = std::move(loaded);
    // Every page was read once; memory holds the documents from here on.
    docs->reset();
    db_->releaseCache();
    return {};
}
} // namespace tendaro::cloud
