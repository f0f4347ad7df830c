// Pieces every benchmark program repeats.
#pragma once

#include <QCoreApplication>
#include <QString>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <numeric>
#include <vector>

namespace tendaro::bench {

// The program's main: a Qt application of type App (the event loop the
// coroutines and the store's timers need), then the benchmarks the command
// line selects.
template <typename App> int runBenchmarks(int argc, char** argv)
{
    App app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// The same for screens: on the offscreen platform unless one is named.
// A benchmark's shop or screen rig, made when first asked for and released
// by release() before the application ends (its widgets and state must not
// outlive it).
template <typename Rig> class LazyRig
{
public:
    Rig& get()
    {
        if (!m_rig) {
            m_rig = std::make_unique<Rig>();
        }
        return *m_rig;
    }
    void release() { m_rig.reset(); }

private:
    std::unique_ptr<Rig> m_rig;
};

template <typename App> int runScreenBenchmarks(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    return runBenchmarks<App>(argc, argv);
}

// Mean, median and 99th percentile of the measured latencies (microseconds)
// as the benchmark's counters; nothing when none were measured.
inline void latencyCounters(benchmark::State& state, std::vector<double> micros)
{
    if (micros.empty()) {
        return;
    }
    std::sort(micros.begin(), micros.end());
    state.counters["mean_us"]
        = std::accumulate(micros.begin(), micros.end(), 0.0) / static_cast<double>(micros.size());
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[micros.size() * 99 / 100];
}

// Median and 90th percentile of the measured durations (microseconds) as
// the benchmark's counters in milliseconds; nothing when none were measured.
inline void reportDurations(benchmark::State& state, std::vector<double> micros)
{
    if (micros.empty()) {
        return;
    }
    std::sort(micros.begin(), micros.end());
    state.counters["median_ms"] = micros[micros.size() / 2] / 1000.0;
    state.counters["p90_ms"] = micros[micros.size() * 9 / 10] / 1000.0;
}

// Microseconds from `begin` to `end` on the steady clock.
inline double microsBetween(
    std::chrono::steady_clock::time_point begin, std::chrono::steady_clock::time_point end)
{
    return std::chrono::duration<double, std::micro>(end - begin).count();
}

// Lets posted events run, then deletes what was deleted later: without a
// running event loop Qt would keep those objects forever.
inline void letEventsRun()
{
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::processEvents();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The search texts of typing `word` a letter at a time and erasing it
// again, for keystroke benchmarks.
inline std::vector<QString> typingSteps(const QString& word)
{
    std::vector<QString> steps;
    for (qsizetype n = 1; n <= word.size(); ++n) {
        steps.push_back(word.left(n));
    }
    for (qsizetype n = word.size() - 1; n >= 0; --n) {
        steps.push_back(word.left(n));
    }
    return steps;
}

} // namespace tendaro::bench
