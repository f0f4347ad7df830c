/*
 * Shows three introduction slides in a pager, with a glowing background behind them and a text
 * panel below, and then leads to registration. The next button only moves the pager; the pager's
 * pageChanged signal reaches onPage(), which takes over the index, starts the glow's move,
 * refreshes the panel and plays the text entrance. The skip button, and the next button on the
 * last slide, both end in _finish(), which acts once.
 */
#include "features/auth/onboarding_page.h"

#include "core/state/auth_state.h"
#include "core/theme/colors.h"
#include "core/widgets/animation.h"
#include "core/widgets/buttons.h"
#include "core/widgets/icon_view.h"
#include "core/widgets/navigator.h"
#include "features/auth/register_page.h"
#include "features/auth/registration_parts.h"
#include "widgets/page_view.h"
#include "widgets/tendaro_logo.h"

#include <QGraphicsEffect>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadialGradient>
#include <QVBoxLayout>

#include <algorithm>

namespace tendaro::auth {

using namespace ui;
using namespace std::chrono_literals;

namespace {

// On a wider window the column stops growing here, while the background is painted by the page
// itself and still fills the whole width.
constexpr int kMaxContentWidth = 520;

// One slide's picture inside a phone frame, with the floating chip.
class PhoneStage : public QWidget
{
public:
    // The picture is fetched once here rather than on each paint. The size asked for has nearly
    // the frame's proportions: 540 / 1150 is about 0.47, the factor paintEvent() uses for the
    // width.
    PhoneStage(const OnboardingSlide& slide, QWidget* parent = nullptr)
        : QWidget(parent)
        , m_slide(slide)
        , m_picture(authPicture(slide.picture, QSize(540, 1150)))
    {
        setObjectName(QStringLiteral("phoneStage"));
    }

protected:
    // All measures follow from the phone's height. A widget 400 wide and 528 high gives h = 500, w
    // = 235 and a stage of 305; the stage then starts at 47.5 and the phone at 82.5, which leaves
    // 35 on either side of the phone within the stage.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const qreal h = OnboardingPage::phoneHeightFor(height());
        const qreal w = 0.47 * h;
        const qreal stageWidth = 70 + w;
        const qreal left = (width() - stageWidth) / 2;
        const qreal top = (height() - h) / 2;
        const QRectF frame(left + 35, top, w, h);

        // Shadow, body and border of the phone.
        p.setPen(Qt::NoPen);
        // Six faint layers make a soft shadow. The outermost is grown by 6 and lowered by 18, the
        // innermost grown by 1 and lowered by 3, so the shade is deepest where they overlap and
        // fades outwards and downwards.
        for (int i = 6; i >= 1; --i) {
            p.setBrush(color::of(color::kBlack, 14));
            p.drawRoundedRect(frame.translated(0, i * 3).adjusted(-i, -i, i, i), 0.13 * w + i, 0.13 * w + i);
        }
        p.setBrush(color::of(color::kPhoneBody));
        p.setPen(QPen(color::of(color::kWhite, qRound(255 * 0.16)), 1));
        p.drawRoundedRect(frame, 0.13 * w, 0.13 * w);
        const QRectF screen = frame.adjusted(5, 5, -5, -5);
        QPainterPath clip;
        clip.addRoundedRect(screen, 0.11 * w, 0.11 * w);
        p.save();
        p.setClipPath(clip);
        p.fillRect(screen, Qt::white);
        if (!m_picture.isNull()) {
            // The picture is scaled to cover the screen and anchored at its top: extra width is
            // cut equally on both sides, extra height only at the bottom.
            const QSizeF scaled
                = QSizeF(m_picture.size()).scaled(screen.size(), Qt::KeepAspectRatioByExpanding);
            p.drawImage(QRectF(screen.center().x() - scaled.width() / 2, screen.top(), scaled.width(),
                            scaled.height()),
                m_picture);
        }
        // Drops the rounded clip before the chip is drawn, since the chip reaches beyond the phone
        // and would be cut off.
        p.restore();

