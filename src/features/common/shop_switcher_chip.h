// Makes the shop switcher chip (the shops area's) for the dashboard's header
// and the shell's side bar without either including that area.
#pragma once

#include <functional>

class QWidget;

namespace tendaro {

using ShopSwitcherChipFactory = std::function<QWidget*(QWidget* parent)>;

// Set by the area that owns the chip when its routes are registered.
void setShopSwitcherChipFactory(ShopSwitcherChipFactory factory);

// A new chip owned by `parent`; nullptr (and one log line) when nothing is set.
QWidget* makeShopSwitcherChip(QWidget* parent);

} // namespace tendaro
