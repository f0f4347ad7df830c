// A second till on the first till's embedded backend, over the till link:
// the conformance suites through a real loopback connection, and what only
// the link has (its secret, its framing, a first till that goes away).

#include "../support/files_cannot_grow.h"
#include "cloud_conformance.h"

#include "cloud/link_protocol.h"
#include "cloud/link_server.h"
#include "cloud/remote_embedded_client.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtEndian>

#include <cmath>
#include <limits>

namespace tendaro::cloud::test {
namespace {

// A first till: the backend in memory and its link server, the link file in
// a temporary data folder.
struct FirstTill
{
    // GoogleTest's fatal assertions can't be used in a constructor, so a failed start is recorded
    // with EXPECT and leaves server null. A test that goes on to use server should check it first.
    FirstTill()
        : cloud(memoryCloud())
    {
        auto started = LinkServer::start(cloud.get(), linkFile());
        EXPECT_TRUE(started.has_value())
            << (started ? std::string() : started.error().toString().toStdString());
        if (started) {
            server = std::move(*started);
        }
    }

    // Worked out from the folder on each call and not taken from the server, so it still names the
    // right path after a test has destroyed the server.
    QString linkFile() const { return LinkServer::defaultLinkFilePath(folder.path()); }

    // Hands the client only the path of the link file, which is where it finds the port and the
    // secret. The session store is a borrowed pointer, so it has to outlive the client. The two
    // limits, 3 s to connect and 10 s for a request, keep a silent link from hanging a test.
    std::unique_ptr<RemoteEmbeddedClient> secondTill(SessionStore* sessions = nullptr) const
    {
        RemoteEmbeddedClient::Options o;
        o.linkFile = linkFile();
        o.sessionStore = sessions;
        o.connectTimeout = std::chrono::milliseconds(3000);
        o.requestTimeout = std::chrono::milliseconds(10000);
        return std::make_unique<RemoteEmbeddedClient>(o);
    }

