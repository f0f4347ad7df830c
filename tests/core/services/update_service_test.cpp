// The update check: the installed version from the compiled product
// version, the manifest's kinds, fetching from a small HTTP server on this
// computer, the snooze in the "profile" box, and the installer address that
// may be opened.

#include "core/services/update_service.h"
#include "platform/version.h"

#include "callable_test_support.h"

#include "log_capture.h"
#include "models/date_time.h"
#include "platform/app_info.h"
#include "platform/platform_services.h"
#include "store/box.h"
#include "store/morv.h"

#include <QCoroTask>
#include <QFile>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tendaro {
namespace {

// Answers every request with the status and body it was given; keeps the
// request lines it saw.
class ManifestServer : public QObject
{
public:
    // Port 0 lets the system choose a free port, so runs side by side do not collide; url() reads
    // the chosen port back. The server answers from the test's own event loop, so a request makes
    // progress only while something such as QCoro::waitFor runs that loop.
    ManifestServer()
    {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, this, [this]() {
            // Takes sockets until none is pending, so the code does not rely on one signal for
            // each connection.
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                QObject::connect(
                    socket, &QTcpSocket::readyRead, socket, [this, socket]() { answer(socket); });
            }
        });
    }

    // Usable once the constructor has started listening, since the port is unknown before that.
    // The default path is the one the request-line test expects.
    QUrl url(const QString& path = QStringLiteral("/app-update.json")) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path));
    }

    // Status and body are read when a request is answered, not when the connection opens, so a
    // test can change them between two fetches on the same server.
    int status = 200;
    QByteArray body;
    // One entry for each request whose head arrived whole, for example "GET /app-update.json?t=123
    // HTTP/1.1"; headers are not kept.
    QStringList requests;

private:
    void answer(QTcpSocket* socket)
    {
        // TCP may deliver the request head in pieces, so the bytes are gathered for each socket
        // until the blank line that ends the head. Answering earlier could record a cut request
        // line.
        buffer_[socket] += socket->readAll();
        if (!buffer_[socket].contains("\r\n\r\n")) {
            return;
        }
        requests << QString::fromLatin1(buffer_[socket].left(buffer_[socket].indexOf("\r\n")));
        // The socket has its request now; without this the hash would keep an entry for each
        // finished connection.
        buffer_.remove(socket);
        // Content-Length is the byte count of the body, so the client can tell a complete reply,
        // an empty one included.
        QByteArray reply = "HTTP/1.1 " + QByteArray::number(status)
            + " X\r\nContent-Type: application/json\r\n"
            + "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        socket->write(reply);
        // Qt sends the bytes still waiting to be written before it closes, so the reply is not cut
        // off.
        socket->disconnectFromHost();
    }

    QTcpServer server_;
    QHash<QTcpSocket*, QByteArray> buffer_;
};

// Notes the addresses instead of opening them, so no browser starts during a test, and reports
// success so that openInstaller can return true.
class RecordingLauncher : public platform::UrlLauncher
{
public:
    bool launch(const QUrl& url) override
    {
        opened << url;
        return true;
    }
    QList<QUrl> opened;
};

// Expected in two places: as the address of a manifest entry that has no "apkUrl", and as the
// fallback when openInstaller turns an offered address down.
const QString kDefaultInstaller = QStringLiteral("https://tendaro.co.tz/download/Tendaro-Setup.exe");

TEST(UpdateServiceVersion, SplitsTheProductVersionAtThePlus)
{
    struct Case
    {
        const char* text;
        const char* version;
        qint64 build;
    };
    // The build is the piece between the first and the second plus: "1.0+15+3" gives 15. Text that
    // is not a plain number gives 0, and so does " 15", although QString's own number conversion
    // would skip the blank and read 15.
    const Case cases[] = {
        {"1.12.2+14", "1.12.2", 14},
        {"1.12.2", "1.12.2", 0},
        {"", "", 0},
        {"1.0+x", "1.0", 0},
        {"1.0+15+3", "1.0", 15},
        {"1.0+ 15", "1.0", 0},
    };
    for (const Case& c : cases) {
        const InstalledVersion v = UpdateService::parseProductVersion(QString::fromLatin1(c.text));
        EXPECT_EQ(v.version, QString::fromLatin1(c.version)) << c.text;
        EXPECT_EQ(v.build, c.build) << c.text;
    }
}

