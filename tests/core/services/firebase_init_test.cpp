// Cloud start-up: one attempt at a time, polling waits with time-outs, the
// log lines, and the real embedded backend behind it.

#include "core/services/firebase_init.h"
#include "core/services/settings.h"

#include "cloud/async_support.h"
#include "cloud/embedded_client.h"
#include "cloud/embedded_cloud.h"
#include "log_capture.h"

#include <QCoroTask>
#include <gtest/gtest.h>

#include <optional>

namespace tendaro {
namespace {

using cloud::CloudError;
using cloud::CloudResult;

// A cloud whose start-up answers as the test scripts it.
class FakeCloud : public cloud::CloudApi
{
public:
    // Set by a successful attempt, or by a test beforehand to act as an app that is already
    // running.
    bool appExists = false;
    // Also selects the answer from the script, so it must go up once per attempt and before the
    // script is read.
    int attempts = 0;
    // The answer of each attempt in turn (nullopt = success); the last repeats.
    QList<std::optional<CloudError>> script{std::nullopt};
    // While set, attempts wait for it before answering.
    std::optional<cloud::detail::Completion<bool>> gate;
    std::optional<CloudError> settingsFailure;
    // Recorded even when the settings are refused, so a test can check what was asked for.
    QList<cloud::DatabaseSettings> settingsApplied;

    bool hasApp() const override { return appExists; }

    QCoro::Task<CloudResult<void>> initializeApp(cloud::CloudOptions) override
    {
        ++attempts;
        // Attempt 1 reads entry 0. Past the end the index stays on the last entry: with one entry,
        // attempt 5 gives min(4, 0) = 0. The script must hold at least one entry.
        const std::optional<CloudError> answer
            = script.at(std::min<qsizetype>(attempts - 1, script.size() - 1));
        // Ends the attempt on a later event-loop turn, so callers can observe it while it is still
        // running.
        co_await cloud::detail::yieldToEventLoop();
        if (gate) {
            // Waits on a copy held by the coroutine itself. A gate that is already resolved lets
            // later attempts straight through, so one resolve serves a whole test.
            const cloud::detail::Completion<bool> g = *gate;
            co_await g;
        }
        if (answer) {
            co_return tl::make_unexpected(*answer);
        }
        // Set only after a success, so a failed attempt leaves hasApp() false and the next one
        // initialises again.
        appExists = true;
        co_return CloudResult<void>{};
    }

    CloudResult<void> applyDatabaseSettings(cloud::DatabaseSettings settings) override
    {
        settingsApplied.append(settings);
        if (settingsFailure) {
            return tl::make_unexpected(*settingsFailure);
        }
        return {};
    }

