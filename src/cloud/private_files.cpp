/*
 * Makes missing folders one at a time, outermost first, and creates an empty file with owner-only
 * rights in the creating call itself; what is already there is accepted with the rights it has.
 */
#include "cloud/private_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace tendaro::cloud {

bool makePrivateFolder(const QString& path)
{
#ifdef _WIN32
    // Rights given here would replace those the per-user folder passes on.
    return QDir().mkpath(path);
#else
    QStringList missing;
    for (QString at = QDir::cleanPath(QFileInfo(path).absoluteFilePath()); !QFileInfo(at).isDir();) {
        missing.prepend(at);
        const QString above = QFileInfo(at).path();
        // A root is its own parent, so reaching one that is no folder ends the climb instead of
        // looping.
        if (above == at) {
            return false;
        }
        at = above;
    }
    const QDir root;
    for (const QString& folder : std::as_const(missing)) {
        // A failed mkdir still counts when the folder is there, as when another process made it in
        // between.
        if (!root.mkdir(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)
            && !QFileInfo(folder).isDir()) {
            return false;
        }
    }
    return true;
#endif
}

bool makePrivateFile(const QString& path)
{
#ifdef _WIN32
    Q_UNUSED(path);
    return true;
#else
    QFile file(path);
    if (file.open(
            QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        return true;
    }
    return QFileInfo::exists(path);
#endif
}

} // namespace tendaro::cloud
