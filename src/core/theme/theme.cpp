/*
 * Builds the root theme, finds the theme that applies to a widget, and sets the application's
 * style, palette and fonts. An explicit theme travels as a dynamic property on a widget. Lookup
 * climbs the logical parents until it meets such a property or a DUI wrapper, and otherwise ends
 * at the root theme, a single shared object.
 */
#include "core/theme/theme.h"

#include "core/theme/colors.h"
#include "core/theme/dui.h"
#include "core/theme/fonts.h"
#include "core/theme/kit_style.h"
#include "core/theme/metrics.h"
#include "core/theme/widget_tree.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QPalette>
#include <QStyle>
#include <QToolTip>
#include <QWidget>

namespace tendaro::ui {

namespace {

const char* const kThemeProperty = "tdrTheme";

} // namespace

QFont Theme::font(TextStyle style) const
{
    return textFont(style, families);
}

ThemePtr rootTheme()
{
    // Built on the first call and shared afterwards. The lambda fills a mutable Theme and returns
    // it as a pointer to const, so callers can't alter it.
    static const ThemePtr theme = [] {
        auto t = std::make_shared<Theme>();
        t->name = QStringLiteral("root");
        t->primary = color::of(color::kNavy);
        t->onPrimary = color::of(color::kWhite);
        t->accent = color::of(color::kAmber);
        t->surface = color::of(color::kWhite);
        t->pageBackground = color::of(color::kRootPageBackground);
        t->ink = color::of(color::kInk);
        t->headlineInk = color::of(color::kNavy);
        t->mutedInk = color::of(color::kMutedInk);
        t->divider = color::of(color::kDivider);
        t->tooltipBackground = color::of(color::kInk);
        t->tooltipText = color::of(color::kWhite);
        t->dialogRadius = radius::kDialog;
        t->sheetRadius = radius::kSheet;
        t->snackBarRadius = 0;
        t->popupRadius = 4;
        t->pageTransitions = PageTransitionStyle::Zoom;
        return ThemePtr(t);
    }();
    return theme;
}

ThemePtr themeOf(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = logicalParent(w)) {
        const QVariant value = w->property(kThemeProperty);
        if (value.isValid()) {
            // A null theme stored through setTheme() is a valid property but counts as no theme,
            // so the walk goes on.
            if (auto theme = value.value<ThemePtr>()) {
                return theme;
            }
        }
        // Tested after the property, so an explicit theme on a wrapper wins. The recursion first
        // finds the theme around the wrapper; with no logical parent that is the root theme.
        if (DUI::isWrapper(w)) {
            return DUI::theme(*themeOf(logicalParent(w)));
        }
    }
    return rootTheme();
}

void setTheme(QWidget* widget, ThemePtr theme)
{
    if (widget) {
        widget->setProperty(kThemeProperty, QVariant::fromValue(std::move(theme)));
    }
}

QFont styleFont(qreal pixelSize, QFont::Weight weight)
{
    QFont font;
    font.setPixelSize(std::max(1, qRound(pixelSize)));
    font.setWeight(weight);
    return font;
}

QFont styleFont(TextStyle style)
{
    const TextStyleSpec spec = textStyleSpec(style);
    QFont font = styleFont(spec.pixelSize, spec.weight);
    // Zero spacing stays unset, so the font can still inherit the spacing around it.
    if (spec.letterSpacing != 0) {
        font.setLetterSpacing(QFont::AbsoluteSpacing, spec.letterSpacing);
    }
    return font;
}

void installRootTheme(QApplication& app)
{
    const QStringList families = QFontDatabase::families();
    // One missing family is enough to load the fonts. This has to come before the application font
    // below names the emoji family.
    if (!families.contains(QString::fromLatin1(kEmojiFamily))
        || !families.contains(QString::fromLatin1(kIconFamily))) {
        loadBundledFonts();
    }
    const ThemePtr theme = rootTheme();
    // The application takes ownership of the style. It is set before the palette is read, so roles
    // not overridden below come from this style's standard palette.
    QApplication::setStyle(new KitStyle);
    QPalette palette = QApplication::style()->standardPalette();
    palette.setColor(QPalette::Window, theme->pageBackground);
    palette.setColor(QPalette::WindowText, theme->ink);
    palette.setColor(QPalette::Base, theme->surface);
    palette.setColor(QPalette::AlternateBase, theme->pageBackground);
    palette.setColor(QPalette::Text, theme->ink);
    palette.setColor(QPalette::Button, theme->surface);
    palette.setColor(QPalette::ButtonText, theme->primary);
    palette.setColor(QPalette::Highlight, theme->primary);
    palette.setColor(QPalette::HighlightedText, theme->onPrimary);
    palette.setColor(QPalette::PlaceholderText, color::of(color::kFaintInk));
    palette.setColor(QPalette::ToolTipBase, color::of(color::kNavy));
    palette.setColor(QPalette::ToolTipText, color::of(color::kWhite));
    palette.setColor(QPalette::Link, theme->primary);
    QApplication::setPalette(palette);
    // Tool tips keep a palette of their own, apart from the application's.
    QToolTip::setPalette(palette);

    // The system's text font (its real family, not an alias such as "Sans
    // Serif", which a family list would skip), then the emoji font.
    QFont font = QApplication::font();
    const QString family = QFontInfo(font).family();
    // If the system font already is the emoji family, the list would only name it twice.
    if (family != QString::fromLatin1(kEmojiFamily)) {
        font.setFamilies({family, QString::fromLatin1(kEmojiFamily)});
    }
    font.setPixelSize(14);
    QApplication::setFont(font);
    Q_UNUSED(app);
}

} // namespace tendaro::ui
