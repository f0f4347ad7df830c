// Callable functions over HTTP: the JSON form of values, the hosted
// backend's calls against our protocol server on 127.0.0.1 (results,
// refusals with details, the bearer, time-outs, an unreachable server) and
// the reading of replies the server may send, redirects refused.

#include "cloud/async_support.h"
#include "cloud/hosted/callable_client.h"
#include "cloud/hosted/hosted_cloud.h"
#include "cloud/hosted/id_token.h"
#include "server/callable_http_server.h"
#include "server/id_token_verifier.h"

#include <QCoro/QCoroTask>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include <cmath>

namespace tendaro::cloud::test {
namespace {

using hosted::HostedCloud;
using namespace std::chrono_literals;

// The verifier, the server and the tokens made by emulatorIdToken all take this one project id; a
// token made for another id is refused.
const QString kProject = QStringLiteral("demo-callable");

// Builds a client for one test. The endpoint is the same for each device, so functionsUrl alone
// decides which server a callFunction reaches.
std::unique_ptr<HostedCloud> deviceFor(const QString& functionsUrl)
{
    HostedCloud::Options o;
    o.projectId = kProject;
    o.endpoint = QStringLiteral("127.0.0.1:1");
    o.emulator = true;
    o.functionsUrl = functionsUrl;
    return std::make_unique<HostedCloud>(o);
}

TEST(HostedPartsCallable, ValuesKeepTheirKindThroughTheJsonForm)
{
    // 2^60 is 1152921504606846976, well above 2^53, the point from which a double no longer tells
    // each integer from its neighbour. A 64-bit integer therefore needs more care in JSON than 42
    // does.
    const qint64 big = qint64{1} << 60;
    // Covers the kinds that plain JSON would blur or lack: 64-bit integers of both signs, an
    // infinity, and text outside ASCII. The last map is an ordinary one whose keys "@type" and
    // "value" look like a typed wrapper, and it has to come back as the same map.
    const FieldValue cases[] = {
        FieldValue(),
        FieldValue(true),
        FieldValue(qint64{42}),
        FieldValue(-big),
        FieldValue(big),
        FieldValue(1.5),
        FieldValue(-HUGE_VAL),
        FieldValue(QStringLiteral("Sukari ☕")),
        FieldValue(FieldList{FieldValue(1), FieldValue("a"), FieldValue(FieldMap{{"x", FieldValue(2.25)}})}),
        FieldValue(
            FieldMap{{"@type", FieldValue("not a wrapper")}, {"value", FieldValue(3)}, {"z", FieldValue()}}),
    };
    for (const FieldValue& v : cases) {
        const auto json = hosted::toCallableJson(v);
        // The assertion ends the test on a value that could not be converted, because the next
        // line dereferences the optional.
        ASSERT_TRUE(json.has_value()) << v.debugText().toStdString();
        EXPECT_EQ(hosted::fromCallableJson(*json), v) << v.debugText().toStdString();
    }
    // NaN is unequal to itself, so the equality check of the loop cannot serve here and isnan is
    // asked instead.
    EXPECT_TRUE(
        std::isnan(hosted::fromCallableJson(*hosted::toCallableJson(FieldValue(std::nan("")))).toDouble()));
    // Timestamps travel as text; the write-only operations cannot travel.
    EXPECT_EQ(hosted::fromCallableJson(*hosted::toCallableJson(FieldValue(Timestamp::fromMillis(0)))),
        FieldValue(QStringLiteral("1970-01-01T00:00:00.000000Z")));
    EXPECT_FALSE(hosted::toCallableJson(FieldValue::serverTimestamp()).has_value());
    // The increment sits inside a list, so the refusal has to hold for nested values and not just
    // for the outermost one.
    EXPECT_FALSE(hosted::toCallableJson(FieldValue(FieldList{FieldValue::increment(qint64{1})})).has_value());
}

// Runs the real protocol server and verifier in the test's own process. QCoro::waitFor spins the
// event loop while a test waits for its call, and that is what lets the server read the request
// and answer it.
class HostedPartsCallableServer : public ::testing::Test
{
protected:
    // The emulator's ID tokens are unsigned: no signatures are checked, the
    // project, the user and the expiry are.
    HostedPartsCallableServer()
        : verifier(server::IdTokenVerifier::Options{.projectId = kProject, .checkSignatures = false})
        , server(
              kProject, QStringLiteral("us-central1"),
              [this](QByteArray authorization) { return verifier.verify(std::move(authorization)); },
              [this](server::CallableHttpServer::Call call) {
                  // The call arrives by value, so its parts can be moved on. They become by-value
                  // parameters of the handle coroutine and live in its frame, which keeps them
                  // valid across the co_await.
                  return handle(std::move(call.name), std::move(call.caller), std::move(call.data));
              },
              server::CallableHttpServer::Limits{})
    {
        // Port 0 lets the system choose a free port, so the tests ask baseUrl() for the address
        // once the server listens.
        EXPECT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    }

