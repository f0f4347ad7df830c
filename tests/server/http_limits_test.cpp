// What a public server needs: a body over the limit, a client that sends
// half a request and stalls, an idle connection and a burst of code
// requests are refused or cut off within their bounds, and the server goes
// on serving the others.

#include "key_service_stand_in.h"

#include "cloud/hosted/callable_client.h"
#include "cloud/hosted/id_token.h"
#include "server/callable_http_server.h"
#include "server/functions_host.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tendaro::server::test {
namespace {

using cloud::CloudResult;
using cloud::FieldMap;
using cloud::FieldValue;
using namespace std::chrono_literals;

const QString kProject = QStringLiteral("demo-limits");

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

// A raw client: what it sent, what came back, whether the server hung up.
struct RawClient
{
    explicit RawClient(quint16 port)
    {
        socket.connectToHost(QHostAddress::LocalHost, port);
        EXPECT_TRUE(socket.waitForConnected(5000));
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] { received += socket.readAll(); });
        QObject::connect(&socket, &QTcpSocket::disconnected, [this] { closed = true; });
    }
    void send(const QByteArray& bytes)
    {
        socket.write(bytes);
        socket.flush();
    }

    QTcpSocket socket;
    QByteArray received;
    bool closed = false;
};

class ServerHttpLimits : public ::testing::Test
{
protected:
    ServerHttpLimits()
    {
        CallableHttpServer::Limits limits;
        limits.maxBodyBytes = 64 * 1024;
        limits.requestTimeout = 2s;
        limits.idleTimeout = 3s;
        http = std::make_unique<CallableHttpServer>(
            kProject, QStringLiteral("us-central1"),
            [](QByteArray) -> QCoro::Task<CloudResult<cloud::AuthContext>> {
                co_return cloud::AuthContext{};
            },
            [](CallableHttpServer::Call call) -> QCoro::Task<CloudResult<FieldValue>> {
                co_return FieldValue(call.data);
            },
            limits);
        EXPECT_TRUE(http->listen(QHostAddress::LocalHost, 0));
    }

    // A call as the app makes it.
    CloudResult<FieldValue> echo(const FieldMap& data)
    {
        cloud::hosted::CallableClient client;
        return QCoro::waitFor(client.call(http->baseUrl(), {}, QStringLiteral("echo"), data, 10s));
    }

    QByteArray head(qsizetype length) const
    {
        return "POST /" + kProject.toLatin1()
            + "/us-central1/echo HTTP/1.1\r\nHost: 127.0.0.1\r\n"
              "Content-Type: application/json\r\nContent-Length: "
            + QByteArray::number(length) + "\r\n\r\n";
    }

    std::unique_ptr<CallableHttpServer> http;
};

TEST_F(ServerHttpLimits, ABodyOverTheLimitIsRefusedBeforeItIsReadAndOthersAreStillServed)
{
    RawClient big(http->port());
    big.send(head(10 * 1024 * 1024) + QByteArray(1024, 'x'));
    ASSERT_TRUE(waitUntil([&] { return big.closed; }));
    EXPECT_TRUE(big.received.startsWith("HTTP/1.1 413 ")) << big.received.constData();

    // Within the limit, served (and the same connection could go on).
    const FieldMap data{{"text", QString(40 * 1024, QLatin1Char('a'))}};
    const auto r = echo(data);
    ASSERT_TRUE(r.has_value()) << r.error().toString().toStdString();
    EXPECT_EQ(*r, FieldValue(data));
}

TEST_F(ServerHttpLimits, AClientThatSendsHalfARequestAndStallsIsCutOffWhileOthersAreServed)
{
    const QByteArray body = R"({"data":{"n":1}})";
    const struct
    {
        const char* name;
        QByteArray partial;
    } cases[] = {
        {"half the body", head(body.size()) + body.left(5)},
        {"half the head", head(body.size()).left(30)},
    };
    for (const auto& c : cases) {
        RawClient stalled(http->port());
        stalled.send(c.partial);
        // The others go on while it stalls.
        const auto served = echo({{"n", 2}});
        ASSERT_TRUE(served.has_value()) << c.name;
        EXPECT_FALSE(stalled.closed) << c.name;
        ASSERT_TRUE(waitUntil([&] { return stalled.closed; }, 10000)) << c.name;
        EXPECT_TRUE(stalled.received.startsWith("HTTP/1.1 408 ")) << c.name << stalled.received.constData();
    }
    // A connection that never sends anything is closed too.
    RawClient idle(http->port());
    ASSERT_TRUE(waitUntil([&] { return idle.closed; }, 10000));
    EXPECT_TRUE(idle.received.isEmpty());
    EXPECT_EQ(http->openConnections(), 0);
}

