/*
 * Sorts the bytes after a box file's first damage into frames to keep and bytes to drop, and
 * builds the name under which the damaged bytes are set aside. The walk tests one position after
 * another, holds the frames of a write of several until their end mark, and hands back spans into
 * the caller's tail, so that buffer must outlive the result. Offsets follow the kept bytes, not
 * the places where the frames were found.
 */
#include "recovery.h"

#include "binary_reader.h"
#include "crc32.h"
#include "format.h"

#include <chrono>
#include <cstdio>
#include <optional>
#include <vector>

namespace morv {

namespace {

// Little-endian, with no bounds check: the caller must know that four bytes follow `at`. Bytes 01
// 02 00 00 read as 513.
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
    // The length counts the whole frame, its own four bytes and the closing checksum included.
    // With length 20, bytes 0 to 15 are summed and compared with the number stored in bytes 16 to
    // 19.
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
        // Skips the length field and stops at `end`, so a damaged key cannot read on into the next
        // good frame.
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
    std::size_t kept = 0; // bytes kept
    // The frames of a write of several, held until its end mark shows it whole.
    std::vector<Frame> batch;
    std::vector<std::span<const std::uint8_t>> batchBytes;
    auto dropBatch = [&] {
        out.batchFramesDropped += batch.size();
        batch.clear();
        batchBytes.clear();
    };
    auto keep = [&](std::optional<Frame> frame, std::span<const std::uint8_t> bytes) {
        if (frame) {
            // Replaces the placeholder offset 0 given at verification. With tailOffset 100 and a
            // first kept frame of 30 bytes, the next one gets 130, however many damaged bytes lay
            // between them.
            frame->offset = static_cast<std::int64_t>(written);
            out.frames.push_back(std::move(*frame));
        }
        out.frameBytes.push_back(bytes);
        written += bytes.size();
        kept += bytes.size();
    };
    std::size_t pos = 0;
    while (pos < tail.size()) {
        std::optional<Frame> frame = verifiedFrame(tail, pos, 0, registry);
        if (!frame) {
            // tail[pos] starts a frame that does not verify: find the next one
            // that does. A write of several it cut through counts not at all.
            dropBatch();
            const std::size_t damaged = pos;
            // Damage may have hit the length itself, so it cannot tell where the next frame
            // starts; every byte position is tried.
            for (pos = damaged + 1; pos < tail.size(); ++pos) {
                if (verifiedFrame(tail, pos, 0, registry)) {
                    break;
                }
            }
            if (auto key = keyAt(tail, damaged, pos, registry)) {
                out.lostKeys.push_back(std::move(*key));
            }
            continue;
        }
        const auto bytes = tail.subspan(pos, static_cast<std::size_t>(*frame->length));
        pos += bytes.size();
        switch (frame->part) {
        case FramePart::Alone:
            // A frame that stands alone here means the held batch never got its end mark.
            dropBatch();
            keep(std::move(frame), bytes);
            break;
        case FramePart::InBatch:
            batch.push_back(std::move(*frame));
            batchBytes.push_back(bytes);
            break;
        case FramePart::BatchEnd:
            // The mark carries the number of frames written before it. Three held frames and a
            // mark that says four mean one is lost, so all three go.
            if (!batch.empty() && batch.size() == frame->batchCount()) {
                for (std::size_t i = 0; i < batch.size(); ++i) {
                    keep(std::move(batch[i]), batchBytes[i]);
                }
                keep(std::nullopt, bytes);
                batch.clear();
                batchBytes.clear();
            } else {
                dropBatch();
            }
            break;
        }
    }
    dropBatch();
    // Counts damaged stretches, frames of incomplete batches and end marks that closed nothing.
    out.bytesDropped = tail.size() - kept;
    return out;
}

std::filesystem::path damagedSidePath(const std::filesystem::path& boxFile, std::int64_t unixSeconds)
{
    using namespace std::chrono;
    const sys_seconds at{seconds(unixSeconds)};
    // Rounds down, not toward zero, so the time of day is never negative, even before 1970.
    const sys_days day = floor<days>(at);
    const year_month_day date(day);
    const hh_mm_ss time(at - day);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d%02u%02u-%02d%02d%02d", static_cast<int>(date.year()),
        static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
        static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
        static_cast<int>(time.seconds().count()));
    auto path = boxFile;
    // Appends to the file name itself: notes.morv at second 86401 gives
    // notes.morv.damaged-19700102-000001.
    path += std::string(".damaged-") + stamp;
    return path;
}

} // namespace morv
