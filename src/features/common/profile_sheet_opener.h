// Opens the profile panel (the shops area's) from the dashboard's avatar
// without the dashboard including that area.
#pragma once

#include <functional>

class QWidget;

namespace tendaro {

using ProfileSheetOpener = std::function<void(QWidget* context)>;

// Set by the area that owns the panel when its routes are registered.
void setProfileSheetOpener(ProfileSheetOpener opener);

// Opens the panel for the screen `context`; only logs when nothing is set.
void openProfileSheet(QWidget* context);

} // namespace tendaro
