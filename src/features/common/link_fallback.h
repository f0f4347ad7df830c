// What a screen does when the system could not open a link it asked for
// (a call, a chat, a message): the text the link carried goes to the
// clipboard so the user can still use it by hand, and a snack bar says so.
#pragma once

#include <QString>

class QWidget;

namespace tendaro {

// Puts `copied` on the clipboard and, while `screen` is still shown and not
// covered by another page, shows `message` in a snack bar for 4 seconds.
// `screen` is null or a widget that still exists (a caller that waited
// checks its own guard first).
void copyAfterFailedLink(QWidget* screen, const QString& copied, const QString& message);

} // namespace tendaro
