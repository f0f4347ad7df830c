#pragma once
// Helpers shared by the store's tests: temporary folders, captured log lines,
// error texts, raw file access.

#include "store/log.h"
#include "store/morv_error.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace morv::testing {

class TempDir
{
public:
    TempDir()
    {
        static std::atomic<int> counter{0};
        path_ = std::filesystem::temp_directory_path()
            / ("morv-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

class LogCapture
{
public:
    LogCapture()
        : previous_(setLogSink([this](std::string_view line) { lines_.emplace_back(line); }))
    { }
    ~LogCapture() { setLogSink(previous_); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    int count(std::string_view line) const
    {
        int n = 0;
        for (const auto& l : lines_) {
            n += l == line ? 1 : 0;
        }
        return n;
    }
    const std::vector<std::string>& lines() const { return lines_; }
    // Whether some line holds this text.
    bool contains(std::string_view text) const
    {
        for (const auto& l : lines_) {
            if (l.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

private:
    std::vector<std::string> lines_;
    LogSink previous_;
};

// The MorvError message the call throws, or a marker when it throws nothing
// (other exceptions propagate).
template <class F> std::string morvMessageOf(F&& fn)
{
    try {
        fn();
    } catch (const MorvError& e) {
        return e.message();
    }
    return "<no MorvError>";
}

inline std::vector<std::uint8_t> readBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// prefix + n, e.g. "k12". Appended: g++ 12 at -O3 warns falsely (-Wrestrict,
// -Wstringop-overflow) about "k" + std::to_string(n) inlined into a test.
inline std::string numbered(std::string_view prefix, long n)
{
    std::string s(prefix);
    s += std::to_string(n);
    return s;
}

} // namespace morv::testing
