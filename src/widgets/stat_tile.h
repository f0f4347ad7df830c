// `StatTile`: a small figure tile: a label (small, grey) over a value (bold,
// in the tile's colour) on that colour at 7 % opacity, rounded. It takes an
// equal share of its row.
#pragma once

#include <QColor>
#include <QWidget>

class QLabel;

namespace tendaro::ui {

class StatTile : public QWidget
{
    Q_OBJECT
public:
    StatTile(const QString& label, const QString& value, const QColor& color, QWidget* parent = nullptr);

    void setValue(const QString& value, const QColor& color);
    QString label() const;
    QString value() const;
    QColor color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_label;
    QLabel* m_value;
    QColor m_color;
};

} // namespace tendaro::ui
