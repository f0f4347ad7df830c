// Buttons in the theme's variants (KitStyle draws them by their "variant"
// property; a "tdrInk" colour property overrides the text colour, a "tdrFill"
// colour property the fill of a filled button).
#pragma once

#include <QAbstractButton>
#include <QColor>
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

// A round button showing one Material icon (back arrows, close marks, bins).
class IconButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit IconButton(const QString& icon, const QColor& color = QColor::fromRgba(0xFF1B2E6B),
        int iconSize = 24, QWidget* parent = nullptr);
    QString icon() const { return m_icon; }
    void setIcon(const QString& icon);
    void setColor(const QColor& color);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_icon;
    QColor m_color;
    int m_iconSize;
};

} // namespace tendaro::ui
