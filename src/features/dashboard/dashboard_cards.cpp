/*
 * Builds and paints the pieces of the dashboard: cards for figures, notes, sales, stock and
 * advice, action tiles and a role chip. The cards whose content changes create their child widgets
 * once in the constructor; later calls to their update() push new values into those children or
 * rebuild the rows. User actions leave through callbacks given at construction, and nothing here
 * loads or stores data. An eye button reports its click and no more: the caller decides whether
 * amounts show and passes that back through the next update(). The text getters read the child
 * widgets, so they return what is on screen rather than a separate copy.
 */
#include "features/dashboard/dashboard_cards.h"

#include "core/reports/report_data.h"
#include "core/theme/colors.h"
#include "core/theme/fonts.h"
#include "core/theme/theme.h"
#include "core/widgets/animation.h"
#include "core/widgets/icon_view.h"
#include "core/widgets/labels.h"
#include "core/widgets/text_fit.h"
#include "widgets/empty_illustration.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadialGradient>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tendaro::dashboard {

using namespace ui;

namespace {

// Shared by the white cards' style sheet and by the cards that paint their own rounded shape, so
// both kinds keep matching corners.
constexpr int kCardRadius = 16;
constexpr std::chrono::milliseconds kBarAnimation{400};
constexpr std::chrono::milliseconds kHoverAnimation{160};
// Pixels a quick action tile rises under the pointer. The same amount is kept free above the tile
// at rest, so a tile 78 high has a body 76 high. place() casts it to int, so it should stay a
// whole number.
constexpr qreal kLift = 2;
// More characters than one line of the widest card can show.
constexpr int kNoteLineCharacters = 500;

// A white rounded card with a thin border, styled by its object name.
void styleWhiteCard(QFrame* frame, const QString& name)
{
    // The object name is the style sheet's selector. With "#name" the border and background apply
    // to this frame and do not spread to the labels inside it; renaming the frame afterwards would
    // lose the style.
    frame->setObjectName(name);
    // The first arg() call fills %1 to %3 in one pass, which leaves %4 as the lowest marker for
    // the radius in the second call.
    frame->setStyleSheet(QStringLiteral("#%1 { background: %2; border: 1px solid %3; border-radius: %4px; }")
                             .arg(name, color::css(color::kWhite), color::css(color::kDivider))
                             .arg(kCardRadius));
}

// A frame that calls `onTap` when clicked.
class TapFrame : public QFrame
{
public:
    // The callback may be empty; the release handler tests it before calling.
    explicit TapFrame(std::function<void()> onTap, QWidget* parent = nullptr)
        : QFrame(parent)
        , m_onTap(std::move(onTap))
    {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        QFrame::mouseReleaseEvent(event);
        // Qt sends the release to the widget that got the press, even when the pointer has left
        // it. The rect() test therefore lets the user cancel a click by sliding off before letting
        // go.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap) {
            m_onTap();
        }
    }

private:
    std::function<void()> m_onTap;
};

// A label that never forces its layout wider: the Ignored policy and the minimum width of 1 let a
// long text shrink with the column. Nothing is cut with an ellipsis here; a caller that wants one
// uses setElided().
QLabel* elidingLabel(const QString& text, qreal size, QFont::Weight weight, QRgb ink)
{
    auto* label = textLabel(text, size, weight, ink);
    label->setMinimumWidth(1);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

// Sets a label's text cut with an ellipsis to its width; the full text stays
// as its accessible name.
void setElided(QLabel* label, const QString& text, int width)
{
    // The full text must live somewhere other than text(), because every later cut has to start
    // from it. Cutting an already cut text would not bring the lost letters back when the label
    // grows.
    label->setAccessibleName(text);
    // The floor of 8 covers a label that has no real width yet, where the given width can be zero.
    label->setText(label->fontMetrics().elidedText(text, Qt::ElideRight, std::max(width, 8)));
}

} // namespace

// ---- amounts scaled to fit ---------------------------------------------------------------

