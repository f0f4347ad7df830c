/*
 * Runs a box as two parts kept in step: an index in memory (keystore_) and a box file behind
 * backend_. The put and delete methods build frames and pass them to write, which appends to the
 * file, then updates the index, then compacts if enough frames are stale. A mark lets later writes
 * be undone in both parts, and compaction waits while mark_ is not 0. Closing, deleting or losing
 * the store clears open_, after which checkOpen refuses further use.
 */
#include "box.h"

#include "log.h"
#include "morv.h"
#include "storage_backend.h"

#include <algorithm>

namespace morv {

BoxBaseImpl::BoxBaseImpl(MorvImpl& store, std::string name, std::unique_ptr<StorageBackendVm> backend,
    std::type_index valueType, std::string_view valueTypeName)
    : store_(&store)
    , name_(std::move(name))
    , backend_(std::move(backend))
    , valueType_(valueType)
    , valueTypeName_(valueTypeName)
{ }

// Defined here because the header only declares StorageBackendVm, and unique_ptr needs the full
// type to delete it.
BoxBaseImpl::~BoxBaseImpl() = default;

const std::filesystem::path& BoxBaseImpl::path() const
{
    return backend_->path();
}

void BoxBaseImpl::checkOpen() const
{
    if (!open_) {
        throw MorvError("Box has already been closed.");
    }
}

const Keystore& BoxBaseImpl::openKeystore() const
{
    checkOpen();
    return keystore_;
}

std::optional<BoxRecovery> BoxBaseImpl::initialize()
{
    auto recovery = backend_->initialize(*store_, keystore_);
    if (recovery) {
        // The backend's report comes without the box's name as this box knows it, so it is filled
        // in here.
        recovery->box = name_;
    }
    return recovery;
}

const Frame* BoxBaseImpl::getFrame(const Key& key) const
{
    checkOpen();
    return keystore_.get(key);
}

Value BoxBaseImpl::readValue(const Frame& frame) const
{
    return frame.onDisk ? backend_->readValue(frame) : frame.value;
}

const Keystore& BoxBaseImpl::valuesKeystore() const
{
    checkOpen();
    if (valuesOnDisk_) {
        throw MorvError("The values of box \"" + name_ + "\" are kept on disk: read them with get().");
    }
    return keystore_;
}

void BoxBaseImpl::keepValuesOnDisk()
{
    checkOpen();
    if (valuesOnDisk_) {
        return;
    }
    // Also read by write, so values put from now on are handled the same way as those let go
    // below.
    valuesOnDisk_ = true;
    for (Frame* frame : keystore_.frames()) {
        // Every frame in the index was read from the file or written to it.
        if (!frame->deleted && frame->length && frame->offset >= 0) {
            // Offset and length stay in the frame; readValue goes to the backend once onDisk is
            // set.
            frame->value = Value{};
            frame->onDisk = true;
        }
    }
}

bool BoxBaseImpl::containsKey(const Key& key) const
{
    checkOpen();
    return keystore_.containsKey(key);
}

std::size_t BoxBaseImpl::length() const
{
    checkOpen();
    return keystore_.length();
}

KeysView BoxBaseImpl::keys() const
{
    return KeysView(openKeystore());
}

void BoxBaseImpl::putValues(std::vector<std::pair<Key, Value>> entries)
{
    checkOpen();
    std::vector<Frame> frames;
    frames.reserve(entries.size());
    for (auto& [key, value] : entries) {
        frames.emplace_back(std::move(key), std::move(value));
    }
    // Frees the emptied vector before the write, which may need much memory itself.
    entries = {};
    write(std::move(frames));
}

void BoxBaseImpl::putFrames(std::vector<Frame> frames)
{
    checkOpen();
    write(std::move(frames));
}

// Frames start with a Null value as a placeholder; write hands make on to the backend's append,
// and frames left without a length are dropped afterwards.
void BoxBaseImpl::putMadeValues(std::vector<Key> keys, const ValueMaker& make)
{
    checkOpen();
    std::vector<Frame> frames;
    frames.reserve(keys.size());
    for (auto& key : keys) {
        frames.emplace_back(std::move(key), Value{});
    }
    keys = {};
    write(std::move(frames), &make);
}

void BoxBaseImpl::addFrame(std::vector<Frame>& frames, Key key, Value value)
{
    frames.emplace_back(std::move(key), std::move(value));
}

void BoxBaseImpl::putValue(const Key& key, Value value)
{
    checkOpen();
    std::vector<Frame> frames;
    frames.emplace_back(key, std::move(value));
    write(std::move(frames));
}

void BoxBaseImpl::deleteKey(const Key& key)
{
    deleteAll({key});
}

void BoxBaseImpl::deleteAll(const std::vector<Key>& keys)
{
    checkOpen();
    std::vector<Frame> frames;
    for (const auto& key : keys) {
        // Tested against the index as it stands before the write, so a present key given twice
        // yields two deletion frames.
        if (keystore_.containsKey(key)) {
            frames.push_back(Frame::deletedFrame(key));
        }
    }
    write(std::move(frames));
}

void BoxBaseImpl::write(std::vector<Frame> frames, const ValueMaker* make)
{
    // Deletions of keys the box lacks change nothing and are not written.
    const bool changes = std::any_of(frames.begin(), frames.end(),
        [&](const Frame& f) { return !f.deleted || keystore_.containsKey(f.key); });
    // An empty batch ends here too. If one frame does change something, the whole batch is
    // written, deletions of absent keys included.
    if (!changes) {
        return;
    }
    // The file first, the index after: a failed append leaves both as they were.
    backend_->append(frames, make, !valuesOnDisk_);
    if (make != nullptr) {
        // Keys whose value was not made were not written.
        std::erase_if(frames, [](const Frame& f) { return !f.length; });
    }
    if (!keystore_.beginTransaction(std::move(frames))) {
        return;
    }
    keystore_.commitTransaction();
    compactIfDue();
}

void BoxBaseImpl::compactIfDue() noexcept
{
    // The cheap tests come first. retryCompactionAt_ is 0 unless an attempt has failed, so
    // normally the strategy alone decides.
    if (mark_ != 0 || !open_ || keystore_.deletedEntries() < retryCompactionAt_
        || !defaultCompactionStrategy(keystore_.length(), keystore_.deletedEntries())) {
        return;
    }
    try {
        compact();
        retryCompactionAt_ = 0;
    } catch (const std::exception& e) {
        // A failure at 70 stale frames puts the next try off until there are 130, so a full disk
        // does not cost an attempt on each write.
        retryCompactionAt_ = keystore_.deletedEntries() + kCompactionRetryStale;
        // Building the message can itself throw, and an exception leaving this noexcept method
        // would end the program.
        try {
            logLine("Compaction of box " + name_ + " put off: " + e.what());
        } catch (...) { }
    }
}

std::uint64_t BoxBaseImpl::setMark()
{
    checkOpen();
    keystore_.setMark(backend_->writeOffset());
    // Ids count up from 1, so 0 stays free for "none" and the id of a replaced mark does not match
    // again.
    mark_ = ++lastMark_;
    return mark_;
}

void BoxBaseImpl::rollBack(std::uint64_t mark)
{
    checkOpen();
    if (!holdsMark(mark) || !keystore_.hasMark()) {
        throw MorvError("Box \"" + name_ + "\" no longer holds that mark.");
    }
    // Fetched while the index still holds its mark, as the file is cut only after the index has
    // gone back.
    const std::uint64_t end = keystore_.markEnd();
    // Cleared before the steps that may throw: after a failed cut the mark is used up, and a
    // second rollBack with it is refused. compactIfDue also needs it to be 0.
    mark_ = 0;
    keystore_.rollBackToMark();
    backend_->cutBack(end);
    compactIfDue();
}

void BoxBaseImpl::release(std::uint64_t mark) noexcept
{
    if (!holdsMark(mark)) {
        return;
    }
    // Has to come before compactIfDue, which does nothing while a mark is held.
    mark_ = 0;
    keystore_.releaseMark();
    compactIfDue();
}

std::size_t BoxBaseImpl::clear()
{
    checkOpen();
    // The mark is given up even if emptying the file then fails.
    mark_ = 0; // nothing left to go back to
    keystore_.releaseMark();
    try {
        backend_->clear();
    } catch (...) {
        // The index follows the file: kept when the file was not emptied,
        // emptied when only the sync after emptying it failed.
        if (backend_->writeOffset() == 0) {
            keystore_.clear();
        }
        throw;
    }
    return keystore_.clear();
}

void BoxBaseImpl::flush()
{
    backend_->flush();
}

void BoxBaseImpl::compact()
{
    checkOpen();
    if (keystore_.deletedEntries() == 0 || mark_ != 0) {
        return;
    }
    backend_->compact(keystore_.frames());
    // Reached only when the rewrite succeeded; after a throw the stale count stands, so compaction
    // can become due again.
    keystore_.resetDeletedEntries();
}

void BoxBaseImpl::close()
{
    if (!open_) {
        return;
    }
    const auto self = shared_from_this(); // the store drops its reference below
    // Set before the backend closes: if that throws, the box still counts as closed and a second
    // close returns at once.
    open_ = false;
    if (store_ != nullptr) {
        store_->unregisterBox(name_);
    }
    backend_->close();
}

void BoxBaseImpl::deleteFromDisk()
{
    if (!open_) {
        // The name may have been opened again since; let the store decide.
        if (store_ != nullptr) {
            store_->deleteBoxFromDisk(name_);
        }
        return;
    }
    // Unregistering may drop the last other reference, and backend_ is still needed after it.
    const auto self = shared_from_this();
    open_ = false;
    if (store_ != nullptr) {
        store_->unregisterBox(name_);
    }
    backend_->deleteFromDisk();
}

void BoxBaseImpl::detachFromStore() noexcept
{
    // Forgotten first, so a later close or deleteFromDisk through a handle someone still holds
    // does not reach a store that is gone.
    store_ = nullptr;
    if (open_) {
        open_ = false;
        try {
            // Errors are swallowed because the method is noexcept and the store is already on its
            // way out.
            backend_->close();
        } catch (...) { }
    }
}

} // namespace morv
