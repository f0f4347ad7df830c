// `LockedPage`: what a tab shows to a seller without the right to see it: a
// title bar, a lock in a grey disc and a short text under it. An empty title
// leaves the title bar out (a page whose own frame carries the title).
#pragma once

#include <QWidget>

class QLabel;

namespace tendaro {

class LockedPage : public QWidget
{
    Q_OBJECT
public:
    LockedPage(const QString& title, const QString& text, QWidget* parent = nullptr);

    QLabel* textLabel() const { return m_text; }

private:
    QLabel* m_text = nullptr;
};

} // namespace tendaro
