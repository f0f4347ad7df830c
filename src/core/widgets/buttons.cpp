/*
 * Builds push buttons that carry their look as a "variant" property, and paints round icon buttons
 * itself. A push button stores a variant name for the style to read, while its icon is tinted here
 * once, from the same variant's ink. IconButton bypasses that property: it keeps icon, colour and
 * size as members, and each setter asks for a repaint.
 */
#include "core/widgets/buttons.h"

#include "core/theme/colors.h"
#include "core/theme/fonts.h"
#include "core/widgets/icon_view.h"

#include <QPainter>
#include <QStyle>

namespace tendaro::ui {

namespace {

// These strings are the values KitStyle matches, so a rename must be made there too. The return
// after the switch covers a value outside the enum.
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

// Changing a dynamic property neither lays out nor repaints a widget, so both are requested here.
// An icon set earlier keeps the ink it was drawn with.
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

IconButton::IconButton(const QString& icon, const QColor& color, int iconSize, QWidget* parent)
    : QAbstractButton(parent)
    , m_icon(icon)
    , m_color(color)
    , m_iconSize(iconSize)
{
    setCursor(Qt::PointingHandCursor);
    // Reached with Tab but not focused by a click, so the focus wash in paintEvent() does not
    // linger after a mouse press.
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void IconButton::setIcon(const QString& icon)
{
    m_icon = icon;
    update();
}

void IconButton::setColor(const QColor& color)
{
    m_color = color;
    update();
}

QSize IconButton::sizeHint() const
{
    // Leaves 8 px around the icon on each side for the wash: a 24 px icon gives a 40 x 40 button.
    return QSize(m_iconSize + 16, m_iconSize + 16);
}

void IconButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isDown() || underMouse() || hasFocus()) {
        QColor wash = m_color;
        // Pressed is twice as strong as hovered or focused. The circle is inset by 1 px to keep
        // its smoothed edge inside the widget.
        wash.setAlphaF(isDown() ? 0.16f : 0.08f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(wash);
        painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
    QColor ink = m_color;
    if (!isEnabled()) {
        ink.setAlphaF(0.38f);
    }
    paintIcon(painter, rect(), m_icon, m_iconSize, ink);
}

} // namespace tendaro::ui
