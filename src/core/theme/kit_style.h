// The kit's widget style: Fusion with the theme's buttons (by their
// "variant" property), filled white text fields whose outline turns navy
// with the focus, and navy tool tips. A style and not a style sheet: style
// sheets stop fonts from reaching child widgets that set a text style.
#pragma once

#include <QProxyStyle>

namespace tendaro::ui {

class KitStyle : public QProxyStyle
{
    Q_OBJECT
public:
    KitStyle();

    void polish(QWidget* widget) override;
    void unpolish(QWidget* widget) override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
        const QWidget* widget) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
        const QWidget* widget) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contentsSize,
        const QWidget* widget) const override;
    QRect subElementRect(
        SubElement element, const QStyleOption* option, const QWidget* widget) const override;
};

} // namespace tendaro::ui