    // The order of these members matters, because they are destroyed in reverse: first the server,
    // which was given a raw pointer to the cloud, then the cloud, and last the folder that holds
    // the link file.
    QTemporaryDir folder;
    std::unique_ptr<EmbeddedCloud> cloud;
    std::unique_ptr<LinkServer> server;
};

// Runs the shared suites with each device on the far side of a link, while the server-side calls
// go straight to the cloud in this process. A value that the link changed therefore shows up
// against data that never travelled over it.
class RemoteBackend : public ConformanceBackend
{
public:
    // An empty uid gives a device that is not signed in. Otherwise the token is minted directly on
    // the cloud and redeemed over the link, and a failed sign-in is reported and answered with
    // null, so that no suite runs on with a half-ready device.
    std::unique_ptr<CloudApi> device(const QString& uid, const FieldMap& claims) override
    {
        auto client = till_.secondTill();
        if (!uid.isEmpty()) {
            auto r = QCoro::waitFor(client->signInWithCustomToken(till_.cloud->mintCustomToken(uid, claims)));
            if (!r) {
                ADD_FAILURE() << r.error().toString().toStdString();
                return nullptr;
            }
        }
        return client;
    }
    CloudResult<void> serverSet(const QString& path, const FieldMap& data, SetOptions options) override
    {
        return till_.cloud->serverSet(path, data, options);
    }
    CloudResult<void> serverDelete(const QString& path) override { return till_.cloud->serverDelete(path); }
    std::optional<DocumentSnapshot> serverGet(const QString& path) override
    {
        return till_.cloud->serverGet(path);
    }
    // The cast is unchecked and holds only because device() creates nothing but
    // RemoteEmbeddedClient; a device from another backend must not be passed here. The change is
    // awaited, so the suite's next step starts after it has finished.
    void setOnline(CloudApi& device, bool online) override
    {
        auto r = QCoro::waitFor(static_cast<RemoteEmbeddedClient&>(device).setReachable(online));
        EXPECT_TRUE(r.has_value());
    }
    QString projectId() const override { return till_.cloud->options().projectId; }
    bool hasAppliedWrite(const QString& shopId, const QString& writeId) override
    {
        return till_.cloud->hasAppliedWrite(shopId, writeId);
    }

private:
    // All devices of one backend connect to this one till and so see the same data, while another
    // backend instance starts with a cloud of its own.
    FirstTill till_;
};

// A server function that never answers.
QCoro::Task<CloudResult<FieldValue>> neverAnswers()
{
    // The completion is local and is handed to nobody, so nothing can finish it and the coroutine
    // stays suspended at the co_await. Callers get an answer only from a deadline or a dropped
    // connection.
    const detail::Completion<CloudResult<FieldValue>> never;
    co_return co_await never;
}

BackendKind remote()
{
    // Passes a factory and not a finished backend, so that naming the test parameter opens no
    // server. The lambda spells out its return type because make_unique yields a pointer to the
    // derived class, while the suites take the base.
    return BackendKind{"RemoteEmbedded", {},
        []() -> std::unique_ptr<ConformanceBackend> { return std::make_unique<RemoteBackend>(); }};
}

// ---- values over the link --------------------------------------------------------

struct ValueCase
{
    // Shown by SCOPED_TRACE when a row fails, since all rows run through the same assertions.
    const char* name;
    FieldValue value;
};

TEST(TillLinkCodec, EveryKindOfValueComesBackExactly)
{
    // The keys are deliberately out of alphabetical order. QJsonObject keeps its keys sorted, so a
    // map sent as a plain object would come back as a, m, z instead of z, a, m.
    const FieldMap nested{{"z", 1}, {"a", FieldList{2.0, "x", nullptr}}, {"m", FieldMap{{"k", true}}}};
    // The rows are values that plain JSON numbers lose. The largest qint64, 9223372036854775807,
    // has no exact double; 2.0 and 2 look alike; 0.1 + 0.2 needs all its digits
    // (0.30000000000000004); infinity and NaN have no JSON form at all. The tagged-looking text
    // must stay text and not be read as the integer 1.
    const ValueCase cases[] = {
        {"null", FieldValue()},
        {"false", false},
        {"integer", qint64(42)},
        {"integer beyond a double", std::numeric_limits<qint64>::max()},
        {"smallest integer", std::numeric_limits<qint64>::min()},
        {"whole double", 2.0},
        {"negative zero", -0.0},
        {"double with every digit", 0.1 + 0.2},
        {"infinity", std::numeric_limits<double>::infinity()},
        {"minus infinity", -std::numeric_limits<double>::infinity()},
        {"NaN", std::numeric_limits<double>::quiet_NaN()},
        {"text", QStringLiteral("Sukari 1kg — ñ 😀")},
        {"text that looks tagged", QStringLiteral("{\"i\":\"1\"}")},
        {"timestamp with microseconds", Timestamp::fromMicros(1740981600123456)},
        {"timestamp before 1970", Timestamp::fromMicros(-5)},
        {"list", FieldList{1, 1.0, "1"}},
        {"map keeps its field order", nested},
        {"empty map", FieldMap{}},
        {"server timestamp", FieldValue::serverTimestamp()},
        {"integer increment", FieldValue::increment(qint64(-3))},
        {"double increment", FieldValue::increment(1.5)},
        {"array union", FieldValue::arrayUnion(FieldList{"a", 2})},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Through the text of a frame, as it travels.
        const QJsonObject wrapped{{QStringLiteral("v"), link::encodeValue(c.value)}};
        const QJsonObject read = QJsonDocument::fromJson(QJsonDocument(wrapped).toJson()).object();
        const auto back = link::decodeValue(read.value(QLatin1String("v")));
        ASSERT_TRUE(back.has_value());
        // The type is compared on its own so that an integer which returned as an equal double is
        // caught, whatever == makes of the pair.
        EXPECT_EQ(back->type(), c.value.type());
        EXPECT_EQ(back->debugText(), c.value.debugText());
        // Operations such as an increment are checked by type and debug text alone. For the NaN
        // row this comparison passes only if FieldValue counts NaN as equal to itself, which == on
        // plain doubles does not.
        if (!c.value.isOperation()) {
            EXPECT_EQ(*back, c.value);
        }
        // -0.0 == 0.0 is true, so a lost sign would slip past the comparison above; signbit tells
        // the two apart.
        if (c.value.isDouble() && c.value.toDouble() == 0) {
            EXPECT_EQ(std::signbit(back->toDouble()), std::signbit(c.value.toDouble()));
        }
        // Checks the order of the keys separately, so the test does not depend on whether map
        // equality takes order into account.
        if (c.value.isMap()) {
            EXPECT_EQ(back->toMap().keys(), c.value.toMap().keys());
        }
    }
}

// Each row breaks one rule of the encoding: a value without a tag, digits followed by a letter, a
// number where text is expected, a timestamp that is no number, a map entry without its value, an
// unknown tag, two tags at once, and an increment whose amount is not itself an encoded value.
TEST(TillLinkCodec, DamagedValuesAreRefused)
{
    const char* damaged[] = {
        R"({"v": 1})", // a bare number: integer or double?
        R"({"v": {"i": "12x"}})",
        R"({"v": {"i": 12}})",
        R"({"v": {"t": "soon"}})",
        R"({"v": {"m": [["k"]]}})",
        R"({"v": {"q": 1}})",
        R"({"v": {"i": "1", "d": "1"}})",
        R"({"v": {"inc": "1"}})",
    };
    for (const char* text : damaged) {
        SCOPED_TRACE(text);
        // Each row has to be valid JSON. A typing slip would make fromJson return a null document,
        // and the row would then test an undefined value instead of the damage it describes.
        const QJsonObject o = QJsonDocument::fromJson(text).object();
        EXPECT_FALSE(link::decodeValue(o.value(QLatin1String("v"))).has_value());
    }
}

TEST(TillLinkCodec, QueriesAndSnapshotsComeBackWhole)
{
    // Sets filters, an order, a cursor and a limit together, so that any of them dropped on the
    // way shows. The filters differ in operator and in kind of value, integer against timestamp,
    // so mixing them up shows too.
    const Query q = Query(QStringLiteral("businesses/s1/sales"))
                        .where(QStringLiteral("amount"), FilterOp::GreaterThanOrEqual, qint64(1000))
                        .where(QStringLiteral("day"), FilterOp::Equal, Timestamp::fromMicros(7))
                        .orderBy(QStringLiteral("amount"), Direction::Descending)
                        .startAfter(FieldList{qint64(5000), QStringLiteral("x")})
                        .limit(20);
    const auto back = link::decodeQuery(link::encodeQuery(q));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->collectionPath(), q.collectionPath());
    // The size is asserted fatally because the next lines index into the list; the checks on
    // orders, cursor and limit compare whole values and need no such guard.
    ASSERT_EQ(back->filters().size(), 2);
    EXPECT_EQ(back->filters()[0].op, FilterOp::GreaterThanOrEqual);
    EXPECT_EQ(back->filters()[1].value, FieldValue(Timestamp::fromMicros(7)));
    EXPECT_EQ(back->orders(), q.orders());
    EXPECT_EQ(back->cursor(), q.cursor());
    EXPECT_EQ(back->limitValue(), q.limitValue());

    // The two timestamps differ, 1 and 2 microseconds, so an encoding that swapped them would fail
    // the updateTime check below. The last flag is true so that a fromCache left at false is
    // noticed.
    DocumentSnapshot doc{QStringLiteral("a/b"), QStringLiteral("b"), true, FieldMap{{"n", 1}},
        Timestamp::fromMicros(1), Timestamp::fromMicros(2), true};
    QuerySnapshot snap;
    snap.documents = {doc};
    // The old index 3 points outside the one-document list on purpose: the codec has to carry the
    // position as given, without checking it against the documents.
    snap.changes = {DocumentChange{ChangeType::Modified, doc, 3, 0}};
    const auto snapBack = link::decodeQuerySnapshot(link::encodeQuerySnapshot(snap));
    ASSERT_TRUE(snapBack.has_value());
    ASSERT_EQ(snapBack->documents.size(), 1);
    EXPECT_EQ(snapBack->documents[0].data, doc.data);
    EXPECT_EQ(snapBack->documents[0].updateTime, doc.updateTime);
    EXPECT_TRUE(snapBack->documents[0].fromCache);
    ASSERT_EQ(snapBack->changes.size(), 1);
    EXPECT_EQ(snapBack->changes[0].type, ChangeType::Modified);
    EXPECT_EQ(snapBack->changes[0].oldIndex, 3);
}

// ---- the link ----------------------------------------------------------------------

TEST(TillLink, TheLinkFileIsTheOwnersOnlyAndGoesWithTheServer)
{
    FirstTill till;
    ASSERT_NE(till.server, nullptr);
    // Read while the server is running, because the file exists only for the server's lifetime.
    const QFileDevice::Permissions perms = QFile::permissions(till.linkFile());
    // Masks out the owner's bits, which may be whatever the server chose, and expects nothing to
    // remain: neither the group nor others may read or write the secret.
    EXPECT_EQ(perms
            & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup
                | QFileDevice::WriteOther),
        QFileDevice::Permissions());
    const auto link = link::readLinkFile(till.linkFile());
    ASSERT_TRUE(link.has_value());
    EXPECT_EQ(link->port, till.server->port());
    EXPECT_GE(link->secret.size(), 64);
    // Destroying the server is what removes the file, so a client that looks afterwards finds no
    // port that nobody listens on.
    till.server.reset();
    EXPECT_FALSE(QFile::exists(till.linkFile()));
}

