/*
 * Keeps files as byte vectors in memory and imitates failed calls and power cuts. Contents and
 * names each exist in a current form, a durable form and a list of pending changes between the
 * two. Operations that can be made to fail first pass through enter, which counts them, cuts the
 * power or hands back a fault. File sync makes contents durable and syncDirectory makes names
 * durable. imageAfterPowerCut then builds a new file system from the durable state plus a random
 * part of what was pending.
 */
#include "memory_file_system.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace morv::testing {

namespace fs = std::filesystem;

// An open file, bound to an inode number rather than a name. Renaming or removing the path leaves
// the handle on the same bytes; path_ stays as it was at opening and serves fault matching and
// error messages.
class MemFile final : public File
{
public:
    MemFile(std::shared_ptr<MemoryFileSystem> owner, int inode, fs::path path)
        : fs_(std::move(owner))
        , inode_(inode)
        , path_(std::move(path))
    { }

    std::uint64_t size() override
    {
        // Asking for the size counts as a Read, so a queued Read failure may strike here before
        // any readAt.
        node(FsOp::Read, false);
        return fs_->inodes_.at(inode_).current.size();
    }

    std::size_t readAt(std::uint64_t offset, std::span<std::uint8_t> out) override
    {
        const auto& data = node(FsOp::Read, false).current;
        // Records the size of the buffer asked for, even when fewer bytes or none are returned.
        fs_->largestRead_ = std::max(fs_->largestRead_, out.size());
        if (offset >= data.size()) {
            return 0;
        }
        // Reads near the end come back short: with 10 bytes in the file, offset 8 and a buffer of
        // 4, n is 2.
        const std::size_t n = std::min<std::size_t>(out.size(), data.size() - offset);
        std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(offset), n, out.begin());
        return n;
    }

    void writeAt(std::uint64_t offset, std::span<const std::uint8_t> data) override
    {
        requireOpen();
        // Calls enter directly instead of node, because a faulty write may still land in part
        // before it throws. With partialBytes 3 and 10 bytes of data, 3 bytes are applied and left
        // pending, then the error is raised. A power cut throws inside enter, so nothing lands.
        const auto fault = fs_->enter(FsOp::Write, path_, true);
        auto& inode = fs_->inodes_.at(inode_);
        const std::size_t landed = fault ? std::min(fault->partialBytes, data.size()) : data.size();
        if (landed > 0) {
            MemoryFileSystem::Change change{
                false, offset, {data.begin(), data.begin() + static_cast<std::ptrdiff_t>(landed)}};
            MemoryFileSystem::apply(inode.current, change);
            inode.pending.push_back(std::move(change));
        }
        if (fault) {
            MemoryFileSystem::raise(*fault, path_);
        }
    }

    void truncate(std::uint64_t size) override
    {
        auto& inode = node(FsOp::Truncate, true);
        MemoryFileSystem::Change change{true, size, {}};
        MemoryFileSystem::apply(inode.current, change);
        inode.pending.push_back(std::move(change));
    }

    void sync() override
    {
        auto& inode = node(FsOp::Sync, true);
        // The pending list must be emptied along with this copy, since a power-cut image replays
        // it on top of synced. The file's name is not made durable here; that takes syncDirectory.
        inode.synced = inode.current;
        inode.pending.clear();
    }

    void close() override
    {
        if (closed_) {
            return;
        }
        // Set before the fault is raised, so a failed close still leaves the file closed and a
        // second call does nothing.
        closed_ = true;
        if (const auto fault = fs_->enter(FsOp::Close, path_, false)) {
            MemoryFileSystem::raise(*fault, path_);
        }
    }

private:
    void requireOpen() const
    {
        if (closed_) {
            throw fs::filesystem_error("closed file", path_, std::error_code(EBADF, std::generic_category()));
        }
    }
    MemoryFileSystem::Inode& node(FsOp op, bool changesState)
    {
        // Checked first, so using a closed file is not counted and uses up no queued failure.
        requireOpen();
        if (const auto fault = fs_->enter(op, path_, changesState)) {
            MemoryFileSystem::raise(*fault, path_);
        }
        return fs_->inodes_.at(inode_);
    }

    std::shared_ptr<MemoryFileSystem> fs_;
    int inode_;
    fs::path path_;
    bool closed_ = false;
};

class MemLock final : public FileLock
{
public:
    MemLock(std::shared_ptr<MemoryFileSystem> owner, fs::path path)
        : fs_(std::move(owner))
        , path_(std::move(path))
    { }
    // Frees the path without going through enter, so it works after a power cut too. The lock file
    // itself stays.
    ~MemLock() override
    {
        if (held_) {
            fs_->locks_.erase(path_);
        }
    }
    void releaseAndRemove() override
    {
        if (!held_) {
            return;
        }
        // The lock is given up before remove, which may throw. The destructor then finds held_
        // false and can't erase a lock that someone else has since taken on the path.
        held_ = false;
        fs_->locks_.erase(path_);
        fs_->remove(path_);
    }

private:
    std::shared_ptr<MemoryFileSystem> fs_;
    fs::path path_;
    bool held_ = true;
};

