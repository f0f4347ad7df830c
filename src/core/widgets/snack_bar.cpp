/*
 * Shows short messages that slide up from the bottom edge of an overlay host. showSnackBar() finds
 * or makes the manager that lives as a child of the host and puts the message in its queue;
 * showNext() turns the front entry into a widget, slides it in and starts its timer. The timer or
 * hideCurrentSnackBar() leads to hideCurrent(), which slides the bar out, deletes it and calls
 * showNext() again. m_progress, from 0 (below the edge) to 1 (fully shown), is shared by the
 * animations and the resize handling.
 */
#include "core/widgets/snack_bar.h"

#include "core/theme/colors.h"
#include "core/theme/theme.h"
#include "core/util/timer.h"
#include "core/widgets/animation.h"
#include "core/widgets/overlay_host.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>

#include <deque>

namespace tendaro::ui {

SnackBarOptions SnackBarOptions::error()
{
    return on(color::of(color::kErrorRed));
}

SnackBarOptions SnackBarOptions::navy()
{
    return on(color::of(color::kNavy));
}

// Everything but the background keeps the defaults of SnackBarOptions, including the empty action
// label, which means no button.
SnackBarOptions SnackBarOptions::on(const QColor& background)
{
    SnackBarOptions options;
    options.background = background;
    return options;
}

namespace {

constexpr int kMargin = 16;

class SnackBarWidget : public QWidget
{
public:
    SnackBarWidget(const QString& text, const SnackBarOptions& options, QWidget* host)
        : QWidget(host)
        , m_text(text)
        , m_options(options)
    {
        setObjectName(QStringLiteral("snackBar"));
        // paintEvent() fills only the rounded shape, so the corners show what lies behind the bar.
        setAttribute(Qt::WA_NoSystemBackground);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(16, 12, 8, 12);
        layout->setSpacing(8);
        auto* label = new QLabel(text, this);
        label->setObjectName(QStringLiteral("snackBarText"));
        label->setWordWrap(true);
        // Plain text, so a message that happens to contain markup shows as typed.
        label->setTextFormat(Qt::PlainText);
        label->setFont(styleFont(TextStyle::Body));
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, options.foreground);
        label->setPalette(palette);
        layout->addWidget(label, 1);
        if (!options.actionLabel.isEmpty()) {
            auto* action = new QPushButton(options.actionLabel, this);
            action->setProperty("variant", QStringLiteral("text"));
            action->setProperty("tdrInk", color::of(color::kAmber));
            // The click itself only runs the callback; it neither hides the bar nor stops its
            // timer.
            QObject::connect(action, &QPushButton::clicked, this, [this]() {
                if (m_options.onAction) {
                    m_options.onAction();
                }
            });
            layout->addWidget(action);
        } else {
            layout->setContentsMargins(16, 14, 16, 14);
        }
    }

    QString text() const { return m_text; }
    const SnackBarOptions& options() const { return m_options; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_options.background);
        painter.drawRoundedRect(rect(), radius::kSnackBar, radius::kSnackBar);
    }

private:
    QString m_text;
    SnackBarOptions m_options;
};

