#include "core/theme/theme.h"

#include "core/theme/colors.h"
#include "core/theme/dui.h"
#include "core/theme/fonts.h"
#include "core/theme/metrics.h"
#include "core/theme/widget_tree.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPalette>
#include <QToolTip>
#include <QWidget>

namespace tendaro::ui {

namespace {

const char* const kThemeProperty = "tdrTheme";

QString hex(QRgb rgba)
{
    return QColor::fromRgba(rgba).name(QColor::HexRgb);
}

} // namespace

QFont Theme::font(TextStyle style) const
{
    return textFont(style, families);
}

ThemePtr rootTheme()
{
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
            if (auto theme = value.value<ThemePtr>()) {
                return theme;
            }
        }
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
    if (spec.letterSpacing != 0) {
        font.setLetterSpacing(QFont::AbsoluteSpacing, spec.letterSpacing);
    }
    return font;
}

QString baseStyleSheet()
{
    const QString navy = hex(color::kNavy);
    const QString amber = hex(color::kAmber);
    const QString red = hex(color::kRed);
    const QString ink = hex(color::kInk);
    const QString faint = hex(color::kFaintInk);
    const QString fieldBorder = hex(color::kFieldBorder);
    const QString tint = hex(color::kNavyTint);
    QString css = QStringLiteral(R"(
QPushButton { background: %1; color: white; border: none; border-radius: %8px;
              padding: 0px 18px; min-height: 40px; font-weight: 600; }
QPushButton:hover { background: #24397f; }
QPushButton:pressed { background: #142356; }
QPushButton:disabled { background: #c9d0df; color: #f5f7fb; }
QPushButton[variant="outlined"] { background: transparent; color: %1; border: 1px solid %1; }
QPushButton[variant="outlined"]:hover { background: %7; }
QPushButton[variant="outlined"]:disabled { color: %5; border-color: %6; }
QPushButton[variant="text"] { background: transparent; color: %1; padding: 0px 10px; }
QPushButton[variant="text"]:hover { background: %7; }
QPushButton[variant="text"]:disabled { color: %5; }
QPushButton[variant="danger"] { background: %3; color: white; }
QPushButton[variant="danger"]:hover { background: #b91c1c; }
QPushButton[variant="amber"] { background: %2; color: %1; }
QPushButton[variant="amber"]:hover { background: #e39714; }
QLineEdit, QTextEdit, QPlainTextEdit { background: white; color: %4; border: 1px solid %6;
              border-radius: %9px; padding: 9px 11px; selection-background-color: %1; }
QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus { border: 2px solid %1; padding: 8px 10px; }
QLineEdit:disabled, QTextEdit:disabled, QPlainTextEdit:disabled { background: #f3f4f6; color: %5; }
QLineEdit[variant="bare"] { border: none; background: transparent; padding: 0px; }
QToolTip { background: %1; color: white; border: none; padding: 6px 8px; }
)");
    return css.arg(navy, amber, red, ink, faint, fieldBorder, tint).arg(radius::kButton).arg(radius::kField);
}

void installRootTheme(QApplication& app)
{
    const QStringList families = QFontDatabase::families();
    if (!families.contains(QString::fromLatin1(kEmojiFamily))
        || !families.contains(QString::fromLatin1(kIconFamily))) {
        loadBundledFonts();
    }
    const ThemePtr theme = rootTheme();
    QPalette palette = QApplication::palette();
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
    QToolTip::setPalette(palette);

    QFont font = QApplication::font();
    QStringList fontFamilies = font.families();
    if (fontFamilies.isEmpty()) {
        fontFamilies << font.family();
    }
    if (!fontFamilies.contains(QString::fromLatin1(kEmojiFamily))) {
        fontFamilies << QString::fromLatin1(kEmojiFamily);
    }
    font.setFamilies(fontFamilies);
    font.setPixelSize(14);
    QApplication::setFont(font);
    app.setStyleSheet(baseStyleSheet());
}

} // namespace tendaro::ui
