#pragma once
// A thin owner of one SQLite connection and its prepared statements. Every
// statement binds its values as parameters; no value is ever spliced into
// SQL text.

#include "cloud/cloud_error.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <memory>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace tendaro::cloud::detail {

class SqliteStatement
{
public:
    explicit SqliteStatement(sqlite3_stmt* stmt)
        : stmt_(stmt)
    { }
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    // Clears earlier bindings and results; call before each use.
    void reset();
    void bind(int index, const QString& text);
    void bind(int index, const QByteArray& blob);
    void bind(int index, qint64 value);

    // true while a row is ready; false when done. Errors set ok() false.
    bool step();
    bool ok() const { return ok_; }

    QString columnText(int index) const;
    QByteArray columnBlob(int index) const;
    qint64 columnInt64(int index) const;

private:
    sqlite3_stmt* stmt_;
    bool ok_ = true;
};

class SqliteDb
{
public:
    // ":memory:" for a database that lives only as long as this object.
    static CloudResult<std::unique_ptr<SqliteDb>> open(const QString& path);
    // An existing database, for reading only: nothing of the file changes
    // (nor is a log or index file made beside one that has none).
    static CloudResult<std::unique_ptr<SqliteDb>> openReadOnly(const QString& path);
    ~SqliteDb();
    SqliteDb(const SqliteDb&) = delete;
    SqliteDb& operator=(const SqliteDb&) = delete;

    CloudResult<void> exec(const char* sql);
    // Runs one statement without parameters, prepared once and kept: for
    // the statements every write repeats, such as its savepoint.
    CloudResult<void> run(const char* sql);
    // The statement for this SQL text, prepared once and kept; reset.
    SqliteStatement* statement(const char* sql);
    // Frees the cache's pages no statement is using (a large read filled it).
    void releaseCache();
    // Folds the write-ahead log into the database file and empties it.
    CloudResult<void> checkpoint();
    // The next `count` commits fail and are rolled back (SQLite's own
    // path for a refused commit), as on a full disk.
    void failCommitsForTesting(int count);
    // The database cannot grow past its present size: a write that needs
    // another page fails with SQLITE_FULL, as on a full disk.
    void capGrowthForTesting();
    // Ends the cap: the disk has room again.
    void uncapGrowthForTesting();
    // Whether a transaction is open: SQLite ends one by itself on some
    // errors (a full disk, an I/O error), rolling all of it back.
    bool inTransaction() const;
    CloudError lastError(const QString& what) const;
    // The last failed call found the file damaged: not a database, or
    // pages that do not hold together (a garbled header, a truncated file).
    bool lastErrorIsDamage() const;

private:
    static CloudResult<std::unique_ptr<SqliteDb>> openWith(const QString& path, int flags);
    explicit SqliteDb(sqlite3* db)
        : db_(db)
    { }

    static int refuseCommit(void* self);

    sqlite3* db_;
    int commitsToFail_ = 0;
    // Found by the SQL text itself, without a copy of it per call.
    std::map<std::string, std::unique_ptr<SqliteStatement>, std::less<>> statements_;
};

} // namespace tendaro::cloud::detail