// An amount and its currency word on one line, scaled down as a whole when
// the width is too small.
class ScaledAmount : public QWidget
{
public:
    ScaledAmount(qreal amountSize, qreal currencySize, QRgb currencyInk, QWidget* parent = nullptr)
        : QWidget(parent)
        , m_amountFont(styleFont(amountSize, QFont::Bold))
        , m_currencyFont(styleFont(currencySize, QFont::DemiBold))
        , m_currencyInk(color::of(currencyInk))
    {
        // The height is fixed by sizeHint(), while the width may go down to 1 pixel. paintEvent()
        // then shrinks the drawing, so a large amount does not push its neighbours aside.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setMinimumWidth(1);
    }
    void set(const QString& amount, const QColor& ink)
    {
        m_amount = amount;
        m_ink = ink;
        // Painted, so screen readers get the figure from here.
        setAccessibleName(amount + QStringLiteral(" TZS"));
        // A new amount has a new natural width, so the layout must ask for sizeHint() again. The
        // repaint is requested separately because a change of colour alone leaves the geometry as
        // it was.
        updateGeometry();
        update();
    }
    QString amount() const { return m_amount; }
    QColor ink() const { return m_ink; }
    QSize sizeHint() const override
    {
        // Rounded up so that a widget given its full hint is never narrower than the text: a
        // natural width of 120.3 asks for 121 and is drawn at scale 1.
        return {static_cast<int>(std::ceil(naturalWidth())), QFontMetrics(m_amountFont).height()};
    }
    QSize minimumSizeHint() const override { return {1, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal natural = naturalWidth();
        // The scale goes down but never above 1. With a natural width of 200 in a widget 150 wide
        // it is 0.75, and in a widget 300 wide it stays 1.
        const qreal scale = natural > width() && natural > 0 ? width() / natural : 1.0;
        // Moves the origin down by the height the scaling saves, so the shrunken text stays at the
        // bottom edge. At scale 0.75 and height 40 the shift is 10. It must come before scale(),
        // or the shift itself would be scaled.
        p.translate(0, height() * (1 - scale));
        p.scale(scale, scale);
        const QFontMetricsF big(m_amountFont);
        p.setFont(m_amountFont);
        p.setPen(m_ink);
        p.drawText(QPointF(0, big.ascent()), m_amount);
        p.setFont(m_currencyFont);
        p.setPen(m_currencyInk);
        // The currency word uses the ascent of the amount's font, not its own, so both stand on
        // one baseline.
        p.drawText(QPointF(big.horizontalAdvance(m_amount) + 6, big.ascent()), QStringLiteral("TZS"));
    }

private:
    qreal naturalWidth() const
    {
        // The 6 is the gap that paintEvent() leaves between the amount and the currency word. The
        // two must change together, or the scale would be worked out for a width other than the
        // one drawn.
        return QFontMetricsF(m_amountFont).horizontalAdvance(m_amount) + 6
            + QFontMetricsF(m_currencyFont).horizontalAdvance(QStringLiteral("TZS"));
    }
    QFont m_amountFont;
    QFont m_currencyFont;
    QColor m_currencyInk;
    QString m_amount;
    QColor m_ink;
};

// ---- painters --------------------------------------------------------------------------

std::vector<QPointF> dotCentres(qreal w, qreal h)
{
    // Stacks the dots from the bottom up, 6 pixels apart, and stops before a dot would reach over
    // the top edge. A height below one dot's diameter gives an empty list, and each further 6
    // pixels of height add one dot.
    std::vector<QPointF> out;
    for (int i = 0;; ++i) {
        const qreal y = h - kDotRadius - 6.0 * i;
        if (y < kDotRadius) {
            break;
        }
        out.emplace_back(w / 2, y);
    }
    return out;
}

// One wave as two joined Bézier pieces. The values a, b and c are the heights at the start, the
// middle and the end, already in pixels, which is why h is not needed; the x positions are
// fractions of w.
WaveCurve waveCurve(qreal w, qreal h, qreal a, qreal b, qreal c)
{
    Q_UNUSED(h);
    // The control points on both sides of the middle point mirror each other, so the two pieces
    // meet without a kink. For w = 100 and b = 50 they are (32, 50) and (68, 54) around (50, 52).
    // Moving one means moving the other.
    return {QPointF(0, a), QPointF(0.21 * w, a - 4), QPointF(0.32 * w, b), QPointF(0.5 * w, b + 2),
        QPointF(0.68 * w, b + 4), QPointF(0.8 * w, (b + c) / 2), QPointF(w, c)};
}

std::array<WaveCurve, 2> waveCurves(qreal w, qreal h)
{
    // Painter y grows downwards, so both waves climb from left to right. At h = 100 the first runs
    // from 87 to 11 and the second, lying below it, from 98 to 31.
    return {waveCurve(w, h, 0.87 * h, 0.64 * h, 0.11 * h), waveCurve(w, h, 0.98 * h, 0.8 * h, 0.31 * h)};
}

void paintDotColumn(QPainter& painter, const QRectF& rect, const QColor& color)
{
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    // The centres are relative to the column's own corner, so the rectangle's top left is added to
    // each when it is drawn.
    for (const QPointF& c : dotCentres(rect.width(), rect.height())) {
        painter.drawEllipse(c + rect.topLeft(), kDotRadius, kDotRadius);
    }
    painter.restore();
}

void paintWaves(QPainter& painter, const QRectF& rect)
{
    const auto curves = waveCurves(rect.width(), rect.height());
    // Paired by index with the curves: the upper wave gets the light ink and the lower one the
    // dark.
    const std::array<QRgb, 2> inks{color::kWaveLight, color::kWaveDark};
    painter.save();
    painter.translate(rect.topLeft());
    // Without this, drawPath() would fill the open curve with whatever brush the caller had set.
    painter.setBrush(Qt::NoBrush);
    for (size_t i = 0; i < curves.size(); ++i) {
        const WaveCurve& w = curves[i];
        QPainterPath path(w.start);
        path.cubicTo(w.c1, w.c2, w.mid);
        path.cubicTo(w.c3, w.c4, w.end);
        painter.setPen(QPen(color::of(inks[i], 150), 2, Qt::SolidLine, Qt::RoundCap));
        painter.drawPath(path);
    }
    painter.restore();
}

// ---- small pieces ------------------------------------------------------------------------

EyeButton::EyeButton(bool shown, bool boxed, bool onDark, QWidget* parent)
    : QAbstractButton(parent)
    , m_shown(shown)
    , m_boxed(boxed)
    , m_onDark(onDark)
{
    setObjectName(QStringLiteral("eyeButton"));
    setCursor(Qt::PointingHandCursor);
    // Depends on m_boxed, which the initialiser list has already set. Called from a constructor,
    // sizeHint() is this class's own version, so an override in a subclass would not be used here.
    setFixedSize(sizeHint());
    setAccessibleName(QStringLiteral("Onyesha kiasi"));
}

// Changes the glyph and nothing else. A click does not flip this state by itself; the owner's next
// update() calls this with the new value.
void EyeButton::setShown(bool shown)
{
    m_shown = shown;
    update();
}

QSize EyeButton::sizeHint() const
{
    return m_boxed ? QSize(36, 36) : QSize(30, 30);
}

void EyeButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_boxed) {
        // The half-pixel inset puts the centre of the 1 pixel pen on pixel centres, which keeps
        // the border sharp and inside the widget: a box 36 wide is outlined from 0.5 to 35.5.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(m_onDark ? color::of(color::kWhite, 50) : color::of(color::kDivider), 1));
        p.setBrush(m_onDark ? color::of(color::kHeroBlue) : color::of(color::kWhite));
        p.drawRoundedRect(box, 10, 10);
    }
    const int size = m_boxed ? 20 : 18;
    const QColor ink = m_onDark ? color::of(color::kWhite) : color::of(color::kMutedInk);
    // The glyph tells the present state, not what a click would do: the open eye stands for
    // amounts that are showing.
    const QPixmap glyph = iconPixmap(m_shown ? u"visibility" : u"visibility_off", size, ink);
    p.drawPixmap(QPointF((width() - size) / 2.0, (height() - size) / 2.0), glyph);
}

// A plain bar put in the place of a hidden amount. Its size is given by the owner and does not
// follow the figure, so its length says nothing about how large the amount is.
HiddenBar::HiddenBar(qreal width, qreal height, QColor color, QWidget* parent)
    : QWidget(parent)
    , m_color(std::move(color))
{
    setObjectName(QStringLiteral("hiddenBar"));
    setFixedSize(static_cast<int>(width), static_cast<int>(height));
}

void HiddenBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(m_color);
    p.drawRoundedRect(rect(), 6, 6);
}

// ---- week bars ---------------------------------------------------------------------------

WeekBars::WeekBars(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("weekBars"));
    for (auto& h : m_heights) {
        // The heights start at 0, so the first setWeek() makes the columns grow from the base
        // line. The widget is the parent of each animation and so owns it.
        h = new AnimatedValue(0, this);
        connect(h, &AnimatedValue::changed, this, [this] { update(); });
    }
    // Until setWeek() runs, every column counts as dotted with height 0, which holds no dots, so
    // just the caption is painted.
    m_dotted.fill(true);
    setFixedSize(sizeHint());
}

QSize WeekBars::sizeHint() const
{
    // Seven columns with six gaps between them. The 20 pixels below hold the caption, which
    // paintEvent() places from kHeight + 4 with a height of 16.
    return {7 * kColumnWidth + 6 * kColumnGap, kHeight + 20};
}

