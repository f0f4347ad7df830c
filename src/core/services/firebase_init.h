#pragma once
// Cloud start-up: brings the cloud app up once per process and tells the
// rest of the app whether the cloud can be used. Start-up launches one
// attempt without waiting; whoever needs the cloud waits with ensureReady
// and its own time-out. Also the analytics entry points, which send
// nothing: no analytics service exists on this platform.
//
// Static only; the app configures it once at start with its cloud and the
// project options from Settings. Everything runs on the UI thread.

#include "cloud/cloud_api.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <optional>

namespace tendaro {

class FirebaseInit
{
public:
    FirebaseInit() = delete;

    // The local cache size applied after a fresh initialisation.
    static constexpr qint64 kCacheSizeBytes = 104857600;
    static constexpr std::chrono::milliseconds kPollInterval{250};
    static constexpr std::chrono::milliseconds kDefaultTimeout{12000};

    // The cloud to start (not owned; may go away, which makes attempts fail)
    // and the project options to initialise it with.
    static void configure(cloud::CloudApi* cloud, cloud::CloudOptions options);

    // One start-up attempt; returns at once when the cloud is ready or an
    // attempt is running. Never fails: the outcome is in ready() and
    // lastError().
    static QCoro::Task<> start();
    // Waits until the cloud is ready or the time-out has passed, starting a
    // new attempt at each 250 ms step while none is running. A false result
    // leaves a running attempt going; it may still succeed later.
    static QCoro::Task<bool> ensureReady(std::chrono::milliseconds timeout = kDefaultTimeout);

    // Set by a successful attempt and never cleared.
    static bool ready();
    static bool starting();
    // The error text of the latest failed attempt; cleared by a success.
    static std::optional<QString> lastError();
    // Whether that error is one of the app's set-up (missing backend,
    // project options refused, an app already initialised) rather than of
    // the connection; cleared with lastError.
    static bool lastErrorIsConfiguration();

    // Analytics: dropped, as no analytics service exists here.
    static void logEvent(const QString& name, const QVariantMap& parameters);
    static void logUserRegistered(const QString& businessType);

    // Tests: a clock in milliseconds and a sleep, so time-outs can be driven
    // without waiting; and a return to the initial state.
    struct Timing
    {
        std::function<qint64()> nowMs;
        std::function<QCoro::Task<>(std::chrono::milliseconds)> sleep;
    };
    static void setTimingForTesting(Timing timing);
    static void resetForTesting();
};

} // namespace tendaro
