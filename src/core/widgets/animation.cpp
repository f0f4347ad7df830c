/*
 * Turns a duration and a curve into calls of a step function. animate() either starts a Qt
 * animation that deletes itself or, when the shared instant flag is set or the duration is not
 * positive, makes the final calls before it returns. AnimatedValue maps each step onto the range
 * from its present value to a new target. It holds a plain pointer to the running animation, which
 * has to be cleared whenever that animation ends or is stopped.
 */
#include "core/widgets/animation.h"

#include <QColor>
#include <QPointF>

namespace tendaro::ui {

namespace {

bool& instantFlag()
{
    static bool flag = false;
    return flag;
}

} // namespace

QEasingCurve easing(Curve curve)
{
    switch (curve) {
    case Curve::Linear:
        return QEasingCurve(QEasingCurve::Linear);
    case Curve::EaseIn:
        return QEasingCurve(QEasingCurve::InQuad);
    case Curve::EaseOut:
        return QEasingCurve(QEasingCurve::OutQuad);
    case Curve::EaseInOut:
        return QEasingCurve(QEasingCurve::InOutQuad);
    case Curve::EaseInCubic:
        return QEasingCurve(QEasingCurve::InCubic);
    case Curve::EaseOutCubic:
        return QEasingCurve(QEasingCurve::OutCubic);
    case Curve::EaseInOutCubic:
        return QEasingCurve(QEasingCurve::InOutCubic);
    case Curve::FastOutSlowIn: {
        QEasingCurve c(QEasingCurve::BezierSpline);
        // The spline starts at (0, 0); the two control points come first, then the end point,
        // which has to be (1, 1).
        c.addCubicBezierSegment(QPointF(0.4, 0.0), QPointF(0.2, 1.0), QPointF(1.0, 1.0));
        return c;
    }
    case Curve::Decelerate:
        return QEasingCurve(QEasingCurve::OutQuad);
    // Rises past 1 before it settles, so a step function can be given values above 1.
    case Curve::EaseOutBack:
        return QEasingCurve(QEasingCurve::OutBack);
    case Curve::ElasticIn: {
        QEasingCurve c(QEasingCurve::InElastic);
        c.setPeriod(0.4);
        return c;
    }
    case Curve::ElasticOut: {
        QEasingCurve c(QEasingCurve::OutElastic);
        c.setPeriod(0.4);
        return c;
    }
    }
    return QEasingCurve(QEasingCurve::Linear);
}

bool Animations::instant()
{
    return instantFlag();
}

void Animations::setInstant(bool instant)
{
    instantFlag() = instant;
}

ScopedInstantAnimations::ScopedInstantAnimations(bool instant)
    : m_previous(Animations::instant())
{
    Animations::setInstant(instant);
}

// Puts back the saved value rather than false, so scopes can nest.
ScopedInstantAnimations::~ScopedInstantAnimations()
{
    Animations::setInstant(m_previous);
}

QVariantAnimation* animate(QObject* owner, std::chrono::milliseconds duration, Curve curve,
    std::function<void(qreal)> step, std::function<void()> done)
{
    if (Animations::instant() || duration.count() <= 0) {
        if (step) {
            step(1.0);
        }
        if (done) {
            done();
        }
        return nullptr;
    }
    auto* animation = new QVariantAnimation(owner);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(static_cast<int>(duration.count()));
    animation->setEasingCurve(easing(curve));
    if (step) {
        QObject::connect(animation, &QVariantAnimation::valueChanged, animation,
            [s = std::move(step)](const QVariant& v) { s(v.toReal()); });
    }
    if (done) {
        QObject::connect(animation, &QVariantAnimation::finished, animation, std::move(done));
    }
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    return animation;
}

AnimatedValue::AnimatedValue(qreal initial, QObject* parent)
    : QObject(parent)
    , m_value(initial)
    , m_target(initial)
{ }

bool AnimatedValue::isRunning() const
{
    return m_animation != nullptr;
}

void AnimatedValue::setValue(qreal value)
{
    if (m_animation) {
        m_animation->stop();
        m_animation = nullptr;
    }
    // Updated even when the value stays the same, so that a later animateTo() is not compared with
    // a target already given up.
    m_target = value;
    if (m_value != value) {
        m_value = value;
        emit changed(m_value);
    }
}

void AnimatedValue::animateTo(qreal target, std::chrono::milliseconds duration, Curve curve)
{
    // Asking again for the target under way leaves the animation on its course instead of starting
    // the full duration over.
    if (target == m_target && (m_animation || m_value == target)) {
        return;
    }
    if (m_animation) {
        // Stopped before its end it does not emit finished(), so the callback below cannot clear
        // the pointer; that is done here.
        m_animation->stop(); // deletes itself
        m_animation = nullptr;
    }
    m_target = target;
    // Starting from the value reached so far avoids a jump when the target changes midway: from 10
    // to 30, a t of 0.25 gives 15.
    const qreal from = m_value;
    auto* animation = animate(
        this, duration, curve,
        [this, from, target](qreal t) {
            m_value = from + (target - from) * t;
            emit changed(m_value);
        },
        [this]() { m_animation = nullptr; });
    // In the instant case both callbacks have already run and this stores nullptr.
    m_animation = animation;
}

QColor mixColors(const QColor& from, const QColor& to, qreal t)
{
    // Alpha is mixed like the other channels: 0.2 to 0.6 at t = 0.5 gives 0.4. t is not clamped
    // here, so a value above 1 goes beyond `to`.
    const auto mix = [t](float a, float b) { return a + (b - a) * static_cast<float>(t); };
    return QColor::fromRgbF(mix(from.redF(), to.redF()), mix(from.greenF(), to.greenF()),
        mix(from.blueF(), to.blueF()), mix(from.alphaF(), to.alphaF()));
}

} // namespace tendaro::ui
