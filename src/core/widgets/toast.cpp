/*
 * Shows short coloured messages that slide and fade in at the top edge of an overlay host.
 * showToast() shortens the message, finds or makes the host's ToastManager and has it create a
 * ToastWidget, which then runs its own life: appear() slides it in and starts the timer, and the
 * timer or a tap leads to leave(), which slides it out and deletes it. Toasts do not queue; they
 * share one spot, later ones on top. The manager keeps guarded pointers to them for resizing,
 * raising and listing.
 */
#include "core/widgets/toast.h"

#include "core/theme/colors.h"
#include "core/theme/metrics.h"
#include "core/theme/theme.h"
#include "core/util/timer.h"
#include "core/widgets/animation.h"
#include "core/widgets/fitted_text.h"
#include "core/widgets/icon_view.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/text_fit.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

namespace tendaro::ui {

QColor toastColor(ToastKind kind)
{
    switch (kind) {
    case ToastKind::Success:
        return color::of(color::kGreen);
    case ToastKind::Error:
        return color::of(color::kErrorRed);
    case ToastKind::Info:
        return color::of(color::kNavy);
    case ToastKind::Warning:
        return color::of(color::kAmber);
    }
    // Reached only by a value outside the enumerators, which is then coloured like Info.
    return color::of(color::kNavy);
}

QString toastIcon(ToastKind kind)
{
    switch (kind) {
    case ToastKind::Success:
        return QStringLiteral("check_circle_outline");
    case ToastKind::Error:
        return QStringLiteral("error_outline");
    case ToastKind::Info:
        return QStringLiteral("info_outline");
    case ToastKind::Warning:
        return QStringLiteral("warning_amber");
    }
    return {};
}

namespace {

// A message naming a long name stays a few lines at the top of the window.
constexpr int kToastCharacters = 160;
constexpr int kTop = 12;
constexpr int kSide = 16;
constexpr int kPadding = 14;
constexpr int kIconSize = 22;
constexpr int kCloseSize = 18;

// One toast, drawn by itself so that it can fade as a whole.
class ToastWidget : public QWidget
{
public:
    ToastWidget(const QString& message, ToastKind kind, QWidget* host)
        : QWidget(host)
        , m_message(message)
        , m_kind(kind)
    {
        setObjectName(QStringLiteral("toast"));
        setAttribute(Qt::WA_NoSystemBackground);
        setCursor(Qt::PointingHandCursor);
        QFont f = font();
        f.setPixelSize(14);
        f.setWeight(QFont::DemiBold);
        // Set before the first place(), which measures the message in this font.
        setFont(f);
        m_life.setSingleShot(true);
        QObject::connect(&m_life, &Timer::timeout, this, [this]() { leave(); });
    }

    QString message() const { return m_message; }
    bool isLeaving() const { return m_leaving; }

    // The first place() runs with m_progress at 0, so the toast is shown while still above the top
    // edge. The life timer starts with the slide in, so its time includes the animation.
    void appear()
    {
        place();
        show();
        raise();
        m_life.start(duration::kToast);
        animate(this, duration::kToastAnimation, Curve::EaseOut, [this](qreal t) {
            // A toast tapped while still sliding in is moved by leave() from then on; without this
            // check both animations would set m_progress.
            if (!m_leaving) {
                m_progress = t;
                place();
            }
        });
    }

    // Leaves once, whichever comes first: the timer or a tap.
    void leave()
    {
        if (m_leaving) {
            return;
        }
        m_leaving = true;
        m_life.stop();
        // Clicks on a leaving toast go to whatever lies beneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        const qreal from = m_progress;
        animate(
            this, duration::kToastAnimation, Curve::EaseOut,
            [this, from](qreal t) {
                m_progress = from * (1.0 - t);
                place();
            },
            [this]() {
                hide();
                deleteLater();
            });
    }