TEST(UpdateServiceVersion, ReadsTheCompiledProductVersionThatTheVersionBlockShows)
{
    EXPECT_EQ(UpdateService::compiledProductVersion(), QString::fromLatin1(app_info::kProductVersion));
    // With no product version among the dependencies the service uses the compiled one. The
    // literals below must be raised together with the macros in platform/version.h.
    UpdateService service(UpdateService::Dependencies{});
    EXPECT_EQ(QCoro::waitFor(service.installedVersion()), "1.12.2");
    EXPECT_EQ(QCoro::waitFor(service.installedBuild()), 14);
    EXPECT_EQ(QCoro::waitFor(service.installedVersion()), "1.12.2"); // read once, kept

    // The Windows version block is built from the same macros; their numeric
    // form must agree with the text.
    QFile rc(QStringLiteral(TENDARO_SOURCE_DIR "/src/host/win/tendaro.rc"));
    // Read from the source tree, so the test needs the sources in place when it runs.
    ASSERT_TRUE(rc.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(rc.readAll());
    // An exact text match: different spacing in the resource file fails here even if its meaning
    // is the same.
    EXPECT_TRUE(text.contains(QStringLiteral("VALUE \"ProductVersion\", TENDARO_PRODUCT_VERSION")));
    EXPECT_TRUE(text.contains(QStringLiteral("platform/version.h")));
    const InstalledVersion v = UpdateService::parseProductVersion(UpdateService::compiledProductVersion());
    EXPECT_EQ(v.version,
        QStringLiteral("%1.%2.%3")
            .arg(TENDARO_VERSION_MAJOR)
            .arg(TENDARO_VERSION_MINOR)
            .arg(TENDARO_VERSION_PATCH));
    EXPECT_EQ(v.build, TENDARO_VERSION_BUILD);
}

// parseManifest has three results: an error for unreadable JSON or a value of the wrong kind,
// success without an entry when there is no usable "windows" object, and success with the entry.
TEST(UpdateServiceManifest, ReadsTheWindowsEntryWithStrictKinds)
{
    struct Case
    {
        const char* name;
        QByteArray json;
        std::optional<AppUpdateInfo> entry; // when usable
        bool error;
    };
    // The arguments follow the field order of AppUpdateInfo, which is filled by position;
    // reordering that struct breaks this helper.
    const auto info
        = [](qint64 build, QString version, double size, QString url, QStringList notes, qint64 min) {
              return AppUpdateInfo{build, std::move(version), size, std::move(url), std::move(notes), min};
          };
    // Fractions are cut towards zero: 15.9 gives 15 and -1.5 gives -1. Numbers and booleans are
    // accepted where text is wanted (1.0 becomes "1.0"), but text is refused where a number is
    // wanted. Blank notes are dropped, while " x " keeps its blanks.
    const std::vector<Case> cases{
        {"full entry",
            R"({"android": {"build": 99}, "windows": {"build": 15, "version": "1.12.3", "sizeMb": 38.5,
                "apkUrl": "https://tendaro.co.tz/d/T.exe", "notes": ["Haraka zaidi", "  ", "Marekebisho"],
                "minBuild": 12}})",
            info(15, "1.12.3", 38.5, "https://tendaro.co.tz/d/T.exe", {"Haraka zaidi", "Marekebisho"}, 12),
            false},
        {"missing and null keys", R"({"windows": {"version": null, "notes": null}})",
            info(0, "", 0, kDefaultInstaller, {}, 0), false},
        {"numbers made whole, values as text",
            R"({"windows": {"build": 15.9, "minBuild": -1.5, "version": 2, "apkUrl": 1.0, "notes": [3, true, " x "]}})",
            info(15, "2", 0, "1.0", {"3", "true", " x "}, -1), false},
        {"build as text", R"({"windows": {"build": "15"}})", std::nullopt, true},
        {"size as text", R"({"windows": {"build": 15, "sizeMb": "38"}})", std::nullopt, true},
        {"minimum as a list", R"({"windows": {"minBuild": [1]}})", std::nullopt, true},
        {"notes as text", R"({"windows": {"notes": "Haraka"}})", std::nullopt, true},
        {"not JSON", "{windows", std::nullopt, true},
        {"bad UTF-8", QByteArray("{\"windows\": {\"version\": \"\xC3\x28\"}}"), std::nullopt, true},
        {"a list", "[1, 2]", std::nullopt, false},
        {"no windows entry", R"({"android": {}})", std::nullopt, false},
        {"windows not an object", R"({"windows": [15]})", std::nullopt, false},
    };
    for (const Case& c : cases) {
        const auto r = UpdateService::parseManifest(c.json, kDefaultInstaller);
        ASSERT_EQ(!r.has_value(), c.error) << c.name;
        if (r) {
            // Compares optionals, so a row with std::nullopt checks that the parse succeeded and
            // found no entry.
            EXPECT_EQ(*r, c.entry) << c.name;
        }
    }
}

class UpdateServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        store_ = std::make_unique<morv::MorvImpl>();
        morv::MorvOptions options;
        options.durable = false;
        store_->init(dir_.path().toStdString(), options);
        // The snooze lives in this box; the service is handed the store, and the fixture opens the
        // box for it.
        store_->openBox<morv::Value>("profile");
        // Build 14 is installed unless a test replaces the service, so 15 counts as newer and 14
        // does not.
        service_ = make("1.12.2+14");
    }

    // Services made here share the server and the store and differ in the installed version alone.
    // The store is passed as a plain pointer and stays owned by the fixture.
    std::unique_ptr<UpdateService> make(const QString& version)
    {
        UpdateService::Dependencies deps;
        deps.manifestUrl = server_.url();
        deps.defaultInstallerUrl = QUrl(kDefaultInstaller);
        deps.store = store_.get();
        deps.productVersion = version;
        return std::make_unique<UpdateService>(deps);
    }

    // Sets what the next request receives. With minBuild 0 no installed build is below the
    // minimum, so the update is not a required one.
    void publish(qint64 build, qint64 minBuild = 0)
    {
        server_.body = QStringLiteral(R"({"windows": {"build": %1, "version": "1.13.0", "minBuild": %2}})")
                           .arg(build)
                           .arg(minBuild)
                           .toUtf8();
    }

    // Runs the whole pendingUpdate path: fetch, comparison with the installed build, then the
    // snooze. An empty result does not tell which of these steps said no.
    std::optional<qint64> offered()
    {
        const auto u = QCoro::waitFor(service_->pendingUpdate());
        return u ? std::optional<qint64>(u->build) : std::nullopt;
    }

    QTemporaryDir dir_;
    ManifestServer server_;
    // Declared before service_, so it is destroyed after the service that points to it.
    std::unique_ptr<morv::MorvImpl> store_;
    std::unique_ptr<UpdateService> service_;
    // A fixed time lets the tests compare exact values: the milliseconds in the query and the end
    // of a snooze.
    ScopedNow now_{*DateTime::local(2024, 5, 1, 10)};
};

TEST_F(UpdateServiceTest, FetchesTheManifestWithTheTimeInTheQuery)
{
    publish(15);
    const auto latest = QCoro::waitFor(service_->fetchLatest());
    ASSERT_TRUE(latest.has_value());
    EXPECT_EQ(latest->build, 15);
    EXPECT_EQ(latest->apkUrl, kDefaultInstaller);
    ASSERT_EQ(server_.requests.size(), 1);
    // The clock stands still, so the time read after the fetch equals the one that was put in the
    // query.
    const qint64 ms = DateTime::now().millisecondsSinceEpoch();
    EXPECT_EQ(server_.requests.first(), QStringLiteral("GET /app-update.json?t=%1 HTTP/1.1").arg(ms));
}

