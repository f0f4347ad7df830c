// The hosted backend against the emulator, where it differs from the
// embedded one: the network between them (through a proxy that loses
// replies or goes offline) and the threads that carry its calls.

#include "../cloud_conformance.h"
#include "fault_proxy.h"
#include "firestore_emulator.h"

#include "cloud/hosted/hosted_cloud.h"
#include "cloud/hosted/id_token.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tendaro::cloud::test {
namespace {

using hosted::HostedCloud;

// Lies in the shop whose id equals the uid of the fixture's token, owner1.
const QString kStock = QStringLiteral("businesses/owner1/products/p1");

// Gives each test its own project in the shared emulator, so tests do not see each other's
// documents. The administrator talks to the emulator directly and the devices go through the
// proxy, so a fault set on the proxy hits only the device.
class HostedEmulator : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString reason = FirestoreEmulator::unavailableReason();
        if (!reason.isEmpty()) {
            GTEST_SKIP() << reason.toStdString();
        }
        const QString failure = FirestoreEmulator::ensureStarted();
        ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
        static int counter = 0;
        // The second test of process 4321 gets demo-hosted-4321-2.
        projectId_
            = QStringLiteral("demo-hosted-%1-%2").arg(QCoreApplication::applicationPid()).arg(++counter);
        // The part after the colon of the endpoint is the port the proxy forwards to.
        const quint16 port = FirestoreEmulator::endpoint().section(QLatin1Char(':'), 1).toUShort();
        proxy_ = std::make_unique<FaultProxy>(port);
        ASSERT_TRUE(proxy_->isListening());
        admin_ = std::make_unique<HostedCloud>(options(FirestoreEmulator::endpoint()));
        ok(admin_->useEmulatorAdmin());
        // Made after projectId_ is set, because the token is bound to the project.
        token = hosted::emulatorIdToken(projectId_, "owner1", {});
    }

    HostedCloud::Options options(const QString& endpoint) const
    {
        HostedCloud::Options o;
        o.projectId = projectId_;
        o.endpoint = endpoint;
        o.emulator = true;
        // Back online, try again soon.
        o.maxRetryDelay = std::chrono::milliseconds(1000);
        return o;
    }

    // A device of the shop's owner that reaches the emulator through the proxy.
    std::unique_ptr<HostedCloud> ownerBehindProxy()
    {
        auto d = std::make_unique<HostedCloud>(options(proxy_->endpoint()));
        // EXPECT and not ASSERT, which cannot be used in a function that returns a value.
        EXPECT_TRUE(d->useIdToken(token).has_value());
        return d;
    }

    // An owner's device behind the proxy that keeps its cache in this file.
    HostedCloud::Options withCacheFile(const QString& cachePath) const
    {
        HostedCloud::Options o = options(proxy_->endpoint());
        o.cachePath = cachePath;
        return o;
    }

    // The owner stocks kStock once on such a device and reads the products
    // back from the server; then the device closes.
    void stockOnce(const HostedCloud::Options& o)
    {
        // Lives only until the end of this function, so the next device finds a file whose first
        // user has closed.
        HostedCloud device(o);
        // A failing ASSERT leaves only this helper, which is why callers wrap it in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(device.useIdToken(token).has_value());
        ok(QCoro::waitFor(device.setDocument(kStock, {{"name", "Unga"}, {"stock", 4}}, SetOptions{})));
        (void)ok(QCoro::waitFor(device.getQuery(Query("businesses/owner1/products"), Source::Server)));
    }

    // Asks the server past the proxy, so it works even while the device is cut off. -999 stands
    // for a missing document or a failed read and cannot be mistaken for the -2, 2 and 6 the test
    // expects.
    qint64 stock()
    {
        const auto snap = QCoro::waitFor(admin_->getDocument(kStock, Source::Server));
        return snap && snap->exists ? snap->data.value("stock").toInteger() : -999;
    }

    QString projectId_;
    QString token; // the owner's
    std::unique_ptr<FaultProxy> proxy_;
    std::unique_ptr<HostedCloud> admin_;
};

