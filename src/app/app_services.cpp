#include "app_services.h"

#include "app/embedded_cloud_rebuild.h"
#include "app/pin_records.h"
#include "app/start_up.h"
#include "cloud/embedded_client.h"
#include "cloud/embedded_cloud.h"
#include "cloud/functions/message_sender.h"
#include "cloud/functions/sender_setup.h"
#include "cloud/functions/server_functions.h"
#include "cloud/link_server.h"
#include "cloud/remote_embedded_client.h"
#include "cloud/security_rules.h"
#include "core/services/cloud_functions.h"
#include "core/services/firebase_init.h"
#include "core/services/firestore_service.h"
#include "core/services/notification_service.h"
#include "core/services/otp_service.h"
#include "core/services/session_service.h"
#include "core/services/settings.h"
#include "core/services/shop_service.h"
#include "core/services/update_service.h"
#include "core/services/whatsapp_service.h"
#include "core/state/auth_state.h"
#include "core/state/books_shop.h"
#include "core/state/business_state.h"
#include "core/state/detached.h"
#include "core/util/clock.h"
#include "core/util/retry_timer.h"
#include "models/date_time.h"
#include "platform/platform_services.h"
#include "store/file_system.h"
#include "store/morv.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <span>

#ifdef TENDARO_HAS_HOSTED_BACKEND
#include "cloud/hosted/callable_client.h"
#include "cloud/hosted/hosted_cloud.h"
#endif

