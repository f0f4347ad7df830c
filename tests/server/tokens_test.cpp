// The server's tokens: custom tokens signed with the service account's key
// and read with its public half, the account's assertion exchanged for an
// access token and renewed, and callers' ID tokens checked against the
// identity service's published keys before any function runs. Keys are made
// at test time; the key services are local stand-ins.

#include "key_service_stand_in.h"

#include "cloud/hosted/callable_client.h"
#include "cloud/hosted/hosted_cloud.h"
#include "cloud/hosted/id_token.h"
#include "server/access_token_source.h"
#include "server/callable_http_server.h"
#include "server/id_token_verifier.h"
#include "server/service_account.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tendaro::server::test {
namespace {

using cloud::FieldMap;
using cloud::FieldValue;
using namespace std::chrono_literals;

// The key file, the verifier and the ID tokens all take this name; a valid ID token carries it as
// audience and at the end of its issuer.
const QString kProject = QStringLiteral("demo-server");

const RsaKey& accountKey()
{
    // Made at the first call and kept for the whole run, since generating a 2048-bit RSA key is
    // slow.
    static const RsaKey key = *RsaKey::generate(2048);
    return key;
}

const RsaKey& identityKey()
{
    // A second key, unrelated to the account's, so it also serves as the wrong key for custom
    // tokens.
    static const RsaKey key = *RsaKey::generate(2048);
    return key;
}

RsaKey publicHalf(const RsaKey& key)
{
    // The trip through the public PEM leaves the private part behind: the copy can check
    // signatures but not make them.
    return *RsaKey::fromPublicPem(key.publicPem());
}

// Pumps the event loop rather than sleeping, because the timers and sockets waited for run on this
// same thread. The condition is tested once more after the time is up, so an event handled in the
// last round still counts.
bool waitUntil(const std::function<bool()>& done, int ms = 15000)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < ms) {
        if (done()) {
            return true;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return done();
}

ServiceAccount account(const QString& tokenUri)
{
    // The folder is deleted when this function returns, so the account must have been read
    // completely by then.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("key.json"));
    EXPECT_TRUE(writeServiceAccountKey(path, accountKey(), kProject, tokenUri));
    auto read = ServiceAccount::fromFile(path);
    EXPECT_TRUE(read.has_value()) << read.error().toString().toStdString();
    return *read;
}

TEST(ServerTokens, CustomTokensVerifyWithThePublicHalfOfTheServiceAccountsKey)
{
    // Signing a custom token needs no network, so the token URL is a mere placeholder here.
    const ServiceAccount a = account(QStringLiteral("http://127.0.0.1:1/token"));
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const FieldMap claims{{"role", "seller"}, {"shopId", "shop-1"}, {"sellerId", "s1"}};
    const auto token = a.customToken(QStringLiteral("owner-1"), claims, now);
    ASSERT_TRUE(token.has_value());

    const auto read = readCustomToken(*token, publicHalf(accountKey()), now);
    ASSERT_TRUE(read.has_value()) << read.error().toString().toStdString();
    EXPECT_EQ(read->first, QStringLiteral("owner-1"));
    EXPECT_EQ(read->second, claims);
    const auto jwt = parseJwt(token->toLatin1());
    ASSERT_TRUE(jwt.has_value());
    EXPECT_EQ(jwt->header.value(QStringLiteral("kid")).toString(), a.privateKeyId);
    EXPECT_EQ(jwt->payload.value(QStringLiteral("iss")).toString(), a.clientEmail);
    EXPECT_EQ(jwt->payload.value(QStringLiteral("sub")).toString(), a.clientEmail);

    // Another key, a later time, a changed payload: refused.
    EXPECT_FALSE(readCustomToken(*token, publicHalf(identityKey()), now).has_value());
    // The reading time is an argument, so the token can be tried 7200 seconds on without any
    // waiting.
    EXPECT_FALSE(readCustomToken(*token, publicHalf(accountKey()), now + 2 * 3600).has_value());
    // Only the middle part is exchanged; header and signature stay. The new payload has the right
    // audience and 60 seconds left, so it is not refused for either of those.
    QStringList parts = token->split(QLatin1Char('.'));
    parts[1]
        = QString::fromLatin1(base64Url(R"({"uid":"someone-else","aud":")" + QByteArray(kCustomTokenAudience)
            + R"(","iat":)" + QByteArray::number(now) + R"(,"exp":)" + QByteArray::number(now + 60) + "}"));
    EXPECT_FALSE(readCustomToken(parts.join(QLatin1Char('.')), publicHalf(accountKey()), now).has_value());
    // A key file without a private key is refused, naming the member only.
    const auto bad = ServiceAccount::fromJson(
        R"({"type":"service_account","client_email":"a@b","private_key_id":"k","token_uri":"x","private_key":"no"})");
    ASSERT_FALSE(bad.has_value());
    EXPECT_TRUE(bad.error().message.contains(QStringLiteral("private_key")));
}

