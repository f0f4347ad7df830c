// The shelf tag's barcode on screen: Code 128 in code set B, drawn bar by bar
// from the published symbol table. The printed tags use the document layer's
// own encoder; both always carry the product's whole barcode.
#pragma once

#include <QColor>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <optional>

class QPainter;

namespace tendaro::inventory {

// Shown in place of the bars when a value holds a character outside space to
// tilde: bars that left it out would scan as another code than the one
// printed under them.
QString unscannableBarcodeText();

// Whether every character of `text` lies between space and tilde.
bool isCode128BText(const QString& text);

class BarcodePainter
{
public:
    explicit BarcodePainter(QString data, QColor color = Qt::black);

    // The module string of `text` ("1" a bar module, "0" a space module, left
    // to right): Start B, one symbol per character, the check symbol (the
    // weighted sum modulo 103) and Stop with its final bar; 35 + 11 × n
    // modules. None when a character lies outside space to tilde.
    static std::optional<QString> encode(const QString& text);

    // Fills the bar modules over the whole of `size`; nothing for a width
    // that is not finite or not above 0, a height that is not finite, or data
    // that cannot be encoded.
    void paint(QPainter& painter, QSizeF size) const;
    bool shouldRepaint(const BarcodePainter& previous) const;

    const QString& data() const { return m_data; }
    const QColor& color() const { return m_color; }

private:
    QString m_data;
    QColor m_color;
};

// The barcode of its data, 240 × 48 logical pixels (narrower when its parent
// offers less width); the unscannable line in place of the bars.
class BarcodeWidget : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kWidth = 240;
    static constexpr int kHeight = 48;

    explicit BarcodeWidget(const QString& data = {}, QWidget* parent = nullptr);
    void setData(const QString& data);
    const QString& data() const { return m_painter.data(); }
    // Whether bars are drawn (else the unscannable line is).
    bool drawsBars() const { return m_modules.has_value(); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    BarcodePainter m_painter;
    std::optional<QString> m_modules;
};

} // namespace tendaro::inventory