#ifndef _WIN32
TEST(TillLink, ALinkFileThatCannotBeReplacedIsKeptAndNothingHalfWrittenIsLeft)
{
    using tendaro::test::FilesCannotGrow;
    QTemporaryDir folder;
    auto cloud = memoryCloud();
    const QString path = LinkServer::defaultLinkFilePath(folder.path());
    // Puts a readable older file in place first; without it the test could not tell a file that
    // was kept from one that was never written.
    ASSERT_TRUE(
        link::writeLinkFile(path, link::LinkFile{4242, QStringLiteral("an older secret")}).has_value());
    {
        // The guard lives only in this block, so the failing start runs under it while the checks
        // below and the second start do not.
        FilesCannotGrow full;
        const auto started = LinkServer::start(cloud.get(), path);
        EXPECT_FALSE(started.has_value());
    }
    const auto kept = link::readLinkFile(path);
    ASSERT_TRUE(kept.has_value()) << "the older file is kept";
    EXPECT_EQ(kept->port, 4242);
    EXPECT_EQ(kept->secret, QStringLiteral("an older secret"));
    // Hidden files are listed as well, so a temporary file with a leading dot left by the failed
    // write would also break the comparison.
    EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files | QDir::Hidden),
        QStringList{QStringLiteral("till-link.json")});

    // With room again the link starts and replaces it.
    const auto started = LinkServer::start(cloud.get(), path);
    ASSERT_TRUE(started.has_value());
    EXPECT_EQ(link::readLinkFile(path)->port, (*started)->port());
}
#endif

TEST(TillLink, TwoTillsHearEachOthersWrites)
{
    FirstTill till;
    // The shop's owner signs in with the shop's id.
    const FieldMap owner;
    // The first till's client attaches directly to the cloud and the second goes through the link,
    // so each assertion below compares both ways into one database.
    auto first = till.cloud->attachClient();
    ASSERT_TRUE(signIn(*till.cloud, *first, QStringLiteral("s1"), owner));
    auto second = till.secondTill();
    ASSERT_TRUE(QCoro::waitFor(
        second->signInWithCustomToken(till.cloud->mintCustomToken(QStringLiteral("s1"), owner)))
                    .has_value());

    const Query sales(QStringLiteral("businesses/s1/sales"));
    // Declared before the subscriptions, whose callbacks append to them by reference, so the lists
    // are destroyed after the subscriptions.
    QList<QuerySnapshot> heardByFirst;
    QList<QuerySnapshot> heardBySecond;
    Subscription a = first->listenQuery(sales, [&](const CloudResult<QuerySnapshot>& s) {
        // A fatal assertion inside a callback leaves only the callback, not the test. It still
        // keeps the next line from reading a snapshot out of an error.
        ASSERT_TRUE(s.has_value()) << s.error().toString().toStdString();
        heardByFirst.append(*s);
    });
    Subscription b = second->listenQuery(sales, [&](const CloudResult<QuerySnapshot>& s) {
        ASSERT_TRUE(s.has_value()) << s.error().toString().toStdString();
        heardBySecond.append(*s);
    });
    // Waits for both opening snapshots. From here on last() is valid on either list, and what
    // arrives later is a response to the writes below.
    ASSERT_TRUE(waitUntil([&] { return !heardByFirst.isEmpty() && !heardBySecond.isEmpty(); }));

    // The second till sells; the first hears it, with the values exact.
    const FieldMap sale{{"amount", qint64(3500)}, {"quantity", 1.0},
        {"at", Timestamp::fromMicros(1740981600000001)},
        {"items", FieldList{FieldMap{{"name", "Sukari 1kg"}}}}, {"createdAt", FieldValue::serverTimestamp()}};
    ok(QCoro::waitFor(second->setDocumentOnce(
        QStringLiteral("businesses/s1/sales/o1"), sale, SetOptions::replace(), QStringLiteral("w-o1"))));
    // Waits on the first till's listener and not on the write's own reply, since the two travel
    // separately and the reply says nothing about who has heard of the sale.
    ASSERT_TRUE(waitUntil([&] { return !heardByFirst.last().documents.isEmpty(); }));
    const FieldMap got = heardByFirst.last().documents[0].data;
    EXPECT_EQ(got.value(QStringLiteral("amount")), FieldValue(qint64(3500)));
    EXPECT_EQ(got.value(QStringLiteral("quantity")), FieldValue(1.0));
    EXPECT_EQ(got.value(QStringLiteral("at")), FieldValue(Timestamp::fromMicros(1740981600000001)));
    // The sale was sent with a server timestamp operation, so only the kind can be checked here:
    // the actual time is set when the write is applied.
    EXPECT_TRUE(got.value(QStringLiteral("createdAt")).isTimestamp());
    EXPECT_TRUE(till.cloud->hasAppliedWrite(QStringLiteral("s1"), QStringLiteral("w-o1")));

    // The first till sells; the second hears it.
    ok(QCoro::waitFor(first->setDocument(QStringLiteral("businesses/s1/sales/o2"),
        FieldMap{{"amount", qint64(7000)}}, SetOptions::replace())));
    ASSERT_TRUE(waitUntil([&] { return heardBySecond.last().documents.size() == 2; }));
    // The snapshot holds both sales, but its changes list only what is new since this listener's
    // previous snapshot: o2, and not o1 again.
    EXPECT_EQ(heardBySecond.last().changes.size(), 1);
    EXPECT_EQ(heardBySecond.last().changes[0].document.id, QStringLiteral("o2"));
    EXPECT_EQ(ok(QCoro::waitFor(second->count(sales))), 2);

    // Unsubscribed, the second till hears no more.
    const qsizetype heard = heardBySecond.size();
    b.cancel();
    ok(QCoro::waitFor(first->deleteDocument(QStringLiteral("businesses/s1/sales/o2"))));
    // The first till hearing the deletion shows that it has been published. Only then is the
    // second till given time to settle, so that a snapshot still under way would be counted and
    // the final check does not pass merely by being early.
    ASSERT_TRUE(waitUntil([&] { return heardByFirst.last().documents.size() == 1; }));
    settle(*second);
    EXPECT_EQ(heardBySecond.size(), heard);
}