void MemoryFileSystem::raise(const Fault& fault, const fs::path& path)
{
    throw fs::filesystem_error(
        "injected failure", path, std::error_code(fault.error, std::generic_category()));
}

// Returns the fault instead of throwing it, so that writeAt can land some bytes first. A power cut
// is thrown at once, before the operation is counted.
std::optional<MemoryFileSystem::Fault> MemoryFileSystem::enter(
    FsOp op, const fs::path& path, bool changesState)
{
    if (off_) {
        throw PowerCutError();
    }
    if (changesState) {
        ++changes_;
        // Zero means no cut is armed. The change that reaches the limit is itself refused, and
        // off_ keeps every later call to enter failing.
        if (cutAt_ != 0 && changes_ >= cutAt_) {
            off_ = true;
            throw PowerCutError();
        }
    }
    ++counts_[op];
    const std::string p = failures_.empty() ? std::string() : path.string();
    // The oldest matching entry wins and is used up, so each queued failure strikes once. An empty
    // suffix matches any path.
    for (auto it = failures_.begin(); it != failures_.end(); ++it) {
        const bool suffixOk = it->suffix.empty()
            || (p.size() >= it->suffix.size()
                && p.compare(p.size() - it->suffix.size(), it->suffix.size(), it->suffix) == 0);
        if (it->op == op && suffixOk) {
            // Copied out because erasing the entry destroys the original.
            const Fault f = it->fault;
            failures_.erase(it);
            return f;
        }
    }
    if (hook_) {
        return hook_(op, path);
    }
    return std::nullopt;
}

// Used for live writes and again when a power-cut image replays them, so both follow the same
// rules. Gaps fill with zeros: writing 2 bytes at offset 6 of a 4-byte file gives 8 bytes, with
// bytes 4 and 5 zero.
void MemoryFileSystem::apply(std::vector<std::uint8_t>& data, const Change& change)
{
    if (change.truncate) {
        data.resize(change.offset);
        return;
    }
    const std::size_t end = change.offset + change.bytes.size();
    if (data.size() < end) {
        data.resize(end);
    }
    std::copy(
        change.bytes.begin(), change.bytes.end(), data.begin() + static_cast<std::ptrdiff_t>(change.offset));
}

// An empty from means a creation, an empty to a removal, and both set a rename. Erasing first lets
// a rename onto the same path keep its name.
void MemoryFileSystem::applyName(std::map<fs::path, int>& names, const NameChange& change)
{
    if (!change.from.empty()) {
        names.erase(change.from);
    }
    if (!change.to.empty()) {
        names[change.to] = change.inode;
    }
}

int MemoryFileSystem::createInode(const fs::path& path)
{
    const int id = nextInode_++;
    inodes_[id] = Inode{};
    names_[path] = id;
    // Until the directory is synced the name is only pending, so a power cut can lose the file
    // even if its contents were synced.
    pendingNames_.push_back(NameChange{{}, path, id});
    return id;
}

std::unique_ptr<File> MemoryFileSystem::open(const fs::path& path, OpenMode mode)
{
    const bool present = names_.contains(path);
    // Worked out before anything changes, because enter needs to know whether this is a Create or
    // an Open and whether it counts towards a power cut. ReadWrite never creates.
    const bool creates = !present && mode != OpenMode::ReadWrite;
    const bool truncates = present && mode == OpenMode::CreateTruncate;
    if (const auto fault = enter(creates ? FsOp::Create : FsOp::Open, path, creates || truncates)) {
        raise(*fault, path);
    }
    if (!present && mode == OpenMode::ReadWrite) {
        throw fs::filesystem_error("open", path, std::make_error_code(std::errc::no_such_file_or_directory));
    }
    if (present && mode == OpenMode::CreateNewPrivate) {
        throw fs::filesystem_error("open", path, std::make_error_code(std::errc::file_exists));
    }
    if (!folders_.contains(path.parent_path())) {
        throw fs::filesystem_error("open", path, std::make_error_code(std::errc::no_such_file_or_directory));
    }
    const int id = present ? names_.at(path) : createInode(path);
    if (truncates) {
        auto& inode = inodes_.at(id);
        Change change{true, 0, {}};
        apply(inode.current, change);
        // The truncation is pending like a write, so a power cut before the next sync may bring
        // the old contents back.
        inode.pending.push_back(std::move(change));
    }
    return std::make_unique<MemFile>(shared_from_this(), id, path);
}

bool MemoryFileSystem::exists(const fs::path& path)
{
    // Bypasses enter: the check is neither counted nor open to injected faults, but still fails
    // once the power is off.
    if (off_) {
        throw PowerCutError();
    }
    return names_.contains(path) || folders_.contains(path);
}

void MemoryFileSystem::createDirectories(const fs::path& path)
{
    if (off_) {
        throw PowerCutError();
    }
    // Adds the folder and all its parents. A root is its own parent, which is why the loop needs
    // the break. Folders have no pending state and survive a power cut at once.
    for (fs::path p = path; !p.empty(); p = p.parent_path()) {
        folders_.insert(p);
        if (p == p.parent_path()) {
            break;
        }
    }
}

