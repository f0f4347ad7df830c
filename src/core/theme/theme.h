// The theme in force at a place in the widget tree. The root theme is the
// base of every screen; DUI::wrap() puts the desktop theme over a subtree.
#pragma once

#include "core/theme/text_styles.h"

#include <QColor>
#include <QFont>
#include <QMetaType>
#include <QStringList>

#include <memory>

class QApplication;
class QWidget;

namespace tendaro::ui {

enum class PageTransitionStyle {
    Zoom, // the base theme: the new page grows slightly while fading in
    Desktop, // DesktopPageTransitions: framed pages, 1.5 % slide with a fade
};

struct Theme
{
    QString name;
    QStringList families; // running text; empty = the application's font
    QColor primary;
    QColor onPrimary;
    QColor accent;
    QColor surface; // sheets, dialogs, cards, top bars
    QColor pageBackground;
    QColor ink; // body text
    QColor headlineInk; // display and headline text, top-bar and dialog titles
    QColor mutedInk;
    QColor divider;
    QColor tooltipBackground;
    QColor tooltipText;
    int dialogRadius = 0;
    int sheetRadius = 0;
    int snackBarRadius = 0;
    int popupRadius = 0;
    PageTransitionStyle pageTransitions = PageTransitionStyle::Zoom;

    // A font for the style in this theme's families.
    QFont font(TextStyle style) const;
};

using ThemePtr = std::shared_ptr<const Theme>;

// Light, seeded from the brand navy: navy primary, white surfaces, a very light
// grey page, navy titles, white rounded sheets and dialogs, navy buttons.
ThemePtr rootTheme();

// The theme in force at `widget`: the nearest theme set on it or a logical
// ancestor (a DUI::wrap() scope derives the desktop theme from the theme
// around it), else the root theme.
ThemePtr themeOf(const QWidget* widget);
// Sets an explicit theme on a subtree.
void setTheme(QWidget* widget, ThemePtr theme);

// A font with only the style's size, weight and spacing set: the family stays
// inherited from the surrounding scope (Inter under DUI::wrap()).
QFont styleFont(TextStyle style);
QFont styleFont(qreal pixelSize, QFont::Weight weight);

// Installs the root theme on the application: the kit's widget style
// (KitStyle), palette, font with the emoji fallback and navy tool tips. Loads
// the bundled fonts first when they are not loaded yet.
void installRootTheme(QApplication& app);

} // namespace tendaro::ui

Q_DECLARE_METATYPE(tendaro::ui::ThemePtr)