namespace tendaro {

namespace {

constexpr const char* kSessionKey = "cloudSession";

// The cloud session kept in the device-wide "auth" box, so a sign-in
// survives a restart like the vendor's SDK keeps it.
class AuthBoxSessionStore final : public cloud::SessionStore
{
public:
    explicit AuthBoxSessionStore(morv::MorvImpl& store)
        : store_(store)
    { }
    std::optional<QString> load() override
    {
        const auto value = store_.box<morv::Value>("auth")->get(kSessionKey);
        if (const auto* text = value.getIf<std::string>()) {
            return QString::fromStdString(*text);
        }
        return std::nullopt;
    }
    void save(const QString& session) override
    {
        try {
            store_.box<morv::Value>("auth")->put(kSessionKey, morv::Value(session.toStdString()));
        } catch (const std::exception& e) {
            qWarning().noquote() << "Cloud session save error:" << e.what();
        }
    }
    void clear() override
    {
        try {
            store_.box<morv::Value>("auth")->deleteKey(kSessionKey);
        } catch (const std::exception& e) {
            qWarning().noquote() << "Cloud session clear error:" << e.what();
        }
    }

private:
    morv::MorvImpl& store_;
};

// The notices of rebuilds not yet shown, in the "auth" box: a JSON list of
// {"from": the set-aside copy, "text": the notice, "at": the rebuild's time
// in microseconds since the epoch (absent in older entries)}. A rebuild done
// again after a cut replaces its own entry, so it is said once.
QJsonArray storedRebuildNotices(morv::MorvImpl& store)
{
    try {
        const morv::Value v = store.box<morv::Value>("auth")->get(AppServices::kRebuildNoticesKey);
        if (const auto* text = v.getIf<std::string>()) {
            return QJsonDocument::fromJson(QByteArray::fromStdString(*text)).array();
        }
    } catch (const std::exception& e) {
        qWarning().noquote() << "Cloud rebuild: its notice cannot be read:" << e.what();
    }
    return {};
}

bool storeRebuildNotice(morv::MorvImpl& store, const QString& from, const QString& text)
{
    QJsonArray notices;
    for (const QJsonValue& entry : storedRebuildNotices(store)) {
        if (entry.toObject().value(QStringLiteral("from")).toString() != from) {
            notices.append(entry);
        }
    }
    notices.append(QJsonObject{{QStringLiteral("from"), from}, {QStringLiteral("text"), text},
        {QStringLiteral("at"), static_cast<double>(DateTime::now().microsecondsSinceEpoch())}});
    try {
        store.box<morv::Value>("auth")->put(AppServices::kRebuildNoticesKey,
            morv::Value(QJsonDocument(notices).toJson(QJsonDocument::Compact).toStdString()));
        return true;
    } catch (const std::exception& e) {
        qWarning().noquote() << "Cloud rebuild: its notice cannot be kept:" << e.what();
        return false;
    }
}

void appendNotice(QString& notice, const QString& more)
{
    notice = notice.isEmpty() ? more : notice + u' ' + more;
}

} // namespace

bool AppServices::hostedBackendBuilt()
{
#ifdef TENDARO_HAS_HOSTED_BACKEND
    return true;
#else
    return false;
#endif
}

QString AppServices::cloudSettingsErrorPrefix()
{
    return QStringLiteral("Mipangilio ya wingu si sahihi: ");
}

tl::expected<AppServices::CloudBackend, QString> AppServices::chooseCloudBackend(
    const Settings& settings, bool hostedBuilt)
{
    if (settings.cloudBackend() == QLatin1String("remote-embedded")) {
        if (settings.remoteEmbeddedLinkFile().isEmpty()) {
            qWarning().noquote() << "Cloud: settings ask for another till's backend but name no link file";
            return tl::make_unexpected(cloudSettingsErrorPrefix()
                + QStringLiteral(
                    "cloud/backend=remote-embedded inahitaji remoteEmbedded/linkFile, ambayo haipo."));
        }
        return CloudBackend::RemoteEmbedded;
    }
    if (settings.cloudBackend() != QLatin1String("hosted")) {
        return CloudBackend::Embedded;
    }
    const auto refuse = [](const QString& why, const QString& swahili) {
        qWarning().noquote() << "Cloud: settings ask for the hosted backend, which cannot run:" << why;
        return tl::make_unexpected(cloudSettingsErrorPrefix() + swahili);
    };
    if (!hostedBuilt) {
        return refuse(QStringLiteral("this build has no hosted backend"),
            QStringLiteral("cloud/backend=hosted, lakini toleo hili la Tendaro halina wingu hilo."));
    }
    const cloud::CloudOptions project = settings.cloudOptions();
    QStringList missing;
    for (const auto& [key, value] : {std::pair{"cloud/projectId", project.projectId},
             std::pair{"cloud/apiKey", project.apiKey}, std::pair{"cloud/appId", project.appId}}) {
        if (value.isEmpty()) {
            missing << QString::fromLatin1(key);
        }
    }
    if (!missing.isEmpty()) {
        const QString keys = missing.join(QStringLiteral(", "));
        return refuse(QStringLiteral("missing ") + keys,
            QStringLiteral("cloud/backend=hosted inahitaji %1, ambayo haipo.").arg(keys));
    }
#ifdef TENDARO_HAS_HOSTED_BACKEND
    const QString rootsFile = settings.hostedTlsRootsFile();
    if (auto roots = cloud::hosted::tlsRootsPem(rootsFile); !roots) {
        return refuse(roots.error().message,
            rootsFile.isEmpty()
                ? QStringLiteral("hakuna vyeti vya TLS vya mfumo; weka hosted/tlsRootsFile.")
                : QStringLiteral("hosted/tlsRootsFile=%1 haina vyeti vya TLS vinavyosomeka.").arg(rootsFile));
    }
#endif
    return CloudBackend::Hosted;
}

AppServices::AppServices(morv::MorvImpl& store)
    : store_(store)
{ }

AppServices::~AppServices()
{
    // First of all, while nothing of the teardown below can stand in its
    // way: the cloud's file alone is to hold every change once the till
    // has stopped (closing it does this again).
    if (embedded_) {
        if (auto r = embedded_->checkpoint(); !r) {
            qWarning().noquote() << "Cloud: the embedded backend could not be checkpointed:"
                                 << r.error().toString();
        }
    }
    if (FirestoreService::instance() == firestore_.get()) {
        FirestoreService::setInstance(nullptr);
    }
    if (UpdateService::instance() == updates_.get()) {
        UpdateService::setInstance(nullptr);
    }
    if (ShopService::instance() == shops_.get()) {
        ShopService::setInstance(nullptr);
    }
    if (notifications_ && &NotificationService::instance() == notifications_.get()) {
        NotificationService::setInstance(nullptr);
    }
    WhatsAppService::setUrlLauncher(nullptr);
    FirebaseInit::configure(nullptr, {});
    session_.reset();
    notifications_.reset();
    shops_.reset();
    auth_.reset();
    business_.reset();
    updates_.reset();
    otp_.reset();
    functions_.reset();
    firestore_.reset();
    cloudClient_.reset();
    tillLinkRetry_.reset();
    tillLink_.reset();
    pinRecords_.reset();
    cloudRecord_.reset();
    embedded_.reset();
}

bool AppServices::recordsWaitForRoom() const
{
    return (business_ && business_->holdsUnstoredRecords()) || (pinRecords_ && pinRecords_->waitingForRoom());
}

QCoro::Task<tl::expected<void, QString>> AppServices::start(Options options)
{
    // One clock for the whole app: DateTime::now follows the kit's clock.
    setNowFunction([] { return static_cast<qint64>(Clock::current().now().time_since_epoch().count()); });

    // Before anything is made in it: the folder is to hold PIN hashes.
    const std::shared_ptr<morv::FileSystem> disk
        = options.fileSystem ? options.fileSystem : morv::realFileSystem();
    keepApplicationFolderPrivate(options.appFolder, *disk);

    // Before anything is opened or written: a cloud the settings ask for
    // and this build cannot serve stops the start.
    settings_ = std::make_unique<Settings>(Settings::load(Settings::filePathIn(options.appFolder)));
    const auto backend = chooseCloudBackend(*settings_);
    if (!backend) {
        co_return tl::make_unexpected(backend.error());
    }

    const auto projectOptions = settings_->cloudOptions();

    // The books' boxes open on a worker thread while this one opens the
    // embedded cloud: each took over a second of a large shop's start.
    // Nothing else touches the store until the worker is done.
    QFuture<std::exception_ptr> storeOpening = QtConcurrent::run(
        [this, folder = options.appFolder, onOpened = options.onBoxOpened, fileSystem = options.fileSystem] {
            try {
                openRecordStore(store_, folder, onOpened, fileSystem);
            } catch (...) {
                return std::current_exception();
            }
            return std::exception_ptr();
        });
    cloud::EmbeddedCloud::Options cloudOptions;
    std::optional<cloud::CloudResult<std::unique_ptr<cloud::EmbeddedCloud>>> embeddedOpened;
    if (*backend == CloudBackend::Embedded) {
        cloudOptions.databasePath = options.inMemoryCloud
            ? QStringLiteral(":memory:")
            : cloud::EmbeddedCloud::defaultDatabasePath(options.appFolder);
        cloudOptions.projectId = projectOptions.projectId;
        cloudOptions.storageBucket = projectOptions.storageBucket;
        if (!options.inMemoryCloud) {
            // The rebuild is marked pending in the books before a copy is
            // set aside: a start cut short after the move rebuilds from that
            // copy, never from the empty file left in its place. A mark that
            // cannot be written keeps the copy where it is.
            cloudOptions.beforeSetAside = [this, storeOpening, marked = markedAside_](const QString& aside) {
                QFuture<std::exception_ptr> opening = storeOpening;
                if (opening.result()) {
                    return false;
                }
                if (EmbeddedCloudRecord::pendingRebuild(store_)) {
                    // An unfinished rebuild's database: that rebuild starts
                    // over from the copy it marked.
                    return true;
                }
                if (!EmbeddedCloudRecord::markRebuildPending(store_, aside)) {
                    return false;
                }
                *marked = aside;
                return true;
            };
        }
        embeddedOpened = cloud::EmbeddedCloud::open(cloudOptions);
    }
    // Waited for here, not awaited: no other event may run while the store
    // is opening on another thread.
    if (const std::exception_ptr failed = storeOpening.result()) {
        try {
            std::rethrow_exception(failed);
        } catch (const std::system_error& e) {
            const QString known = storageStartFailure(e, options.appFolder);
            co_return tl::make_unexpected(known.isEmpty()
                    ? unreadableBooks(QStringLiteral("the record store"), QString::fromUtf8(e.what()))
                    : known);
        } catch (const std::exception& e) {
            co_return tl::make_unexpected(
                unreadableBooks(QStringLiteral("the record store"), QString::fromUtf8(e.what())));
        }
    }

    // A full disk does not stop the start (the books can be read and the
    // cloud still sent to), but the owner is told before a sale is refused.
    fileSystem_ = disk;
    if (!dataFolderTakesWrites(options.appFolder, *fileSystem_)) {
        startUpNotice_ = BusinessState::storageErrorText();
    }

    sessionStore_ = std::make_unique<AuthBoxSessionStore>(store_);
    // The embedded cloud held here is known to be no older than the books.
    bool cloudVouched = false;
    if (*backend == CloudBackend::Hosted) {
#ifdef TENDARO_HAS_HOSTED_BACKEND
        cloud::hosted::HostedCloud::Options hosted;
        hosted.projectId = projectOptions.projectId;
        // The document database at hosted/endpoint, over TLS.
        const QUrl endpoint(settings_->hostedEndpoint());
        hosted.endpoint = QStringLiteral("%1:%2").arg(endpoint.host()).arg(endpoint.port(443));
        hosted.tlsRootsFile = settings_->hostedTlsRootsFile();
        hosted.identity.apiKey = projectOptions.apiKey;
        hosted.functionsUrl = settings_->hostedFunctionsUrl().isEmpty()
            ? cloud::hosted::defaultFunctionsUrl(settings_->hostedFunctionsRegion(), projectOptions.projectId)
            : settings_->hostedFunctionsUrl();
        hosted.sessionStore = sessionStore_.get();
        if (!options.inMemoryCloud) {
            hosted.cachePath = QDir(options.appFolder).filePath(QStringLiteral("hosted_cache.sqlite"));
        }
        cloudClient_ = std::make_unique<cloud::hosted::HostedCloud>(std::move(hosted));
        qInfo().noquote() << "Cloud: the hosted backend at" << endpoint.host();
#endif
    } else if (*backend == CloudBackend::RemoteEmbedded) {
        cloud::RemoteEmbeddedClient::Options remote;
        remote.linkFile = settings_->remoteEmbeddedLinkFile();
        remote.sessionStore = sessionStore_.get();
        cloudClient_ = std::make_unique<cloud::RemoteEmbeddedClient>(std::move(remote));
        qInfo().noquote() << "Cloud: another till's backend, through" << settings_->remoteEmbeddedLinkFile();
    } else {
        auto& opened = *embeddedOpened;
        // A mark whose copy did not move names nothing to rebuild from.
        const auto dropUnusedMark = [this] {
            if (!markedAside_->isEmpty() && !QFileInfo::exists(*markedAside_)) {
                EmbeddedCloudRecord::clearRebuildPending(store_);
                markedAside_->clear();
            }
        };
        if (!opened) {
            dropUnusedMark();
            qWarning().noquote() << "Cloud: the embedded backend cannot open" << cloudOptions.databasePath
                                 << ":" << opened.error().toString();
            co_return tl::make_unexpected(
                QStringLiteral("nakala ya wingu kwenye kompyuta hii (folda \"cloud\") haifunguki. Hakikisha "
                               "folda inaweza kuandikwa na diski ina nafasi."));
        }
        embedded_ = std::move(*opened);
        // A rebuild an earlier start began and did not finish is done
        // again, carrying over from the copy it set aside: the generation
        // the books recorded is that copy's, so the check of an older copy
        // would only set the unfinished rebuild aside.
        const std::optional<QString> pending
            = options.inMemoryCloud ? std::nullopt : EmbeddedCloudRecord::pendingRebuild(store_);
        if (pending && *pending == *markedAside_) {
            rebuildFrom_ = *pending;
        } else if (pending) {
            qWarning().noquote() << "Cloud: the rebuild from" << *pending << "did not finish; done again";
            rebuildFrom_ = *pending;
            embedded_->resumeRebuild(*pending);
        } else if (!embedded_->damagedCopy().isEmpty()) {
            rebuildFrom_ = embedded_->damagedCopy();
        } else if (!options.inMemoryCloud && isOlderCopy(*embedded_)) {
            // An empty file a start cut short left in place of the copy is
            // no older data: the copy it stood for is lost, as a damaged one.
            const QString label
                = embedded_->openedUnwritten() ? QStringLiteral(".damaged-") : QStringLiteral(".older-");
            auto rebuilt = cloud::EmbeddedCloud::replaceOlderCopy(std::move(embedded_), label);
            if (!rebuilt) {
                dropUnusedMark();
                qWarning().noquote() << "Cloud: the older copy cannot be replaced:"
                                     << rebuilt.error().toString();
                co_return tl::make_unexpected(QStringLiteral(
                    "nakala ya wingu kwenye kompyuta hii (folda \"cloud\") haifunguki. Hakikisha "
                    "folda inaweza kuandikwa na diski ina nafasi."));
            }
            embedded_ = std::move(*rebuilt);
            rebuildFrom_ = embedded_->damagedCopy();
        }
        // Books that followed no cloud yet (a new till) hold nothing it
        // could lack for being older.
        cloudVouched = !rebuildFrom_.isEmpty() || EmbeddedCloudRecord::read(store_).has_value()
            || !booksFollowACloud();
        if (!rebuildFrom_.isEmpty()) {
            // Before the new database is used: a start cut short from here
            // on rebuilds again.
            if (EmbeddedCloudRecord::pendingRebuild(store_) != rebuildFrom_) {
                qWarning().noquote() << "Cloud rebuild: the copy" << rebuildFrom_
                                     << "was set aside without a mark; marked now";
                EmbeddedCloudRecord::markRebuildPending(store_, rebuildFrom_);
            }
        } else if (!options.inMemoryCloud) {
            cloudRecord_ = std::make_unique<EmbeddedCloudRecord>(*embedded_, store_);
            keepPinRecords();
        }
        if (options.onCloudOpened) {
            options.onCloudOpened(*embedded_);
        }
        // The embedded backend also plays the server: its functions answer the
        // app's calls, and its messages leave through the configured mail
        // server and SMS gateway, or else go to the outbox.
        server::FunctionsConfig functionsConfig;
        functionsConfig.phoneCodesEnabled = settings_->phoneCodesEnabled();
        auto sender = server::configuredSender(
            Settings::filePathIn(options.appFolder), server::OutboxSender::defaultFolder(options.appFolder));
        CloudFunctions::setResetCodesUnsendable(
            !sender->reachesAddressee(server::OutgoingMessage::Channel::Sms));
        serverFunctions_
            = server::ServerFunctions::installEmbedded(*embedded_, functionsConfig, std::move(sender));
        cloudClient_ = embedded_->attachClient(sessionStore_.get());
    }

    FirestoreService::Dependencies deps;
    deps.cloud = cloudClient_.get();
    deps.pendingBox = FirestoreService::pendingBoxOf(store_);
    // The embedded backend lives in this process: an older copy of it never
    // removes records from the books. One the books' record vouched for at
    // start, or rebuilt from the books, is no older copy: what it lacks
    // another till removed while these books did not hear it.
    deps.cloudHostedHere = embedded_ != nullptr && !cloudVouched;
    deps.booksShop = [this](const std::optional<QString>& shop) { return booksShopId(store_, shop); };
    firestore_ = std::make_unique<FirestoreService>(std::move(deps));
    FirestoreService::setInstance(firestore_.get());
    // The queue of writes is read now, with the books: read at its first use
    // (the listeners' start), it was a turn of its own, 0.2 s for a large
    // shop's marks of what the cloud confirmed.
    firestore_->ensurePendingLoaded();

    CloudFunctions::Dependencies functionDeps;
    functionDeps.cloud = cloudClient_.get();
    functions_ = std::make_unique<CloudFunctions>(std::move(functionDeps));
    OtpService::Dependencies otpDeps;
    otpDeps.functions = functions_.get();
    otp_ = std::make_unique<OtpService>(std::move(otpDeps));
    UpdateService::Dependencies updateDeps;
    updateDeps.store = &store_;
    updates_ = std::make_unique<UpdateService>(std::move(updateDeps));
    UpdateService::setInstance(updates_.get());
    ShopService::Dependencies shopDeps;
    shopDeps.cloud = firestore_.get();
    shopDeps.store = &store_;
    shops_ = std::make_unique<ShopService>(std::move(shopDeps));
    ShopService::setInstance(shops_.get());
    notifications_ = std::make_unique<NotificationService>();
    NotificationService::setInstance(notifications_.get());
    WhatsAppService::Config whatsApp;
    whatsApp.supportNumber = settings_->supportWhatsAppNumber();
    whatsApp.webChatUrl = settings_->whatsAppWebUrl();
    WhatsAppService::configure(std::move(whatsApp));

    business_ = std::make_unique<BusinessState>(*firestore_, store_);
    auto ledger = co_await business_->init();
    if (!ledger) {
        co_return tl::make_unexpected(unreadableBooks(QStringLiteral("the ledger"), ledger.error()));
    }

    // After the ledger: it decides which shop's sellers box the accounts open.
    AuthState::Dependencies authDeps;
    authDeps.store = &store_;
    authDeps.cloud = firestore_.get();
    authDeps.functions = functions_.get();
    authDeps.updates = updates_.get();
    auth_ = std::make_unique<AuthState>(std::move(authDeps));
    auto accounts = co_await auth_->init(business_->activeShopId());
    if (!accounts) {
        co_return tl::make_unexpected(unreadableBooks(QStringLiteral("the accounts"), accounts.error()));
    }
    // A seller of the main shop whose sign-in stopped after its keys and
    // before the ledger took her shop: the ledger holds the right books but
    // names the shop as the owner does, which the cloud refuses her. It
    // takes her naming now, as the sign-in would have.
    if (auth_->currentUser() && !auth_->isAdmin()) {
        const std::optional<QString> shop = auth_->sellerShopId();
        if (shop && shop != business_->activeShopId()
            && booksShopId(store_, shop) == booksShopId(store_, business_->activeShopId())) {
            if (const LedgerResult switched = co_await business_->switchShop(shop); !switched) {
                qWarning().noquote() << "Start: the seller's shop cannot be opened:" << switched.error();
            }
        }
    }
    // Listeners refused under the session before (a sign-out kept the books
    // and their listening outlived it), or while the owner kept the seller
    // out, follow again.
    const auto listenAgain = [this] {
        if (business_ && business_->isListening()) {
            business_->stopCloudListeners();
            business_->startCloudListeners();
        }
    };
    QObject::connect(auth_.get(), &AuthState::cloudSessionRenewed, business_.get(), listenAgain);
    QObject::connect(auth_.get(), &AuthState::accessRestored, business_.get(), listenAgain);
    SessionService::Dependencies sessionDeps{auth_.get(), business_.get(), {}};
    if (embedded_) {
        // The books may be the shop's only full copy: no wipe unless the
        // account can sign in again from the cloud held here.
        sessionDeps.cloudHere = [this](const QString& path) -> std::optional<cloud::FieldMap> {
            std::optional<cloud::DocumentSnapshot> doc
                = embedded_ ? embedded_->serverGet(path) : std::nullopt;
            return doc ? std::optional<cloud::FieldMap>(std::move(doc->data)) : std::nullopt;
        };
    }
    session_ = std::make_unique<SessionService>(std::move(sessionDeps));
    // A seller's session kept from before: the books learn their owner.
    session_->keepBooksOwner();

    // A cloud rebuilt from nothing gets back what the books hold before
    // anything reads it: the sellers' restore from the cloud, a till on the
    // link or the ledger's first comparison would otherwise find it empty.
    if (embedded_ && !rebuildFrom_.isEmpty()) {
        auto restoring
            = restoreFromBooks(*embedded_, store_, *firestore_, *business_, *auth_, *shops_, rebuildFrom_);
        const QStringList missed = co_await std::move(restoring);
        finishRebuild(missed);
    }
    // What earlier rebuilds had to say and no screen has shown yet.
    if (!options.inMemoryCloud) {
        for (const QJsonValue& entry : storedRebuildNotices(store_)) {
            appendNotice(startUpNotice_, entry.toObject().value(QStringLiteral("text")).toString());
        }
    }
    // After the rebuild: a till on the link reads the cloud as rebuilt.
    if (embedded_ && settings_->tillLinkEnabled()) {
        // A second till on this machine may use this backend; without
        // the link this till still runs.
        tillLinkFile_ = cloud::LinkServer::defaultLinkFilePath(options.appFolder);
        openTillLink();
    }

    // The first screen must not wait for the cloud.
    FirebaseInit::configure(cloudClient_.get(), projectOptions);
    launchDetached(
        FirebaseInit::start(), [] {}, QStringLiteral("FirebaseInit.start"));
    co_return {};
}

QString AppServices::storageStartFailure(const std::system_error& error, const QString& folder)
{
    const std::error_code code = error.code();
    QString text;
    if (code == std::errc::resource_unavailable_try_again) {
        // The store's lock is held: a second copy on the same folder.
        text = QStringLiteral("Tendaro tayari inatumika kwenye kompyuta hii. Funga dirisha lingine la "
                              "Tendaro kisha ujaribu tena.");
    } else if (code == std::errc::no_space_on_device) {
        text = QStringLiteral("diski imejaa, Tendaro haiwezi kuhifadhi chochote. Futa faili zisizohitajika "
                              "ili kupata nafasi, kisha ufungue Tendaro tena.");
    } else if (code == std::errc::read_only_file_system || code == std::errc::permission_denied
        || code == std::errc::operation_not_permitted) {
        text = QStringLiteral("folda ya data ya Tendaro haiwezi kuandikwa (ni ya kusoma tu au haina "
                              "ruhusa). Mwombe fundi airuhusu kuandikwa, kisha ufungue Tendaro tena.");
    } else {
        return {};
    }
    qWarning().noquote() << "Start-up: the data folder" << folder << "cannot be used:" << error.what();
    return text;
}

QString AppServices::unreadableBooks(const QString& step, const QString& detail)
{
    qWarning().noquote() << "Start-up:" << step << "cannot be opened:" << detail;
    return QStringLiteral("kumbukumbu za duka kwenye kompyuta hii hazikuweza kufunguliwa. Maelezo ya "
                          "kiufundi yameandikwa kwenye log ya Tendaro: mwonyeshe fundi.");
}

QString AppServices::startUpFailureMessage(const QString& failure)
{
    if (failure.startsWith(cloudSettingsErrorPrefix())) {
        // The settings are at fault, not the till: say so plainly.
        return failure;
    }
    return QStringLiteral("Tendaro haikuweza kuanza: ") + failure;
}

bool AppServices::booksFollowACloud() const
{
    bool ownerHere = false;
    try {
        ownerHere = !store_.box<morv::Value>("auth")->get("adminUser").isNull();
    } catch (const std::exception& e) {
        qWarning().noquote() << "Cloud: the owner's record cannot be read:" << e.what();
    }
    return ownerHere || (sessionStore_ && sessionStore_->load());
}

bool AppServices::isOlderCopy(const cloud::EmbeddedCloud& cloud) const
{
    // Without a sign-in or an owner's books on this device nothing of it is
    // in the cloud: a wiped till keeps the cloud it signs in to again.
    if (!booksFollowACloud()) {
        return false;
    }
    const std::optional<EmbeddedCloudRecord::Generation> recorded = EmbeddedCloudRecord::read(store_);
    if (!recorded) {
        return false;
    }
    const cloud::CloudResult<EmbeddedCloudRecord::Generation> current = cloud.generation();
    if (!EmbeddedCloudRecord::lacksRecorded(*recorded, current)) {
        return false;
    }
    qWarning().noquote() << "Cloud: the books saw" << recorded->count << "changes of cloud"
                         << recorded->cloudId << "committed; the database holds" << current->count
                         << "of cloud" << current->cloudId;
    return true;
}

namespace {

// The link file through the app's own file seam: written beside, synced and
// renamed over the old one, owner-only, so a disk that cannot take it leaves
// the old file as it was and no partial one.
cloud::CloudResult<void> writeLinkFileThrough(
    morv::FileSystem& fileSystem, const QString& path, const cloud::link::LinkFile& link)
{
    const std::filesystem::path target(path.toStdString());
    const std::filesystem::path beside(QString(path + QStringLiteral(".new")).toStdString());
    try {
        fileSystem.createDirectories(target.parent_path());
        fileSystem.remove(beside);
        const QByteArray text = cloud::link::linkFileText(link);
        std::unique_ptr<morv::File> file = fileSystem.open(beside, morv::OpenMode::CreateNewPrivate);
        file->writeAt(0,
            std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.constData()),
                static_cast<std::size_t>(text.size())));
        file->sync();
        file->close();
        file.reset();
        fileSystem.rename(beside, target);
    } catch (const std::exception& e) {
        try {
            fileSystem.remove(beside);
        } catch (const std::exception&) { }
        return tl::make_unexpected(cloud::makeError(cloud::code::kInternal,
            QStringLiteral("Link file %1: %2").arg(path, QString::fromLocal8Bit(e.what()))));
    }
    // The file is in place and names this server: a rename not yet made
    // durable only matters across a power cut, after which the port is
    // gone anyway.
    try {
        fileSystem.syncDirectory(target.parent_path());
    } catch (const std::exception&) { }
    return {};
}

} // namespace

