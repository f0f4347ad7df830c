// Sign-in, token renewal, the kept session and stored-file deletes of the
// hosted backend, against a stand-in for the REST services on 127.0.0.1;
// then the same sign-in against the document-database emulator, whose rules
// must see the user the identity service named.

#include "../cloud_conformance.h"
#include "firestore_emulator.h"
#include "identity_stand_in.h"

#include "cloud/custom_token.h"
#include "cloud/hosted/hosted_cloud.h"

#include <google/firestore/v1/firestore.grpc.pb.h>
#include <grpcpp/security/server_credentials.h>
#include <grpcpp/server.h>
#include <grpcpp/server_builder.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace tendaro::cloud::test {
namespace {

using hosted::HostedCloud;
namespace v1 = google::firestore::v1;

// Drives HostedCloud through sign-in, restart, renewal, sign-out and deletes, and checks what the
// caller hears, what the session store holds and how many requests the services counted. Three
// fixtures build on one another. The first has local REST services and a store shared by the
// devices a test starts. The second adds an in-process gRPC database that can refuse a bearer, and
// the third sends document calls to the emulator. A restart is played by destroying one
// HostedCloud and making another on the same store, so the store and the services must outlive
// both devices.
const QByteArray kSecret = "stand-in signing secret";
const QString kApiKey = QStringLiteral("stand-in-api-key");
const QString kBucket = QStringLiteral("demo-identity.appspot.com");

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// An address where nothing listens.
QString deadAddress()
{
    // Listening on port 0 lets the system pick a free port, and closing the probe makes later
    // connections to it fail at once instead of timing out. The port is read before close()
    // because a closed QTcpServer reports port 0.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1").arg(port);
}

// Gives an empty object both when nothing is stored and when the text is not a JSON object. The
// polling conditions below can therefore read value("refresh") at any moment and simply get an
// empty string until a session is there.
QJsonObject stored(SessionStore& store)
{
    const auto text = store.load();
    return text ? QJsonDocument::fromJson(text->toUtf8()).object() : QJsonObject();
}

// GoogleTest makes a new fixture for each test, so the request counters and the store start empty
// every time. Devices get a raw pointer to store_, which is why tests keep them as locals or reset
// them before the fixture goes away.
class HostedPartsIdentity : public ::testing::Test
{
protected:
    HostedPartsIdentity()
        : standIn_(QStringLiteral("demo-identity"), kApiKey, kSecret)
    { }

    void SetUp() override
    {
        ASSERT_TRUE(standIn_.isListening());
        standIn_.reset();
    }

    // Builds settings that point sign-in, renewal and storage at the local services, whose
    // addresses are only usable once the server listens. The two short delays keep renewals and
    // retries within a test's waiting time. Tests change single fields of the returned copy, such
    // as one URL, to make just that service unreachable.
    HostedCloud::Options options(SessionStore* store) const
    {
        HostedCloud::Options o;
        o.projectId = QStringLiteral("demo-identity");
        o.endpoint = QStringLiteral("127.0.0.1:1"); // no document calls here
        o.emulator = true;
        o.identity.signInUrl = standIn_.signInUrl();
        o.identity.tokenUrl = standIn_.tokenUrl();
        o.identity.apiKey = kApiKey;
        o.identity.minRefreshDelay = std::chrono::milliseconds(20);
        o.identity.retryDelay = std::chrono::milliseconds(50);
        o.storage.endpoint = standIn_.baseUrl();
        o.sessionStore = store;
        return o;
    }

    // Without an argument the device uses the fixture's store_, so a second call after the first
    // device is gone acts as a restart that finds the session the first one kept.
    std::unique_ptr<HostedCloud> device(SessionStore* store = nullptr)
    {
        return std::make_unique<HostedCloud>(options(store != nullptr ? store : &store_));
    }

    // Signs with the same secret the local identity service was given and with the current time,
    // so the token is accepted. Cases that need a bad token call mintCustomToken themselves with
    // another secret or an earlier time.
    QString mint(const QString& uid, const FieldMap& claims = {}) const
    {
        return mintCustomToken(kSecret, uid, claims, nowMs());
    }

