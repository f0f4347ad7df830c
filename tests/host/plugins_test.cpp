/*
 * Checks the plugin registry built for a host window: the order of its entries, the services they
 * point to, and how the link launcher decides what it can open. The launcher depends on
 * process-wide state, so the tests change environment variables around it. Whether links are
 * recorded is settled when the Plugins object is built, while the desktop's scheme handlers are
 * looked up at the time of the call. The handler test therefore swaps in a temporary desktop
 * configuration after building its plugins, and puts the old one back at the end of a scope.
 */
#include "host/plugins.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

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
    // These positions follow the name list above: 0 is audio_playback, 8 is printing and 10 is
    // url_launcher. A change to the registration order must change these indexes too.
    EXPECT_EQ(registry.entries[0].service, registry.audio);
    EXPECT_EQ(registry.entries[8].service, registry.printing);
    EXPECT_EQ(registry.entries[10].service, registry.urlLauncher);
    EXPECT_NE(registry.share, nullptr);
    EXPECT_NE(registry.fileSelector, nullptr);
    // A link that is not a valid address is refused without reaching the system.
    EXPECT_FALSE(registry.urlLauncher->launch(QUrl()));
}

TEST(HostPlugins, LinksAreRecordedInsteadOfOpenedOnlyWhenTheEnvironmentAsks)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // This makes a path, not a file, so the file's absence can show that nothing was recorded.
    const QString file = dir.filePath(QStringLiteral("links.txt"));
    QWidget window;
    {
        // Not set: the system's launcher, which records nothing.
        qunsetenv(host::kRecordLinksVariable);
        host::Plugins plugins(&window);
        (void)plugins.registry().urlLauncher->launch(QUrl(QStringLiteral("notascheme-xyz:hello")));
        EXPECT_FALSE(QFile::exists(file));
    }
    qputenv(host::kRecordLinksVariable, QFile::encodeName(file));
    host::Plugins plugins(&window);
    // Cleared before the first launch: the launches below are still recorded, which shows that the
    // choice was made during construction. It also keeps the variable from reaching later tests.
    qunsetenv(host::kRecordLinksVariable);
    auto* urls = plugins.registry().urlLauncher;
    EXPECT_EQ(plugins.registry().entries[10].service, urls);
    const QUrl link(QStringLiteral("https://wa.me/255713555666?text=Habari%20Asha"));
    EXPECT_TRUE(urls->canOpen(link));
    EXPECT_TRUE(urls->launch(link));
    EXPECT_TRUE(urls->launch(QUrl(QStringLiteral("sms:+255713555666"))));
    EXPECT_FALSE(urls->launch(QUrl()));
    QFile in(file);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    // Accepted links are written one per line in launch order, with %20 left encoded; the refused
    // empty link adds no line.
    EXPECT_EQ(in.readAll(), QByteArray("https://wa.me/255713555666?text=Habari%20Asha\nsms:+255713555666\n"));
}