void AppServices::openTillLink()
{
    if (tillLink_ || !embedded_) {
        return;
    }
    std::shared_ptr<morv::FileSystem> fileSystem = fileSystem_;
    auto link = cloud::LinkServer::start(
        embedded_.get(), tillLinkFile_, [fileSystem](const QString& path, const cloud::link::LinkFile& file) {
            return writeLinkFileThrough(*fileSystem, path, file);
        });
    if (link) {
        tillLink_ = std::move(*link);
        if (tillLinkRetry_) {
            tillLinkRetry_->settled();
        }
        return;
    }
    // Said once; the tries after it say nothing until one opens the link.
    if (!tillLinkRetry_) {
        qWarning().noquote() << "Cloud: the till link cannot start:" << link.error().toString()
                             << "- tried again until it opens";
        tillLinkRetry_ = std::make_unique<RetryTimer>(
            std::chrono::seconds(1), std::chrono::seconds(30), [this] { openTillLink(); });
    }
    tillLinkRetry_->arm();
}

void AppServices::keepPinRecords()
{
    pinRecords_ = std::make_unique<PinRecordKeeper>(*embedded_, store_);
    // A PIN set or changed on any till, or a lock-out started there, is the
    // one this till's copy holds too: the owner's and the sellers'.
    pinRecords_->onWritten = [this](const QString& path, const cloud::FieldMap& record) {
        const QString ownerPrefix = QString::fromLatin1(cloud::server_only::kAccountSecrets) + u'/';
        if (auth_ != nullptr && path.startsWith(ownerPrefix)) {
            auth_->takeOwnerPinRecord(path.mid(ownerPrefix.size()), record);
            return;
        }
        const QString prefix = QString::fromLatin1(cloud::server_only::kSellerSecrets) + u'/';
        const qsizetype dot = path.indexOf(u'.', prefix.size());
        if (auth_ == nullptr || !path.startsWith(prefix) || dot < 0) {
            return;
        }
        auth_->takeSellerPinHash(path.mid(prefix.size(), dot - prefix.size()), path.mid(dot + 1),
            record.value(QStringLiteral("pinHash")).toString());
    };
}

