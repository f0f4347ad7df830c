// The chip under the dashboard's header that names the active shop and
// opens the shop picker. The shops area owns it and sets the factory when it
// registers its routes; the dashboard only keeps its place.
#pragma once

#include <functional>

class QWidget;

namespace tendaro {

// Makes the chip as a child of `parent`, or nullptr when there is nothing to
// switch between.
using ShopSwitcherChipFactory = std::function<QWidget*(QWidget* parent)>;

// Replaces the factory; an empty function removes it.
void setShopSwitcherChipFactory(ShopSwitcherChipFactory factory);
// A new chip, or nullptr when no factory is set (the place stays empty).
QWidget* makeShopSwitcherChip(QWidget* parent);

} // namespace tendaro
