// Two devices of one shop on the hosted backend, against the emulator, the
// identity service's stand-in and tendaro-server, started as its own process
// with a settings file and a service-account key made for the run: the owner registers
// and adds a seller through the app's calls of the callable functions, the
// seller signs in with its PIN on a till of its own, and the owner's sales
// (made online and offline) reach the seller's till through the live
// listeners and, once the shop turns the change feed on, through the sync
// engine and its catch-up after an offline spell.

#include "../../core/state/ledger_test_support.h"
#include "fault_proxy.h"
#include "firestore_emulator.h"
#include "identity_stand_in.h"
#include "key_service_stand_in.h"

#include "cloud/hosted/hosted_cloud.h"
#include "core/services/cloud_functions.h"
#include "core/services/firebase_init.h"
#include "core/services/sync_engine.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <functional>

namespace tendaro::cloud::test {
namespace {

using hosted::HostedCloud;
using tendaro::test::TempFolder;
using namespace std::chrono_literals;

const QString kApiKey = QStringLiteral("demo-api-key");
const QByteArray kSecret = QByteArrayLiteral("the identity service's key for the tills test");
const DateTime kDay = *DateTime::local(2025, 3, 7, 10, 0, 0, 0, 0);

// Runs the event loop until the condition holds, or gives up after a while
// (the emulator and the tills' threads answer at their own pace).
bool waitUntil(const std::function<bool()>& done)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 30000) {
        if (done()) {
            return true;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return done();
}

void settle(int rounds = 300)
{
    for (int i = 0; i < rounds; ++i) {
        QCoreApplication::processEvents();
    }
}

// tendaro-server as the shop runs it: its own process, its settings file
// and the service account's key file in a folder of the test's. Against the
// emulator it works as the emulator's administrator; its custom tokens are
// signed with the key, which the identity stand-in checks.
class ServerProcess
{
public:
    ~ServerProcess()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            if (!process_.waitForFinished(10000)) {
                process_.kill();
                process_.waitForFinished(5000);
            }
        }
    }

    // Starts it and waits for the line naming its address; empty on
    // success, else what went wrong.
    QString start(const QString& projectId, const server::RsaKey& key)
    {
        const QString keyFile = folder_.path() + QStringLiteral("/service-account.json");
        if (!server::test::writeServiceAccountKey(
                keyFile, key, projectId, QStringLiteral("http://127.0.0.1:1/token"))) {
            return QStringLiteral("The key file cannot be written.");
        }
        const QString ini = folder_.path() + QStringLiteral("/server.ini");
        QFile settings(ini);
        if (!settings.open(QIODevice::WriteOnly)) {
            return QStringLiteral("The settings cannot be written.");
        }
        settings.write(QStringLiteral("[server]\nprojectId=%1\nlistenAddress=127.0.0.1\nport=0\n"
                                      "serviceAccountKey=%2\noutbox=%3/outbox\n"
                                      "[database]\nendpoint=%4\nemulator=true\n")
                           .arg(projectId, keyFile, folder_.path(), FirestoreEmulator::endpoint())
                           .toUtf8());
        settings.close();
        // Its log lines go to the test's output.
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral(TENDARO_SERVER_PROGRAM), {QStringLiteral("--config"), ini});
        if (!process_.waitForStarted(10000)) {
            return QStringLiteral("tendaro-server did not start: ") + process_.errorString();
        }
        QByteArray out;
        QElapsedTimer waited;
        waited.start();
        while (!out.contains('\n') && waited.elapsed() < 30000 && process_.state() == QProcess::Running) {
            process_.waitForReadyRead(200);
            out += process_.readAllStandardOutput();
        }
        const QByteArray prefix = "tendaro-server: serving ";
        if (!out.startsWith(prefix)) {
            return QStringLiteral("tendaro-server did not say where it serves: ") + QString::fromUtf8(out);
        }
        baseUrl_ = QString::fromUtf8(out.mid(prefix.size()).trimmed());
        return {};
    }

    QString baseUrl() const { return baseUrl_; }

private:
    QTemporaryDir folder_;
    QProcess process_;
    QString baseUrl_;
};

