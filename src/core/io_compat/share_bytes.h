#pragma once
// Sharing bytes as a file. A desktop has no share sheet, so the bytes are
// written to a file in the app's private temporary folder and then offered:
// in a save dialog when a file selector is registered (the chosen copy is the
// result), else the file is revealed in its folder, else handed to the
// registered share service.
//
// A file name that comes from outside is reduced to a safe base name before
// it names a file: no folder part, no "..", no control or reserved characters.

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <tl/expected.hpp>

#include <optional>

namespace tendaro::platform {
class FileSelector;
class Share;
class UrlLauncher;
} // namespace tendaro::platform

namespace tendaro {

// The last path component made safe by fileNamePart (core/util/file_names.h)
// and cut to kMaxFileNameLength with its extension kept; "" when nothing
// usable is left (".", "..", "/", "").
QString safeBaseName(const QString& fileName);

// The app's private temporary folder (created with owner-only rights); "" when
// it cannot be made.
QString privateTempFolder();

// Writes the bytes to <folder>/<safe base name> (an earlier file of that name
// is replaced). The folder "" means privateTempFolder(). The full path, or the
// error text.
tl::expected<QString, QString> writeTempFile(
    const QByteArray& bytes, const QString& fileName, const QString& folder = {});

struct ShareOptions
{
    QString subject;
    QString text;
    // The registered platform services (not owned); any may be null.
    platform::FileSelector* files = nullptr;
    platform::UrlLauncher* urls = nullptr;
    platform::Share* share = nullptr;
    // Where the temporary file goes; "" = privateTempFolder().
    QString tempFolder;
};

struct ShareOutcome
{
    // The file that was written (the temporary one, or the saved copy).
    QString path;
    // False when the user closed the save dialog without saving.
    bool delivered = true;
};

// Writes the file and offers it; a failure to write or to offer it is the
// error text (the caller shows its own message).
QCoro::Task<tl::expected<ShareOutcome, QString>> shareBytes(
    QByteArray bytes, QString fileName, QString mimeType, ShareOptions options = {});

} // namespace tendaro
