#pragma once
// The objects the app creates at start-up and keeps until the process ends:
// the settings, the cloud (embedded by default), the cloud data service and
// the ledger. Built in the fixed start-up order by AppServices::start.

#include "features/common/screen_context.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <tl/expected.hpp>

#include <functional>
#include <memory>
#include <string_view>
#include <system_error>

namespace morv {
class FileSystem;
class MorvImpl;
} // namespace morv
namespace tendaro::cloud {
class CloudApi;
class EmbeddedCloud;
class LinkServer;
class SessionStore;
} // namespace tendaro::cloud

namespace tendaro {

class AuthState;
class BusinessState;
class EmbeddedCloudRecord;
class PinRecordKeeper;
class RetryTimer;
class CloudFunctions;
class FirestoreService;
class NotificationService;
class OtpService;
class SessionService;
class ShopService;
class Settings;
class UpdateService;
namespace server {
class ServerFunctions;
}

class AppServices
{
public:
    enum class CloudBackend {
        Embedded,
        Hosted,
        // Another till's embedded backend on this machine (the till link).
        RemoteEmbedded,
    };
    // Whether this build carries the hosted cloud backend.
    static bool hostedBackendBuilt();
    // The backend the app runs on: the embedded one unless the settings ask
    // for the hosted one ("cloud/backend=hosted"). Asked for, the hosted one
    // runs or nothing does: a build without it, or settings it cannot be
    // served with (the project options, the TLS roots file), give the
    // Swahili text naming the setting, never the embedded backend instead
    // (its writes would never reach the other tills). "remote-embedded" needs
    // remoteEmbedded/linkFile, likewise.
    static tl::expected<CloudBackend, QString> chooseCloudBackend(
        const Settings& settings, bool hostedBuilt = hostedBackendBuilt());
    // The start of every such text.
    static QString cloudSettingsErrorPrefix();

    struct Options
    {
        QString appFolder; // the per-user application folder
        std::function<void(std::string_view)> onBoxOpened; // tests record the opening order
        bool inMemoryCloud = false; // tests: nothing of the cloud on disk
        std::shared_ptr<morv::FileSystem> fileSystem; // tests: a disk that fills (nullptr: the real one)
        // Tests: fault hooks on the embedded cloud once it is open (set aside
        // and opened anew included), before anything is written to it.
        std::function<void(cloud::EmbeddedCloud&)> onCloudOpened;
    };

    explicit AppServices(morv::MorvImpl& store);
    ~AppServices();
    AppServices(const AppServices&) = delete;
    AppServices& operator=(const AppServices&) = delete;

    // Settings and the cloud backend's choice, record store and boxes (the
    // embedded cloud opens alongside them), cloud backend, cloud data
    // service, ledger, accounts, then the cloud start without waiting. A
    // failure names the step in Swahili-ready text; nothing after the
    // failing step has run, but for that opening.
    QCoro::Task<tl::expected<void, QString>> start(Options options);

