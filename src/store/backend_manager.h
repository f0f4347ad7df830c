#pragma once
// Names, finds, repairs and deletes the files of a box: N.morv (the frames),
// N.morvc (a compaction copy) and N.lock in the store's home folder.

#include "file_system.h"
#include "storage_backend.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace morv {

// Box names become file names: after ASCII lower-casing a name must match
// [a-z0-9_-]{1,200}. Returns the lower-cased name or throws MorvError
// "Invalid box name: ..." before any file is touched.
std::string validBoxName(std::string_view name);
// ASCII lower-casing only (what the store's name lookups use).
std::string lowerBoxName(std::string_view name);

class BackendManager
{
public:
    BackendManager(std::shared_ptr<FileSystem> fs, bool durable);

    static std::filesystem::path boxFile(const std::filesystem::path& home, const std::string& name);
    static std::filesystem::path compactionFile(const std::filesystem::path& home, const std::string& name);
    static std::filesystem::path lockFile(const std::filesystem::path& home, const std::string& name);

    // Locks the box first, then repairs an interrupted compaction ("Restoring
    // compacted file." when only the copy survived; a copy beside the box
    // file is dropped), creates a missing box file durably and opens it.
    // Without a home folder: MorvError "You need to initialize Morv or
    // provide a path to store the box.".
    std::unique_ptr<StorageBackendVm> open(
        const std::string& name, const std::optional<std::filesystem::path>& home);

    // Deletes N.morv, N.morvc and N.lock while holding the box's lock, so a
    // box another process holds is refused rather than pulled from under it.
    // Without a home folder: ArgumentError naming "path".
    void deleteBox(const std::string& name, const std::optional<std::filesystem::path>& home);

    FileSystem& fileSystem() { return *fs_; }

private:
    std::shared_ptr<FileSystem> fs_;
    bool durable_;
};

} // namespace morv