void MemoryFileSystem::rename(const fs::path& from, const fs::path& to)
{
    if (const auto fault = enter(FsOp::Rename, from, true)) {
        raise(*fault, from);
    }
    const auto it = names_.find(from);
    if (it == names_.end()) {
        throw fs::filesystem_error(
            "rename", from, to, std::make_error_code(std::errc::no_such_file_or_directory));
    }
    // The inode number is read before applyName erases the entry that it points to. An existing
    // target simply loses its name to the new inode.
    const NameChange change{from, to, it->second};
    applyName(names_, change);
    pendingNames_.push_back(change);
}

bool MemoryFileSystem::remove(const fs::path& path)
{
    if (const auto fault = enter(FsOp::Remove, path, true)) {
        raise(*fault, path);
    }
    if (!names_.contains(path)) {
        return false;
    }
    // Only the name goes. The inode stays for open handles, and for a power-cut image in which the
    // removal never reached the disk.
    const NameChange change{path, {}, -1};
    applyName(names_, change);
    pendingNames_.push_back(change);
    return true;
}

void MemoryFileSystem::syncDirectory(const fs::path& path)
{
    if (const auto fault = enter(FsOp::SyncDir, path, true)) {
        raise(*fault, path);
    }
    // Makes all names durable, whatever folder was passed; path matters only to fault matching.
    // Unsynced contents stay pending.
    durableNames_ = names_;
    pendingNames_.clear();
}

std::unique_ptr<FileLock> MemoryFileSystem::tryLockExclusive(const fs::path& path)
{
    if (const auto fault = enter(FsOp::Lock, path, false)) {
        raise(*fault, path);
    }
    if (locks_.contains(path)) {
        throw fs::filesystem_error("Box is locked by another process", path,
            std::make_error_code(std::errc::resource_unavailable_try_again));
    }
    // Goes through enter again as a change, so it can fail or be cut. The path is therefore
    // recorded as locked only afterwards.
    open(path, OpenMode::CreateTruncate)->close();
    locks_.insert(path);
    return std::make_unique<MemLock>(shared_from_this(), path);
}

void MemoryFileSystem::failNext(FsOp op, Fault fault, std::string suffix)
{
    failures_.push_back(Pending{op, fault, std::move(suffix)});
}

std::vector<std::uint8_t> MemoryFileSystem::contents(const fs::path& path) const
{
    const auto it = names_.find(path);
    if (it == names_.end()) {
        throw std::runtime_error("no such file: " + path.string());
    }
    return inodes_.at(it->second).current;
}

void MemoryFileSystem::putFile(const fs::path& path, std::vector<std::uint8_t> bytes)
{
    createDirectories(path.parent_path());
    const int id = nextInode_++;
    // Current and synced bytes start equal with nothing pending, so the file counts as already on
    // disk. Both copies need bytes, so it isn't moved.
    inodes_[id] = Inode{bytes, {}, bytes};
    names_[path] = id;
    durableNames_[path] = id;
}

int MemoryFileSystem::count(FsOp op) const
{
    const auto it = counts_.find(op);
    return it == counts_.end() ? 0 : it->second;
}

void MemoryFileSystem::armPowerCut(std::uint64_t n)
{
    // Counts from now: after 5 changes, n = 3 sets the limit to 8, so two more changes succeed and
    // the third is cut.
    cutAt_ = changes_ + n;
}

std::shared_ptr<MemoryFileSystem> MemoryFileSystem::imageAfterPowerCut(std::mt19937_64& rng) const
{
    auto pick = [&rng](std::size_t n) { return static_cast<std::size_t>(rng() % (n + 1)); }; // 0..n

    auto image = create();
    image->folders_ = folders_;
    std::map<fs::path, int> names = durableNames_;
    // Keeps a prefix of the pending names, so a later change never survives without the earlier
    // ones. This object is left untouched, so several images can be drawn from one state.
    const std::size_t keptNames = pick(pendingNames_.size());
    for (std::size_t i = 0; i < keptNames; ++i) {
        applyName(names, pendingNames_[i]);
    }
    for (const auto& [path, id] : names) {
        const Inode& inode = inodes_.at(id);
        std::vector<std::uint8_t> data = inode.synced;
        // Drawn separately for each file, so one may keep its writes while another loses them.
        // With 3 pending and kept = 1, the first lands whole, the second perhaps in part, and the
        // third is lost.
        const std::size_t kept = pick(inode.pending.size());
        for (std::size_t i = 0; i < kept; ++i) {
            apply(data, inode.pending[i]);
        }
        if (kept < inode.pending.size() && !inode.pending[kept].truncate) {
            // The change in flight: some of its bytes may have reached the disk.
            Change partial = inode.pending[kept];
            partial.bytes.resize(pick(partial.bytes.size()));
            apply(data, partial);
        }
        image->putFile(path, std::move(data));
    }
    return image;
}

} // namespace morv::testing
