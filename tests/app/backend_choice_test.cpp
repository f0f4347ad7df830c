// Which cloud backend the app starts on: the embedded one unless the
// settings ask for the hosted one, name the project and the build has it.

#include "app/app_services.h"
#include "cloud/embedded_client.h"
#include "core/services/settings.h"
#include "store/morv.h"

#ifdef TENDARO_HAS_HOSTED_BACKEND
#include "cloud/hosted/hosted_cloud.h"
#endif

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tendaro {
namespace {

using Backend = AppServices::CloudBackend;

void writeSettings(const QString& folder, const QByteArray& ini)
{
    QFile file(Settings::filePathIn(folder));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(ini);
}

TEST(CloudBackendChoice, TheHostedBackendOnlyWhenAskedForAndBuilt)
{
    struct Case
    {
        const char* ini; // nullptr: no settings file
        bool hostedBuilt;
        Backend expected;
    };
    const std::vector<Case> cases{
        {nullptr, true, Backend::Embedded}, {nullptr, false, Backend::Embedded},
        {"[cloud]\nbackend=hosted\n", true, Backend::Hosted},
        {"[cloud]\nbackend=hosted\n", false, Backend::Embedded},
        {"[cloud]\nbackend=hosted\nprojectId=shop-cloud\napiKey=AIzaKey\nappId=1:2:web:3\n", true,
            Backend::Hosted},
        // The project's options alone do not switch.
        {"[cloud]\nbackend=embedded\nprojectId=shop-cloud\napiKey=AIzaKey\n", true, Backend::Embedded},
        {"[cloud]\nbackend=somewhere\n", true, Backend::Embedded},
        {"[cloud]\nbackend=hosted\nprojectId=\napiKey=\n", true, Backend::Hosted}, // empty: the defaults stay
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini != nullptr ? c.ini : "(no file)");
        QTemporaryDir folder;
        if (c.ini != nullptr) {
            writeSettings(folder.path(), c.ini);
        }
        const Settings settings = Settings::load(Settings::filePathIn(folder.path()));
        EXPECT_EQ(AppServices::chooseCloudBackend(settings, c.hostedBuilt), c.expected);
    }
    // Shipped as built: the compiled defaults run the embedded backend.
    EXPECT_EQ(AppServices::chooseCloudBackend(Settings::defaults()), Backend::Embedded);
}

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
        EXPECT_TRUE(started.has_value()) << (started ? std::string() : started.error().toStdString());
    }
    ~StartedApp()
    {
        QCoreApplication::processEvents();
        services.reset();
        QCoreApplication::processEvents();
    }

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
    EXPECT_EQ(hosted->functionsUrl(), QStringLiteral("https://us-central1-tendaro-app.cloudfunctions.net"));
    StartedApp inEurope("[cloud]\nbackend=hosted\n[hosted]\nfunctionsRegion=europe-west1\n");
    EXPECT_EQ(dynamic_cast<cloud::hosted::HostedCloud*>(inEurope.services->cloud())->functionsUrl(),
        QStringLiteral("https://europe-west1-tendaro-app.cloudfunctions.net"));
#endif
}

} // namespace
} // namespace tendaro