// An increment is used because applying it twice would show: from 10, one sale leaves 6 and two
// leave 2.
TEST_F(HostedEmulator, ALostReplyCommitsTheWriteAndTheRetryIsConfirmedWithoutApplyingIt)
{
    auto device = ownerBehindProxy();
    ok(QCoro::waitFor(admin_->setDocument(kStock, {{"stock", 10}}, SetOptions{})));
    const FieldMap sale{{"stock", FieldValue::increment(qint64{-4})}};

    // The next reply through the proxy is the one to this sale, since the administrator's traffic
    // does not pass there.
    proxy_->loseNextReply();
    EXPECT_EQ(
        errorCode(QCoro::waitFor(device->setDocumentOnce(kStock, sale, SetOptions::mergeFields(), "lost-1"))),
        "unavailable");
    EXPECT_EQ(proxy_->lostReplies(), 1);
    EXPECT_EQ(stock(), 6) << "committed although the caller heard a failure";

    // The same id as the lost call, so it is recognised as already made.
    ok(QCoro::waitFor(device->setDocumentOnce(kStock, sale, SetOptions::mergeFields(), "lost-1")));
    EXPECT_EQ(stock(), 6) << "the retry was confirmed without applying the write again";
    // A new id is a new sale, even with the same data: 6 - 4 = 2.
    ok(QCoro::waitFor(device->setDocumentOnce(kStock, sale, SetOptions::mergeFields(), "lost-2")));
    EXPECT_EQ(stock(), 2);

    // A plain write whose reply is lost is simply applied again when retried.
    proxy_->loseNextReply();
    EXPECT_EQ(errorCode(QCoro::waitFor(device->setDocument(kStock, sale, SetOptions::mergeFields()))),
        "unavailable");
    // The one call above was committed although it reported a failure: 2 - 4 = -2. This write
    // carries no id by which a repeat could be recognised.
    EXPECT_EQ(stock(), -2);
}

// Goes from online to offline and back with one device. The write made first is what its cache can
// answer with later.
TEST_F(HostedEmulator, OfflineCallsFailWithUnavailableAndListenersAnswerFromTheCacheUntilBack)
{
    auto device = ownerBehindProxy();
    ok(QCoro::waitFor(device->setDocument(kStock, {{"name", "Unga"}}, SetOptions{})));
    proxy_->setOnline(false);

    EXPECT_EQ(errorCode(QCoro::waitFor(device->getDocument(kStock, Source::Server))), "unavailable");
    EXPECT_EQ(
        errorCode(QCoro::waitFor(device->setDocument(kStock, {{"a", 1}}, SetOptions{}))), "unavailable");
    EXPECT_EQ(errorCode(QCoro::waitFor(device->count(Query("businesses/owner1/products")))), "unavailable");
    // The refused write just above must not show here: the name is still the one written while
    // online.
    EXPECT_EQ(
        ok(QCoro::waitFor(device->getDocument(kStock, Source::Cache))).data.value("name"), FieldValue("Unga"))
        << "the cache keeps what this device wrote";
    EXPECT_TRUE(device->currentUser().has_value()) << "being offline does not sign out";

    // Declared before the subscription and so destroyed after it, because the callback refers to
    // it.
    QList<CloudResult<QuerySnapshot>> events;
    Subscription sub = device->listenQuery(
        Query("businesses/owner1/products"), [&](const CloudResult<QuerySnapshot>& r) { events.append(r); });
    ASSERT_TRUE(waitUntil([&]() { return !events.isEmpty(); }));
    ASSERT_TRUE(events[0].has_value());
    EXPECT_TRUE(events[0]->fromCache);
    ASSERT_EQ(events[0]->documents.size(), 1);

    // Changed meanwhile on the server; heard once the device is back.
    ok(QCoro::waitFor(admin_->setDocument(kStock, {{"name", "Mchele"}}, SetOptions{})));
    // The proxy comes back only after the administrator's write, so the device hears the new state
    // in one event.
    proxy_->setOnline(true);
    ASSERT_TRUE(waitUntil([&]() { return events.size() >= 2; }));
    ASSERT_TRUE(events[1].has_value()) << events[1].error().toString().toStdString();
    EXPECT_FALSE(events[1]->fromCache);
    ASSERT_EQ(events[1]->changes.size(), 1);
    // Modified and not Added, because the listener had already delivered this product from the
    // cache.
    EXPECT_EQ(events[1]->changes[0].type, ChangeType::Modified);
    EXPECT_EQ(events[1]->documents.at(0).data.value("name"), FieldValue("Mchele"));
}