TEST(ServerTokens, TheServiceAccountsAssertionIsExchangedForAnAccessTokenAndRenewedBeforeItRunsOut)
{
    // The service gets the public half only, which is enough to check the assertion that the
    // source signs with the private key.
    KeyServiceStandIn service(publicHalf(accountKey()));
    ASSERT_TRUE(service.isListening());
    // Two seconds put the renewal one second away, well within the 15 seconds that waitUntil
    // allows.
    service.setTokenLifetimeSeconds(2);
    AccessTokenSource source(account(service.tokenUrl()), {});
    QStringList tokens;
    const auto started = QCoro::waitFor(source.start([&tokens](const QString& t) { tokens << t; }));
    ASSERT_TRUE(started.has_value()) << started.error().toString().toStdString();
    EXPECT_EQ(tokens, QStringList{QStringLiteral("access-1")});
    EXPECT_EQ(
        service.lastAssertion().value(QStringLiteral("scope")).toString(), QLatin1String(kDatabaseScope));
    EXPECT_EQ(service.lastAssertion().value(QStringLiteral("iss")).toString(),
        QStringLiteral("tendaro-server@%1.iam.gserviceaccount.com").arg(kProject));

    // Halfway through its two seconds, the next one.
    ASSERT_TRUE(waitUntil([&] { return tokens.size() >= 2; }));
    // Checked by position, while the source's current token is compared with the last one
    // received, so a further renewal would not upset either check.
    EXPECT_EQ(tokens.at(1), QStringLiteral("access-2"));
    EXPECT_EQ(source.token(), tokens.last());
    // A token of an hour is renewed 300 seconds early, 3600 - 300 = 3300; for one of two seconds
    // that margin is longer than its life, and half of it is used, 2 / 2 = 1.
    EXPECT_EQ(AccessTokenSource::renewalDelay(3600), 3300s);
    EXPECT_EQ(AccessTokenSource::renewalDelay(2), 1s);

    // A refused grant keeps the last token and tries again later.
    service.setRefuseGrants(true);
    // Taken after the renewals above, whose number depends on timing; only the difference is
    // compared.
    const int before = service.exchanges();
    const auto refused = QCoro::waitFor(source.exchange());
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().code, QLatin1String(cloud::code::kUnauthenticated));
    // A JWT with a compact JSON header starts with these three letters, so finding them would mean
    // that the signed assertion had been copied into an error text that may end up in a log.
    EXPECT_FALSE(refused.error().toString().contains(QStringLiteral("eyJ"))) << "no assertion in the message";
    EXPECT_EQ(service.exchanges(), before + 1);
}

TEST(ServerTokens, AnUnreachableTokenServiceIsUnavailable)
{
    // Nothing is expected to listen on port 1, so the connection itself fails. That must be told
    // apart from a refusal by the service, which gives kUnauthenticated.
    AccessTokenSource source(account(QStringLiteral("http://127.0.0.1:1/token")), {});
    const auto r = QCoro::waitFor(source.start({}));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().code, QLatin1String(cloud::code::kUnavailable));
}

// The callers' ID tokens, through the protocol server as the app sends them.
class ServerIdTokens : public ::testing::Test
{
protected:
    ServerIdTokens()
        : service(publicHalf(accountKey()))
    {
        // The certificate holds the public half of identityKey under "k1"; tokens that name
        // another key id find no key.
        service.publish(
            QStringLiteral("k1"), identityKey().selfSignedCertificatePem(QStringLiteral("identity")));
        IdTokenVerifier::Options o;
        o.projectId = kProject;
        o.keysUrl = QUrl(service.keysUrl());
        verifier = std::make_unique<IdTokenVerifier>(o);
        // The first callback turns the authorization into a caller, the second is the function
        // that runs for it. It echoes uid and claims, so the client's result shows what the
        // verifier made of the token.
        http = std::make_unique<CallableHttpServer>(
            kProject, QStringLiteral("us-central1"),
            [this](QByteArray authorization) { return verifier->verify(std::move(authorization)); },
            [this](CallableHttpServer::Call call) -> QCoro::Task<cloud::CloudResult<FieldValue>> {
                // Noted inside the function itself, so an empty list proves that no call got this
                // far.
                callers << call.caller.uid;
                co_return FieldValue(
                    FieldMap{{"uid", call.caller.uid}, {"claims", FieldValue(call.caller.claims)}});
            },
            CallableHttpServer::Limits{});
        EXPECT_TRUE(http->listen(QHostAddress::LocalHost, 0));
    }

