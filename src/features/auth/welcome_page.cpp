/*
 * Builds a showcase of four sample businesses in one of two arrangements, a stacked one for narrow
 * windows and a two-pane one for wide windows, and leads on to registration, onboarding or
 * sign-in. The four pictures are loaded once and kept outside the arrangements, so useLayout can
 * throw the current widget tree away and build the other from the same data. A periodic timer
 * moves the featured index on in both arrangements, though only the two-pane one displays it. The
 * index, cards() and m_pictures share one order, so picture, label, place and bar stay in step.
 * Pointers into the two-pane tree are null while the narrow one is up, and tick relies on that.
 */
#include "features/auth/welcome_page.h"

#include "core/services/settings.h"
#include "core/state/auth_state.h"
#include "core/theme/assets.h"
#include "core/theme/colors.h"
#include "core/theme/dui.h"
#include "core/theme/metrics.h"
#include "core/util/timer.h"
#include "core/widgets/animation.h"
#include "core/widgets/buttons.h"
#include "core/widgets/icon_view.h"
#include "core/widgets/navigator.h"
#include "core/widgets/responsive.h"
#include "features/auth/onboarding_page.h"
#include "features/auth/register_page.h"
#include "features/auth/registration_parts.h"
#include "widgets/cross_fade_picture.h"
#include "widgets/tendaro_logo.h"

#include <QEasingCurve>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace tendaro::auth {

using namespace ui;

namespace {

constexpr int kDotStep = 20;

// Dots of radius 1 every 20 pixels from (0, 0), white at 4 %.
void paintWelcomeDots(QPainter& p, const QRect& area)
{
    // Pen, brush and render hint are changed below, so the painter's state is saved and handed
    // back to the caller as it was.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color::of(color::kWhite, qRound(255 * 0.04)));
    // Both bounds are inclusive: an area 100 pixels wide gets six dots across, at 0, 20, 40, 60,
    // 80 and 100, the last one half cut off by the edge.
    for (int y = 0; y <= area.height(); y += kDotStep) {
        for (int x = 0; x <= area.width(); x += kDotStep) {
            p.drawEllipse(QPointF(area.left() + x, area.top() + y), 1.0, 1.0);
        }
    }
    p.restore();
}

// Replaces whatever alpha the colour carries instead of multiplying it. The alpha here is a
// fraction from 0 to 1, while color::withAlpha, used for the featured place, is given a level such
// as 0xBF.
QColor withAlpha(QRgb rgba, qreal alpha)
{
    QColor c = QColor::fromRgba(rgba);
    c.setAlphaF(alpha);
    return c;
}

// The navy panel behind the cards: faint amber circles and the dot pattern.
class NavyPanel : public QWidget
{
public:
    explicit NavyPanel(bool twoCircles, QWidget* parent = nullptr)
        : QWidget(parent)
        , m_twoCircles(twoCircles)
    { }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(rect(), color::of(color::kNavy));
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(color::kAmber, 0.10));
        // The centre lies 30 pixels in from the top right corner and the radius is 120, so the
        // widget's edges cut the circle and only part of it shows.
        p.drawEllipse(QPointF(width() - 30, 30), 120, 120);
        if (m_twoCircles) {
            p.drawEllipse(QPointF(20, height() - 20), 90, 90);
        }
        // Drawn last, so the dots also run across the amber circles.
        paintWelcomeDots(p, rect());
    }

private:
    bool m_twoCircles;
};

