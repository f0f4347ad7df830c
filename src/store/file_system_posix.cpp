// The POSIX file system: pread/pwrite, fdatasync, flock, fsync of folders.
#ifndef _WIN32

#include "file_system.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <system_error>
#include <vector>

namespace morv {

namespace {

namespace fs = std::filesystem;

// What the store makes is this account's alone. A umask only takes rights
// away, so it never widens these.
constexpr mode_t kFileMode = 0600;
// Folders need the execute bit as well, or the owner could not reach the files inside.
constexpr mode_t kFolderMode = 0700;

// The default argument reads errno at the moment of the call. A caller that runs another system
// call first, such as close, must save errno and pass it in.
[[noreturn]] void fail(const char* what, const fs::path& path, int error = errno)
{
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

// Owns the descriptor; fd_ is -1 once close() has run. The path is kept for error messages only,
// since the file may have been renamed while open.
class PosixFile final : public File
{
public:
    PosixFile(int fd, fs::path path)
        : fd_(fd)
        , path_(std::move(path))
    { }
    // A destructor must not throw, so an error from close is dropped here. Call close() first to
    // learn of it.
    ~PosixFile() override
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    PosixFile(const PosixFile&) = delete;
    PosixFile& operator=(const PosixFile&) = delete;

    std::uint64_t size() override
    {
        struct stat st
        {
        };
        if (::fstat(fd_, &st) != 0) {
            fail("fstat", path_);
        }
        return static_cast<std::uint64_t>(st.st_size);
    }

    // pread may return fewer bytes than asked before the end, so the loop goes on until the buffer
    // is full or a read gives 0. With a 10-byte file, offset 4 and a 16-byte buffer, the first
    // pread gives 6, the second 0, and the result is 6.
    std::size_t readAt(std::uint64_t offset, std::span<std::uint8_t> out) override
    {
        std::size_t done = 0;
        while (done < out.size()) {
            const ssize_t n
                = ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
            if (n < 0) {
                // A signal arrived before anything was read; done is unchanged, so the same range
                // is asked for again.
                if (errno == EINTR) {
                    continue;
                }
                fail("read", path_);
            }
            if (n == 0) {
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        return done;
    }

    void writeAt(std::uint64_t offset, std::span<const std::uint8_t> data) override
    {
        std::size_t done = 0;
        while (done < data.size()) {
            const ssize_t n
                = ::pwrite(fd_, data.data() + done, data.size() - done, static_cast<off_t>(offset + done));
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                fail("write", path_);
            }
            // A short write is continued, not reported: after 4096 of 10000 bytes, the next pwrite
            // sends the remaining 5904 at offset + 4096.
            done += static_cast<std::size_t>(n);
        }
    }

    void truncate(std::uint64_t length) override
    {
        while (::ftruncate(fd_, static_cast<off_t>(length)) != 0) {
            if (errno != EINTR) {
                fail("truncate", path_);
            }
        }
    }

    void sync() override
    {
#if defined(__APPLE__)
        // On Apple systems fsync may leave data in the drive's own cache; F_FULLFSYNC asks the
        // drive to empty that too.
        const int rc = ::fcntl(fd_, F_FULLFSYNC);
#else
        const int rc = ::fdatasync(fd_);
#endif
        if (rc != 0) {
            fail("sync", path_);
        }
    }

    void close() override
    {
        // The member is cleared before the descriptor is closed, so neither a second close() nor
        // the destructor can close a number that the system has since given to another file.
        const int fd = fd_;
        fd_ = -1;
        // The descriptor is gone even when close reports an error.
        if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) {
            fail("close", path_);
        }
    }

private:
    int fd_;
    fs::path path_;
};

// An flock lock belongs to the open file, so closing the descriptor releases it. Plain destruction
// does only that and leaves the lock file in place.
class PosixLock final : public FileLock
{
public:
    PosixLock(int fd, fs::path path)
        : fd_(fd)
        , path_(std::move(path))
    { }
    ~PosixLock() override
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    PosixLock(const PosixLock&) = delete;
    PosixLock& operator=(const PosixLock&) = delete;

    void releaseAndRemove() override
    {
        if (fd_ < 0) {
            return;
        }
        // The name must go before the descriptor does: after close, another process could lock
        // this file just before it was unlinked. The error is saved because close may overwrite
        // errno.
        const int unlinkError = ::unlink(path_.c_str()) == 0 ? 0 : errno;
        ::close(fd_);
        // Cleared before the possible throw, so that the destructor does not close it again.
        fd_ = -1;
        if (unlinkError != 0 && unlinkError != ENOENT) {
            fail("remove lock file", path_, unlinkError);
        }
    }

private:
    int fd_;
    fs::path path_;
};

class PosixFileSystem final : public FileSystem
{
public:
    std::unique_ptr<File> open(const fs::path& path, OpenMode mode) override
    {
        // O_CLOEXEC keeps the descriptor out of programs this process starts. ReadWrite adds no
        // flag, so a missing file fails with ENOENT.
        int flags = O_RDWR | O_CLOEXEC;
        if (mode == OpenMode::CreateReadWrite) {
            flags |= O_CREAT;
        } else if (mode == OpenMode::CreateTruncate) {
            flags |= O_CREAT | O_TRUNC;
        } else if (mode == OpenMode::CreateNewPrivate) {
            flags |= O_CREAT | O_EXCL;
        }
        int fd = -1;
        do {
            // The mode counts only when this call creates the file; an existing one keeps its
            // rights, which keepToOwner can narrow.
            fd = ::open(path.c_str(), flags, kFileMode);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            fail("open", path);
        }
        return std::make_unique<PosixFile>(fd, path);
    }

    bool exists(const fs::path& path) override
    {
        struct stat st
        {
        };
        if (::stat(path.c_str(), &st) == 0) {
            return true;
        }
        // ENOTDIR means a parent in the path is a plain file, so nothing can exist below it. Other
        // errors, such as a refused search permission, leave the answer unknown and are thrown.
        if (errno == ENOENT || errno == ENOTDIR) {
            return false;
        }
        fail("stat", path);
    }

    void createDirectories(const fs::path& path) override
    {
        // Each missing folder is made owner-only at once: nobody can open it
        // in the moment before a change of its mode.
        std::vector<fs::path> missing;
        // Climbs from the wanted folder to the nearest existing one, noting what is missing. For
        // a/b/c where only a exists, the list becomes a/b/c, a/b. A relative path ends the climb
        // when its parent is empty.
        for (fs::path at = path; !at.empty(); at = at.parent_path()) {
            struct stat st
            {
            };
            if (::stat(at.c_str(), &st) == 0) {
                if (!S_ISDIR(st.st_mode)) {
                    fail("create folder", at, ENOTDIR);
                }
                break;
            }
            if (errno != ENOENT) {
                fail("stat", at);
            }
            missing.push_back(at);
            // The root is its own parent; without this check the loop would not end there.
            if (at == at.parent_path()) {
                break;
            }
        }
        // Walked backwards so that parents are made before their children. EEXIST is accepted
        // because another process may have made the folder since the stat above.
        for (auto at = missing.rbegin(); at != missing.rend(); ++at) {
            if (::mkdir(at->c_str(), kFolderMode) != 0 && errno != EEXIST) {
                fail("create folder", *at);
            }
        }
    }

    bool keepToOwner(const fs::path& path) override
    {
        struct stat st
        {
        };
        // lstat describes a link itself, where stat would describe its target and hide that it is
        // a link.
        if (::lstat(path.c_str(), &st) != 0) {
            fail("stat", path);
        }
        // A link's own mode means nothing, and following it could reach
        // what is not this folder's.
        if (S_ISLNK(st.st_mode) || (st.st_mode & (S_IRWXG | S_IRWXO)) == 0) {
            return false;
        }
        // Clears the group and other bits along with setuid and setgid, and keeps the owner's bits
        // as they are: 0755 becomes 0700, 0644 becomes 0600, and 01777 becomes 01700.
        if (::chmod(path.c_str(), st.st_mode & (S_IRWXU | S_ISVTX)) != 0) {
            fail("restrict access", path);
        }
        return true;
    }

    std::optional<std::uint64_t> freeSpace(const fs::path& path) override
    {
        struct statvfs st
        {
        };
        if (::statvfs(path.c_str(), &st) != 0) {
            return std::nullopt;
        }
        // f_bavail leaves out blocks reserved for the superuser, and it counts in units of
        // f_frsize, not f_bsize. Both are widened first so the product is not computed in 32 bits.
        return static_cast<std::uint64_t>(st.f_bavail) * static_cast<std::uint64_t>(st.f_frsize);
    }

    void rename(const fs::path& from, const fs::path& to) override
    {
        if (::rename(from.c_str(), to.c_str()) != 0) {
            throw fs::filesystem_error("rename", from, to, std::error_code(errno, std::generic_category()));
        }
    }

    bool remove(const fs::path& path) override
    {
        if (::unlink(path.c_str()) == 0) {
            return true;
        }
        if (errno == ENOENT) {
            return false;
        }
        fail("remove", path);
    }

    void syncDirectory(const fs::path& path) override
    {
        // A folder can only be opened for reading, which is enough for fsync. O_DIRECTORY refuses
        // a path that is something else.
        const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            fail("open folder", path);
        }
        const int rc = ::fsync(fd);
        const int error = errno;
        ::close(fd);
        if (rc != 0 && error != EINVAL) { // EINVAL: the folder's file system cannot sync folders
            fail("sync folder", path, error);
        }
    }

    std::unique_ptr<FileLock> tryLockExclusive(const fs::path& path) override
    {
        // A holder deletes the lock file before it lets go. Whoever locked the
        // old file meanwhile holds a lock nobody else can see: retry on the
        // file that is there now.
        for (int attempt = 0; attempt < 100; ++attempt) {
            // No O_TRUNC here: the file may belong to a current holder, so it is emptied only once
            // the lock is ours.
            const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, kFileMode);
            if (fd < 0) {
                fail("open lock file", path);
            }
            if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
                const int error = errno;
                ::close(fd);
                if (error == EWOULDBLOCK) {
                    throw fs::filesystem_error("Box is locked by another process", path,
                        std::make_error_code(std::errc::resource_unavailable_try_again));
                }
                fail("lock", path, error);
            }
            struct stat held
            {
            };
            struct stat current
            {
            };
            // Checks that the locked file is still the one the path names. Say A holds inode 10
            // and B opens it; A unlinks it and lets go, B locks inode 10, and C creates inode 11.
            // B sees 10 against 11, closes its useless lock and tries again. A path that is gone
            // leads to a retry as well.
            if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &current) == 0
                && held.st_dev == current.st_dev && held.st_ino == current.st_ino) {
                if (::ftruncate(fd, 0) != 0) {
                    const int error = errno;
                    ::close(fd);
                    fail("truncate lock file", path, error);
                }
                return std::make_unique<PosixLock>(fd, path);
            }
            ::close(fd);
        }
        // Uses the same error code as a held lock, so callers can treat both as a busy box.
        throw fs::filesystem_error("lock file keeps changing", path,
            std::make_error_code(std::errc::resource_unavailable_try_again));
    }
};

} // namespace

std::shared_ptr<FileSystem> realFileSystem()
{
    // Built on the first call, which C++ makes thread-safe. The object has no fields, so sharing
    // it shares no state.
    static const auto instance = std::make_shared<PosixFileSystem>();
    return instance;
}

} // namespace morv

#endif
