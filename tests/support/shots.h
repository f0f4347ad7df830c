#pragma once
// Pictures of screens for a look by eye: written only when the environment
// variable TENDARO_SHOTS names a folder, never otherwise.

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QWidget>

#include <optional>

namespace tendaro::test {

inline std::optional<QString> shotsFolder()
{
    const QByteArray folder = qgetenv("TENDARO_SHOTS");
    if (folder.isEmpty()) {
        return std::nullopt;
    }
    QDir().mkpath(QString::fromLocal8Bit(folder));
    return QString::fromLocal8Bit(folder);
}

// Saves `widget` as <name>.png in the shots folder; false when it was asked
// for and could not be written.
inline bool saveShot(QWidget* widget, const QString& name)
{
    const std::optional<QString> folder = shotsFolder();
    if (!folder) {
        return true;
    }
    return widget->grab().save(QDir(*folder).filePath(name + QStringLiteral(".png")));
}

} // namespace tendaro::test