// One showcase card as a picture tile.
class TdrCardWidget : public QWidget
{
public:
    // Holds its own copies of card and picture. QImage shares its pixels until one side changes
    // them, so rebuilding a layout does not duplicate the image data.
    TdrCardWidget(const TdrCard& card, const QImage& picture, QWidget* parent = nullptr)
        : QWidget(parent)
        , m_card(card)
        , m_picture(picture)
    {
        setMinimumSize(120, 110);
        setObjectName(QStringLiteral("tdrCard"));
    }
    bool showsPicture() const { return !m_picture.isNull(); }

protected:
    // Fills a rounded tile with the picture or, when the image is null, with a tinted ground and
    // the label's first letter. The accent dot and the outline are common to both cases.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF r = rect();
        QPainterPath clip;
        clip.addRoundedRect(r, 16, 16);
        p.setClipPath(clip);
        const QColor accent = QColor::fromRgba(m_card.accent);
        if (m_picture.isNull()) {
            p.fillRect(r, withAlpha(color::kNavy, 0.3));
            QFont big = font();
            // The letter grows with the tile: at the minimum height of 110 it is 44 pixels tall.
            big.setPixelSize(qRound(r.height() * 0.4));
            big.setWeight(QFont::Black);
            p.setFont(big);
            p.setPen(accent);
            p.drawText(r, Qt::AlignCenter, m_card.label.left(1));
        } else {
            // Scales the picture to cover the tile and centres it, so it is cropped and never
            // distorted. A 900 x 700 picture in a 200 x 200 tile becomes about 257 x 200 and
            // starts at x = -28.6; the clip path removes the overhang on both sides.
            const QSizeF scaled = QSizeF(m_picture.size()).scaled(r.size(), Qt::KeepAspectRatioByExpanding);
            const QRectF target(r.center().x() - scaled.width() / 2, r.center().y() - scaled.height() / 2,
                scaled.width(), scaled.height());
            p.drawImage(target, m_picture);
            // The shade covers the lowest 70 pixels, from transparent to mostly black. Both text
            // lines, which start 42 and 24 pixels above the foot, lie inside it and stay readable
            // on a bright picture.
            QLinearGradient shade(0, r.bottom() - 70, 0, r.bottom());
            shade.setColorAt(0, color::of(color::kBlack, 0));
            shade.setColorAt(1, color::of(color::kBlack, 170));
            p.fillRect(QRectF(r.left(), r.bottom() - 70, r.width(), 70), shade);
            QFont labelFont = font();
            labelFont.setPixelSize(13);
            labelFont.setWeight(QFont::Bold);
            p.setFont(labelFont);
            p.setPen(Qt::white);
            const QRectF labelRect(12, r.bottom() - 42, r.width() - 24, 18);
            // Elided to the width of its rectangle, so a long label ends in dots and does not run
            // into the tile's right edge. The metrics must come from labelFont, the font the text
            // is drawn with.
            p.drawText(labelRect, Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetrics(labelFont).elidedText(m_card.label, Qt::ElideRight, qRound(labelRect.width())));
            QFont placeFont = font();
            placeFont.setPixelSize(11);
            p.setFont(placeFont);
            p.setPen(color::of(color::kWhite, qRound(255 * 0.6)));
            p.drawText(QRectF(12, r.bottom() - 24, r.width() - 24, 16), Qt::AlignLeft | Qt::AlignVCenter,
                m_card.place);
        }
        // The clip was needed for the fill and the picture only; dot and outline are placed inside
        // the tile by their own coordinates.
        p.setClipping(false);
        p.setPen(Qt::NoPen);
        p.setBrush(accent);
        p.drawEllipse(QPointF(r.right() - 14, 14), 4, 4);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(color::of(color::kWhite, qRound(255 * 0.1)), 1));
        // The half-pixel inset puts the middle of the 1 pixel pen on the centre of the outermost
        // pixels, so the line is not cut in half by the widget's edge.
        p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    }

private:
    TdrCard m_card;
    QImage m_picture;
};

// A dark band along the picture's foot keeps the text readable.
class FootShade : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The band starts at half height: on a picture 600 pixels high it runs from 300 to 600,
        // clear at the top and darkest at the foot.
        const qreal top = height() * 0.5;
        QLinearGradient shade(0, top, 0, height());
        shade.setColorAt(0, color::of(color::kBlack, 0));
        shade.setColorAt(1, color::of(color::kPhotoShade));
        QPainterPath clip;
        // The radius has to match the 24 set on the featured picture in _buildDesktop, or the
        // shade would show beyond the picture's rounded corners or leave them unshaded.
        clip.addRoundedRect(QRectF(rect()), 24, 24);
        p.setClipPath(clip);
        p.fillRect(QRectF(0, top, width(), height() - top), shade);
    }
};

// The four cards two by two. At the entrance each slides into its place
// from one card size away (card 1 from the upper left, 2 from the upper
// right, 3 from the lower left, 4 from the lower right) over its share of
// the run: 0-70 %, 10-80 %, 20-90 %, 30-100 %, easing out.
class CardGrid : public QWidget
{
public:
    static constexpr int kGap = 12;