        // The chip at the stage's right edge, 0.16 H above its foot.
        QFont chipFont = font();
        chipFont.setPixelSize(12);
        chipFont.setWeight(QFont::Bold);
        const QFontMetrics fm(chipFont);
        // Left padding, icon box, gap, text and right padding: a text 130 wide gives a chip of
        // 186.
        const qreal chipW = 10 + 26 + 8 + fm.horizontalAdvance(m_slide.chip) + 12;
        const qreal chipH = 40;
        // The chip ends 24 past the stage, and the phone ends 35 inside it, so the chip juts out
        // 59 beyond the phone's right side.
        const QRectF chip(left + stageWidth - chipW + 24, top + h - 0.16 * h - chipH, chipW, chipH);
        p.setPen(Qt::NoPen);
        p.setBrush(color::of(color::kBlack, 40));
        p.drawRoundedRect(chip.translated(0, 4), 12, 12);
        p.setBrush(Qt::white);
        p.drawRoundedRect(chip, 12, 12);
        const QRectF iconBox(chip.left() + 10, chip.top() + 7, 26, 26);
        QColor faint = color::of(color::kAmber);
        faint.setAlpha(40);
        p.setBrush(faint);
        p.drawRoundedRect(iconBox, 7, 7);
        paintIcon(p, iconBox, m_slide.icon, 16, color::of(color::kDarkAmber));
        p.setFont(chipFont);
        p.setPen(color::of(color::kNavy));
        p.drawText(QRectF(iconBox.right() + 8, chip.top(), chipW, chipH), Qt::AlignLeft | Qt::AlignVCenter,
            m_slide.chip);
    }

private:
    OnboardingSlide m_slide;
    QImage m_picture;
};

} // namespace

// The list is built on the first call and lives until the program ends, so references into it stay
// valid. The last value of a slide is the glow's centre, with -1 for the left or top edge, 0 for
// the middle and 1 for the right or bottom edge.
const std::array<OnboardingSlide, 3>& OnboardingPage::slides()
{
    static const std::array<OnboardingSlide, 3> list{{
        {QStringLiteral("assets/onboarding/ob_dashboard.jpg"), QStringLiteral("DASHIBODI"),
            QStringLiteral("Simamia biashara yako\nkidigitali kwa simu"),
            QStringLiteral(
                "Mauzo ya leo, faida na thamani ya stock — vyote kwenye skrini moja, popote ulipo."),
            QStringLiteral("trending_up"), QStringLiteral("Mauzo yamepanda leo"), QPointF(0.9, -0.7)},
        {QStringLiteral("assets/onboarding/ob_mauzo.jpg"), QStringLiteral("MAUZO & MADENI"),
            QStringLiteral("Kila mauzo na deni\nkwenye rekodi"),
            QStringLiteral("Uza kwa sekunde, toa risiti ya PDF, fuatilia madeni ya wateja na stock "
                           "inayokaribia kuisha."),
            QStringLiteral("receipt_long"), QStringLiteral("Risiti ya PDF papo hapo"), QPointF(-0.9, -0.5)},
        {QStringLiteral("assets/onboarding/ob_notif.jpg"), QStringLiteral("WAUZAJI WENGI"),
            QStringLiteral("Jua kila muuzaji anachouza,\nhata ukiwa mbali"),
            QStringLiteral(
                "Ongeza wauzaji wako, weka ruhusa za kila mmoja, na upate taarifa kila mauzo yanapofanyika."),
            QStringLiteral("notifications_active"), QStringLiteral("Taarifa kila mauzo"), QPointF(0.8, -0.3)},
    }};
    return list;
}

// Draws its widget faded and lowered by `offset` pixels without moving it in
// the layout, so the panel keeps its size while the text settles.
class RiseInEffect : public QGraphicsEffect
{
public:
    using QGraphicsEffect::QGraphicsEffect;

    qreal opacity() const { return m_opacity; }
    qreal offset() const { return m_offset; }
    // The bounding rectangle depends on the offset, so Qt has to be told that it changed before
    // the repaint; otherwise lowered text could be clipped or leave traces.
    void setState(qreal opacity, qreal offset)
    {
        m_opacity = opacity;
        m_offset = offset;
        updateBoundingRect();
        update();
    }

    QRectF boundingRectFor(const QRectF& rect) const override
    {
        // Covers both the resting place and the lowered one, so the area stays large enough for
        // the whole way between them.
        return rect.united(rect.translated(0, m_offset));
    }

protected:
    void draw(QPainter* painter) override
    {
        if (m_opacity <= 0) {
            return;
        }
        // At rest the widget is drawn directly, without the detour over a pixmap.
        if (m_opacity >= 1 && m_offset == 0) {
            drawSource(painter);
            return;
        }
        QPoint origin;
        // The pixmap holds the unshifted source without padding; `origin` says where it belongs,
        // and the offset is added when it is drawn.
        const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &origin, QGraphicsEffect::NoPad);
        painter->save();
        painter->setOpacity(painter->opacity() * m_opacity);
        painter->drawPixmap(QPointF(origin) + QPointF(0, m_offset), pixmap);
        painter->restore();
    }

private:
    qreal m_opacity = 1;
    qreal m_offset = 0;
};

// Keeps 28 pixels free around the phone within fixed limits: 528 gives 500, 700 gives 560. Below
// 188 the phone stays 160 high, even if that is more than the space left.
qreal OnboardingPage::phoneHeightFor(qreal available)
{
    return std::clamp(available - 28, 160.0, 560.0);
}

