// Which cloud backend the app starts on: the embedded one unless the
// settings ask for the hosted one, name the project and the build has it.

#include "app/app_services.h"
#include "cloud/embedded_client.h"
#include "cloud/link_protocol.h"
#include "cloud/link_server.h"
#include "cloud/remote_embedded_client.h"
#include "core/services/settings.h"
#include "store/morv.h"

#ifdef TENDARO_HAS_HOSTED_BACKEND
#include "cloud/hosted/hosted_cloud.h"
#endif

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>

namespace tendaro {
namespace {

using Backend = AppServices::CloudBackend;

// Has to return void, because a failed ASSERT_TRUE leaves by a plain return. That ends only this
// helper: the caller runs on without a settings file. The local QFile closes as the function
// returns, so the text is on disk before anyone loads it.
void writeSettings(const QString& folder, const QByteArray& ini)
{
    QFile file(Settings::filePathIn(folder));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(ini);
}

TEST(CloudBackendChoice, TheHostedBackendWhenAskedForOrAnErrorNamingTheSetting)
{
    // One settings file and the answer it must give. A row either expects a backend or, with
    // expected empty, a refusal whose text contains named. Every refusing row must fill named,
    // since the default "" is contained in any text and would check nothing.
    struct Case
    {
        const char* ini; // nullptr: no settings file
        // Passed to chooseCloudBackend in place of what this build really has, so one build can
        // check both answers: the same backend=hosted text gives Hosted with true and a refusal
        // with false.
        bool hostedBuilt;
        std::optional<Backend> expected; // none: refused
        const char* named = ""; // the setting the refusal names
    };
    const std::vector<Case> cases{
        {nullptr, true, Backend::Embedded},
        {nullptr, false, Backend::Embedded},
        {"[cloud]\nbackend=hosted\n", true, Backend::Hosted},
        // Never the embedded backend in its place.
        {"[cloud]\nbackend=hosted\n", false, std::nullopt, "cloud/backend=hosted"},
        {"[cloud]\nbackend=hosted\nprojectId=shop-cloud\napiKey=AIzaKey\nappId=1:2:web:3\n", true,
            Backend::Hosted},
        // The project's options alone do not switch.
        {"[cloud]\nbackend=embedded\nprojectId=shop-cloud\napiKey=AIzaKey\n", true, Backend::Embedded},
        {"[cloud]\nbackend=somewhere\n", true, Backend::Embedded},
        {"[cloud]\nbackend=hosted\nprojectId=\napiKey=\n", true, Backend::Hosted}, // empty: the defaults stay
        {"[cloud]\nbackend=hosted\n[hosted]\ntlsRootsFile=/nonexistent/roots.pem\n", true, std::nullopt,
            "hosted/tlsRootsFile=/nonexistent/roots.pem"},
        // Only the hosted backend reads it.
        {"[hosted]\ntlsRootsFile=/nonexistent/roots.pem\n", true, Backend::Embedded},
        // Another till's backend, through its link file.
        {"[cloud]\nbackend=remote-embedded\n[remoteEmbedded]\nlinkFile=/tmp/first/cloud/till-link.json\n",
            false, Backend::RemoteEmbedded},
        {"[cloud]\nbackend=remote-embedded\n", true, std::nullopt, "remoteEmbedded/linkFile"},
        // The link file alone does not switch.
        {"[remoteEmbedded]\nlinkFile=/tmp/first/cloud/till-link.json\n", true, Backend::Embedded},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini != nullptr ? c.ini : "(no file)");
        QTemporaryDir folder;
        if (c.ini != nullptr) {
            writeSettings(folder.path(), c.ini);
        }
        // For a nullptr row the path points at a file that was never written, so the load of a
        // missing file is covered too.
        const Settings settings = Settings::load(Settings::filePathIn(folder.path()));
        // Tests the prefix of the named setting, not the backend asked for: the row naming
        // "hosted/tlsRootsFile=..." is passed over in a build without the hosted backend, while
        // the one naming "cloud/backend=hosted" still runs there.
        if (!AppServices::hostedBackendBuilt() && QByteArray(c.named).startsWith("hosted/")) {
            continue; // only a build with the hosted backend reads its settings
        }
        const auto chosen = AppServices::chooseCloudBackend(settings, c.hostedBuilt);
        if (c.expected) {
            ASSERT_TRUE(chosen.has_value()) << chosen.error().toStdString();
            EXPECT_EQ(*chosen, *c.expected);
        } else {
            ASSERT_FALSE(chosen.has_value());
            EXPECT_TRUE(chosen.error().startsWith(QStringLiteral("Mipangilio ya wingu si sahihi: ")))
                << chosen.error().toStdString();
            EXPECT_TRUE(chosen.error().contains(QString::fromUtf8(c.named))) << chosen.error().toStdString();
        }
    }
    // Shipped as built: the compiled defaults run the embedded backend.
    EXPECT_EQ(AppServices::chooseCloudBackend(Settings::defaults()), Backend::Embedded);
}

// An app started on its own temporary folder with the given settings, and taken down at the end of
// the scope. Empty settings mean that no file is written at all.
struct StartedApp
{
    explicit StartedApp(const QByteArray& ini)
    {
        if (!ini.isEmpty()) {
            writeSettings(folder.path(), ini);
        }
        services = std::make_unique<AppServices>(store);
        AppServices::Options options;
        options.appFolder = folder.path();
        options.inMemoryCloud = true;
        const auto started = QCoro::waitFor(services->start(options));
        // An ASSERT cannot be used in a constructor, so a failed start is recorded here and the
        // test body still runs on. Tests therefore check cloud() for null before using it.
        EXPECT_TRUE(started.has_value()) << (started ? std::string() : started.error().toStdString());
    }
    ~StartedApp()
    {
        // Events already queued are delivered while the services still exist; the second call
        // delivers what their destruction posted. If a test has reset services itself, the reset
        // here does nothing.
        QCoreApplication::processEvents();
        services.reset();
        QCoreApplication::processEvents();
    }