// A till: its own record store, its own network to the emulator (a proxy
// that can go offline), the hosted cloud, the cloud data service and the
// ledger.
class Till
{
public:
    Till(const QString& projectId, const QString& functionsUrl, const IdentityStandIn& identity)
        : proxy(FirestoreEmulator::endpoint().section(QLatin1Char(':'), 1).toUShort())
    {
        HostedCloud::Options o;
        o.projectId = projectId;
        o.endpoint = proxy.endpoint();
        o.emulator = true;
        o.functionsUrl = functionsUrl;
        o.maxRetryDelay = 1000ms;
        o.identity.signInUrl = identity.signInUrl();
        o.identity.tokenUrl = identity.tokenUrl();
        o.identity.apiKey = kApiKey;
        cloud = std::make_unique<HostedCloud>(o);
        CloudFunctions::Dependencies deps;
        deps.cloud = cloud.get();
        deps.cloudReady = [] { return true; };
        deps.installedBuild = [] { return qint64{1}; };
        functions = std::make_unique<CloudFunctions>(deps);
    }

    // The ledger, once the device is signed in.
    void open()
    {
        store = std::make_unique<morv::MorvImpl>();
        store->init(folder.path(), morv::MorvOptions{.durable = false, .fileSystem = nullptr});
        registerRecordAdapters(*store);
        ASSERT_TRUE(QCoro::waitFor(BusinessState::openShopBoxes(*store, std::nullopt)).has_value());
        store->openBox<morv::Value>("auth");
        store->openBox<morv::Value>("pos");
        store->openBox<std::string>(FirestoreService::kPendingBoxName);
        FirestoreService::Dependencies deps;
        deps.cloud = cloud.get();
        deps.cloudReady = [] { return true; };
        deps.pendingBox = FirestoreService::pendingBoxOf(*store);
        service = std::make_unique<FirestoreService>(std::move(deps));
        ledger = std::make_unique<BusinessState>(*service, *store);
        auto r = QCoro::waitFor(ledger->init());
        ASSERT_TRUE(r.has_value()) << r.error().toStdString();
    }

    // Lets every write made so far reach the cloud; right after an offline
    // spell the connection may need a moment to come back.
    void sync()
    {
        EXPECT_TRUE(waitUntil([this] { return QCoro::waitFor(service->waitForCloudSync()); }));
        QCoreApplication::processEvents();
    }

    void sell(int count)
    {
        for (int i = 0; i < count; ++i) {
            ASSERT_TRUE(ledger->recordOrder(std::nullopt, std::nullopt, kDay, 0,
                {OrderItem{ledger->products().first(), 1}}, std::nullopt, true, QStringLiteral("cash"),
                QStringLiteral("Admin")));
        }
    }

    qsizetype sales() const { return ledger->salesHistory().size(); }

    FaultProxy proxy;
    std::unique_ptr<HostedCloud> cloud;
    std::unique_ptr<CloudFunctions> functions; // the app's calls of the server
    TempFolder folder;
    std::unique_ptr<morv::MorvImpl> store;
    std::unique_ptr<FirestoreService> service;
    std::unique_ptr<BusinessState> ledger;
};

