#include "host/plugins.h"

#include <QWidget>

#include <gtest/gtest.h>

using namespace tendaro;

TEST(HostPlugins, ElevenEntriesInRegistrationOrderWithOneCloudSelection)
{
    QWidget window;
    host::Plugins plugins(&window);
    auto& registry = plugins.registry();
    EXPECT_EQ(registry.names(),
        (QStringList{"audio_playback", "cloud_database", "file_selector", "cloud_auth", "cloud_core",
            "cloud_storage", "permission_handler", "bluetooth_thermal_printer", "printing", "share",
            "url_launcher"}));
    ASSERT_EQ(registry.entries.size(), 11u);
    // The four cloud entries act on the one backend selection, embedded by default.
    for (int i : {1, 3, 4, 5}) {
        EXPECT_EQ(registry.entries[static_cast<std::size_t>(i)].service, &registry.cloud);
    }
    EXPECT_EQ(registry.cloud.backend, QStringLiteral("embedded"));
    EXPECT_EQ(registry.entries[0].service, registry.audio);
    EXPECT_EQ(registry.entries[8].service, registry.printing);
    EXPECT_EQ(registry.entries[10].service, registry.urlLauncher);
    EXPECT_NE(registry.share, nullptr);
    EXPECT_NE(registry.fileSelector, nullptr);
    // A link that is not a valid address is refused without reaching the system.
    EXPECT_FALSE(registry.urlLauncher->launch(QUrl()));
}