    explicit CardGrid(QWidget* parent = nullptr)
        : QWidget(parent)
    { }
    // The grid becomes the card's parent and so its owner. The order of calls decides the place:
    // upper left, upper right, lower left, lower right. Nothing is positioned here; that waits for
    // the next setProgress or resize. Add cards before the grid is shown, because Qt leaves a
    // child hidden when it is given to a parent that is already visible.
    void addCard(QWidget* card)
    {
        card->setParent(this);
        m_cards.push_back(card);
    }
    // Takes the run of the whole entrance from 0 to 1; relayout works out each card's own share.
    // The value is kept, so a resize in the middle of the entrance carries on from the same point.
    void setProgress(qreal t)
    {
        m_progress = t;
        relayout();
    }

protected:
    void resizeEvent(QResizeEvent*) override { relayout(); }

private:
    // Computes the geometry of all cards from the current size and progress alone, with no memory
    // of earlier positions, so it may be called at any time and in any order.
    void relayout()
    {
        const qreal w = (width() - kGap) / 2.0;
        const qreal h = (height() - kGap) / 2.0;
        const QEasingCurve ease(QEasingCurve::OutCubic);
        for (int i = 0; i < static_cast<int>(m_cards.size()); ++i) {
            const int col = i % 2;
            const int row = i / 2;
            const qreal start = 0.1 * i;
            // Card i starts at 0.1 * i and takes 0.7 of the run. For the second card at progress
            // 0.5 this gives (0.5 - 0.1) / 0.7 = 0.57, which eases to about 0.92, leaving it 8 %
            // of its way from its place. The clamp holds cards still before their start and after
            // their end.
            const qreal local = std::clamp((m_progress - start) / 0.7, 0.0, 1.0);
            const qreal away = 1.0 - ease.valueForProgress(local);
            // At away = 1 the shift is one card plus the gap, which puts the card wholly outside
            // the grid, where the parent clips it. At 0 it sits in its cell.
            const qreal dx = (col == 0 ? -1 : 1) * (w + kGap) * away;
            const qreal dy = (row == 0 ? -1 : 1) * (h + kGap) * away;
            m_cards[static_cast<std::size_t>(i)]->setGeometry(
                qRound(col * (w + kGap) + dx), qRound(row * (h + kGap) + dy), qRound(w), qRound(h));
        }
    }

    std::vector<QWidget*> m_cards;
    qreal m_progress = 1;
};

QLabel* pill(const QString& text)
{
    auto* label = makeText(text, 12, QFont::Bold, color::kNavy);
    label->setWordWrap(false);
    label->setStyleSheet(QStringLiteral("background: %1; border-radius: 13px; padding: 5px 14px;")
                             .arg(color::css(color::kAmber)));
    return label;
}

} // namespace

// The list is built on the first call and lives until the program ends, so references into it stay
// valid. Its order is the index shared by m_pictures and m_featured; a change of length must also
// reach the fixed fours in tick, eventFilter and _buildNarrow.
const std::array<TdrCard, 4>& WelcomePage::cards()
{
    static const std::array<TdrCard, 4> list{{
        {QStringLiteral("assets/business1.jpg"), QStringLiteral("Duka la Vifaa"), QStringLiteral("Kigoma"),
            color::kAmber},
        {QStringLiteral("assets/business2.jpg"), QStringLiteral("Pharmacy"), QStringLiteral("Dar es Salaam"),
            color::kWhite},
        {QStringLiteral("assets/business3.jpg"), QStringLiteral("Fashion & Nguo"), QStringLiteral("Mwanza"),
            color::kAmber},
        {QStringLiteral("assets/business4.jpg"), QStringLiteral("Chakula & Bakery"), QStringLiteral("Arusha"),
            color::kWhite},
    }};
    return list;
}

// The order matters: the outer layout must exist before useLayout adds to it, and preload must run
// before it because both builders read m_pictures. The watcher has one limit, so band 1 or above
// means the two-pane layout.
WelcomePage::WelcomePage(const ScreenContext& context, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("WelcomePage"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    preload();
    m_timer = Timer::periodic(kRotation, this, [this] { tick(); });
    m_watcher = new BreakpointWatcher(this, {breakpoint::kDesktop});
    connect(m_watcher, &BreakpointWatcher::bandChanged, this, [this](int band) { useLayout(band >= 1); });
    useLayout(m_watcher->band() >= 1);
}

WelcomePage::~WelcomePage() = default;

// The page can be constructed without a parent, so the width seen then need not be that of its
// final window. It is asked again on showing; when the layout already fits, useLayout returns at
// once and nothing is rebuilt.
void WelcomePage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    useLayout(isDesktopWidth(this));
}

