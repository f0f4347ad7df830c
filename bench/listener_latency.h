// The latency of a listener delivery: a write on one device until the
// listener callback on another device sees it, measured the same way for
// every backend.
#pragma once

#include "bench_support.h"
#include "cloud/async_support.h"
#include "cloud/cloud_api.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <benchmark/benchmark.h>

#include <chrono>
#include <optional>
#include <vector>

namespace tendaro::bench {

namespace detail {

struct Probe
{
    qint64 expected = -1;
    std::chrono::steady_clock::time_point deliveredAt;
    std::optional<cloud::detail::Completion<bool>> done;
};

// Each write awaited, then its delivery; empty when a write failed.
inline QCoro::Task<std::vector<double>> roundTrips(
    cloud::CloudApi* writer, QString path, Probe* probe, int count)
{
    std::vector<double> micros;
    micros.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        probe->expected = i;
        probe->done.emplace();
        const cloud::detail::Completion<bool> delivered = *probe->done;
        const auto start = std::chrono::steady_clock::now();
        cloud::FieldMap data;
        data.insert(QStringLiteral("n"), qint64{i});
        auto writing = writer->setDocument(path, std::move(data), cloud::SetOptions::mergeFields());
        const auto written = co_await std::move(writing);
        if (!written) {
            co_return std::vector<double>{};
        }
        co_await delivered;
        micros.push_back(std::chrono::duration<double, std::micro>(probe->deliveredAt - start).count());
    }
    co_return micros;
}

} // namespace detail

// `count` round trips per iteration through the document at `path`; the
// latencies as counters (latencyCounters).
inline void measureListenerLatency(
    benchmark::State& state, cloud::CloudApi& writer, cloud::CloudApi& reader, const QString& path, int count)
{
    detail::Probe probe;
    bool listening = false;
    cloud::Subscription sub
        = reader.listenDocument(path, [&](const cloud::CloudResult<cloud::DocumentSnapshot>& r) {
              listening = true;
              if (r && r->exists && r->data.value("n").toInteger() == probe.expected && probe.done) {
                  probe.deliveredAt = std::chrono::steady_clock::now();
                  probe.done->resolve(true);
              }
          });
    while (!listening) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    std::vector<double> all;
    for (auto _ : state) {
        std::vector<double> micros = QCoro::waitFor(detail::roundTrips(&writer, path, &probe, count));
        if (micros.size() != static_cast<std::size_t>(count)) {
            state.SkipWithError("deliveries missing");
            break;
        }
        all.insert(all.end(), micros.begin(), micros.end());
    }
    latencyCounters(state, std::move(all));
    state.SetItemsProcessed(state.iterations() * count);
}

} // namespace tendaro::bench
