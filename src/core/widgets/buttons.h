// Buttons in the theme's variants (KitStyle draws them by their "variant"
// property; a "tdrInk" colour property overrides the text colour).
#pragma once

#include <QPushButton>

namespace tendaro::ui {

enum class ButtonVariant {
    Filled, // navy, white text
    Outlined, // navy outline and text
    Text, // navy text only
    Danger, // red, white text
    Amber, // amber, navy text
};

QPushButton* makeButton(const QString& text, ButtonVariant variant = ButtonVariant::Filled,
    const QString& icon = {}, QWidget* parent = nullptr);
void setButtonVariant(QPushButton* button, ButtonVariant variant);
// The variant's text colour (for icons on the button).
QColor buttonInk(ButtonVariant variant);

} // namespace tendaro::ui