TEST_F(ServerHttpLimits, MalformedRequestsAreRefusedAndCloseTheirConnection)
{
    const struct
    {
        const char* name;
        QByteArray request;
        const char* status;
    } cases[] = {
        {"chunked body", "POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", "501"},
        {"no length", "POST /" + kProject.toLatin1() + "/us-central1/echo HTTP/1.1\r\n\r\n", "411"},
        {"two lengths", "POST /x HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n", "400"},
        {"not HTTP", "HELLO\r\n\r\n", "400"},
        {"a huge head", "GET /health HTTP/1.1\r\nX: " + QByteArray(32 * 1024, 'h') + "\r\n\r\n", "431"},
    };
    for (const auto& c : cases) {
        RawClient client(http->port());
        client.send(c.request);
        ASSERT_TRUE(waitUntil([&] { return client.closed; })) << c.name;
        EXPECT_TRUE(client.received.startsWith(QByteArray("HTTP/1.1 ") + c.status)) << c.name;
    }
    EXPECT_EQ(http->callsServed(), 0);
}

TEST(ServerRateLimits, ABurstOfCodeRequestsOverTheLimitIsRefusedWhileOtherFunctionsAndCallersGoOn)
{
    QTemporaryDir dir;
    const RsaKey key = *RsaKey::generate(2048);
    const QString keyFile = dir.filePath(QStringLiteral("key.json"));
    ASSERT_TRUE(writeServiceAccountKey(keyFile, key, kProject, QStringLiteral("http://127.0.0.1:1/token")));
    ServerSettings settings;
    settings.projectId = kProject;
    settings.port = 0;
    // Nothing listens there: the functions called here need no database.
    settings.endpoint = QStringLiteral("127.0.0.1:1");
    settings.emulator = true;
    settings.codeCallsBurst = 3;
    settings.codeCallsInterval = 1h;
    auto account = ServiceAccount::fromFile(keyFile);
    ASSERT_TRUE(account.has_value());
    auto outbox = std::make_shared<OutboxSender>(dir.filePath(QStringLiteral("outbox")));
    FunctionsHost host(
        settings, *account, std::make_shared<ChannelRouter>(outbox, outbox), FunctionsConfig{});
    const auto started = QCoro::waitFor(host.start());
    ASSERT_TRUE(started.has_value()) << started.error().toString().toStdString();

    cloud::hosted::CallableClient client;
    const QString seller = cloud::hosted::emulatorIdToken(kProject, QStringLiteral("seller-1"), {});
    auto call = [&](const QString& bearer, const QString& name) {
        return QCoro::waitFor(client.call(host.baseUrl(), bearer, name, {{"phone", "0712345678"}}, 10s));
    };
    // One caller: three code requests pass (codes are off, so they say so),
    // the fourth is refused as the functions' own limit words it.
    for (int i = 0; i < 3; ++i) {
        const auto r = call(seller, QStringLiteral("requestPhoneOtp"));
        ASSERT_TRUE(r.has_value()) << i << r.error().toString().toStdString();
        EXPECT_EQ(r->toMap().value("status"), FieldValue("disabled"));
    }
    const auto refused = call(seller, QStringLiteral("requestPhoneOtp"));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().code, QLatin1String(cloud::code::kResourceExhausted));
    EXPECT_EQ(refused.error().message, QStringLiteral("too_many_requests"));

    // The address allows twice the burst: others from it go on for now, then stop too.
    const QString other = cloud::hosted::emulatorIdToken(kProject, QStringLiteral("seller-2"), {});
    EXPECT_TRUE(call(other, QStringLiteral("requestPhoneOtp")).has_value());
    EXPECT_TRUE(call({}, QStringLiteral("requestPhoneOtp")).has_value());
    const auto byAddress = call({}, QStringLiteral("requestPhoneOtp"));
    ASSERT_FALSE(byAddress.has_value());
    EXPECT_EQ(byAddress.error().code, QLatin1String(cloud::code::kResourceExhausted));
    // Functions outside the limits are not held back.
    const auto unknown = call(seller, QStringLiteral("noSuchFunction"));
    ASSERT_FALSE(unknown.has_value());
    EXPECT_EQ(unknown.error().code, QLatin1String(cloud::code::kNotFound));
}

} // namespace
} // namespace tendaro::server::test
