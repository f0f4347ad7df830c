// The bundled fonts: "Inter" for text, the Material icon font for symbols and
// Noto Color Emoji as the fallback that draws emoji as pictures.
#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QStringList>
#include <QStringView>

namespace tendaro::ui {

inline constexpr auto kTextFamily = "Inter";
inline constexpr auto kIconFamily = "Material Icons";
inline constexpr auto kEmojiFamily = "Noto Color Emoji";

struct FontLoadReport
{
    QStringList loaded; // files registered, with their folder
    QStringList missing; // file names found nowhere
    bool text = false; // "Inter" is available
    bool icons = false; // the icon font is available
    bool emoji = false; // the emoji font is available
};

// "<program folder>/data/fonts".
QStringList defaultFontDirs();

// Registers the bundled fonts with the application. Each file is looked for in
// `searchDirs` in order, then in the system's font folders. Files already
// registered are skipped, so calling it again is harmless.
FontLoadReport loadBundledFonts(const QStringList& searchDirs = defaultFontDirs());

// The families of running text: "Inter", then the emoji font for what Inter
// lacks.
QStringList textFamilies();

// The glyph of a Material icon name ("home", "receipt_long"), "" when unknown.
// The font has only the filled style: a name ending in "_outlined",
// "_rounded" or "_sharp" that is not itself in the font falls back to its base
// name, so selected and unselected icons differ by colour only.
QString iconGlyph(QStringView name);
bool hasIcon(QStringView name);

QFont iconFont(qreal pixelSize);

// The icon drawn in `color` at `pixelSize` logical pixels (sharp at the
// screen's device pixel ratio). A null pixmap for an unknown name.
QPixmap iconPixmap(QStringView name, int pixelSize, const QColor& color, qreal devicePixelRatio = 0);
QIcon icon(QStringView name, const QColor& color, int pixelSize = 24);

} // namespace tendaro::ui
