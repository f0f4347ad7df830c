#pragma once
// The record store: opens named boxes in its home folder, hands out the open
// ones, and is the type registry their values are encoded with.

#include "backend_manager.h"
#include "box.h"
#include "file_system.h"
#include "morv_error.h"
#include "type_registry.h"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

namespace morv {

struct MorvOptions
{
    // Sync every write before it returns. Only benchmarks turn this off:
    // without it an acknowledged write can vanish in a power cut.
    bool durable = true;
    // The file system the boxes live on; nullptr = the real one.
    std::shared_ptr<FileSystem> fileSystem;
};

class MorvImpl : public TypeRegistryImpl
{
public:
    // Registers the built-in adapters (date-time, date-time without zone, big integer).
    MorvImpl();
    // Closes every open box (releasing its lock); boxes still held elsewhere
    // refuse further use.
    ~MorvImpl() override;

    // Sets the home folder (created on first open) and the options for boxes
    // opened from now on.
    void init(std::filesystem::path home, MorvOptions options = {});
    const std::optional<std::filesystem::path>& home() const { return home_; }

    // Opens the box, or returns it when it is already open. Names are
    // lower-cased and must then match [a-z0-9_-]{1,200} (MorvError "Invalid
    // box name: ..."). Fails with MorvError before init, with the file
    // system's error when another process holds the box, and with the decode
    // error of an intact frame that cannot be read; the box is closed again then.
    template <class E> std::shared_ptr<Box<E>> openBox(std::string_view name)
    {
        return std::static_pointer_cast<Box<E>>(openBoxBase(name, typeid(E), &makeBox<E>));
    }

    // The open box of that name. MorvError "Box not found. Did you forget to
    // call Morv.openBox()?" when it is not open; MorvError "The box "<name>"
    // is already open and of type Box<T>." when its value type is not exactly E.
    template <class E> std::shared_ptr<Box<E>> box(std::string_view name)
    {
        return std::static_pointer_cast<Box<E>>(findBox(name, typeid(E)));
    }

    bool isBoxOpen(std::string_view name) const;

    // Deletes the box's files, closing the box first when it is open. A box
    // that is not open is deleted under its lock (refused while another
    // process holds it); missing files are skipped.
    void deleteBoxFromDisk(std::string_view name);

    // Called by a box that closes.
    void unregisterBox(std::string_view name);

    // The recoveries of damaged box files since the last call, in the order
    // the boxes were opened; the list is emptied. A recovered box file is
    // rewritten whole, so the same damage is never reported twice.
    std::vector<BoxRecovery> takeRecoveries();

private:
    using BoxFactory
        = std::shared_ptr<BoxBaseImpl> (*)(MorvImpl&, std::string, std::unique_ptr<StorageBackendVm>);
    template <class E>
    static std::shared_ptr<BoxBaseImpl> makeBox(
        MorvImpl& store, std::string name, std::unique_ptr<StorageBackendVm> backend)
    {
        return std::make_shared<Box<E>>(store, std::move(name), std::move(backend));
    }

    std::shared_ptr<BoxBaseImpl> openBoxBase(std::string_view name, std::type_index type, BoxFactory factory);
    std::shared_ptr<BoxBaseImpl> findBox(std::string_view name, std::type_index type) const;

    std::map<std::string, std::shared_ptr<BoxBaseImpl>, std::less<>> boxes_;
    std::optional<std::filesystem::path> home_;
    BackendManager manager_;
    std::vector<BoxRecovery> recoveries_;
};

// The process-wide store, created on first use.
MorvImpl& Morv();

} // namespace morv
