#pragma once
// The real file system with a disk that fills: once fill() is called (for
// every file, or for the files whose name holds `only`), or once a byte
// budget (allowBytes) is spent, writes, growing truncations and new files
// fail with "No space left on device", as a full disk fails them; a write
// that does not fit lands its first bytes, as far as the budget goes. A
// truncation that shrinks a file always succeeds: it needs no space. Reads
// and everything else go through. It also counts the writes made to each
// file (by file name) and the bytes of every write.

#include "store/file_system.h"

#include <cerrno>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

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
    // Every file's writes fail once `bytes` more bytes have been written.
    void allowBytes(std::uint64_t bytes) { budget_ = bytes; }
    // Called at each write that fails (a test that models a kill there
    // stops the program's other writes too).
    std::function<void()> onFailure;
    // Ends fill() and the budget.
    void free()
    {
        full_ = false;
        budget_.reset();
    }

    // The size of every write since the last reset(), in order.
    const std::vector<std::size_t>& writeSizes() const { return sizes_; }

    int writesTo(const std::string& fileName) const
    {
        const auto it = writes_.find(fileName);
        return it == writes_.end() ? 0 : it->second;
    }
    void reset()
    {
        writes_.clear();
        sizes_.clear();
    }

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
    std::optional<std::uint64_t> freeSpace(const std::filesystem::path& path) override
    {
        if (full_ && only_.empty()) {
            return 0;
        }
        return budget_ ? budget_ : real_->freeSpace(path);
    }
    std::unique_ptr<morv::FileLock> tryLockExclusive(const std::filesystem::path& path) override
    {
        return real_->tryLockExclusive(path);
    }
    bool keepToOwner(const std::filesystem::path& path) override { return real_->keepToOwner(path); }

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
                fs_.fail();
            }
            ++fs_.writes_[path_.filename().string()];
            fs_.sizes_.push_back(data.size());
            if (fs_.budget_ && *fs_.budget_ < data.size()) {
                const auto fits = static_cast<std::size_t>(*fs_.budget_);
                *fs_.budget_ = 0;
                real_->writeAt(offset, data.first(fits));
                fs_.fail();
            }
            if (fs_.budget_) {
                *fs_.budget_ -= data.size();
            }
            real_->writeAt(offset, data);
        }
        void truncate(std::uint64_t size) override
        {
            const std::uint64_t now = real_->size();
            if (size > now && (fs_.hits(path_) || (fs_.budget_ && *fs_.budget_ < size - now))) {
                fs_.fail();
            }
            if (size > now && fs_.budget_) {
                *fs_.budget_ -= size - now;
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
        return (full_ && (only_.empty() || path.filename().string().find(only_) != std::string::npos))
            || (budget_ && *budget_ == 0);
    }
    [[noreturn]] void fail() const
    {
        if (onFailure) {
            onFailure();
        }
        throw std::system_error(std::make_error_code(std::errc::no_space_on_device), "write");
    }

    std::shared_ptr<morv::FileSystem> real_ = morv::realFileSystem();
    bool full_ = false;
    std::string only_;
    std::optional<std::uint64_t> budget_;
    std::map<std::string, int> writes_;
    std::vector<std::size_t> sizes_;
};

} // namespace tendaro::test
