#pragma once
// The update check: reads the update manifest on the maker's web host,
// compares its Windows entry with the installed build, and remembers a
// declined offer for 24 hours per build in the main shop's "profile" box.
//
// Manifest: a JSON object whose "windows" entry is an object:
//   {"build": 15, "version": "1.12.3", "sizeMb": 38.5, "apkUrl": "https://...",
//    "notes": ["...", "..."], "minBuild": 0}
// A value of the wrong kind ("build" as text, "notes" not a list, ...) makes
// the whole manifest unusable.
//
// The installed version comes from the compiled product version (the one
// the program's Windows version block shows), "1.12.2+14": version before
// the "+", build after it.
//
// Everything runs on the UI thread.

#include "models/date_time.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <tl/expected.hpp>

#include <chrono>
#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace morv {
class MorvImpl;
}

namespace tendaro {

namespace platform {
class UrlLauncher;
}

// One published build for Windows.
struct AppUpdateInfo
{
    qint64 build = 0;
    QString version{};
    double sizeMb = 0;
    QString apkUrl{};
    QStringList notes{};
    qint64 minBuild = 0;

    friend bool operator==(const AppUpdateInfo&, const AppUpdateInfo&) = default;
};

struct InstalledVersion
{
    QString version;
    qint64 build = 0;
};

class UpdateService
{
public:
    static constexpr std::chrono::milliseconds kConnectTimeout{8000};
    static constexpr std::chrono::milliseconds kResponseTimeout{10000};
    static constexpr std::chrono::seconds kSnoozeLength{86400};
    // A manifest is a few hundred bytes; anything far larger is not one.
    static constexpr qint64 kMaxManifestBytes = 1024 * 1024;

    struct Dependencies
    {
        // The manifest's address (https; http only to this computer, for
        // tests). Empty: the deployment setting.
        QUrl manifestUrl;
        // Opened when an entry's installer address is not safe to open.
        // Empty: the deployment setting.
        QUrl defaultInstallerUrl;
        // The record store whose "profile" box keeps the snooze (not owned).
        morv::MorvImpl* store = nullptr;
        // The product version text; empty: the compiled one.
        QString productVersion;
    };

    explicit UpdateService(Dependencies deps);

    // The process-wide service the app's start-up installs (not owned);
    // nullptr until then.
    static UpdateService* instance();
    static void setInstance(UpdateService* service);

    // The compiled product version text, e.g. "1.12.2+14".
    static QString compiledProductVersion();
    // "1.12.2+14" -> {"1.12.2", 14}; "1.12.2" -> {"1.12.2", 0}; the build is
    // the part between the first and a second "+", 0 when not an integer.
    static InstalledVersion parseProductVersion(const QString& text);
    // The manifest's Windows entry, or nullopt for a document of another
    // shape. Fails with a description for malformed JSON or a value of the
    // wrong kind. defaultApkUrl stands in for a missing "apkUrl".
    static tl::expected<std::optional<AppUpdateInfo>, QString> parseManifest(
        const QByteArray& json, const QString& defaultApkUrl);

    // One look at the manifest: its Windows entry, nullopt when the manifest
    // names none (nothing published), or the failure's description when
    // nothing could be learnt (no network, no answer in time, another
    // status than 200, an unreadable manifest; all but the status are
    // logged as "UpdateService.fetchLatest: ...").
    using LatestCheck = tl::expected<std::optional<AppUpdateInfo>, QString>;
    QCoro::Task<LatestCheck> checkLatest();
    // The same with a failure as nullopt.
    QCoro::Task<std::optional<AppUpdateInfo>> fetchLatest();
    QCoro::Task<QString> installedVersion();
    QCoro::Task<qint64> installedBuild();
    // The entry to offer now: newer than the installed build, and either
    // required (minBuild above the installed build) or not snoozed.
    QCoro::Task<std::optional<AppUpdateInfo>> pendingUpdate();
    // Puts off that build for 24 hours. Fails with the record store's
    // message when the "profile" box is not open.
    QCoro::Task<tl::expected<void, QString>> snoozeFor(AppUpdateInfo info);

    // The address to open for the entry's download: its own when that is
    // https on the manifest's host, else the default installer address (with
    // a log line): the manifest must not send people elsewhere.
    QUrl installerUrlFor(const AppUpdateInfo& info) const;
    // Opens installerUrlFor(info) through the launcher; its answer.
    bool openInstaller(const AppUpdateInfo& info, platform::UrlLauncher& launcher) const;

private:
    QUrl manifestUrl() const;

    Dependencies deps_;
    std::optional<InstalledVersion> installed_;
};

} // namespace tendaro
