/*
 * Keeps one process-wide factory for the chip; makeShopSwitcherChip() calls it anew each time, so
 * callers must handle nullptr both before and after registration.
 */
#include "features/common/shop_switcher_chip.h"

#include "core/state/detached.h"

namespace tendaro {

namespace {

ShopSwitcherChipFactory& factory()
{
    static ShopSwitcherChipFactory slot;
    return slot;
}

} // namespace

void setShopSwitcherChipFactory(ShopSwitcherChipFactory value)
{
    factory() = std::move(value);
}

QWidget* makeShopSwitcherChip(QWidget* parent)
{
    if (!factory()) {
        debugLog(QStringLiteral("makeShopSwitcherChip: no shop chip registered"));
        return nullptr;
    }
    return factory()(parent);
}

} // namespace tendaro
