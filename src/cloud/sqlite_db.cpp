/*
 * Wraps one SQLite connection and the statements prepared on it, turning SQLite's codes into
 * results and errors. A statement is fetched by its SQL text, bound, and stepped until step()
 * returns false; ok() then tells completion from failure. A failed bind or step makes later steps
 * return false until the next reset. Error texts are read from the connection, so take them before
 * another call on it.
 */
#include "cloud/sqlite_db.h"

#include <QFileInfo>
#include <QUrl>

#include <sqlite3.h>

#include <string_view>

namespace tendaro::cloud::detail {

SqliteStatement::~SqliteStatement()
{
    sqlite3_finalize(stmt_);
}

void SqliteStatement::reset()
{
    // The result is ignored because sqlite3_reset only repeats the failure of the last step.
    // Bindings survive a reset, so they are cleared separately; a parameter not bound again then
    // reads as NULL.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    ok_ = true;
}

void SqliteStatement::bind(int index, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    // SQLITE_TRANSIENT makes SQLite take its own copy, needed because utf8 is gone when this
    // function returns. Parameter indexes start at 1, column indexes at 0.
    if (sqlite3_bind_text(stmt_, index, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT)
        != SQLITE_OK) {
        ok_ = false;
    }
}

void SqliteStatement::bind(int index, const QByteArray& blob)
{
    if (sqlite3_bind_blob(stmt_, index, blob.constData(), static_cast<int>(blob.size()), SQLITE_TRANSIENT)
        != SQLITE_OK) {
        ok_ = false;
    }
}

void SqliteStatement::bind(int index, qint64 value)
{
    if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) {
        ok_ = false;
    }
}

bool SqliteStatement::step()
{
    if (!ok_) {
        return false;
    }
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) {
        return true;
    }
    if (rc != SQLITE_DONE) {
        ok_ = false;
    }
    return false;
}

QString SqliteStatement::columnText(int index) const
{
    // The text call must come first: it may convert the value to UTF-8, and the byte count then
    // measures that form.
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
    return QString::fromUtf8(p, sqlite3_column_bytes(stmt_, index));
}

QByteArray SqliteStatement::columnBlob(int index) const
{
    const void* p = sqlite3_column_blob(stmt_, index);
    const int n = sqlite3_column_bytes(stmt_, index);
    // SQLite gives a null pointer for a zero-length blob as well as for NULL, so both come back as
    // an empty array.
    return p != nullptr ? QByteArray(static_cast<const char*>(p), n) : QByteArray();
}

qint64 SqliteStatement::columnInt64(int index) const
{
    return sqlite3_column_int64(stmt_, index);
}

CloudResult<std::unique_ptr<SqliteDb>> SqliteDb::open(const QString& path)
{
    return openWith(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
}

CloudResult<std::unique_ptr<SqliteDb>> SqliteDb::openReadOnly(const QString& path)
{
    // A log may hold commits not yet in the database file, and an immutable open would ignore
    // them.
    if (QFileInfo::exists(path + QStringLiteral("-wal"))) {
        return openWith(path, SQLITE_OPEN_READONLY);
    }
    // Without a log beside it the file is all there is: read as it stands,
    // SQLite makes no log and index files next to it.
    const QString uri
        = QString::fromUtf8(QUrl::fromLocalFile(path).toEncoded()) + QStringLiteral("?immutable=1");
    // Without SQLITE_OPEN_URI the "?immutable=1" would be taken as part of the file name. The URL
    // encoding escapes a "?" or "#" in the path itself.
    return openWith(uri, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
}

CloudResult<std::unique_ptr<SqliteDb>> SqliteDb::openWith(const QString& path, int flags)
{
    sqlite3* db = nullptr;
    const QByteArray name = path.toUtf8();
    const int rc = sqlite3_open_v2(name.constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        const QString why
            = db != nullptr ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
        // A failed open can still leave a handle to close; the message was copied out first.
        // Closing null does nothing.
        sqlite3_close(db);
        return tl::make_unexpected(
            makeError(code::kInternal, QStringLiteral("Cannot open the cloud database: ") + why));
    }
    sqlite3_busy_timeout(db, 2000);
    return std::unique_ptr<SqliteDb>(new SqliteDb(db));
}

SqliteDb::~SqliteDb()
{
    // Statements are finalized first, since sqlite3_close refuses a connection that still has
    // some.
    statements_.clear();
    sqlite3_close(db_);
}

CloudResult<void> SqliteDb::exec(const char* sql)
{
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        const QString why = message != nullptr ? QString::fromUtf8(message) : QString();
        sqlite3_free(message);
        return tl::make_unexpected(
            makeError(code::kInternal, QStringLiteral("Cloud database error: ") + why));
    }
    return {};
}

CloudResult<void> SqliteDb::run(const char* sql)
{
    SqliteStatement* s = statement(sql);
    if (s == nullptr) {
        return tl::make_unexpected(lastError(QStringLiteral("Cloud database error")));
    }
    while (s->step()) { }
    if (!s->ok()) {
        CloudError error = lastError(QStringLiteral("Cloud database error"));
        s->reset();
        return tl::make_unexpected(std::move(error));
    }
    s->reset();
    return {};
}

SqliteStatement* SqliteDb::statement(const char* sql)
{
    auto it = statements_.find(std::string_view(sql));
    if (it == statements_.end()) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr) != SQLITE_OK) {
            return nullptr;
        }
        it = statements_.emplace(sql, std::make_unique<SqliteStatement>(stmt)).first;
    }
    // Equal SQL text yields the same object, so asking again while its rows are being read
    // restarts it.
    it->second->reset();
    return it->second.get();
}

bool SqliteDb::lastErrorIsDamage() const
{
    const int code = sqlite3_errcode(db_);
    return code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
}

void SqliteDb::releaseCache()
{
    sqlite3_db_release_memory(db_);
}

CloudResult<void> SqliteDb::checkpoint()
{
    int logFrames = 0;
    int folded = 0;
    // Waits for other connections within the busy timeout; if they hold on longer, the call fails
    // and the log stays for a later attempt.
    const int rc = sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, &logFrames, &folded);
    if (rc != SQLITE_OK) {
        return tl::make_unexpected(lastError(QStringLiteral("Cloud checkpoint")));
    }
    return {};
}

int SqliteDb::refuseCommit(void* self)
{
    auto* db = static_cast<SqliteDb*>(self);
    if (db->commitsToFail_ <= 0) {
        return 0;
    }
    --db->commitsToFail_;
    // A nonzero answer from a commit hook turns the commit into a rollback. With a count of 2 the
    // next two commits fail and the third passes.
    return 1;
}

void SqliteDb::failCommitsForTesting(int count)
{
    commitsToFail_ = count;
    sqlite3_commit_hook(db_, &SqliteDb::refuseCommit, this);
}

void SqliteDb::capGrowthForTesting()
{
    exec("PRAGMA max_page_count = 1"); // answered with the present size: it cannot shrink
}

void SqliteDb::uncapGrowthForTesting()
{
    exec("PRAGMA max_page_count = 4294967294");
}

bool SqliteDb::inTransaction() const
{
    return sqlite3_get_autocommit(db_) == 0;
}

CloudError SqliteDb::lastError(const QString& what) const
{
    return makeError(code::kInternal, what + QStringLiteral(": ") + QString::fromUtf8(sqlite3_errmsg(db_)));
}

} // namespace tendaro::cloud::detail
