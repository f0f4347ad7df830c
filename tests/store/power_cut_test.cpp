// Power cuts through the I/O seam. A killed process keeps the page cache, so
// only a model of the disk can show a missing sync: after the cut the disk
// holds what completed syncs covered plus a random prefix of the rest.
#include "memory_file_system.h"
#include "store/morv.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <random>
#include <string>

using namespace morv;
using namespace morv::testing;

namespace {

const std::filesystem::path kHome = "/pos/data";
constexpr int kOps = 360;
constexpr int kKeys = 20;

struct Op
{
    enum Kind { Put, Delete, Clear, Reopen } kind;
    std::string key;
    std::string value;
};

// A fixed workload: puts over few keys (so compactions come often), some
// deletions, a rare clear, and a close and reopen now and then.
Op opAt(int i)
{
    if (i % 180 == 179) {
        return {Op::Clear, {}, {}};
    }
    if (i % 90 == 89) {
        return {Op::Reopen, {}, {}};
    }
    const std::string key = numbered("k", (i * 7) % kKeys);
    if (i % 9 == 4) {
        return {Op::Delete, key, {}};
    }
    return {Op::Put, key, numbered("v", i) + std::string(static_cast<std::size_t>(i % 60), 'x')};
}

using State = std::map<std::string, std::string>;

void applyTo(State& s, const Op& op)
{
    switch (op.kind) {
    case Op::Put:
        s[op.key] = op.value;
        break;
    case Op::Delete:
        s.erase(op.key);
        break;
    case Op::Clear:
        s.clear();
        break;
    case Op::Reopen:
        break;
    }
}

struct Outcome
{
    State acknowledged;
    std::optional<Op> inFlight;
};

Outcome runWorkload(const std::shared_ptr<MemoryFileSystem>& fs, bool durable)
{
    Outcome out;
    MorvImpl store;
    store.init(kHome, MorvOptions{durable, fs});
    for (int i = 0; i < kOps; ++i) {
        const Op op = opAt(i);
        try {
            auto box = store.openBox<std::string>("sales");
            switch (op.kind) {
            case Op::Put:
                box->put(op.key, op.value);
                break;
            case Op::Delete:
                box->deleteKey(op.key);
                break;
            case Op::Clear:
                box->clear();
                break;
            case Op::Reopen:
                box->close();
                break;
            }
        } catch (...) {
            if (!fs->poweredOff()) {
                throw;
            }
            out.inFlight = op;
            return out;
        }
        applyTo(out.acknowledged, op);
    }
    return out;
}

// Reopens the disk as a restarted machine finds it; an empty text when it
// holds exactly the acknowledged state (or that plus the write in flight).
std::string checkAfterRestart(const std::shared_ptr<MemoryFileSystem>& image, const Outcome& outcome)
{
    MorvImpl store;
    store.init(kHome, MorvOptions{true, image});
    State found;
    try {
        auto box = store.openBox<std::string>("sales");
        for (const Key& k : box->keys().toVector()) {
            found[k.asString()] = box->get(k).value_or("<none>");
        }
    } catch (const std::exception& e) {
        return std::string("box does not open: ") + e.what();
    }
    if (found == outcome.acknowledged) {
        return {};
    }
    if (outcome.inFlight) {
        State withInFlight = outcome.acknowledged;
        applyTo(withInFlight, *outcome.inFlight);
        if (found == withInFlight) {
            return {};
        }
    }
    for (const auto& [key, value] : outcome.acknowledged) {
        const auto it = found.find(key);
        if (it == found.end()) {
            return "acknowledged key lost: " + key;
        }
        if (it->second != value) {
            return "acknowledged value lost: " + key;
        }
    }
    return "a deleted or unacknowledged key came back";
}

// Cuts the power before each state change of the workload in turn (or at
// random ones), restarts from `images` random disk images per cut, and
// returns how many did not hold the acknowledged state, with the first complaint.
std::pair<int, std::string> cutAndRestart(bool durable, bool everyCut, int randomCuts, int images)
{
    std::uint64_t changes = 0;
    {
        auto fs = MemoryFileSystem::create();
        runWorkload(fs, durable);
        changes = fs->changes();
        EXPECT_GT(fs->count(FsOp::Rename), 3) << "the workload should compact several times";
    }
    LogCapture quiet; // recoveries are expected here
    std::mt19937_64 rng(20261214);
    int failures = 0;
    std::string first;
    const std::uint64_t cuts = everyCut ? changes : static_cast<std::uint64_t>(randomCuts);
    for (std::uint64_t cut = 1; cut <= cuts; ++cut) {
        auto fs = MemoryFileSystem::create();
        fs->armPowerCut(everyCut ? cut : 1 + rng() % changes);
        const Outcome outcome = runWorkload(fs, durable);
        for (int image = 0; image < images; ++image) {
            const auto problem = checkAfterRestart(fs->imageAfterPowerCut(rng), outcome);
            if (!problem.empty() && failures++ == 0) {
                first = "cut " + std::to_string(cut) + ": " + problem;
            }
        }
    }
    return {failures, first};
}

} // namespace

TEST(PowerCut, EveryAcknowledgedChangeSurvivesWritesCompactionsAndClears)
{
    const auto [failures, first] = cutAndRestart(true, true, 0, 2);
    EXPECT_EQ(failures, 0) << first;
}

TEST(PowerCut, WithoutTheSyncPerWriteAcknowledgedWritesAreLost)
{
    // The same check must catch the missing sync, or it proves nothing.
    const auto [failures, first] = cutAndRestart(false, false, 200, 1);
    EXPECT_GT(failures, 0);
}