class HostedTwoDevices : public ::testing::Test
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
        // A project of its own per run: the test can run again in one process.
        static int runs = 0;
        projectId_ = QStringLiteral("demo-tills-%1-%2").arg(QCoreApplication::applicationPid()).arg(++runs);
        identity_ = std::make_unique<IdentityStandIn>(projectId_, kApiKey, kSecret);
        ASSERT_TRUE(identity_->isListening());
        auto key = server::RsaKey::generate(2048);
        ASSERT_TRUE(key.has_value());
        auto publicHalf = server::RsaKey::fromPublicPem(key->publicPem());
        ASSERT_TRUE(publicHalf.has_value());
        identity_->acceptServiceAccountTokens(*publicHalf);
        server_ = std::make_unique<ServerProcess>();
        const QString started = server_->start(projectId_, *key);
        ASSERT_TRUE(started.isEmpty()) << started.toStdString();
        HostedCloud::Options o;
        o.projectId = projectId_;
        o.endpoint = FirestoreEmulator::endpoint();
        o.emulator = true;
        admin_ = std::make_unique<HostedCloud>(o);
        ASSERT_TRUE(admin_->useEmulatorAdmin().has_value());
    }

    void TearDown() override
    {
        // Lets the engines' reads in flight end before the tills go away.
        settle(2000);
        FirebaseInit::resetForTesting();
    }

    std::unique_ptr<Till> till()
    {
        return std::make_unique<Till>(projectId_, server_->baseUrl(), *identity_);
    }

    void setShop(const QString& shop, const FieldMap& fields)
    {
        auto r = QCoro::waitFor(admin_->setDocument("businesses/" + shop, fields, SetOptions::mergeFields()));
        ASSERT_TRUE(r.has_value()) << r.error().toString().toStdString();
    }

    // The shop's feed, newest row first.
    CloudResult<QuerySnapshot> feedRows(const QString& shop)
    {
        return QCoro::waitFor(admin_->getQuery(Query(QStringLiteral("businesses/%1/sync_changes").arg(shop))
                                                   .orderBy(QStringLiteral("at"), Direction::Descending),
            Source::Server));
    }

    qsizetype feedSaleRows(const QString& shop)
    {
        const auto feed = feedRows(shop);
        if (!feed) {
            return -1;
        }
        qsizetype n = 0;
        for (const DocumentSnapshot& row : feed->documents) {
            n += row.data.value("c") == FieldValue("sales") ? 1 : 0;
        }
        return n;
    }

    QString projectId_;
    std::unique_ptr<IdentityStandIn> identity_;
    std::unique_ptr<ServerProcess> server_;
    std::unique_ptr<HostedCloud> admin_;
};

