// Encodes and decodes frames of a sale-sized record (a map shaped like a sale
// with three lines).
#include "store/binary_reader.h"
#include "store/binary_writer.h"
#include "store/frame_helper.h"
#include "store/type_registry.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace morv;

namespace {

// Measures how fast frames are turned into bytes and back, 100,000 of them per iteration.
// saleLikeValue makes the values, each a map with a nested list of three maps. Both benchmarks
// register the built-in adapters and build their input before the timed loop; the decoding one
// reads the bytes of a single encoding pass again and again.
constexpr int kFrames = 100000;

Value saleLikeValue(int i)
{
    List items;
    for (int line = 0; line < 3; ++line) {
        Map item;
        item.set("productId", "1700000000" + std::to_string(100 + line));
        item.set("name", "Unga wa ngano kilo 2");
        item.set("qty", 2.0);
        item.set("price", 3500);
        item.set("buyingPrice", 2800);
        item.set("unit", "pcs");
        items.push_back(Value(item));
    }
    Map sale;
    // 1000000 + i has seven digits for each i below kFrames, so the order ids differ but keep one
    // length.
    sale.set("orderId", "TDR" + std::to_string(1000000 + i));
    sale.set("amount", 21000);
    sale.set("paid", 21000);
    sale.set("paymentMethod", "cash");
    sale.set("customerName", "Mteja wa kawaida");
    sale.set("date", DateTime{1765700000000000 + i, false});
    sale.set("items", items);
    sale.set("discount", 0);
    sale.set("totalCogs", 16800);
    sale.set("recordedBy", "owner");
    return Value(sale);
}

// Takes each decoded frame and drops it, so the decoding time includes no cost of keeping frames
// in a store.
struct CountingSink : FrameSink
{
    std::size_t count = 0;
    void insertReplayed(Frame f) override
    {
        benchmark::DoNotOptimize(f);
        ++count;
    }
};

void BM_EncodeFrames(benchmark::State& state)
{
    TypeRegistryImpl reg;
    registerBuiltinAdapters(reg);
    std::vector<Frame> frames;
    for (int i = 0; i < kFrames; ++i) {
        frames.emplace_back(Key("TDR" + std::to_string(1000000 + i)), saleLikeValue(i));
    }
    std::size_t bytes = 0;
    for (auto _ : state) {
        // A new writer per iteration makes bytes the size of one pass, not a running total; the
        // throughput below multiplies it by the iterations.
        BinaryWriterImpl w(reg);
        for (const auto& f : frames) {
            w.writeFrame(f);
        }
        bytes = w.position();
        benchmark::DoNotOptimize(w.toBytes().data());
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_EncodeFrames)->Unit(benchmark::kMillisecond);

void BM_DecodeFrames(benchmark::State& state)
{
    TypeRegistryImpl reg;
    registerBuiltinAdapters(reg);
    BinaryWriterImpl w(reg);
    for (int i = 0; i < kFrames; ++i) {
        w.writeFrame(Frame(Key("TDR" + std::to_string(1000000 + i)), saleLikeValue(i)));
    }
    auto span = w.toBytes();
    // Copied once, so the loop decodes from a buffer of its own, apart from the writer.
    std::vector<std::uint8_t> file(span.begin(), span.end());
    for (auto _ : state) {
        CountingSink sink;
        benchmark::DoNotOptimize(FrameHelper::framesFromBytes(file, sink, reg));
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(file.size()));
}
BENCHMARK(BM_DecodeFrames)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
