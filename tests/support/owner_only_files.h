#pragma once
// What a folder holds is this account's alone (POSIX): the modes of every
// folder and file under it, and the umask most accounts run with, under
// which a file made without a mode of its own is readable by others.
#ifndef _WIN32

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace tendaro::test {

// umask 022 while it lives, whatever the test runner has.
class UsualUmask
{
public:
    UsualUmask()
        : previous_(::umask(022))
    { }
    ~UsualUmask() { ::umask(previous_); }
    UsualUmask(const UsualUmask&) = delete;
    UsualUmask& operator=(const UsualUmask&) = delete;

private:
    mode_t previous_;
};

struct EntryMode
{
    bool folder = false;
    mode_t mode = 0; // permission bits only
};

// Every folder and file under `root` by its path relative to it, `root`
// itself as "."; links are not followed.
inline std::map<std::string, EntryMode> modesUnder(const std::filesystem::path& root)
{
    std::map<std::string, EntryMode> out;
    const auto add = [&out](const std::string& name, const std::filesystem::path& path) {
        struct stat st
        {
        };
        if (::lstat(path.c_str(), &st) == 0) {
            out[name] = {S_ISDIR(st.st_mode), st.st_mode & 07777};
        }
    };
    add(".", root);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        add(std::filesystem::relative(entry.path(), root).string(), entry.path());
    }
    return out;
}

// The entries under `root` other than 0700 folders and 0600 files, each as
// "<name> <octal mode>"; empty when everything is this account's alone.
inline std::vector<std::string> openToOthers(const std::filesystem::path& root)
{
    std::vector<std::string> out;
    for (const auto& [name, entry] : modesUnder(root)) {
        if (entry.mode != (entry.folder ? 0700u : 0600u)) {
            std::ostringstream line;
            line << name << ' ' << std::oct << entry.mode;
            out.push_back(line.str());
        }
    }
    return out;
}

} // namespace tendaro::test

#endif