void AppServices::finishRebuild(const QStringList& missed)
{
    if (!embedded_->lastRestore()) {
        // The books gave nothing (no owner on this device): what the copy
        // holds is carried over all the same.
        if (auto r = embedded_->serverRestore({}, {}, rebuildFrom_); !r) {
            qWarning().noquote() << "Cloud rebuild: nothing restored:" << r.error().toString();
        }
    }
    const cloud::EmbeddedCloud::RestoreOutcome outcome
        = embedded_->lastRestore().value_or(cloud::EmbeddedCloud::RestoreOutcome{});
    if (!outcome.committed) {
        // Nothing of it is stored: the mark stays, and the next start
        // rebuilds again. The owner hears of the rebuild once it is done.
        qWarning().noquote() << "Cloud rebuild: not finished; it is done again at the next start";
        return;
    }
    const bool damaged = QFileInfo(rebuildFrom_).fileName().contains(QStringLiteral(".damaged-"));
    QString notice = damaged ? damagedCloudNotice() : olderCloudNotice();
    if (settings_->tillLinkEnabled()) {
        // What a linked till held this till cannot see, let alone check.
        notice += u' ' + linkedTillsNotice();
    }
    if (!missed.isEmpty()) {
        notice += QStringLiteral(" Hazikuweza kurejeshwa kwenye wingu: %1.")
                      .arg(missed.join(QStringLiteral(", ")));
    }
    // The generation first: a start between the two rebuilds again,
    // where one without both would take the rebuilt cloud for an older copy.
    // The notice before the mark is cleared: a start cut short in between
    // still says it, and a rebuild done again replaces it.
    cloudRecord_ = std::make_unique<EmbeddedCloudRecord>(*embedded_, store_);
    keepPinRecords();
    const bool kept = cloudRecord_->recordNow() && storeRebuildNotice(store_, rebuildFrom_, notice);
    if (!kept || !EmbeddedCloudRecord::clearRebuildPending(store_)) {
        qWarning().noquote() << "Cloud rebuild: stored, but not recorded as done; it is done again at the "
                                "next start";
        if (!kept) {
            // Said now all the same: the next start may not have it.
            appendNotice(startUpNotice_, notice);
        }
        return;
    }
    qInfo().noquote() << "Cloud rebuild: done, from" << rebuildFrom_;
}