    const Settings& settings() const { return *settings_; }
    cloud::CloudApi* cloud() const { return cloudClient_.get(); }
    cloud::EmbeddedCloud* embeddedCloud() const { return embedded_.get(); }
    // What this till heard while its disk was full and has not kept yet
    // (the books' records, the cloud's PIN records and sellers).
    bool recordsWaitForRoom() const;
    FirestoreService* firestore() const { return firestore_.get(); }
    BusinessState* business() const { return business_.get(); }
    AuthState* auth() const { return auth_.get(); }
    CloudFunctions* functions() const { return functions_.get(); }
    OtpService* otp() const { return otp_.get(); }
    UpdateService* updates() const { return updates_.get(); }
    SessionService* session() const { return session_.get(); }
    ShopService* shops() const { return shops_.get(); }
    NotificationService* notifications() const { return notifications_.get(); }
    // What the owner is told once after the start (a damaged cloud copy
    // set aside); empty as a rule. A rebuild's notice is kept in the books
    // until startUpNoticeShown() is called with the owner signed in (a
    // seller may see it too; that keeps it), and said again at each start
    // until then (a start cut short after the rebuild included); then it
    // goes to the owner's bell.
    const QString& startUpNotice() const { return startUpNotice_; }
    void startUpNoticeShown() const;
    static constexpr const char* kRebuildNoticesKey = "cloudRebuildNotices";
    // The Swahili texts of start-up refusals and notices. A refusal names
    // the cause in the user's words only; what the system said goes to the
    // log. storageStartFailure knows a second copy holding the folder, a
    // full disk and a folder that cannot be written ("" for anything else);
    // unreadableBooks is the text for anything else that stops the books
    // from opening (the step and the detail are logged).
    static QString storageStartFailure(const std::system_error& error, const QString& folder);
    static QString unreadableBooks(const QString& step, const QString& detail);
    // The notices of a rebuilt cloud, said once it is rebuilt; what could
    // not be given back (a seller's PIN record) follows them by name.
    static QString damagedCloudNotice();
    // The text the program shows for a failed start (`failure` from start()).
    static QString startUpFailureMessage(const QString& failure);
    // The notice when the cloud's database was older than the books (a
    // restored folder, a lost write-ahead log) and was rebuilt.
    static QString olderCloudNotice();
    // Added to either where tills link to this one.
    static QString linkedTillsNotice();

    // Everything a screen may reach, for the given platform services and
    // per-user folder. The WhatsApp links go through the registry's URL
    // launcher from then on.
    ScreenContext screenContext(platform::PluginRegistry* platform, const QString& appFolder) const;

private:
    // Whether the embedded cloud lacks changes this device's books saw it
    // commit (see EmbeddedCloudRecord).
    bool isOlderCopy(const cloud::EmbeddedCloud& cloud) const;
    // Whether the books hold what a cloud confirmed: an owner's books (the
    // host keeps them across a sign-out) or a sign-in.
    bool booksFollowACloud() const;
    // After the rebuild's restore: recorded as done and said only when it
    // committed; `missed` is what it could not restore.
    void finishRebuild(const QStringList& missed);
    // Keeps the embedded cloud's PIN records in the books from now on.
    void keepPinRecords();
    // Opens the till link; one that cannot (its file on a full disk) is
    // tried again, soon and then less often, until it opens.
    void openTillLink();

    morv::MorvImpl& store_;
    std::unique_ptr<Settings> settings_;
    std::unique_ptr<cloud::SessionStore> sessionStore_;
    std::unique_ptr<cloud::EmbeddedCloud> embedded_;
    std::unique_ptr<EmbeddedCloudRecord> cloudRecord_;
    std::unique_ptr<PinRecordKeeper> pinRecords_;
    std::unique_ptr<cloud::LinkServer> tillLink_;
    QString tillLinkFile_;
    std::shared_ptr<morv::FileSystem> fileSystem_;
    std::unique_ptr<RetryTimer> tillLinkRetry_;
    std::shared_ptr<server::ServerFunctions> serverFunctions_;
    std::unique_ptr<cloud::CloudApi> cloudClient_;
    std::unique_ptr<FirestoreService> firestore_;
    std::unique_ptr<CloudFunctions> functions_;
    std::unique_ptr<OtpService> otp_;
    std::unique_ptr<UpdateService> updates_;
    std::unique_ptr<BusinessState> business_;
    std::unique_ptr<AuthState> auth_;
    std::unique_ptr<ShopService> shops_;
    std::unique_ptr<NotificationService> notifications_;
    std::unique_ptr<SessionService> session_;
    QString startUpNotice_;
    // The copy this start marked pending before setting it aside.
    std::shared_ptr<QString> markedAside_ = std::make_shared<QString>();
    // The set-aside copy the cloud is being rebuilt from; empty without a
    // rebuild.
    QString rebuildFrom_;
};

} // namespace tendaro
