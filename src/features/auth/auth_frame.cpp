/*
 * Shows an auth form either alone or beside a panel of changing photos, and moves one live widget
 * between the two layouts, so the state it holds survives a resize. AuthBody compares the window
 * width with the desktop threshold and, when the form no longer fits, hands its inner widget to a
 * new AuthDesktopFrame or takes it back. In the frame a timer advances the photo index;
 * showPhoto() passes the picture on and sets the targets of the animated bar values, which
 * PhotoOverlay reads each time it paints. Rendered photos sit in one cache shared by all frames.
 */
#include "features/auth/auth_frame.h"

#include "core/theme/colors.h"
#include "core/theme/dui.h"
#include "core/theme/theme.h"
#include "core/util/timer.h"
#include "core/widgets/animation.h"
#include "core/widgets/buttons.h"
#include "core/widgets/navigator.h"
#include "core/widgets/responsive.h"
#include "core/widgets/surfaces.h"
#include "widgets/cross_fade_picture.h"
#include "widgets/pin_pad.h"
#include "widgets/scale_box.h"

#include <QBoxLayout>
#include <QEvent>
#include <QGraphicsProxyWidget>
#include <QHash>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

// Q_INIT_RESOURCE declares an external symbol and so must be expanded outside any namespace, which
// is why this function stands above tendaro::auth.
static void initAuthResources()
{
    Q_INIT_RESOURCE(auth_artwork);
}

