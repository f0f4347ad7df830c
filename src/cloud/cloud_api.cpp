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

} // namespace tendaro::cloud
