// Makes the shop switcher chip (the shops area's) for the dashboard's header
// and the shell's side bar without either including that area.
#pragma once

#include <functional>

class QWidget;

namespace tendaro {

using ShopSwitcherChipFactory = std::function<QWidget*(QWidget* parent)>;

// Set by the area that owns the chip when its routes are registered.
void setShopSwitcherChipFactory(ShopSwitcherChipFactory factory);

// A new chip owned by `parent`; nullptr while the chip is not to be shown
// (ask again after a change), and nullptr with one log line when nothing is
// set. A chip whose rule stops holding hides itself.
QWidget* makeShopSwitcherChip(QWidget* parent);

} // namespace tendaro
