/*
 * Judges from the text alone whether a reference is a local absolute path; the disk is asked about
 * a file only once that answer is yes.
 */
#include "core/util/local_files.h"

#include <QFileInfo>

namespace tendaro {

namespace {

bool isSlash(QChar c)
{
    return c == u'/' || c == u'\\';
}

bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

} // namespace

bool isLocalAbsolutePath(const QString& path)
{
    if (path.isEmpty()) {
        return false;
    }
    for (const QChar c : path) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) {
            return false;
        }
    }
    // Comes before the single slash test below, which "//server/share" would pass too; mixed
    // slashes count as well.
    if (path.size() >= 2 && isSlash(path[0]) && isSlash(path[1])) {
        return false; // share or device path
    }
    // The slash is required: "C:logo.png" depends on the drive's current folder.
    if (path.size() >= 3 && isAsciiLetter(path[0]) && path[1] == u':' && isSlash(path[2])) {
        return true;
    }
#ifndef Q_OS_WIN
    if (path[0] == u'/') {
        return true;
    }
#endif
    return false;
}

bool localFileExists(const QString& path)
{
    if (!isLocalAbsolutePath(path)) {
        return false;
    }
    const QFileInfo info(path);
    return info.exists() && info.isFile() && info.isReadable();
}

} // namespace tendaro