namespace tendaro::auth {

using namespace ui;

namespace {

// The photos are drawn once at this size; the panel crops them to fill.
constexpr QSize kPhotoRender{1200, 900};
constexpr int kCardRadius = 24;
constexpr int kPanelPadding = 16;
constexpr qreal kBarShort = 8;
constexpr qreal kBarLong = 28;
constexpr qreal kBarHeight = 6;
constexpr qreal kBarGap = 6;

void ensureResources()
{
    // The initialiser of a static local runs once, so later calls cost no more than a check.
    static const bool done = [] {
        initAuthResources();
        return true;
    }();
    (void)done;
}

// Renders the SVG stretched to the whole kPhotoRender image. A path that cannot be loaded gives a
// null image, which cachedPhoto() stores like any other, so it is not tried again.
QImage drawPhoto(const QString& path)
{
    ensureResources();
    QSvgRenderer renderer(path);
    if (!renderer.isValid()) {
        return {};
    }
    // At four bytes a pixel one photo takes 1200 x 900 x 4 = 4,320,000 bytes, and the cache keeps
    // it until the program ends.
    QImage image(kPhotoRender, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
    return image;
}

// The drawn photos, shared by every frame of the chain (QImage shares its
// pixels), so that a new screen shows its first photo at once.
QImage cachedPhoto(const QString& path)
{
    // There is no lock around the hash, so calls must stay on one thread; they come from
    // showEvent(), on the GUI thread.
    static QHash<QString, QImage> cache;
    auto it = cache.find(path);
    if (it == cache.end()) {
        it = cache.insert(path, drawPhoto(path));
    }
    return *it;
}

// The band along the photo's bottom edge and the four bars.
class PhotoOverlay : public QWidget
{
public:
    // The two callbacks give the current width and amber share (0 to 1) of bar i. They are called
    // while painting, so whatever they capture must live as long as the overlay.
    PhotoOverlay(std::function<qreal(int)> barWidth, std::function<qreal(int)> barAmber, QWidget* parent)
        : QWidget(parent)
        , m_barWidth(std::move(barWidth))
        , m_barAmber(std::move(barAmber))
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // No background is filled, so the picture under this widget shows through wherever nothing
        // is painted.
        setAttribute(Qt::WA_NoSystemBackground);
    }

    QRectF barsRect() const { return m_bars; }
    void setBarsRect(const QRectF& rect)
    {
        m_bars = rect;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        // Uses the same radius as the picture, otherwise the navy band would stick out at the
        // card's rounded bottom corners.
        clip.addRoundedRect(QRectF(rect()), kCardRadius, kCardRadius);
        painter.setClipPath(clip);
        // The band covers the lower 55 percent: on a card 800 high it runs from 360 to 800, solid
        // navy at the bottom and fading out upwards.
        const QRectF band(0, height() * 0.45, width(), height() * 0.55);
        QLinearGradient shade(band.bottomLeft(), band.topLeft());
        shade.setColorAt(0, color::of(color::kNavy));
        // The clear end is navy with alpha 0, so only the opacity changes along the gradient and
        // not the hue.
        QColor clear = color::of(color::kNavy);
        clear.setAlpha(0);
        shade.setColorAt(1, clear);
        painter.fillRect(band, shade);

        qreal x = m_bars.left();
        for (int i = 0; i < 4; ++i) {
            const qreal amber = m_barAmber(i);
            QColor white(255, 255, 255, 140);
            const QColor gold = color::of(color::kAmber);
            // Blends each channel linearly, alpha included: amber 0 gives white at alpha 140 of
            // 255 (about 0.55), 1 gives opaque amber, and 0.5 an alpha of about 0.77.
            const QColor c = QColor::fromRgbF(white.redF() + (gold.redF() - white.redF()) * amber,
                white.greenF() + (gold.greenF() - white.greenF()) * amber,
                white.blueF() + (gold.blueF() - white.blueF()) * amber,
                white.alphaF() + (1 - white.alphaF()) * amber);
            const qreal w = m_barWidth(i);
            painter.setPen(Qt::NoPen);
            painter.setBrush(c);
            painter.drawRoundedRect(QRectF(x, m_bars.top(), w, kBarHeight), kBarHeight / 2, kBarHeight / 2);
            // Each bar starts where the one before it ends at its current width, so the bars slide
            // along while one grows and another shrinks.
            x += w + kBarGap;
        }
    }

private:
    std::function<qreal(int)> m_barWidth;
    std::function<qreal(int)> m_barAmber;
    QRectF m_bars;
};

// The photo card: picture, shading band, headline, line and bars.
class PhotoCard : public QWidget
{
public:
    PhotoCard(
        CrossFadePicture* picture, PhotoOverlay* overlay, QLabel* headline, QLabel* subline, QWidget* parent)
        : QWidget(parent)
        , m_picture(picture)
        , m_overlay(overlay)
        , m_headline(headline)
        , m_subline(subline)
    {
        // The parts are created without a parent; from here the card owns and deletes them.
        picture->setParent(this);
        overlay->setParent(this);
        headline->setParent(this);
        subline->setParent(this);
    }

protected:
    // Places everything by hand from the bottom edge up. For a 980 x 800 card side is 70,
    // textWidth 560 and barsY 800 - 70 - 6 = 724; a subline 24 high then starts at 724 - 22 - 24 =
    // 678, and a headline 46 high at 678 - 10 - 46 = 622. A text or font changed later is not
    // placed anew until the next resize.
    void resizeEvent(QResizeEvent*) override
    {
        const QRect r = rect();
        m_picture->setGeometry(r);
        m_overlay->setGeometry(r);
        // Below a width of 336 the margin stays at 24; above that it grows with the card.
        const int side = std::max(24, r.width() / 14);
        const int textWidth = std::min(r.width() - 2 * side, 560);
        const int barsY = r.height() - side - static_cast<int>(kBarHeight);
        const int subH = m_subline->heightForWidth(textWidth);
        const int subY = barsY - 22 - subH;
        const int headH = m_headline->heightForWidth(textWidth);
        const int headY = subY - 10 - headH;
        m_headline->setGeometry(side, headY, textWidth, headH);
        m_subline->setGeometry(side, subY, textWidth, subH);
        // The row at rest is one long bar, three short ones and three gaps: 28 + 3 * (8 + 6) = 70.
        m_overlay->setBarsRect(QRectF(side, barsY, kBarLong + 3 * (kBarShort + kBarGap), kBarHeight));
        // The texts must lie above the overlay, or the navy band would be painted over them.
        m_headline->raise();
        m_subline->raise();
    }

private:
    CrossFadePicture* m_picture;
    PhotoOverlay* m_overlay;
    QLabel* m_headline;
    QLabel* m_subline;
};

// QLabel draws its text in the WindowText role; the palette is copied first so that the other
// roles stay as they were.
void setInk(QWidget* widget, const QColor& ink)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, ink);
    widget->setPalette(palette);
}

} // namespace

bool isAuthDesktopWidth(int width)
{
    // The threshold itself already counts as desktop.
    return width >= kAuthDesktopWidth;
}