    // Members are destroyed in reverse order, so services must stay last: it is built on store,
    // and the folder is deleted only after both are gone.
    QTemporaryDir folder;
    morv::MorvImpl store;
    std::unique_ptr<AppServices> services;
};

TEST(CloudBackendChoice, TheAppStartsOnTheChosenBackend)
{
    {
        StartedApp app({});
        ASSERT_NE(app.services->cloud(), nullptr);
        EXPECT_NE(dynamic_cast<cloud::EmbeddedClient*>(app.services->cloud()), nullptr);
        EXPECT_NE(app.services->embeddedCloud(), nullptr);
    }
    // The embedded half above has already run by now. The #ifdef below is needed as well, because
    // the HostedCloud type is declared only in a build that has it.
    if (!AppServices::hostedBackendBuilt()) {
        GTEST_SKIP() << "this build has no hosted backend";
    }
#ifdef TENDARO_HAS_HOSTED_BACKEND
    // Nothing listens there: the app still starts, the cloud catches up later.
    StartedApp app("[cloud]\nbackend=hosted\n[hosted]\nendpoint=https://127.0.0.1:9\n");
    ASSERT_NE(app.services->cloud(), nullptr);
    EXPECT_NE(dynamic_cast<cloud::hosted::HostedCloud*>(app.services->cloud()), nullptr);
    EXPECT_EQ(app.services->embeddedCloud(), nullptr);
    EXPECT_EQ(app.services->cloud()->currentUser(), std::nullopt);
    // The callable functions of the project, in the region the settings name.
    const auto* hosted = dynamic_cast<cloud::hosted::HostedCloud*>(app.services->cloud());
    // These settings name neither a region nor a project, so both parts of the host name come from
    // the defaults. The second app sets only functionsRegion, and only the region part changes.
    EXPECT_EQ(hosted->functionsUrl(), QStringLiteral("https://us-central1-tendaro-app.cloudfunctions.net"));
    StartedApp inEurope("[cloud]\nbackend=hosted\n[hosted]\nfunctionsRegion=europe-west1\n");
    EXPECT_EQ(dynamic_cast<cloud::hosted::HostedCloud*>(inEurope.services->cloud())->functionsUrl(),
        QStringLiteral("https://europe-west1-tendaro-app.cloudfunctions.net"));
#endif
}

TEST(CloudBackendChoice, TheTillLinkOpensOnlyWhenTheSettingsAskForIt)
{
    {
        StartedApp app({});
        EXPECT_FALSE(QFile::exists(cloud::LinkServer::defaultLinkFilePath(app.folder.path())));
    }
    StartedApp first("[embedded]\ntillLink=on\n");
    const QString linkFile = cloud::LinkServer::defaultLinkFilePath(first.folder.path());
    // Read while the first app is still running, since the file goes away with its services.
    const auto link = cloud::link::readLinkFile(linkFile);
    ASSERT_TRUE(link.has_value());
    EXPECT_GT(link->port, 0);

    // A second till's settings pointing there start it on that backend.
    QTemporaryDir folder;
    writeSettings(folder.path(),
        QByteArray("[cloud]\nbackend=remote-embedded\n[remoteEmbedded]\nlinkFile=") + linkFile.toUtf8()
            + "\n");
    const Settings settings = Settings::load(Settings::filePathIn(folder.path()));
    EXPECT_EQ(settings.remoteEmbeddedLinkFile(), linkFile);
    EXPECT_EQ(AppServices::chooseCloudBackend(settings), Backend::RemoteEmbedded);

    // Only the services go here. The temporary folder lives until the end of the test, so the
    // missing file shows that the shutdown removed it, not the folder's cleanup.
    first.services.reset();
    EXPECT_FALSE(QFile::exists(linkFile));
}

// Needs no skip in a build without the hosted backend: there the start is refused for
// backend=hosted itself, otherwise for the roots file that does not exist.
TEST(CloudBackendChoice, HostedSettingsThatCannotBeServedStopTheStartBeforeAnythingIsWritten)
{
    QTemporaryDir folder;
    writeSettings(folder.path(), "[cloud]\nbackend=hosted\n[hosted]\ntlsRootsFile=/nonexistent/roots.pem\n");
    morv::MorvImpl store;
    AppServices services(store);
    AppServices::Options options;
    options.appFolder = folder.path();
    const auto started = QCoro::waitFor(services.start(options));
    ASSERT_FALSE(started.has_value());
    EXPECT_TRUE(started.error().startsWith(AppServices::cloudSettingsErrorPrefix()))
        << started.error().toStdString();
    EXPECT_EQ(services.cloud(), nullptr);
    EXPECT_EQ(services.embeddedCloud(), nullptr);
    const QDir app(folder.path());
    // Lists files and folders alike, so a database or cloud folder created before the refusal
    // would show up beside settings.ini.
    EXPECT_EQ(
        app.entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{QStringLiteral("settings.ini")});
}

} // namespace
} // namespace tendaro
