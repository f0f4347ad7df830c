#pragma once

#include <QString>

class QWidget;

namespace tendaro {

class AppServices;
namespace platform {
struct PluginRegistry;
}

// The root UI: the root theme on the application, the minimum-height content
// wrapper, and the first screen inside it.
QWidget* createRootUi(
    AppServices& services, const QString& appFolder, platform::PluginRegistry* plugins = nullptr);

} // namespace tendaro