void AppServices::startUpNoticeShown() const
{
    // A rebuild is the owner's to hear of: what a seller saw stays for him.
    if (auth_ == nullptr || !auth_->isAdmin()) {
        return;
    }
    // Kept in his bell as long as it keeps what else happened: the shop's
    // activity log, dated at the rebuild. The rebuild's time is its id, so a
    // notice logged twice is one entry.
    for (const QJsonValue& entry : storedRebuildNotices(store_)) {
        if (firestore_ == nullptr) {
            break;
        }
        const QJsonObject notice = entry.toObject();
        const QJsonValue at = notice.value(QStringLiteral("at"));
        const DateTime when = at.isDouble()
            ? DateTime::fromMicrosecondsSinceEpoch(static_cast<qint64>(at.toDouble()))
            : DateTime::now();
        launchDetached(
            firestore_->saveActivity(cloud::FieldMap{
                {QStringLiteral("id"), QString::number(when.microsecondsSinceEpoch())},
                {QStringLiteral("type"), QStringLiteral("cloud_rebuilt")},
                {QStringLiteral("amount"), qint64{0}},
                {QStringLiteral("detail"), notice.value(QStringLiteral("text")).toString()},
                {QStringLiteral("date"), when.toLocal().toIso8601String()},
            }),
            [](const cloud::CloudResult<void>& result) {
                if (!result) {
                    qWarning().noquote() << "Cloud rebuild: its notice is not in the activity log:"
                                         << result.error().toString();
                }
            },
            QStringLiteral("Cloud rebuild notice"));
    }
    try {
        if (store_.box<morv::Value>("auth")->containsKey(kRebuildNoticesKey)) {
            store_.box<morv::Value>("auth")->deleteKey(kRebuildNoticesKey);
        }
    } catch (const std::exception& e) {
        // Said again at the next start: better twice than never.
        qWarning().noquote() << "Cloud rebuild: its shown notice cannot be cleared:" << e.what();
    }
}

