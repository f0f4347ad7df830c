#include "features/common/shop_switcher_chip.h"

namespace tendaro {

namespace {

ShopSwitcherChipFactory& factory()
{
    static ShopSwitcherChipFactory slot;
    return slot;
}

} // namespace

void setShopSwitcherChipFactory(ShopSwitcherChipFactory fn)
{
    factory() = std::move(fn);
}

QWidget* makeShopSwitcherChip(QWidget* parent)
{
    return factory() ? factory()(parent) : nullptr;
}

} // namespace tendaro