// `today` is an index into the same seven days as `week`; a value outside 0 to 6 highlights no
// column. A day without a value counts as 0.
void WeekBars::setWeek(const WeekSums& week, int today)
{
    m_today = today;
    // Starts at 0, so a week made up of negative sums does not turn one of them into the scale.
    qint64 max = 0;
    for (const auto& v : week) {
        max = std::max(max, v.value_or(0));
    }
    for (int i = 0; i < 7; ++i) {
        const qint64 sum = week[static_cast<size_t>(i)].value_or(0);
        // A day below 1 is drawn as dots instead of a bar. Any day that passes this test makes max
        // at least 1, so the division below cannot be by zero.
        const bool dotted = sum < 1 || max < 1;
        m_dotted[static_cast<size_t>(i)] = dotted;
        // Bars run from just above 6 to 48 pixels: with a best day of 200000, a day of 100000 gets
        // 6 + 42 × 0.5 = 27, and a tiny sale still shows. Dotted days ignore the sums and form a
        // staircase from 12 on the first day to 48 on the last, one more dot each day.
        const qreal target
            = dotted ? 12.0 + 6.0 * i : 6.0 + 42.0 * static_cast<qreal>(sum) / static_cast<qreal>(max);
        AnimatedValue* h = m_heights[static_cast<size_t>(i)];
        // Compared with the target, not the current height, so a refresh with unchanged sums does
        // not restart an animation that is still running.
        if (h->target() != target) {
            h->animateTo(target, kBarAnimation, Curve::EaseOut);
        }
    }
    // Needed even when no height changes. The last day has the target 48 both as a dotted column
    // and as the week's best bar, so it can switch style without an animation to repaint it; the
    // same goes for a change of today's column.
    update();
}

qreal WeekBars::columnHeight(int day) const
{
    // The height at this moment of the animation, not the one it is heading for. `day` must be 0
    // to 6, as the index is not checked.
    return m_heights[static_cast<size_t>(day)]->value();
}

void WeekBars::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 7; ++i) {
        const qreal h = m_heights[static_cast<size_t>(i)]->value();
        // The base line is at kHeight and the column reaches up from it, so an animated height
        // grows upwards.
        const QRectF column(i * (kColumnWidth + kColumnGap), kHeight - h, kColumnWidth, h);
        const bool today = i == m_today;
        if (m_dotted[static_cast<size_t>(i)]) {
            paintDotColumn(p, column, today ? color::of(color::kAmber, 191) : color::of(color::kWeekDots));
        } else {
            p.setPen(Qt::NoPen);
            p.setBrush(today ? color::of(color::kAmber) : color::of(color::kWeekBar));
            p.drawRoundedRect(column, 3, 3);
        }
    }
    p.setFont(styleFont(11, QFont::Medium));
    p.setPen(color::of(color::kWhite, 190));
    p.drawText(
        QRectF(0, kHeight + 4, width(), 16), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("Wiki hii"));
}

// ---- today's sales ------------------------------------------------------------------------

TodaySalesCard::TodaySalesCard(bool large, std::function<void()> onToggle, QWidget* parent)
    : QFrame(parent)
    , m_large(large)
{
    setObjectName(QStringLiteral("todaySalesCard"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 18, 20, 18);
    column->setSpacing(10);
    auto* top = new QHBoxLayout;
    auto* caption
        = textLabel(QStringLiteral("MAUZO YA LEO"), 12, QFont::Bold, color::withAlpha(color::kWhite, 210));
    top->addWidget(caption);
    top->addStretch(1);
    // Starts in the hidden state; update() sets the real one.
    m_eye = new EyeButton(false, true, true, this);
    connect(m_eye, &QAbstractButton::clicked, this, [onToggle] {
        if (onToggle) {
            onToggle();
        }
    });
    top->addWidget(m_eye);
    column->addLayout(top);
    column->addStretch(1);

    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(16);
    auto* left = new QVBoxLayout;
    left->setSpacing(10);
    m_amount = new ScaledAmount(large ? 36 : 30, 14, color::withAlpha(color::kWhite, 200), this);
    m_amount->setObjectName(QStringLiteral("todayAmount"));
    left->addWidget(m_amount);
    // Shares the left column with the amount. update() shows exactly one of the two, and the
    // hidden one takes no room in the layout.
    m_hidden = new HiddenBar(150, 34, color::of(color::kWhite, 46), this);
    left->addWidget(m_hidden, 0, Qt::AlignLeft);
    m_pill = new QFrame(this);
    // update() styles the pill through this name, so the two must match.
    m_pill->setObjectName(QStringLiteral("changePill"));
    auto* pillRow = new QHBoxLayout(m_pill);
    pillRow->setContentsMargins(8, 3, 10, 3);
    pillRow->setSpacing(4);
    m_arrow = new IconView(QStringLiteral("north_east"), 14, color::of(color::kWhite), m_pill);
    pillRow->addWidget(m_arrow);
    m_pillText = textLabel(QString(), 12, QFont::DemiBold, color::kWhite, m_pill);
    pillRow->addWidget(m_pillText);
    left->addWidget(m_pill, 0, Qt::AlignLeft);
    // The stretch gives the amount all the width that the fixed-size week bars leave over; the
    // amount scales itself down when even that is too little.
    bottom->addLayout(left, 1);
    bottom->addStretch(0);
    m_bars = new WeekBars(this);
    bottom->addWidget(m_bars, 0, Qt::AlignBottom);
    column->addLayout(bottom);
    setMinimumHeight(large ? 190 : 170);
}

void TodaySalesCard::update(
    qint64 total, std::optional<double> changePercent, const WeekSums& week, int today, bool showAmounts)
{
    m_eye->setShown(showAmounts);
    // The amount is set even while hidden, so the widget already holds the current figure when a
    // later update() reveals it. Hiding covers this figure alone: the change pill and the week
    // bars stay as they are.
    m_amount->set(fmtTzs(total), color::of(color::kWhite));
    m_amount->setVisible(showAmounts);
    m_hidden->setVisible(!showAmounts);
    // Without a percentage the pill goes away; its old text and colour remain underneath until the
    // next value replaces them.
    m_pill->setVisible(changePercent.has_value());
    if (changePercent) {
        // The direction is told by the arrow and the colour, since the text drops the sign: -12.34
        // becomes "12.3% kuliko jana" on red with the arrow down. Exactly 0 counts as up.
        m_up = *changePercent >= 0;
        m_pillText->setText(
            QString::number(std::abs(*changePercent), 'f', 1) + QStringLiteral("% kuliko jana"));
        m_arrow->setName(m_up ? QStringLiteral("north_east") : QStringLiteral("south_east"));
        m_pill->setStyleSheet(QStringLiteral("#changePill { background: %1; border-radius: 11px; }")
                                  .arg(color::css(m_up ? color::kGreen : color::kRed)));
    }
    m_bars->setWeek(week, today);
    // The card's own update() hides the one from QWidget, so the repaint has to be asked for by
    // its qualified name.
    QWidget::update();
}

QString TodaySalesCard::amountText() const
{
    // isVisibleTo() asks whether the amount would show if the card did, so the answer is right
    // even before the card itself is on screen. A hidden amount reads as an empty string.
    return m_amount->isVisibleTo(this) ? m_amount->amount() : QString();
}

QString TodaySalesCard::pillText() const
{
    return m_pill->isVisibleTo(this) ? m_pillText->text() : QString();
}

void TodaySalesCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The large card is drawn smaller than the widget to leave room for its shadow. The lowest
    // shade sits 3 pixels down, which fits in the 4 left at the bottom.
    const QRectF box
        = QRectF(rect()).adjusted(m_large ? 2 : 0, m_large ? 2 : 0, m_large ? -2 : 0, m_large ? -4 : 0);
    QPainterPath path;
    path.addRoundedRect(box, kCardRadius + 2, kCardRadius + 2);
    if (m_large) {
        // A soft shadow under the card.
        for (int i = 1; i <= 3; ++i) {
            QPainterPath shade;
            shade.addRoundedRect(box.translated(0, i), kCardRadius + 2, kCardRadius + 2);
            p.fillPath(shade, color::of(color::kNavy, 22));
        }
        QLinearGradient gradient(box.topLeft(), box.bottomRight());
        gradient.setColorAt(0, color::of(color::kNavy));
        gradient.setColorAt(0.6, color::of(color::kHeroBlue));
        gradient.setColorAt(1, color::of(color::kHeroBlueLight));
        p.fillPath(path, gradient);
    } else {
        p.fillPath(path, color::of(color::kNavy));
    }
    p.save();
    // The glow, the waves and the amber strip are plain rectangles or reach the edge, so they need
    // the clip to follow the rounded corners.
    p.setClipPath(path);
    if (m_large) {
        // Centred on the top right corner and faded to full transparency at 0.8 of the card's
        // height, so the rest of the filled box is left unchanged.
        QRadialGradient glow(box.topRight(), box.height() * 0.8);
        glow.setColorAt(0, color::of(color::kAmber, 60));
        glow.setColorAt(1, color::of(color::kAmber, 0));
        p.fillRect(box, glow);
    }
    paintWaves(p, QRectF(box.left(), box.bottom() - 100, 220, 100));
    p.fillRect(QRectF(box.left(), box.top(), box.width(), 3), color::of(color::kAmber));
    p.restore();
}

