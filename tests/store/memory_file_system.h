#pragma once
// An in-memory file system for the store's tests. It injects failures on
// demand and models a power cut: what survives is what a completed sync
// covered, plus a random prefix of the changes made since (file contents and
// folder entries separately; a folder change counts once the folder is synced).

#include "store/file_system.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace morv::testing {

enum class FsOp { Open, Create, Read, Write, Truncate, Sync, Close, Rename, Remove, SyncDir, Lock };

// Thrown by every operation once the power is off.
class PowerCutError : public std::runtime_error
{
public:
    PowerCutError()
        : std::runtime_error("power cut")
    { }
};

struct FsFault
{
    int error = 5; // EIO
    std::size_t partialBytes = 0; // for a write: bytes that land before it fails
};

class MemoryFileSystem : public FileSystem, public std::enable_shared_from_this<MemoryFileSystem>
{
public:
    using Fault = FsFault;
    // Called before each operation; a Fault makes that operation fail.
    using Hook = std::function<std::optional<Fault>(FsOp op, const std::filesystem::path& path)>;

    static std::shared_ptr<MemoryFileSystem> create()
    {
        return std::shared_ptr<MemoryFileSystem>(new MemoryFileSystem);
    }

    // FileSystem
    std::unique_ptr<File> open(const std::filesystem::path& path, OpenMode mode) override;
    bool exists(const std::filesystem::path& path) override;
    void createDirectories(const std::filesystem::path& path) override;
    void rename(const std::filesystem::path& from, const std::filesystem::path& to) override;
    bool remove(const std::filesystem::path& path) override;
    void syncDirectory(const std::filesystem::path& path) override;
    std::unique_ptr<FileLock> tryLockExclusive(const std::filesystem::path& path) override;
    std::optional<std::uint64_t> freeSpace(const std::filesystem::path&) override { return freeSpace_; }

    // Test controls.
    void setHook(Hook hook) { hook_ = std::move(hook); }
    // What freeSpace answers (nothing: the platform cannot tell).
    void setFreeSpace(std::optional<std::uint64_t> bytes) { freeSpace_ = bytes; }
    // Fails the next operation of this kind (optionally only on paths ending with suffix).
    void failNext(FsOp op, Fault fault = {}, std::string suffix = {});
    // The current contents of a file (as a reader would see it now).
    std::vector<std::uint8_t> contents(const std::filesystem::path& path) const;
    // Creates or replaces a file with these bytes, already durable.
    void putFile(const std::filesystem::path& path, std::vector<std::uint8_t> bytes);
    bool hasFile(const std::filesystem::path& path) const { return names_.contains(path); }
    int count(FsOp op) const;
    // The most bytes one read has asked for.
    std::size_t largestRead() const { return largestRead_; }

    // The power goes off right before the n-th state-changing operation from
    // now (n >= 1); that operation and every later one throw PowerCutError.
    void armPowerCut(std::uint64_t n);
    bool poweredOff() const { return off_; }
    // State-changing operations so far.
    std::uint64_t changes() const { return changes_; }
    // What a restarted machine finds on the disk.
    std::shared_ptr<MemoryFileSystem> imageAfterPowerCut(std::mt19937_64& rng) const;

private:
    MemoryFileSystem() = default;
    friend class MemFile;
    friend class MemLock;

    struct Change
    {
        bool truncate = false;
        std::uint64_t offset = 0; // the new size for a truncate
        std::vector<std::uint8_t> bytes;
    };
    struct Inode
    {
        std::vector<std::uint8_t> synced;
        std::vector<Change> pending;
        std::vector<std::uint8_t> current;
    };
    struct NameChange
    {
        std::filesystem::path from; // empty for a creation
        std::filesystem::path to; // empty for a removal
        int inode = -1;
    };

    // Power, counting and the hook, in that order; throws when the op must fail.
    std::optional<Fault> enter(FsOp op, const std::filesystem::path& path, bool changesState);
    [[noreturn]] static void raise(const Fault& fault, const std::filesystem::path& path);
    static void apply(std::vector<std::uint8_t>& data, const Change& change);
    static void applyName(std::map<std::filesystem::path, int>& names, const NameChange& change);
    int createInode(const std::filesystem::path& path);

    std::map<int, Inode> inodes_;
    int nextInode_ = 1;
    std::map<std::filesystem::path, int> names_;
    std::map<std::filesystem::path, int> durableNames_;
    std::vector<NameChange> pendingNames_;
    std::set<std::filesystem::path> folders_;
    std::set<std::filesystem::path> locks_;
    Hook hook_;
    struct Pending
    {
        FsOp op;
        Fault fault;
        std::string suffix;
    };
    std::vector<Pending> failures_;
    std::map<FsOp, int> counts_;
    std::uint64_t changes_ = 0;
    std::size_t largestRead_ = 0;
    std::uint64_t cutAt_ = 0;
    bool off_ = false;
    std::optional<std::uint64_t> freeSpace_;
};

} // namespace morv::testing