    cloud::CloudResult<FieldValue> callWith(const QString& idToken)
    {
        cloud::hosted::CallableClient client;
        // Client, protocol server and key service share this thread; waitFor runs the loop that
        // serves all three.
        return QCoro::waitFor(client.call(http->baseUrl(), idToken, QStringLiteral("echo"), {}, 10s));
    }

    KeyServiceStandIn service;
    // Declared before http and so destroyed after it, since the server's callback uses the
    // verifier.
    std::unique_ptr<IdTokenVerifier> verifier;
    std::unique_ptr<CallableHttpServer> http;
    QStringList callers;
};

TEST_F(ServerIdTokens, AValidIdTokenBecomesTheCaller)
{
    const auto r
        = callWith(signedIdToken(identityKey(), QStringLiteral("k1"), kProject, QStringLiteral("u1")));
    ASSERT_TRUE(r.has_value()) << r.error().toString().toStdString();
    EXPECT_EQ(r->toMap().value("uid"), FieldValue("u1"));
    // The token carries iss, aud, auth_time, user_id, sub, iat and exp besides; those standard
    // claims are taken out and role alone is handed on.
    EXPECT_EQ(r->toMap().value("claims"), FieldValue(FieldMap{{"role", "owner"}}));
    // The keys are kept for their max-age: a second call fetches nothing.
    ASSERT_TRUE(callWith(signedIdToken(identityKey(), QStringLiteral("k1"), kProject, QStringLiteral("u2"))));
    EXPECT_EQ(service.keyFetches(), 1);
    EXPECT_EQ(callers, (QStringList{QStringLiteral("u1"), QStringLiteral("u2")}));
}

TEST_F(ServerIdTokens, ABadSignatureWrongAudienceOrIssuerExpiryOrUnpublishedKeyIsRefusedAndNoFunctionRuns)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // Its token names the published "k1", so a key is found and it is the signature that does not
    // fit.
    const RsaKey other = *RsaKey::generate(2048);
    // The cases with overrides are signed with the right key after the change, so each is wrong in
    // the one claim its name tells.
    const struct
    {
        const char* name;
        QString token;
    } cases[] = {
        {"signed by another key", signedIdToken(other, QStringLiteral("k1"), kProject, QStringLiteral("u1"))},
        {"another project's audience",
            signedIdToken(identityKey(), QStringLiteral("k1"), kProject, QStringLiteral("u1"),
                {{QStringLiteral("aud"), QStringLiteral("demo-other")}})},
        {"another issuer",
            signedIdToken(identityKey(), QStringLiteral("k1"), kProject, QStringLiteral("u1"),
                {{QStringLiteral("iss"), QStringLiteral("https://securetoken.google.com/demo-other")}})},
        {"expired",
            signedIdToken(identityKey(), QStringLiteral("k1"), kProject, QStringLiteral("u1"),
                {{QStringLiteral("exp"), static_cast<double>(now - 10)}})},
        {"a key id not published",
            signedIdToken(identityKey(), QStringLiteral("k9"), kProject, QStringLiteral("u1"))},
        {"unsigned", cloud::hosted::emulatorIdToken(kProject, QStringLiteral("u1"), {})},
    };
    for (const auto& c : cases) {
        const auto r = callWith(c.token);
        ASSERT_FALSE(r.has_value()) << c.name;
        EXPECT_EQ(r.error().code, QLatin1String(cloud::code::kUnauthenticated)) << c.name;
    }
    EXPECT_TRUE(callers.isEmpty());
    // Refused calls do not count as served, so the six cases leave this at zero.
    EXPECT_EQ(http->callsServed(), 0);
    // The unknown key id fetched the keys once more, not once per call.
    EXPECT_LE(service.keyFetches(), 2);
}

} // namespace
} // namespace tendaro::server::test