TEST_F(HostedEmulator, TheCacheFileServesADeviceStartedOffline)
{
    // Declared before the devices, so the folder is removed only after they have closed their
    // files.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The cloud folder does not exist yet, so the device has to create it for its file.
    const HostedCloud::Options o = withCacheFile(dir.filePath("cloud/hosted_cache.db"));
    ASSERT_NO_FATAL_FAILURE(stockOnce(o));
    // Cut off before the second device exists, so whatever that device reads can only come from
    // the file.
    proxy_->setOnline(false);
    HostedCloud restarted(o);
    ASSERT_TRUE(restarted.useIdToken(token).has_value());
    EXPECT_EQ(
        ok(QCoro::waitFor(restarted.getDocument(kStock, Source::Cache))).data.value("stock"), FieldValue(4));
    QList<CloudResult<QuerySnapshot>> events;
    Subscription sub = restarted.listenQuery(
        Query("businesses/owner1/products"), [&](const CloudResult<QuerySnapshot>& r) { events.append(r); });
    ASSERT_TRUE(waitUntil([&]() { return !events.isEmpty(); }));
    ASSERT_TRUE(events[0].has_value());
    EXPECT_TRUE(events[0]->fromCache);
    ASSERT_EQ(events[0]->documents.size(), 1);
    EXPECT_EQ(events[0]->documents[0].data.value("name"), FieldValue("Unga"));

    // With persistence turned off, the file is neither read nor written.
    HostedCloud forgetful(o);
    // Applied before the device is used. The read below is the one that gave 4 on the restarted
    // device, so a failure shows that the file was left alone.
    ok(forgetful.applyDatabaseSettings(DatabaseSettings{false, 104857600}));
    ASSERT_TRUE(forgetful.useIdToken(token).has_value());
    EXPECT_EQ(errorCode(QCoro::waitFor(forgetful.getDocument(kStock, Source::Cache))), "unavailable");
}

// Writes more than the limit allows, then checks which documents are left in the cache.
TEST_F(HostedEmulator, TheCacheFileKeepsToTheSizeOfTheDatabaseSettings)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const HostedCloud::Options o = withCacheFile(dir.filePath("hosted_cache.db"));
    ASSERT_NO_FATAL_FAILURE(stockOnce(o));
    // Under the smallest size, a file that grows larger keeps only what was used last.
    HostedCloud small(o);
    ok(small.applyDatabaseSettings(DatabaseSettings{true, 1048576}));
    ASSERT_TRUE(small.useIdToken(token).has_value());
    // Shows that the product is in the cache to begin with, so its absence later means it was
    // dropped.
    ok(QCoro::waitFor(small.getDocument(kStock, Source::Cache)));
    const QString bulk(200000, QLatin1Char('x'));
    // Eight notes of 200000 characters make 1600000, and at most five fit into 1048576 bytes. The
    // oldest have to go: the product and big0 are checked as gone, big7 as kept.
    for (int i = 0; i < 8; ++i) {
        ok(QCoro::waitFor(small.setDocument(
            QStringLiteral("businesses/owner1/products/big%1").arg(i), {{"note", bulk}}, SetOptions{})));
    }
    EXPECT_EQ(errorCode(QCoro::waitFor(small.getDocument(kStock, Source::Cache))), "unavailable");
    EXPECT_EQ(errorCode(QCoro::waitFor(small.getDocument("businesses/owner1/products/big0", Source::Cache))),
        "unavailable");
    ok(QCoro::waitFor(small.getDocument("businesses/owner1/products/big7", Source::Cache)));
}