// ---- figure cards --------------------------------------------------------------------------

MetricCard::MetricCard(const QString& label, QRgb accent, std::function<void()> onToggle, QWidget* parent)
    : QFrame(parent)
{
    styleWhiteCard(this, QStringLiteral("metricCard"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 12, 14);
    column->setSpacing(8);
    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    m_dot = new QWidget(this);
    m_dot->setFixedSize(8, 8);
    top->addWidget(m_dot);
    m_label = elidingLabel(label, 13, QFont::DemiBold, color::kMutedInk);
    m_label->setObjectName(QStringLiteral("metricLabel"));
    top->addWidget(m_label, 1);
    // Without a callback there is no eye button, and m_eye stays null. The spacing of 30 then
    // takes the width of the unboxed eye, so cards with and without one keep the same heading
    // layout.
    if (onToggle) {
        m_eye = new EyeButton(false, false, false, this);
        connect(m_eye, &QAbstractButton::clicked, this, [onToggle] { onToggle(); });
        top->addWidget(m_eye);
    } else {
        top->addSpacing(30);
    }
    column->addLayout(top);
    column->addStretch(1);
    m_value = new ScaledAmount(24, 12, color::kFaintInk, this);
    m_value->setObjectName(QStringLiteral("metricValue"));
    column->addWidget(m_value);
    m_hidden = new HiddenBar(90, 22, color::of(color::kHiddenBar), this);
    column->addWidget(m_hidden, 0, Qt::AlignLeft);
    column->addStretch(1);
    setMinimumHeight(96);
    // Starts with the value 0, covered when the card has an eye and open when it has none. The
    // lambda above took a copy of onToggle, so testing it here still works.
    update(label, accent, 0, color::kNavy, !onToggle);
}

void MetricCard::update(const QString& label, QRgb accent, qint64 value, QRgb valueColour, bool visible)
{
    m_label->setText(label);
    m_label->setAccessibleName(label);
    m_dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px;").arg(color::css(accent)));
    // The sign is put in front by hand and the formatter gets the size alone, so -1500 becomes "-"
    // followed by the text for 1500.
    const QString text = (value < 0 ? QStringLiteral("-") : QString()) + fmtTzs(value < 0 ? -value : value);
    m_value->set(text, color::of(valueColour));
    // A card without an eye offers no way to uncover its value, so `visible` is ignored there and
    // the value always shows.
    const bool shown = visible || m_eye == nullptr;
    m_value->setVisible(shown);
    m_hidden->setVisible(!shown);
    if (m_eye) {
        m_eye->setShown(shown);
    }
}

QString MetricCard::label() const
{
    // Read from the accessible name, which update() keeps equal to the full label.
    return m_label->accessibleName();
}

QString MetricCard::valueText() const
{
    return m_value->isVisibleTo(this) ? m_value->amount() : QString();
}

QColor MetricCard::valueColour() const
{
    return m_value->ink();
}

// ---- notes ----------------------------------------------------------------------------------

NotesCard::NotesCard(bool compact, std::function<void()> onTap, QWidget* parent)
    : QFrame(parent)
    , m_compact(compact)
    , m_onTap(std::move(onTap))
{
    styleWhiteCard(this, QStringLiteral("notesCard"));
    setCursor(Qt::PointingHandCursor);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 12, 14);
    column->setSpacing(6);
    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    top->addWidget(new IconView(QStringLiteral("sticky_note_2"), 18, color::of(color::kAmber), this));
    auto* caption = elidingLabel(QStringLiteral("Kumbukumbu"), 13, QFont::DemiBold, color::kMutedInk);
    top->addWidget(caption, 1);
    // Has no text until update() fills it; it counts all notes, not just the lines shown.
    m_count = textLabel(QString(), 13, QFont::Bold, color::kNavy, this);
    m_count->setObjectName(QStringLiteral("notesCount"));
    top->addWidget(m_count);
    top->addWidget(new IconView(QStringLiteral("chevron_right"), 18, color::of(color::kFaintInk), this));
    column->addLayout(top);
    m_lines = new QVBoxLayout;
    m_lines->setSpacing(4);
    column->addLayout(m_lines);
    column->addStretch(1);
    setMinimumHeight(96);
}