OnboardingPage::OnboardingPage(const ScreenContext& context, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , m_glow(slides()[0].glow)
{
    setObjectName(QStringLiteral("OnboardingPage"));
    // Runs from 0 to 1 as the share of the way between m_glowFrom and m_glowTo. It starts at 1
    // because the glow already stands at the first slide's place.
    m_glowMove = new AnimatedValue(1, this);
    connect(m_glowMove, &AnimatedValue::changed, this, [this](qreal t) {
        m_glow = m_glowFrom + (m_glowTo - m_glowFrom) * t;
        update();
    });

    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* column = new QWidget;
    column->setMaximumWidth(kMaxContentWidth);
    outer->addWidget(column);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(20, 16, 20, 20);
    layout->setSpacing(12);

    auto* top = new QHBoxLayout;
    top->addWidget(new TendaroLogo(TendaroLogo::Spec{14, 30, 8, true}));
    top->addStretch(1);
    m_skip = makeButton(QStringLiteral("Ruka"), ButtonVariant::Text);
    m_skip->setObjectName(QStringLiteral("skipButton"));
    m_skip->setProperty("tdrInk", color::of(color::kWhite, qRound(255 * 0.7)));
    // The button is faded rather than hidden, so it keeps its place and the top row does not
    // change its height.
    auto* skipEffect = new QGraphicsOpacityEffect(m_skip);
    m_skip->setGraphicsEffect(skipEffect);
    m_skipOpacity = new AnimatedValue(1, this);
    connect(m_skipOpacity, &AnimatedValue::changed, skipEffect, &QGraphicsOpacityEffect::setOpacity);
    connect(m_skip, &QPushButton::clicked, this, [this] { _finish(); });
    top->addWidget(m_skip);
    layout->addLayout(top);

    m_pager = new PageView;
    m_pager->setObjectName(QStringLiteral("pager"));
    m_pager->setBuilder([](int index) { return new PhoneStage(slides()[static_cast<std::size_t>(index)]); },
        static_cast<int>(slides().size()));
    connect(m_pager, &PageView::pageChanged, this, [this](int page) { onPage(page); });
    layout->addWidget(m_pager, 1);

    auto* panel = new QWidget;
    panel->setObjectName(QStringLiteral("infoPanel"));
    panel->setStyleSheet(
        QStringLiteral("#infoPanel { background: %1; border-radius: 28px; }").arg(color::css(color::kWhite)));
    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(22, 22, 22, 22);
    panelLayout->setSpacing(10);
    m_text = new QWidget;
    m_text->setObjectName(QStringLiteral("slideText"));
    auto* textLayout = new QVBoxLayout(m_text);
    textLayout->setContentsMargins(0, 0, 0, 0);
    textLayout->setSpacing(10);
    // The effect sits on the container, so tag, title and text fade and rise as one block while
    // the dots and the button below stay still.
    m_textEffect = new RiseInEffect(m_text);
    m_text->setGraphicsEffect(m_textEffect);
    m_tag = makeText({}, 11, QFont::ExtraBold, color::kDarkAmber);
    m_tag->setObjectName(QStringLiteral("tag"));
    m_tag->setWordWrap(false);
    m_tag->setStyleSheet(QStringLiteral("background: %1; border-radius: 10px; padding: 4px 10px;")
                             .arg(color::css(color::kAmberTint)));
    QFont tagFont = m_tag->font();
    tagFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
    m_tag->setFont(tagFont);
    textLayout->addWidget(m_tag, 0, Qt::AlignLeft);
    m_title = makeText({}, 22, QFont::ExtraBold, color::kNavy);
    m_title->setObjectName(QStringLiteral("slideTitle"));
    textLayout->addWidget(m_title);
    m_body = makeText({}, 14, QFont::Normal, color::kMutedInk);
    textLayout->addWidget(m_body);
    panelLayout->addWidget(m_text);
    auto* foot = new QHBoxLayout;
    PageDots::Style dotStyle;
    dotStyle.activeWidth = 22;
    dotStyle.inactiveWidth = 7;
    dotStyle.height = 7;
    dotStyle.radius = 3.5;
    dotStyle.active = color::of(color::kAmber);
    dotStyle.inactive = color::of(color::kPageDotIdle);
    dotStyle.duration = 250ms;
    m_dots = new PageDots(dotStyle);
    m_dots->setCount(static_cast<int>(slides().size()));
    foot->addWidget(m_dots, 0, Qt::AlignVCenter);
    foot->addStretch(1);
    m_next = makeButton(QStringLiteral("Endelea"), ButtonVariant::Filled, QStringLiteral("arrow_forward"));
    m_next->setObjectName(QStringLiteral("nextButton"));
    // Puts the arrow after the text instead of before it.
    m_next->setLayoutDirection(Qt::RightToLeft);
    m_next->setFixedHeight(50);
    m_next->setMinimumWidth(150);
    connect(m_next, &QPushButton::clicked, this, [this] { _next(); });
    foot->addWidget(m_next);
    panelLayout->addLayout(foot);
    layout->addWidget(panel);

    // Has to come last, as it writes to the labels, dots and buttons created above.
    refresh();
}

void OnboardingPage::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), color::of(color::kDeepNavy));
    const qreal shorter = std::min(width(), height());
    // Turns the glow's relative centre into pixels: on a page of 390 by 800, the point (0.9, -0.7)
    // lands at 370.5 and 120, with a radius of 429. The amber is translucent, so the plain fill
    // above shows through it.
    const QPointF centre(width() / 2.0 * (1 + m_glow.x()), height() / 2.0 * (1 + m_glow.y()));
    QRadialGradient glow(centre, 1.1 * shorter);
    QColor amber = color::of(color::kAmber);
    amber.setAlphaF(0.22);
    glow.setColorAt(0, amber);
    glow.setColorAt(0.45, color::of(color::kNavy));
    glow.setColorAt(1, color::of(color::kDeepNavy));
    p.fillRect(rect(), glow);
}