    // The functions the server offers. "echo" returns what the server understood of the caller and
    // the data, "refuse" fails with the code, message and details found in its data, and "slow"
    // waits for release and then answers as "echo" does. Other names end in not-found.
    QCoro::Task<CloudResult<FieldValue>> handle(QString name, AuthContext caller, FieldMap data)
    {
        if (name == QLatin1String("slow")) {
            // The copy is a local of the coroutine, so what is awaited lives in the coroutine's
            // own frame.
            auto waiting = release;
            co_await waiting;
        }
        if (name == QLatin1String("refuse")) {
            co_return tl::make_unexpected(CloudError{
                data.value("code").toString(), data.value("message").toString(), data.value("details")});
        }
        // "slow" has to be let through here too, since it comes to this check after its wait and
        // then shares the reply below.
        if (name != QLatin1String("echo") && name != QLatin1String("slow")) {
            co_return tl::make_unexpected(
                CloudError{"not-found", "No function named \"" + name + "\" exists.", {}});
        }
        co_return FieldValue(FieldMap{{"signedIn", caller.signedIn}, {"uid", caller.uid},
            {"claims", FieldValue(caller.claims)}, {"data", FieldValue(data)}});
    }

    // Members are destroyed in reverse order of declaration. The server's callback uses the
    // verifier, so the verifier has to stay declared before the server.
    server::IdTokenVerifier verifier;
    server::CallableHttpServer server;
    // Holds back "slow" until a test resolves it; "echo" and "refuse" do not touch it.
    detail::Completion<int> release;
};

// Makes the same call without and with a token on one device. The echoed reply shows what reached
// the function, so both directions of the JSON form are tested along with the caller's identity.
TEST_F(HostedPartsCallableServer, ACallCarriesItsDataAndTheSignedInUserAndGetsTheResult)
{
    auto device = deviceFor(server.baseUrl());
    // The integer 2^60 and the null inside the list are values that would show a loss of kind on
    // the way there or back.
    const FieldMap data{{"phone", "0712345678"}, {"n", FieldValue(qint64{1} << 60)},
        {"items", FieldValue(FieldList{FieldValue(1.5), FieldValue()})}};

    auto anonymous = QCoro::waitFor(device->callFunction("echo", data, 5s));
    ASSERT_TRUE(anonymous.has_value()) << anonymous.error().toString().toStdString();
    EXPECT_EQ(anonymous->toMap().value("signedIn"), FieldValue(false));
    EXPECT_EQ(anonymous->toMap().value("data"), FieldValue(data));

    const FieldMap claims{{"role", "seller"}, {"shopId", "shop1"}};
    ASSERT_TRUE(device->useIdToken(hosted::emulatorIdToken(kProject, "seller-7", claims)).has_value());
    auto signedIn = QCoro::waitFor(device->callFunction("echo", {}, 5s));
    ASSERT_TRUE(signedIn.has_value()) << signedIn.error().toString().toStdString();
    EXPECT_EQ(signedIn->toMap().value("signedIn"), FieldValue(true));
    EXPECT_EQ(signedIn->toMap().value("uid"), FieldValue("seller-7"));
    EXPECT_EQ(signedIn->toMap().value("claims"), FieldValue(claims));
    // Both calls reached a function, the anonymous one included: a missing bearer is no refusal by
    // itself.
    EXPECT_EQ(server.callsServed(), 2);
}

// Sends each error as data to "refuse" and expects the same three parts back in the client's
// error. Cases with a null detail check that absent details stay null and do not turn into an
// empty map.
TEST_F(HostedPartsCallableServer, RefusalsArriveWithTheirCodeMessageAndDetails)
{
    auto device = deviceFor(server.baseUrl());
    const struct
    {
        const char* code;
        const char* message;
        // The number under lockedUntil does not fit in 32 bits, so details need the same 64-bit
        // care as results.
        FieldValue details;
    } cases[] = {
        {"failed-precondition", "locked",
            FieldValue(FieldMap{{"lockedUntil", FieldValue(qint64{1741330800000})}})},
        {"permission-denied", "wrong_pin", FieldValue(FieldMap{{"attemptsLeft", FieldValue(2)}})},
        {"unauthenticated", "signin", FieldValue()},
        {"resource-exhausted", "too_many", FieldValue()},
        {"internal", "failed", FieldValue()},
    };
    for (const auto& c : cases) {
        auto r = QCoro::waitFor(device->callFunction(
            "refuse", FieldMap{{"code", c.code}, {"message", c.message}, {"details", c.details}}, 5s));
        ASSERT_FALSE(r.has_value()) << c.code;
        EXPECT_EQ(r.error().code, QString::fromLatin1(c.code));
        EXPECT_EQ(r.error().message, QString::fromLatin1(c.message));
        EXPECT_EQ(r.error().details, c.details) << c.code;
    }
    // This error comes from the last check in handle, reached by a well-formed name that matches
    // no function.
    auto unknown = QCoro::waitFor(device->callFunction("noSuchFunction", {}, 5s));
    ASSERT_FALSE(unknown.has_value());
    EXPECT_EQ(unknown.error().code, "not-found");
}

// useIdToken accepts the token, so the refusal shows up only when a call is made. The token names
// "demo-other" while the verifier was set up with kProject, and with signatures unchecked that
// mismatch is what counts.
TEST_F(HostedPartsCallableServer, ABearerThatIsNotThisProjectsLiveIdTokenIsRefusedBeforeTheFunctionRuns)
{
    auto device = deviceFor(server.baseUrl());
    const QString otherProject = hosted::emulatorIdToken(QStringLiteral("demo-other"), "owner1", {});
    ASSERT_TRUE(device->useIdToken(otherProject).has_value());
    auto r = QCoro::waitFor(device->callFunction("echo", {}, 5s));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().code, "unauthenticated");
    // The count stays at 0 because the bearer is checked before a call is handed to handle.
    EXPECT_EQ(server.callsServed(), 0);
}

// Nothing resolves release before the first call ends, so only the 150 ms limit can end it. The
// order matters: resolving earlier would let "slow" answer in time.
TEST_F(HostedPartsCallableServer, ASlowFunctionFailsAtTheCallersTimeOutAndTheServerMovesOn)
{
    auto device = deviceFor(server.baseUrl());
    auto r = QCoro::waitFor(device->callFunction("slow", {}, 150ms));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().code, "deadline-exceeded");
    // Lets the waiting coroutine run to its end although its caller has given up. The echo that
    // follows shows that the late result does not disturb the server.
    release.resolve(1);
    auto next = QCoro::waitFor(device->callFunction("echo", {}, 5s));
    EXPECT_TRUE(next.has_value());
}