    IdentityStandIn standIn_;
    MemorySessionStore store_;
};

// Used both when minting and when reading claims back, so a test fails if sign-in or renewal loses
// a claim or adds one.
const FieldMap kOwnerClaims{{"role", "owner"}, {"shopId", "owner1"}};

TEST_F(HostedPartsIdentity, ACustomTokenSignsInWithItsClaimsAndKeepsOnlyTheRefreshCredential)
{
    auto cloud = device();
    QList<std::optional<CloudUser>> heard;
    // Subscribed before the sign-in so that the signed-out state is heard first and the user
    // second. The order is checked further down, after both calls have come.
    const Subscription sub
        = cloud->onAuthStateChanged([&](const std::optional<CloudUser>& u) { heard.append(u); });

    const CloudUser user = ok(QCoro::waitFor(cloud->signInWithCustomToken(mint("owner1", kOwnerClaims))));

    EXPECT_EQ(user.uid, "owner1");
    EXPECT_EQ(cloud->currentUser(), user);
    EXPECT_EQ(ok(QCoro::waitFor(cloud->idTokenClaims())), kOwnerClaims);
    ASSERT_TRUE(waitUntil([&]() { return heard.size() == 2; }));
    EXPECT_EQ(heard.at(0), std::nullopt);
    EXPECT_EQ(heard.at(1), user);
    // The store has the user and the refresh credential, not the bearer.
    const QJsonObject session = stored(store_);
    EXPECT_EQ(session.value("uid").toString(), "owner1");
    EXPECT_TRUE(session.value("refresh").toString().startsWith("refresh-owner1-"));
    // The whole stored text is searched, not one field, so a bearer kept under any key would be
    // caught.
    EXPECT_FALSE(store_.load()->contains(standIn_.lastIdToken()));
    EXPECT_EQ(standIn_.signIns(), 1);
}

// Runs four failing sign-ins. Three are refusals of the token itself and must give the
// invalid-token code; the fourth has a good token but no service, and must give the network code
// so that a caller can tell a bad token from a bad connection.
TEST_F(HostedPartsIdentity, ARefusedOrUnreachableSignInLeavesNobodySignedIn)
{
    struct Case
    {
        // A function rather than a finished string, so each token is minted when its case runs and
        // its age does not depend on how long the earlier cases took. The expired one is dated two
        // lifetimes back, which puts its end one lifetime in the past.
        const char* name;
        std::function<QString()> token;
        bool serviceDown;
        const char* expected;
    };
    const std::vector<Case> cases{
        {"forged", [] { return mintCustomToken("another secret", "owner1", {}, nowMs()); }, false,
            code::kInvalidCustomToken},
        {"expired",
            [] { return mintCustomToken(kSecret, "owner1", {}, nowMs() - 2 * kCustomTokenLifetimeMs); },
            false, code::kInvalidCustomToken},
        {"not a token", [] { return QStringLiteral("not-a-token"); }, false, code::kInvalidCustomToken},
        {"service down", [this] { return mint("owner1"); }, true, code::kNetworkRequestFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A store for each case, so a session wrongly kept by one case cannot sign the next one in
        // or hide which case kept it.
        MemorySessionStore store;
        HostedCloud::Options o = options(&store);
        if (c.serviceDown) {
            o.identity.signInUrl = deadAddress() + "/v1/accounts:signInWithCustomToken";
        }
        HostedCloud cloud(o);
        const auto r = QCoro::waitFor(cloud.signInWithCustomToken(c.token()));
        EXPECT_EQ(errorCode(r), c.expected);
        EXPECT_EQ(cloud.currentUser(), std::nullopt);
        EXPECT_FALSE(store.load().has_value());
    }
}

TEST_F(HostedPartsIdentity, ARestartFindsTheUserSignedInAndRenewsTheToken)
{
    {
        auto first = device();
        ok(QCoro::waitFor(first->signInWithCustomToken(mint("owner1", kOwnerClaims))));
    }
    // Read before the second device starts, because its renewal replaces the stored credential and
    // the test needs the old one to see the change.
    const QString firstCredential = stored(store_).value("refresh").toString();
    standIn_.addObject(kBucket, "receipts/owner1/r1.png", "owner1");

    auto again = device();
    // Known at once, before the service has been asked.
    EXPECT_EQ(again->currentUser(), CloudUser{"owner1"});
    // The claims must be the full set from the original sign-in, though this device never saw the
    // custom token.
    EXPECT_EQ(ok(QCoro::waitFor(again->idTokenClaims())), kOwnerClaims);
    // Two waits are needed: the service counts the exchange on its side, while the store changes
    // only after the device has received and handled the answer. Checking the store straight after
    // the count could still find the old credential.
    ASSERT_TRUE(waitUntil([&]() { return standIn_.refreshes() == 1; }));
    ASSERT_TRUE(waitUntil([&]() { return stored(store_).value("refresh").toString() != firstCredential; }));
    // The renewed token is accepted where only issued tokens are.
    ok(QCoro::waitFor(again->deleteStorageObject(
        standIn_.baseUrl() + "/v0/b/" + kBucket + "/o/receipts%2Fowner1%2Fr1.png?alt=media&token=t1")));
    EXPECT_FALSE(standIn_.hasObject(kBucket, "receipts/owner1/r1.png"));
    EXPECT_EQ(again->currentUser(), CloudUser{"owner1"});
}

// A refused credential, unlike an unreachable service, must end the session: the user is dropped,
// the store is emptied and listeners hear nobody.
TEST_F(HostedPartsIdentity, ASessionTheServiceHasEndedSignsTheDeviceOutAtStart)
{
    {
        auto first = device();
        ok(QCoro::waitFor(first->signInWithCustomToken(mint("owner1"))));
    }
    // Done while no device is running, so the second device can learn of it only from the answer
    // to its renewal at start.
    standIn_.revokeSessions("owner1");

    auto again = device();
    QList<std::optional<CloudUser>> heard;
    const Subscription sub
        = again->onAuthStateChanged([&](const std::optional<CloudUser>& u) { heard.append(u); });
    // Looks at the last value heard, not the first, since the device may report the kept user
    // before the refusal arrives.
    ASSERT_TRUE(waitUntil([&]() { return !heard.isEmpty() && heard.last() == std::nullopt; }));
    EXPECT_EQ(again->currentUser(), std::nullopt);
    EXPECT_FALSE(store_.load().has_value());
    EXPECT_EQ(errorCode(QCoro::waitFor(again->idTokenClaims())), code::kUnauthenticated);
}

TEST_F(HostedPartsIdentity, TheTokenIsRenewedBeforeItExpiresAndTheNewCredentialKept)
{
    // Set before the sign-in because the lifetime applies to tokens issued from then on. With one
    // second to live, the first token must be renewed within the test, and so must its successors.
    standIn_.setTokenLifetimeSeconds(1);
    auto cloud = device();
    ok(QCoro::waitFor(cloud->signInWithCustomToken(mint("owner1", kOwnerClaims))));

    // Three exchanges show that a renewal schedules the next one, which a single exchange would
    // not prove. It also needs every new credential to be used in turn.
    ASSERT_TRUE(waitUntil([&]() { return standIn_.refreshes() >= 3; }));
    // The next token lives long: the exchanges stop there.
    standIn_.setTokenLifetimeSeconds(3600);
    // Each exchange hands out the next credential; the store follows.
    ASSERT_TRUE(waitUntil([&]() {
        // The expected number grows by two for each issue, and the sign-in counts as one issue.
        // After three renewals that is 2 * (3 + 1), so the store must hold "refresh-owner1-8". The
        // count is read again on each poll, so a renewal already under way when the lifetime
        // changed is followed too.
        return stored(store_).value("refresh").toString()
            == QStringLiteral("refresh-owner1-%1").arg(2 * (standIn_.refreshes() + 1));
    }));
    EXPECT_EQ(cloud->currentUser(), CloudUser{"owner1"});
    EXPECT_EQ(ok(QCoro::waitFor(cloud->idTokenClaims())), kOwnerClaims);
}

TEST_F(HostedPartsIdentity, SignOutEndsTheSessionHereAndInTheStore)
{
    auto cloud = device();
    ok(QCoro::waitFor(cloud->signInWithCustomToken(mint("owner1"))));
    ok(QCoro::waitFor(cloud->signOut()));

    EXPECT_EQ(cloud->currentUser(), std::nullopt);
    EXPECT_EQ(errorCode(QCoro::waitFor(cloud->idTokenClaims())), code::kUnauthenticated);
    EXPECT_FALSE(store_.load().has_value());
    // Starting another device on the same store shows that sign-out outlasts the process and not
    // just the object that was asked.
    auto again = device();
    EXPECT_EQ(again->currentUser(), std::nullopt);
    // A damaged stored session is dropped, never a crash.
    store_.save("{not json");
    auto damaged = device();
    EXPECT_EQ(damaged->currentUser(), std::nullopt);
    EXPECT_FALSE(store_.load().has_value());
}

TEST_F(HostedPartsIdentity, StorageDeletesGoToTheServiceWithTheUsersToken)
{
    standIn_.addObject(kBucket, "receipts/owner1/a.png", "owner1");
    standIn_.addObject(kBucket, "receipts/owner1/b.png", "owner1");
    standIn_.addObject(kBucket, "receipts/owner2/c.png", "owner2");
    const QString base = standIn_.baseUrl() + "/v0/b/" + kBucket + "/o/";
    auto cloud = device();
    ok(QCoro::waitFor(cloud->signInWithCustomToken(mint("owner1"))));

    // One URL, the code its delete must give ("ok" for success) and whether a request may reach
    // the storage service at all. The last field separates a refusal by the service from an
    // address the device rejects itself.
    struct Case
    {
        QString url;
        const char* expected;
        bool reachesService;
    };
    const std::vector<Case> cases{
        {base + "receipts%2Fowner1%2Fa.png?alt=media&token=abc", "ok", true},
        {base + "receipts%2Fowner1%2Fa.png?alt=media&token=abc", code::kObjectNotFound, true},
        {"gs://" + kBucket + "/receipts/owner1/b.png", "ok", true},
        {base + "receipts%2Fowner2%2Fc.png", code::kUnauthorized, true},
        // Another host never gets the token.
        {"https://elsewhere.example/v0/b/" + kBucket + "/o/receipts%2Fowner2%2Fc.png", code::kInvalidUrl,
            false},
        {standIn_.baseUrl() + "/v0/b/" + kBucket + "/x/receipts", code::kInvalidUrl, false},
        {"not an address", code::kInvalidUrl, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        const int before = standIn_.storageRequests();
        EXPECT_EQ(errorCode(QCoro::waitFor(cloud->deleteStorageObject(c.url))), c.expected);
        // Compares the counter before and after the call, so an invalid address must add 0 and any
        // other case exactly 1; a silent retry would show up as 2.
        EXPECT_EQ(standIn_.storageRequests() - before, c.reachesService ? 1 : 0);
    }
    EXPECT_FALSE(standIn_.hasObject(kBucket, "receipts/owner1/b.png"));
    EXPECT_TRUE(standIn_.hasObject(kBucket, "receipts/owner2/c.png"));

    ok(QCoro::waitFor(cloud->signOut()));
    EXPECT_EQ(errorCode(QCoro::waitFor(cloud->deleteStorageObject(base + "receipts%2Fowner2%2Fc.png"))),
        code::kUnauthenticated);

    // This device still signs in through the running identity service; only storage is dead. The
    // URL is built from the same dead endpoint, so it passes the host check and fails on the
    // connection, which gives unavailable instead of an invalid address.
    HostedCloud::Options o = options(nullptr);
    o.storage.endpoint = deadAddress();
    HostedCloud offline(o);
    ok(QCoro::waitFor(offline.signInWithCustomToken(mint("owner1"))));
    EXPECT_EQ(errorCode(QCoro::waitFor(
                  offline.deleteStorageObject(o.storage.endpoint + "/v0/b/" + kBucket + "/o/receipts%2Fx"))),
        code::kUnavailable);
}

// A document database of one document that can refuse one bearer as
// expired (as the service answers a token revoked or outliving the device's
// clock) and can report the listen target caught up only late.
class ScriptedDatabase final : public v1::Firestore::Service
{
public:
    // Holds one refused bearer at a time, compared as the full header value; a second call
    // replaces the first. The lock is needed because the test thread sets it while gRPC threads
    // run the handlers.
    void refuse(const QString& idToken)
    {
        std::lock_guard lock(mutex_);
        refused_ = "Bearer " + idToken.toStdString();
    }
    std::vector<std::string> bearers() const
    {
        std::lock_guard lock(mutex_);
        return bearers_;
    }

    // Stores nothing: an admitted write is only acknowledged with a fixed time, and Listen sends a
    // stock of 5 whatever was written. Tests that need written data to be read back use the
    // emulator.
    grpc::Status Commit(
        grpc::ServerContext* context, const v1::CommitRequest*, v1::CommitResponse* response) override
    {
        if (!admit(*context)) {
            return grpc::Status(grpc::StatusCode::UNAUTHENTICATED, "the token has expired");
        }
        response->mutable_commit_time()->set_seconds(1700000000);
        return grpc::Status::OK;
    }

    // Plays one fixed exchange: read a single request, send the document, optionally a consistent
    // point too early, then CURRENT and a consistent point. The reply takes the document's name
    // from the request but always speaks of target 1, and only the first document of the target is
    // answered.
    grpc::Status Listen(grpc::ServerContext* context,
        grpc::ServerReaderWriter<v1::ListenResponse, v1::ListenRequest>* stream) override
    {
        if (!admit(*context)) {
            return grpc::Status(grpc::StatusCode::UNAUTHENTICATED, "the token has expired");
        }
        v1::ListenRequest request;
        if (!stream->Read(&request)) {
            return grpc::Status::OK;
        }
        v1::ListenResponse response;
        auto* change = response.mutable_document_change();
        change->mutable_document()->set_name(request.add_target().documents().documents(0));
        (*change->mutable_document()->mutable_fields())["stock"].set_integer_value(5);
        change->mutable_document()->mutable_create_time()->set_seconds(1700000000);
        change->mutable_document()->mutable_update_time()->set_seconds(1700000000);
        change->add_target_ids(1);
        stream->Write(response);
        if (lateCurrent_) {
            // A consistent point before the target is caught up.
            stream->Write(consistentPoint());
            // Leaves time for the early point to reach the device and be handled by itself, before
            // CURRENT arrives.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        response.Clear();
        response.mutable_target_change()->set_target_change_type(v1::TargetChange::CURRENT);
        response.mutable_target_change()->add_target_ids(1);
        stream->Write(response);
        stream->Write(consistentPoint());
        // Returning would end the stream and the device would see it as closed, so the handler
        // stays until the client cancels. It occupies a server thread meanwhile.
        while (!context->IsCancelled()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return grpc::Status::OK;
    }

    // The target's first documents come before the server says it is caught up.
    void sendCurrentLate() { lateCurrent_ = true; }

private:
    // A NO_CHANGE with a read time and no target ids speaks for the whole stream: what was sent so
    // far forms one consistent state. It does not say that a target is caught up; CURRENT does
    // that.
    static v1::ListenResponse consistentPoint()
    {
        v1::ListenResponse response;
        response.mutable_target_change()->set_target_change_type(v1::TargetChange::NO_CHANGE);
        response.mutable_target_change()->mutable_read_time()->set_seconds(1700000000);
        return response;
    }

    // Records the bearer before judging it, so bearers() lists refused attempts as well as
    // admitted ones, in order of arrival. A call without the header is recorded as an empty
    // string. The value is copied by length because gRPC metadata need not end in a null
    // character.
    bool admit(const grpc::ServerContext& context)
    {
        const auto& headers = context.client_metadata();
        const auto it = headers.find("authorization");
        const std::string bearer
            = it == headers.end() ? std::string() : std::string(it->second.data(), it->second.size());
        std::lock_guard lock(mutex_);
        bearers_.push_back(bearer);
        return bearer != refused_;
    }

    // Atomic because the test thread sets it while a handler thread may read it outside the mutex.
    std::atomic<bool> lateCurrent_ = false;
    mutable std::mutex mutex_;
    std::string refused_;
    std::vector<std::string> bearers_;
};

// A device signed in, whose document calls go to a scripted database.
class HostedPartsScripted : public HostedPartsIdentity
{
protected:
    // The port is known only after BuildAndStart has filled it in, and stays 0 if binding failed,
    // so the device is made afterwards. Signing in here gives each test one issued bearer and no
    // renewals to start from.
    void SetUp() override
    {
        HostedPartsIdentity::SetUp();
        int port = 0;
        grpc::ServerBuilder builder;
        builder.AddListeningPort("127.0.0.1:0", grpc::InsecureServerCredentials(), &port);
        builder.RegisterService(&database);
        server_ = builder.BuildAndStart();
        ASSERT_NE(port, 0);
        HostedCloud::Options o = options(&store_);
        o.endpoint = QStringLiteral("127.0.0.1:%1").arg(port);
        cloud_ = std::make_unique<HostedCloud>(o);
        ok(QCoro::waitFor(cloud_->signInWithCustomToken(mint("owner1"))));
    }

    void TearDown() override
    {
        // The device goes first, which cancels its open streams. Shutdown() without a deadline
        // waits for running handlers, and Listen leaves its loop only on cancellation, so the
        // other order could hang.
        cloud_.reset();
        server_->Shutdown();
    }

    ScriptedDatabase database;
    std::unique_ptr<grpc::Server> server_;
    std::unique_ptr<HostedCloud> cloud_;
};

TEST_F(HostedPartsScripted, ABearerRefusedAsExpiredIsRenewedAndTheCallOrStreamGoesOnWithTheNewOne)
{
    HostedCloud& cloud = *cloud_;
    const QString stock = QStringLiteral("businesses/owner1/products/p1");

    // A write: refused once, sent again with the renewed token.
    const QString first = standIn_.lastIdToken();
    database.refuse(first);
    ok(QCoro::waitFor(cloud.setDocument(stock, {{"stock", 5}}, SetOptions{})));
    EXPECT_EQ(standIn_.refreshes(), 1);
    const QString second = standIn_.lastIdToken();
    // The exact list shows one refused attempt and one retry with the new token: no third attempt,
    // and no repeat with the old bearer.
    EXPECT_EQ(database.bearers(),
        (std::vector<std::string>{"Bearer " + first.toStdString(), "Bearer " + second.toStdString()}));

    // A listener: its stream is opened again with the renewed token, and
    // the listener never hears of the refusal.
    database.refuse(second);
    QList<QString> errors;
    int heard = 0;
    // Snapshots from the cache are passed over, since only one from the server proves that the
    // reopened stream delivered. An error is collected instead of failing at once, so the wait
    // below can print it.
    const Subscription sub = cloud.listenDocument(stock, [&](const CloudResult<DocumentSnapshot>& r) {
        if (!r) {
            errors.append(r.error().toString());
        } else if (!r->fromCache && r->data.value("stock") == FieldValue(5)) {
            ++heard;
        }
    });
    ASSERT_TRUE(waitUntil([&]() { return heard == 1; })) << errors.join(", ").toStdString();
    EXPECT_TRUE(errors.isEmpty());
    // One renewal for the write and one for the listener: each refusal costs a single exchange.
    EXPECT_EQ(standIn_.refreshes(), 2);
    EXPECT_EQ(database.bearers().back(), "Bearer " + standIn_.lastIdToken().toStdString());
}

TEST_F(HostedPartsScripted, DocumentsHeardBeforeTheTargetIsCaughtUpComeAsFromTheCacheThenAgainInStep)
{
    database.sendCurrentLate();
    HostedCloud& cloud = *cloud_;

    QList<bool> fromCache;
    const Subscription sub = cloud.listenDocument(
        QStringLiteral("businesses/owner1/products/p1"), [&](const CloudResult<DocumentSnapshot>& r) {
            ASSERT_TRUE(r.has_value());
            EXPECT_EQ(r->data.value("stock"), FieldValue(5));
            fromCache.append(r->fromCache);
        });
    ASSERT_TRUE(waitUntil([&]() { return fromCache.size() == 2; })) << fromCache.size();
    // The early consistent point must yield the document marked as cached, because the target is
    // not yet caught up. The point after CURRENT must yield it again with the mark gone, although
    // the data is the same.
    EXPECT_EQ(fromCache, (QList<bool>{true, false}));
}

// ---- against the emulator -----------------------------------------------------------

class HostedIdentityEmulator : public HostedPartsIdentity
{
protected:
    // An emulator that is not available on this machine skips the tests, while one that is
    // available but fails to start fails them.
    void SetUp() override
    {
        const QString reason = FirestoreEmulator::unavailableReason();
        if (!reason.isEmpty()) {
            GTEST_SKIP() << reason.toStdString();
        }
        const QString failure = FirestoreEmulator::ensureStarted();
        ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
        HostedPartsIdentity::SetUp();
    }

    // Shares store_ with the fixture's other devices but sends document calls to the emulator
    // under the given project, so a second call with the same project is a restart that finds both
    // session and data.
    std::unique_ptr<HostedCloud> emulatorDevice(const QString& projectId)
    {
        HostedCloud::Options o = options(&store_);
        o.projectId = projectId;
        o.endpoint = FirestoreEmulator::endpoint();
        return std::make_unique<HostedCloud>(o);
    }

    // A fresh project where owner1 signed in on this device and stocked kStock
    // with 5; the session is kept in the store for the next start.
    QString projectWithAKeptSession()
    {
        // The process id and counter keep project names apart, so data from another test or an
        // earlier run on the same emulator is not seen. The second call in process 4120 gives
        // "demo-kept-4120-2".
        static int counter = 0;
        const QString projectId
            = QStringLiteral("demo-kept-%1-%2").arg(QCoreApplication::applicationPid()).arg(++counter);
        auto first = emulatorDevice(projectId);
        ok(QCoro::waitFor(first->signInWithCustomToken(mint("owner1"))));
        ok(QCoro::waitFor(first->setDocument(kStock, {{"stock", 5}}, SetOptions{})));
        return projectId;
    }

    const QString kStock = QStringLiteral("businesses/owner1/products/p1");
};

TEST_F(HostedIdentityEmulator, TheSignedInUserIsTheOneTheDatabaseRulesSee)
{
    static int counter = 0;
    const QString projectId
        = QStringLiteral("demo-identity-%1-%2").arg(QCoreApplication::applicationPid()).arg(++counter);
    const QString stock = QStringLiteral("businesses/owner1/products/p1");
    auto cloud = emulatorDevice(projectId);
    // Written before anybody has signed in: the refusal shows that the rules are in force, without
    // which the success after sign-in would prove nothing.
    EXPECT_EQ(errorCode(QCoro::waitFor(cloud->setDocument(stock, {{"stock", 1}}, SetOptions{}))),
        code::kPermissionDenied);

    ok(QCoro::waitFor(cloud->signInWithCustomToken(mint("owner1"))));
    ok(QCoro::waitFor(cloud->setDocument(stock, {{"stock", 5}}, SetOptions{})));
    EXPECT_EQ(errorCode(QCoro::waitFor(
                  cloud->setDocument("businesses/owner2/products/p1", {{"stock", 5}}, SetOptions{}))),
        code::kPermissionDenied);

    // A restart: the kept session's renewed token is the bearer.
    cloud.reset();
    auto again = emulatorDevice(projectId);
    ASSERT_TRUE(waitUntil([&]() { return standIn_.refreshes() == 1; }));
    const auto snap = ok(QCoro::waitFor(again->getDocument(stock, Source::Server)));
    EXPECT_EQ(snap.data.value("stock").toInteger(), 5);

    ok(QCoro::waitFor(again->signOut()));
    // After a sign-out the read goes out as nobody and the rules refuse it. That differs from a
    // kept session still waiting for its token, where calls are held back.
    EXPECT_EQ(errorCode(QCoro::waitFor(again->getDocument(stock, Source::Server))), code::kPermissionDenied);
}

TEST_F(HostedIdentityEmulator, AfterARestartCallsAndListenersWaitForTheRenewedTokenInCallOrder)
{
    const QString projectId = projectWithAKeptSession();
    const QString stock = kStock;

    // Right after the start, before the kept session has a token: nothing
    // goes out as nobody (the rules would refuse it), and the calls keep
    // their order.
    {
        auto again = emulatorDevice(projectId);
        // Both calls start before either is awaited. The read must give 6, not the 5 stocked
        // earlier, which holds only if the write reached the database first.
        auto writing = again->setDocument(stock, {{"stock", 6}}, SetOptions{});
        auto reading = again->getDocument(stock, Source::Server);
        // Nothing has run the event loop since the device was made, so no renewal can have been
        // answered yet. This confirms that both calls really were made without a token.
        EXPECT_EQ(standIn_.refreshes(), 0);
        ok(QCoro::waitFor(std::move(writing)));
        EXPECT_EQ(ok(QCoro::waitFor(std::move(reading))).data.value("stock").toInteger(), 6);
        // The two waiting calls share one renewal instead of asking for a token each.
        EXPECT_EQ(standIn_.refreshes(), 1);
    }

    // A listener started then opens its stream with the renewed token. (Its
    // first read and a write at the same moment can miss each other in the
    // emulator, so the next write waits for the first snapshot.)
    auto again = emulatorDevice(projectId);
    QList<std::int64_t> heard;
    QList<QString> errors;
    const Subscription sub = again->listenDocument(stock, [&](const CloudResult<DocumentSnapshot>& r) {
        if (!r) {
            errors.append(r.error().toString());
        } else if (r->exists) {
            // Nothing of this device's own is cached before the start: every
            // snapshot comes from the server.
            heard.append(r->data.value("stock").toInteger());
        }
    });
    ASSERT_TRUE(waitUntil([&]() { return !heard.isEmpty(); }));
    EXPECT_EQ(heard.last(), 6);
    // One renewal for each of the two starts; opening the listener's stream added none.
    EXPECT_EQ(standIn_.refreshes(), 2);
    ok(QCoro::waitFor(again->setDocument(stock, {{"stock", 7}}, SetOptions{})));
    EXPECT_TRUE(waitUntil([&]() { return heard.last() == 7; })) << heard.last();
    EXPECT_TRUE(errors.isEmpty()) << errors.join(", ").toStdString();
}

TEST_F(HostedIdentityEmulator, WhenTheTokenCannotBeRenewedCallsFailAsUnreachableAndListenersWait)
{
    const QString projectId = projectWithAKeptSession();
    const QString stock = kStock;
    HostedCloud::Options o = options(&store_);
    o.projectId = projectId;
    o.endpoint = FirestoreEmulator::endpoint();
    // Only renewal is unreachable. The user is known from the store and the database is up, so
    // whatever fails below fails for want of a token.
    o.identity.tokenUrl = deadAddress() + "/v1/token";
    HostedCloud again(o);
    QList<QString> errors;
    int snapshots = 0;
    const Subscription sub = again.listenDocument(stock, [&](const CloudResult<DocumentSnapshot>& r) {
        if (!r) {
            errors.append(r.error().toString());
        } else if (!r->fromCache) {
            ++snapshots;
        }
    });

    // Not "permission-denied": the engine and the queue keep everything for later.
    EXPECT_EQ(errorCode(QCoro::waitFor(again.setDocument(stock, {{"stock", 7}}, SetOptions{}))),
        code::kUnavailable);
    EXPECT_EQ(errorCode(QCoro::waitFor(again.getDocument(stock, Source::Server))), code::kUnavailable);
    // Waits half a second for something that must not happen: the listener may hear neither a
    // server snapshot nor an error while the token is missing.
    EXPECT_FALSE(waitUntil([&]() { return snapshots > 0 || !errors.isEmpty(); }, 500));
    // A renewal that could not reach the service says nothing about the session, so user and
    // stored credential stay. Only a refusal by the service signs the device out.
    EXPECT_EQ(again.currentUser(), CloudUser{"owner1"});
    EXPECT_TRUE(store_.load().has_value());
}

} // namespace
} // namespace tendaro::cloud::test
