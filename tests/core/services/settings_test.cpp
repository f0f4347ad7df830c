// Deployment settings: compiled defaults, overridden by a valid INI file.

#include "core/services/settings.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tendaro {
namespace {

// Only the length of the API key is checked here, so a cut or padded value fails without the key
// being written out in the test.
TEST(Settings, DefaultsHoldTheDeploymentValues)
{
    const Settings s = Settings::defaults();
    const cloud::CloudOptions o = s.cloudOptions();
    EXPECT_EQ(o.projectId, "tendaro-app");
    EXPECT_EQ(o.apiKey.size(), 39);
    EXPECT_FALSE(o.appId.isEmpty());
    EXPECT_FALSE(o.messagingSenderId.isEmpty());
    EXPECT_EQ(o.authDomain, "tendaro-app.firebaseapp.com");
    EXPECT_EQ(o.storageBucket, "tendaro-app.appspot.com");
    EXPECT_FALSE(o.measurementId.isEmpty());
    EXPECT_EQ(s.cloudBackend(), "embedded");
    EXPECT_EQ(s.supportWhatsAppNumber(), "255700000000");
    EXPECT_EQ(s.supportNumberDisplay(), "+255 700 000 000");
    // Covers every address getter in the list at once; the address is streamed so that a failure
    // shows which one is not https.
    for (const QString& url : {s.siteUrl(), s.updateManifestUrl(), s.privacyPageUrl(), s.installerUrl(),
             s.whatsAppWebUrl(), s.hostedEndpoint()}) {
        EXPECT_TRUE(url.startsWith(QLatin1String("https://"))) << url.toStdString();
    }
    // An unknown key reads as empty text, not as an error.
    EXPECT_TRUE(s.text("no/such").isEmpty());
}

// Grouping needs both the 255 prefix and twelve digits: 255712345678 becomes +255 712 345 678.
// Eleven digits or another prefix get only the plus sign.
TEST(Settings, PhoneDisplayGroupsOnlyATanzanianNumber)
{
    EXPECT_EQ(phoneDisplay(QStringLiteral("255712345678")), "+255 712 345 678");
    EXPECT_EQ(phoneDisplay(QStringLiteral("25571234567")), "+25571234567");
    EXPECT_EQ(phoneDisplay(QStringLiteral("447911123456")), "+447911123456");
}

// Good and bad entries share one file to show that each is judged alone: a refused value falls
// back to its own default and the entries around it still count.
TEST(Settings, AnIniFileOverridesOnlyValidValues)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = Settings::filePathIn(dir.path());
    EXPECT_TRUE(path.endsWith(QLatin1String("/settings.ini")));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[cloud]\n"
            "projectId=tendaro-staging\n"
            "backend=hosted\n"
            "apiKey=\n"
            "[web]\n"
            "updateManifestUrl=https://updates.tendaro.co.tz/m.json\n"
            "privacyPageUrl=http://tendaro.co.tz/privacy\n"
            "installerUrl=https://a, https://b\n"
            "[support]\n"
            "whatsAppNumber=255712345678\n"
            "whatsAppWebUrl=javascript:alert(1)\n"
            "[other]\n"
            "key=value\n");
    // Closing writes out QFile's buffer, so load() reads the complete file.
    f.close();

    const Settings s = Settings::load(path);
    const Settings d = Settings::defaults();
    EXPECT_EQ(s.cloudOptions().projectId, "tendaro-staging");
    EXPECT_EQ(s.cloudBackend(), "hosted");
    EXPECT_EQ(s.updateManifestUrl(), "https://updates.tendaro.co.tz/m.json");
    EXPECT_EQ(s.supportWhatsAppNumber(), "255712345678");
    // Refused: an empty key, a plain-http address, a list, a script address.
    EXPECT_EQ(s.cloudOptions().apiKey, d.cloudOptions().apiKey);
    EXPECT_EQ(s.privacyPageUrl(), d.privacyPageUrl());
    EXPECT_EQ(s.installerUrl(), d.installerUrl());
    EXPECT_EQ(s.whatsAppWebUrl(), d.whatsAppWebUrl());
    // The file does set this key, but a key outside the known settings is not exposed through
    // text().
    EXPECT_TRUE(s.text("other/key").isEmpty());
}

TEST(Settings, BadNumbersAndBackendsKeepTheDefaults)
{
    QTemporaryDir dir;
    const QString path = Settings::filePathIn(dir.path());
    // One bad value per round: a plus sign, eleven digits, an unknown backend, a region with a dot
    // and slash, a region in capitals, and a plain-http functions address.
    for (const char* line : {"[support]\nwhatsAppNumber=+255712345678\n",
             "[support]\nwhatsAppNumber=25571234567\n", "[cloud]\nbackend=remote\n",
             "[hosted]\nfunctionsRegion=evil.example/x\n", "[hosted]\nfunctionsRegion=EU\n",
             "[hosted]\nfunctionsUrl=http://functions.example.co.tz/p/r\n"}) {
        QFile f(path);
        // All rounds write to the same path, so the previous line must be gone before the next
        // load.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(line);
        f.close();
        const Settings s = Settings::load(path);
        EXPECT_EQ(s.supportWhatsAppNumber(), "255700000000") << line;
        EXPECT_EQ(s.cloudBackend(), "embedded") << line;
        EXPECT_EQ(s.hostedFunctionsRegion(), "us-central1") << line;
        EXPECT_EQ(s.hostedFunctionsUrl(), "") << line;
    }
    // A missing file is no failure; loading it gives the defaults.
    EXPECT_EQ(Settings::load(dir.filePath("missing.ini")).cloudBackend(), "embedded");
}

} // namespace
} // namespace tendaro
