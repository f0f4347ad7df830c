/*
 * Draws push buttons, text fields, tool tips and scroll bars in the app's colours on top of Qt's
 * Fusion style, which gets whatever is not handled here. Qt calls the overrides while measuring,
 * laying out and painting a widget; small predicates decide from its type, flags and "variant"
 * property whether this style takes it. Sizing and painting have to agree: the padding added when
 * a field is measured is taken off again for its text, and scroll bar painting, hit testing and
 * layout share one geometry routine.
 */
#include "core/theme/kit_style.h"

#include "core/theme/colors.h"
#include "core/theme/metrics.h"

#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTextEdit>

#include <algorithm>

namespace tendaro::ui {

namespace {

constexpr int kButtonMinHeight = 40;
constexpr int kButtonPadding = 18;
constexpr int kTextButtonPadding = 10;
constexpr int kFieldMinHeight = 42;
constexpr int kFieldPadding = 11;

// An unset property, like a null widget, gives an empty string, which buttonColors() treats as a
// plain navy filled button.
QString variantOf(const QWidget* widget)
{
    return widget ? widget->property("variant").toString() : QString();
}

// qobject_cast gives null for a null widget, so calls without a widget fall through to Fusion, as
// flat buttons do.
bool isKitButton(const QWidget* widget)
{
    auto* button = qobject_cast<const QPushButton*>(widget);
    return button && !button->isFlat();
}

// A field with its frame switched off, or of the "bare" variant, gets neither the drawn box nor
// the extra padding.
bool isKitField(const QWidget* widget)
{
    auto* field = qobject_cast<const QLineEdit*>(widget);
    return field && field->hasFrame() && variantOf(widget) != QLatin1String("bare");
}

bool isMultiLineField(const QWidget* widget)
{
    return qobject_cast<const QTextEdit*>(widget) || qobject_cast<const QPlainTextEdit*>(widget);
}

struct ButtonColors
{
    QColor fill;
    QColor border;
    QColor ink;
};

// Settles the colours in layers, later ones winning: the variant, then "tdrFill" on filled
// buttons, then press or hover shading, then the disabled look. "tdrInk" comes last but counts
// only while enabled. The bevel and the label are painted in separate calls and both ask here,
// which keeps fill and ink matched.
ButtonColors buttonColors(const QWidget* widget, const QStyle::State state)
{
    const QString variant = variantOf(widget);
    const bool enabled = state & QStyle::State_Enabled;
    // State_On makes a checked button look held down.
    const bool down = state & (QStyle::State_Sunken | QStyle::State_On);
    const bool hover = state & QStyle::State_MouseOver;
    const QColor navy = color::of(color::kNavy);
    ButtonColors c;
    if (variant == QLatin1String("outlined") || variant == QLatin1String("text")) {
        c.fill = Qt::transparent;
        if (hover || down) {
            c.fill = color::of(color::kNavyTint);
        }
        c.border = variant == QLatin1String("outlined") ? navy : QColor(Qt::transparent);
        c.ink = navy;
        if (!enabled) {
            c.ink = color::of(color::kFaintInk);
            if (variant == QLatin1String("outlined")) {
                c.border = color::of(color::kFieldBorder);
            }
        }
    } else {
        QColor base = navy;
        c.ink = color::of(color::kWhite);
        if (variant == QLatin1String("danger")) {
            base = color::of(color::kRed);
        } else if (variant == QLatin1String("amber")) {
            base = color::of(color::kAmber);
            c.ink = navy;
        }
        // A filled button in a colour of its own (a confirmation in green, say).
        if (const QVariant fill = widget ? widget->property("tdrFill") : QVariant();
            fill.canConvert<QColor>()) {
            base = fill.value<QColor>();
        }
        // Pressed wins over hover. Qt takes these as percentages: 118 divides the brightness by
        // 1.18, 112 multiplies it by 1.12.
        c.fill = down ? base.darker(118) : hover ? base.lighter(112) : base;
        c.border = Qt::transparent;
        if (!enabled) {
            c.fill = QColor::fromRgba(0xFFC9D0DF);
            c.ink = QColor::fromRgba(0xFFF5F7FB);
        }
    }
    const QVariant ink = widget ? widget->property("tdrInk") : QVariant();
    if (ink.canConvert<QColor>() && enabled) {
        c.ink = ink.value<QColor>();
    }
    return c;
}

void drawField(QPainter* painter, const QRectF& box, const QStyleOption* option)
{
    const bool enabled = option->state & QStyle::State_Enabled;
    const bool focused = option->state & QStyle::State_HasFocus;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const qreal width = focused ? 2.0 : 1.0;
    // A pen is centred on its path, so the box shrinks by half the pen's width: 1 pixel when
    // focused, 0.5 otherwise. The outer edge stays put and the border grows inwards.
    const QRectF r = box.adjusted(width / 2, width / 2, -width / 2, -width / 2);
    painter->setPen(QPen(focused ? color::of(color::kNavy) : color::of(color::kFieldBorder), width));
    painter->setBrush(enabled ? color::of(color::kWhite) : QColor::fromRgba(0xFFF3F4F6));
    painter->drawRoundedRect(r, radius::kField, radius::kField);
    painter->restore();
}

} // namespace

KitStyle::KitStyle()
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
{ }

void KitStyle::polish(QWidget* widget)
{
    QProxyStyle::polish(widget);
    if (isKitButton(widget) || qobject_cast<QLineEdit*>(widget)) {
        // Has Qt repaint the widget as the pointer enters or leaves, which the hover colours need.
        widget->setAttribute(Qt::WA_Hover);
    }
}

void KitStyle::unpolish(QWidget* widget)
{
    QProxyStyle::unpolish(widget);
}

void KitStyle::drawPrimitive(
    PrimitiveElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget) const
{
    switch (element) {
    case PE_PanelLineEdit:
        if (isKitField(widget)) {
            drawField(painter, option->rect, option);
            return;
        }
        if (qobject_cast<const QLineEdit*>(widget) && variantOf(widget) == QLatin1String("bare")) {
            // Nothing is painted, so what lies behind a bare field shows through.
            return;
        }
        break;
    case PE_FrameLineEdit:
        if (isKitField(widget)) {
            return; // drawn with the panel
        }
        break;
    case PE_FrameFocusRect:
        if (isKitButton(widget)) {
            return;
        }
        break;
    case PE_PanelTipLabel: {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(color::of(color::kNavy));
        painter->drawRoundedRect(option->rect, 6, 6);
        painter->restore();
        return;
    }
    default:
        break;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void KitStyle::drawControl(
    ControlElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget) const
{
    if (element == CE_PushButtonBevel && isKitButton(widget)) {
        const ButtonColors c = buttonColors(widget, option->state);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(c.border.alpha() > 0 ? QPen(c.border, 1) : Qt::NoPen);
        painter->setBrush(c.fill);
        // The half-pixel inset puts the 1-pixel pen on pixel centres, which keeps the straight
        // edges crisp.
        painter->drawRoundedRect(
            QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5), radius::kButton, radius::kButton);
        painter->restore();
        return;
    }
    if (element == CE_PushButtonLabel && isKitButton(widget)) {
        if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option)) {
            // The option is const, so the ink goes into a copy. setColor() without a group sets it
            // for all colour groups, which lets the disabled ink through as well; Fusion still
            // lays out the text and icon.
            QStyleOptionButton copy(*button);
            const ButtonColors c = buttonColors(widget, option->state);
            copy.palette.setColor(QPalette::ButtonText, c.ink);
            copy.state &= ~State_HasFocus;
            QProxyStyle::drawControl(element, &copy, painter, widget);
            return;
        }
    }
    if (element == CE_ShapedFrame && isMultiLineField(widget)) {
        drawField(painter, option->rect, option);
        return;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

QSize KitStyle::sizeFromContents(
    ContentsType type, const QStyleOption* option, const QSize& contentsSize, const QWidget* widget) const
{
    if (type == CT_PushButton && isKitButton(widget)) {
        const QString variant = variantOf(widget);
        const int padding = variant == QLatin1String("text") ? kTextButtonPadding : kButtonPadding;
        // Fusion is not asked, so this padding is the whole margin. Contents of 60 by 16 give 96
        // by 40, or 80 by 40 for a "text" button; from a content height of 25 on, the button grows
        // past the minimum.
        return QSize(
            contentsSize.width() + 2 * padding, std::max(kButtonMinHeight, contentsSize.height() + 16));
    }
    if (type == CT_LineEdit && isKitField(widget)) {
        const QSize base = QProxyStyle::sizeFromContents(type, option, contentsSize, widget);
        // The extra width is the room subElementRect() takes off again; changing one without the
        // other clips or loosens the text.
        return QSize(base.width() + 2 * kFieldPadding, std::max(kFieldMinHeight, base.height()));
    }
    return QProxyStyle::sizeFromContents(type, option, contentsSize, widget);
}

QRect KitStyle::subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget) const
{
    if (element == SE_LineEditContents && isKitField(widget)) {
        // A 200 by 42 field leaves 178 by 38 for its text.
        return option->rect.adjusted(kFieldPadding, 2, -kFieldPadding, -2);
    }
    return QProxyStyle::subElementRect(element, option, widget);
}

// ---- scroll bars: no arrow buttons, the handle over the whole track ----

QRect KitStyle::subControlRect(
    ComplexControl control, const QStyleOptionComplex* option, SubControl sub, const QWidget* widget) const
{
    // The handle splits the track into three adjoining parts. With a 400-pixel track, a range of 0
    // to 600, a page step of 200 and position 300, the handle is 400 * 200 / 800 = 100 long and
    // starts at 150, leaving 150 on each side.
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control != CC_ScrollBar || bar == nullptr) {
        return QProxyStyle::subControlRect(control, option, sub, widget);
    }
    const bool horizontal = bar->orientation == Qt::Horizontal;
    const QRect track = bar->rect;
    const int length = horizontal ? track.width() : track.height();
    const int span = bar->maximum - bar->minimum;
    int handle = length;
    if (span > 0) {
        // At least 1, so a page step of zero still gives a share; 64 bits keep the product below
        // from overflowing.
        const qint64 page = std::max(bar->pageStep, 1);
        handle = static_cast<int>(qint64{length} * page / (span + page));
        // The lower bound is capped at the track length because std::clamp needs it no greater
        // than the upper one, which matters on a track shorter than the minimum handle.
        handle = std::clamp(
            handle, std::min(length, proxy()->pixelMetric(PM_ScrollBarSliderMin, bar, widget)), length);
    }
    // The handle can travel only over what it does not cover, hence length - handle as the span.
    const int start = sliderPositionFromValue(
        bar->minimum, bar->maximum, bar->sliderPosition, length - handle, bar->upsideDown);
    const auto along = [&](int from, int size) {
        return horizontal ? QRect(track.left() + from, track.top(), size, track.height())
                          : QRect(track.left(), track.top() + from, track.width(), size);
    };
    switch (sub) {
    case SC_ScrollBarGroove:
        return track;
    case SC_ScrollBarSlider:
        return along(start, handle);
    case SC_ScrollBarSubPage:
        return along(0, start);
    case SC_ScrollBarAddPage:
        return along(start + handle, length - start - handle);
    case SC_ScrollBarAddLine:
    case SC_ScrollBarSubLine:
    case SC_ScrollBarFirst:
    case SC_ScrollBarLast:
        // An empty rectangle leaves the arrow buttons no room in the layout.
        return {};
    default:
        return QProxyStyle::subControlRect(control, option, sub, widget);
    }
}

