// Which copy of the embedded cloud's database is open, and setting a copy
// aside. The till that hosts the cloud is its only writer while the app is
// off, so a database that lacks changes the books saw committed is an older
// copy (a restored folder, a lost write-ahead log), not news from elsewhere.
// The rebuild that follows carries over from the copy set aside what only
// that copy holds, and from the copies earlier rebuilds set aside.

#include "cloud/embedded_cloud.h"
#include "cloud/embedded_cloud_internal.h"
#include "cloud/security_rules.h"
#include "cloud/sqlite_db.h"
#include "cloud/value_codec.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <string_view>

namespace tendaro::cloud {

using detail::lcCloud;

CloudResult<EmbeddedCloud::Generation> EmbeddedCloud::generation() const
{
    detail::SqliteStatement* get = db_->statement("SELECT value FROM meta WHERE key = 'generation'");
    if (get == nullptr) {
        return tl::make_unexpected(db_->lastError(QStringLiteral("Cloud generation")));
    }
    get->reset();
    const bool found = get->step();
    const qint64 count = found ? get->columnInt64(0) : 0;
    if (!get->ok()) {
        CloudError error = db_->lastError(QStringLiteral("Cloud generation"));
        get->reset();
        return tl::make_unexpected(std::move(error));
    }
    get->reset();
    if (tokenSecret_.isEmpty()) {
        return tl::make_unexpected(
            makeError(code::kInternal, QStringLiteral("Cloud generation: the database has no identity.")));
    }
    // A database without a count (none was ever kept) vouches for no
    // change: it counts as none. The token secret is made with the
    // database and never changes: its hash names the database without
    // giving the secret away.
    const QByteArray id = QCryptographicHash::hash(tokenSecret_, QCryptographicHash::Sha256).left(12);
    return Generation{QString::fromLatin1(id.toHex()), count};
}

CloudResult<qint64> EmbeddedCloud::commitCount() const
{
    detail::SqliteStatement* get = db_->statement("SELECT value FROM meta WHERE key = 'generation'");
    if (get == nullptr) {
        return tl::make_unexpected(db_->lastError(QStringLiteral("Cloud generation")));
    }
    get->reset();
    const bool found = get->step();
    const qint64 count = found ? get->columnInt64(0) : 0;
    const bool ok = get->ok();
    get->reset();
    if (!ok) {
        return tl::make_unexpected(db_->lastError(QStringLiteral("Cloud generation")));
    }
    return count;
}

CloudResult<void> EmbeddedCloud::beginRun()
{
    run_.id = detail::randomToken(9);
    run_.first = commitCount().value_or(0);
    // Recorded by the first change of a document, in its transaction: an
    // opening that changes nothing leaves the file as it was, and a change
    // rolled back takes the record with it. Kept in memory (TEMP), not in
    // the file.
    if (auto r
        = db_->exec("CREATE TEMP TABLE IF NOT EXISTS current_run(id TEXT NOT NULL, first INTEGER NOT NULL);"
                    "DELETE FROM current_run;");
        !r) {
        return r;
    }
    detail::SqliteStatement* put = db_->statement("INSERT INTO current_run(id, first) VALUES(?1, ?2)");
    if (put == nullptr) {
        return tl::make_unexpected(db_->lastError(QStringLiteral("Cloud runs")));
    }
    put->reset();
    put->bind(1, run_.id);
    put->bind(2, run_.first);
    put->step();
    const bool ok = put->ok();
    put->reset();
    if (!ok) {
        return tl::make_unexpected(db_->lastError(QStringLiteral("Cloud runs")));
    }
    for (const char* change : {"INSERT", "UPDATE", "DELETE"}) {
        const QByteArray trigger = QByteArray("CREATE TEMP TRIGGER IF NOT EXISTS run_on_") + change
            + " AFTER " + change
            + " ON documents BEGIN INSERT INTO runs(id, first) SELECT id, first FROM current_run"
              " WHERE NOT EXISTS (SELECT 1 FROM runs WHERE runs.id = current_run.id); END;";
        if (auto r = db_->exec(trigger.constData()); !r) {
            return r;
        }
    }
    return {};
}

void EmbeddedCloud::recordRun()
{
    detail::SqliteStatement* known = db_->statement("SELECT 1 FROM runs WHERE id = ?1");
    if (known == nullptr) {
        return;
    }
    known->reset();
    known->bind(1, run_.id);
    const bool found = known->step();
    known->reset();
    if (found) {
        return;
    }
    detail::SqliteStatement* put = db_->statement("INSERT OR IGNORE INTO runs(id, first) VALUES(?1, ?2)");
    if (put != nullptr) {
        put->reset();
        put->bind(1, run_.id);
        put->bind(2, run_.first);
        put->step();
    }
    if (put == nullptr || !put->ok()) {
        // The cloud works on; a device that heard this run resends to the
        // next one, which cannot find it.
        qCWarning(lcCloud).noquote() << "EmbeddedCloud: this run cannot be recorded:"
                                     << db_->lastError(QStringLiteral("Cloud runs")).toString();
    }
    if (put != nullptr) {
        put->reset();
    }
}

std::vector<EmbeddedCloud::Run> EmbeddedCloud::recentRuns(int limit)
{
    if (!inTransaction_) {
        recordRun();
    }
    std::vector<Run> runs;
    detail::SqliteStatement* get = db_->statement("SELECT id, first FROM runs ORDER BY seq DESC LIMIT ?1");
    if (get != nullptr) {
        get->reset();
        get->bind(1, static_cast<qint64>(limit));
        while (get->step()) {
            runs.push_back(Run{get->columnText(0), get->columnInt64(1)});
        }
        get->reset();
    }
    std::reverse(runs.begin(), runs.end());
    if (runs.empty() || runs.back() != run_) {
        runs.push_back(run_);
    }
    return runs;
}

QString EmbeddedCloud::setAside(const Options& options, const QString& label)
{
    const QString& path = options.databasePath;
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    // Unique whatever the label: the names order the copies (see
    // earlierSetAside), even two set aside within one second.
    const QFileInfo file(path);
    const auto taken = [&](const QString& time) {
        return !QDir(file.absolutePath())
                    .entryList({file.fileName() + QStringLiteral(".*-") + time}, QDir::Files)
                    .isEmpty();
    };
    QString time = stamp;
    for (int n = 2; taken(time); ++n) {
        time = stamp + QLatin1Char('-') + QString::number(n);
    }
    const QString aside = path + label + time;
    // Before anything moves: a start cut short after the move must still
    // find the copy it is to rebuild from.
    if (options.beforeSetAside && !options.beforeSetAside(aside)) {
        qCWarning(lcCloud).noquote() << "EmbeddedCloud: the database" << path
                                     << "is kept where it is: its setting aside could not be recorded";
        return {};
    }
    QStringList moved;
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        if (!QFileInfo::exists(path + suffix)) {
            continue;
        }
        if (!QFile::rename(path + suffix, aside + suffix)) {
            // All or nothing: a database without its log would read as older.
            for (const QString& back : std::as_const(moved)) {
                QFile::rename(aside + back, path + back);
            }
            return {};
        }
        moved << suffix;
    }
    return aside;
}

