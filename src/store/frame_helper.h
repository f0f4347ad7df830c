#pragma once

#include "frame.h"

#include <cstddef>

#include <cstdint>
#include <span>
#include <vector>

namespace morv {

class TypeRegistryImpl;

// Receives the frames of a replay (the box's key index).
class FrameSink
{
public:
    virtual ~FrameSink() = default;
    // Applies a replayed frame without a transaction or notification.
    virtual void insertReplayed(Frame frame) = 0;
};

// Replays frames in file order into a sink. A frame written alone goes in at
// once; the frames of a write of several are held until that write's end
// mark shows it whole, so a write cut short (or damaged) counts not at all.
class BatchReplay
{
public:
    explicit BatchReplay(FrameSink& sink)
        : sink_(sink)
    { }
    // The verified frame that starts at `offset`. False when it does not fit
    // (a lone frame or an end mark where the held batch is not whole): the
    // replay stops at stopAt(offset).
    bool take(Frame frame, std::uint64_t offset);
    // Where the replay stops when the frame at `offset` is bad or missing:
    // at the start of the batch held back, if one is, else there.
    std::uint64_t stopAt(std::uint64_t offset) const { return held_.empty() ? offset : heldFrom_; }
    bool holding() const { return !held_.empty(); }

private:
    FrameSink& sink_;
    std::vector<Frame> held_;
    std::uint64_t heldFrom_ = 0;
};

struct FrameHelper
{
    // Decodes the frames of a whole box file into the sink. Returns -1 when
    // every byte was consumed, else the offset of the first frame that is cut
    // short, mis-sized or mis-checksummed, or of the first frame of a write of
    // several that has no end mark (cut short) or a wrong one (see
    // BatchReplay); no frame of that write reaches the sink. An intact frame that cannot be
    // decoded throws (MorvError, RangeError, FormatError, TypeError).
    static std::int64_t framesFromBytes(
        std::span<const std::uint8_t> bytes, FrameSink& sink, const TypeRegistryImpl& registry);
};

class File;

struct FrameIoHelper
{
    // framesFromBytes over a whole box file, read forward through one block
    // (grown only for a larger frame) rather than loaded whole: the same
    // result, without holding the file in memory next to its decoded values.
    static std::int64_t framesFromFile(File& file, FrameSink& sink, const TypeRegistryImpl& registry,
        std::size_t blockSize = std::size_t(1) << 20);
};

} // namespace morv