QStyle::SubControl KitStyle::hitTestComplexControl(ComplexControl control, const QStyleOptionComplex* option,
    const QPoint& position, const QWidget* widget) const
{
    if (control != CC_ScrollBar) {
        return QProxyStyle::hitTestComplexControl(control, option, position, widget);
    }
    // Tests the rectangles subControlRect() gives, so clicks land on what is painted. A page part
    // of zero length, as before a handle at the very start, contains no point.
    for (const SubControl sub : {SC_ScrollBarSlider, SC_ScrollBarSubPage, SC_ScrollBarAddPage}) {
        if (subControlRect(control, option, sub, widget).contains(position)) {
            return sub;
        }
    }
    return SC_None;
}

void KitStyle::drawComplexControl(
    ComplexControl control, const QStyleOptionComplex* option, QPainter* painter, const QWidget* widget) const
{
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control != CC_ScrollBar || bar == nullptr) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    const bool horizontal = bar->orientation == Qt::Horizontal;
    // Thin strokes inside the bar's breadth, with round ends.
    const qreal inset = 2;
    // Shrinks only across the bar: of a breadth of 12 pixels 8 remain, and half of that becomes
    // the radius of the ends.
    const auto stroke = [&](QRectF r) {
        return horizontal ? r.adjusted(0, inset, 0, -inset) : r.adjusted(inset, 0, -inset, 0);
    };
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    const QRectF track = stroke(QRectF(bar->rect));
    const qreal round = (horizontal ? track.height() : track.width()) / 2;
    QColor trackColor = color::of(color::kDivider);
    trackColor.setAlpha(150);
    painter->setBrush(trackColor);
    painter->drawRoundedRect(track, round, round);
    if (bar->maximum > bar->minimum) {
        // The handle darkens only while it is itself the active part, not when the pointer is over
        // the track beside it.
        const bool active = (bar->activeSubControls & SC_ScrollBarSlider)
            && (bar->state & (State_MouseOver | State_Sunken));
        painter->setBrush(color::of(active ? color::kMutedInk : color::kFaintInk));
        painter->drawRoundedRect(
            stroke(QRectF(subControlRect(control, option, SC_ScrollBarSlider, widget))), round, round);
    }
    painter->restore();
}

int KitStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const
{
    switch (metric) {
    case PM_ScrollBarExtent:
        return kScrollBarExtent;
    // subControlRect() asks for this through proxy() when it sizes the handle.
    case PM_ScrollBarSliderMin:
        return kScrollHandleMin;
    default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

} // namespace tendaro::ui