TEST(TillLink, AWrongSecretIsRefused)
{
    FirstTill till;
    // The real file supplies the port, so the connection reaches the running server and the secret
    // is the one thing put to the test.
    auto link = link::readLinkFile(till.linkFile());
    ASSERT_TRUE(link.has_value());
    QTemporaryDir elsewhere;
    const QString forged = elsewhere.filePath(QStringLiteral("link.json"));
    // Overwrites the first character and keeps the length, so the refusal can't come from a length
    // check alone.
    ASSERT_TRUE(
        link::writeLinkFile(forged, link::LinkFile{link->port, QString(link->secret).replace(0, 1, u'x')})
            .has_value());
    RemoteEmbeddedClient::Options o;
    o.linkFile = forged;
    RemoteEmbeddedClient intruder(o);
    // A refused till fails an ordinary call with "unavailable", the same code as a till that is
    // gone. The word "refused" in the message is what tells the two apart, which is why the text
    // is checked as well.
    const auto r = QCoro::waitFor(intruder.getDocument(QStringLiteral("businesses/s1"), Source::Server));
    EXPECT_EQ(errorCode(r), QStringLiteral("unavailable"));
    EXPECT_TRUE(r.error().message.contains(QStringLiteral("refused"))) << r.error().message.toStdString();
    EXPECT_FALSE(intruder.isConnected());
    // Polled, because the server learns of or carries out the closing in its own turn of the event
    // loop, not by the time the client's call returns.
    EXPECT_TRUE(waitUntil([&] { return till.server->connectionCount() == 0; }));
}