    // The rest of the cloud is not used by start-up.
    QCoro::Task<CloudResult<cloud::DocumentSnapshot>> getDocument(QString, cloud::Source) override
    {
        co_return unused();
    }
    QCoro::Task<CloudResult<void>> setDocument(QString, cloud::FieldMap, cloud::SetOptions) override
    {
        co_return unused();
    }
    QCoro::Task<CloudResult<void>> deleteDocument(QString) override { co_return unused(); }
    QCoro::Task<CloudResult<void>> setDocumentOnce(
        QString, cloud::FieldMap, cloud::SetOptions, QString) override
    {
        co_return unused();
    }
    QCoro::Task<CloudResult<void>> deleteDocumentOnce(QString, QString) override { co_return unused(); }
    QCoro::Task<CloudResult<cloud::QuerySnapshot>> getQuery(cloud::Query, cloud::Source) override
    {
        co_return unused();
    }
    QCoro::Task<CloudResult<qint64>> count(cloud::Query) override { co_return unused(); }
    QCoro::Task<CloudResult<void>> waitForPendingWrites() override { co_return unused(); }
    cloud::Subscription listenDocument(QString, DocumentListener) override { return {}; }
    cloud::Subscription listenQuery(cloud::Query, QueryListener) override { return {}; }
    QCoro::Task<CloudResult<cloud::CloudUser>> signInWithCustomToken(QString) override { co_return unused(); }
    std::optional<cloud::CloudUser> currentUser() const override { return std::nullopt; }
    QCoro::Task<CloudResult<cloud::FieldMap>> idTokenClaims() override { co_return unused(); }
    cloud::Subscription onAuthStateChanged(AuthListener) override { return {}; }
    QCoro::Task<CloudResult<void>> signOut() override { co_return unused(); }
    QCoro::Task<CloudResult<cloud::FieldValue>> callFunction(
        QString, cloud::FieldMap, std::chrono::milliseconds) override
    {
        co_return unused();
    }
    QCoro::Task<CloudResult<void>> deleteStorageObject(QString) override { co_return unused(); }

private:
    // Answers with an error that converts to any CloudResult type, so an unexpected call shows up
    // as a failed result.
    static tl::unexpected<CloudError> unused()
    {
        return tl::make_unexpected(cloud::makeError(cloud::code::kUnknown, QStringLiteral("not used")));
    }
};

// Time in milliseconds that moves only when the code under test sleeps, so waits of many seconds
// run at once and end at exact times.
struct FakeClock
{
    qint64 now = 0;
    int sleeps = 0;
};

// The sleep still gives up one real event-loop turn, because attempts in progress need the loop to
// move forward.
QCoro::Task<> oneTurn()
{
    co_await cloud::detail::yieldToEventLoop();
}

class FirebaseInitTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // FirebaseInit keeps its state in statics, so whatever an earlier test left must go before
        // the timing and the cloud are set.
        FirebaseInit::resetForTesting();
        FirebaseInit::setTimingForTesting(FirebaseInit::Timing{
            [this]() { return clock_.now; },
            [this](std::chrono::milliseconds d) {
                // The clock jumps by the full wait before the loop turn, so the code finds the
                // time already passed when it resumes.
                clock_.now += d.count();
                ++clock_.sleeps;
                return oneTurn();
            },
        });
        FirebaseInit::configure(&fake_, Settings::defaults().cloudOptions());
        log_.emplace();
    }

    // The attempts still use fake_, and the sleeps use clock_, so the loop is run before either is
    // destroyed. The static state is reset last, once nothing should be left running.
    void TearDown() override
    {
        // Let attempts still on their way end while the fake cloud exists.
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents();
        }
        log_.reset();
        FirebaseInit::resetForTesting();
    }

    FakeCloud fake_;
    FakeClock clock_;
    std::optional<test::LogCapture> log_;
};

// The second call must be finished as soon as it returns, before any event-loop turn. No added
// attempt and no sleep show that it did not enter the polling wait.
TEST_F(FirebaseInitTest, EnsureReadyWhenReadyAnswersAtOnceWithoutAnAttempt)
{
    QCoro::waitFor(FirebaseInit::start());
    ASSERT_TRUE(FirebaseInit::ready());
    ASSERT_EQ(fake_.attempts, 1);
    auto wait = FirebaseInit::ensureReady(std::chrono::seconds(1));
    EXPECT_TRUE(wait.isReady());
    EXPECT_TRUE(QCoro::waitFor(wait));
    EXPECT_EQ(fake_.attempts, 1);
    EXPECT_EQ(clock_.sleeps, 0);
}

TEST_F(FirebaseInitTest, StartWhileAnAttemptRunsReturnsBeforeItEnds)
{
    // Holds the first attempt open, so the state in between can be checked without depending on
    // timing.
    fake_.gate.emplace();
    auto first = FirebaseInit::start();
    EXPECT_TRUE(FirebaseInit::starting());
    auto second = FirebaseInit::start();
    EXPECT_TRUE(second.isReady());
    EXPECT_FALSE(first.isReady());
    // Counted before the gate opens: the second start saw the attempt in progress and returned
    // without making its own.
    EXPECT_EQ(fake_.attempts, 1);
    fake_.gate->resolve(true);
    QCoro::waitFor(first);
    EXPECT_TRUE(FirebaseInit::ready());
    EXPECT_FALSE(FirebaseInit::starting());
}