TEST_F(HostedTwoDevices, TheOwnersSalesReachTheSellersTillByListenersAndByTheChangeFeedAlsoAfterOfflineSpells)
{
    // The owner registers on the first till, which signs in with the
    // server's token; the same phone cannot register twice.
    auto owner = till();
    const auto registered = QCoro::waitFor(owner->functions->registerAccount("0712 345 678", "1234"));
    ASSERT_FALSE(registered.has_value()) << registered->toStdString();
    ASSERT_TRUE(owner->cloud->currentUser().has_value());
    const QString shop = owner->cloud->currentUser()->uid;
    EXPECT_EQ(
        QCoro::waitFor(owner->functions->registerAccount("0712345678", "1234")), QStringLiteral("exists"));
    ASSERT_NO_FATAL_FAILURE(setShop(shop, {{"ownerUid", shop}, {"businessName", "Duka"}, {"syncV2", false}}));

    // The owner adds a seller and gives it a PIN.
    auto sellerDoc
        = QCoro::waitFor(owner->cloud->setDocument(QStringLiteral("businesses/%1/sellers/s1").arg(shop),
            {{"username", "Juma"}, {"usernameLower", "juma"}, {"isActive", true}}, SetOptions::replace()));
    ASSERT_TRUE(sellerDoc.has_value()) << sellerDoc.error().toString().toStdString();
    auto pinSet = QCoro::waitFor(owner->functions->callAccount(
        "setSellerPin", {{"shopId", shop}, {"sellerId", "s1"}, {"pin", "4321"}}));
    ASSERT_TRUE(pinSet.has_value()) << pinSet.error().toString().toStdString();

    // The seller signs in on the second till with the owner's phone, its
    // username and PIN; a wrong PIN is refused with the tries left.
    auto seller = till();
    const PinLoginResult wrong
        = QCoro::waitFor(seller->functions->signInWithPin("0712345678", "0000", "juma"));
    EXPECT_EQ(wrong.error, QStringLiteral("wrong_pin"));
    EXPECT_TRUE(wrong.attemptsLeft.has_value());
    EXPECT_FALSE(seller->cloud->currentUser().has_value());
    const PinLoginResult login
        = QCoro::waitFor(seller->functions->signInWithPin("0712345678", "4321", "juma"));
    ASSERT_FALSE(login.error.has_value()) << login.error->toStdString();
    EXPECT_EQ(login.shopId, shop);
    EXPECT_EQ(login.sellerId, QStringLiteral("s1"));
    EXPECT_TRUE(login.mustChangePin);
    auto claims = QCoro::waitFor(seller->cloud->idTokenClaims());
    ASSERT_TRUE(claims.has_value());
    EXPECT_EQ(claims->value("role"), FieldValue("seller"));
    EXPECT_EQ(claims->value("shopId"), FieldValue(shop));

    ASSERT_NO_FATAL_FAILURE(owner->open());
    ASSERT_NO_FATAL_FAILURE(seller->open());
    ASSERT_TRUE(QCoro::waitFor(seller->ledger->switchShop(shop)).has_value());

    // Without the switch: live listeners, which first bring what is there
    // and then each new sale.
    owner->ledger->addService(Product{.id = "s1",
        .name = QStringLiteral("Huduma"),
        .unit = QStringLiteral("SERVICE"),
        .sellingPrice = 2000});
    ASSERT_NO_FATAL_FAILURE(owner->sell(3));
    owner->sync();
    seller->ledger->startCloudListeners();
    EXPECT_TRUE(waitUntil([&] { return seller->sales() == 3; })) << seller->sales();
    ASSERT_NO_FATAL_FAILURE(owner->sell(1));
    owner->sync();
    EXPECT_TRUE(waitUntil([&] { return seller->sales() == 4; })) << seller->sales();
    EXPECT_EQ(seller->ledger->syncEngine(), nullptr);

    // The shop turns the change feed on: the seller's till moves to the engine.
    ASSERT_NO_FATAL_FAILURE(setShop(shop, {{"syncV2", true}}));
    ASSERT_TRUE(waitUntil([&] { return seller->ledger->syncEngine() != nullptr; }));
    // Its first download done, it follows the feed from a cursor.
    auto profile = seller->store->box<morv::Value>(
        BusinessState::boxName(QStringLiteral("profile"), shop).toStdString());
    ASSERT_TRUE(waitUntil([&] { return profile->containsKey("sync_cursor"); }));

    // The owner sells offline; the sales go up once it is back.
    owner->proxy.setOnline(false);
    ASSERT_NO_FATAL_FAILURE(owner->sell(2));
    settle();
    owner->proxy.setOnline(true);
    owner->sync();
    EXPECT_TRUE(waitUntil([&] { return seller->sales() == 6; })) << seller->sales();

    // The seller's till is offline while the owner sells on; it catches up
    // from the feed when it returns.
    seller->proxy.setOnline(false);
    ASSERT_NO_FATAL_FAILURE(owner->sell(2));
    owner->sync();
    // The feed's writer hears of the sales through a listener of its own,
    // at its own pace: a row for each of the eight sales first (the shop
    // had no rows when it turned the feed on, so its records then got one
    // each too).
    ASSERT_TRUE(waitUntil([&] { return feedSaleRows(shop) >= 8; })) << feedSaleRows(shop);
    settle();
    EXPECT_EQ(seller->sales(), 6);
    // Back online: once the till's connection is up again, the first pull to
    // refresh runs the catch-up (the engine's own retry after the failed pass
    // would come later).
    seller->proxy.setOnline(true);
    ASSERT_TRUE(waitUntil([&] {
        return QCoro::waitFor(seller->cloud->getDocument("businesses/" + shop, Source::Server)).has_value();
    }));
    EXPECT_TRUE(QCoro::waitFor(seller->ledger->syncNow()));
    EXPECT_EQ(seller->sales(), 8);

    // The feed holds a row for each of them, and the seller's cursor is at
    // the newest row.
    const auto feed = feedRows(shop);
    ASSERT_TRUE(feed.has_value());
    EXPECT_EQ(feedSaleRows(shop), 8);
    ASSERT_FALSE(feed->documents.isEmpty());
    const qint64 newest = feed->documents.first().data.value("at").toTimestamp().micros;
    EXPECT_TRUE(waitUntil([&] { return profile->get("sync_cursor") == morv::Value(std::int64_t{newest}); }));

    seller->ledger->stopCloudListeners();
    owner->ledger->stopCloudListeners();
}

} // namespace
} // namespace tendaro::cloud::test
