#pragma once
// Saving what can be saved from a damaged box file. Opening a box stops at
// the first frame that does not verify; from there on, the frames that still
// verify are kept and only the bytes that never do are left out.

#include "frame.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace morv {

class TypeRegistryImpl;

// What opening a damaged box file did. The store keeps one per recovery for
// its caller (MorvImpl::takeRecoveries).
struct BoxRecovery
{
    std::string box; // the lower-cased box name
    std::uint64_t bytesDropped = 0; // bytes left out of the box file
    std::size_t framesSaved = 0; // intact frames after the first damage, kept
    // Intact frames left out because the write of several frames they
    // belonged to was cut short (a crash) or damaged: such a write counts
    // whole or not at all.
    std::size_t batchFramesDropped = 0;
    // Every byte from the first damage to the old end of the file, as it was.
    std::filesystem::path sideFile;
    // The key at the start of each dropped stretch, where it can be read
    // (text form; a damaged key may read wrong).
    std::vector<std::string> lostKeys;
};

// The frames of a damaged tail: tail[0] is where the replay stopped (a frame
// that failed, or the first frame of a write of several that is not whole).
struct SalvagedTail
{
    // Intact frames in file order, each stamped with the offset it gets when
    // the kept bytes are written back to back from tailOffset.
    std::vector<Frame> frames;
    // The bytes to keep, in file order: those frames, and the end marks of
    // the writes of several frames kept whole.
    std::vector<std::span<const std::uint8_t>> frameBytes;
    std::uint64_t bytesDropped = 0;
    std::size_t batchFramesDropped = 0;
    std::vector<std::string> lostKeys;
};

// Walks the tail: where a frame fails (short, length out of range, checksum,
// key or value not decoding), moves one byte on until a whole frame verifies
// again. The frames of a write of several are kept only together with the
// end mark that closes them, all of them or none. tailOffset is the tail's
// position in the box file.
SalvagedTail salvageTail(
    std::span<const std::uint8_t> tail, std::uint64_t tailOffset, const TypeRegistryImpl& registry);

// "<box file>.damaged-<UTC yyyyMMdd-HHmmss>" for the given time in seconds
// since the epoch.
std::filesystem::path damagedSidePath(const std::filesystem::path& boxFile, std::int64_t unixSeconds);

} // namespace morv
