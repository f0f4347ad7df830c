/*
 * Keeps the host mark as a dynamic property on the widget and finds it by walking up the logical
 * parents, the context itself first and its window last.
 */
#include "core/widgets/overlay_host.h"

#include "core/theme/widget_tree.h"

namespace tendaro::ui {

namespace {
const char* const kHostProperty = "tdrOverlayHost";
}

void setOverlayHost(QWidget* widget, bool host)
{
    if (widget) {
        widget->setProperty(kHostProperty, host);
    }
}

QWidget* overlayHostFor(const QWidget* context)
{
    for (QWidget* w = const_cast<QWidget*>(context); w; w = logicalParent(w)) {
        if (w->property(kHostProperty).toBool()) {
            return w;
        }
    }
    return context ? logicalWindow(context) : nullptr;
}

} // namespace tendaro::ui
