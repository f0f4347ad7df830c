/*
 * Keeps a box's frames in one file that grows at its end: opening replays them into the keystore,
 * and values are read back later by the offset and length each frame carries. open comes first,
 * then initialize, which also sets the registry that append and readValue use. writeOffset_ is
 * where the good data ends, and tailDirty_ says that bytes may lie beyond it. Recovery and
 * compaction both rewrite the box through a filled copy that is renamed over it, after which the
 * frames' offsets must match the new file.
 */
#include "storage_backend.h"

#include "binary_reader.h"
#include "binary_writer.h"
#include "crc32.h"
#include "format.h"
#include "frame_helper.h"
#include "keystore.h"
#include "log.h"
#include "morv_error.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <string>

namespace morv {

bool defaultCompactionStrategy(std::size_t entries, std::int64_t deletedEntries)
{
    // Small counts never trigger a compaction, whatever the ratio. Above that, 61 deleted against
    // 400 entries gives 0.1525 and compacts, while 61 against 500 gives 0.122 and does not.
    if (deletedEntries <= 60) {
        return false;
    }
    // Only dead frames are left, and the division below needs a divisor other than zero.
    if (entries == 0) {
        return true;
    }
    return static_cast<double>(deletedEntries) / static_cast<double>(entries) > 0.15;
}

// ---- buffered reader and writer ---------------------------------------------

BufferedFileReader::BufferedFileReader(File& file, std::size_t bufferSize)
    : file_(file)
    , buffer_(bufferSize)
{ }

// Makes at least n bytes available if the file yields them, and returns how many there are, which
// may be more or fewer than n; callers must compare. With 4 bytes unread, n = 8 and a buffer of
// 16, the 4 move to the front and up to 12 are read behind them.
std::size_t BufferedFileReader::loadBytes(std::size_t n)
{
    const std::size_t unread = fill_ - position_;
    if (unread >= n) {
        return unread;
    }
    // One frame can be larger than the buffer, which then grows to exactly n.
    if (buffer_.size() < n) {
        std::vector<std::uint8_t> bigger(n);
        std::copy_n(buffer_.begin() + static_cast<std::ptrdiff_t>(position_), unread, bigger.begin());
        buffer_ = std::move(bigger);
    } else {
        std::copy_n(buffer_.begin() + static_cast<std::ptrdiff_t>(position_), unread, buffer_.begin());
    }
    position_ = 0;
    const std::size_t got = file_.readAt(total_, std::span<std::uint8_t>(buffer_).subspan(unread));
    fill_ = unread + got;
    // total_ is the file offset just after the last byte loaded, where the next read goes on.
    total_ += got;
    return fill_;
}

void BufferedFileReader::skipAhead(std::uint64_t n)
{
    const std::size_t unread = fill_ - position_;
    if (n <= unread) {
        position_ += static_cast<std::size_t>(n);
        return;
    }
    // The target lies beyond the buffer, so nothing is read, only the position moves: with 4 bytes
    // unread and n = 10, total_ grows by 6 and the buffer is left empty.
    total_ += n - unread;
    fill_ = 0;
    position_ = 0;
}

BufferedFileWriter::BufferedFileWriter(File& file, std::size_t limit)
    : file_(file)
    , limit_(limit)
{
    // pending_ passes the limit before it is flushed; the extra quarter takes that last write
    // without a reallocation unless it is larger still.
    pending_.reserve(limit + limit / 4);
}

// Bytes below the limit stay in memory, so whoever writes last must call flush.
void BufferedFileWriter::write(std::span<const std::uint8_t> bytes)
{
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    if (pending_.size() >= limit_) {
        flush();
    }
}

void BufferedFileWriter::flush()
{
    if (pending_.empty()) {
        return;
    }
    // The offset moves and the buffer empties only after the write succeeded.
    file_.writeAt(offset_, pending_);
    offset_ += pending_.size();
    pending_.clear();
}

// ---- the backend ---------------------------------------------------------------

StorageBackendVm::StorageBackendVm(std::shared_ptr<FileSystem> fs, std::filesystem::path boxFile,
    std::filesystem::path lockFile, std::unique_ptr<FileLock> lock, bool durable)
    : fs_(std::move(fs))
    , boxFile_(std::move(boxFile))
    , lockFile_(std::move(lockFile))
    , lock_(std::move(lock))
    , durable_(durable)
{ }

StorageBackendVm::~StorageBackendVm() = default;

std::filesystem::path StorageBackendVm::compactionPath() const
{
    // The copy sits in the box file's own folder, so the later rename stays within one file
    // system.
    auto p = boxFile_;
    p.replace_extension(".morvc");
    return p;
}

void StorageBackendVm::requireOpen() const
{
    // Tested first: file_ is empty in this state too, and the message below would wrongly speak of
    // a closed box.
    if (lostFile_) {
        throw MorvError("The box file could not be reopened after compaction; reopen the box.");
    }
    if (!file_) {
        throw MorvError("Box has already been closed.");
    }
}

void StorageBackendVm::syncFolder()
{
    // A created, renamed or removed name is an entry of the folder; syncing the file alone need
    // not make that entry survive a power loss.
    fs_->syncDirectory(boxFile_.parent_path());
}

void StorageBackendVm::open()
{
    file_ = fs_->open(boxFile_, OpenMode::ReadWrite);
    writeOffset_ = file_->size();
}

std::optional<BoxRecovery> StorageBackendVm::initialize(const TypeRegistryImpl& registry, Keystore& keystore)
{
    requireOpen();
    registry_ = &registry;
    keystore.beginReplay();
    // Negative when the replay met no damage, otherwise the offset at which it stopped; all before
    // that offset is kept as it is.
    const std::int64_t stop = FrameIoHelper::framesFromFile(*file_, keystore, registry);
    if (stop < 0) {
        keystore.endReplay();
        writeOffset_ = file_->size();
        return std::nullopt;
    }
    logLine("Recovering corrupted box.");
    const auto cut = static_cast<std::uint64_t>(stop);
    // A damaged file is rare and its tail is read whole: the scan below
    // looks back and forth in it.
    std::vector<std::uint8_t> tail(static_cast<std::size_t>(file_->size() - cut));
    // A short read must not leave zero bytes at the end that would be scanned and reported as file
    // content.
    tail.resize(file_->readAt(cut, tail));
    // frameBytes points into tail, so tail must stay unchanged until the rewrite below is done.
    SalvagedTail saved = salvageTail(tail, cut, registry);

    BoxRecovery report;
    report.bytesDropped = saved.bytesDropped;
    report.framesSaved = saved.frames.size();
    report.batchFramesDropped = saved.batchFramesDropped;
    report.lostKeys = std::move(saved.lostKeys);
    for (auto& frame : saved.frames) {
        keystore.insertReplayed(std::move(frame));
    }
    keystore.endReplay();

    // The damaged bytes are stored and synced before the box file changes. If this throws, the box
    // file is still as it was found.
    report.sideFile = keepDamagedBytes(tail);
    // With nothing to keep behind the damage, cutting the file is enough. Otherwise saved frames
    // have to move forward, and doing that in place could lose them in a crash, so the box is
    // rebuilt in a copy.
    if (saved.frameBytes.empty()) {
        file_->truncate(cut);
        file_->sync();
        writeOffset_ = cut;
    } else {
        std::exception_ptr error;
        const bool replaced = replaceThroughCopy(
            [&](File& copy) {
                BufferedFileReader reader(*file_);
                BufferedFileWriter writer(copy);
                for (std::uint64_t left = cut; left > 0;) {
                    const auto want
                        = static_cast<std::size_t>(std::min<std::uint64_t>(left, kCompactionBlockSize));
                    // loadBytes may report more than was asked for, including bytes past the cut;
                    // the cap keeps the damaged ones out of the copy.
                    const std::size_t got = std::min(reader.loadBytes(want), want);
                    if (got == 0) {
                        throw MorvError("Could not rewrite box: Unexpected EOF.");
                    }
                    writer.write(reader.peek(got));
                    reader.skip(got);
                    left -= got;
                }
                // These follow the good part directly, which is what makes the offsets stamped by
                // salvageTail, counted from cut, come true.
                for (const auto bytes : saved.frameBytes) {
                    writer.write(bytes);
                }
                writer.flush();
            },
            error);
        if (error) {
            std::rethrow_exception(error);
        }
        if (!replaced) {
            throw MorvError("Could not rewrite the recovered box file.");
        }
        writeOffset_ = file_->size();
    }
    logLine("Kept " + std::to_string(tail.size()) + " damaged bytes in " + report.sideFile.filename().string()
        + "; " + std::to_string(report.bytesDropped) + " dropped, " + std::to_string(report.framesSaved)
        + " frames saved, " + std::to_string(report.batchFramesDropped)
        + " intact frames of a write cut short left out.");
    return report;
}

std::filesystem::path StorageBackendVm::keepDamagedBytes(std::span<const std::uint8_t> bytes)
{
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    const auto base = damagedSidePath(boxFile_, now.time_since_epoch().count());
    auto path = base;
    // A second recovery within the same second gets the suffix -2, the next one -3, so earlier
    // side files are not overwritten.
    for (int n = 2; fs_->exists(path); ++n) {
        path = base;
        // In two steps: g++ 12 at -O3 warns falsely (-Wrestrict) about the
        // copy inside "-" + std::to_string(n).
        path += "-";
        path += std::to_string(n);
    }
    auto side = fs_->open(path, OpenMode::CreateNewPrivate);
    try {
        side->writeAt(0, bytes);
        side->sync();
        side->close();
        syncFolder();
    } catch (...) {
        // No cut follows; a partial copy would only mislead.
        try {
            side->close();
        } catch (...) { }
        side.reset();
        try {
            fs_->remove(path);
        } catch (...) { }
        // Passing the error on is what stops initialize before it alters the box file.
        throw;
    }
    return path;
}

// Encodes the frames in memory and writes them in pieces, stamping each frame with its offset and
// length. When `make` is given it supplies the value for each index, or nothing to leave that
// frame out. writeOffset_ moves only at the very end, so a failure leaves the old end in force.
void StorageBackendVm::append(std::vector<Frame>& frames, const ValueMaker* make, bool keepValues)
{
    requireOpen();
    if (tailDirty_) {
        // Bytes of an earlier failed append may still follow the last good
        // frame; a shorter append must not leave any of them behind it.
        file_->truncate(writeOffset_);
        if (durable_) {
            file_->sync();
        }
        tailDirty_ = false;
    }
    constexpr std::size_t kPieceBytes = std::size_t{1} << 20;
    std::uint64_t pieceAt = writeOffset_;
    bool wrote = false;
    // A write of several frames counts whole or not at all: each of its
    // frames is marked, and a closing mark follows the last one.
    const bool batch = frames.size() > 1;
    // Counts the frames really written, since `make` may skip some; salvageTail keeps a batch only
    // if its end mark matches this number.
    std::uint32_t written = 0;
    try {
        BinaryWriterImpl writer(*registry_);
        for (std::size_t i = 0; i < frames.size(); ++i) {
            Frame& frame = frames[i];
            if (make != nullptr) {
                std::optional<Value> value = (*make)(i);
                if (!value) {
                    continue;
                }
                frame.value = std::move(*value);
            }
            const std::uint32_t length = writer.writeFrame(frame, batch);
            ++written;
            frame.length = length;
            // The writer's position counts from the start of the current piece and already
            // includes this frame: piece at 1000, position 80 and length 30 give offset 1050.
            frame.offset = static_cast<std::int64_t>(pieceAt + writer.position() - length);
            // The value leaves memory here, and readValue can fetch it again by the offset and
            // length just set.
            if (!keepValues && !frame.deleted) {
                frame.value = Value{};
                frame.onDisk = true;
            }
            if (writer.position() >= kPieceBytes) {
                // Set before the write, because a write that throws may still have put some bytes
                // in the file.
                wrote = true;
                file_->writeAt(pieceAt, writer.toBytes());
                pieceAt += writer.position();
                writer.rewind();
            }
        }
        if (batch && written > 0) {
            writer.writeBatchEnd(written);
        }
        if (writer.position() > 0) {
            wrote = true;
            file_->writeAt(pieceAt, writer.toBytes());
            pieceAt += writer.position();
        }
        // Synced before writeOffset_ moves, so a failed sync takes the whole append back.
        if (durable_) {
            file_->sync();
        }
    } catch (...) {
        // A value that cannot be encoded fails before the first piece goes
        // out when the batch is small; otherwise what landed is cut off.
        if (wrote) {
            try {
                cutBack(writeOffset_);
            } catch (...) { } // repeated before the next append
        }
        throw;
    }
    writeOffset_ = pieceAt;
}

Value StorageBackendVm::readValue(const Frame& frame)
{
    requireOpen();
    // Without a stamped offset and length the frame was never written, and there is nowhere to
    // read from.
    if (frame.offset < 0 || !frame.length) {
        throw MorvError("The value of key " + frame.key.toString() + " is not in the box file.");
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(*frame.length));
    const std::size_t got = file_->readAt(static_cast<std::uint64_t>(frame.offset), bytes);
    // The reader sees only the bytes that arrived, not the zeros left in the buffer after a short
    // read.
    BinaryReaderImpl reader(std::span<const std::uint8_t>(bytes.data(), got), *registry_);
    std::optional<Frame> read = reader.readFrame(frame.offset);
    // The index and the file disagree only when the file changed under the
    // box: a value read for the wrong key would be worse than none.
    if (!read || read->deleted || !(read->key == frame.key) || read->length != frame.length) {
        throw MorvError("Could not read the value of key " + frame.key.toString() + " from the box file.");
    }
    return std::move(read->value);
}

void StorageBackendVm::cutBack(std::uint64_t end)
{
    requireOpen();
    // Only ever shortens: truncating to a larger size would extend the file instead.
    end = std::min(end, writeOffset_);
    writeOffset_ = end;
    // Raised before the truncation and lowered after the sync, so an exception in between leaves
    // it set and the next append cuts again.
    tailDirty_ = true;
    file_->truncate(end);
    if (durable_) {
        file_->sync();
    }
    tailDirty_ = false;
}

void StorageBackendVm::flush()
{
    // A closed box is no error here, unlike in the calls that go through requireOpen.
    if (file_) {
        file_->sync();
    }
}

void StorageBackendVm::clear()
{
    requireOpen();
    file_->truncate(0);
    // Emptied now, whatever the sync says: later appends start at 0.
    writeOffset_ = 0;
    tailDirty_ = false;
    // Synced even when durable_ is off.
    file_->sync();
}

// Both steps run even if the first one throws; the first error is kept and rethrown at the end.
// The file is closed before the lock goes, so nobody can take the lock while this handle is still
// open. A second call finds both gone and does nothing.
void StorageBackendVm::close()
{
    std::exception_ptr error;
    if (file_) {
        try {
            file_->close();
        } catch (...) {
            error = std::current_exception();
        }
        file_.reset();
    }
    if (lock_) {
        try {
            lock_->releaseAndRemove();
        } catch (...) {
            if (!error) {
                error = std::current_exception();
            }
        }
        lock_.reset();
    }
    if (error) {
        std::rethrow_exception(error);
    }
}

void StorageBackendVm::deleteFromDisk()
{
    // If closing throws, the box file is not removed.
    close();
    fs_->remove(boxFile_);
    syncFolder();
}

// Needs the frames in ascending offset order, because the reader only moves forward. Gaps between
// them are dead bytes and are skipped: frames at 0 (40 bytes) and 100 (20 bytes) land at 0 and 40
// in the copy.
void StorageBackendVm::copyFrames(const std::vector<Frame*>& sorted, File& target)
{
    BufferedFileReader reader(*file_);
    BufferedFileWriter writer(target);
    std::vector<std::uint8_t> single;
    for (Frame* frame : sorted) {
        if (frame->offset < 0) {
            continue; // not in the file yet
        }
        const auto offset = static_cast<std::uint64_t>(frame->offset);
        if (offset < reader.filePosition()) {
            throw MorvError("Could not compact box: frames overlap.");
        }
        if (offset > reader.filePosition()) {
            reader.skipAhead(offset - reader.filePosition());
        }
        const auto length = static_cast<std::size_t>(frame->length.value_or(0));
        if (reader.available() < length && reader.loadBytes(length) < length) {
            throw MorvError("Could not compact box: Unexpected EOF.");
        }
        const auto bytes = reader.peek(length);
        // Byte 4, right after the length field, holds the key kind together with the batch mark.
        if (length > 4 && (bytes[4] & format::kKeyKindInBatch) != 0) {
            // The copy holds no end marks: a frame of a write of several
            // stands alone in it, its mark cleared and its checksum redone.
            single.assign(bytes.begin(), bytes.end());
            single[4] = static_cast<std::uint8_t>(single[4] & ~format::kKeyKindInBatch);
            const std::uint32_t crc = Crc32::compute(single.data(), 0, length - 4);
            for (std::size_t k = 0; k < 4; ++k) {
                // Lowest byte first, as the checksum is read back: 0x11223344 is stored as 44 33
                // 22 11. The frame's length does not change, so offsets computed from lengths
                // still hold.
                single[length - 4 + k] = static_cast<std::uint8_t>(crc >> (8 * k));
            }
            writer.write(single);
        } else {
            writer.write(bytes);
        }
        reader.skip(length);
    }
    writer.flush();
}

// Fails in two ways. While the copy is being filled, it throws and the box file is untouched and
// still open. After that, errors of closing, renaming and folder sync go into `error`, and the box
// file is opened again. The result tells whether the copy is now the box file, which can be true
// even with an error set.
bool StorageBackendVm::replaceThroughCopy(const std::function<void(File&)>& fill, std::exception_ptr& error)
{
    const auto copyPath = compactionPath();
    {
        auto copy = fs_->open(copyPath, OpenMode::CreateTruncate);
        try {
            fill(*copy);
            // The content must be on disk before the rename, or a crash could leave the box's name
            // on an incomplete file.
            copy->sync();
            copy->close();
        } catch (...) {
            try {
                copy->close();
            } catch (...) { }
            copy.reset();
            // Its room is given back now (on a full disk the next write needs
            // it); failing that, it goes at the next opening.
            try {
                fs_->remove(copyPath);
            } catch (...) { }
            throw;
        }
    }

    // Windows cannot replace an open file: close, replace, reopen. Whatever
    // fails, reopen what is at the box file's path now.
    bool replaced = false;
    try {
        file_->close();
    } catch (...) {
        error = std::current_exception();
    }
    file_.reset();
    if (!error) {
        try {
            fs_->rename(copyPath, boxFile_);
            // Set before the folder sync: if that sync fails, the new file is in place all the
            // same and callers must use its offsets.
            replaced = true;
            syncFolder();
        } catch (...) {
            error = std::current_exception();
        }
        if (!replaced) {
            try {
                fs_->remove(copyPath); // its room back, as for a copy cut short
            } catch (...) { }
        }
    }
    try {
        file_ = fs_->open(boxFile_, OpenMode::ReadWrite);
    } catch (...) {
        lostFile_ = true; // refuse writes: the index no longer matches any open file
        throw;
    }
    return replaced;
}

void StorageBackendVm::compact(std::vector<Frame*> frames)
{
    requireOpen();
    std::uint64_t live = 0;
    for (const Frame* frame : frames) {
        if (frame->offset >= 0) {
            live += static_cast<std::uint64_t>(frame->length.value_or(0));
        }
    }
    // Checked before any copying starts; where the free space is unknown, the compaction goes
    // ahead.
    const auto free = fs_->freeSpace(boxFile_.parent_path());
    if (free && *free < live + kCompactionSpareBytes) {
        throw MorvError("Not enough free space to compact the box: " + std::to_string(live)
            + " bytes to copy, " + std::to_string(*free) + " free.");
    }

    // Gives copyFrames the order it needs; frames not yet in the file have negative offsets and
    // come first.
    std::stable_sort(
        frames.begin(), frames.end(), [](const Frame* a, const Frame* b) { return a->offset < b->offset; });
    std::exception_ptr error;
    const bool replaced = replaceThroughCopy([&](File& copy) { copyFrames(frames, copy); }, error);
    if (replaced) {
        // Repeats the layout copyFrames produced, with the same order, skips and lengths, so the
        // running sum is each frame's place in the new file.
        std::uint64_t offset = 0;
        for (Frame* frame : frames) {
            if (frame->offset < 0) {
                continue;
            }
            frame->offset = static_cast<std::int64_t>(offset);
            offset += static_cast<std::uint64_t>(frame->length.value_or(0));
        }
        writeOffset_ = file_->size();
        tailDirty_ = false;
    }
    // Reported only now, since after a successful replacement the offsets had to be brought in
    // line first.
    if (error) {
        std::rethrow_exception(error);
    }
}

} // namespace morv