TEST_F(HostedPartsCallableServer, BadNamesAndUnsendableDataFailBeforeAnythingIsSent)
{
    auto device = deviceFor(server.baseUrl());
    // Each of these would change the URL if it were pasted in: an empty name leaves no function, a
    // slash or ".." alters the path, and "?" starts a query.
    for (const char* name : {"", "a/b", "../echo", "echo?x=1"}) {
        auto r = QCoro::waitFor(device->callFunction(QString::fromLatin1(name), {}, 5s));
        ASSERT_FALSE(r.has_value()) << name;
        EXPECT_EQ(r.error().code, "invalid-argument") << name;
    }
    // The data holds a write-only operation, which toCallableJson turns into no value, so there is
    // no body to send.
    auto op = QCoro::waitFor(device->callFunction("echo", {{"at", FieldValue::serverTimestamp()}}, 5s));
    ASSERT_FALSE(op.has_value());
    EXPECT_EQ(op.error().code, "invalid-argument");
    EXPECT_EQ(server.callsServed(), 0);
}

// Binding and then closing a probe yields a port on which nothing listens, so the connection is
// refused and the call need not wait for its 5 s limit.
TEST(HostedPartsCallable, AnUnreachableServerIsUnavailable)
{
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();
    auto device = deviceFor(QStringLiteral("http://127.0.0.1:%1/demo-callable/us-central1").arg(port));
    auto r = QCoro::waitFor(device->callFunction("echo", {}, 5s));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().code, "unavailable");
}