// Runs its loop once in the page's life. Layout switches reuse the images, and a picture that
// stays null is shown by TdrCardWidget as a letter tile.
void WelcomePage::preload()
{
    if (m_preloaded) {
        return;
    }
    m_preloaded = true;
    for (std::size_t i = 0; i < m_pictures.size(); ++i) {
        m_pictures[i] = authPicture(cards()[i].picture, QSize(900, 700));
    }
}

// Gives the button of the layout now in place. A layout switch creates a new one and deletes the
// old, so callers should ask again rather than keep the pointer.
QPushButton* WelcomePage::startButton() const
{
    return m_start;
}

QPushButton* WelcomePage::haveAccountButton() const
{
    return m_haveAccount;
}

// Swaps the whole widget tree when the wanted layout differs from the one shown. The test on
// m_layoutWidget is what lets the first call through: m_desktop starts as false, so a first
// request for the narrow layout would otherwise look already done.
void WelcomePage::useLayout(bool desktop)
{
    if (m_layoutWidget && desktop == m_desktop) {
        return;
    }
    m_desktop = desktop;
    if (m_layoutWidget) {
        // Deletion waits for the event loop, as a switch may come while events for the old tree
        // are still being handled. Hiding it first keeps it from sharing the outer layout's space
        // with its successor until then.
        m_layoutWidget->hide();
        m_layoutWidget->deleteLater();
    }
    // These four point into the tree just given up. They must be null before the narrow layout is
    // built, which does not set them, or tick would write to deleted widgets.
    m_featuredPicture = nullptr;
    m_featuredLabel = nullptr;
    m_featuredPlace = nullptr;
    m_bars = nullptr;
    m_layoutWidget = desktop ? _buildDesktop() : _buildNarrow();
    layout()->addWidget(m_layoutWidget);
}

