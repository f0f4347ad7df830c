// Walking the widget tree the way the user sees it: a widget shown inside a
// QGraphicsProxyWidget (the scale box) has no parent widget of its own, so the
// walk continues at the view that shows it.
#pragma once

#include <QWidget>

namespace tendaro::ui {

// The parent widget, or for a widget embedded in a graphics proxy the view
// that shows it; nullptr at the top.
QWidget* logicalParent(const QWidget* widget);
// The outermost widget reached by logicalParent().
QWidget* logicalWindow(const QWidget* widget);
// Whether `ancestor` is `widget` or one of its logical parents.
bool isLogicalAncestor(const QWidget* ancestor, const QWidget* widget);
// The widget holding the keyboard focus, looking into graphics proxies.
QWidget* logicalFocusWidget();

// The nearest logical ancestor (or `widget` itself) of type T.
template <class T> T* findLogicalAncestor(const QWidget* widget)
{
    for (QWidget* w = const_cast<QWidget*>(widget); w; w = logicalParent(w)) {
        if (auto* hit = qobject_cast<T*>(w)) {
            return hit;
        }
    }
    return nullptr;
}

} // namespace tendaro::ui