// One per host: the shown snack bar and the queue behind it.
class SnackBarManager : public QObject
{
public:
    explicit SnackBarManager(QWidget* host)
        : QObject(host)
        , m_host(host)
    {
        setObjectName(QStringLiteral("snackBarManager"));
        host->installEventFilter(this);
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &Timer::timeout, this, [this]() { hideCurrent(true); });
    }

    // The manager is found by object name among the host's direct children, so each host has its
    // own, and it is destroyed with the host. With `create` false a host without one gives null,
    // so reading or hiding does not add one.
    static SnackBarManager* of(QWidget* host, bool create)
    {
        if (!host) {
            return nullptr;
        }
        if (auto* existing = host->findChild<SnackBarManager*>(
                QStringLiteral("snackBarManager"), Qt::FindDirectChildrenOnly)) {
            return existing;
        }
        return create ? new SnackBarManager(host) : nullptr;
    }

    void enqueue(const QString& text, const SnackBarOptions& options)
    {
        m_queue.push_back({text, options});
        if (!m_current) {
            showNext();
        }
    }

    // m_current is cleared before the slide out starts: a second call then returns at once,
    // currentText() is already empty, and the slide in stops moving this bar because it compares
    // against m_current.
    void hideCurrent(bool animated)
    {
        if (!m_current) {
            return;
        }
        m_timer.stop();
        QPointer<SnackBarWidget> bar = m_current;
        m_current = nullptr;
        // The way out starts where the bar stands: one caught at 0.5 is at 0.25 when t is 0.5,
        // without jumping to full height first.
        const qreal from = m_progress;
        animate(
            bar, animated ? duration::kSnackBarAnimation : std::chrono::milliseconds(0), Curve::EaseIn,
            [this, bar, from](qreal t) {
                if (bar) {
                    place(bar, from * (1.0 - t));
                }
            },
            [this, bar]() {
                if (bar) {
                    bar->hide();
                    bar->deleteLater();
                }
                showNext();
            });
    }

    QString currentText() const { return m_current ? m_current->text() : QString(); }
    int queued() const { return static_cast<int>(m_queue.size()); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_host) {
            if (event->type() == QEvent::Resize && m_current) {
                place(m_current, m_progress);
            } else if (event->type() == QEvent::ChildAdded && m_current) {
                // ChildAdded can come while the new sibling is still under construction, so the
                // raise is queued. It checks m_current again, as the bar may be gone by then.
                QMetaObject::invokeMethod(
                    this,
                    [this]() {
                        if (m_current)
                            m_current->raise();
                    },
                    Qt::QueuedConnection);
            }
        }
        return false;
    }

private:
    struct Pending
    {
        QString text;
        SnackBarOptions options;
    };

    void showNext()
    {
        if (m_queue.empty() || !m_host) {
            return;
        }
        // Copied, because pop_front() destroys the entry.
        const Pending next = m_queue.front();
        m_queue.pop_front();
        m_current = new SnackBarWidget(next.text, next.options, m_host);
        m_progress = 0;
        // Placed below the edge before show(), so the bar does not flash up at a default position.
        place(m_current, 0);
        m_current->show();
        m_current->raise();
        QPointer<SnackBarWidget> bar = m_current;
        animate(bar, duration::kSnackBarAnimation, Curve::FastOutSlowIn, [this, bar](qreal t) {
            if (bar && bar == m_current) {
                m_progress = t;
                place(bar, t);
            }
        });
        // The time on screen counts from the start of the slide in, not from its end.
        m_timer.start(next.options.duration);
    }

    // The width comes first because the height of wrapped text depends on it. With a host 600 high
    // and a bar 48 high, shownY is 600 - 16 - 48 = 536, and y runs from 600 at progress 0 through
    // 568 at 0.5 to 536 at 1.
    void place(QWidget* bar, qreal progress)
    {
        const int width = std::min(m_host->width() - 2 * kMargin, size::kSnackBarMaxWidth);
        const int height = bar->hasHeightForWidth() ? bar->heightForWidth(width) : bar->sizeHint().height();
        const int x = (m_host->width() - width) / 2;
        const int shownY = m_host->height() - kMargin - height;
        const int y = qRound(m_host->height() + (shownY - m_host->height()) * progress);
        bar->setGeometry(x, y, width, height);
    }

    QPointer<QWidget> m_host;
    std::deque<Pending> m_queue;
    QPointer<SnackBarWidget> m_current;
    qreal m_progress = 0;
    Timer m_timer;
};

} // namespace

void showSnackBar(QWidget* context, const QString& text, SnackBarOptions options)
{
    if (auto* manager = SnackBarManager::of(overlayHostFor(context), true)) {
        manager->enqueue(text, options);
    }
}

void hideCurrentSnackBar(QWidget* context)
{
    if (auto* manager = SnackBarManager::of(overlayHostFor(context), false)) {
        manager->hideCurrent(false);
    }
}

QString currentSnackBarText(const QWidget* context)
{
    auto* manager = SnackBarManager::of(overlayHostFor(context), false);
    return manager ? manager->currentText() : QString();
}

int queuedSnackBarCount(const QWidget* context)
{
    auto* manager = SnackBarManager::of(overlayHostFor(context), false);
    return manager ? manager->queued() : 0;
}

} // namespace tendaro::ui
