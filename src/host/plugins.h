#pragma once
// The platform services the program registers for the app, in Qt.

#include "platform/platform_services.h"

#include <memory>
#include <optional>

class QWidget;

namespace tendaro::host {

// When this environment variable names a file, links are appended to it (one
// a line) instead of being opened: for tests that walk the whole program.
inline constexpr const char* kRecordLinksVariable = "TENDARO_RECORD_LINKS";

// Owns the service objects; the registry points into them.
class Plugins
{
public:
    explicit Plugins(QWidget* dialogParent);
    ~Plugins();
    Plugins(const Plugins&) = delete;
    Plugins& operator=(const Plugins&) = delete;

    platform::PluginRegistry& registry() { return registry_; }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    platform::PluginRegistry registry_;
};

// How long the scheme question may wait for the desktop's answer (ms).
inline constexpr int kSchemeQueryBound = 1500;
// Whether the system has a handler registered for links of `scheme`:
// Windows' protocol association, elsewhere xdg-mime's default application;
// none when the desktop could not be asked (no xdg-mime, no answer in time).
std::optional<bool> schemeHasHandler(const QString& scheme);

// The eleven plug-in names in registration order.
QStringList pluginNames();

// Fills the registry in order: audio, cloud database, file selector, cloud
// sign-in, cloud app core, cloud storage, permission handler, Bluetooth
// printer, printing, share, URL launcher. The four cloud entries share one
// backend selection.
void registerAllPlugins(platform::PluginRegistry& registry, platform::AudioPlayer* audio,
    platform::FileSelector* files, platform::PermissionHandler* permissions,
    platform::BluetoothThermalPrinter* bluetooth, platform::Printing* printing, platform::Share* share,
    platform::UrlLauncher* urls);

} // namespace tendaro::host
