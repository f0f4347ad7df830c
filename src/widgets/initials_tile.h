// `InitialsTile`: the placeholder of a product or service without a picture.
#pragma once

#include <QColor>
#include <QWidget>

#include <optional>

namespace tendaro::ui {

class InitialsTile : public QWidget
{
    Q_OBJECT
public:
    struct Spec
    {
        QString name;
        bool isService = false;
        std::optional<qreal> size; // the tile is square; none = as large as the space allows
        qreal radius = 12;
        qreal fontSize = 24; // the initials are drawn at 0.55 × this
    };

    // How a tile of a given size is drawn.
    struct Layout
    {
        bool symbolOnly = false; // below 64 pixels: the symbol alone
        qreal side = 0;
        qreal symbolSize = 0; // the symbol alone, or inside the circle
        qreal circleDiameter = 0;
        qreal initialsSize = 0;
        qreal faintSymbolSize = 0; // the large faint copy off the lower right corner
    };

    explicit InitialsTile(Spec spec, QWidget* parent = nullptr);

    const Spec& spec() const { return m_spec; }
    void setSpec(Spec spec);

    static Layout layoutFor(const Spec& spec, const QSizeF& available);
    static QColor tint(bool isService);
    static QColor ink(bool isService);
    // A stock box for a product, two chat bubbles for a service.
    static QString symbol(bool isService);
    // Draws the tile in `box` (a square of the tile's size centred there).
    static void paint(QPainter& painter, const QRectF& box, const Spec& spec);
    // Where `paint` puts the symbol and the initials under it (the symbol
    // alone on a small tile), with `base` the painter's font: badges drawn
    // over the tile keep out of it.
    static QRectF markRect(const QRectF& box, const Spec& spec, const QFont& base);

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return !m_spec.size.has_value(); }
    int heightForWidth(int width) const override { return width; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Spec m_spec;
};

} // namespace tendaro::ui