bool isAuthDesktop(const QWidget* context)
{
    // Measures the window and not the widget passed in, so a narrow widget in a wide window still
    // gets the desktop form.
    return isAuthDesktopWidth(windowWidth(context));
}

// ---- AuthDesktopFrame -----------------------------------------------------------------------

const QStringList& AuthDesktopFrame::photos()
{
    // The loops over bars and images and the wrap in tick() count to 4, so a change in the number
    // of photos must be made there too.
    static const QStringList list{
        QStringLiteral(":/auth/business1.svg"),
        QStringLiteral(":/auth/business2.svg"),
        QStringLiteral(":/auth/business3.svg"),
        QStringLiteral(":/auth/business4.svg"),
    };
    return list;
}

QString AuthDesktopFrame::headline()
{
    return QStringLiteral("Duka lako lote, mfukoni mwako.");
}

QString AuthDesktopFrame::subline()
{
    return QStringLiteral("Mauzo, stock, madeni na faida — simu na kompyuta pamoja.");
}

AuthDesktopFrame::AuthDesktopFrame(QWidget* child, int height, QWidget* parent)
    : QWidget(parent)
    , m_child(child)
    , m_height(height)
{
    setObjectName(QStringLiteral("authDesktopFrame"));
    for (int i = 0; i < 4; ++i) {
        // The first bar starts long and amber, the others short and white, which matches a first
        // photo at index 0.
        m_barWidths[static_cast<std::size_t>(i)] = new AnimatedValue(i == 0 ? kBarLong : kBarShort, this);
        m_barAmber[static_cast<std::size_t>(i)] = new AnimatedValue(i == 0 ? 1 : 0, this);
    }

    // Photo panel: a rounded card on navy.
    m_photoPanel = new QWidget;
    m_photoPanel->setObjectName(QStringLiteral("authPhotoPanel"));
    ui::fillBackground(m_photoPanel, color::kNavy);
    m_picture = new CrossFadePicture;
    m_picture->setRadius(kCardRadius);
    m_picture->setBackground(color::of(color::kNavy));
    // The callbacks capture this frame. That holds because the overlay ends up inside the frame's
    // own widget tree and is destroyed with it.
    auto* overlay = new PhotoOverlay([this](int i) { return barWidth(i); },
        [this](int i) { return m_barAmber[static_cast<std::size_t>(i)]->value(); }, nullptr);
    for (int i = 0; i < 4; ++i) {
        // Each animation step requests a repaint; update() merges requests, so eight running
        // values do not cause eight paints.
        connect(m_barWidths[static_cast<std::size_t>(i)], &AnimatedValue::changed, overlay,
            [overlay]() { overlay->update(); });
        connect(m_barAmber[static_cast<std::size_t>(i)], &AnimatedValue::changed, overlay,
            [overlay]() { overlay->update(); });
    }
    auto* head = new QLabel(headline());
    head->setTextFormat(Qt::PlainText);
    head->setObjectName(QStringLiteral("authHeadline"));
    head->setWordWrap(true);
    head->setFont(styleFont(34, QFont::ExtraBold));
    setInk(head, color::of(color::kWhite));
    auto* sub = new QLabel(subline());
    sub->setTextFormat(Qt::PlainText);
    sub->setObjectName(QStringLiteral("authSubline"));
    sub->setWordWrap(true);
    sub->setFont(styleFont(16, QFont::Medium));
    setInk(sub, color::of(color::kWhite, 220));
    m_bars = overlay;
    auto* card = new PhotoCard(m_picture, overlay, head, sub, nullptr);
    auto* photoLayout = new QVBoxLayout(m_photoPanel);
    photoLayout->setContentsMargins(kPanelPadding, kPanelPadding, kPanelPadding, kPanelPadding);
    photoLayout->addWidget(card);

    // Form panel: white, the form box centred.
    auto* formPanel = new QWidget;
    formPanel->setObjectName(QStringLiteral("authFormPanel"));
    ui::fillBackground(formPanel, color::kWhite);
    m_box = new ScaleBox(
        child, QSize(kAuthFormWidth, height), QMargins(0, kAuthFormMargin, 0, kAuthFormMargin), formPanel);
    m_box->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    auto* formLayout = new QVBoxLayout(formPanel);
    formLayout->setContentsMargins(0, 0, 0, 0);
    formLayout->addWidget(m_box);

    auto* row = new QWidget;
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(0);
    // With size hints ignored on both panels, the stretch factors alone divide the width: 1200
    // becomes 660 for the photo and 540 for the form.
    m_photoPanel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    formPanel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    rowLayout->addWidget(m_photoPanel, 11);
    rowLayout->addWidget(formPanel, 9);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(DUI::wrap(row));

    m_timer = new Timer(this);
    m_timer->setInterval(kPhotoInterval);
    connect(m_timer, &Timer::timeout, this, [this]() { tick(); });
    m_timer->start();
    // No image is loaded yet at this point; this puts the bars in their resting state, and the
    // photos follow on the first show.
    showPhoto(false);
}