// The log counts add up through the test. Another HTTP status gives none without a log line; a bad
// manifest, a refused connection and a refused address add one line each.
TEST_F(UpdateServiceTest, AnythingButAUsableManifestGivesNone)
{
    test::LogCapture log;
    server_.status = 404;
    publish(15);
    EXPECT_FALSE(QCoro::waitFor(service_->fetchLatest()));
    EXPECT_EQ(log.count("UpdateService.fetchLatest: "), 0);

    server_.status = 200;
    server_.body = R"({"windows": {"build": "15"}})";
    EXPECT_FALSE(offered());
    EXPECT_EQ(log.count("UpdateService.fetchLatest: "), 1);

    // Nobody listening.
    UpdateService::Dependencies deps;
    // Listening and closing again yields a port that was free a moment ago, so the connection is
    // refused instead of waiting for a timeout.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    deps.manifestUrl = QUrl(QStringLiteral("http://127.0.0.1:%1/app-update.json").arg(closed.serverPort()));
    closed.close();
    // The temporary service lives until the end of the full expression, which is long enough for
    // waitFor to finish the fetch.
    EXPECT_FALSE(QCoro::waitFor(UpdateService(deps).fetchLatest()));
    EXPECT_EQ(log.count("UpdateService.fetchLatest: "), 2);

    // Plain http goes to this computer only.
    deps.manifestUrl = QUrl(QStringLiteral("http://tendaro.co.tz/app-update.json"));
    EXPECT_FALSE(QCoro::waitFor(UpdateService(deps).fetchLatest()));
    EXPECT_EQ(log.count("UpdateService.fetchLatest: "), 3);
}

// checkLatest nests two results: the outer one fails with a text when no usable answer came, and
// the inner one is empty when the answer names no Windows entry. fetchLatest folds both into an
// empty optional.
TEST_F(UpdateServiceTest, ACheckTellsAnAnswerWithoutANewerBuildFromAFailure)
{
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const QUrl nobody(QStringLiteral("http://127.0.0.1:%1/app-update.json").arg(closed.serverPort()));
    closed.close();
    enum class Outcome { entry, nothingPublished, failed };
    const struct
    {
        const char* name;
        int status;
        QByteArray body;
        bool reachable;
        Outcome outcome;
    } cases[] = {
        {"an entry", 200, R"({"windows": {"build": 14}})", true, Outcome::entry},
        {"no Windows entry", 200, R"({"android": {"build": 20}})", true, Outcome::nothingPublished},
        {"nobody listening", 200, {}, false, Outcome::failed},
        {"another status", 503, R"({"windows": {"build": 14}})", true, Outcome::failed},
        {"not JSON", 200, "<html>", true, Outcome::failed},
        {"a value of the wrong kind", 200, R"({"windows": {"build": "14"}})", true, Outcome::failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server_.status = c.status;
        server_.body = c.body;
        UpdateService::Dependencies deps;
        deps.manifestUrl = c.reachable ? server_.url() : nobody;
        UpdateService service(deps);
        const UpdateService::LatestCheck checked = QCoro::waitFor(service.checkLatest());
        EXPECT_EQ(checked.has_value(), c.outcome != Outcome::failed);
        if (checked) {
            EXPECT_EQ(checked->has_value(), c.outcome == Outcome::entry);
        } else {
            EXPECT_FALSE(checked.error().isEmpty());
        }
        // Its callers see no difference between the two kinds of none.
        const auto latest = QCoro::waitFor(service.fetchLatest());
        EXPECT_EQ(latest.has_value(), c.outcome == Outcome::entry);
    }
}

TEST_F(UpdateServiceTest, OffersANewerBuildOnly)
{
    publish(15);
    EXPECT_EQ(offered(), 15);
    // The same build as the installed one is not newer.
    publish(14);
    EXPECT_EQ(offered(), std::nullopt);
    // Without a build number any published build is newer.
    service_ = make("1.12.2");
    EXPECT_EQ(offered(), 14);
}

TEST_F(UpdateServiceTest, ASnoozePutsOffThatBuildForADay)
{
    publish(15);
    ASSERT_TRUE(QCoro::waitFor(service_->snoozeFor(AppUpdateInfo{.build = 15})).has_value());
    auto box = store_->box<morv::Value>("profile");
    // The kinds matter here: the build is stored as an integer and the end as ISO text. A value of
    // another kind makes getIf return null.
    EXPECT_EQ(*box->get("updateSnoozeBuild").getIf<std::int64_t>(), 15);
    EXPECT_EQ(QString::fromStdString(*box->get("updateSnoozeUntil").getIf<std::string>()),
        DateTime::local(2024, 5, 2, 10)->toIso8601String());

    {
        ScopedNow later(*DateTime::local(2024, 5, 1, 11));
        EXPECT_EQ(offered(), std::nullopt);
        publish(16);
        // The snooze names build 15, so it does not hold back 16.
        EXPECT_EQ(offered(), 16);
        // Required: offered whatever the snooze says.
        publish(15, 15);
        EXPECT_EQ(offered(), 15);
        publish(15, 0);
        EXPECT_EQ(offered(), std::nullopt);
    }
    // Exactly one day after the snooze began: the end itself no longer belongs to the snooze.
    ScopedNow nextDay(*DateTime::local(2024, 5, 2, 10));
    EXPECT_EQ(offered(), 15);
}

TEST_F(UpdateServiceTest, ADamagedSnoozeIsIgnoredAndAClosedBoxIsAnError)
{
    publish(15);
    auto box = store_->box<morv::Value>("profile");
    box->put("updateSnoozeBuild", morv::Value(15));
    // Not a date, so the stored build 15 alone must not hold the update back.
    box->put("updateSnoozeUntil", morv::Value("kesho"));
    EXPECT_EQ(offered(), 15);

    // With the box closed, reading counts as no snooze and the update is still offered, but
    // storing a snooze must report its error to the caller.
    box->close();
    EXPECT_EQ(offered(), 15);
    const auto r = QCoro::waitFor(service_->snoozeFor(AppUpdateInfo{.build = 15}));
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().startsWith("MorvError: ")) << r.error().toStdString();
}