void OnboardingPage::onPage(int page)
{
    // A repeated report of the current page must not restart the animations.
    if (page == m_index) {
        return;
    }
    m_index = page;
    // Starts from where the glow is now, not from the old slide's place, so a page change during a
    // move causes no jump. Both ends are set before the animation is touched, because its handler
    // reads them.
    m_glowFrom = m_glow;
    m_glowTo = slides()[static_cast<std::size_t>(page)].glow;
    m_glowMove->setValue(0);
    m_glowMove->animateTo(1, 500ms);
    refresh();
    playTextEntrance();
}

qreal OnboardingPage::textOpacity() const
{
    return m_textEffect->opacity();
}

qreal OnboardingPage::textOffset() const
{
    return m_textEffect->offset();
}

// Starts the text invisible and lowered by a share of its height, then raises it: at t = 0.5 it is
// half opaque with half of the drop left.
void OnboardingPage::playTextEntrance()
{
    // Two entrances running at once would both write to the same effect, so the earlier one is
    // ended first.
    if (m_textEntrance) {
        m_textEntrance->stop(); // deletes itself
    }
    m_textEffect->setState(0, kTextRise * m_text->height());
    // The height is read anew at each step, so the drop still fits if the new text changes the
    // block's size.
    m_textEntrance = animate(this, kTextEntrance, Curve::EaseOutCubic,
        [this](qreal t) { m_textEffect->setState(t, kTextRise * m_text->height() * (1 - t)); });
}

// Derives the whole panel from m_index, so it works in both directions: going back from the last
// slide restores the skip button and the next button's usual look.
void OnboardingPage::refresh()
{
    const OnboardingSlide& slide = slides()[static_cast<std::size_t>(m_index)];
    m_tag->setText(slide.tag);
    m_title->setText(slide.title);
    m_body->setText(slide.body);
    m_dots->setCurrent(m_index);
    const bool last = _isLast();
    // Fading alone would leave an invisible button that still takes clicks.
    m_skip->setEnabled(!last);
    m_skipOpacity->animateTo(last ? 0 : 1, 200ms);
    m_next->setText(last ? QStringLiteral("Anza Sasa") : QStringLiteral("Endelea"));
    setButtonVariant(m_next, last ? ButtonVariant::Amber : ButtonVariant::Filled);
}

void OnboardingPage::_next()
{
    if (_isLast()) {
        _finish();
        return;
    }
    // m_index is left alone here; it follows when the pager reports the new page to onPage().
    m_pager->animateToPage(m_index + 1, 420ms, Curve::EaseInOutCubic);
}

void OnboardingPage::_finish()
{
    // Two buttons lead here and either can be pressed again before the page is gone; the flag
    // keeps a second registration screen from being opened.
    if (m_finished) {
        return;
    }
    m_finished = true;
    // Without an auth state there is nothing to record, but the user still moves on to
    // registration.
    if (m_context.auth) {
        m_context.auth->completeOnboarding();
    }
    Navigator* navigator = Navigator::of(this);
    if (!navigator) {
        return;
    }
    // Registration takes this page's place instead of lying on top of it. The returned value is
    // not awaited, as nothing here depends on how that screen ends.
    auto replacing = navigator->replace(new RegisterPage(m_context));
    Q_UNUSED(replacing);
}

} // namespace tendaro::auth
