/*
 * Keeps the open boxes in a map under their lower-cased names and opens, finds and deletes them
 * through it. Opening goes from the name check to the backend, the factory and the box's
 * initialize, and only then into the map. A box that closes leaves the map through unregisterBox.
 */
#include "morv.h"

#include "storage_backend.h"

#include <utility>

namespace morv {

MorvImpl::MorvImpl()
    : manager_(realFileSystem(), true)
{
    registerBuiltinAdapters(*this);
}

MorvImpl::~MorvImpl()
{
    // With the map moved out first, a call to unregisterBox during the loop finds boxes_ empty and
    // cannot invalidate the iteration.
    auto boxes = std::move(boxes_);
    boxes_.clear();
    for (auto& [name, box] : boxes) {
        box->detachFromStore();
    }
}

void MorvImpl::init(std::filesystem::path home, MorvOptions options)
{
    home_ = std::move(home);
    manager_ = BackendManager(options.fileSystem ? options.fileSystem : realFileSystem(), options.durable);
}

std::shared_ptr<BoxBaseImpl> MorvImpl::openBoxBase(
    std::string_view name, std::type_index type, BoxFactory factory)
{
    const std::string lower = validBoxName(name);
    if (boxes_.contains(lower)) {
        return findBox(lower, type);
    }
    auto backend = manager_.open(lower, home_);
    std::shared_ptr<BoxBaseImpl> box = factory(*this, lower, std::move(backend));
    std::optional<BoxRecovery> recovery;
    try {
        recovery = box->initialize();
    } catch (...) {
        // An error from close is swallowed so that the caller gets the one that made initialize
        // fail. The box is not in the map yet, so a later open starts afresh.
        try {
            box->close();
        } catch (...) { }
        throw;
    }
    boxes_.emplace(lower, box);
    if (recovery) {
        recoveries_.push_back(std::move(*recovery));
    }
    return box;
}

std::shared_ptr<BoxBaseImpl> MorvImpl::findBox(std::string_view name, std::type_index type) const
{
    const std::string lower = lowerBoxName(name);
    const auto it = boxes_.find(lower);
    if (it == boxes_.end()) {
        throw MorvError("Box not found. Did you forget to call Morv.openBox()?");
    }
    // The types must match exactly, because openBox and box cast the result statically to Box<E>.
    if (it->second->valueType() != type) {
        throw MorvError("The box \"" + lower + "\" is already open and of type Box<"
            + std::string(it->second->valueTypeName()) + ">.");
    }
    return it->second;
}

bool MorvImpl::isBoxOpen(std::string_view name) const
{
    return boxes_.contains(lowerBoxName(name));
}

void MorvImpl::deleteBoxFromDisk(std::string_view name)
{
    const std::string lower = validBoxName(name);
    const auto it = boxes_.find(lower);
    if (it != boxes_.end()) {
        // This copy keeps the box alive through the call even if its map entry is erased
        // meanwhile.
        const auto box = it->second;
        box->deleteFromDisk();
        return;
    }
    manager_.deleteBox(lower, home_);
}

void MorvImpl::unregisterBox(std::string_view name)
{
    const auto it = boxes_.find(lowerBoxName(name));
    if (it != boxes_.end()) {
        boxes_.erase(it);
    }
}

std::vector<BoxRecovery> MorvImpl::takeRecoveries()
{
    return std::exchange(recoveries_, {});
}

MorvImpl& Morv()
{
    static MorvImpl store;
    return store;
}

} // namespace morv
