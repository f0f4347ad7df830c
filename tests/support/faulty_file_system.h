#pragma once
// The real file system with a disk that fills: once fill() is called (for
// every file, or for the files whose name holds `only`), writes, truncations
// and new files fail with "No space left on device", as a full disk fails
// them. Reads and everything else go through. It also counts the writes
// made to each file (by file name).

#include "store/file_system.h"

#include <cerrno>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

namespace tendaro::test {

class FaultyFileSystem : public morv::FileSystem
{
public:
    // Every write fails while set; `only` limits it to files whose name
    // contains that text (empty: every file).
    void fill(std::string only = {})
    {
        full_ = true;
        only_ = std::move(only);
    }
    void free() { full_ = false; }

    int writesTo(const std::string& fileName) const
    {
        const auto it = writes_.find(fileName);
        return it == writes_.end() ? 0 : it->second;
    }
    void reset() { writes_.clear(); }

    std::unique_ptr<morv::File> open(const std::filesystem::path& path, morv::OpenMode mode) override
    {
        if (mode != morv::OpenMode::ReadWrite && !real_->exists(path) && hits(path)) {
            fail();
        }
        return std::make_unique<FaultyFile>(real_->open(path, mode), *this, path);
    }
    bool exists(const std::filesystem::path& path) override { return real_->exists(path); }
    void createDirectories(const std::filesystem::path& path) override { real_->createDirectories(path); }
    void rename(const std::filesystem::path& from, const std::filesystem::path& to) override
    {
        real_->rename(from, to);
    }
    bool remove(const std::filesystem::path& path) override { return real_->remove(path); }
    void syncDirectory(const std::filesystem::path& path) override { real_->syncDirectory(path); }
    std::unique_ptr<morv::FileLock> tryLockExclusive(const std::filesystem::path& path) override
    {
        return real_->tryLockExclusive(path);
    }

private:
    class FaultyFile : public morv::File
    {
    public:
        FaultyFile(std::unique_ptr<morv::File> real, FaultyFileSystem& fs, std::filesystem::path path)
            : real_(std::move(real))
            , fs_(fs)
            , path_(std::move(path))
        { }
        std::uint64_t size() override { return real_->size(); }
        std::size_t readAt(std::uint64_t offset, std::span<std::uint8_t> out) override
        {
            return real_->readAt(offset, out);
        }
        void writeAt(std::uint64_t offset, std::span<const std::uint8_t> data) override
        {
            if (fs_.hits(path_)) {
                fail();
            }
            ++fs_.writes_[path_.filename().string()];
            real_->writeAt(offset, data);
        }
        void truncate(std::uint64_t size) override
        {
            if (fs_.hits(path_) && size > real_->size()) {
                fail();
            }
            real_->truncate(size);
        }
        void sync() override { real_->sync(); }
        void close() override { real_->close(); }

    private:
        std::unique_ptr<morv::File> real_;
        FaultyFileSystem& fs_;
        std::filesystem::path path_;
    };

    bool hits(const std::filesystem::path& path) const
    {
        return full_ && (only_.empty() || path.filename().string().find(only_) != std::string::npos);
    }
    [[noreturn]] static void fail()
    {
        throw std::system_error(std::make_error_code(std::errc::no_space_on_device), "write");
    }

    std::shared_ptr<morv::FileSystem> real_ = morv::realFileSystem();
    bool full_ = false;
    std::string only_;
    std::map<std::string, int> writes_;
};

} // namespace tendaro::test