// A server that answers every request with one canned reply.
class CannedServer
{
public:
    // Answers as soon as the blank line that ends a request's head has arrived, without looking at
    // the path or waiting for a body. One buffer serves all connections, so requests have to come
    // one after another, as they do in these tests.
    explicit CannedServer(QByteArray reply)
        : reply_(std::move(reply))
    {
        EXPECT_TRUE(server_.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&server_, &QTcpServer::newConnection, [this]() {
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s]() {
                    buffer_ += s->readAll();
                    // A head can arrive in several pieces, so the search runs over what has been
                    // gathered so far and does nothing until the end is found.
                    const qsizetype end = buffer_.indexOf("\r\n\r\n");
                    if (end >= 0) {
                        buffer_.clear();
                        s->write(reply_);
                        // Closes only after the pending reply has been written; abort() here would
                        // drop it.
                        s->disconnectFromHost();
                    }
                });
            }
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/p/r").arg(server_.serverPort()); }

private:
    QByteArray reply_;
    QByteArray buffer_;
    // Declared last so that it is destroyed first, together with the sockets it owns, while the
    // buffers their handlers use still exist.
    QTcpServer server_;
};

// Builds a complete reply with a matching length: status 200 and body "{}" give "HTTP/1.1 200 X"
// and "Content-Length: 2". The reason phrase is a bare "X", so an expected message such as
// NOT_FOUND has to be derived from the status number.
QByteArray httpReply(int status, const QByteArray& body)
{
    return "HTTP/1.1 " + QByteArray::number(status)
        + " X\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// A result that is null counts as success, while a missing result is an internal error. In a
// failure the body's status wins over the HTTP one: 500 with RESOURCE_EXHAUSTED gives
// resource-exhausted. An unknown status gives internal, and without a status the HTTP number
// decides, as 401 does for "who?".
TEST(HostedPartsCallable, RepliesAreReadByTheProtocolAndElseByTheirHttpStatus)
{
    const struct
    {
        int status;
        QByteArray body;
        const char* code; // "" for success
        const char* message;
    } cases[] = {
        {200, R"({"result":{"token":"abc"}})", "", ""},
        {200, R"({"result":null})", "", ""},
        {200, R"({})", "internal", "Response is missing data field."},
        {200, "not json", "internal", "Response is missing data field."},
        {404, "<html>Not Found</html>", "not-found", "NOT_FOUND"},
        {503, "", "unavailable", "UNAVAILABLE"},
        {500, R"({"error":{"status":"RESOURCE_EXHAUSTED","message":"quota"}})", "resource-exhausted",
            "quota"},
        {400, R"({"error":{"status":"NO_SUCH_STATUS","message":"x"}})", "internal", "x"},
        {401, R"({"error":{"message":"who?"}})", "unauthenticated", "who?"},
    };
    for (const auto& c : cases) {
        // Each case gets its own server, declared before the device so that it outlives the client
        // that talks to it.
        CannedServer canned(httpReply(c.status, c.body));
        auto device = deviceFor(canned.url());
        auto r = QCoro::waitFor(device->callFunction("f", {}, 5s));
        // The code is a char pointer, so it is wrapped to test its text. Success cases stop here,
        // since there is no error to read.
        if (QByteArray(c.code).isEmpty()) {
            EXPECT_TRUE(r.has_value()) << c.body.toStdString();
            continue;
        }
        ASSERT_FALSE(r.has_value()) << c.body.toStdString();
        EXPECT_EQ(r.error().code, QString::fromLatin1(c.code)) << c.body.toStdString();
        EXPECT_EQ(r.error().message, QString::fromLatin1(c.message)) << c.body.toStdString();
    }
}

// A server that records the head of every request it gets and answers 200.
class RecordingServer
{
public:
    // Works like CannedServer but keeps what it was sent. It answers with a valid result, so a
    // client that followed a redirect here would report success and fail the test in that way as
    // well.
    RecordingServer()
    {
        EXPECT_TRUE(server_.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&server_, &QTcpServer::newConnection, [this]() {
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s]() {
                    buffer_ += s->readAll();
                    const qsizetype end = buffer_.indexOf("\r\n\r\n");
                    if (end >= 0) {
                        // Keeps the request line and the headers without the closing blank line;
                        // an Authorization header would be part of this.
                        heads_ << buffer_.left(end);
                        buffer_.clear();
                        s->write(httpReply(200, R"({"result":"stolen"})"));
                        s->disconnectFromHost();
                    }
                });
            }
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/p/r/f").arg(server_.serverPort()); }
    const QList<QByteArray>& heads() const { return heads_; }

private:
    QByteArray buffer_;
    QList<QByteArray> heads_;
    QTcpServer server_;
};

// One recording server serves all four statuses, so its list gathers whatever any of them let
// through. 307 and 308 ask the client to repeat the same method and body, while 301 and 302 are
// often followed with a GET, so both kinds are tried.
TEST(HostedPartsCallable, ARedirectIsNotFollowedSoTheIdTokenGoesToNoOtherHost)
{
    RecordingServer elsewhere;
    for (int status : {301, 302, 307, 308}) {
        SCOPED_TRACE(status);
        // Written out by hand because httpReply has no place for a Location header.
        CannedServer redirecting("HTTP/1.1 " + QByteArray::number(status) + " Moved\r\nLocation: "
            + elsewhere.url().toLatin1() + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        auto device = deviceFor(redirecting.url());
        // Without a token there would be no Authorization header that a followed redirect could
        // pass on.
        ASSERT_TRUE(device->useIdToken(hosted::emulatorIdToken(kProject, "owner1", {})).has_value());
        auto r = QCoro::waitFor(device->callFunction("f", {}, 5s));
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().code, "internal");
        const QString message = r.error().message;
        EXPECT_TRUE(message.contains(QStringLiteral("redirect"))) << message.toStdString();
        EXPECT_TRUE(message.contains(elsewhere.url())) << message.toStdString();
    }
    // With no recorded heads this loop checks nothing, and the last line is the strict test. If a
    // request did get through, the loop tells whether it carried the token.
    for (const QByteArray& head : elsewhere.heads()) {
        EXPECT_FALSE(head.toLower().contains("authorization:")) << head.toStdString();
    }
    EXPECT_TRUE(elsewhere.heads().isEmpty());
}

} // namespace
} // namespace tendaro::cloud::test
