// Which copy of the embedded cloud's database is open, and setting a copy
// aside. The till that hosts the cloud is its only writer while the app is
// off, so a database that lacks changes the books saw committed is an older
// copy (a restored folder, a lost write-ahead log), not news from elsewhere.

#include "cloud/embedded_cloud.h"
#include "cloud/embedded_cloud_internal.h"
#include "cloud/sqlite_db.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

namespace tendaro::cloud {

using detail::lcCloud;

std::optional<EmbeddedCloud::Generation> EmbeddedCloud::generation() const
{
    detail::SqliteStatement* get = db_->statement("SELECT value FROM meta WHERE key = 'generation'");
    if (get == nullptr || tokenSecret_.isEmpty()) {
        return std::nullopt;
    }
    get->reset();
    const bool found = get->step();
    const qint64 count = found ? get->columnInt64(0) : 0;
    const bool ok = get->ok();
    get->reset();
    if (!found || !ok) {
        return std::nullopt;
    }
    // The token secret is made with the database and never changes: its
    // hash names the database without giving the secret away.
    const QByteArray id = QCryptographicHash::hash(tokenSecret_, QCryptographicHash::Sha256).left(12);
    return Generation{QString::fromLatin1(id.toHex()), count};
}

QString EmbeddedCloud::setAside(const QString& path, const QString& label)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = path + label + stamp;
    for (int n = 2; QFileInfo::exists(aside); ++n) {
        aside = path + label + stamp + QLatin1Char('-') + QString::number(n);
    }
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        if (QFileInfo::exists(path + suffix) && !QFile::rename(path + suffix, aside + suffix)) {
            return {};
        }
    }
    return aside;
}

CloudResult<std::unique_ptr<EmbeddedCloud>> EmbeddedCloud::replaceOlderCopy(
    std::unique_ptr<EmbeddedCloud> older)
{
    const Options options = older->options_;
    if (options.databasePath == QLatin1String(":memory:")) {
        return tl::make_unexpected(
            makeError(code::kFailedPrecondition, QStringLiteral("A cloud in memory has no older copy.")));
    }
    // Closed before its files move; nothing is attached to it yet.
    older.reset();
    const QString aside = setAside(options.databasePath, QStringLiteral(".older-"));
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

CloudResult<QStringList> EmbeddedCloud::serverRestore(
    const std::vector<std::pair<QString, QString>>& appliedWrites,
    const std::vector<std::pair<QString, FieldMap>>& documents)
{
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
    for (const auto& [shop, writeId] : appliedWrites) {
        mark->reset();
        mark->bind(1, shop);
        mark->bind(2, writeId);
        mark->step();
        if (!mark->ok()) {
            return fail(db_->lastError(QStringLiteral("Cloud restore")));
        }
    }
    QStringList missed;
    for (const auto& [path, data] : documents) {
        if (auto r = write(nullptr, path, data, SetOptions::mergeFields()); !r) {
            if (!db_->inTransaction()) {
                // SQLite rolled the whole restore back (a full disk can).
                return fail(r.error());
            }
            qCWarning(lcCloud).noquote() << "EmbeddedCloud: not restored:" << path << r.error().toString();
            missed << path;
        }
    }
    if (auto r = commitTransaction(); !r) {
        qCWarning(lcCloud).noquote() << "EmbeddedCloud: the restore's commit failed:" << r.error().toString();
        return tl::make_unexpected(r.error());
    }
    return missed;
}

} // namespace tendaro::cloud
