/*
 * Runs the main window from its first content to its close. Paints reach noteFrame() by two ways,
 * event() for the window itself and the application-wide filter for its child widgets, and framed_
 * lets only the first one report. The same filter turns a system close aimed at an embedded widget
 * into a close of this window.
 */
#include "host_window.h"

#include "host/win/host_win.h"
#include "platform/app_info.h"

#include <QApplication>
#include <QEvent>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QTextStream>

#include <cstdio>

namespace tendaro::host {

HostWindow::HostWindow()
{
    setWindowTitle(QString::fromUtf8(app_info::kWindowTitle));
    // Qt maps logical pixels to the monitor's DPI itself.
    setGeometry(app_info::kWindowX, app_info::kWindowY, app_info::kWindowWidth, app_info::kWindowHeight);
    setAttribute(Qt::WA_QuitOnClose, true);
    // Watches paints until the first frame, and close requests for good.
    qApp->installEventFilter(this);
}

void HostWindow::setContent(QWidget* root)
{
    // The window takes ownership of root; a later call deletes the earlier content and leaves a
    // visible window as it is.
    setCentralWidget(root);
    root->setFocus();
    if (!isVisible()) {
        show();
        win::applyTitleBarTheme(static_cast<std::uintptr_t>(winId()));
    }
}

bool HostWindow::event(QEvent* e)
{
    const bool handled = QMainWindow::event(e);
    if (e->type() == QEvent::ThemeChange && isVisible()) {
        win::applyTitleBarTheme(static_cast<std::uintptr_t>(winId()));
    }
    if (e->type() == QEvent::Paint) {
        noteFrame();
    }
    return handled;
}

bool HostWindow::embedsHere(const QWidget* widget) const
{
    // Climbs from a widget to the view that displays its graphics scene, and on from there, so
    // nested embedding is followed too. It ends at a window without a proxy or a view, which must
    // be this one. Only a scene's first view is followed.
    for (const QWidget* w = widget; w != nullptr;) {
        if (w == this) {
            return true;
        }
        const QGraphicsProxyWidget* proxy = w->window()->graphicsProxyWidget();
        const QGraphicsScene* scene = proxy != nullptr ? proxy->scene() : nullptr;
        if (scene == nullptr || scene->views().isEmpty()) {
            return w->window() == this;
        }
        w = scene->views().first();
    }
    return false;
}

bool HostWindow::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() == QEvent::Close && e->spontaneous() && watched != this) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget != nullptr && widget->isWindow() && widget->graphicsProxyWidget() != nullptr
            && embedsHere(widget)) {
            // Not a window the user can see: the request means the program.
            e->ignore();
            // Queued, so the window closes after the present event has been dealt with, not from
            // inside the filter.
            QMetaObject::invokeMethod(
                this, [this] { close(); }, Qt::QueuedConnection);
            // Stops the event here, so the embedded widget is not closed on its own.
            return true;
        }
        return false;
    }
    if (e->type() == QEvent::Paint && !framed_) {
        const auto* widget = qobject_cast<const QWidget*>(watched);
        // Embedded widgets have a window() of their own, so their paints do not count as the first
        // frame.
        if (widget != nullptr && widget->window() == this) {
            noteFrame();
        }
    }
    return QMainWindow::eventFilter(watched, e);
}

void HostWindow::noteFrame()
{
    if (framed_) {
        return;
    }
    // Set before the signal, so a paint caused by a receiver cannot report a second time.
    framed_ = true;
    std::fprintf(stdout, "window shown: %s %d\u00d7%d\n", qUtf8Printable(windowTitle()), width(), height());
    std::fflush(stdout);
    emit firstFrame();
}

} // namespace tendaro::host
