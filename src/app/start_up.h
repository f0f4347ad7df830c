#pragma once
// The app's start-up steps before the first screen.

#include <QString>

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace morv {
class MorvImpl;
class FileSystem;
} // namespace morv

namespace tendaro {

// The per-user application folder: the roaming application-data folder on
// Windows, the user's data folder elsewhere, then company and product names.
QString applicationFolder();

// The boxes opened before the first screen, in opening order.
struct StartupBox
{
    std::string_view name;
    std::string_view valueType; // "Product", … , "dynamic" (untyped) or "String"
};
const std::vector<StartupBox>& startupBoxes();

// Steps 3 to 5 of the start-up: the store's home folder ("data" under the
// application folder), the fourteen record adapters, then the twelve boxes one
// after another. onOpened sees each box name as it opens (tests record the
// order). The boxes live on `fileSystem` (nullptr: the real one). Throws
// what the store throws.
void openRecordStore(morv::MorvImpl& store, const QString& appFolder,
    const std::function<void(std::string_view)>& onOpened = {},
    std::shared_ptr<morv::FileSystem> fileSystem = nullptr);

// Makes the application folder when it is missing and keeps it, with every
// folder and file in it, to this account of the computer (PIN hashes and
// the cloud's sessions are in there): what an earlier version or another
// program left open to other accounts is closed at start. A file that
// cannot be changed is logged and left. Goes through `fileSystem`.
void keepApplicationFolderPrivate(const QString& appFolder, morv::FileSystem& fileSystem);

// Whether the store's folder takes a write now: a small file written, synced
// and removed again. False, with a log line, on a full disk: opening the
// boxes writes nothing, so a till could start on one without a word.
bool dataFolderTakesWrites(const QString& appFolder, morv::FileSystem& fileSystem);

} // namespace tendaro
