// Pieces every benchmark program repeats.
#pragma once

#include <benchmark/benchmark.h>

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

} // namespace tendaro::bench
