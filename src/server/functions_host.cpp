/*
 * Wires the server together and keeps the change feed running. The constructor builds the parts in
 * dependency order, and start() then obtains administrator access, opens the HTTP port and listens
 * for shops with the feed turned on. Calls take one path: they arrive from the HTTP server in
 * handle(), pass the rate limits and go on to the server functions. Changes take another:
 * onShops() starts follow() for a shop, its listeners feed onRecordsChanged(), and that queues
 * paths in changed_ for a single writeFeed() to drain. Coroutines and listener callbacks hold a
 * QPointer to the host and test it before touching members again.
 */
#include "server/functions_host.h"

#include "cloud/async_support.h"
#include "cloud/hosted/hosted_cloud.h"
#include "server/access_token_source.h"
#include "server/callable_http_server.h"
#include "server/hosted_admin_store.h"
#include "server/id_token_verifier.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

namespace tendaro::server {

using cloud::CloudResult;
using cloud::DocumentChange;
using cloud::DocumentSnapshot;
using cloud::FieldValue;
using cloud::Query;
using cloud::QuerySnapshot;
using cloud::hosted::HostedCloud;

namespace {

const QString kShops = QStringLiteral("businesses");
// Feed rows may be written again for changes this close before the newest
// row: a second row for a change does no harm, a missing one does.
constexpr qint64 kFeedOverlapMicros = 60LL * 1000 * 1000;

} // namespace

// The limiters read settings_, not the settings parameter, which has been moved from by then; this
// works because settings_ is declared before them. An address gets twice the burst and half the
// interval of a caller: a burst of 5 with 60 seconds per caller becomes 10 with 30 seconds per
// address.
FunctionsHost::FunctionsHost(ServerSettings settings, ServiceAccount account,
    std::shared_ptr<MessageSender> sender, FunctionsConfig config, QObject* parent)
    : QObject(parent)
    , settings_(std::move(settings))
    , account_(std::move(account))
    , config_(std::move(config))
    , perCaller_(settings_.codeCallsBurst, settings_.codeCallsInterval)
    , perAddress_(settings_.codeCallsBurst * 2, settings_.codeCallsInterval / 2)
{
    // Filled in before anything below reads it, since the database options, the token verifier and
    // the HTTP path prefix must all agree on one project.
    if (settings_.projectId.isEmpty()) {
        settings_.projectId = account_.projectId;
    }
    // The settings decide this, whatever value the config passed in had, so it must be set before
    // functions_ receives config_.
    config_.phoneCodesEnabled = settings_.phoneCodes;
    HostedCloud::Options options;
    options.projectId = settings_.projectId;
    options.endpoint = settings_.endpoint;
    options.emulator = settings_.emulator;
    options.tlsRootsFile = settings_.tlsRoots;
    options.maxRetryDelay = std::chrono::milliseconds(settings_.emulator ? 1000 : 10000);
    admin_ = std::make_unique<HostedCloud>(options);
    // With the emulator tokens_ stays null. start() branches on the same setting, so it never
    // dereferences it there.
    if (!settings_.emulator) {
        AccessTokenSource::Options o;
        o.tokenUrl = settings_.tokenUrl;
        tokens_ = std::make_unique<AccessTokenSource>(account_, o);
    }
    IdTokenVerifier::Options v;
    v.projectId = settings_.projectId;
    // An empty URL leaves the verifier's default in place instead of overwriting it with nothing.
    if (!settings_.keysUrl.isEmpty()) {
        v.keysUrl = settings_.keysUrl;
    }
    // The emulator's identity stand-ins sign nothing: only there, and only
    // when no keys are named, are signatures left unchecked.
    v.checkSignatures = !settings_.emulator || !settings_.keysUrl.isEmpty();
    verifier_ = std::make_unique<IdTokenVerifier>(v);
    store_ = std::make_shared<HostedAdminStore>(*admin_, account_);
    functions_ = std::make_shared<ServerFunctions>(store_, std::move(sender), config_);
    feed_ = std::make_unique<ChangeFeedWriter>(store_);
    QPointer<IdTokenVerifier> verifier(verifier_.get());
    http_ = std::make_unique<CallableHttpServer>(
        settings_.projectId, settings_.region,
        [verifier](QByteArray authorization) -> QCoro::Task<CloudResult<cloud::AuthContext>> {
            return verifier->verify(std::move(authorization));
        },
        [this](CallableHttpServer::Call call) { return handle(std::move(call)); }, settings_.http);
    // The counts are read when the health answer is made, not now. shopsFollowed also includes
    // shops whose follow() is still reading, because onShops() adds the entry first.
    http_->setHealth([this]() {
        return QJsonDocument(QJsonObject{{QStringLiteral("status"), QStringLiteral("ok")},
                                 {QStringLiteral("shopsFollowed"), static_cast<double>(shopsFollowed())},
                                 {QStringLiteral("feedBacklog"), static_cast<double>(feedBacklog())},
                                 {QStringLiteral("callsServed"), http_->callsServed()}})
            .toJson(QJsonDocument::Compact);
    });
}

FunctionsHost::~FunctionsHost()
{
    // Both go while admin_, which created the listeners, still exists; members are destroyed only
    // after this body.
    followed_.clear();
    shopsListener_.cancel();
}

// Names are matched exactly and case-sensitively against the called name in handle(), so a new PIN
// or code function is limited only once it is added here.
const QStringList& FunctionsHost::limitedFunctions()
{
    static const QStringList names{QStringLiteral("pinLogin"), QStringLiteral("registerAccount"),
        QStringLiteral("changeMyPin"), QStringLiteral("verifySellerPhone"), QStringLiteral("setSellerPin"),
        QStringLiteral("requestPhoneOtp"), QStringLiteral("verifyPhoneOtp"),
        QStringLiteral("requestPinReset"), QStringLiteral("requestSellerPinReset"),
        QStringLiteral("confirmPinReset"), QStringLiteral("confirmSellerPinReset")};
    return names;
}

QString FunctionsHost::baseUrl() const
{
    return http_->baseUrl();
}

quint16 FunctionsHost::port() const
{
    return http_->port();
}

// Order matters: access comes first because the shops' listener needs it, and the port is opened
// before following begins, so a failure in either step returns without any feed work started.
QCoro::Task<CloudResult<void>> FunctionsHost::start()
{
    QPointer<FunctionsHost> self(this);
    if (settings_.emulator) {
        const auto admin = admin_->useEmulatorAdmin();
        if (!admin) {
            co_return tl::make_unexpected(admin.error());
        }
        qWarning().noquote() << "Working against the local emulator: its administrator token, and"
                             << (settings_.keysUrl.isEmpty() ? "ID-token signatures NOT checked"
                                                             : "ID-token signatures checked");
    } else {
        // The token callback keeps this raw pointer for as long as tokens_ may call it. That holds
        // because tokens_ is declared after admin_ and is therefore destroyed first.
        HostedCloud* admin = admin_.get();
        auto starting = tokens_->start([admin](const QString& token) { (void)admin->useAccessToken(token); });
        const CloudResult<void> started = co_await std::move(starting);
        // The host may have been destroyed during the wait, so no member may be read before this
        // test.
        if (!self) {
            co_return tl::make_unexpected(
                cloud::makeError(cloud::code::kCancelled, QStringLiteral("Stopped.")));
        }
        if (!started) {
            co_return tl::make_unexpected(started.error());
        }
    }
    if (!http_->listen(settings_.listenAddress, settings_.port)) {
        co_return tl::make_unexpected(cloud::makeError(cloud::code::kUnavailable,
            QStringLiteral("Cannot listen on %1 port %2.")
                .arg(settings_.listenAddress.toString())
                .arg(settings_.port)));
    }
    // Shops that turn the feed on are followed from then on, without a restart.
    shopsListener_ = admin_->listenQuery(
        Query(kShops).where(QStringLiteral("syncV2"), cloud::FilterOp::Equal, FieldValue(true)),
        [self](const CloudResult<QuerySnapshot>& snapshot) {
            if (!self) {
                return;
            }
            if (!snapshot) {
                qWarning().noquote() << "The shops' listener ended:" << snapshot.error().toString();
                return;
            }
            self->onShops(*snapshot);
        });
    co_return CloudResult<void>{};
}

QCoro::Task<CloudResult<FieldValue>> FunctionsHost::handle(CallableHttpServer::Call call)
{
    if (limitedFunctions().contains(call.name)) {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // Both limiters are asked before either answer is used, so a refusal by address does not
        // hide the call from the caller's own limiter. A caller who is not signed in has no uid to
        // count by and is limited by address alone.
        const bool byAddress = perAddress_.allow(call.address, now);
        const bool byCaller = !call.caller.signedIn || perCaller_.allow(call.caller.uid, now);
        if (!byAddress || !byCaller) {
            co_return tl::make_unexpected(
                cloud::makeError(cloud::code::kResourceExhausted, QStringLiteral("too_many_requests")));
        }
    }
    auto calling = functions_->call(call.name, std::move(call.caller), std::move(call.data));
    auto result = co_await std::move(calling);
    co_return result;
}

void FunctionsHost::onShops(const QuerySnapshot& shops)
{
    for (const DocumentChange& change : shops.changes) {
        const QString id = change.document.id;
        // A shop that stops matching the listener's query arrives as Removed; erasing its entry
        // drops the subscriptions held in it.
        if (change.type == cloud::ChangeType::Removed) {
            if (followed_.erase(id) != 0) {
                qInfo().noquote() << "Change feed: no longer following shop" << id;
            }
        } else if (followed_.count(id) == 0) {
            // The empty entry is made before follow() runs. It keeps a further change to the same
            // shop from starting a second follow(), and its absence tells a follow() still waiting
            // that the shop was removed.
            followed_[id];
            auto following = follow(id);
            Q_UNUSED(following);
        }
    }
}

QCoro::Task<> FunctionsHost::follow(QString shopId)
{
    QPointer<FunctionsHost> self(this);
    // Changes older than the newest row are in the feed already; a shop
    // without rows gets one for every record it has.
    auto reading = store_->query(Query(QStringLiteral("businesses/%1/sync_changes").arg(shopId))
                                     .orderBy(QStringLiteral("at"), cloud::Direction::Descending)
                                     .limit(1));
    const auto newest = co_await std::move(reading);
    if (!self || self->followed_.count(shopId) == 0) {
        co_return;
    }
    if (!newest) {
        qWarning().noquote() << "Change feed: shop" << shopId << "not followed:" << newest.error().toString();
        // Removing the entry lets a later change to the shop's document start follow() again.
        followed_.erase(shopId);
        co_return;
    }
    // With a newest row at 1,000,000,000 the start is 940,000,000 microseconds: a record updated
    // at 950,000,000 is queued again, one at 930,000,000 is not. Without rows the start is 0,
    // which lets existing records through.
    const qint64 since = newest->isEmpty()
        ? 0
        : newest->first().data.value(QStringLiteral("at")).toTimestamp().micros - kFeedOverlapMicros;
    // The reference stays valid while other shops are added, as std::map does not move its
    // elements.
    std::vector<cloud::Subscription>& subs = followed_[shopId];
    for (const QString& collection : ChangeFeedWriter::followedCollections()) {
        const QString path = QStringLiteral("businesses/%1/%2").arg(shopId, collection);
        subs.push_back(
            admin_->listenQuery(Query(path), [self, since](const CloudResult<QuerySnapshot>& snapshot) {
                if (!self) {
                    return;
                }
                if (!snapshot) {
                    qWarning().noquote()
                        << "Change feed: a records listener ended:" << snapshot.error().toString();
                    return;
                }
                self->onRecordsChanged(since, *snapshot);
            }));
    }
    qInfo().noquote() << "Change feed: following shop" << shopId;
}

void FunctionsHost::onRecordsChanged(qint64 sinceMicros, const QuerySnapshot& snapshot)
{
    for (const DocumentChange& change : snapshot.changes) {
        // A removal is queued whatever its time, since the start time is compared only with a
        // surviving document's last update.
        if (change.type == cloud::ChangeType::Removed || change.document.updateTime.micros > sinceMicros) {
            changed_.push_back(change.document.path);
        }
    }
    // One writer at a time keeps rows in queue order. Paths added while it waits are picked up by
    // its loop, so no second one is needed.
    if (!writing_ && !changed_.empty()) {
        writing_ = true;
        auto writing = writeFeed();
        Q_UNUSED(writing);
    }
}

QCoro::Task<> FunctionsHost::writeFeed()
{
    QPointer<FunctionsHost> self(this);
    while (self && !changed_.empty()) {
        const QString path = changed_.front();
        changed_.pop_front();
        // The time the row is written, not the record's commit time: rows
        // then become visible in the order of their "at", which readers
        // following the feed from a cursor rely on.
        const qint64 at = std::max(QDateTime::currentMSecsSinceEpoch() * 1000, lastAtMicros_ + 1);
        lastAtMicros_ = at;
        auto recording = feed_->record(path, cloud::Timestamp::fromMicros(at));
        auto recorded = co_await std::move(recording);
        if (!self) {
            co_return;
        }
        if (!recorded) {
            qWarning().noquote() << "Change feed: no row for" << path << recorded.error().toString();
        }
    }
    // Cleared only once the queue is empty, so the next change starts a new writer.
    if (self) {
        writing_ = false;
    }
}

} // namespace tendaro::server
