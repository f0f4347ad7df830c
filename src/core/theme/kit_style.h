// The kit's widget style: Fusion with the theme's buttons (by their
// "variant" property), filled white text fields whose outline turns navy
// with the focus, navy tool tips and thin scroll bars (a dark handle on a
// faint track, no arrow buttons). A style and not a style sheet: style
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
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
        const QWidget* widget) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
        const QWidget* widget) const override;
    SubControl hitTestComplexControl(ComplexControl control, const QStyleOptionComplex* option,
        const QPoint& position, const QWidget* widget) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override;

    // The scroll bar's breadth.
    static constexpr int kScrollBarExtent = 10;
    static constexpr int kScrollHandleMin = 32;
};

} // namespace tendaro::ui
