#pragma once

class QWidget;

namespace tendaro {

class AppServices;

// The root UI: the root theme on the application, the minimum-height content
// wrapper, and the first screen inside it.
QWidget* createRootUi(AppServices& services);

} // namespace tendaro
