/*
 * Climbs and searches the widget tree across graphics views. logicalParent() defines one step up,
 * and the other walks repeat it until it returns null. logicalFocusWidget() goes the opposite way,
 * from the application's focus widget down into embedded content.
 */
#include "core/theme/widget_tree.h"

#include <QApplication>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsView>

namespace tendaro::ui {

QWidget* logicalParent(const QWidget* widget)
{
    if (!widget) {
        return nullptr;
    }
    if (QWidget* parent = widget->parentWidget()) {
        return parent;
    }
    // Only the top widget of an embedded subtree has a proxy; its children reach it through
    // parentWidget() first. If several views show the scene, the first one counts.
    if (QGraphicsProxyWidget* proxy = widget->graphicsProxyWidget()) {
        if (QGraphicsScene* scene = proxy->scene()) {
            const auto views = scene->views();
            if (!views.isEmpty()) {
                return views.first();
            }
        }
    }
    return nullptr;
}

QWidget* logicalWindow(const QWidget* widget)
{
    QWidget* top = const_cast<QWidget*>(widget);
    while (QWidget* parent = logicalParent(top)) {
        top = parent;
    }
    return top;
}

bool isLogicalAncestor(const QWidget* ancestor, const QWidget* widget)
{
    if (!ancestor) {
        return false;
    }
    for (const QWidget* w = widget; w; w = logicalParent(w)) {
        if (w == ancestor) {
            return true;
        }
    }
    return false;
}

QWidget* logicalFocusWidget()
{
    QWidget* focus = QApplication::focusWidget();
    // Into graphics views: the scene's focused proxy holds the real focus.
    for (int depth = 0; depth < 8; ++depth) {
        auto* view = qobject_cast<QGraphicsView*>(focus);
        if (!view || !view->scene()) {
            break;
        }
        auto* proxy = qgraphicsitem_cast<QGraphicsProxyWidget*>(view->scene()->focusItem());
        if (!proxy || !proxy->widget()) {
            break;
        }
        // Without a focused child, the embedded widget itself is the answer.
        QWidget* inner = proxy->widget()->focusWidget();
        focus = inner ? inner : proxy->widget();
    }
    return focus;
}

} // namespace tendaro::ui
