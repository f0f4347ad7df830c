// Animations of the kit, with one switch that makes all of them instant so
// that tests step through screens without waiting for frames.
#pragma once

#include <QEasingCurve>
#include <QObject>
#include <QVariantAnimation>

#include <chrono>
#include <functional>

namespace tendaro::ui {

enum class Curve {
    Linear,
    EaseIn,
    EaseOut,
    EaseInOut,
    EaseInCubic,
    EaseOutCubic,
    EaseInOutCubic,
    FastOutSlowIn,
    Decelerate,
    EaseOutBack,
    ElasticIn,
    ElasticOut,
};

QEasingCurve easing(Curve curve);

class Animations
{
public:
    Animations() = delete;
    // While set, every kit animation jumps to its end at once, synchronously.
    static bool instant();
    static void setInstant(bool instant);
};

// Sets the instant switch for a scope and restores it afterwards.
class ScopedInstantAnimations
{
public:
    explicit ScopedInstantAnimations(bool instant = true);
    ~ScopedInstantAnimations();
    ScopedInstantAnimations(const ScopedInstantAnimations&) = delete;
    ScopedInstantAnimations& operator=(const ScopedInstantAnimations&) = delete;

private:
    bool m_previous;
};

// Runs step(v) with v the curve's value as time goes from 0 to 1 over
// `duration`, then done(). The animation belongs to `owner` and dies with it
// (no further calls). When animations are instant, or the duration is 0,
// calls step(1) and done() before returning and returns nullptr.
QVariantAnimation* animate(QObject* owner, std::chrono::milliseconds duration, Curve curve,
    std::function<void(qreal)> step, std::function<void()> done = {});

// A number that moves to a new target over time (the implicit animations of
// dots, bars and colours). `changed` follows every step.
class AnimatedValue : public QObject
{
    Q_OBJECT
public:
    explicit AnimatedValue(qreal initial = 0, QObject* parent = nullptr);

    qreal value() const { return m_value; }
    qreal target() const { return m_target; }
    bool isRunning() const;

    void setValue(qreal value);
    void animateTo(qreal target, std::chrono::milliseconds duration, Curve curve = Curve::EaseInOut);

signals:
    void changed(qreal value);

private:
    qreal m_value;
    qreal m_target;
    QVariantAnimation* m_animation = nullptr;
};

// Mixes two colours: t = 0 gives `from`, 1 gives `to`.
QColor mixColors(const QColor& from, const QColor& to, qreal t);

} // namespace tendaro::ui