// Attempt 1 is already running when the wait begins, so the wait first lets it fail. The step at
// 250 ms starts attempt 2, and the step at 500 ms finds the cloud ready.
TEST_F(FirebaseInitTest, AFailedAttemptIsRetriedAtTheNextStep)
{
    fake_.script = {cloud::makeError(cloud::code::kUnavailable, QStringLiteral("no network")), std::nullopt};
    fake_.gate.emplace();
    auto first = FirebaseInit::start(); // running while the wait begins
    auto wait = FirebaseInit::ensureReady(std::chrono::seconds(15));
    fake_.gate->resolve(true);
    EXPECT_TRUE(QCoro::waitFor(wait));
    EXPECT_EQ(fake_.attempts, 2);
    EXPECT_EQ(clock_.now, 500) << "second attempt at 250 ms, seen ready at the step after";
    EXPECT_FALSE(FirebaseInit::lastError().has_value()) << "a success clears the last error";
}

TEST_F(FirebaseInitTest, AnUnreachableCloudTimesOutWithTheLastError)
{
    // A single entry repeats, so no attempt succeeds however many are made.
    fake_.script = {cloud::makeError(cloud::code::kUnavailable, QStringLiteral("no network"))};
    EXPECT_FALSE(QCoro::waitFor(FirebaseInit::ensureReady(std::chrono::seconds(6))));
    // The limit is noticed at a polling step, so the wait may end up to one 250 ms step late but
    // not early.
    EXPECT_GE(clock_.now, 6000);
    EXPECT_LE(clock_.now, 6250);
    EXPECT_EQ(FirebaseInit::lastError(), QStringLiteral("[unavailable] no network"));
    EXPECT_GT(fake_.attempts, 10) << "a new attempt at each step";
    EXPECT_FALSE(FirebaseInit::ready());
}

// An app that already exists skips both the initialising and the cache settings, yet still logs
// the ready line.
TEST_F(FirebaseInitTest, AnExistingAppIsReadyWithoutInitialisingOrSettings)
{
    fake_.appExists = true;
    QCoro::waitFor(FirebaseInit::start());
    EXPECT_TRUE(FirebaseInit::ready());
    EXPECT_EQ(fake_.attempts, 0);
    EXPECT_TRUE(fake_.settingsApplied.isEmpty());
    EXPECT_TRUE(log_->lines().contains(QStringLiteral("✅ Firebase ready")));
}

// Settings are applied after the app exists, and a refusal there costs only a warning, logged
// before the ready line. Start-up must not depend on the cache.
TEST_F(FirebaseInitTest, AFreshAppGetsTheCacheSettingsAndTheirFailureIsOnlyLogged)
{
    fake_.settingsFailure = cloud::makeError(cloud::code::kFailedPrecondition, QStringLiteral("too late"));
    QCoro::waitFor(FirebaseInit::start());
    EXPECT_TRUE(FirebaseInit::ready());
    ASSERT_EQ(fake_.settingsApplied.size(), 1);
    EXPECT_TRUE(fake_.settingsApplied[0].persistenceEnabled);
    // 100 × 1024 × 1024 bytes, that is 100 MiB.
    EXPECT_EQ(fake_.settingsApplied[0].cacheSizeBytes, 104857600);
    EXPECT_EQ(log_->lines(),
        (QStringList{"⚠️ Firestore persistence: [failed-precondition] too late", "✅ Firebase ready"}));
}

TEST_F(FirebaseInitTest, AFailureSetsTheLastErrorAndLogsTwoLines)
{
    fake_.script = {cloud::makeError(cloud::code::kInternal, QStringLiteral("boom")), std::nullopt};
    // start makes one attempt and returns after it, even when it fails; the retries belong to
    // ensureReady. The success scripted second is therefore still unused here.
    QCoro::waitFor(FirebaseInit::start());
    EXPECT_FALSE(FirebaseInit::ready());
    EXPECT_FALSE(FirebaseInit::starting());
    EXPECT_EQ(FirebaseInit::lastError(), QStringLiteral("[internal] boom"));
    ASSERT_EQ(log_->lines().size(), 2);
    EXPECT_EQ(log_->lines()[0], "❌ Firebase error: [internal] boom");
    EXPECT_TRUE(log_->lines()[1].startsWith(QLatin1String("    at FirebaseInit.start")));

    // Takes the second script entry. Success must also clear the error, or lastError would
    // describe a cloud that is now ready.
    QCoro::waitFor(FirebaseInit::start());
    EXPECT_TRUE(FirebaseInit::ready());
    EXPECT_FALSE(FirebaseInit::lastError().has_value());
}

