// The Windows file system: overlapped-offset reads and writes,
// FlushFileBuffers, LockFileEx, MoveFileExW with write-through.
#ifdef _WIN32

#include "file_system.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <system_error>

namespace morv {

namespace {

namespace fs = std::filesystem;

// The default argument reads GetLastError at the call. Where CloseHandle or another API call comes
// in between, the code must be saved first and passed in. Windows error codes belong to
// system_category, not to the generic errno one.
[[noreturn]] void fail(const char* what, const fs::path& path, DWORD error = GetLastError())
{
    throw fs::filesystem_error(what, path, std::error_code(static_cast<int>(error), std::system_category()));
}

// Splits a 64-bit offset into the two halves Windows expects: 0x100000010 gives Offset 0x10 and
// OffsetHigh 1. The handles are opened without FILE_FLAG_OVERLAPPED, so the calls still wait for
// completion; the structure only carries the position.
OVERLAPPED at(std::uint64_t offset)
{
    OVERLAPPED o{};
    o.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    o.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return o;
}

// Opening a file never shuts out other openers, and FILE_SHARE_DELETE lets it be renamed or
// deleted while open. Exclusion between processes comes from LockFileEx alone.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Owns the handle; INVALID_HANDLE_VALUE marks a file already closed.
class WinFile final : public File
{
public:
    WinFile(HANDLE h, fs::path path)
        : h_(h)
        , path_(std::move(path))
    { }
    ~WinFile() override
    {
        if (h_ != INVALID_HANDLE_VALUE) {
            CloseHandle(h_);
        }
    }
    WinFile(const WinFile&) = delete;
    WinFile& operator=(const WinFile&) = delete;

    std::uint64_t size() override
    {
        LARGE_INTEGER s{};
        if (!GetFileSizeEx(h_, &s)) {
            fail("size", path_);
        }
        return static_cast<std::uint64_t>(s.QuadPart);
    }

    std::size_t readAt(std::uint64_t offset, std::span<std::uint8_t> out) override
    {
        std::size_t done = 0;
        while (done < out.size()) {
            // ReadFile takes a 32-bit length, so large reads go in pieces of at most 1 GiB; a 2.5
            // GiB buffer needs at least three.
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(out.size() - done, 1u << 30));
            OVERLAPPED o = at(offset + done);
            DWORD n = 0;
            if (!ReadFile(h_, out.data() + done, chunk, &n, &o)) {
                const DWORD error = GetLastError();
                // With an explicit offset, a read starting at or past the end fails with this code
                // instead of succeeding with 0 bytes. Both cases end the loop and return what was
                // read so far.
                if (error == ERROR_HANDLE_EOF) {
                    break;
                }
                fail("read", path_, error);
            }
            if (n == 0) {
                break;
            }
            done += n;
        }
        return done;
    }

    void writeAt(std::uint64_t offset, std::span<const std::uint8_t> data) override
    {
        std::size_t done = 0;
        while (done < data.size()) {
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size() - done, 1u << 30));
            // Built anew on each pass, because the offset moves on with done.
            OVERLAPPED o = at(offset + done);
            DWORD n = 0;
            if (!WriteFile(h_, data.data() + done, chunk, &n, &o)) {
                fail("write", path_);
            }
            done += n;
        }
    }

    void truncate(std::uint64_t length) override
    {
        // Sets the end through the handle in one call, with no need to move a file pointer first
        // as SetEndOfFile would.
        FILE_END_OF_FILE_INFO info{};
        info.EndOfFile.QuadPart = static_cast<LONGLONG>(length);
        if (!SetFileInformationByHandle(h_, FileEndOfFileInfo, &info, sizeof info)) {
            fail("truncate", path_);
        }
    }

    void sync() override
    {
        if (!FlushFileBuffers(h_)) {
            fail("sync", path_);
        }
    }

    void close() override
    {
        HANDLE h = h_;
        // Cleared before CloseHandle, so a failed close is not repeated by the destructor and a
        // second close() does nothing.
        h_ = INVALID_HANDLE_VALUE;
        if (h != INVALID_HANDLE_VALUE && !CloseHandle(h)) {
            fail("close", path_);
        }
    }

private:
    HANDLE h_;
    fs::path path_;
};

// Closing the handle makes the system drop the LockFileEx lock, so destruction releases it and
// leaves the file in place.
class WinLock final : public FileLock
{
public:
    WinLock(HANDLE h, fs::path path)
        : h_(h)
        , path_(std::move(path))
    { }
    ~WinLock() override
    {
        if (h_ != INVALID_HANDLE_VALUE) {
            CloseHandle(h_);
        }
    }
    WinLock(const WinLock&) = delete;
    WinLock& operator=(const WinLock&) = delete;

