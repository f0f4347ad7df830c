#include "frame_helper.h"

#include "binary_reader.h"

namespace morv {

std::int64_t FrameHelper::framesFromBytes(
    std::span<const std::uint8_t> bytes, FrameSink& sink, const TypeRegistryImpl& registry)
{
    BinaryReaderImpl reader(bytes, registry);
    while (reader.availableBytes() > 0) {
        const auto offset = static_cast<std::int64_t>(reader.usedBytes());
        auto frame = reader.readFrame(offset);
        if (!frame) {
            return offset;
        }
        sink.insertReplayed(std::move(*frame));
    }
    return -1;
}

} // namespace morv
