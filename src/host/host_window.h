#pragma once

#include <QMainWindow>

namespace tendaro::host {

// The program's one top-level window: title, origin and size in logical
// pixels, the app's root widget as its content, shown once the content is
// there; it writes "window shown: <title> <w>×<h>" at its first painted frame.
// A close request that the window system sends to a widget drawn inside this
// window (one embedded in a graphics view, which Qt backs with a hidden
// window of its own) closes this window: one close always quits.
class HostWindow : public QMainWindow
{
    Q_OBJECT
public:
    HostWindow();
    void setContent(QWidget* root);

signals:
    void firstFrame();

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void noteFrame();
    bool embedsHere(const QWidget* widget) const;
    bool framed_ = false;
};

} // namespace tendaro::host
