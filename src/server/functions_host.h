#pragma once
// tendaro-server's work: the server functions served over HTTP with the
// callable protocol, and the change feed of every shop whose document has
// "syncV2" true, written from the administrator's listeners.
//
// Administrator access: the service account's access token (renewed before
// it runs out) as the bearer of every database call; against the local
// emulator its administrator token instead. Callers' ID tokens are checked
// (id_token_verifier.h) and the code and PIN functions are rate-limited per
// caller and per address on top of the functions' own lock-out.

#include "cloud/functions/change_feed.h"
#include "cloud/functions/message_sender.h"
#include "cloud/functions/server_functions.h"
#include "cloud/subscription.h"
#include "server/rate_limiter.h"
#include "server/server_settings.h"
#include "server/service_account.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <deque>
#include <map>
#include <memory>

namespace tendaro::cloud::hosted {
class HostedCloud;
}

namespace tendaro::server {

class AccessTokenSource;
class CallableHttpServer;
class IdTokenVerifier;

class FunctionsHost : public QObject
{
    Q_OBJECT
public:
    // The sender carries the functions' messages (sender_setup.h).
    FunctionsHost(ServerSettings settings, ServiceAccount account, std::shared_ptr<MessageSender> sender,
        FunctionsConfig config, QObject* parent = nullptr);
    ~FunctionsHost() override;

    // Gets the administrator's access, listens and starts following the
    // shops. Fails with what went wrong (nothing secret).
    QCoro::Task<cloud::CloudResult<void>> start();

    QString baseUrl() const;
    quint16 port() const;
    // Changes heard and not yet in the feed, and shops followed.
    qsizetype feedBacklog() const { return changed_.size() + (writing_ ? 1 : 0); }
    qsizetype shopsFollowed() const { return followed_.size(); }

    // The functions whose callers are limited: PINs and one-time codes.
    static const QStringList& limitedFunctions();

private:
    QCoro::Task<cloud::CloudResult<cloud::FieldValue>> handle(CallableHttpServer::Call call);
    void onShops(const cloud::QuerySnapshot& shops);
    QCoro::Task<> follow(QString shopId);
    void onRecordsChanged(qint64 sinceMicros, const cloud::QuerySnapshot& snapshot);
    QCoro::Task<> writeFeed();

    ServerSettings settings_;
    ServiceAccount account_;
    FunctionsConfig config_;
    std::unique_ptr<cloud::hosted::HostedCloud> admin_;
    std::unique_ptr<AccessTokenSource> tokens_;
    std::unique_ptr<IdTokenVerifier> verifier_;
    std::shared_ptr<AdminStore> store_;
    std::shared_ptr<ServerFunctions> functions_;
    std::unique_ptr<ChangeFeedWriter> feed_;
    std::unique_ptr<CallableHttpServer> http_;
    RateLimiter perCaller_;
    RateLimiter perAddress_;
    cloud::Subscription shopsListener_;
    std::map<QString, std::vector<cloud::Subscription>> followed_;
    std::deque<QString> changed_; // paths waiting for their feed row
    bool writing_ = false;
    qint64 lastAtMicros_ = 0;
};

} // namespace tendaro::server
