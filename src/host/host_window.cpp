#include "host_window.h"

#include "host/win/host_win.h"
#include "platform/app_info.h"

#include <QApplication>
#include <QEvent>
#include <QTextStream>

#include <cstdio>

namespace tendaro::host {

HostWindow::HostWindow()
{
    setWindowTitle(QString::fromUtf8(app_info::kWindowTitle));
    // Qt maps logical pixels to the monitor's DPI itself.
    setGeometry(app_info::kWindowX, app_info::kWindowY, app_info::kWindowWidth, app_info::kWindowHeight);
    setAttribute(Qt::WA_QuitOnClose, true);
}

void HostWindow::setContent(QWidget* root)
{
    setCentralWidget(root);
    // The first paint of anything in this window is its first frame; watch
    // the whole application only until then.
    if (!framed_) {
        qApp->installEventFilter(this);
    }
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

bool HostWindow::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() == QEvent::Paint) {
        const auto* widget = qobject_cast<const QWidget*>(watched);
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
    framed_ = true;
    qApp->removeEventFilter(this);
    std::fprintf(stdout, "window shown: %s %d\u00d7%d\n", qUtf8Printable(windowTitle()), width(), height());
    std::fflush(stdout);
    emit firstFrame();
}

} // namespace tendaro::host
