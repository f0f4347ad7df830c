/*
 * Maps a box name to its files in a home folder, and opens or deletes them under an exclusive file
 * lock. open takes the lock, settles whether the box file or the compaction copy counts, and hands
 * the lock to the backend it returns, while deleteBox holds the same lock only for the removal.
 * Names are put into paths as given, so they need to have gone through validBoxName first.
 */
#include "backend_manager.h"

#include "log.h"
#include "morv_error.h"

#include <algorithm>

namespace morv {

namespace {

constexpr std::size_t kMaxBoxNameLength = 200;

// Deletes the lock file and unlocks when an opening fails half-way.
struct LockGuard
{
    // A reference to the caller's pointer: once that has been moved from or reset it is null, and
    // the destructor does nothing.
    std::unique_ptr<FileLock>& lock;
    ~LockGuard()
    {
        if (lock) {
            // An exception leaving a destructor would end the program, so a failed release is
            // swallowed.
            try {
                lock->releaseAndRemove();
            } catch (...) { }
        }
    }
};

} // namespace

std::string lowerBoxName(std::string_view name)
{
    std::string out(name);
    std::transform(out.begin(), out.end(), out.begin(),
        [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return out;
}

std::string validBoxName(std::string_view name)
{
    // Lower-casing comes first, so "My-Box" is accepted as "my-box", while "my box" fails on the
    // space.
    std::string lower = lowerBoxName(name);
    const bool ok = !lower.empty() && lower.size() <= kMaxBoxNameLength
        && std::all_of(lower.begin(), lower.end(),
            [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-'; });
    if (!ok) {
        throw MorvError("Invalid box name: \"" + std::string(name) + "\"");
    }
    return lower;
}

BackendManager::BackendManager(std::shared_ptr<FileSystem> fs, bool durable)
    : fs_(std::move(fs))
    , durable_(durable)
{ }

std::filesystem::path BackendManager::boxFile(const std::filesystem::path& home, const std::string& name)
{
    return home / (name + ".morv");
}

std::filesystem::path BackendManager::compactionFile(
    const std::filesystem::path& home, const std::string& name)
{
    return home / (name + ".morvc");
}

std::filesystem::path BackendManager::lockFile(const std::filesystem::path& home, const std::string& name)
{
    return home / (name + ".lock");
}

std::unique_ptr<StorageBackendVm> BackendManager::open(
    const std::string& name, const std::optional<std::filesystem::path>& home)
{
    if (!home) {
        throw MorvError("You need to initialize Morv or provide a path to store the box.");
    }
    const auto folder = *home;
    fs_->createDirectories(folder);

    // Nothing about the box's files is looked at before the lock is ours:
    // another process may be in the middle of a compaction.
    std::unique_ptr<FileLock> lock = fs_->tryLockExclusive(lockFile(folder, name));
    LockGuard guard{lock};

    const auto file = boxFile(folder, name);
    const auto copy = compactionFile(folder, name);
    if (fs_->exists(file)) {
        if (fs_->exists(copy)) {
            fs_->remove(copy); // a compaction that never replaced the box file
        }
    } else if (fs_->exists(copy)) {
        logLine("Restoring compacted file.");
        fs_->rename(copy, file);
        fs_->syncDirectory(folder);
    } else {
        // The file is synced before its directory, so the new entry is durable too. The handle is
        // closed because the backend receives only the path.
        auto created = fs_->open(file, OpenMode::CreateReadWrite);
        created->sync();
        created->close();
        fs_->syncDirectory(folder);
    }

    // Ownership of the lock moves to the backend, which leaves guard with nothing to release.
    auto backend
        = std::make_unique<StorageBackendVm>(fs_, file, lockFile(folder, name), std::move(lock), durable_);
    try {
        backend->open();
    } catch (...) {
        // A failure while closing is dropped so that the rethrow below reports why opening failed.
        try {
            backend->close();
        } catch (...) { }
        throw;
    }
    return backend;
}

void BackendManager::deleteBox(const std::string& name, const std::optional<std::filesystem::path>& home)
{
    if (!home) {
        throw ArgumentError("Invalid argument(s) (path): Must not be null");
    }
    const auto folder = *home;
    if (!fs_->exists(folder)) {
        return;
    }
    const auto file = boxFile(folder, name);
    const auto copy = compactionFile(folder, name);
    const auto lockPath = lockFile(folder, name);
    // Leaving before the lock is taken makes deleting an unknown box a quiet no-op.
    if (!fs_->exists(file) && !fs_->exists(copy) && !fs_->exists(lockPath)) {
        return;
    }
    std::unique_ptr<FileLock> lock = fs_->tryLockExclusive(lockPath);
    LockGuard guard{lock};
    fs_->remove(file);
    fs_->remove(copy);
    lock->releaseAndRemove();
    // Clearing the pointer keeps guard from releasing a second time; guard acts only if a step
    // above throws.
    lock.reset();
    fs_->syncDirectory(folder);
}

} // namespace morv
