#pragma once
// The file side of one open box: its lock, the replay of its box file into
// the key index, appends of whole batches, and compaction through a copy.
// Every change of the box file is made durable before it counts (a sync after
// each append can be turned off for benchmarks only).

#include "file_system.h"
#include "frame.h"
#include "recovery.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace morv {

class Keystore;
class TypeRegistryImpl;

// The default compaction rule: more than 60 stale frames and more than 15 %
// of the live ones (always, when nothing is live).
bool defaultCompactionStrategy(std::size_t entries, std::int64_t deletedEntries);

inline constexpr std::size_t kCompactionBlockSize = 64000;
// Room a compaction leaves on the volume beyond its copy, so that the writes
// after it still fit: without it, the copy is not started.
inline constexpr std::uint64_t kCompactionSpareBytes = std::uint64_t{1} << 20;

// Reads a file forward through one buffer, grown only for a single request
// larger than the block.
class BufferedFileReader
{
public:
    explicit BufferedFileReader(File& file, std::size_t bufferSize = kCompactionBlockSize);

    // Makes at least n unread bytes available when the file has them; returns
    // how many are available (fewer than n only at the end of the file).
    std::size_t loadBytes(std::size_t n);
    std::size_t available() const { return fill_ - position_; }
    // The next n buffered bytes; n must not exceed available().
    std::span<const std::uint8_t> peek(std::size_t n) const { return {buffer_.data() + position_, n}; }
    void skip(std::size_t n) { position_ += n; }
    // Moves n bytes on without reading what is not buffered yet: a gap of
    // deleted frames costs no memory however long it is.
    void skipAhead(std::uint64_t n);
    // The file offset of the next unread byte.
    std::uint64_t filePosition() const { return total_ - (fill_ - position_); }

private:
    File& file_;
    std::vector<std::uint8_t> buffer_;
    std::size_t fill_ = 0;
    std::size_t position_ = 0;
    std::uint64_t total_ = 0;
};

// Collects bytes and writes them in blocks of at least the limit.
class BufferedFileWriter
{
public:
    explicit BufferedFileWriter(File& file, std::size_t limit = kCompactionBlockSize);
    void write(std::span<const std::uint8_t> bytes);
    void flush();
    std::uint64_t written() const { return offset_ + pending_.size(); }

private:
    File& file_;
    std::size_t limit_;
    std::vector<std::uint8_t> pending_;
    std::uint64_t offset_ = 0;
};

class StorageBackendVm
{
public:
    // Takes over the box's lock, already held.
    StorageBackendVm(std::shared_ptr<FileSystem> fs, std::filesystem::path boxFile,
        std::filesystem::path lockFile, std::unique_ptr<FileLock> lock, bool durable);
    ~StorageBackendVm(); // drops handles and lock quietly; the lock file stays
    StorageBackendVm(const StorageBackendVm&) = delete;
    StorageBackendVm& operator=(const StorageBackendVm&) = delete;

    const std::filesystem::path& path() const { return boxFile_; }
    const std::filesystem::path& lockPath() const { return lockFile_; }
    std::filesystem::path compactionPath() const;
    bool isOpen() const { return file_ != nullptr; }
    std::uint64_t writeOffset() const { return writeOffset_; }

    // Opens the box file; the write offset becomes its length.
    void open();
    // Replays the box file into the index. At the first frame that does not
    // verify ("Recovering corrupted box."), every byte from there to the end
    // is first copied durably to a side file (damagedSidePath), then the
    // frames after it that still verify are kept: with none, the file is cut
    // at the bad frame and the cut synced; otherwise the file is rewritten
    // through the compaction copy holding the frames before the damage and
    // the saved ones. Returns what was done (box name left empty), nothing for
    // an undamaged file. An intact frame that cannot be decoded throws and
    // changes nothing; so does a failure to write the side file or the copy.
    std::optional<BoxRecovery> initialize(const TypeRegistryImpl& registry, Keystore& keystore);

    // Encodes the frames and appends them a piece of about a megabyte at a
    // time, then syncs once (durable mode); stamps each frame with its length
    // and offset. A batch of many thousand records never needs its whole
    // encoding in memory. On any failure (a value that cannot be encoded
    // included) the file is cut back to the old end and the error rethrown.
    // With `make`, frame i takes the value make(i) just before it is encoded,
    // and a frame given nothing is not written (its length stays unset).
    // Without `keepValues`, each written value is dropped from its frame at
    // once (Frame::onDisk).
    void append(std::vector<Frame>& frames, const ValueMaker* make = nullptr, bool keepValues = true);
    // The value of a written frame, read back from the box file; MorvError
    // when the bytes there are not that frame.
    Value readValue(const Frame& frame);

    // Cuts the box file back to `end`, no further than its current end, and
    // syncs (durable mode): the undo of writes that landed, which needs no
    // free space. Later appends start at `end` whatever happens; after a
    // failure the cut is repeated before the next append, and the error
    // is rethrown.
    void cutBack(std::uint64_t end);
    void flush(); // syncs; nothing to do once closed
    void clear(); // empties the box file, synced
    void close(); // closes the box file, deletes the lock file, unlocks
    void deleteFromDisk(); // close, then delete the box file
    // Rewrites the box file with exactly these frames (their bytes copied in
    // file order, each standing alone) and gives them their new offsets. The
    // new file is synced and atomically replaces the old one. Not started
    // when the volume lacks room for the copy plus kCompactionSpareBytes
    // (MorvError). After a failure the box keeps its old file (a partial
    // copy is removed) and may compact again later.
    void compact(std::vector<Frame*> frames);

private:
    void requireOpen() const;
    void copyFrames(const std::vector<Frame*>& sorted, File& target);
    // Fills the compaction copy, syncs it and renames it over the box file,
    // then syncs the folder; the box file at its path is reopened whatever
    // happens. A failure while filling throws with the old file in place;
    // a later one lands in `error`. Returns whether the copy replaced it.
    bool replaceThroughCopy(const std::function<void(File&)>& fill, std::exception_ptr& error);
    std::filesystem::path keepDamagedBytes(std::span<const std::uint8_t> bytes);
    void syncFolder();

    std::shared_ptr<FileSystem> fs_;
    std::filesystem::path boxFile_;
    std::filesystem::path lockFile_;
    std::unique_ptr<FileLock> lock_;
    std::unique_ptr<File> file_;
    const TypeRegistryImpl* registry_ = nullptr;
    std::uint64_t writeOffset_ = 0;
    bool durable_;
    bool tailDirty_ = false; // a failed append could not be cut back yet
    bool lostFile_ = false; // the box file could not be reopened after compaction
};

} // namespace morv
