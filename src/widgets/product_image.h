// `ProductImage`: a product's picture from a network address or a file on
// this computer, else its placeholder.
#pragma once

#include "widgets/initials_tile.h"

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <optional>

namespace tendaro::ui {

class ProgressRing;

struct ProductImageSpec
{
    QString reference; // a network address or a local path, may be empty
    std::optional<int> width;
    std::optional<int> height;
    std::optional<qreal> radius; // clips whatever is shown
    std::optional<InitialsTile::Spec> placeholderTile;
    QColor iconColor = QColor::fromRgba(0xFF94A3B8);
    QColor background = QColor::fromRgba(0xFFEDF2FC);
    QString placeholderIcon = QStringLiteral("image");
    int iconSize = 28;
};

class ProductImage : public QWidget
{
    Q_OBJECT
public:
    // The first rule that applies to a reference.
    enum class Rule {
        Network, // "http://", "https://" or "gs://": through the network image cache
        LocalFile, // a file that exists on a local drive
        Placeholder, // anything else: the tile, or the plain placeholder
    };
    enum class State { Loading, Picture, Error, Placeholder };

    explicit ProductImage(ProductImageSpec spec, QWidget* parent = nullptr);

    static bool isNetworkImage(const QString& reference);
    static Rule chooseRule(const QString& reference, bool fileExists);

    const ProductImageSpec& spec() const { return m_spec; }
    // Changes the picture; the file's existence is checked here, once, not at
    // every paint.
    void setReference(const QString& reference);
    Rule rule() const { return m_rule; }
    State state() const { return m_state; }

    QSize sizeHint() const override;

signals:
    void stateChanged(tendaro::ui::ProductImage::State state);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void resolve();
    void setState(State state);

    ProductImageSpec m_spec;
    Rule m_rule = Rule::Placeholder;
    State m_state = State::Placeholder;
    QImage m_image;
    ProgressRing* m_ring = nullptr;
    int m_generation = 0;
};

} // namespace tendaro::ui
