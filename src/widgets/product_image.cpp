/*
 * Shows one picture chosen by its reference: fetched through the image cache, read from a local
 * file, or replaced by a placeholder. A new reference runs resolve(), which picks the rule, loads
 * the image and sets the state; the state decides what is painted and whether the progress ring
 * shows. Network answers arrive through a callback, and a generation counter drops those for an
 * earlier reference.
 */
#include "widgets/product_image.h"

#include "core/theme/colors.h"
#include "core/util/local_files.h"
#include "core/widgets/icon_view.h"
#include "core/widgets/progress_ring.h"
#include "widgets/image_cache.h"

#include <QPainter>
#include <QPainterPath>

namespace tendaro::ui {

ProductImage::ProductImage(ProductImageSpec spec, QWidget* parent)
    : QWidget(parent)
    , m_spec(std::move(spec))
{
    setObjectName(QStringLiteral("productImage"));
    if (m_spec.width && m_spec.height) {
        setFixedSize(*m_spec.width, *m_spec.height);
    }
    // The ring must exist before resolve(), because setState() uses it.
    m_ring = new ProgressRing(20, 2, m_spec.iconColor, this);
    m_ring->hide();
    // The state set here is signalled before a caller can connect, so the first one has to be read
    // with state().
    resolve();
}

bool ProductImage::isNetworkImage(const QString& reference)
{
    return !reference.isEmpty()
        && (reference.startsWith(QLatin1String("http://")) || reference.startsWith(QLatin1String("https://"))
            || reference.startsWith(QLatin1String("gs://")));
}

// The address test comes first, so `fileExists` has no effect on a network reference. An empty
// reference gives the placeholder even if `fileExists` is true.
ProductImage::Rule ProductImage::chooseRule(const QString& reference, bool fileExists)
{
    if (isNetworkImage(reference)) {
        return Rule::Network;
    }
    if (!reference.isEmpty() && fileExists) {
        return Rule::LocalFile;
    }
    return Rule::Placeholder;
}

void ProductImage::setReference(const QString& reference)
{
    m_spec.reference = reference;
    resolve();
}

void ProductImage::setState(State state)
{
    m_state = state;
    m_ring->setVisible(state == State::Loading);
    update();
    emit stateChanged(state);
}

void ProductImage::resolve()
{
    // The callback below keeps its own number: if the reference changes during fetch 1, the
    // counter is 2 when that answer comes, and it is ignored.
    const int generation = ++m_generation;
    m_image = QImage();
    const QString reference = m_spec.reference;
    const bool network = isNetworkImage(reference);
    // The disk is not asked about network addresses.
    m_rule = chooseRule(reference, !network && localFileExists(reference));
    switch (m_rule) {
    case Rule::Network:
        // Loading is set before the fetch, so an answer delivered at once would not be overwritten
        // by it.
        setState(State::Loading);
        ImageCache::instance().fetch(reference, this, [this, generation](const QImage& image) {
            if (generation != m_generation) {
                return; // the reference changed meanwhile
            }
            m_image = image;
            setState(image.isNull() ? State::Error : State::Picture);
        });
        break;
    case Rule::LocalFile:
        m_image = ImageCache::instance().file(reference);
        setState(m_image.isNull() ? State::Error : State::Picture);
        break;
    case Rule::Placeholder:
        setState(State::Placeholder);
        break;
    }
}

QSize ProductImage::sizeHint() const
{
    // Each side falls back on its own: a width of 120 without a height gives 120 × 96.
    return QSize(m_spec.width.value_or(96), m_spec.height.value_or(96));
}

void ProductImage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_ring->move((width() - m_ring->width()) / 2, (height() - m_ring->height()) / 2);
}

void ProductImage::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();
    // Set before the switch, so the clip applies to every state.
    if (m_spec.radius) {
        QPainterPath clip;
        clip.addRoundedRect(box, *m_spec.radius, *m_spec.radius);
        painter.setClipPath(clip);
    }
    switch (m_state) {
    case State::Picture:
        drawImageCovering(painter, m_image, box);
        break;
    case State::Loading:
        painter.fillRect(box, m_spec.background);
        break;
    case State::Error:
        painter.fillRect(box, m_spec.background);
        paintIcon(painter, box, QStringLiteral("broken_image"), m_spec.iconSize, m_spec.iconColor);
        break;
    case State::Placeholder:
        if (m_spec.placeholderTile) {
            InitialsTile::Spec tile = *m_spec.placeholderTile;
            // Only the copy gets a size, so it follows the widget: a 120 × 80 box gives 80 now and
            // another value after a resize.
            if (!tile.size) {
                tile.size = std::min(box.width(), box.height());
            }
            painter.setFont(font());
            InitialsTile::paint(painter, box, tile);
        } else {
            painter.fillRect(box, m_spec.background);
            paintIcon(painter, box, m_spec.placeholderIcon, m_spec.iconSize, m_spec.iconColor);
        }
        break;
    }
}

} // namespace tendaro::ui
