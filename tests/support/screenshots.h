#pragma once
// Pictures of screens for a person to look at. They are written only when
// the environment asks (TENDARO_SCREENSHOTS names a folder); a test asserts
// what the screen shows, never that a file was saved.

#include <QDir>
#include <QImage>
#include <QSet>
#include <QString>

namespace tendaro::test {

// The folder screenshots go to; empty when none were asked for.
inline QString screenshotFolder()
{
    return qEnvironmentVariable("TENDARO_SCREENSHOTS");
}

// Writes the picture as <folder>/<name> when asked for. False only when it
// was asked for and could not be written.
inline bool keepScreenshot(const QImage& picture, const QString& name)
{
    const QString folder = screenshotFolder();
    if (folder.isEmpty()) {
        return true;
    }
    return QDir().mkpath(folder) && picture.save(QDir(folder).filePath(name));
}

// How many distinct colours a grid of samples over the picture finds: a
// blank or unpainted screen has one or two.
inline int distinctColours(const QImage& picture, int step = 7)
{
    QSet<QRgb> colours;
    for (int y = 0; y < picture.height(); y += step) {
        for (int x = 0; x < picture.width(); x += step) {
            colours.insert(picture.pixel(x, y));
        }
    }
    return static_cast<int>(colours.size());
}

} // namespace tendaro::test