void NotesCard::update(const QList<std::shared_ptr<AppNote>>& notes)
{
    // takeAt() hands the layout item over to the caller, and deleting the item does not delete its
    // widget, so both are freed here. Leaving the widget would keep the old line on the card as a
    // stray child.
    while (QLayoutItem* item = m_lines->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // With no notes the count is hidden instead of showing 0, and countText() is then empty.
    m_count->setVisible(!notes.isEmpty());
    m_count->setText(QString::number(notes.size()));
    if (notes.isEmpty()) {
        auto* hint = textLabel(m_compact ? QStringLiteral("Gusa kuongeza")
                                         : QStringLiteral("Hakuna kumbukumbu bado — gusa kuongeza"),
            12, QFont::Normal, color::kFaintInk, this);
        hint->setWordWrap(true);
        hint->setObjectName(QStringLiteral("noteLine"));
        // The wrapped hint may take two lines at most, so a narrow card does not grow taller
        // because of it.
        hint->setMaximumHeight(hint->fontMetrics().lineSpacing() * 2 + 2);
        m_lines->addWidget(hint);
        return;
    }
    // Takes the first notes in the order given; sorting is up to the caller. With five notes a
    // compact card shows one line and a wide one two, while the count says 5.
    const qsizetype shown = std::min<qsizetype>(notes.size(), m_compact ? 1 : 2);
    for (qsizetype i = 0; i < shown; ++i) {
        const AppNote& note = *notes[i];
        // An untitled note is shown by its content. The list entries are dereferenced without a
        // test, so none may be null.
        const QString text = note.title.isEmpty() ? note.content : note.title;
        // One line: only its start is handed to the label, so a pasted book
        // costs no more at each refresh than a short note.
        QString start = cutText(text, kNoteLineCharacters);
        // Line breaks become spaces, so a note of several lines stays on one line of the card.
        start.replace(QLatin1Char('\n'), QLatin1Char(' '));
        auto* line = elidedLabel(start, 14, QFont::Medium, color::kInk);
        line->setObjectName(QStringLiteral("noteLine"));
        // Keeps the whole text, beyond the characters handed to the label; lines() returns this
        // one.
        line->setAccessibleName(text);
        m_lines->addWidget(line);
    }
}

QStringList NotesCard::lines() const
{
    QStringList out;
    for (int i = 0; i < m_lines->count(); ++i) {
        if (auto* label = qobject_cast<QLabel*>(m_lines->itemAt(i)->widget())) {
            // Note lines answer with their full text. A label without an accessible name answers
            // with its visible text, so the hint of an empty card is also listed.
            out << (label->accessibleName().isEmpty() ? label->text() : label->accessibleName());
        }
    }
    return out;
}

QString NotesCard::countText() const
{
    return m_count->isVisibleTo(this) ? m_count->text() : QString();
}

void NotesCard::mouseReleaseEvent(QMouseEvent* event)
{
    QFrame::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap) {
        m_onTap();
    }
}

// ---- today's sales list ---------------------------------------------------------------------

namespace {

// Fixed widths for the time, status and amount columns; the order and seller columns share what is
// left.
constexpr int kTimeColumn = 56;
constexpr int kStatusColumn = 84;
constexpr int kAmountColumn = 110;

// The five columns of the panel, in the heading's widths.
QHBoxLayout* columnsRow(
    QWidget* owner, QWidget* time, QWidget* order, QWidget* seller, QWidget* status, QWidget* amount)
{
    // Both the heading band and every sale row are laid out here, which is what keeps the columns
    // in line. In a row 564 wide, the margins and gaps take 64 and the fixed columns 250; the
    // remaining 250 is shared 3 to 2, so 150 for the order and 100 for the seller.
    auto* row = new QHBoxLayout(owner);
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(8);
    time->setFixedWidth(kTimeColumn);
    row->addWidget(time);
    row->addWidget(order, 3);
    row->addWidget(seller, 2);
    status->setFixedWidth(kStatusColumn);
    row->addWidget(status);
    amount->setFixedWidth(kAmountColumn);
    row->addWidget(amount);
    return row;
}

QString saleTime(const DateTime& date)
{
    // Converted to local time before the fields are read, so the hour is the one on the viewer's
    // clock. Both parts are padded: five past eight reads "08:05".
    const auto f = date.toLocal().fields();
    return QStringLiteral("%1:%2")
        .arg(f.hour, 2, 10, QLatin1Char('0'))
        .arg(f.minute, 2, 10, QLatin1Char('0'));
}

} // namespace

