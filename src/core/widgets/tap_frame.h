// `TapFrame`: a framed card or row that reports a click anywhere on it, for
// lists whose rows are widgets rather than buttons.
#pragma once

#include <QFrame>

#include <functional>

namespace tendaro::ui {

class TapFrame : public QFrame
{
    Q_OBJECT
public:
    explicit TapFrame(std::function<void()> onTap, QWidget* parent = nullptr);

protected:
    // A press and release inside the frame with the left button.
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::function<void()> m_onTap;
};

} // namespace tendaro::ui
