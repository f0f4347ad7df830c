// A modal route over a navigator: a barrier over everything below and a panel
// (the sheet, dialog or floating card) that holds the caller's content.
#pragma once

#include "core/widgets/animation.h"

#include <QColor>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>

namespace tendaro::ui {

class OverlayRoute : public QWidget
{
    Q_OBJECT
public:
    struct Style
    {
        QColor barrier; // at full strength
        bool dismissible = true; // a tap on the barrier and Escape close it with no result
        std::chrono::milliseconds enter{150};
        std::chrono::milliseconds exit{150};
        Curve enterCurve = Curve::EaseOut;
        Curve exitCurve = Curve::EaseOut;
    };

    OverlayRoute(QWidget* panel, QWidget* content, Style style, QWidget* parent = nullptr);
    ~OverlayRoute() override;

    QWidget* panel() const { return m_panel; }
    // The caller's content inside the panel.
    QWidget* content() const { return m_content; }
    bool isDismissible() const { return m_style.dismissible; }
    bool isClosing() const { return m_closing; }
    // The enter animation has ended (and no close has begun since).
    bool isOpened() const { return m_opened && !m_closing; }
    // 0 = hidden, 1 = fully shown.
    qreal progress() const { return m_progress; }

    // Run by the navigator.
    void runEnter();
    void runExit(std::function<void()> done);
    // Gives the keyboard focus back to the widget of the content that last
    // asked for it (a sheet's field that takes the focus when it opens), or
    // else to the first focusable widget of the panel.
    void focusInitial();

protected:
    enum class Motion {
        Live, // the real panel moves (sheets)
        Picture, // a picture of the panel fades or scales (dialogs, panels)
    };
    virtual Motion motion() const { return Motion::Picture; }
    // The panel's place in `area` when fully shown.
    virtual QRect panelRect(const QRect& area) const = 0;
    // For Live motion: the panel's place at `progress`.
    virtual QRect livePanelRect(const QRect& area, qreal progress) const;
    // For Picture motion: draws the panel's picture at `progress`.
    virtual void paintPicture(
        QPainter& painter, const QPixmap& picture, const QRect& target, qreal progress) const;
    // Drawn under the panel (shadows); `target` is where the panel is.
    virtual void paintUnderPanel(QPainter& painter, const QRect& target, qreal progress) const;

    void relayout();
    void setProgress(qreal progress);
    void requestDismiss();

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_panel;
    QWidget* m_content;
    Style m_style;
    qreal m_progress = 0;
    bool m_closing = false;
    bool m_opened = false;
    bool m_pressedOnBarrier = false;
    bool m_relayoutQueued = false;
    QPixmap m_picture;
    QPointer<QVariantAnimation> m_animation;
};

} // namespace tendaro::ui
