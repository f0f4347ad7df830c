#pragma once
// Pictures of screens (and printed pages) for a person to look at. They are
// written only when the environment variable TENDARO_SCREENSHOTS names a
// folder; a test asserts what the screen shows, never that a file was saved.

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QSet>
#include <QString>
#include <QWidget>

namespace tendaro::test {

// The folder screenshots go to, made when missing; empty when none were
// asked for.
inline QString screenshotFolder()
{
    const QString folder = qEnvironmentVariable("TENDARO_SCREENSHOTS");
    if (!folder.isEmpty()) {
        QDir().mkpath(folder);
    }
    return folder;
}

inline bool screenshotsWanted()
{
    return !qEnvironmentVariableIsEmpty("TENDARO_SCREENSHOTS");
}

// Where a file called `name` goes in the screenshot folder; empty when none
// were asked for.
inline QString screenshotPath(const QString& name)
{
    const QString folder = screenshotFolder();
    return folder.isEmpty() ? QString() : QDir(folder).filePath(name);
}

// Writes the picture as <folder>/<name> when asked for. False only when it
// was asked for and could not be written.
inline bool keepScreenshot(const QImage& picture, const QString& name)
{
    const QString path = screenshotPath(name);
    return path.isEmpty() || picture.save(path);
}

// The same for what `widget` shows now; it is grabbed only when asked for.
inline bool keepScreenshot(QWidget* widget, const QString& name)
{
    const QString path = screenshotPath(name);
    return path.isEmpty() || widget->grab().save(path);
}

// The window as it is now at the two sizes screens are checked at,
// <name>_1366x768.png and <name>_800x700.png, then back at its own size;
// nothing is resized unless pictures were asked for.
inline bool keepScreenshotsAtBothSizes(QWidget* window, const QString& name)
{
    if (!screenshotsWanted()) {
        return true;
    }
    const QSize own = window->size();
    bool saved = true;
    for (const QSize size : {QSize(1366, 768), QSize(800, 700)}) {
        window->resize(size);
        QCoreApplication::processEvents();
        saved = keepScreenshot(
                    window, QStringLiteral("%1_%2x%3.png").arg(name).arg(size.width()).arg(size.height()))
            && saved;
    }
    window->resize(own);
    QCoreApplication::processEvents();
    return saved;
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
