#pragma once
// A token bucket per key (a caller's uid, an address): up to `burst` calls
// at once, then one more every `interval`. Keys that have refilled are
// forgotten, so the table holds only recent callers.

#include <QHash>
#include <QString>

#include <chrono>

namespace tendaro::server {

class RateLimiter
{
public:
    RateLimiter(int burst, std::chrono::milliseconds interval);

    // Takes one call from key's bucket; false when it is empty.
    bool allow(const QString& key, qint64 nowMs);
    qsizetype keysKept() const { return buckets_.size(); }

private:
    struct Bucket
    {
        double tokens = 0;
        qint64 atMs = 0;
    };
    void forgetFull(qint64 nowMs);

    int burst_;
    qint64 intervalMs_;
    QHash<QString, Bucket> buckets_;
    qint64 lastSweepMs_ = 0;
};

} // namespace tendaro::server
