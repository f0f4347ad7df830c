// The program's data folder: "<program folder>/data", with the bundled fonts
// in "fonts" and the pictures in "assets".
#pragma once

#include <QString>

namespace tendaro::ui {

QString dataDir();
// The path of an asset such as "assets/logo.png" (relative to the data
// folder). The file may be missing; callers draw a stand-in then.
QString assetPath(const QString& relative);

} // namespace tendaro::ui
