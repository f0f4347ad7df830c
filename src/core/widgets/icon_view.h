// A Material icon drawn at a size in a colour.
#pragma once

#include <QColor>
#include <QWidget>

namespace tendaro::ui {

class IconView : public QWidget
{
    Q_OBJECT
public:
    explicit IconView(const QString& name = {}, int pixelSize = 24, const QColor& color = Qt::black,
        QWidget* parent = nullptr);

    QString name() const { return m_name; }
    void setName(const QString& name);
    int pixelSize() const { return m_pixelSize; }
    void setPixelSize(int pixelSize);
    QColor color() const { return m_color; }
    void setColor(const QColor& color);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_name;
    int m_pixelSize;
    QColor m_color;
};

// Draws icon `name` centred in `rect` (the glyph at `pixelSize`).
void paintIcon(
    QPainter& painter, const QRectF& rect, const QString& name, qreal pixelSize, const QColor& color);

} // namespace tendaro::ui
