// The deployment settings the update check and the embedded server read.

#include "core/services/settings.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

namespace tendaro {
namespace {

// Checks the built-in deployment defaults, then the phoneCodes switch as read back from a settings
// file written by the test.
TEST(DeploymentSettings, TheManifestLivesAtTheHostsUpdatePathAndCodesAreOff)
{
    const Settings s = Settings::defaults();
    EXPECT_EQ(s.updateManifestUrl(), "https://tendaro.co.tz/app-update.json");
    EXPECT_EQ(QUrl(s.installerUrl()).host(), QUrl(s.updateManifestUrl()).host());
    EXPECT_FALSE(s.phoneCodesEnabled());
}

TEST(DeploymentSettings, PhoneCodesAreTurnedOnOnlyByOn)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = Settings::filePathIn(dir.path());
    // A value that merely looks like agreement, such as "yes", leaves the codes off, and so does
    // an empty one.
    const std::pair<const char*, bool> cases[] = {{"on", true}, {"off", false}, {"yes", false}, {"", false}};
    for (const auto& [value, enabled] : cases) {
        QFile f(path);
        // Truncating drops the previous round's value, so the file holds one phoneCodes line.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray("[embedded]\nphoneCodes=") + value + "\n");
        // Closing writes out the buffered text before load reads the file.
        f.close();
        EXPECT_EQ(Settings::load(path).phoneCodesEnabled(), enabled) << value;
    }
}

} // namespace
} // namespace tendaro
