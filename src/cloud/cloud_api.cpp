#include "cloud/cloud_api.h"

namespace tendaro::cloud {

QCoro::Task<void> CloudApi::writeEachOnce(std::vector<OnceWrite> writes, OnceResults report)
{
    // All started before the first is awaited, so they travel side by side.
    std::vector<QCoro::Task<CloudResult<void>>> running;
    running.reserve(writes.size());
    for (OnceWrite& w : writes) {
        running.push_back(w.data
                ? setDocumentOnce(std::move(w.path), std::move(*w.data), w.options, std::move(w.writeId))
                : deleteDocumentOnce(std::move(w.path), std::move(w.writeId)));
    }
    for (std::size_t i = 0; i < running.size(); ++i) {
        CloudResult<void> result = co_await running[i];
        std::vector<std::pair<std::size_t, CloudResult<void>>> one;
        one.emplace_back(i, std::move(result));
        report(std::move(one));
    }
}

// ---- how far the cloud's copy went ------------------------------------------------

namespace {

// "<run>:<count>"; nullopt for any other text.
std::optional<std::pair<QString, qint64>> parseHeard(const QString& heard)
{
    const qsizetype colon = heard.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0) {
        return std::nullopt;
    }
    bool ok = false;
    const qint64 count = heard.mid(colon + 1).toLongLong(&ok);
    if (!ok || count < 0) {
        return std::nullopt;
    }
    return std::pair(heard.left(colon), count);
}

} // namespace

std::optional<QString> CloudApi::commitsHeard() const
{
    if (runs_.empty()) {
        return std::nullopt;
    }
    return runs_.back().id + QLatin1Char(':') + QString::number(count_);
}

bool CloudApi::isBehind(const QString& heard) const
{
    const auto mark = parseHeard(heard);
    if (runs_.empty() || !mark) {
        return false;
    }
    const auto it
        = std::find_if(runs_.cbegin(), runs_.cend(), [&](const CommitRun& r) { return r.id == mark->first; });
    if (it == runs_.cend()) {
        // A run this copy never had, or one too far back to tell: what
        // was heard in it may be missing.
        return true;
    }
    // Nothing commits between two runs: a run ends at the count the next
    // one began at.
    const qint64 reached = std::next(it) == runs_.cend() ? count_ : std::next(it)->first;
    return reached < mark->second;
}

void CloudApi::noteCloudCopy(const QString& identity, std::vector<CommitRun> runs, qint64 count)
{
    const bool news
        = cloudCopy_ != identity || (!runs.empty() && (runs_.empty() || runs_.back() != runs.back()));
    cloudCopy_ = identity;
    runs_ = std::move(runs);
    count_ = count;
    if (news) {
        emit cloudCopyChanged();
    }
}

} // namespace tendaro::cloud