// An error is logged when it differs from the one just before it, so a long wait does not fill the
// log with the same line.
TEST_F(FirebaseInitTest, AWaitOnAnUnreachableCloudLogsEachChangeOnce)
{
    const CloudError linkFileMissing = cloud::makeError(cloud::code::kUnavailable,
        QStringLiteral("The first till's link file /x/till-link.json cannot be read."));
    const CloudError refused
        = cloud::makeError(cloud::code::kUnavailable, QStringLiteral("The first till cannot be reached."));
    // Seven failures in three runs: four alike, two of another kind, then the first kind again.
    // That gives three pairs of lines, since the returning error differs from its predecessor even
    // though it was logged earlier. The eighth attempt succeeds.
    fake_.script = {linkFileMissing, linkFileMissing, linkFileMissing, linkFileMissing, refused, refused,
        linkFileMissing, std::nullopt};
    EXPECT_TRUE(QCoro::waitFor(FirebaseInit::ensureReady(std::chrono::seconds(6))));
    EXPECT_EQ(fake_.attempts, 8);
    const QString failed = QStringLiteral("❌ Firebase error: ");
    EXPECT_EQ(log_->lines(),
        (QStringList{failed + linkFileMissing.toString(), "    at FirebaseInit.start (initializeApp)",
            failed + refused.toString(), "    at FirebaseInit.start (initializeApp)",
            failed + linkFileMissing.toString(), "    at FirebaseInit.start (initializeApp)",
            "✅ Firebase ready"}))
        << log_->lines().join(u'\n').toStdString();
}

// A null cloud is a valid configuration: attempts fail with an error set, and the wait still ends
// at its limit instead of crashing.
TEST_F(FirebaseInitTest, WithoutACloudEveryAttemptFails)
{
    FirebaseInit::configure(nullptr, {});
    EXPECT_FALSE(QCoro::waitFor(FirebaseInit::ensureReady(std::chrono::milliseconds(500))));
    EXPECT_TRUE(FirebaseInit::lastError().has_value());
}

TEST_F(FirebaseInitTest, AnalyticsSendNothingAndNeverFail)
{
    // Called before start-up on purpose, as an event must be harmless while the cloud is not
    // ready.
    FirebaseInit::logUserRegistered(QStringLiteral("duka"));
    QCoro::waitFor(FirebaseInit::start());
    // Removes the ready line, so anything found afterwards would have come from the analytics
    // calls.
    log_->clear();
    FirebaseInit::logUserRegistered(QStringLiteral("duka"));
    FirebaseInit::logEvent(QStringLiteral("sale"), {{QStringLiteral("amount"), 5000}});
    EXPECT_TRUE(log_->lines().isEmpty());
}

// Replaces the fake with a real client to show that its own start-up works with these options. The
// fake clock stays in use, so polling takes no real time.
TEST_F(FirebaseInitTest, StartsTheEmbeddedBackendWithTheDeploymentOptions)
{
    auto backend = cloud::EmbeddedCloud::open(cloud::EmbeddedCloud::Options{});
    ASSERT_TRUE(backend.has_value());
    auto client = (*backend)->attachClient();
    FirebaseInit::configure(client.get(), Settings::defaults().cloudOptions());
    EXPECT_TRUE(QCoro::waitFor(FirebaseInit::ensureReady()));
    EXPECT_TRUE(client->hasApp());
    // Read back from the client, which proves that the settings arrived and were not merely sent.
    EXPECT_EQ(client->databaseSettings().cacheSizeBytes, FirebaseInit::kCacheSizeBytes);
}

} // namespace
} // namespace tendaro