QString AppServices::olderCloudNotice()
{
    return QStringLiteral(
        "Nakala ya wingu kwenye kompyuta hii ilikuwa ya zamani kuliko kumbukumbu za kompyuta hii. "
        "Imewekwa pembeni na mpya imejengwa upya kutoka kwenye kumbukumbu za kompyuta hii; kila "
        "rekodi iliyo kwenye kompyuta hii imerejeshwa. Kompyuta hii inaendelea kuuza.");
}

QString AppServices::linkedTillsNotice()
{
    return QStringLiteral(
        "Kompyuta hii haiwezi kujua kilichokuwa kwenye kaunta nyingine zilizounganishwa nayo: kila kaunta "
        "itatuma tena mauzo na mabadiliko yake itakapounganishwa.");
}

QString AppServices::damagedCloudNotice()
{
    return QStringLiteral(
        "Nakala ya wingu kwenye kompyuta hii ilikuwa imeharibika. Imewekwa pembeni na mpya "
        "imejengwa upya kutoka kwenye kumbukumbu za kompyuta hii; kila rekodi iliyo kwenye kompyuta hii "
        "imerejeshwa. Kompyuta hii inaendelea kuuza.");
}

ScreenContext AppServices::screenContext(platform::PluginRegistry* platform, const QString& appFolder) const
{
    ScreenContext context;
    context.business = business();
    context.auth = auth();
    context.platform = platform;
    context.appFolder = appFolder;
    context.settings = settings_.get();
    context.cloud = cloud();
    context.firestore = firestore();
    context.functions = functions();
    context.otp = otp();
    context.updates = updates();
    context.session = session();
    context.shops = shops();
    context.notifications = notifications();
    context.startUpNotice = startUpNotice_;
    context.startUpNoticeShown = [this] { startUpNoticeShown(); };
    WhatsAppService::setUrlLauncher(platform != nullptr ? platform->urlLauncher : nullptr);
    return context;
}

} // namespace tendaro