// Stacks the card grid over the text and buttons at 55 to 45 of the height, then starts the
// entrance. The animations belong to the page widget, so they go with it if the layout is switched
// midway.
QWidget* WelcomePage::_buildNarrow()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("narrowLayout"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* upper = new NavyPanel(true);
    auto* upperLayout = new QVBoxLayout(upper);
    upperLayout->setContentsMargins(20, 20, 20, 20);
    upperLayout->setSpacing(16);
    upperLayout->addWidget(pill(QStringLiteral("✦  Trusted na Wafanyabiashara 1,000+")), 0, Qt::AlignHCenter);
    auto* grid = new CardGrid;
    for (int i = 0; i < 4; ++i) {
        grid->addCard(
            new TdrCardWidget(cards()[static_cast<std::size_t>(i)], m_pictures[static_cast<std::size_t>(i)]));
    }
    upperLayout->addWidget(grid, 1);
    column->addWidget(upper, 55);

    auto* lower = new QWidget;
    auto* lowerLayout = new QVBoxLayout(lower);
    lowerLayout->setContentsMargins(24, 20, 24, 24);
    lowerLayout->setSpacing(10);
    lowerLayout->addWidget(new TendaroLogo(TendaroLogo::Spec{18, 32, 10, false}), 0, Qt::AlignLeft);
    lowerLayout->addWidget(
        makeText(QStringLiteral("Simamia biashara yako kwa urahisi."), 24, QFont::ExtraBold, color::kNavy));
    lowerLayout->addWidget(makeText(
        QStringLiteral("Jiunge na maelfu ya wafanyabiashara Tanzania wanaosimamia biashara zao kwa Tendaro."),
        14, QFont::Normal, color::kMutedInk));
    lowerLayout->addStretch(1);
    m_start = makeButton(
        QStringLiteral("Anza Safari Yako"), ButtonVariant::Filled, QStringLiteral("arrow_forward"));
    m_start->setObjectName(QStringLiteral("startButton"));
    // Right-to-left direction puts the arrow icon behind the text instead of before it.
    m_start->setLayoutDirection(Qt::RightToLeft);
    m_start->setMinimumHeight(52);
    connect(m_start, &QPushButton::clicked, this, [this] { _start(); });
    lowerLayout->addWidget(m_start);
    m_haveAccount = makeButton(QStringLiteral("Nina Akaunti Tayari"), ButtonVariant::Outlined);
    m_haveAccount->setObjectName(QStringLiteral("haveAccountButton"));
    m_haveAccount->setMinimumHeight(52);
    connect(m_haveAccount, &QPushButton::clicked, this, [this] { _haveAccount(); });
    lowerLayout->addWidget(m_haveAccount);
    column->addWidget(lower, 45);

    // Entrance: the cards (900 ms, the grid fading in over the first 40 %),
    // then the lower panel rising from 60 % of its height below (600 ms).
    auto* gridFade = new QGraphicsOpacityEffect(grid);
    grid->setGraphicsEffect(gridFade);
    auto* lowerFade = new QGraphicsOpacityEffect(lower);
    // Hides the lower panel during the 900 ms of the cards, since its own animation does not begin
    // until they are done.
    lowerFade->setOpacity(0);
    lower->setGraphicsEffect(lowerFade);
    auto* cardsCtrl = new QVariantAnimation(page);
    cardsCtrl->setStartValue(0.0);
    cardsCtrl->setEndValue(1.0);
    cardsCtrl->setDuration(900);
    connect(cardsCtrl, &QVariantAnimation::valueChanged, grid, [grid, gridFade](const QVariant& v) {
        const qreal t = v.toReal();
        grid->setProgress(t);
        // Reaches full opacity at t = 0.4 and is held there by the min. At t = 0.2 the input is
        // 0.5 and the opacity 0.25.
        gridFade->setOpacity(QEasingCurve(QEasingCurve::InQuad).valueForProgress(std::min(1.0, t / 0.4)));
    });
    auto* bottomCtrl = new QVariantAnimation(page);
    bottomCtrl->setStartValue(0.0);
    bottomCtrl->setEndValue(1.0);
    bottomCtrl->setDuration(600);
    connect(bottomCtrl, &QVariantAnimation::valueChanged, lower,
        [lower, lowerLayout, lowerFade](const QVariant& v) {
            const qreal t = v.toReal();
            const qreal rise = 1.0 - QEasingCurve(QEasingCurve::OutCubic).valueForProgress(t);
            // The panel's own position is set by the column layout, so the content is moved
            // through its top margin instead. With a height of 400 and t = 0.5, rise is 0.125 and
            // the margin 20 + 30 = 50; at t = 1 it is back to the regular 20.
            lowerLayout->setContentsMargins(24, 20 + qRound(0.6 * lower->height() * rise), 24, 24);
            lowerFade->setOpacity(QEasingCurve(QEasingCurve::InQuad).valueForProgress(t));
        });
    connect(cardsCtrl, &QVariantAnimation::finished, bottomCtrl, [bottomCtrl] { bottomCtrl->start(); });
    // A grid starts at progress 1, with the cards in place. Setting the start state by hand before
    // the run avoids showing them there for a moment.
    grid->setProgress(0);
    gridFade->setOpacity(0);
    cardsCtrl->start();
    return page;
}