CloudResult<std::unique_ptr<EmbeddedCloud>> EmbeddedCloud::replaceOlderCopy(
    std::unique_ptr<EmbeddedCloud> older, const QString& label)
{
    const Options options = older->options_;
    if (options.databasePath == QLatin1String(":memory:")) {
        return tl::make_unexpected(
            makeError(code::kFailedPrecondition, QStringLiteral("A cloud in memory has no older copy.")));
    }
    // Closed before its files move; nothing is attached to it yet.
    older.reset();
    const QString aside = setAside(options, label);
    if (aside.isEmpty()) {
        return tl::make_unexpected(makeError(code::kInternal,
            QStringLiteral("The older cloud database cannot be set aside: ") + options.databasePath));
    }
    qCWarning(lcCloud).noquote() << "EmbeddedCloud: the database" << options.databasePath
                                 << "lacks changes the books saw committed; kept as" << aside;
    bool damaged = false;
    auto fresh = openFile(options, damaged);
    if (fresh) {
        (*fresh)->damagedCopy_ = aside;
    }
    return fresh;
}

namespace {

struct StoredObject
{
    QString path;
    QString shop;
    QByteArray bytes;
    QString token;
};

// What a set-aside copy still holds that the books cannot give.
struct SetAsideContents
{
    std::vector<std::pair<QString, QString>> appliedWrites;
    std::vector<std::pair<QString, FieldMap>> accountDocuments;
    QHash<QString, std::size_t> accountAt; // path -> index in accountDocuments
    std::vector<StoredObject> objects;
    // Every other document, in the copy's order.
    std::vector<std::pair<QString, FieldMap>> documents;
    QHash<QString, std::size_t> documentAt; // path -> index in documents
    QHash<QString, qint64> updatedAt; // path -> the copy's update time
    qint64 commitCount = 0;
    // The copies (file names) whose contents a rebuild carried over into
    // this one: it holds what they held, or what became of it since.
    QStringList carriedOver;
    // The copy holds every change committed until then (its last commit,
    // a deletion included, else its newest update time).
    qint64 reached = 0;
    bool whole = true;
};

// Reads what it can of the copy (a damaged one may give part or nothing),
// read-only, and closes it again before anything is written.
std::optional<SetAsideContents> readSetAside(const QString& copy)
{
    if (copy.isEmpty() || !QFileInfo(copy).isFile()) {
        qCWarning(lcCloud).noquote() << "EmbeddedCloud: no set-aside copy to carry over from" << copy;
        return std::nullopt;
    }
    auto db = detail::SqliteDb::openReadOnly(copy);
    if (!db) {
        qCWarning(lcCloud).noquote() << "EmbeddedCloud: the set-aside copy" << copy
                                     << "cannot be opened:" << db.error().toString();
        return std::nullopt;
    }
    SetAsideContents out;
    bool anyRead = false;
    // Runs one query over every row; false (logged) when the copy stopped
    // answering part-way: the rows read until then are kept.
    const auto eachRow = [&](const char* what, const char* sql, const auto& take) {
        detail::SqliteStatement* s = (*db)->statement(sql);
        if (s != nullptr) {
            if (std::string_view(sql).find("?1") != std::string_view::npos) {
                s->bind(1, QString::fromLatin1(server_only::kAccountPhones));
                s->bind(2, QString::fromLatin1(server_only::kAccountSecrets));
                s->bind(3, QString::fromLatin1(server_only::kSellerSecrets));
            }
            while (s->step()) {
                take(*s);
                anyRead = true;
            }
            if (s->ok()) {
                s->reset();
                anyRead = true;
                return true;
            }
        }
        qCWarning(lcCloud).noquote() << "EmbeddedCloud: the set-aside copy's" << what
                                     << "cannot be read whole:" << (*db)->lastError(copy).toString();
        if (s != nullptr) {
            s->reset();
        }
        out.whole = false;
        return false;
    };
    eachRow(
        "applied write ids", "SELECT shop, write_id FROM applied_writes", [&](detail::SqliteStatement& s) {
            out.appliedWrites.emplace_back(s.columnText(0), s.columnText(1));
        });
    eachRow("accounts", "SELECT collection, id, data FROM documents WHERE collection IN (?1, ?2, ?3)",
        [&](detail::SqliteStatement& s) {
            if (auto data = decodeFieldMap(s.columnBlob(2))) {
                const QString path = s.columnText(0) + u'/' + s.columnText(1);
                out.accountAt.insert(path, out.accountDocuments.size());
                out.accountDocuments.emplace_back(path, std::move(*data));
            } else {
                out.whole = false;
            }
        });
    eachRow("documents",
        "SELECT collection, id, data, update_time FROM documents WHERE collection NOT IN (?1, ?2, ?3) "
        "ORDER BY collection, id",
        [&](detail::SqliteStatement& s) {
            if (auto data = decodeFieldMap(s.columnBlob(2))) {
                const QString path = s.columnText(0) + u'/' + s.columnText(1);
                out.updatedAt.insert(path, s.columnInt64(3));
                out.reached = std::max(out.reached, s.columnInt64(3));
                out.documentAt.insert(path, out.documents.size());
                out.documents.emplace_back(path, std::move(*data));
            } else {
                out.whole = false;
            }
        });
    eachRow("commit count", "SELECT value FROM meta WHERE key = 'generation'",
        [&](detail::SqliteStatement& s) { out.commitCount = s.columnInt64(0); });
    eachRow("last commit time", "SELECT value FROM meta WHERE key = 'last_commit'",
        [&](detail::SqliteStatement& s) { out.reached = std::max(out.reached, s.columnInt64(0)); });
    eachRow("stored files", "SELECT path, shop, bytes, token FROM storage_objects",
        [&](detail::SqliteStatement& s) {
            out.objects.push_back(
                StoredObject{s.columnText(0), s.columnText(1), s.columnBlob(2), s.columnText(3)});
        });
    eachRow("copies carried over", "SELECT value FROM meta WHERE key = 'carried_over'",
        [&](detail::SqliteStatement& s) {
            out.carriedOver = s.columnText(0).split(u'\n', Qt::SkipEmptyParts);
        });
    if (!anyRead) {
        return std::nullopt;
    }
    return out;
}

// The copies rebuilds set aside beside `database` ("<file>.<label>-<local
// time>[-n]"), newest first, but `except`.
QStringList earlierSetAside(const QString& database, const QString& except)
{
    const QFileInfo file(database);
    static const QRegularExpression kStamp(QStringLiteral("^\\.[a-z]+-(\\d{8}-\\d{6})(?:-(\\d+))?$"));
    std::vector<std::pair<std::pair<QString, int>, QString>> found;
    const QDir folder(file.absolutePath());
    for (const QString& name : folder.entryList({file.fileName() + QStringLiteral(".*")}, QDir::Files)) {
        const QRegularExpressionMatch m = kStamp.match(QStringView(name).mid(file.fileName().size()));
        const QString path = folder.filePath(name);
        if (m.hasMatch() && QFileInfo(path) != QFileInfo(except)) {
            found.push_back({{m.captured(1), m.captured(2).isEmpty() ? 1 : m.captured(2).toInt()}, path});
        }
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    QStringList out;
    for (const auto& entry : found) {
        out << entry.second;
    }
    return out;
}

// Adds to `into` what an earlier copy holds that it lacks, and the
// earlier copy's version of a document it changed later.
void addEarlier(SetAsideContents& into, SetAsideContents earlier)
{
    into.appliedWrites.insert(
        into.appliedWrites.end(), earlier.appliedWrites.begin(), earlier.appliedWrites.end());
    for (auto& [path, data] : earlier.accountDocuments) {
        if (!into.accountAt.contains(path)) {
            into.accountAt.insert(path, into.accountDocuments.size());
            into.accountDocuments.emplace_back(path, std::move(data));
        }
    }
    for (auto& [path, data] : earlier.documents) {
        const qint64 updated = earlier.updatedAt.value(path);
        if (const auto at = into.documentAt.constFind(path); at == into.documentAt.cend()) {
            into.documentAt.insert(path, into.documents.size());
            into.documents.emplace_back(path, std::move(data));
        } else if (updated > into.updatedAt.value(path)) {
            into.documents[*at].second = std::move(data);
        } else {
            continue;
        }
        into.updatedAt.insert(path, updated);
    }
    std::move(earlier.objects.begin(), earlier.objects.end(), std::back_inserter(into.objects));
    into.commitCount = std::max(into.commitCount, earlier.commitCount);
}

// What the copies earlier rebuilds set aside beside `database` hold is
// added to `copy`: a damaged cloud took with it what it carried over from
// them. A copy read whole holds what the copies it was rebuilt from held,
// or what became of it (a removal included): those are not read. The
// names of the copies the rebuilt cloud then stands for.
QStringList addEarlierCopies(
    std::optional<SetAsideContents>& copy, const QString& database, const QString& setAsideCopy)
{
    QSet<QString> covered;
    if (copy && copy->whole) {
        covered = QSet<QString>(copy->carriedOver.begin(), copy->carriedOver.end());
        covered.insert(QFileInfo(setAsideCopy).fileName());
    }
    for (const QString& path : earlierSetAside(database, setAsideCopy)) {
        const QString name = QFileInfo(path).fileName();
        if (covered.contains(name)) {
            continue;
        }
        std::optional<SetAsideContents> earlier = readSetAside(path);
        if (!earlier) {
            continue;
        }
        qCInfo(lcCloud).noquote() << "EmbeddedCloud: carrying over also from the earlier copy" << path;
        if (earlier->whole) {
            covered.insert(name);
            covered.unite(QSet<QString>(earlier->carriedOver.begin(), earlier->carriedOver.end()));
        }
        if (!copy) {
            copy.emplace();
            copy->whole = false;
        }
        addEarlier(*copy, std::move(*earlier));
    }
    QStringList names(covered.begin(), covered.end());
    names.sort();
    return names;
}

} // namespace

CloudResult<QStringList> EmbeddedCloud::serverRestore(
    const std::vector<std::pair<QString, QString>>& appliedWrites,
    const std::vector<std::pair<QString, FieldMap>>& documents, const QString& setAsideCopy,
    const RestoreChoices& choices)
{
    lastRestore_ = RestoreOutcome{};
    std::optional<SetAsideContents> copy = readSetAside(setAsideCopy);
    if (!copy) {
        qCWarning(lcCloud).noquote()
            << "EmbeddedCloud: nothing could be read from the set-aside copy: applied write ids, accounts "
               "and stored files could not be carried over";
    } else if (!copy->whole) {
        qCWarning(lcCloud).noquote() << "EmbeddedCloud: part of the set-aside copy could not be read; "
                                        "what was read is carried over";
    }
    const bool carriedOver = copy && copy->whole;
    const QStringList standsFor = options_.databasePath == QLatin1String(":memory:")
        ? QStringList{}
        : addEarlierCopies(copy, options_.databasePath, setAsideCopy);
    if (auto r = beginTransaction(); !r) {
        return tl::make_unexpected(r.error());
    }
    // Memory changes only once the whole restore is committed.
    auto fail = [this](const CloudError& e) -> CloudResult<QStringList> {
        rollbackTransaction();
        return tl::make_unexpected(e);
    };
    detail::SqliteStatement* mark
        = db_->statement("INSERT OR IGNORE INTO applied_writes(shop, write_id) VALUES(?1, ?2)");
    if (mark == nullptr) {
        return fail(db_->lastError(QStringLiteral("Cloud restore")));
    }
    const auto markAll = [&](const std::vector<std::pair<QString, QString>>& ids) {
        for (const auto& [shop, writeId] : ids) {
            mark->reset();
            mark->bind(1, shop);
            mark->bind(2, writeId);
            mark->step();
            if (!mark->ok()) {
                return false;
            }
        }
        return true;
    };
    if (!markAll(appliedWrites) || (copy && !markAll(copy->appliedWrites))) {
        return fail(db_->lastError(QStringLiteral("Cloud restore")));
    }
    // The count goes on from where the set-aside copy, or the books, saw it.
    detail::SqliteStatement* count
        = db_->statement("UPDATE meta SET value = MAX(value, ?1) WHERE key = 'generation'");
    if (count == nullptr) {
        return fail(db_->lastError(QStringLiteral("Cloud restore")));
    }
    count->reset();
    count->bind(1, std::max(choices.countFrom.value_or(0), copy ? copy->commitCount : 0));
    count->step();
    const bool counted = count->ok();
    count->reset();
    if (!counted) {
        return fail(db_->lastError(QStringLiteral("Cloud restore")));
    }
    if (!standsFor.isEmpty()) {
        detail::SqliteStatement* note
            = db_->statement("INSERT OR REPLACE INTO meta(key, value) VALUES('carried_over', ?1)");
        if (note == nullptr) {
            return fail(db_->lastError(QStringLiteral("Cloud restore")));
        }
        note->reset();
        note->bind(1, standsFor.join(u'\n'));
        note->step();
        const bool noted = note->ok();
        note->reset();
        if (!noted) {
            return fail(db_->lastError(QStringLiteral("Cloud restore")));
        }
    }
    if (copy) {
        // The files keep their download addresses (their tokens).
        detail::SqliteStatement* put = db_->statement(
            "INSERT OR IGNORE INTO storage_objects(path, shop, bytes, token) VALUES(?1, ?2, ?3, ?4)");
        if (put == nullptr) {
            return fail(db_->lastError(QStringLiteral("Cloud restore")));
        }
        for (const StoredObject& object : copy->objects) {
            put->reset();
            put->bind(1, object.path);
            put->bind(2, object.shop);
            put->bind(3, object.bytes);
            put->bind(4, object.token);
            put->step();
            if (!put->ok()) {
                return fail(db_->lastError(QStringLiteral("Cloud restore")));
            }
        }
    }
    QStringList missed;
    // asOf: the version's own time when older than now (0: now).
    const auto put
        = [&](const QString& path, const FieldMap& data, qint64 asOf = 0) -> std::optional<CloudError> {
        restoredVersionMicros_ = asOf > 0 ? std::min(asOf, nowMicros()) : 0;
        auto r = write(nullptr, path, data, SetOptions::replace());
        restoredVersionMicros_ = 0;
        if (!r) {
            if (!db_->inTransaction() || r.error().code == QLatin1String(code::kInternal)) {
                // The database refused it (a full disk): the whole restore
                // waits for the next try rather than commit without it.
                return r.error();
            }
            qCWarning(lcCloud).noquote() << "EmbeddedCloud: not restored:" << path << r.error().toString();
            missed << path;
        }
        return std::nullopt;
    };
    QSet<QString> given;
    for (const auto& doc : documents) {
        given.insert(doc.first);
    }
    if (copy) {
        for (const auto& [path, data] : copy->accountDocuments) {
            // A record written since (a rebuild tried again) is the newer.
            if (given.contains(path) || lookupFields(path) != nullptr) {
                continue;
            }
            if (auto e = put(path, data)) {
                return fail(*e);
            }
        }
    }
    const auto newer = [&](const QString& path, bool booksGiveIt) {
        return choices.newer ? choices.newer(path, booksGiveIt, copy ? copy->updatedAt.value(path) : 0)
                             : Newer::books;
    };
    for (const auto& [path, data] : documents) {
        const FieldMap* base = nullptr;
        if (copy && copy->documentAt.contains(path)) {
            base = &copy->documents[copy->documentAt.value(path)].second;
            if (newer(path, true) == Newer::copy) {
                // Written below, as the copy holds it.
                continue;
            }
        } else if (copy && copy->accountAt.contains(path)) {
            base = &copy->accountDocuments[copy->accountAt.value(path)].second;
        } else if (copy && copy->whole && choices.removedInCopy
            && choices.removedInCopy(path, copy->reached)) {
            // The copy holds every change the books heard and lacks it: it
            // was removed there after.
            qCInfo(lcCloud).noquote()
                << "EmbeddedCloud: not restored, removed after the books' version:" << path;
            continue;
        }
        // The fields the books lack stay as the cloud last held them: in
        // this database when written since, else in the set-aside copy.
        FieldMap merged;
        if (const FieldMap* held = lookupFields(path)) {
            merged = *held;
        } else if (base != nullptr) {
            merged = *base;
        }
        for (auto&& [name, value] : data) {
            merged.insert(name, value);
        }
        if (auto e = put(path, merged, choices.booksAsOf ? choices.booksAsOf(path) : 0)) {
            return fail(*e);
        }
    }
    if (copy) {
        for (const auto& [path, data] : copy->documents) {
            // A document written since (a rebuild tried again) is the newer.
            if (newer(path, given.contains(path)) != Newer::copy || lookupFields(path) != nullptr) {
                continue;
            }
            if (auto e = put(path, data, copy->updatedAt.value(path))) {
                return fail(*e);
            }
        }
    }
    for (const auto& [path, data] : choices.whereMissing) {
        if (lookupFields(path) != nullptr) {
            continue;
        }
        if (data.isEmpty()) {
            qCWarning(lcCloud).noquote() << "EmbeddedCloud: nothing to restore for" << path;
            missed << path;
        } else if (auto e = put(path, data)) {
            return fail(*e);
        }
    }
    if (auto r = commitTransaction(); !r) {
        qCWarning(lcCloud).noquote() << "EmbeddedCloud: the restore's commit failed:" << r.error().toString();
        return tl::make_unexpected(r.error());
    }
    lastRestore_ = RestoreOutcome{true, carriedOver};
    return missed;
}

} // namespace tendaro::cloud