// The device is destroyed while writes are unanswered and both kinds of listener are open.
TEST_F(HostedEmulator, ADeviceClosedWithCallsAndListenersUnderWayStopsCleanly)
{
    int heard = 0;
    {
        auto device = ownerBehindProxy();
        for (int i = 0; i < 5; ++i) {
            // The task is dropped without waiting, so the write is still under way when the device
            // closes.
            auto write = device->setDocument(
                QStringLiteral("businesses/owner1/products/q%1").arg(i), {{"n", i}}, SetOptions{});
            Q_UNUSED(write);
        }
        Subscription sub = device->listenQuery(
            Query("businesses/owner1/products"), [&](const CloudResult<QuerySnapshot>&) { ++heard; });
        Subscription doc
            = device->listenDocument(kStock, [&](const CloudResult<DocumentSnapshot>&) { ++heard; });
        device.reset();
        // The handles outlive the device: cancelling them is harmless.
    }
    // Events may or may not have arrived before the device closed, so only a rise after this point
    // counts.
    const int before = heard;
    // This write matches both listeners and would reach them if either were still alive.
    ok(QCoro::waitFor(admin_->setDocument(kStock, {{"stock", 1}}, SetOptions{})));
    settle(*admin_);
    EXPECT_EQ(heard, before) << "nothing is delivered for a closed device";
}

TEST_F(HostedEmulator, ListenersFollowTheSignedInUser)
{
    auto device = ownerBehindProxy();
    QList<CloudResult<QuerySnapshot>> events;
    Subscription sub = device->listenQuery(
        Query("businesses/owner1/products"), [&](const CloudResult<QuerySnapshot>& r) { events.append(r); });
    // The first event, a still empty list, is awaited before the token changes, so that events[1]
    // belongs to what follows.
    ASSERT_TRUE(waitUntil([&]() { return !events.isEmpty(); }));
    ASSERT_TRUE(events[0].has_value());

    // Another token of the same user: the listener carries on.
    ASSERT_TRUE(
        device->useIdToken(hosted::emulatorIdToken(projectId_, "owner1", {{"fresh", true}})).has_value());
    // The device opens its stream again with the new token; a write made
    // meanwhile is heard once, made once.
    ok(adminSet(*admin_, kStock, {{"name", "Sukari"}}));
    ASSERT_TRUE(waitUntil([&]() { return events.size() >= 2; }));
    ASSERT_TRUE(events[1].has_value()) << events[1].error().toString().toStdString();
    // One change of type Added shows that reopening the stream neither lost the write nor repeated
    // it.
    ASSERT_EQ(events[1]->changes.size(), 1);
    EXPECT_EQ(events[1]->changes[0].type, ChangeType::Added);
    EXPECT_EQ(events[1]->documents.at(0).data.value("name"), FieldValue("Sukari"));

    // Signed out, the shop is no longer readable: the listener ends.
    ok(QCoro::waitFor(device->signOut()));
    ASSERT_TRUE(waitUntil([&]() { return events.size() >= 3; }));
    // The end of the listener arrives as an event of its own, holding an error in place of a
    // snapshot.
    ASSERT_FALSE(events[2].has_value());
    EXPECT_EQ(events[2].error().code, "permission-denied");
}

TEST_F(HostedEmulator, TheAdministratorTokenIsForTheEmulatorOnly)
{
    // The emulator flag is left unset here, unlike in options(), and that is what the first
    // refusal depends on.
    HostedCloud::Options real;
    real.projectId = projectId_;
    HostedCloud device(real);
    EXPECT_EQ(errorCode(device.useEmulatorAdmin()), "permission-denied");
    EXPECT_EQ(errorCode(device.useIdToken("not a token")), "invalid-argument");
    // Neither refused call leaves a user signed in.
    EXPECT_FALSE(device.currentUser().has_value());
}

} // namespace
} // namespace tendaro::cloud::test
