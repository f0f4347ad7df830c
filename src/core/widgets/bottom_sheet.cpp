#include "core/widgets/bottom_sheet.h"

#include "core/theme/colors.h"
#include "core/widgets/lifetime_guard.h"
#include "core/widgets/overlay_route.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTextEdit>
#include <QVBoxLayout>

#include <utility>

namespace tendaro::ui {

namespace {

constexpr int kHandleArea = 24;

bool isEnter(const QKeyEvent& event)
{
    return (event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter)
        && (event.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

// A widget the user types or picks a value in; the editor inside a spin box
// or an editable drop-down is part of its control.
bool isField(const QWidget& widget)
{
    if (qobject_cast<const QLineEdit*>(&widget)) {
        const QWidget* parent = widget.parentWidget();
        return !qobject_cast<const QAbstractSpinBox*>(parent) && !qobject_cast<const QComboBox*>(parent);
    }
    return qobject_cast<const QAbstractSpinBox*>(&widget) || qobject_cast<const QComboBox*>(&widget)
        || qobject_cast<const QPlainTextEdit*>(&widget) || qobject_cast<const QTextEdit*>(&widget);
}

// Whether the sheet wired the field's own Enter (it moves on to a next step,
// or saves itself); then the field keeps it.
bool handlesOwnEnter(const QLineEdit& field)
{
    // isSignalConnected() answers for the object itself; a derived class
    // may name it.
    struct Peek : QLineEdit
    {
        using QObject::isSignalConnected;
    };
    static const QMetaMethod returnPressed = QMetaMethod::fromSignal(&QLineEdit::returnPressed);
    return (field.*&Peek::isSignalConnected)(returnPressed);
}

// The button that Enter in `field` presses: only when `field` is the last
// field `content` shows, the push button marked default, else the last
// button shown after the field (a form ends with its confirm). Null when
// there is none.
QAbstractButton* confirmFor(const QWidget& content, const QWidget* field)
{
    const QWidget* lastField = nullptr;
    QAbstractButton* lastButton = nullptr;
    QPushButton* marked = nullptr;
    for (QWidget* w = content.nextInFocusChain(); w && w != &content && content.isAncestorOf(w);
         w = w->nextInFocusChain()) {
        if (!w->isVisible()) {
            continue;
        }
        if (isField(*w) && w->isEnabled()) {
            lastField = w;
            lastButton = nullptr;
            continue;
        }
        auto* button = qobject_cast<QAbstractButton*>(w);
        if (!button || button->isCheckable() || (w->parentWidget() && isField(*w->parentWidget()))) {
            continue; // a choice or a field's own action, not a confirm
        }
        lastButton = button;
        if (auto* push = qobject_cast<QPushButton*>(button); push && push->isDefault()) {
            marked = push;
        }
    }
    if (!field || field != lastField) {
        return nullptr;
    }
    return marked ? marked : lastButton;
}

class SheetRoute;

// The sheet itself: a rounded top over the content; presses that no child
// takes drag it.
class SheetPanel : public QWidget
{
public:
    SheetPanel(QWidget* content, const SheetOptions& options)
        : m_options(options)
    {
        setObjectName(QStringLiteral("bottomSheet"));
        setAttribute(Qt::WA_NoSystemBackground);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, options.showHandle ? kHandleArea : 0, 0, 0);
        layout->setSpacing(0);
        if (options.draggable) {
            layout->addWidget(content);
        } else {
            m_scroll = new QScrollArea(this);
            m_scroll->setFrameShape(QFrame::NoFrame);
            // Only a frame: a click beside the fields must not take their focus.
            m_scroll->setFocusPolicy(Qt::NoFocus);
            m_scroll->setWidgetResizable(true);
            m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            m_scroll->setAutoFillBackground(false);
            m_scroll->viewport()->setAutoFillBackground(false);
            // Never wider than the sheet: a long word in the content wraps or
            // is cut rather than pushing its buttons out of sight.
            QSizePolicy policy = content->sizePolicy();
            policy.setHorizontalPolicy(QSizePolicy::Ignored);
            content->setSizePolicy(policy);
            m_scroll->setWidget(content);
            content->setAutoFillBackground(false); // setWidget() turned it on
            layout->addWidget(m_scroll);
        }
        m_content = content;
    }

    // The height the content asks for at `width`.
    int wantedHeight(int width) const
    {
        const int top = m_options.showHandle ? kHandleArea : 0;
        const int h = m_content->hasHeightForWidth() ? m_content->heightForWidth(width)
                                                     : m_content->sizeHint().height();
        return top + std::max({0, h, m_content->minimumHeight(), m_content->minimumSizeHint().height()});
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal r = m_options.topRadius;
        QPainterPath path;
        const QRectF box = rect();
        path.moveTo(box.left(), box.bottom() + 1);
        path.lineTo(box.left(), box.top() + r);
        path.quadTo(box.left(), box.top(), box.left() + r, box.top());
        path.lineTo(box.right() + 1 - r, box.top());
        path.quadTo(box.right() + 1, box.top(), box.right() + 1, box.top() + r);
        path.lineTo(box.right() + 1, box.bottom() + 1);
        path.closeSubpath();
        painter.fillPath(path, m_options.background);
        if (m_options.showHandle) {
            const QRectF handle(
                (width() - size::kHandleWidth) / 2.0, 10, size::kHandleWidth, size::kHandleHeight);
            painter.setPen(Qt::NoPen);
            painter.setBrush(color::of(color::kHandle));
            painter.drawRoundedRect(handle, 2, 2);
        }
    }
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        // A scroll bar only when the content does not fit; otherwise its
        // width would narrow the content and make it need one.
        if (m_scroll) {
            m_scroll->setVerticalScrollBarPolicy(
                wantedHeight(width()) <= height() ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
        }
    }
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    SheetOptions m_options;
    QWidget* m_content = nullptr;
    QScrollArea* m_scroll = nullptr;
};

class SheetRoute : public OverlayRoute
{
public:
    SheetRoute(SheetPanel* panel, QWidget* content, const SheetOptions& options)
        : OverlayRoute(panel, content,
            Style{color::of(color::kSheetBarrier), options.dismissible, duration::kSheetEnter,
                duration::kSheetExit, Curve::FastOutSlowIn, Curve::EaseIn})
        , m_sheet(panel)
        , m_options(options)
    {
        if (options.draggable) {
            m_extent = options.draggable->initial;
        }
        // Which field an Enter starts in: watched from the field itself,
        // before the field's own handling can move the focus on.
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
            if (now && m_sheet->isAncestorOf(now)) {
                now->installEventFilter(this);
            }
        });
    }

