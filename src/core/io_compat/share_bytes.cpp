/*
 * Stores bytes under a cleaned name and offers the result to the user. shareBytes calls
 * writeTempFile, which cleans the name through safeBaseName and picks the folder, so a complete
 * file exists before a service is asked. The first non-null service pointer then decides alone: if
 * it fails, the next one is not tried. Failures come back as text in tl::expected.
 */
#include "core/io_compat/share_bytes.h"

#include "core/util/file_names.h"
#include "platform/platform_services.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>

namespace tendaro {

QString safeBaseName(const QString& fileName)
{
    // Both separators count, whatever the system: the name may come from
    // another device.
    QString name = fileName;
    // lastIndexOf gives -1 for a missing separator, so the larger index is the last one of either
    // kind. In "C:\docs/a.txt" they sit at 2 and 7, which leaves "a.txt".
    const qsizetype cut = std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
    if (cut >= 0) {
        name = name.mid(cut + 1);
    }
    name = fileNamePart(name);
    if (name.isEmpty()) {
        return {};
    }
    // Kept whole when the name is cut: the extension decides how the file opens.
    const qsizetype dot = name.lastIndexOf(u'.');
    // The count includes the dot, so at most nine characters may follow it. "report.pdf" has its
    // dot at 6 and 10 - 6 = 4, so ".pdf" is kept apart. A leading dot (index 0) starts no
    // extension.
    const bool hasExtension = dot > 0 && name.size() - dot <= 10;
    return hasExtension ? safeFileName(name.left(dot), name.mid(dot)) : safeFileName(name);
}

QString privateTempFolder()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (base.isEmpty()) {
        return {};
    }
    const QString folder = base + QStringLiteral("/share");
    if (!QDir().mkpath(folder)) {
        return {};
    }
    // Applied on each call, because mkpath also succeeds for a folder that already exists. The
    // execute right is what lets the owner enter the folder.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return folder;
}

tl::expected<QString, QString> writeTempFile(
    const QByteArray& bytes, const QString& fileName, const QString& folder)
{
    const QString name = safeBaseName(fileName);
    if (name.isEmpty()) {
        return tl::make_unexpected(QStringLiteral("invalid file name: ") + fileName);
    }
    const QString dir = folder.isEmpty() ? privateTempFolder() : folder;
    if (dir.isEmpty() || !QDir().mkpath(dir)) {
        return tl::make_unexpected(QStringLiteral("no temporary folder"));
    }
    const QString path = QDir(dir).filePath(name);
    // Unbuffered: QSaveFile's commit does not see a failure of the flush
    // that closes it, and would hand on a short file from a full disk.
    QSaveFile out(path);
    // The order matters: only commit moves the data to the final name. If an earlier step fails,
    // the destructor discards the partial data and a previous file of that name stays.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || out.write(bytes) != bytes.size()
        || !out.commit()) {
        return tl::make_unexpected(path + QStringLiteral(": ") + out.errorString());
    }
    return path;
}

QCoro::Task<tl::expected<ShareOutcome, QString>> shareBytes(
    QByteArray bytes, QString fileName, QString mimeType, ShareOptions options)
{
    Q_UNUSED(mimeType);
    auto written = writeTempFile(bytes, fileName, options.tempFolder);
    if (!written) {
        co_return tl::make_unexpected(written.error());
    }
    const QString path = *written;
    const QString name = QFileInfo(path).fileName();

    if (options.files != nullptr) {
        const std::optional<QString> target
            = options.files->saveFile(options.subject.isEmpty() ? name : options.subject, name);
        // Cancelling is an outcome, not an error; the path then names the temporary file.
        if (!target || target->isEmpty()) {
            co_return ShareOutcome{path, false};
        }
        // The user chose the temporary file itself, which already holds these bytes.
        if (QFileInfo(*target) == QFileInfo(path)) {
            co_return ShareOutcome{path, true};
        }
        QSaveFile copy(*target);
        if (!copy.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || copy.write(bytes) != bytes.size()
            || !copy.commit()) {
            co_return tl::make_unexpected(*target + QStringLiteral(": ") + copy.errorString());
        }
        co_return ShareOutcome{*target, true};
    }
    if (options.urls != nullptr) {
        if (!options.urls->launch(QUrl::fromLocalFile(QFileInfo(path).absolutePath()))) {
            co_return tl::make_unexpected(QStringLiteral("the folder could not be shown: ") + path);
        }
        co_return ShareOutcome{path, true};
    }
    if (options.share != nullptr) {
        if (!options.share->shareFile(bytes, name, options.text)) {
            co_return tl::make_unexpected(QStringLiteral("the file could not be shared: ") + name);
        }
        co_return ShareOutcome{path, true};
    }
    // The temporary file has been written by now and stays in its folder.
    co_return tl::make_unexpected(QStringLiteral("no way to offer the file on this computer"));
}

} // namespace tendaro