// Puts the featured picture beside the text column at 11 to 9 of the width. The picture, the shade
// and the texts are nested as parent and child, so each paints over the one before.
QWidget* WelcomePage::_buildDesktop()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("desktopLayout"));
    auto* row = new QHBoxLayout(page);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto* left = new NavyPanel(false);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(28, 28, 28, 28);
    m_featuredPicture = new CrossFadePicture;
    m_featuredPicture->setObjectName(QStringLiteral("featuredPicture"));
    m_featuredPicture->setRadius(24);
    // Starts from the current index with no fade, so a switch of layout goes on with the card
    // whose turn it is.
    m_featuredPicture->setPicture(
        m_pictures[static_cast<std::size_t>(m_featured)], std::chrono::milliseconds(0));
    auto* shadeHolder = new QVBoxLayout(m_featuredPicture);
    shadeHolder->setContentsMargins(0, 0, 0, 0);
    auto* shade = new FootShade;
    shadeHolder->addWidget(shade);
    auto* overlay = new QVBoxLayout(shade);
    overlay->setContentsMargins(28, 28, 28, 28);
    auto* badge = new QLabel(QStringLiteral("<span style=\"color:%1\">★</span>&nbsp; <b>1,000+ </b>"
                                            "wafanyabiashara wanaiamini Tendaro")
                                 .arg(color::css(color::kAmber)));
    badge->setTextFormat(Qt::RichText);
    badge->setStyleSheet(
        QStringLiteral("background: %1; color: %2; border-radius: 16px; padding: 7px 14px; font-size: 13px;")
            .arg(color::css(color::kWhite), color::css(color::kNavy)));
    overlay->addWidget(badge, 0, Qt::AlignLeft | Qt::AlignTop);
    overlay->addStretch(1);
    auto* foot = new QHBoxLayout;
    auto* texts = new QVBoxLayout;
    m_featuredLabel = makeText({}, 30, QFont::ExtraBold, color::kWhite);
    m_featuredLabel->setObjectName(QStringLiteral("featuredLabel"));
    m_featuredPlace = makeText({}, 15, QFont::Normal, color::withAlpha(color::kWhite, 0xBF));
    texts->addWidget(m_featuredLabel);
    texts->addWidget(m_featuredPlace);
    foot->addLayout(texts, 1);
    m_bars = new QWidget;
    // Room for four wide bars and three gaps, 106 pixels. What is drawn takes 22 + 3 * 8 + 3 * 6 =
    // 64 of them, set against the right edge.
    m_bars->setFixedSize(4 * 22 + 3 * 6, 8);
    // The bars are a plain QWidget without a paint method of its own; eventFilter of this page
    // draws them.
    m_bars->installEventFilter(this);
    foot->addWidget(m_bars, 0, Qt::AlignBottom);
    overlay->addLayout(foot);
    m_featuredPicture->setFallback(
        [](QPainter& p, const QRectF& r) { p.fillRect(r, withAlpha(color::kNavy, 0.3)); });
    leftLayout->addWidget(m_featuredPicture);
    row->addWidget(left, 11);

    auto* right = new QScrollArea;
    right->setFrameShape(QFrame::NoFrame);
    // The inner widget fills the viewport, which lets the stretches centre the column when there
    // is height to spare; in a low window it scrolls instead.
    right->setWidgetResizable(true);
    auto* rightInner = new QWidget;
    auto* rightCentre = new QHBoxLayout(rightInner);
    auto* column = new QWidget;
    column->setMaximumWidth(440);
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setSpacing(14);
    columnLayout->addStretch(1);
    const QString fullLogo = assetPath(QStringLiteral("assets/logo_full.png"));
    if (QFileInfo::exists(fullLogo)) {
        auto* logo = new QLabel;
        logo->setPixmap(QPixmap(fullLogo).scaledToHeight(56, Qt::SmoothTransformation));
        columnLayout->addWidget(logo, 0, Qt::AlignLeft);
    } else {
        columnLayout->addWidget(new TendaroLogo(TendaroLogo::Spec{26, 48, 12, false}), 0, Qt::AlignLeft);
    }
    columnLayout->addSpacing(8);
    columnLayout->addWidget(
        makeText(QStringLiteral("Simamia biashara yako kwa urahisi."), 32, QFont::ExtraBold, color::kNavy));
    columnLayout->addWidget(makeText(
        QStringLiteral("Jiunge na maelfu ya wafanyabiashara Tanzania wanaosimamia biashara zao kwa Tendaro."),
        15, QFont::Normal, color::kMutedInk));
    columnLayout->addSpacing(6);
    for (const char* point : {"Mauzo, stock na risiti sehemu moja",
             "Madeni ya wateja na faida halisi ya kila siku", "Simu na kompyuta zinasawazishwa zenyewe"}) {
        auto* line = new QHBoxLayout;
        line->setSpacing(10);
        line->addWidget(new IconView(QStringLiteral("check_circle"), 20, color::of(color::kGreen)));
        line->addWidget(makeText(QString::fromUtf8(point), 14, QFont::Medium, color::kInk), 1);
        columnLayout->addLayout(line);
    }
    columnLayout->addSpacing(12);
    m_start = makeButton(
        QStringLiteral("Anza Safari Yako"), ButtonVariant::Filled, QStringLiteral("arrow_forward"));
    m_start->setObjectName(QStringLiteral("startButton"));
    m_start->setLayoutDirection(Qt::RightToLeft);
    m_start->setMinimumHeight(52);
    connect(m_start, &QPushButton::clicked, this, [this] { _start(); });
    columnLayout->addWidget(m_start);
    m_haveAccount = makeButton(QStringLiteral("Nina Akaunti Tayari"), ButtonVariant::Outlined);
    m_haveAccount->setObjectName(QStringLiteral("haveAccountButton"));
    m_haveAccount->setMinimumHeight(52);
    connect(m_haveAccount, &QPushButton::clicked, this, [this] { _haveAccount(); });
    columnLayout->addWidget(m_haveAccount);
    columnLayout->addStretch(1);
    if (m_context.settings && !m_context.settings->siteUrl().isEmpty()) {
        auto* site = makeText(m_context.settings->siteUrl(), 12, QFont::Normal, color::kFaintInk);
        site->setAlignment(Qt::AlignHCenter);
        columnLayout->addWidget(site);
    }
    rightCentre->addWidget(column);
    right->setWidget(rightInner);
    auto* rightBox = new QWidget;
    auto* rightBoxLayout = new QVBoxLayout(rightBox);
    rightBoxLayout->setContentsMargins(0, 0, 0, 0);
    rightBoxLayout->addWidget(right);
    row->addWidget(rightBox, 9);

    // Both labels were created empty; they take their first text from the same index as the
    // picture above.
    m_featuredLabel->setText(cards()[static_cast<std::size_t>(m_featured)].label);
    m_featuredPlace->setText(cards()[static_cast<std::size_t>(m_featured)].place);
    // useLayout keeps, adds and later deletes the widget returned by wrap, so that one has to be
    // handed back, not page.
    return DUI::wrap(page);
}

