#pragma once
// SyncEngine keeps a device's products, customers, expenses and sales in
// step with the cloud for shops whose server writes a change feed. It
// downloads the four collections once (the bootstrap, resumable across
// restarts), then follows the feed from a stored cursor: it reads the rows
// after the cursor, re-reads the named documents and hands them to the local
// side, and removes records the cloud no longer has. Once a day it compares
// document counts and downloads a collection again when they differ. A record
// with a local write still queued is never overwritten or removed.
//
// All work runs one piece at a time on a serial chain. A failure other than
// a refusal re-runs start() after the retry interval; "permission-denied"
// stops the engine for good and tells the owner once.
//
// Bookkeeping keys kept by the local side:
//   "sync_cursor"       integer, microseconds: the feed position applied up to
//   "sync_boot"         integer, microseconds: the feed position when the
//                       running bootstrap began
//   "sync_boot_done"    list of texts: collections the bootstrap finished
//   "sync_boot_after"   list: where the current bootstrap download goes on
//   "sync_checked_at"   integer, milliseconds (local clock): the last daily check
//   "sync_mismatch_<c>" text "<cloud>/<local>": counts after a repair download
//   "sync_refill"       list of texts: collections whose box was recovered
//                       from damage, downloaded whole at the next sync
//
// Everything runs on the UI thread. The engine may be destroyed while a
// piece runs: the piece then ends at its next test of the stop.

#include "cloud/cloud_error.h"
#include "core/services/sync_cloud.h"
#include "core/util/clock.h"

#include <QCoro/QCoroTask>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>

namespace tendaro {

class SyncEngine
{
public:
    using BusyHandler = std::function<void(bool)>;
    using DeniedHandler = std::function<void(const cloud::CloudError&)>;

    static constexpr Millis kDefaultRetryInterval{30000};
    // Rows up to this long before the cursor are read again.
    static constexpr qint64 kOverlapMicros = 120000000;
    static constexpr qint64 kDailyCheckMs = 86400000;

    static const QStringList& collections();
    // The feed position read from: the cursor less two minutes, 0 when the
    // cursor is absent or not above two minutes.
    static qint64 sinceOf(std::optional<qint64> cursor);

    // clock nullptr: the clock in force (Clock::current()) at construction.
    SyncEngine(std::shared_ptr<SyncCloud> cloud, std::shared_ptr<SyncLocal> local, BusyHandler onBusy,
        DeniedHandler onPermissionDenied, Millis retryInterval = kDefaultRetryInterval,
        Clock* clock = nullptr);
    // Stops the engine.
    ~SyncEngine();
    SyncEngine(const SyncEngine&) = delete;
    SyncEngine& operator=(const SyncEngine&) = delete;

    // Runs the engine through once: bootstrap when needed, the feed watch,
    // a catch-up and the daily check. Failures go to the failure handler.
    void start();
    // Final.
    void stop();
    bool isStopped() const;
    // Queues one catch-up and completes with its result; a failure here goes
    // to the caller only.
    QCoro::Task<cloud::CloudResult<void>> syncNow();

    // Tests: whether a retry is armed and whether the feed watch runs.
    bool retryArmed() const;
    bool watching() const;

private:
    class Core;
    std::shared_ptr<Core> core_;
};

} // namespace tendaro