// An offered address is opened when it is https, has the manifest's host without regard to case,
// and carries no user name. Otherwise the default installer is opened.
TEST_F(UpdateServiceTest, OpensOnlyAnHttpsInstallerOnTheManifestsHost)
{
    UpdateService::Dependencies deps;
    deps.manifestUrl = QUrl(QStringLiteral("https://tendaro.co.tz/app-update.json"));
    deps.defaultInstallerUrl = QUrl(kDefaultInstaller);
    const UpdateService service(deps);
    // "default" marks the rows that must fall back. The whole host is compared, so a longer host
    // that merely begins with the manifest's host does not match.
    const std::pair<const char*, const char*> cases[] = {
        {"https://tendaro.co.tz/download/v15/Tendaro-Setup.exe",
            "https://tendaro.co.tz/download/v15/Tendaro-Setup.exe"},
        {"https://TENDARO.co.tz/x.exe", "https://TENDARO.co.tz/x.exe"},
        {"http://tendaro.co.tz/x.exe", "default"},
        {"https://tendaro.co.tz.evil.example/x.exe", "default"},
        {"https://user@tendaro.co.tz/x.exe", "default"},
        {"file:///C:/Windows/System32/cmd.exe", "default"},
        {"not a url", "default"},
    };
    test::LogCapture log;
    int fallbacks = 0;
    for (const auto& [offeredUrl, expected] : cases) {
        AppUpdateInfo info;
        info.apkUrl = QString::fromUtf8(offeredUrl);
        const QString want
            = QString::fromUtf8(expected) == "default" ? kDefaultInstaller : QString::fromUtf8(expected);
        // Five of the seven rows fall back, and each must leave one log line.
        fallbacks += want == kDefaultInstaller ? 1 : 0;
        RecordingLauncher launcher;
        EXPECT_TRUE(service.openInstaller(info, launcher));
        // Asserted before first() is read, and it also shows that a fallback opens one address,
        // not the offered one as well.
        ASSERT_EQ(launcher.opened.size(), 1);
        EXPECT_EQ(QUrl(want), launcher.opened.first()) << offeredUrl;
    }
    EXPECT_EQ(log.count("UpdateService: the installer address"), fallbacks);
}

} // namespace
} // namespace tendaro