#ifndef _WIN32
namespace {

// Points the desktop's handler lookup at a temporary folder for the test's
// lifetime (the generic desktop, no system folders).
class TemporaryXdg
{
public:
    TemporaryXdg()
    {
        // Saved before anything is changed. The flag is needed because qgetenv alone gives an
        // empty value both for an unset variable and for one set to nothing.
        for (const char* name : kNames) {
            saved_.push_back({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
        }
        const QString root = dir_.path();
        QDir().mkpath(root + QStringLiteral("/config"));
        QDir().mkpath(root + QStringLiteral("/data/applications"));
        qputenv("XDG_CONFIG_HOME", (root + QStringLiteral("/config")).toUtf8());
        qputenv("XDG_DATA_HOME", (root + QStringLiteral("/data")).toUtf8());
        // The "none" folder is not created, so handlers installed on the machine can't be found
        // through the system-wide lists.
        qputenv("XDG_CONFIG_DIRS", (root + QStringLiteral("/none")).toUtf8());
        qputenv("XDG_DATA_DIRS", (root + QStringLiteral("/none")).toUtf8());
        qunsetenv("XDG_CURRENT_DESKTOP");
        qunsetenv("DESKTOP_SESSION");
        qunsetenv("KDE_FULL_SESSION");
        qunsetenv("GNOME_DESKTOP_SESSION_ID");
    }
    // The body runs before the members are destroyed, so the variables stop pointing at the
    // temporary folder before it is removed.
    ~TemporaryXdg()
    {
        for (const auto& [name, value, set] : saved_) {
            if (set) {
                qputenv(name, value);
            } else {
                qunsetenv(name);
            }
        }
    }
    // Registers a desktop entry as the default handler of `scheme`.
    void addHandler(const QString& scheme)
    {
        QFile entry(
            dir_.path() + QStringLiteral("/data/applications/fake-") + scheme + QStringLiteral(".desktop"));
        // A failed ASSERT returns from this helper alone; the calling test carries on.
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
        // The command is "true", which exits at once, so starting this handler has no visible
        // effect.
        entry.write("[Desktop Entry]\nType=Application\nName=Fake\nExec=true %u\nMimeType=x-scheme-handler/"
            + scheme.toUtf8() + ";\n");
        QFile list(dir_.path() + QStringLiteral("/config/mimeapps.list"));
        ASSERT_TRUE(list.open(QIODevice::WriteOnly | QIODevice::Append));
        // The file is opened for appending, so the section header is written on the first call and
        // later handlers go under it. For "sms" the line is x-scheme-handler/sms=fake-sms.desktop.
        if (list.size() == 0) {
            list.write("[Default Applications]\n");
        }
        list.write("x-scheme-handler/" + scheme.toUtf8() + "=fake-" + scheme.toUtf8() + ".desktop\n");
    }

private:
    // Any variable the constructor changes must be listed here, or it won't be restored.
    static constexpr const char* kNames[]
        = {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_DIRS", "XDG_CURRENT_DESKTOP",
            "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID"};
    QTemporaryDir dir_;
    std::vector<std::tuple<const char*, QByteArray, bool>> saved_;
};

} // namespace

TEST(HostPlugins, CanOpenFollowsTheDesktopsSchemeHandlers)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdg-mime")).isEmpty()) {
        GTEST_SKIP() << "xdg-mime is not installed (tools/install-deps.sh)";
    }
    QWidget window;
    host::Plugins plugins(&window);
    platform::UrlLauncher* urls = plugins.registry().urlLauncher;
    const QUrl sms(QStringLiteral("sms:+255712345678?body=Habari"));
    {
        // The plugins object already exists at this point, and the same launcher must go from
        // refusing to accepting once a handler is added, so its answer can't be fixed at
        // construction.
        TemporaryXdg xdg;
        EXPECT_EQ(host::schemeHasHandler(QStringLiteral("sms")), false);
        EXPECT_FALSE(urls->canOpen(sms));
        // Without a handler nothing is started.
        EXPECT_FALSE(urls->launch(sms));
        xdg.addHandler(QStringLiteral("sms"));
        EXPECT_EQ(host::schemeHasHandler(QStringLiteral("sms")), true);
        EXPECT_TRUE(urls->canOpen(sms));
        EXPECT_FALSE(urls->canOpen(QUrl(QStringLiteral("whatsapp://send?phone=255712345678"))));
    }
    // Nothing but a plain scheme reaches the query.
    for (const QString& bad : {QString(), QStringLiteral("sms handler"), QStringLiteral("1sms"),
             QStringLiteral("sms;rm"), QStringLiteral("x-scheme-handler/sms")}) {
        // A URI scheme starts with a letter and goes on with letters, digits, "+", "-" or ".";
        // these are empty, or break that with a space, a leading digit, a semicolon or a slash.
        EXPECT_EQ(host::schemeHasHandler(bad), false) << bad.toStdString();
    }
    EXPECT_FALSE(urls->canOpen(QUrl()));
}
#endif