AuthDesktopFrame::~AuthDesktopFrame() = default;

qreal AuthDesktopFrame::formScale() const
{
    return m_box ? m_box->scale() : 1;
}

qreal AuthDesktopFrame::barWidth(int i) const
{
    return m_barWidths[static_cast<std::size_t>(i)]->value();
}

// Gives the form widget back without a parent, so the caller takes over ownership. The pointer is
// cleared, and a second call returns null.
QWidget* AuthDesktopFrame::takeChild()
{
    QWidget* child = m_child;
    if (child) {
        if (QGraphicsProxyWidget* proxy = child->graphicsProxyWidget()) {
            // An embedded widget is deleted along with its proxy, so it has to be released before
            // the frame goes away.
            proxy->setWidget(nullptr);
        }
        child->setParent(nullptr);
        // Lifts any size limits and translucency the widget has from its time in the frame, so
        // that a normal layout can stretch it again and its own background is filled.
        child->setMinimumSize(0, 0);
        child->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        child->setAttribute(Qt::WA_TranslucentBackground, false);
    }
    m_child = nullptr;
    return child;
}

void AuthDesktopFrame::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Rendering waits for the first show, so a frame that is never displayed costs no drawing
    // time; the flag keeps later shows from starting over.
    if (!m_photosLoaded) {
        preloadPhotos();
    }
}

void AuthDesktopFrame::preloadPhotos()
{
    m_photosLoaded = true;
    for (int i = 0; i < 4; ++i) {
        m_images[static_cast<std::size_t>(i)] = cachedPhoto(photos().at(i));
    }
    // Repeats the call made in the constructor, now with real images, and without a fade.
    showPhoto(false);
}

void AuthDesktopFrame::tick()
{
    // A tick after the frame left the screen changes nothing.
    if (isRouteClosed(this)) {
        m_timer->stop();
        return;
    }
    // Wraps from the last photo to the first: (3 + 1) % 4 = 0.
    m_index = (m_index + 1) % 4;
    showPhoto(true);
}

// Brings picture and bars to m_index. With animate they move there over kPhotoFade and kBarChange;
// without it they jump, as wanted when the frame is first set up.
void AuthDesktopFrame::showPhoto(bool animate)
{
    const QImage& image = m_images[static_cast<std::size_t>(m_index)];
    m_picture->setPicture(image, animate ? kPhotoFade : std::chrono::milliseconds(0));
    for (int i = 0; i < 4; ++i) {
        const bool on = i == m_index;
        auto* w = m_barWidths[static_cast<std::size_t>(i)];
        auto* a = m_barAmber[static_cast<std::size_t>(i)];
        if (animate) {
            w->animateTo(on ? kBarLong : kBarShort, kBarChange);
            a->animateTo(on ? 1 : 0, kBarChange);
        } else {
            w->setValue(on ? kBarLong : kBarShort);
            a->setValue(on ? 1 : 0);
        }
    }
    m_bars->update();
}

// ---- AuthBody ---------------------------------------------------------------------------------

