// `DUI`: the desktop look. The shell's side-bar layout, the sign-in frame and
// the welcome screen's wide layout wrap themselves with it.
#pragma once

#include "core/theme/theme.h"

#include <QString>

class QWidget;

namespace tendaro::ui {

class DUI
{
public:
    DUI() = delete;

    // The desktop theme derived from `base`: "Inter" text, navy display,
    // headline and title text, navy tool tips, rounded snack bars, menus and
    // dialogs, the light grey-blue page 0xFFF5F7FB, thin light dividers and
    // DesktopPageTransitions; bottom sheets as in the base theme.
    static ThemePtr theme(const Theme& base);

    // Puts `content` under the desktop theme derived from the theme in force
    // where the returned wrapper is placed, with "Inter" as the default font
    // family of its text. The wrapper owns `content`.
    static QWidget* wrap(QWidget* content, QWidget* parent = nullptr);
    // Whether `widget` is such a wrapper.
    static bool isWrapper(const QWidget* widget);

    // The initials of a name: "?" when it has no word; the first two
    // characters of a single word; else the first characters of the first two
    // words; in capitals. A character is what a reader sees as one (an emoji,
    // a letter with its accents), never part of one.
    static QString initials(const QString& name);
};

} // namespace tendaro::ui
