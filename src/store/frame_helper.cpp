/*
 * Replays a box file's frames into a sink, from memory or block by block from a file, and reports
 * where the usable part ends. Both readers go front to back and pass each decoded frame to
 * BatchReplay, which forwards it or holds it until its write is closed. The result is -1 for a
 * file consumed whole, else the offset where the replay stopped; frames forwarded before that stay
 * in the sink.
 */
#include "frame_helper.h"

#include "binary_reader.h"
#include "crc32.h"
#include "file_system.h"
#include "format.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace morv {

bool BatchReplay::take(Frame frame, std::uint64_t offset)
{
    switch (frame.part) {
    case FramePart::Alone:
        if (!held_.empty()) {
            return false;
        }
        sink_.insertReplayed(std::move(frame));
        return true;
    case FramePart::InBatch:
        if (held_.empty()) {
            heldFrom_ = offset;
        }
        held_.push_back(std::move(frame));
        return true;
    case FramePart::BatchEnd:
        // The mark must state the size of the held batch: with three frames held, a count of 2 is
        // refused, as is a mark with none held. Both readers stop on false, so the held frames
        // never reach the sink.
        if (held_.empty() || held_.size() != frame.batchCount()) {
            return false;
        }
        for (auto& f : held_) {
            sink_.insertReplayed(std::move(f));
        }
        held_.clear();
        return true;
    }
    return false;
}

std::int64_t FrameHelper::framesFromBytes(
    std::span<const std::uint8_t> bytes, FrameSink& sink, const TypeRegistryImpl& registry)
{
    BinaryReaderImpl reader(bytes, registry);
    BatchReplay replay(sink);
    while (reader.availableBytes() > 0) {
        const auto offset = static_cast<std::uint64_t>(reader.usedBytes());
        auto frame = reader.readFrame(static_cast<std::int64_t>(offset));
        if (!frame || !replay.take(std::move(*frame), offset)) {
            return static_cast<std::int64_t>(replay.stopAt(offset));
        }
    }
    // A file that ends inside a batch stops at the batch's start; the 0 is ignored because stopAt
    // prefers heldFrom_ while frames are held. With a lone frame at 0, batch frames at 40 and 80
    // and no mark, the result is 40.
    return replay.holding() ? static_cast<std::int64_t>(replay.stopAt(0)) : -1;
}

std::int64_t FrameIoHelper::framesFromFile(
    File& file, FrameSink& sink, const TypeRegistryImpl& registry, std::size_t blockSize)
{
    const std::uint64_t size = file.size();
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(size, blockSize)));
    std::uint64_t bufferStart = 0; // file offset of buffer[0]
    std::size_t fill = 0;
    std::size_t pos = 0;
    // Keeps the unread bytes, then reads on until `need` bytes are buffered
    // or the file ends.
    auto load = [&](std::size_t need) {
        if (pos > 0) {
            std::memmove(buffer.data(), buffer.data() + pos, fill - pos);
            bufferStart += pos;
            fill -= pos;
            pos = 0;
        }
        if (buffer.size() < need) {
            buffer.resize(need);
        }
        while (fill < need) {
            const std::size_t got
                = file.readAt(bufferStart + fill, std::span<std::uint8_t>(buffer).subspan(fill));
            if (got == 0) {
                return false;
            }
            fill += got;
        }
        return true;
    };
    auto u32At = [&buffer](std::size_t at) {
        return std::uint32_t(buffer[at]) | std::uint32_t(buffer[at + 1]) << 8
            | std::uint32_t(buffer[at + 2]) << 16 | std::uint32_t(buffer[at + 3]) << 24;
    };
    BatchReplay replay(sink);
    auto stop = [&replay](std::uint64_t at) { return static_cast<std::int64_t>(replay.stopAt(at)); };
    constexpr std::size_t kBatch = 8;
    std::array<std::span<const std::uint8_t>, kBatch> checked{};
    std::array<std::uint32_t, kBatch> sums{};
    while (true) {
        const std::uint64_t offset = bufferStart + pos;
        if (offset >= size) {
            return replay.holding() ? stop(offset) : -1;
        }
        if (size - offset < 4 || (fill - pos < 4 && !load(4))) {
            return stop(offset);
        }
        const std::uint32_t length = u32At(pos);
        // The length counts its own four bytes and the checksum, so 8 is the least. Testing it
        // against the rest of the file before loading keeps a damaged length from growing the
        // buffer beyond what the file holds.
        if (length < format::kMinFrameLength || length > size - offset) {
            return stop(offset);
        }
        if (fill - pos < length && !load(length)) {
            return stop(offset); // the file shrank meanwhile
        }
        // This frame and the whole ones after it in the buffer have their
        // checksums computed together; each is still decoded in turn, and the
        // first mismatch ends the replay there.
        std::size_t count = 0;
        // The frame at pos is whole by now, so count reaches at least 1 and the outer loop
        // advances. A bad or incomplete later frame merely ends the group; the next round loads or
        // refuses it. The spans point into the buffer, so load must not run until the group is
        // used up.
        for (std::size_t at = pos; count < kBatch && fill - at >= 4;) {
            const std::uint32_t len = u32At(at);
            if (len < format::kMinFrameLength || len > fill - at) {
                break;
            }
            checked[count++] = std::span<const std::uint8_t>(buffer.data() + at, len - 4);
            at += len;
        }
        Crc32::computeMany(checked.data(), sums.data(), count);
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint64_t at = bufferStart + pos;
            const std::size_t len = checked[i].size() + 4;
            // The last four bytes hold the sum of those before them: a 20-byte frame is summed
            // over 16 and compared with the number at pos + 16.
            if (sums[i] != u32At(pos + len - 4)) {
                return stop(at);
            }
            BinaryReaderImpl reader(std::span<const std::uint8_t>(buffer.data() + pos, len), registry);
            auto frame = reader.readFrame(static_cast<std::int64_t>(at), true);
            if (!frame || !replay.take(std::move(*frame), at)) {
                return stop(at);
            }
            pos += len;
        }
    }
}

} // namespace morv