    void releaseAndRemove() override
    {
        if (h_ == INVALID_HANDLE_VALUE) {
            return;
        }
        // Opened with FILE_SHARE_DELETE: the name goes now, the file when the
        // last handle closes.
        const bool removed = DeleteFileW(path_.c_str()) != 0;
        // Read before CloseHandle, which may replace the last error.
        const DWORD error = removed ? ERROR_SUCCESS : GetLastError();
        CloseHandle(h_);
        // Cleared before the possible throw, so the destructor does not close the handle twice.
        h_ = INVALID_HANDLE_VALUE;
        if (!removed && error != ERROR_FILE_NOT_FOUND) {
            fail("remove lock file", path_, error);
        }
    }

private:
    HANDLE h_;
    fs::path path_;
};

class WinFileSystem final : public FileSystem
{
public:
    std::unique_ptr<File> open(const fs::path& path, OpenMode mode) override
    {
        // OPEN_EXISTING stands for ReadWrite and fails when the file is missing.
        DWORD disposition = OPEN_EXISTING;
        if (mode == OpenMode::CreateReadWrite) {
            disposition = OPEN_ALWAYS;
        } else if (mode == OpenMode::CreateTruncate) {
            disposition = CREATE_ALWAYS;
        } else if (mode == OpenMode::CreateNewPrivate) {
            disposition = CREATE_NEW; // the profile folder's inherited access is the owner's
        }
        // The null security attributes give a new file the access inherited from its folder, and
        // keep the handle from being inherited by child processes.
        HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, disposition,
            FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            fail("open", path);
        }
        return std::make_unique<WinFile>(h, path);
    }

    bool exists(const fs::path& path) override { return fs::exists(path); }

    void createDirectories(const fs::path& path) override { fs::create_directories(path); }

    std::optional<std::uint64_t> freeSpace(const fs::path& path) override
    {
        ULARGE_INTEGER available{};
        // This figure respects the account's disk quota, so it can be smaller than the free space
        // of the volume.
        if (!GetDiskFreeSpaceExW(path.c_str(), &available, nullptr, nullptr)) {
            return std::nullopt;
        }
        return static_cast<std::uint64_t>(available.QuadPart);
    }

    void rename(const fs::path& from, const fs::path& to) override
    {
        // Without MOVEFILE_REPLACE_EXISTING the call would fail when the target exists.
        // MOVEFILE_COPY_ALLOWED is left out, so a move to another volume fails instead of turning
        // into a copy, which would not be atomic.
        if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            throw fs::filesystem_error("rename", from, to,
                std::error_code(static_cast<int>(GetLastError()), std::system_category()));
        }
    }

    bool remove(const fs::path& path) override
    {
        if (DeleteFileW(path.c_str())) {
            return true;
        }
        const DWORD error = GetLastError();
        // A missing parent folder also counts as nothing to remove.
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
            return false;
        }
        fail("remove", path, error);
    }

    // NTFS journals folder changes; MoveFileExW is asked to write through.
    void syncDirectory(const fs::path&) override { }

    std::unique_ptr<FileLock> tryLockExclusive(const fs::path& path) override
    {
        // Sharing everything lets a second process open the lock file too, so a conflict shows up
        // at LockFileEx below and not as a sharing violation here.
        HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, OPEN_ALWAYS,
            FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            fail("open lock file", path);
        }
        OVERLAPPED o{};
        // Locks the largest possible range from offset 0. A range may reach past the end of the
        // file, so an empty lock file works. FAIL_IMMEDIATELY makes the call return instead of
        // waiting for the holder.
        if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &o)) {
            const DWORD error = GetLastError();
            CloseHandle(h);
            if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) {
                throw fs::filesystem_error("Box is locked by another process", path,
                    std::make_error_code(std::errc::resource_unavailable_try_again));
            }
            fail("lock", path, error);
        }
        // The handle passes to the lock object and stays open, since closing it would give up the
        // lock.
        return std::make_unique<WinLock>(h, path);
    }
};

} // namespace

std::shared_ptr<FileSystem> realFileSystem()
{
    // Created once, on the first call, and shared by all callers; it has no fields of its own.
    static const auto instance = std::make_shared<WinFileSystem>();
    return instance;
}

} // namespace morv

#endif
