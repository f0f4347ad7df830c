/*
 * Builds the desktop theme by laying colours, radii and font families over a copy of a base theme,
 * and makes wrapper widgets that hand the matching font and palette down to their children. A
 * wrapper is recognised later by a property set on it. Initials of names are cut here too.
 */
#include "core/theme/dui.h"

#include "core/theme/colors.h"
#include "core/theme/fonts.h"
#include "core/theme/metrics.h"
#include "models/name_text.h"

#include <QPalette>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <QWidget>

namespace tendaro::ui {

namespace {

const char* const kWrapperProperty = "tdrDuiScope";

} // namespace

ThemePtr DUI::theme(const Theme& base)
{
    // A copy is changed, so `base` stays as it was and fields not assigned here carry over.
    auto desktop = std::make_shared<Theme>(base);
    desktop->name = QStringLiteral("desktop");
    desktop->families = textFamilies();
    desktop->ink = color::of(color::kInk);
    desktop->headlineInk = color::of(color::kNavy);
    desktop->tooltipBackground = color::of(color::kNavy);
    desktop->tooltipText = color::of(color::kWhite);
    desktop->pageBackground = color::of(color::kPageBackground);
    desktop->divider = color::of(color::kDivider);
    desktop->dialogRadius = radius::kDialog;
    desktop->snackBarRadius = radius::kSnackBar;
    desktop->popupRadius = radius::kPopupMenu;
    desktop->pageTransitions = PageTransitionStyle::Desktop;
    // Bottom sheets keep the base theme's shape.
    return desktop;
}

QWidget* DUI::wrap(QWidget* content, QWidget* parent)
{
    auto* wrapper = new QWidget(parent);
    wrapper->setObjectName(QStringLiteral("duiScope"));
    // isWrapper() reads this mark back; a widget without the property gives an invalid variant,
    // which converts to false.
    wrapper->setProperty(kWrapperProperty, true);
    QFont font = wrapper->font();
    font.setFamilies(textFamilies());
    wrapper->setFont(font);
    QPalette palette = wrapper->palette();
    palette.setColor(QPalette::Window, color::of(color::kPageBackground));
    palette.setColor(QPalette::WindowText, color::of(color::kInk));
    palette.setColor(QPalette::ToolTipBase, color::of(color::kNavy));
    palette.setColor(QPalette::ToolTipText, color::of(color::kWhite));
    wrapper->setPalette(palette);
    auto* layout = new QVBoxLayout(wrapper);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (content) {
        // addWidget() makes the wrapper the parent of `content`; a null `content` leaves an empty
        // wrapper.
        layout->addWidget(content);
    }
    return wrapper;
}

bool DUI::isWrapper(const QWidget* widget)
{
    return widget && widget->property(kWrapperProperty).toBool();
}

// Words are split on runs of white space: "ada" gives "AD" and "ada mary obi" gives "AM", with the
// third word left out.
QString DUI::initials(const QString& name)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QStringList words = name.trimmed().split(blanks, Qt::SkipEmptyParts);
    if (words.isEmpty()) {
        return QStringLiteral("?");
    }
    if (words.size() == 1) {
        return leadingCharacters(words.first(), 2).toUpper();
    }
    return (leadingCharacters(words[0], 1) + leadingCharacters(words[1], 1)).toUpper();
}

} // namespace tendaro::ui
