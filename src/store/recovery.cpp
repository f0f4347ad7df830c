#include "recovery.h"

#include "binary_reader.h"
#include "crc32.h"
#include "format.h"

#include <chrono>
#include <cstdio>
#include <optional>

namespace morv {

namespace {

std::uint32_t u32At(std::span<const std::uint8_t> bytes, std::size_t at)
{
    return std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8 | std::uint32_t(bytes[at + 2]) << 16
        | std::uint32_t(bytes[at + 3]) << 24;
}

// The frame starting at `at` when the whole of it verifies.
std::optional<Frame> verifiedFrame(
    std::span<const std::uint8_t> tail, std::size_t at, std::int64_t offset, const TypeRegistryImpl& registry)
{
    if (tail.size() - at < format::kMinFrameLength) {
        return std::nullopt;
    }
    const std::uint32_t length = u32At(tail, at);
    if (length < format::kMinFrameLength || length > tail.size() - at) {
        return std::nullopt;
    }
    const auto body = tail.subspan(at, length - 4);
    if (Crc32::compute(body.data(), 0, body.size()) != u32At(tail, at + length - 4)) {
        return std::nullopt;
    }
    try {
        BinaryReaderImpl reader(tail.subspan(at, length), registry);
        return reader.readFrame(offset, true);
    } catch (const std::exception&) {
        return std::nullopt; // bytes that happen to checksum right are still no frame
    }
}

// The key a damaged frame starts with, when its bytes still read as one.
std::optional<std::string> keyAt(
    std::span<const std::uint8_t> tail, std::size_t at, std::size_t end, const TypeRegistryImpl& registry)
{
    if (end - at <= 4) {
        return std::nullopt;
    }
    try {
        BinaryReaderImpl reader(tail.subspan(at + 4, end - at - 4), registry);
        return reader.readKey().toString();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

SalvagedTail salvageTail(
    std::span<const std::uint8_t> tail, std::uint64_t tailOffset, const TypeRegistryImpl& registry)
{
    SalvagedTail out;
    std::uint64_t written = tailOffset; // where the next kept frame lands
    std::size_t pos = 0;
    while (pos < tail.size()) {
        // tail[pos] starts a frame that does not verify: find the next one that does.
        const std::size_t damaged = pos;
        std::optional<Frame> next;
        for (pos = damaged + 1; pos < tail.size(); ++pos) {
            next = verifiedFrame(tail, pos, static_cast<std::int64_t>(written), registry);
            if (next) {
                break;
            }
        }
        out.bytesDropped += pos - damaged;
        if (auto key = keyAt(tail, damaged, pos, registry)) {
            out.lostKeys.push_back(std::move(*key));
        }
        // Kept frames back to back until the next failure.
        while (next) {
            const auto length = static_cast<std::size_t>(*next->length);
            out.frameBytes.push_back(tail.subspan(pos, length));
            out.frames.push_back(std::move(*next));
            written += length;
            pos += length;
            next.reset();
            if (pos < tail.size()) {
                next = verifiedFrame(tail, pos, static_cast<std::int64_t>(written), registry);
            }
        }
    }
    return out;
}

std::filesystem::path damagedSidePath(const std::filesystem::path& boxFile, std::int64_t unixSeconds)
{
    using namespace std::chrono;
    const sys_seconds at{seconds(unixSeconds)};
    const sys_days day = floor<days>(at);
    const year_month_day date(day);
    const hh_mm_ss time(at - day);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d%02u%02u-%02d%02d%02d", static_cast<int>(date.year()),
        static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
        static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
        static_cast<int>(time.seconds().count()));
    auto path = boxFile;
    path += std::string(".damaged-") + stamp;
    return path;
}

} // namespace morv
