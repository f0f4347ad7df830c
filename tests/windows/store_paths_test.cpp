// The Windows file system under the store: replace-renames, locks, wide
// (UTF-16) names and paths near the classic length limit, on the real disk.
#include "store/file_system.h"
#include "store/morv.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <system_error>

using namespace morv;
using namespace morv::testing;

namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> bytes(std::string_view text)
{
    return {text.begin(), text.end()};
}

void writeFile(FileSystem& files, const fs::path& path, std::string_view text)
{
    auto f = files.open(path, OpenMode::CreateTruncate);
    f->writeAt(0, bytes(text));
    f->sync();
    f->close();
}

std::string readFile(FileSystem& files, const fs::path& path)
{
    const auto all = files.open(path, OpenMode::ReadWrite)->readAll();
    return {all.begin(), all.end()};
}

// Names that differ from their ANSI and UTF-8 byte forms: accented Latin,
// CJK and a character outside the Basic Multilingual Plane (a surrogate pair).
const fs::path kWideName = fs::path(L"Duka la Ma\u00f1a \u6771\u4eac \U0001F6D2");

// Puts enough changes to the same keys that the box compacts several times.
void putMany(MorvImpl& store, const std::string& box, int rounds)
{
    auto b = store.openBox<std::string>(box);
    for (int i = 0; i < rounds; ++i) {
        b->put("k" + std::to_string(i % 7), "value " + std::to_string(i));
    }
    b->close();
}

void expectReopensWithLastValues(const fs::path& home, const std::string& box, int rounds)
{
    MorvImpl store;
    store.init(home);
    auto b = store.openBox<std::string>(box);
    ASSERT_EQ(b->length(), 7u);
    for (int k = 0; k < 7; ++k) {
        int last = rounds - 1;
        while (last % 7 != k) {
            --last;
        }
        EXPECT_EQ(
            b->get("k" + std::to_string(k)), std::optional<std::string>("value " + std::to_string(last)));
    }
}

} // namespace

TEST(WindowsFiles, RenameReplacesAnExistingTargetAndTheSourceIsGone)
{
    TempDir dir;
    auto files = realFileSystem();
    writeFile(*files, dir / "box.morvc", "new contents");
    writeFile(*files, dir / "box.morv", "old");
    files->rename(dir / "box.morvc", dir / "box.morv");
    EXPECT_EQ(readFile(*files, dir / "box.morv"), "new contents");
    EXPECT_FALSE(files->exists(dir / "box.morvc"));
}

TEST(WindowsFiles, OpenModesWritesAtOffsetsTruncateAndSync)
{
    TempDir dir;
    auto files = realFileSystem();
    const fs::path path = dir / "data";
    EXPECT_THROW(files->open(path, OpenMode::ReadWrite), fs::filesystem_error);
    {
        auto f = files->open(path, OpenMode::CreateReadWrite);
        f->writeAt(0, bytes("abcdef"));
        f->writeAt(4, bytes("XYZ"));
        f->sync();
        EXPECT_EQ(f->size(), 7u);
        std::vector<std::uint8_t> tail(10);
        EXPECT_EQ(f->readAt(5, tail), 2u);
        f->truncate(3);
        EXPECT_EQ(f->size(), 3u);
        f->close();
    }
    EXPECT_EQ(readFile(*files, path), "abc");
    files->open(path, OpenMode::CreateReadWrite)->close();
    EXPECT_EQ(readFile(*files, path), "abc");
    files->open(path, OpenMode::CreateTruncate)->close();
    EXPECT_EQ(readFile(*files, path), "");
    EXPECT_TRUE(files->remove(path));
    EXPECT_FALSE(files->remove(path));
    EXPECT_NO_THROW(files->syncDirectory(dir.path()));
}

TEST(WindowsFiles, ALockIsExclusiveEvenWithinOneProcessAndRemovesItsFile)
{
    TempDir dir;
    auto files = realFileSystem();
    const fs::path path = dir / "box.lock";
    auto lock = files->tryLockExclusive(path);
    try {
        files->tryLockExclusive(path);
        ADD_FAILURE() << "a second lock was granted";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), std::errc::resource_unavailable_try_again) << e.what();
    }
    lock->releaseAndRemove();
    EXPECT_FALSE(files->exists(path));
    EXPECT_NO_THROW(files->tryLockExclusive(path)->releaseAndRemove());
}

TEST(WindowsFiles, ABoxUnderAWideNameCompactsAndReopens)
{
    TempDir dir;
    const fs::path home = dir.path() / kWideName;
    {
        MorvImpl store;
        store.init(home);
        putMany(store, "sales", 300);
    }
    // The folder carries exactly the wide name: no lossy ANSI or UTF-8 step.
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW((dir.path() / L"Duka*").c_str(), &found);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    FindClose(search);
    EXPECT_EQ(std::wstring(found.cFileName), kWideName.wstring());
    EXPECT_TRUE(fs::exists(home / "sales.morv"));
    expectReopensWithLastValues(home, "sales", 300);
}

TEST(WindowsFiles, APathNearTheLengthLimitCountsUtf16UnitsNotBytes)
{
    // Under 260 UTF-16 units with the box file names, but far over 260 bytes in
    // UTF-8: a path that went through a byte-counted buffer would break.
    TempDir dir;
    fs::path home = dir.path();
    const std::wstring part(30, L'\u00e9'); // 30 units, 60 UTF-8 bytes
    while (home.native().size() + part.size() + 1 + std::string("sales.morvc").size() + 1 < MAX_PATH - 1) {
        home /= part;
    }
    ASSERT_GT(home.u8string().size(), std::size_t{MAX_PATH});
    {
        MorvImpl store;
        store.init(home);
        putMany(store, "sales", 200);
    }
    expectReopensWithLastValues(home, "sales", 200);
}
