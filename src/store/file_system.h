#pragma once
// The store's only way to the disk. Everything the box files need goes
// through these two small interfaces, so tests can inject failures and
// simulate power cuts. All failures are thrown as std::system_error
// (std::filesystem::filesystem_error where a path is known).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace morv {

// An open file. Reads and writes name their offset; there is no file position.
class File
{
public:
    virtual ~File() = default; // closes quietly when close() was not called

    virtual std::uint64_t size() = 0;
    // Reads up to out.size() bytes at offset; fewer only at the end of the file.
    virtual std::size_t readAt(std::uint64_t offset, std::span<std::uint8_t> out) = 0;
    // Writes every byte at offset, or throws (some bytes may have landed).
    virtual void writeAt(std::uint64_t offset, std::span<const std::uint8_t> data) = 0;
    // Cutting a file shorter needs no free space.
    virtual void truncate(std::uint64_t size) = 0;
    // Waits until the data and what is needed to read it back (the size) are
    // on the device: fdatasync / FlushFileBuffers.
    virtual void sync() = 0;
    virtual void close() = 0;

    // The whole file in memory.
    std::vector<std::uint8_t> readAll();
};

// An exclusive lock on a lock file, held until release or destruction.
class FileLock
{
public:
    virtual ~FileLock() = default; // releases, keeps the file
    // Deletes the lock file while still holding the lock, then releases it,
    // so that nobody can lock a file that is about to disappear.
    virtual void releaseAndRemove() = 0;
};

// Every file and folder the store creates is this account's alone (0600
// files, 0700 folders on POSIX, whatever the umask; on Windows they take
// the rights of the per-user folder they are made in): the boxes hold PIN
// hashes.
enum class OpenMode {
    ReadWrite, // the file must exist
    CreateReadWrite, // created when missing, kept otherwise
    CreateTruncate, // created when missing, emptied otherwise
    CreateNewPrivate, // created here and now (fails when it exists)
};

class FileSystem
{
public:
    virtual ~FileSystem() = default;

    virtual std::unique_ptr<File> open(const std::filesystem::path& path, OpenMode mode) = 0;
    virtual bool exists(const std::filesystem::path& path) = 0;
    virtual void createDirectories(const std::filesystem::path& path) = 0;
    // Atomically replaces `to` with `from`.
    virtual void rename(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
    // False when there was nothing to remove.
    virtual bool remove(const std::filesystem::path& path) = 0;
    // Makes creations, renames and removals in the folder durable (a no-op
    // where the platform journals them itself).
    virtual void syncDirectory(const std::filesystem::path& path) = 0;
    // The bytes this process may still write on the volume that holds the
    // folder `path`; nothing when the platform cannot tell.
    virtual std::optional<std::uint64_t> freeSpace(const std::filesystem::path& path) = 0;
    // Creates (or empties) the lock file and locks it exclusively without
    // waiting. Throws std::system_error with errc::resource_unavailable_try_again
    // when another holder has it.
    virtual std::unique_ptr<FileLock> tryLockExclusive(const std::filesystem::path& path) = 0;
    // Takes from other accounts of the computer any access they have to the
    // file or folder (one made by an earlier version, or by another
    // program); true when they had some. Nothing to do where files carry no
    // such rights (Windows, where the per-user folder's rights stand; a file
    // system in memory).
    virtual bool keepToOwner(const std::filesystem::path& /*path*/) { return false; }
};

// The operating system's file system (POSIX or Windows). One shared instance.
std::shared_ptr<FileSystem> realFileSystem();

} // namespace morv