    // y runs from -height, just out of sight, to kTop. A toast 54 high is at 12 - 66 = -54 for
    // progress 0, at -21 for 0.5 and at 12 for 1. update() is there because the opacity follows
    // m_progress even when the rounded position stays the same.
    void place()
    {
        QWidget* host = parentWidget();
        const int width = std::min(host->width() - 2 * kSide, size::kToastMaxWidth);
        const int height = heightFor(width);
        const int x = (host->width() - width) / 2;
        const int y = qRound(kTop - (1.0 - m_progress) * (height + kTop));
        setGeometry(x, y, width, height);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(std::clamp<qreal>(m_progress, 0, 1));
        const QColor background = toastColor(m_kind);
        painter.setPen(Qt::NoPen);
        QColor shadow = background;
        shadow.setAlpha(40);
        painter.setBrush(shadow);
        // The lowest 4 pixels are left to the shadow: the body ends above them, heightFor() adds
        // them and contentHeight leaves them out. All of these must change together.
        painter.drawRoundedRect(QRectF(rect()).adjusted(2, 4, -2, 0), radius::kToast, radius::kToast);
        painter.setBrush(background);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0, 0, 0, -4), radius::kToast, radius::kToast);
        const QColor ink = color::of(color::kWhite);
        const int contentHeight = height() - 4;
        paintIcon(painter, QRectF(kPadding, (contentHeight - kIconSize) / 2.0, kIconSize, kIconSize),
            toastIcon(m_kind), kIconSize, ink);
        paintIcon(painter,
            QRectF(
                width() - kPadding - kCloseSize, (contentHeight - kCloseSize) / 2.0, kCloseSize, kCloseSize),
            QStringLiteral("close"), kCloseSize, ink);
        painter.setPen(ink);
        painter.setFont(font());
        // Centres text lower than the icon. A 17 pixel line gives a height of 22 + 28 + 4 = 54 and
        // a contentHeight of 50, so it moves down by (50 - 17 - 28) / 2 = 2 in whole pixels; text
        // of 22 pixels or more is not moved.
        drawWrappedText(painter,
            textRect(width()).translated(0, (contentHeight - textHeight(width()) - 2 * kPadding) / 2),
            Qt::AlignLeft | Qt::AlignVCenter, m_message);
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Any button counts as a tap, wherever it is released. Accepting the event keeps it from
        // passing on to the host.
        event->accept();
        leave();
    }
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }

private:
    // The icon side takes 14 + 22 + 10 = 46 and the close side 14 + 18 + 10 = 42, so a toast 400
    // wide leaves 312 for text. textHeight() repeats this sum and has to match it, or text is
    // measured at one width and drawn at another. The floor of 10 keeps the width positive in a
    // very narrow host.
    QRect textRect(int width) const
    {
        const int left = kPadding + kIconSize + 10;
        const int right = kPadding + kCloseSize + 10;
        return QRect(left, kPadding, std::max(10, width - left - right), textHeight(width));
    }
    int textHeight(int width) const
    {
        const int available
            = std::max(10, width - (kPadding + kIconSize + 10) - (kPadding + kCloseSize + 10));
        // A word longer than the line (a name typed without spaces) breaks
        // inside it rather than running under the close cross.
        return wrappedTextHeight(font(), m_message, available);
    }
    int heightFor(int width) const { return std::max(textHeight(width), kIconSize) + 2 * kPadding + 4; }

    QString m_message;
    ToastKind m_kind;
    qreal m_progress = 0;
    bool m_leaving = false;
    Timer m_life;
};

class ToastManager : public QObject
{
public:
    explicit ToastManager(QWidget* host)
        : QObject(host)
        , m_host(host)
    {
        setObjectName(QStringLiteral("toastManager"));
        host->installEventFilter(this);
    }

    static ToastManager* of(QWidget* host, bool create)
    {
        if (!host) {
            return nullptr;
        }
        if (auto* existing
            = host->findChild<ToastManager*>(QStringLiteral("toastManager"), Qt::FindDirectChildrenOnly)) {
            return existing;
        }
        return create ? new ToastManager(host) : nullptr;
    }

    void show(const QString& message, ToastKind kind)
    {
        auto* toast = new ToastWidget(message, kind, m_host);
        m_toasts.append(toast);
        toast->appear();
    }

    // Skips toasts on their way out, so a message leaves this list when its exit starts, before
    // the widget is deleted.
    QStringList texts()
    {
        QStringList out;
        for (const auto& toast : std::as_const(m_toasts)) {
            if (toast && !toast->isLeaving()) {
                out << toast->message();
            }
        }
        return out;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_host) {
            return false;
        }
        if (event->type() == QEvent::Resize) {
            for (const auto& toast : std::as_const(m_toasts)) {
                if (toast) {
                    toast->place();
                }
            }
        } else if (event->type() == QEvent::ChildAdded) {
            // Queued, because the new child may still be under construction. Pointers to deleted
            // toasts are dropped here, and the rest are raised oldest first, which leaves the
            // newest on top. A new toast is itself a child of the host and so triggers this too.
            QMetaObject::invokeMethod(
                this,
                [this]() {
                    m_toasts.removeAll(nullptr);
                    for (const auto& toast : std::as_const(m_toasts)) {
                        if (toast) {
                            toast->raise();
                        }
                    }
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    QPointer<QWidget> m_host;
    QList<QPointer<ToastWidget>> m_toasts;
};

} // namespace

void showToast(QWidget* context, const QString& message, ToastKind kind)
{
    if (auto* manager = ToastManager::of(overlayHostFor(context), true)) {
        // toastTexts() later returns this shortened text: 200 characters become 160 and an
        // ellipsis.
        manager->show(cutText(message, kToastCharacters), kind);
    }
}

QStringList toastTexts(const QWidget* context)
{
    auto* manager = ToastManager::of(overlayHostFor(context), false);
    return manager ? manager->texts() : QStringList();
}

} // namespace tendaro::ui
