/*
 * Sets up a list view as a plain surface for painted rows and swaps the normal painting for
 * paintEmpty() when the model has no rows.
 */
#include "core/widgets/row_list_view.h"
#include "core/widgets/double_click_taps.h"

#include <QPainter>

namespace tendaro::ui {

RowListView::RowListView(bool uniformRows, QWidget* parent)
    : QListView(parent)
{
    setUniformItemSizes(uniformRows);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    countDoubleClicksAsTaps(viewport());
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
}

void RowListView::paintEvent(QPaintEvent* event)
{
    // Without a model the base class paints too, so the empty state means a model that is set but
    // has no rows.
    if (model() == nullptr || model()->rowCount() > 0) {
        QListView::paintEvent(event);
        return;
    }
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing);
    paintEmpty(p);
}

} // namespace tendaro::ui