// Steps 0, 1, 2, 3 and back to 0. The index also advances in the narrow layout, where there is
// nothing to update. The one null check covers the labels and bars too, since _buildDesktop sets
// all four and useLayout clears them together.
void WelcomePage::tick()
{
    if (isRouteClosed(this)) {
        return;
    }
    m_featured = (m_featured + 1) % 4;
    if (m_featuredPicture) {
        const auto index = static_cast<std::size_t>(m_featured);
        m_featuredPicture->setPicture(m_pictures[index], std::chrono::milliseconds(900));
        m_featuredLabel->setText(cards()[index].label);
        m_featuredPlace->setText(cards()[index].place);
        m_bars->update();
    }
}

// Draws the position bars on behalf of m_bars when it gets a paint event, which tick requests
// through update().
bool WelcomePage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_bars && event->type() == QEvent::Paint) {
        QPainter p(m_bars);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // Works from the right edge leftwards, last card first. With card 1 featured, the bars
        // start at x = 98, 84, 56 and 42 for cards 3, 2, 1 and 0; the wide one pushes those to its
        // left further along.
        qreal x = m_bars->width();
        for (int i = 3; i >= 0; --i) {
            const bool on = i == m_featured;
            const qreal w = on ? 22 : 8;
            x -= w;
            p.setBrush(on ? color::of(color::kAmber) : withAlpha(color::kWhite, 0.54));
            p.drawRoundedRect(QRectF(x, 0, w, 6), 3, 3);
            x -= 6;
        }
        // Ends the paint event here, so it does not go on to the widget itself.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Takes over the page it is given: it goes to the navigator or, when there is none, is deleted
// here so that it does not leak. Both callers leave this screen's members alone afterwards, as the
// screen has been replaced by then.
void WelcomePage::replaceWith(QWidget* page)
{
    Navigator* navigator = Navigator::of(this);
    if (!navigator) {
        delete page;
        return;
    }
    auto replacing = navigator->replace(page);
    Q_UNUSED(replacing);
}

// Decides by the window's width at the moment of the click. A wide window skips the onboarding
// page, so onboarding is marked complete here before registration opens; a narrow one goes through
// OnboardingPage and nothing is marked yet.
void WelcomePage::_start()
{
    if (windowWidth(this) >= breakpoint::kDesktop) {
        if (m_context.auth) {
            m_context.auth->completeOnboarding();
        }
        replaceWith(new RegisterPage(m_context));
        return;
    }
    replaceWith(new OnboardingPage(m_context));
}

// Marks onboarding as complete even when no navigator is found and the screen therefore stays.
void WelcomePage::_haveAccount()
{
    if (m_context.auth) {
        m_context.auth->completeOnboarding();
    }
    Navigator* navigator = Navigator::of(this);
    if (!navigator) {
        return;
    }
    // The sign-in screen is reached by its name; it takes this one's place.
    auto signIn = navigator->pushNamed(QStringLiteral("/login"));
    Q_UNUSED(signIn);
    // This page is closed only after another one has become current. If the push brought nothing
    // to the front, it stays open and the user is not left without a screen.
    if (navigator->currentPage() != this) {
        navigator->close(this);
    }
}

} // namespace tendaro::auth
