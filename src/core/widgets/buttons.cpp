#include "core/widgets/buttons.h"

#include "core/theme/colors.h"
#include "core/theme/fonts.h"

#include <QStyle>

namespace tendaro::ui {

namespace {

const char* variantName(ButtonVariant variant)
{
    switch (variant) {
    case ButtonVariant::Filled:
        return "filled";
    case ButtonVariant::Outlined:
        return "outlined";
    case ButtonVariant::Text:
        return "text";
    case ButtonVariant::Danger:
        return "danger";
    case ButtonVariant::Amber:
        return "amber";
    }
    return "filled";
}

} // namespace

QColor buttonInk(ButtonVariant variant)
{
    switch (variant) {
    case ButtonVariant::Filled:
    case ButtonVariant::Danger:
        return color::of(color::kWhite);
    case ButtonVariant::Outlined:
    case ButtonVariant::Text:
    case ButtonVariant::Amber:
        return color::of(color::kNavy);
    }
    return color::of(color::kWhite);
}

void setButtonVariant(QPushButton* button, ButtonVariant variant)
{
    button->setProperty("variant", QString::fromLatin1(variantName(variant)));
    button->updateGeometry();
    button->update();
}

QPushButton* makeButton(const QString& text, ButtonVariant variant, const QString& iconName, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setCursor(Qt::PointingHandCursor);
    button->setProperty("variant", QString::fromLatin1(variantName(variant)));
    QFont font = button->font();
    font.setPixelSize(14);
    font.setWeight(QFont::DemiBold);
    button->setFont(font);
    if (!iconName.isEmpty()) {
        button->setIcon(icon(iconName, buttonInk(variant), 18));
        button->setIconSize(QSize(18, 18));
    }
    return button;
}

} // namespace tendaro::ui