AuthBody::AuthBody(QWidget* child, Options options, QWidget* parent)
    : QWidget(parent)
    , m_options(std::move(options))
    , m_child(child)
{
    setObjectName(QStringLiteral("authBody"));
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, color::of(color::kWhite));
    setPalette(white);

    // Title row and form share this one inner widget, so they move in and out of the frame
    // together.
    m_inner = new QWidget;
    m_inner->setObjectName(QStringLiteral("authBodyInner"));
    m_inner->setAutoFillBackground(true);
    m_inner->setPalette(white);
    auto* innerLayout = new QVBoxLayout(m_inner);
    innerLayout->setContentsMargins(0, 0, 0, 0);
    innerLayout->setSpacing(0);
    if (m_options.title) {
        m_titleRow = new QWidget;
        m_titleRow->setObjectName(QStringLiteral("authTitleRow"));
        auto* row = new QHBoxLayout(m_titleRow);
        row->setContentsMargins(8, 8, 16, 8);
        auto* back = new IconButton(QStringLiteral("arrow_back"), color::of(color::kNavy));
        back->setObjectName(QStringLiteral("authBack"));
        connect(back, &QAbstractButton::clicked, this, [this]() { goBack(); });
        m_back = back;
        auto* title = new QLabel(*m_options.title);
        title->setTextFormat(Qt::PlainText);
        title->setObjectName(QStringLiteral("authTitle"));
        title->setFont(styleFont(TextStyle::Title));
        setInk(title, color::of(color::kNavy));
        row->addWidget(back);
        row->addWidget(title, 1);
        innerLayout->addWidget(m_titleRow);
        // The phone form has no title row. It is hidden explicitly, so showing the parent does not
        // bring it up; useDesktop() switches it.
        m_titleRow->hide();
    }
    innerLayout->addWidget(child, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_inner);

    if (m_options.onDigit) {
        setFocusPolicy(Qt::StrongFocus);
        // onDelete is optional, so a missing one becomes a function that does nothing and the key
        // handler gets something callable.
        std::function<void()> onDelete = m_options.onDelete ? m_options.onDelete : [] {};
        registerPinKeys(this, m_options.onDigit, onDelete, m_options.keysPaused);
    }

    m_watcher = new BreakpointWatcher(this, {kAuthDesktopWidth});
    connect(m_watcher, &BreakpointWatcher::bandChanged, this, [this]() { updateForm(); });
}

// Does nothing when the form already fits, so the show, parent change and width signals may all
// call it, in any order and repeatedly.
void AuthBody::updateForm()
{
    const bool desktop = isAuthDesktop(this);
    if (desktop != isDesktopForm()) {
        useDesktop(desktop);
    }
}

// Expects a real change of form: the phone branch uses m_frame without a check, and the desktop
// branch would put a second frame around the inner widget. Call it through updateForm().
void AuthBody::useDesktop(bool desktop)
{
    auto* layout = qobject_cast<QVBoxLayout*>(this->layout());
    if (desktop) {
        layout->removeWidget(m_inner);
        // Detached first, because a widget must have no parent when a graphics proxy embeds it.
        m_inner->setParent(nullptr);
        if (m_titleRow) {
            m_titleRow->show();
        }
        m_frame = new AuthDesktopFrame(m_inner, m_options.desktopHeight);
        layout->addWidget(m_frame);
        m_frame->show();
    } else {
        AuthDesktopFrame* frame = m_frame;
        layout->removeWidget(frame);
        // The inner widget must be out before the frame is scheduled for deletion, or it would be
        // destroyed with it.
        QWidget* inner = frame->takeChild();
        m_frame = nullptr;
        frame->deleteLater();
        // Until the deferred deletion runs the frame is still a child of this widget, so it is
        // hidden to keep it from covering the form.
        frame->hide();
        if (m_titleRow) {
            m_titleRow->hide();
        }
        inner->setParent(this);
        layout->addWidget(inner);
        // setParent() leaves a widget hidden, so it has to be shown again.
        inner->show();
    }
}

void AuthBody::goBack()
{
    // A given onBack replaces the navigation entirely: the route is popped only without one, and
    // with no navigator around the button does nothing.
    if (m_options.onBack) {
        m_options.onBack();
        return;
    }
    if (Navigator* nav = Navigator::of(this)) {
        nav->maybePop();
    }
}

void AuthBody::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The width is checked on every show, since the window may have changed size while this widget
    // was hidden.
    updateForm();
    if (m_options.onDigit) {
        // Key presses go to the focused widget, so the focus is taken on each show for forms that
        // accept digits.
        setFocus(Qt::OtherFocusReason);
    }
}

bool AuthBody::event(QEvent* event)
{
    // A new parent can belong to a window of another width, so the form is checked again after the
    // move.
    if (event->type() == QEvent::ParentChange) {
        updateForm();
    }
    return QWidget::event(event);
}

} // namespace tendaro::auth
