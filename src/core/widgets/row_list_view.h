// A list view for rows its delegate paints: no frame, selection or focus,
// smooth scrolling on a transparent background, and an empty state the
// subclass paints while the model lists nothing.
#pragma once

#include <QListView>

class QPainter;

namespace tendaro::ui {

class RowListView : public QListView
{
    Q_OBJECT
public:
    // `uniformRows`: every row has the same height (a faster layout).
    explicit RowListView(bool uniformRows, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    // Paints on the viewport (antialiased) while the model is set and empty.
    virtual void paintEmpty(QPainter& painter) = 0;
};

} // namespace tendaro::ui