    void dragStart(const QPointF& global)
    {
        if (!m_options.enableDrag || isClosing()) {
            return;
        }
        m_dragging = true;
        m_dragOrigin = global.y();
        m_startOffset = m_dragOffset;
        m_startExtent = m_extent;
    }

    void dragMove(const QPointF& global)
    {
        if (!m_dragging) {
            return;
        }
        const qreal dy = global.y() - m_dragOrigin;
        if (m_options.draggable) {
            const qreal h = std::max(1, height());
            m_extent = std::clamp(m_startExtent - dy / h, 0.0, m_options.draggable->max);
        } else {
            m_dragOffset = std::max<qreal>(0, m_startOffset + dy);
        }
        relayout();
    }

    void dragEnd()
    {
        if (!m_dragging) {
            return;
        }
        m_dragging = false;
        if (m_options.draggable) {
            if (m_extent < m_options.draggable->min) {
                if (m_options.dismissible) {
                    requestDismiss();
                    return;
                }
                m_extent = m_options.draggable->min;
            }
            relayout();
            return;
        }
        const qreal h = panelRect(rect()).height();
        if (m_dragOffset > 0.3 * h && m_options.dismissible) {
            requestDismiss();
            return;
        }
        const qreal from = m_dragOffset;
        animate(this, duration::kSheetExit, Curve::EaseOut, [this, from](qreal t) {
            m_dragOffset = from * (1.0 - t);
            relayout();
        });
    }

protected:
    Motion motion() const override { return Motion::Live; }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress && watched == QApplication::focusWidget()) {
            m_enterFrom = isEnter(*static_cast<QKeyEvent*>(event)) ? static_cast<QWidget*>(watched) : nullptr;
        }
        return OverlayRoute::eventFilter(watched, event);
    }

    // An Enter no widget took: in the sheet's last field, still focused, it
    // presses the sheet's confirm, which refuses as it does for a click.
    void keyPressEvent(QKeyEvent* event) override
    {
        const QPointer<QWidget> from = std::exchange(m_enterFrom, nullptr);
        auto* field = qobject_cast<QLineEdit*>(from.data());
        if (isEnter(*event) && field && field == QApplication::focusWidget() && !isClosing() && content()
            && !handlesOwnEnter(*field)) {
            if (QAbstractButton* confirm = confirmFor(*content(), field)) {
                event->accept();
                confirm->click();
                return;
            }
        }
        OverlayRoute::keyPressEvent(event);
    }

    QRect panelRect(const QRect& area) const override
    {
        const int width = m_options.maxWidth > 0 ? std::min(area.width(), m_options.maxWidth) : area.width();
        int height = 0;
        if (m_options.draggable) {
            height = qRound(m_extent * area.height());
        } else {
            const int max = m_options.scrollControlled ? area.height() : area.height() * 9 / 16;
            height = std::min(max, m_sheet->wantedHeight(width));
        }
        return QRect(area.x() + (area.width() - width) / 2, area.bottom() + 1 - height, width, height);
    }

    QRect livePanelRect(const QRect& area, qreal progress) const override
    {
        QRect r = panelRect(area);
        r.translate(0, qRound((1.0 - progress) * r.height() + m_dragOffset));
        return r;
    }

