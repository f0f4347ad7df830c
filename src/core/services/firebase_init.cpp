#include "core/services/firebase_init.h"

#include <QCoro/QCoroTimer>
#include <QDebug>
#include <QElapsedTimer>
#include <QPointer>

namespace tendaro {

namespace {

struct State
{
    bool ready = false;
    bool starting = false;
    std::optional<QString> lastError;
    bool configurationError = false;
    // Never created on this platform; events are dropped while it is absent.
    std::function<void(const QString&, const QMap<QString, QString>&)> analytics;
    QPointer<cloud::CloudApi> cloud;
    cloud::CloudOptions options;
    FirebaseInit::Timing timing;
    // Bumped by resetForTesting so that a stale attempt changes nothing.
    quint64 generation = 0;
};

State& state()
{
    static State s;
    return s;
}

qint64 monotonicMs()
{
    static QElapsedTimer clock;
    if (!clock.isValid()) {
        clock.start();
    }
    return clock.elapsed();
}

QCoro::Task<> timerSleep(std::chrono::milliseconds d)
{
    co_await QCoro::sleepFor(d);
}

qint64 nowMs()
{
    const State& s = state();
    return s.timing.nowMs ? s.timing.nowMs() : monotonicMs();
}

QCoro::Task<> sleepFor(std::chrono::milliseconds d)
{
    const State& s = state();
    return s.timing.sleep ? s.timing.sleep(d) : timerSleep(d);
}

void debugLog(const QString& line)
{
    qDebug().noquote() << line;
}

} // namespace

void FirebaseInit::configure(cloud::CloudApi* cloud, cloud::CloudOptions options)
{
    state().cloud = cloud;
    state().options = std::move(options);
}

bool FirebaseInit::ready()
{
    return state().ready;
}

bool FirebaseInit::starting()
{
    return state().starting;
}

std::optional<QString> FirebaseInit::lastError()
{
    return state().lastError;
}

bool FirebaseInit::lastErrorIsConfiguration()
{
    return state().configurationError;
}

QCoro::Task<> FirebaseInit::start()
{
    State& s = state();
    if (s.ready || s.starting) {
        co_return;
    }
    s.starting = true;
    const quint64 generation = s.generation;
    QPointer<cloud::CloudApi> cloud = s.cloud;

    std::optional<cloud::CloudError> failure;
    // Set where the failure is the app's set-up, not the connection.
    bool configuration = false;
    const char* step = "initializeApp";
    // Asking whether an app exists cannot fail here; a missing cloud counts
    // as no app.
    const bool hasApp = cloud && cloud->hasApp();
    if (!hasApp) {
        if (!cloud) {
            failure
                = cloud::makeError(cloud::code::kUnavailable, QStringLiteral("No cloud backend is set up."));
            configuration = true;
        } else {
            const cloud::CloudResult<void> init = co_await cloud->initializeApp(s.options);
            if (generation != state().generation) {
                co_return;
            }
            if (!init) {
                failure = init.error();
                // Refused options or a second initialisation: retrying cannot help.
                configuration = failure->code == QLatin1String(cloud::code::kInvalidArgument)
                    || failure->code == QLatin1String(cloud::code::kFailedPrecondition);
            } else if (!cloud) {
                step = "applyDatabaseSettings";
                failure = cloud::makeError(cloud::code::kUnavailable, QStringLiteral("The cloud went away."));
            } else {
                cloud::DatabaseSettings settings;
                settings.persistenceEnabled = true;
                settings.cacheSizeBytes = kCacheSizeBytes;
                if (const auto applied = cloud->applyDatabaseSettings(settings); !applied) {
                    debugLog(QStringLiteral("⚠️ Firestore persistence: ") + applied.error().toString());
                }
            }
        }
    }

    State& after = state();
    if (!failure) {
        after.ready = true;
        after.lastError.reset();
        after.configurationError = false;
        debugLog(QStringLiteral("✅ Firebase ready"));
    } else {
        // Waiters try again every few hundred milliseconds: only a new
        // failure is logged, not each attempt that fails the same way.
        const bool sameAsBefore = after.lastError == failure->toString();
        after.lastError = failure->toString();
        after.configurationError = configuration;
        if (!sameAsBefore) {
            debugLog(QStringLiteral("❌ Firebase error: ") + failure->toString());
            // Errors are values here, so the second line names where it failed.
            debugLog(QStringLiteral("    at FirebaseInit.start (%1)").arg(QLatin1String(step)));
        }
    }
    after.starting = false;
}

QCoro::Task<bool> FirebaseInit::ensureReady(std::chrono::milliseconds timeout)
{
    if (state().ready) {
        co_return true;
    }
    // Attempts run on their own; this wait only polls.
    start();
    const qint64 deadline = nowMs() + timeout.count();
    while (!state().ready && nowMs() < deadline) {
        co_await sleepFor(kPollInterval);
        if (!state().ready && !state().starting) {
            start();
        }
    }
    co_return state().ready;
}

void FirebaseInit::logEvent(const QString& name, const QVariantMap& parameters)
{
    const State& s = state();
    if (!s.ready || !s.analytics) {
        return;
    }
    QMap<QString, QString> texts;
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it) {
        texts.insert(it.key(), it.value().toString());
    }
    try {
        s.analytics(name, texts);
    } catch (...) {
        // Analytics failures are never reported.
    }
}

void FirebaseInit::logUserRegistered(const QString& businessType)
{
    logEvent(QStringLiteral("user_registered"),
        QVariantMap{{QStringLiteral("tdr_type"), businessType}, {QStringLiteral("region"), QString()}});
}

void FirebaseInit::setTimingForTesting(Timing timing)
{
    state().timing = std::move(timing);
}

void FirebaseInit::resetForTesting()
{
    const quint64 generation = state().generation + 1;
    state() = State{};
    state().generation = generation;
}

} // namespace tendaro
