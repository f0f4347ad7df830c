// Opens the profile panel (the user, the shops and sign-out). The shops area
// owns the panel and sets the opener when it registers its routes; the
// dashboard's avatar calls it.
#pragma once

#include <functional>

class QWidget;

namespace tendaro {

using ProfileSheetOpener = std::function<void(QWidget* context)>;

// Replaces the opener; an empty function removes it.
void setProfileSheetOpener(ProfileSheetOpener opener);
// Calls the opener for the screen holding `context`; with none set it only
// logs a line.
void openProfileSheet(QWidget* context);

} // namespace tendaro
