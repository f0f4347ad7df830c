// What the store makes on disk is this account's alone: the boxes hold PIN
// hashes and sessions. Under a umask that leaves files readable by others
// (the usual 022), folders are made 0700 and files 0600, a compaction's new
// file too, and keepToOwner closes what an earlier version left open.
#ifndef _WIN32

#include "../support/owner_only_files.h"
#include "store/file_system.h"
#include "store/morv.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace morv;
using namespace morv::testing;

namespace {

namespace fs = std::filesystem;

using tendaro::test::openToOthers;
using tendaro::test::UsualUmask;

mode_t modeOf(const fs::path& path)
{
    struct stat st
    {
    };
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

TEST(PrivateFiles, TheStoresFoldersAndFilesAreMadeForThisAccountOnly)
{
    UsualUmask umask;
    TempDir dir;
    const fs::path home = dir / "Tendaro" / "Tendaro" / "data";
    MorvImpl store;
    store.init(home);
    auto auth = store.openBox<Value>("auth");
    auth->put("pinHash", "a PIN's hash");
    auto sales = store.openBox<Value>("sales");
    for (int i = 0; i < 10; ++i) {
        sales->put("s", i);
    }
    ASSERT_TRUE(fs::exists(home / "auth.morv"));
    ASSERT_TRUE(fs::exists(home / "auth.lock"));
    EXPECT_EQ(openToOthers(dir / "Tendaro"), std::vector<std::string>{});

    // A compaction puts a new file in the box file's place.
    const auto before = fs::file_size(home / "sales.morv");
    sales->compact();
    ASSERT_LT(fs::file_size(home / "sales.morv"), before);
    EXPECT_EQ(openToOthers(dir / "Tendaro"), std::vector<std::string>{});

    // The probe of free room at start goes through the same door.
    realFileSystem()->open(home / "space-probe.tmp", OpenMode::CreateTruncate)->close();
    EXPECT_EQ(openToOthers(dir / "Tendaro"), std::vector<std::string>{});
}

TEST(PrivateFiles, KeepToOwnerClosesWhatWasOpenToOthersAndLeavesLinksAlone)
{
    UsualUmask umask;
    TempDir dir;
    const struct
    {
        const char* name;
        bool folder;
        mode_t before;
        mode_t after;
    } cases[] = {
        {"open folder", true, 0755, 0700},
        {"folder writable by all", true, 0777, 0700},
        {"private folder", true, 0700, 0700},
        {"readable file", false, 0644, 0600},
        {"file writable by its group", false, 0660, 0600},
        {"owner's read-only file", false, 0444, 0400},
        {"private file", false, 0600, 0600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir / c.name;
        if (c.folder) {
            fs::create_directory(path);
        } else {
            realFileSystem()->open(path, OpenMode::CreateNewPrivate)->close();
        }
        ASSERT_EQ(::chmod(path.c_str(), c.before), 0);
        EXPECT_EQ(realFileSystem()->keepToOwner(path), c.before != c.after);
        EXPECT_EQ(modeOf(path), c.after) << std::oct << modeOf(path);
    }

    // What a link points at is not the folder's: neither is changed.
    const fs::path outside = dir / "outside";
    realFileSystem()->open(outside, OpenMode::CreateNewPrivate)->close();
    ASSERT_EQ(::chmod(outside.c_str(), 0644), 0);
    fs::create_symlink(outside, dir / "link");
    EXPECT_FALSE(realFileSystem()->keepToOwner(dir / "link"));
    EXPECT_EQ(modeOf(outside), 0644u);
    EXPECT_THROW(realFileSystem()->keepToOwner(dir / "missing"), fs::filesystem_error);
}

} // namespace

#endif
