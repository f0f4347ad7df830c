/*
 * Builds paths by joining names under the executable's folder, or the working directory while no
 * application object exists, without looking at the disk.
 */
#include "core/theme/assets.h"

#include <QCoreApplication>
#include <QDir>

namespace tendaro::ui {

QString dataDir()
{
    const QString base
        = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    return QDir(base).filePath(QStringLiteral("data"));
}

QString assetPath(const QString& relative)
{
    return QDir(dataDir()).filePath(relative);
}

} // namespace tendaro::ui