// Speaks to the server by hand: what it does with frames that break the rules.
TEST(TillLink, BrokenStreamsAreClosed)
{
    FirstTill till;
    const auto link = link::readLinkFile(till.linkFile());
    ASSERT_TRUE(link.has_value());
    struct Case
    {
        const char* name;
        QByteArray bytes;
    };
    // Only the four-byte big-endian length is sent, one more than the limit, and no body follows.
    // The server has to refuse on the length alone; if it waited for the announced bytes, the
    // socket would stay open and the case would time out.
    QByteArray tooLong(4, '\0');
    qToBigEndian(static_cast<quint32>(link::kMaxFrameBytes + 1), tooLong.data());
    QByteArray notJson(4, '\0');
    // The length, 3, matches the three bytes that follow, so the framing is right and only the
    // content is wrong.
    qToBigEndian(quint32(3), notJson.data());
    notJson.append("abc");
    const Case cases[] = {
        {"a frame over the limit", tooLong},
        {"a frame that is not JSON", notJson},
        {"a request before the greeting",
            link::frame(
                QJsonObject{{QStringLiteral("id"), 1}, {QStringLiteral("op"), QStringLiteral("signOut")}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTcpSocket socket;
        // Each case needs a fresh connection, because the server is expected to close the one
        // before it.
        socket.connectToHost(QHostAddress::LocalHost, link->port);
        ASSERT_TRUE(socket.waitForConnected(3000));
        socket.write(c.bytes);
        bool closed = false;
        // Connecting after the write misses nothing: the close is noticed only once waitUntil lets
        // the event loop run.
        QObject::connect(&socket, &QTcpSocket::disconnected, [&] { closed = true; });
        EXPECT_TRUE(waitUntil([&] { return closed; }, 5000));
        // Also makes sure the next case starts from zero connections, so one case can't hide
        // another's leftover.
        EXPECT_TRUE(waitUntil([&] { return till.server->connectionCount() == 0; }, 5000));
    }
}

TEST(TillLink, AFirstTillThatGoesAwayFailsCallsAndItsListenersWait)
{
    FirstTill till;
    auto second = till.secondTill();
    ASSERT_TRUE(QCoro::waitFor(
        second->signInWithCustomToken(till.cloud->mintCustomToken(QStringLiteral("s1"), FieldMap{})))
                    .has_value());
    // Shared by both listeners in this test, so the single check at the end covers an error
    // delivered to either of them.
    std::optional<CloudError> ended;
    int heard = 0;
    Subscription listener = second->listenDocument(
        QStringLiteral("businesses/s1/products/p1"), [&](const CloudResult<DocumentSnapshot>& s) {
            if (s) {
                ++heard;
            } else {
                ended = s.error();
            }
        });
    // Nothing has written p1, yet its listener still gets one opening snapshot. Waiting for it
    // proves the listener was running before the connection is cut.
    ASSERT_TRUE(waitUntil([&] { return heard == 1; }));
    EXPECT_FALSE(second->cloudUnreachable());

    // A call in flight when the connection drops.
    bool started = false;
    // The flag is raised when the function starts at the first till, so the drop below hits a call
    // that has truly arrived and is waiting for its answer, not one still being sent.
    till.cloud->registerAsyncFunction(QStringLiteral("slow"), [&started](AuthContext, FieldMap) {
        started = true;
        return neverAnswers();
    });
    // Twenty seconds is far longer than the test needs, so the failure has to come from the
    // dropped connection; running out of time would give "deadline-exceeded" instead.
    auto inFlight = second->callFunction(QStringLiteral("slow"), {}, std::chrono::milliseconds(20000));
    ASSERT_TRUE(waitUntil([&] { return started; }));
    // Cuts the connections but leaves the server and its link file in place. The lasting outage
    // comes afterwards, when the server itself is destroyed.
    till.server->dropConnections();
    EXPECT_EQ(errorCode(QCoro::waitFor(std::move(inFlight))), QStringLiteral("unavailable"));

    // The first till's process ends: its server and link file are gone.
    till.server.reset();
    EXPECT_EQ(errorCode(QCoro::waitFor(second->getDocument(QStringLiteral("businesses/s1"), Source::Server))),
        QStringLiteral("unavailable"));
    // Signing in reports the same outage under its own code, "network-request-failed", where reads
    // and function calls say "unavailable". The token's text does not matter, as no server is
    // there to judge it.
    EXPECT_EQ(errorCode(QCoro::waitFor(second->signInWithCustomToken(QStringLiteral("t")))),
        QStringLiteral("network-request-failed"));
    EXPECT_TRUE(second->cloudUnreachable());
    // Listeners, the one it had and one started now, wait without an error.
    bool lateHeard = false;
    Subscription late = second->listenQuery(
        Query(QStringLiteral("businesses/s1/sales")), [&](const CloudResult<QuerySnapshot>& s) {
            if (s) {
                lateHeard = true;
            } else {
                ended = s.error();
            }
        });
    // Gives a wrongly sent error or snapshot the chance to arrive before its absence is checked.
    settle(*second);
    EXPECT_FALSE(ended.has_value());
    EXPECT_FALSE(lateHeard);
    // Still the one opening snapshot: losing the first till brings the listener neither an error
    // nor a made-up empty state.
    EXPECT_EQ(heard, 1);
}

// The first till stops and starts again over its own cloud folder while the
// second runs: the second's listeners start again with what changed meanwhile.
TEST(TillLink, AfterTheFirstTillRestartsTheSecondHearsItsSalesAgain)
{
    QTemporaryDir folder;
    // The path stays the same through the restart. It is all the second till knows of the first,
    // so the new server must write its link file where the second one looks.
    const QString linkFile = LinkServer::defaultLinkFilePath(folder.path());
    std::unique_ptr<EmbeddedCloud> cloud;
    std::unique_ptr<LinkServer> server;
    std::unique_ptr<EmbeddedClient> first;
    // Opens the same database file each time, so sales outlive the restart. The client belongs to
    // the cloud it was attached to, so a new one is made and signed in again. A failed assertion
    // leaves only this lambda, not the test.
    const auto openCloud = [&] {
        EmbeddedCloud::Options o;
        o.databasePath = QDir(folder.path()).filePath(QStringLiteral("cloud.db"));
        auto opened = EmbeddedCloud::open(o);
        ASSERT_TRUE(opened.has_value()) << opened.error().toString().toStdString();
        cloud = std::move(*opened);
        first = cloud->attachClient();
        ASSERT_TRUE(signIn(*cloud, *first, QStringLiteral("s1")));
    };
    // Kept apart from openCloud so that the test can change data after the database opens and
    // before the second till can connect.
    const auto startLink = [&] {
        auto started = LinkServer::start(cloud.get(), linkFile);
        ASSERT_TRUE(started.has_value());
        server = std::move(*started);
    };
    // Captures first by reference and so sells through whichever client is current, also after the
    // restart.
    const auto sell = [&](const QString& order) {
        ok(QCoro::waitFor(first->setDocument(QStringLiteral("businesses/s1/sales/") + order,
            FieldMap{{"amount", 100}}, SetOptions::replace())));
    };
    openCloud();
    startLink();

    RemoteEmbeddedClient::Options o;
    o.linkFile = linkFile;
    o.connectTimeout = std::chrono::milliseconds(3000);
    o.requestTimeout = std::chrono::milliseconds(10000);
    // Retries every 20 ms, so that the second till finds the restarted server quickly.
    o.reconnectInterval = std::chrono::milliseconds(20);
    RemoteEmbeddedClient second(o);
    ASSERT_TRUE(QCoro::waitFor(second.signInWithCustomToken(cloud->mintCustomToken(QStringLiteral("s1"), {})))
                    .has_value());
    QList<bool> reachability;
    // Stores the opposite of cloudUnreachable, so true means reachable. It is connected after the
    // sign-in, which keeps the first connection out of the list.
    QObject::connect(
        &second, &CloudApi::reachabilityChanged, [&] { reachability.append(!second.cloudUnreachable()); });
    QList<QuerySnapshot> heard;
    std::optional<CloudError> ended;
    Subscription sales = second.listenQuery(
        Query(QStringLiteral("businesses/s1/sales")), [&](const CloudResult<QuerySnapshot>& s) {
            if (s) {
                heard.append(*s);
            } else {
                ended = s.error();
            }
        });
    sell(QStringLiteral("o1"));
    sell(QStringLiteral("o2"));
    // The empty check comes first because last() on an empty list is not allowed.
    ASSERT_TRUE(waitUntil([&] { return !heard.isEmpty() && heard.last().documents.size() == 2; }));

    // The first till stops: the second says it cannot reach it.
    server.reset();
    // The client and the server go before the cloud, since both work on it and the server was
    // started with a raw pointer to it.
    first.reset();
    cloud.reset();
    ASSERT_TRUE(waitUntil([&] { return second.cloudUnreachable(); }));
    // One entry only: the retries that fail while the first till is down must not announce the
    // same outage again.
    EXPECT_EQ(reachability, QList<bool>{false});

    // It starts again; a sale was deleted before its link opened.
    openCloud();
    ok(cloud->serverDelete(QStringLiteral("businesses/s1/sales/o1")));
    startLink();
    ASSERT_TRUE(waitUntil([&] { return heard.last().documents.size() == 1; }));
    // The change is counted from what this listener heard before the outage: o1 and o2 then, o2
    // now, so one removal. A listener starting from nothing would have reported o2 as added
    // instead.
    EXPECT_EQ(heard.last().changes.size(), 1);
    EXPECT_EQ(heard.last().changes[0].type, ChangeType::Removed);
    EXPECT_EQ(heard.last().changes[0].document.id, QStringLiteral("o1"));
    EXPECT_FALSE(second.cloudUnreachable());
    EXPECT_EQ(reachability, (QList<bool>{false, true}));

    // Its next sale reaches the second till.
    sell(QStringLiteral("o3"));
    // o2 survived the restart and o3 joins it, which makes two documents and a single addition.
    ASSERT_TRUE(waitUntil([&] { return heard.last().documents.size() == 2; }));
    EXPECT_EQ(heard.last().changes.size(), 1);
    EXPECT_EQ(heard.last().changes[0].type, ChangeType::Added);
    EXPECT_EQ(heard.last().changes[0].document.id, QStringLiteral("o3"));
    EXPECT_FALSE(ended.has_value());
    server.reset();
}

// The welcome names the database that answers, before any listener hears
// from it: the same one after a restart, another one once it was made anew.
TEST(TillLink, TheSecondTillIsToldWhichDatabaseAnswersBeforeItHearsFromIt)
{
    QTemporaryDir folder;
    const QString linkFile = LinkServer::defaultLinkFilePath(folder.path());
    const QString db = QDir(folder.path()).filePath(QStringLiteral("cloud.db"));
    std::unique_ptr<EmbeddedCloud> cloud;
    std::unique_ptr<LinkServer> server;
    const auto start = [&] {
        // Database and link always start together here, and the file path is fixed, so whether the
        // database is the same one depends only on whether its files still exist.
        EmbeddedCloud::Options o;
        o.databasePath = db;
        auto opened = EmbeddedCloud::open(o);
        ASSERT_TRUE(opened.has_value()) << opened.error().toString().toStdString();
        cloud = std::move(*opened);
        auto started = LinkServer::start(cloud.get(), linkFile);
        ASSERT_TRUE(started.has_value());
        server = std::move(*started);
    };
    const auto stop = [&] {
        server.reset();
        cloud.reset();
    };
    // Asks the database that is open at the moment, so it may be called only between start and
    // stop, when cloud is not null.
    const auto identity = [&] { return cloud->generation().value().cloudId; };
    start();
    RemoteEmbeddedClient::Options o;
    o.linkFile = linkFile;
    o.connectTimeout = std::chrono::milliseconds(3000);
    o.requestTimeout = std::chrono::milliseconds(10000);
    o.reconnectInterval = std::chrono::milliseconds(20);
    RemoteEmbeddedClient second(o);
    EXPECT_FALSE(second.cloudCopy().has_value());
    // What the second till saw, in order: "copy <id>" or "heard".
    QStringList seen;
    // Connected before the first call, so that the very first announcement is recorded too and its
    // place before "heard" can be checked.
    QObject::connect(&second, &CloudApi::cloudCopyChanged,
        [&] { seen << QStringLiteral("copy ") + second.cloudCopy().value_or(QString()); });
    ASSERT_TRUE(QCoro::waitFor(second.signInWithCustomToken(cloud->mintCustomToken(QStringLiteral("s1"), {})))
                    .has_value());
    Subscription sales = second.listenQuery(
        Query(QStringLiteral("businesses/s1/sales")), [&](const CloudResult<QuerySnapshot>& snap) {
            seen << (snap ? QStringLiteral("heard") : QStringLiteral("error"));
        });
    ASSERT_TRUE(waitUntil([&] { return seen.contains(QStringLiteral("heard")); }));
    const QString first = identity();
    // Compares the whole list, so a second announcement, an error or a snapshot ahead of the name
    // would each fail it.
    EXPECT_EQ(seen, (QStringList{QStringLiteral("copy ") + first, QStringLiteral("heard")}));

    // Started again on the same database: nothing new to tell.
    stop();
    // Without this wait, the wait for reachability after the restart could be met by the old
    // connection, before the second till has noticed that it ended.
    ASSERT_TRUE(waitUntil([&] { return second.cloudUnreachable(); }));
    start();
    ASSERT_TRUE(waitUntil([&] { return !second.cloudUnreachable(); }));
    EXPECT_EQ(identity(), first);
    EXPECT_EQ(second.cloudCopy().value_or(QString()), first);

    // Made anew (its files gone): another name, told before the listener
    // hears from it.
    stop();
    ASSERT_TRUE(waitUntil([&] { return second.cloudUnreachable(); }));
    // SQLite may keep recent commits in the -wal file and its index in -shm. All three have to go,
    // or the new database would start beside leftovers of the old one.
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        QFile::remove(db + suffix);
    }
    // Cleared while the first till is down, so the first entry afterwards comes from the new
    // database.
    seen.clear();
    start();
    // value_or(first) keeps the wait going while no name is known as well as while the old one
    // still stands.
    ASSERT_TRUE(waitUntil([&] { return second.cloudCopy().value_or(first) != first; }));
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_NE(identity(), first);
    EXPECT_EQ(seen.front(), QStringLiteral("copy ") + identity());
    EXPECT_EQ(second.cloudCopy().value_or(QString()), identity());
    sales.cancel();
    server.reset();
}

// The same database put back from a copy taken earlier keeps its identity,
// but the second till knows it for an older one: the run it heard ended
// before the count it heard. Started again whole, or writing on after the
// put-back, changes neither answer.
TEST(TillLink, TheSecondTillTellsADatabasePutBackFromAnEarlierCopy)
{
    QTemporaryDir folder;
    QTemporaryDir backup;
    const QString linkFile = LinkServer::defaultLinkFilePath(folder.path());
    const QString db = QDir(folder.path()).filePath(QStringLiteral("cloud.db"));
    std::unique_ptr<EmbeddedCloud> cloud;
    std::unique_ptr<LinkServer> server;
    const auto start = [&] {
        EmbeddedCloud::Options o;
        o.databasePath = db;
        auto opened = EmbeddedCloud::open(o);
        ASSERT_TRUE(opened.has_value()) << opened.error().toString().toStdString();
        cloud = std::move(*opened);
        auto started = LinkServer::start(cloud.get(), linkFile);
        ASSERT_TRUE(started.has_value());
        server = std::move(*started);
    };
    const auto stop = [&] {
        server.reset();
        cloud.reset();
    };
    // Runs on through the whole test and is not set back with the database, so each sale gets a
    // new document: after the put-back the next sales are o6 to o15, and none overwrites o1 or o2.
    int sold = 0;
    const auto sell = [&](int count) {
        for (int i = 0; i < count; ++i) {
            ASSERT_TRUE(cloud
                            ->serverSet(QStringLiteral("businesses/s1/sales/o%1").arg(++sold),
                                FieldMap{{"total", 1000}}, {})
                            .has_value());
        }
    };
    start();
    RemoteEmbeddedClient::Options o;
    o.linkFile = linkFile;
    o.connectTimeout = std::chrono::milliseconds(3000);
    o.requestTimeout = std::chrono::milliseconds(10000);
    o.reconnectInterval = std::chrono::milliseconds(20);
    RemoteEmbeddedClient second(o);
    EXPECT_FALSE(second.commitsHeard().has_value()) << "nothing told before the first connection";
    ASSERT_TRUE(QCoro::waitFor(second.signInWithCustomToken(cloud->mintCustomToken(QStringLiteral("s1"), {})))
                    .has_value());
    qsizetype heardSales = 0;
    // An error sets the count to -1, which matches none of the waits below and so makes the test
    // fail instead of passing on an old count.
    Subscription sales = second.listenQuery(Query(QStringLiteral("businesses/s1/sales")),
        [&](const CloudResult<QuerySnapshot>& snap) { heardSales = snap ? snap->documents.size() : -1; });
    sell(2);
    ASSERT_TRUE(waitUntil([&] { return heardSales == 2; }));
    // Only cloud.db is copied, so the first two sales must be in that file and not still in the
    // -wal beside it. The checkpoint has to come before the copy.
    ASSERT_TRUE(cloud->checkpoint().has_value());
    ASSERT_TRUE(QFile::copy(db, backup.filePath(QStringLiteral("cloud.db"))));
    sell(3);
    ASSERT_TRUE(waitUntil([&] { return heardSales == 5; }));
    const std::optional<QString> heard = second.commitsHeard();
    ASSERT_TRUE(heard.has_value());
    // Two and three sales, each a commit of its own, make five. The part before the colon is not
    // checked here, only that it differs after the restart.
    EXPECT_TRUE(heard->endsWith(QStringLiteral(":5"))) << heard->toStdString();
    EXPECT_FALSE(second.isBehind(*heard));

    // Started again on the whole database: a new run, nothing missing.
    int told = 0;
    // Connected only now, so that told counts from the first restart and leaves out the opening
    // connection.
    QObject::connect(&second, &CloudApi::cloudCopyChanged, [&] { ++told; });
    stop();
    ASSERT_TRUE(waitUntil([&] { return second.cloudUnreachable(); }));
    start();
    ASSERT_TRUE(waitUntil([&] { return told == 1; })) << "a new run is news";
    EXPECT_NE(second.commitsHeard(), heard);
    // The restarted database still holds all five commits, so although the run is new, nothing
    // that was heard is missing.
    EXPECT_FALSE(second.isBehind(*heard));

    // Put back from the copy taken after two of the five sales.
    stop();
    ASSERT_TRUE(waitUntil([&] { return second.cloudUnreachable(); }));
    // Read while the first till is down: the client still answers with the last name it was told.
    const QString identity = second.cloudCopy().value_or(QString());
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        QFile::remove(db + suffix);
    }
    // QFile::copy does not overwrite an existing file, so the removal above is needed for this
    // step as well.
    ASSERT_TRUE(QFile::copy(backup.filePath(QStringLiteral("cloud.db")), db));
    start();
    ASSERT_TRUE(waitUntil([&] { return told == 2; }));
    EXPECT_EQ(second.cloudCopy().value_or(QString()), identity) << "the same database, by its identity";
    // The copy ended after two commits and the second till had heard five, so three it knew of are
    // gone.
    EXPECT_TRUE(second.isBehind(*heard));
    sell(10);
    ASSERT_TRUE(waitUntil([&] { return heardSales == 12; }));
    // By now there are 2 + 10 = 12 sales, more than the five heard. Comparing counts alone would
    // call the database up to date, so the answer has to depend on where the earlier run ended.
    EXPECT_TRUE(second.isBehind(*heard)) << "more commits since do not make up for the ones lost";
    EXPECT_FALSE(second.isBehind(*second.commitsHeard()));
    sales.cancel();
    server.reset();
}

// A second till's sale that the first till's old cloud applied, its answer
// lost on the way back, is sent again over the link once the first till has
// rebuilt its cloud from an older copy: it is applied once, not twice.
TEST(TillLink, ASaleWhoseAnswerWasLostIsAppliedOnceAcrossARebuild)
{
    QTemporaryDir folder;
    const QString linkFile = LinkServer::defaultLinkFilePath(folder.path());
    const QString path = EmbeddedCloud::defaultDatabasePath(folder.path());
    const QString product = QStringLiteral("businesses/s1/products/p1");
    // An increment shows a repeated write where a plain value would not: applied once, 40 becomes
    // 38; applied twice, 36.
    const FieldMap sale{{"stock", FieldValue::increment(qint64{-2})}};
    // Reads straight from the cloud, past the link, and assumes the product exists: it uses the
    // snapshot without checking for one.
    const auto stock = [&](EmbeddedCloud& cloud) { return cloud.serverGet(product)->data.value("stock"); };
    // Returns a pointer, so it can't use a fatal assertion; on failure it returns null and each
    // caller asserts on that.
    const auto startLink = [&](EmbeddedCloud& cloud) {
        auto started = LinkServer::start(&cloud, linkFile);
        EXPECT_TRUE(started.has_value());
        return started ? std::move(*started) : nullptr;
    };
    RemoteEmbeddedClient::Options o;
    o.linkFile = linkFile;
    o.connectTimeout = std::chrono::milliseconds(3000);
    o.requestTimeout = std::chrono::milliseconds(10000);
    o.reconnectInterval = std::chrono::milliseconds(20);
    // Lives outside the block below, so the same client that lost the answer is the one that sends
    // the sale again.
    RemoteEmbeddedClient second(o);
    {
        // The block's end destroys the server and then the old cloud, so the database is closed
        // before the same path is opened again.
        auto old = EmbeddedCloud::open(EmbeddedCloud::Options{path});
        ASSERT_TRUE(old.has_value());
        ok((*old)->serverSet(product, FieldMap{{"name", "Sukari"}, {"stock", qint64{40}}}, {}));
        auto server = startLink(**old);
        ASSERT_TRUE(server);
        ASSERT_TRUE(
            QCoro::waitFor(second.signInWithCustomToken((*old)->mintCustomToken(QStringLiteral("s1"), {})))
                .has_value());
        (*old)->loseWriteRepliesForTesting(1);
        // The write is applied, 40 - 2 = 38, but the caller sees a failure and can't know that.
        // The id "w-sale" is what lets the same sale be recognised when it is sent again.
        const auto lost
            = QCoro::waitFor(second.setDocumentOnce(product, sale, SetOptions::mergeFields(), "w-sale"));
        ASSERT_FALSE(lost.has_value()) << "the answer was lost";
        EXPECT_EQ(stock(**old), FieldValue(qint64{38}));
    }
    ASSERT_TRUE(waitUntil([&] { return second.cloudUnreachable(); }));

    auto reopened = EmbeddedCloud::open(EmbeddedCloud::Options{path});
    ASSERT_TRUE(reopened.has_value());
    auto rebuilt = EmbeddedCloud::replaceOlderCopy(std::move(*reopened));
    ASSERT_TRUE(rebuilt.has_value());
    EmbeddedCloud& cloud = **rebuilt;
    // The first till's books took the sale from the old cloud: 38.
    ASSERT_TRUE(cloud
                    .serverRestore({}, {{product, FieldMap{{"name", "Sukari"}, {"stock", qint64{38}}}}},
                        cloud.damagedCopy())
                    .has_value());
    // Started only after the restore, so that the second till can't connect to a database that
    // does not have its product yet.
    auto server = startLink(cloud);
    ASSERT_TRUE(server);
    // A linked till's sign-in is not taken into a rebuilt database: it signs in again.
    ASSERT_TRUE(QCoro::waitFor(second.signInWithCustomToken(cloud.mintCustomToken(QStringLiteral("s1"), {})))
                    .has_value());
    // Same id, same data: the call succeeds although nothing is changed, which is what a till
    // repeating an unanswered sale needs to hear.
    ok(QCoro::waitFor(second.setDocumentOnce(product, sale, SetOptions::mergeFields(), "w-sale")));
    EXPECT_EQ(stock(cloud), FieldValue(qint64{38})) << "not counted twice";
    // A new id does count, 38 - 2 = 36. This shows that the unchanged stock before it came from
    // recognising the id and not from writes being ignored.
    ok(QCoro::waitFor(second.setDocumentOnce(product, sale, SetOptions::mergeFields(), "w-next")));
    EXPECT_EQ(stock(cloud), FieldValue(qint64{36}));
    server.reset();
}

TEST(TillLink, FunctionsAndCustomTokenSignInWorkOverIt)
{
    FirstTill till;
    // Answers with who is calling and what was sent, so one function can show that the sign-in and
    // the arguments both reach the first till.
    till.cloud->registerFunction(
        QStringLiteral("whoAmI"), [](const AuthContext& caller, const FieldMap& data) {
            if (!caller.signedIn) {
                return CloudResult<FieldValue>(tl::make_unexpected(makeError(
                    code::kUnauthenticated, QStringLiteral("Sign in first."), FieldMap{{"hint", 1}})));
            }
            return CloudResult<FieldValue>(FieldMap{{"uid", caller.uid}, {"echo", FieldValue(data)}});
        });
    // Declared before the clients that get its address, so it is destroyed after them.
    MemorySessionStore sessions;
    auto second = till.secondTill(&sessions);

    // Anonymous: the function's own refusal, with its details.
    const auto refused
        = QCoro::waitFor(second->callFunction(QStringLiteral("whoAmI"), {}, std::chrono::milliseconds(5000)));
    // Fatal, because the next line reads the error, which exists only if the call failed.
    ASSERT_EQ(errorCode(refused), QStringLiteral("unauthenticated"));
    EXPECT_EQ(refused.error().details, FieldValue(FieldMap{{"hint", 1}}));
    EXPECT_EQ(errorCode(QCoro::waitFor(
                  second->callFunction(QStringLiteral("nothing"), {}, std::chrono::milliseconds(5000)))),
        QStringLiteral("not-found"));
    EXPECT_EQ(errorCode(QCoro::waitFor(second->signInWithCustomToken(QStringLiteral("forged")))),
        QStringLiteral("invalid-custom-token"));

    QList<std::optional<CloudUser>> states;
    // Subscribed after the refused sign-in and before the good one, so the list should hold
    // exactly two states: nobody, then the seller.
    Subscription auth
        = second->onAuthStateChanged([&](const std::optional<CloudUser>& u) { states.append(u); });
    const FieldMap claims{{"role", "seller"}, {"shopId", "s1"}, {"sellerId", "k1"}};
    const auto user = QCoro::waitFor(
        second->signInWithCustomToken(till.cloud->mintCustomToken(QStringLiteral("seller-k1"), claims)));
    ASSERT_TRUE(user.has_value());
    EXPECT_EQ(user->uid, QStringLiteral("seller-k1"));
    EXPECT_EQ(second->currentUser(), user.value());
    EXPECT_EQ(
        ok(QCoro::waitFor(second->idTokenClaims())).value(QStringLiteral("sellerId")), FieldValue("k1"));
    // 1 as an integer and 1.0 as a double, to see that each keeps its kind on the way there and
    // back.
    const FieldMap data{{"n", qint64(1)}, {"d", 1.0}};
    const FieldValue answer = ok(QCoro::waitFor(
        second->callFunction(QStringLiteral("whoAmI"), data, std::chrono::milliseconds(5000))));
    EXPECT_EQ(answer.toMap().value(QStringLiteral("uid")), FieldValue("seller-k1"));
    EXPECT_EQ(answer.toMap().value(QStringLiteral("echo")), FieldValue(data));
    ASSERT_TRUE(waitUntil([&] { return states.size() == 2; }));
    EXPECT_EQ(states[0], std::nullopt);
    EXPECT_EQ(states[1], user.value());

    // The sign-in is kept: a restarted second till is still the seller.
    ASSERT_TRUE(waitUntil([&] { return sessions.load().has_value(); }));
    // The old client is gone before the new one is made, so the session store is the only thing
    // that passes from one to the other.
    second.reset();
    auto again = till.secondTill(&sessions);
    // Nothing is awaited before this check, so the user has to come from the stored session and
    // not from an answer of the first till.
    EXPECT_EQ(again->currentUser(), user.value());
    EXPECT_EQ(ok(QCoro::waitFor(again->idTokenClaims())).value(QStringLiteral("role")), FieldValue("seller"));

    // Signing out there ends it at the first till too.
    ok(QCoro::waitFor(again->signOut()));
    EXPECT_EQ(again->currentUser(), std::nullopt);
    EXPECT_EQ(errorCode(QCoro::waitFor(again->idTokenClaims())), QStringLiteral("unauthenticated"));
    // The store has to be emptied too; otherwise the next client made with it would start signed
    // in again.
    ASSERT_TRUE(waitUntil([&] { return !sessions.load().has_value(); }));
}

TEST(TillLink, ACallThatIsNotAnsweredInTimeExceedsItsDeadline)
{
    FirstTill till;
    till.cloud->registerAsyncFunction(
        QStringLiteral("never"), [](AuthContext, FieldMap) { return neverAnswers(); });
    auto second = till.secondTill();
    // The call's own limit of 200 ms is far below the client's 10 s for requests, so it is the one
    // that decides. The connection stays up throughout, hence "deadline-exceeded" and not
    // "unavailable".
    const auto r
        = QCoro::waitFor(second->callFunction(QStringLiteral("never"), {}, std::chrono::milliseconds(200)));
    EXPECT_EQ(errorCode(r), QStringLiteral("deadline-exceeded"));
}

} // namespace

// Each suite has to be named here to run over the link; one that is added to the conformance
// header gets no remote run until it has a line of its own. backendName supplies the readable part
// of the test names.
INSTANTIATE_TEST_SUITE_P(RemoteEmbedded, DocumentConformance, ::testing::Values(remote()), backendName);
INSTANTIATE_TEST_SUITE_P(RemoteEmbedded, ListenerConformance, ::testing::Values(remote()), backendName);
INSTANTIATE_TEST_SUITE_P(RemoteEmbedded, SecurityRules, ::testing::Values(remote()), backendName);
INSTANTIATE_TEST_SUITE_P(RemoteEmbedded, WriteOnceConformance, ::testing::Values(remote()), backendName);

} // namespace tendaro::cloud::test
