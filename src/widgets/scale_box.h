// A box of a fixed design size that scales its content down, never up, when
// the space is smaller (the sign-in form's 440-pixel column). The content
// keeps one layout and is scaled as one picture, with clicks, typing and
// focus working at any scale: it is shown through a graphics view
// (QGraphicsProxyWidget), the one technique the kit uses for this.
#pragma once

#include <QGraphicsView>
#include <QMargins>

class QGraphicsProxyWidget;

namespace tendaro::ui {

class ScaleBox : public QGraphicsView
{
    Q_OBJECT
public:
    // `margins` is space kept around the design box (16 above and below in
    // the sign-in frame); it scales with the box.
    ScaleBox(QWidget* content, QSize designSize, QMargins margins = QMargins(0, 16, 0, 16),
        QWidget* parent = nullptr);

    QWidget* content() const { return m_content; }
    QSize designSize() const { return m_designSize; }
    qreal scale() const { return m_scale; }

    // min(1, width ratio, height ratio) of the space to the box with margins.
    static qreal scaleFor(const QSize& available, const QSize& designSize, const QMargins& margins);

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void rescale();

    QWidget* m_content;
    QGraphicsProxyWidget* m_proxy = nullptr;
    QSize m_designSize;
    QMargins m_margins;
    qreal m_scale = 1;
};

} // namespace tendaro::ui