RecentSalesPanel::RecentSalesPanel(
    std::function<void(const QString&)> onOpen, std::function<void()> onSell, QWidget* parent)
    : QFrame(parent)
    , m_onOpen(std::move(onOpen))
    , m_onSell(std::move(onSell))
{
    styleWhiteCard(this, QStringLiteral("recentSalesPanel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 14, 0, 8);
    column->setSpacing(0);
    auto* heading = new QHBoxLayout;
    heading->setContentsMargins(16, 0, 16, 12);
    heading->setSpacing(8);
    heading->addWidget(textLabel(QStringLiteral("Mauzo ya leo"), 15, QFont::Bold, color::kNavy, this));
    m_count = textLabel(QString(), 11, QFont::Bold, color::kNavy, this);
    m_count->setObjectName(QStringLiteral("salesCount"));
    m_count->setStyleSheet(QStringLiteral("background: %1; border-radius: 9px; padding: 1px 8px;")
                               .arg(color::css(color::kNavyTint)));
    heading->addWidget(m_count);
    heading->addStretch(1);
    m_hiddenNote = textLabel(QStringLiteral("Kiasi kimefichwa"), 11, QFont::Normal, color::kFaintInk, this);
    heading->addWidget(m_hiddenNote);
    column->addLayout(heading);

    auto* band = new QWidget(this);
    band->setObjectName(QStringLiteral("headingBand"));
    // With this attribute Qt paints the style sheet's background on a bare QWidget.
    band->setAttribute(Qt::WA_StyledBackground);
    band->setStyleSheet(
        QStringLiteral("#headingBand { background: %1; }").arg(color::css(color::kPageBackground)));
    band->setFixedHeight(30);
    auto heading_
        = [this](const QString& text) { return textLabel(text, 11, QFont::Bold, color::kMutedInk, this); };
    auto* amountHeading = heading_(QStringLiteral("KIASI"));
    amountHeading->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    columnsRow(band, heading_(QStringLiteral("SAA")), heading_(QStringLiteral("ODA / MTEJA")),
        heading_(QStringLiteral("MUUZAJI")), heading_(QStringLiteral("HALI")), amountHeading);
    column->addWidget(band);
    // The rows have a layout of their own, so update() can empty it without touching the heading
    // and the column titles.
    m_body = new QVBoxLayout;
    m_body->setSpacing(0);
    column->addLayout(m_body);
    column->addStretch(1);
}

void RecentSalesPanel::update(
    const QList<std::shared_ptr<SaleEntry>>& sales, int count, bool showAmounts, bool canSell)
{
    // Everything from the last call is thrown away and built again. The spacing above the empty
    // state is an item without a widget; deleting the null pointer it returns does nothing.
    while (QLayoutItem* item = m_body->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // m_rows and m_empty point at widgets just deleted above, so both must be reset before
    // anything reads them.
    m_rows.clear();
    m_empty = nullptr;
    // The count comes from the caller and is not checked against the list, so it may be higher
    // than the number of rows.
    m_count->setText(QString::number(count));
    m_hiddenNote->setVisible(!showAmounts);
    if (sales.isEmpty()) {
        EmptyIllustrationSpec spec;
        spec.icon = QStringLiteral("receipt_long");
        spec.title = QStringLiteral("Bado hakuna mauzo leo");
        spec.message = QStringLiteral(
            "Mauzo yatakayofanyika leo yataonekana hapa papo hapo, kutoka simu na kompyuta zote.");
        spec.color = color::of(color::kNavy);
        spec.size = 120;
        // A viewer who may not sell gets the same picture and text without an action. offersSell()
        // later tells the two apart by the illustration's button.
        if (canSell) {
            spec.actionLabel = QStringLiteral("Uza sasa");
            spec.actionIcon = QStringLiteral("shopping_cart");
            // Copied, not moved: the panel needs the callback again each time it rebuilds the
            // empty state.
            spec.onAction = m_onSell;
        }
        m_empty = new EmptyIllustration(spec, this);
        m_empty->setObjectName(QStringLiteral("recentSalesEmpty"));
        m_body->addSpacing(16);
        m_body->addWidget(m_empty);
        return;
    }
    for (const auto& sale : sales) {
        // The click handler keeps its own copy of the order number, so a row does not rely on the
        // sale object after this loop.
        const QString order = sale->orderNumber;
        auto* row = new TapFrame([this, order] {
            if (m_onOpen) {
                m_onOpen(order);
            }
        });
        row->setObjectName(QStringLiteral("saleRow"));
        // Just the top edge has a line, so each row is parted from the one above it, and the first
        // from the column titles.
        row->setStyleSheet(QStringLiteral("#saleRow { border: none; border-top: 1px solid %1; }")
                               .arg(color::css(color::kDivider)));
        row->setFixedHeight(56);
        auto* time = textLabel(saleTime(sale->date), 13, QFont::Medium, color::kMutedInk);
        time->setObjectName(QStringLiteral("time"));
        auto* orderBox = new QWidget;
        auto* orderColumn = new QVBoxLayout(orderBox);
        orderColumn->setContentsMargins(0, 0, 0, 0);
        orderColumn->setSpacing(1);
        auto* number = elidingLabel(QStringLiteral("#") + order, 13, QFont::Bold, color::kNavy);
        number->setObjectName(QStringLiteral("order"));
        // A missing name and one made of spaces are treated alike and get the general customer
        // text. A real name is shown as stored, without trimming.
        const QString customer = sale->customerName && !sale->customerName->trimmed().isEmpty()
            ? *sale->customerName
            : QStringLiteral("Mteja wa kawaida");
        auto* who = elidingLabel(customer, 12, QFont::Normal, color::kMutedInk);
        who->setObjectName(QStringLiteral("customer"));
        orderColumn->addWidget(number);
        orderColumn->addWidget(who);
        auto* seller = elidingLabel(sale->sellerName, 13, QFont::Normal, color::kInk);
        seller->setObjectName(QStringLiteral("seller"));
        auto* status = textLabel(sale->paid ? QStringLiteral("Imelipwa") : QStringLiteral("Deni"), 11,
            QFont::Bold, sale->paid ? color::kMoneyGreen : color::kDarkAmber);
        status->setObjectName(QStringLiteral("status"));
        status->setAlignment(Qt::AlignCenter);
        status->setStyleSheet(QStringLiteral("background: %1; border-radius: 10px; padding: 2px 8px;")
                                  .arg(color::css(sale->paid ? color::kSuccessTint : color::kAmberTint)));
        // The wrapper takes the fixed column width, so the tinted pill inside keeps the size of
        // its text instead of being stretched across the column.
        auto* statusBox = new QWidget;
        auto* statusRow = new QHBoxLayout(statusBox);
        statusRow->setContentsMargins(0, 0, 0, 0);
        statusRow->addWidget(status, 0, Qt::AlignLeft | Qt::AlignVCenter);
        auto* amount = textLabel(
            showAmounts ? QStringLiteral("TZS ") + fmtTzs(sale->amount) : QStringLiteral("TZS ••••"), 13,
            QFont::Bold, color::kNavy);
        amount->setObjectName(QStringLiteral("amount"));
        amount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // The cells were made without a parent. Adding them to the row's layout makes the row
        // their owner, so deleting the row in the next update() frees them as well.
        columnsRow(row, time, orderBox, seller, statusBox, amount);
        m_body->addWidget(row);
        m_rows.push_back(row);
    }
}

QString RecentSalesPanel::countText() const
{
    return m_count->text();
}

QStringList RecentSalesPanel::rowTexts(int i) const
{
    QStringList out;
    const QWidget* r = row(i);
    // These must match the object names given in update(), and they set the order of the result. A
    // name with no label gives an empty string, so the list always has six entries; the order
    // number includes its "#".
    for (const char* name : {"time", "order", "customer", "seller", "status", "amount"}) {
        const auto* label = r->findChild<QLabel*>(QLatin1String(name));
        out << (label ? label->text() : QString());
    }
    return out;
}

bool RecentSalesPanel::showsEmptyState() const
{
    return m_empty != nullptr;
}

bool RecentSalesPanel::offersSell() const
{
    // The cast gives null when there is no empty state, so a panel with sales answers false.
    const auto* empty = qobject_cast<EmptyIllustration*>(m_empty);
    return empty && empty->actionButton();
}

// ---- stock panel -----------------------------------------------------------------------------

StockStatusPanel::StockStatusPanel(std::function<void(Cell)> onOpen, QWidget* parent)
    : QFrame(parent)
{
    styleWhiteCard(this, QStringLiteral("stockStatusPanel"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 12, 4, 12);
    row->setSpacing(0);
    struct Spec
    {
        const char* icon;
        QRgb colour;
        const char* line1;
        const char* line2;
    };
    // The position in this array is cast to Cell below and is also the index into the counts of
    // update(). The order here, the values of Cell and the order low, expiring, fast must
    // therefore agree.
    const std::array<Spec, 3> specs{{
        {"warning_amber", color::kLowStockOrange, "Zinazokaribia", "kuisha"},
        {"event_busy", color::kRed, "Karibia", "ku-expire"},
        {"bolt", color::kFastMovingBlue, "Zinazotoka", "haraka"},
    }};
    for (size_t i = 0; i < specs.size(); ++i) {
        if (i > 0) {
            auto* line = new QFrame(this);
            line->setFixedWidth(1);
            line->setStyleSheet(QStringLiteral("background: %1;").arg(color::css(color::kDivider)));
            row->addWidget(line);
        }
        const auto cellKind = static_cast<Cell>(i);
        // Takes its own copies of the callback and the cell, because the loop variable is gone by
        // the time of a click.
        auto* cell = new TapFrame([onOpen, cellKind] {
            if (onOpen) {
                onOpen(cellKind);
            }
        });
        cell->setObjectName(QStringLiteral("stockCell"));
        auto* column = new QVBoxLayout(cell);
        column->setContentsMargins(4, 4, 4, 4);
        column->setSpacing(4);
        column->addWidget(new IconView(QString::fromLatin1(specs[i].icon), 22, color::of(specs[i].colour)), 0,
            Qt::AlignHCenter);
        auto* count = textLabel(QStringLiteral("0"), 24, QFont::Bold, color::kFaintInk);
        count->setAlignment(Qt::AlignCenter);
        count->setObjectName(QStringLiteral("stockCount"));
        column->addWidget(count);
        auto* label
            = textLabel(QString::fromLatin1(specs[i].line1) + u'\n' + QString::fromLatin1(specs[i].line2), 12,
                QFont::Medium, color::kMutedInk);
        label->setAlignment(Qt::AlignCenter);
        column->addWidget(label);
        row->addWidget(cell, 1);
        m_cells[i] = cell;
        m_counts[i] = count;
        m_colours[i] = specs[i].colour;
    }
}

void StockStatusPanel::update(qint64 low, qint64 expiring, qint64 fast)
{
    const std::array<qint64, 3> counts{low, expiring, fast};
    for (size_t i = 0; i < 3; ++i) {
        m_counts[i]->setText(QString::number(counts[i]));
        // Any count other than zero gets the cell's own colour; zero is drawn faint so that it
        // does not call for attention.
        const QRgb ink = counts[i] != 0 ? m_colours[i] : color::kFaintInk;
        m_counts[i]->setStyleSheet(QStringLiteral("color: %1;").arg(color::css(ink)));
        // The style sheet's colour cannot be read back as a value, so it is also stored as a
        // property for countColour(). That getter has a meaningful answer once update() has run.
        m_counts[i]->setProperty("ink", QVariant::fromValue(ink));
    }
}

QString StockStatusPanel::countText(Cell c) const
{
    return m_counts[static_cast<size_t>(c)]->text();
}

QColor StockStatusPanel::countColour(Cell c) const
{
    return color::of(m_counts[static_cast<size_t>(c)]->property("ink").value<QRgb>());
}

// ---- advice card --------------------------------------------------------------------------------

TipCard::TipCard(const Tip& tip, std::function<void()> onTap, QWidget* parent)
    : QFrame(parent)
    , m_tip(tip)
    , m_onTap(std::move(onTap))
{
    setObjectName(QStringLiteral("tipCard"));
    // The texts are painted; screen readers read them from here.
    setAccessibleName(m_tip.title);
    setAccessibleDescription(m_tip.message);
    // The hand cursor appears just on a tip that leads somewhere; without a callback a click does
    // nothing.
    if (m_onTap) {
        setCursor(Qt::PointingHandCursor);
    }
}

void TipCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();
    QPainterPath path;
    path.addRoundedRect(box, kCardRadius, kCardRadius);
    p.fillPath(path, color::of(color::kNavy));
    p.setClipPath(path);
    // This rectangle reaches 30 pixels past the right and bottom edges on purpose of position: the
    // clip set above cuts the waves off at the rounded border.
    paintWaves(p, QRectF(box.right() - 160, box.bottom() - 80, 190, 110));
    const QPixmap faint = iconPixmap(m_tip.icon.name, 72, color::of(color::kWhite, 20));
    p.drawPixmap(QPointF(box.right() - 84, box.top() - 6), faint);

    const QRectF tile(box.left() + 16, box.center().y() - 22, 44, 44);
    p.setPen(Qt::NoPen);
    p.setBrush(color::of(color::kWhite, 28));
    p.drawRoundedRect(tile, 12, 12);
    p.drawPixmap(QPointF(tile.center().x() - 12, tile.center().y() - 12),
        iconPixmap(m_tip.icon.name, 24, color::of(color::kAmber)));

    const qreal left = tile.right() + 14;
    // The text starts 74 pixels from the left edge (16 + 44 + 14) and ends 20 before the right, so
    // a card 400 wide leaves 306 for it.
    const qreal width = box.right() - 20 - left;
    const QFont titleFont = styleFont(15, QFont::Bold);
    const QFont messageFont = styleFont(12.5, QFont::Normal);
    const QFontMetricsF tm(titleFont);
    const QFontMetricsF mm(messageFont);
    // Room for two lines is reserved even when the message fits on one, so the title sits at the
    // same height on every card of the same size.
    const qreal messageHeight = 2 * mm.lineSpacing();
    const qreal top = box.center().y() - (tm.height() + 4 + messageHeight) / 2;
    p.setFont(titleFont);
    p.setPen(color::of(color::kWhite));
    p.drawText(QRectF(left, top, width, tm.height()), Qt::AlignLeft | Qt::AlignVCenter,
        tm.elidedText(m_tip.title, Qt::ElideRight, width));
    p.setFont(messageFont);
    p.setPen(color::of(color::kWhite, 205));
    // At most two lines, the second cut with an ellipsis.
    QString first = m_tip.message;
    QString rest;
    if (mm.horizontalAdvance(first) > width) {
        int cut = static_cast<int>(first.size());
        // Drops characters from the end until the start of the message fits. If not even one fits,
        // cut ends at 0 and the whole message goes to the second line.
        while (cut > 0 && mm.horizontalAdvance(m_tip.message.left(cut)) > width) {
            --cut;
        }
        // Goes back to the last space so that no word is split; a space exactly at the cut counts.
        // For "Uza zaidi leo", a cut at 9 gives "Uza zaidi" and "leo", while a cut at 7 gives
        // "Uza" and "zaidi leo". Without a usable space the word is broken at the cut.
        const int space = static_cast<int>(m_tip.message.lastIndexOf(u' ', cut));
        cut = space > 0 ? space : cut;
        first = m_tip.message.left(cut);
        rest = m_tip.message.mid(cut).trimmed();
    }
    const qreal y = top + tm.height() + 4;
    p.drawText(QRectF(left, y, width, mm.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter, first);
    if (!rest.isEmpty()) {
        p.drawText(QRectF(left, y + mm.lineSpacing(), width, mm.lineSpacing()),
            Qt::AlignLeft | Qt::AlignVCenter, mm.elidedText(rest, Qt::ElideRight, width));
    }
}

void TipCard::mouseReleaseEvent(QMouseEvent* event)
{
    QFrame::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap) {
        m_onTap();
    }
}

// ---- quick actions --------------------------------------------------------------------------------

QuickActionTile::QuickActionTile(
    const QString& icon, const QString& title, bool primary, std::function<void()> onTap, QWidget* parent)
    : QFrame(parent)
    , m_primary(primary)
    , m_onTap(std::move(onTap))
{
    setObjectName(QStringLiteral("quickAction"));
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(78);
    m_hover = new AnimatedValue(0, this);
    // One hover value from 0 to 1 drives the whole effect. place() moves the child widget with the
    // texts, and update() repaints the box behind it; leaving out either would let them drift
    // apart.
    connect(m_hover, &AnimatedValue::changed, this, [this] {
        place();
        update();
    });
    // The icon and texts sit in one inner widget, so the lift moves them together.
    m_inner = new QWidget(this);
    // Lets the mouse through to the tile, which handles the clicks itself.
    m_inner->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* row = new QHBoxLayout(m_inner);
    row->setContentsMargins(14, 10, 12, 10);
    row->setSpacing(12);
    auto* tile = new QFrame(m_inner);
    tile->setObjectName(QStringLiteral("quickIcon"));
    tile->setFixedSize(44, 44);
    tile->setStyleSheet(QStringLiteral("#quickIcon { background: %1; border-radius: 12px; }")
                            .arg(color::css(primary ? color::kAmber : color::kNavyTint)));
    auto* tileRow = new QHBoxLayout(tile);
    tileRow->setContentsMargins(0, 0, 0, 0);
    tileRow->addWidget(
        new IconView(icon, 24, color::of(primary ? color::kNavy : color::kNavy), tile), 0, Qt::AlignCenter);
    row->addWidget(tile);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = elidingLabel(title, 15, QFont::Bold, primary ? color::kWhite : color::kNavy);
    m_title->setObjectName(QStringLiteral("quickTitle"));
    // title() and place() work from the accessible name, so it has to hold the full title from the
    // start.
    m_title->setAccessibleName(title);
    m_subtitle = elidingLabel(
        QString(), 12, QFont::Normal, primary ? color::withAlpha(color::kWhite, 200) : color::kMutedInk);
    m_subtitle->setObjectName(QStringLiteral("quickSubtitle"));
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    row->addLayout(texts, 1);
}

void QuickActionTile::setSubtitle(const QString& subtitle)
{
    // The full subtitle is kept here for subtitle() and as the source from which place() cuts the
    // visible text.
    m_subtitle->setAccessibleName(subtitle);
    m_subtitle->setText(subtitle);
}

QString QuickActionTile::title() const
{
    return m_title->accessibleName();
}

QString QuickActionTile::subtitle() const
{
    return m_subtitle->accessibleName();
}

qreal QuickActionTile::lift() const
{
    return kLift * m_hover->value();
}

void QuickActionTile::place()
{
    // At rest the content starts 2 pixels down, fully raised at 0; its height stays 76 in a tile
    // of 78. Widget positions are whole pixels, so the value is rounded, while the painted box
    // moves in fractions.
    m_inner->setGeometry(
        0, static_cast<int>(std::round(kLift - lift())), width(), height() - static_cast<int>(kLift));
    // Comes after setGeometry(), since the labels' widths follow from it. Each cut starts again
    // from the full text, so letters return when the tile gets wider.
    setElided(m_title, m_title->accessibleName(), m_title->width());
    setElided(m_subtitle, m_subtitle->accessibleName(), m_subtitle->width());
}

void QuickActionTile::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    place();
}

void QuickActionTile::enterEvent(QEnterEvent* event)
{
    QFrame::enterEvent(event);
    m_hover->animateTo(1, kHoverAnimation, Curve::EaseOut);
}

void QuickActionTile::leaveEvent(QEvent* event)
{
    QFrame::leaveEvent(event);
    m_hover->animateTo(0, kHoverAnimation, Curve::EaseOut);
}

void QuickActionTile::mouseReleaseEvent(QMouseEvent* event)
{
    QFrame::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap) {
        m_onTap();
    }
}

void QuickActionTile::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal t = m_hover->value();
    // Follows the same lift as place(). In a tile 78 high the box is 75 high and runs from 2.5 to
    // 77.5 at rest and from 0.5 to 75.5 when raised; the halves keep the border on pixel centres.
    const QRectF box = QRectF(0.5, kLift - lift() + 0.5, width() - 1, height() - kLift - 1);
    // The shadow grows as the tile rises.
    for (int i = 1; i <= 3; ++i) {
        // At rest the layers lie 0.5, 1 and 1.5 pixels down with an alpha of 6; fully raised, 1.5,
        // 3 and 4.5 pixels down with an alpha of 16.
        QPainterPath shade;
        shade.addRoundedRect(box.translated(0, i * (0.5 + t)), 14, 14);
        p.fillPath(shade, color::of(color::kNavy, static_cast<int>(6 + 10 * t)));
    }
    QPainterPath path;
    path.addRoundedRect(box, 14, 14);
    p.fillPath(path, color::of(m_primary ? color::kNavy : color::kWhite));
    // The primary tile keeps its amber border throughout; the plain one mixes its two border
    // colours by the hover value.
    const QColor border = m_primary
        ? color::of(color::kAmber)
        : mixColors(color::of(color::kDivider), color::of(color::kFieldBorder), t);
    p.setPen(QPen(border, m_primary ? 1.5 : 1));
    p.drawPath(path);
}

// ---- role chip -----------------------------------------------------------------------------------

RoleChip::RoleChip(bool isAdmin, QWidget* parent)
    : QFrame(parent)
{
    // The role is fixed at construction, as icon, colour and text are chosen once here; another
    // role needs a new chip. The name is the selector of the style sheet below.
    setObjectName(QStringLiteral("roleChip"));
    setStyleSheet(QStringLiteral("#roleChip { background: %1; border: 1px solid %2; border-radius: 15px; }")
                      .arg(color::css(color::kWhite), color::css(color::kDivider)));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 5, 12, 5);
    row->setSpacing(6);
    row->addWidget(new IconView(isAdmin ? QStringLiteral("workspace_premium") : QStringLiteral("person"), 16,
        color::of(isAdmin ? color::kAmber : color::kSellerPurple), this));
    m_text = textLabel(isAdmin ? QStringLiteral("Admin") : QStringLiteral("Muuzaji"), 12, QFont::DemiBold,
        color::kNavy, this);
    row->addWidget(m_text);
}

QString RoleChip::text() const
{
    return m_text->text();
}

} // namespace tendaro::dashboard
