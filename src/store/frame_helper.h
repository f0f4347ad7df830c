#pragma once

#include "frame.h"

#include <cstddef>

#include <cstdint>
#include <span>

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

struct FrameHelper
{
    // Decodes the frames of a whole box file into the sink. Returns -1 when
    // every byte was consumed, else the offset of the first frame that is cut
    // short, mis-sized or mis-checksummed. An intact frame that cannot be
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
