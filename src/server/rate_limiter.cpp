#include "server/rate_limiter.h"

#include <algorithm>

namespace tendaro::server {

RateLimiter::RateLimiter(int burst, std::chrono::milliseconds interval)
    : burst_(std::max(1, burst))
    , intervalMs_(std::max<qint64>(1, interval.count()))
{ }

bool RateLimiter::allow(const QString& key, qint64 nowMs)
{
    if (nowMs - lastSweepMs_ >= intervalMs_ * burst_) {
        forgetFull(nowMs);
        lastSweepMs_ = nowMs;
    }
    auto it = buckets_.find(key);
    if (it == buckets_.end()) {
        it = buckets_.insert(key, Bucket{static_cast<double>(burst_), nowMs});
    }
    Bucket& b = *it;
    const qint64 elapsed = std::max<qint64>(0, nowMs - b.atMs);
    b.tokens = std::min<double>(
        burst_, b.tokens + static_cast<double>(elapsed) / static_cast<double>(intervalMs_));
    b.atMs = std::max(b.atMs, nowMs);
    if (b.tokens < 1.0) {
        return false;
    }
    b.tokens -= 1.0;
    return true;
}

void RateLimiter::forgetFull(qint64 nowMs)
{
    for (auto it = buckets_.begin(); it != buckets_.end();) {
        const double refilled
            = it->tokens + static_cast<double>(nowMs - it->atMs) / static_cast<double>(intervalMs_);
        it = refilled >= burst_ ? buckets_.erase(it) : std::next(it);
    }
}

} // namespace tendaro::server
