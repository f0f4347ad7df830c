// A rounded card that holds one content widget, scrolled vertically when the
// card is shorter than the content wants: the body of dialogs and floating
// panels.
#pragma once

#include <QColor>
#include <QMargins>
#include <QWidget>

class QScrollArea;

namespace tendaro::ui {

class ScrollCard : public QWidget
{
public:
    // Takes ownership of `content`.
    ScrollCard(QWidget* content, QMargins padding, int radius, QColor background);

    // The height the card wants at `width`, padding included.
    virtual int heightFor(int width) const;

protected:
    QWidget* content() const { return m_content; }
    QMargins padding() const { return m_padding; }
    // The content's own height at the inner width of a card `width` wide.
    int contentHeightFor(int width) const;

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* m_content;
    QMargins m_padding;
    int m_radius;
    QColor m_background;
    QScrollArea* m_scroll = nullptr;
};

} // namespace tendaro::ui