private:
    SheetPanel* m_sheet;
    SheetOptions m_options;
    QPointer<QWidget> m_enterFrom;
    qreal m_extent = 1.0;
    qreal m_dragOffset = 0;
    bool m_dragging = false;
    qreal m_dragOrigin = 0;
    qreal m_startOffset = 0;
    qreal m_startExtent = 0;
};

void SheetPanel::mousePressEvent(QMouseEvent* event)
{
    if (auto* route = dynamic_cast<SheetRoute*>(parentWidget())) {
        route->dragStart(event->globalPosition());
    }
    event->accept();
}

void SheetPanel::mouseMoveEvent(QMouseEvent* event)
{
    if (auto* route = dynamic_cast<SheetRoute*>(parentWidget())) {
        route->dragMove(event->globalPosition());
    }
    event->accept();
}

void SheetPanel::mouseReleaseEvent(QMouseEvent* event)
{
    if (auto* route = dynamic_cast<SheetRoute*>(parentWidget())) {
        route->dragEnd();
    }
    event->accept();
}

} // namespace

QCoro::Task<RouteResult> showBottomSheet(QWidget* context, QWidget* content, SheetOptions options)
{
    Navigator* navigator = Navigator::forOverlay(context, false);
    if (!navigator || !content) {
        delete content;
        co_return std::nullopt;
    }
    auto* panel = new SheetPanel(content, options);
    auto* route = new SheetRoute(panel, content, options);
    co_return co_await navigator->pushOverlay(route);
}

QCoro::Task<RouteResult> pickInSheet(QWidget* screen, QWidget* content)
{
    LifetimeGuard guard(screen);
    SheetOptions options;
    options.showHandle = true;
    auto sheet = showBottomSheet(screen, content, options);
    RouteResult result = co_await std::move(sheet);
    if (!guard) {
        co_return std::nullopt;
    }
    co_return result;
}

} // namespace tendaro::ui
