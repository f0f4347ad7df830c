/*
 * Computes and draws the report charts: a trend of sales and profit, a list of bars and a donut.
 * The arithmetic is kept apart from the drawing: plain functions turn the data into positions,
 * fractions and angles, and the widgets show the result. The two painter widgets hold their data
 * and work out the geometry afresh at each paint, so it follows the current size. The chart
 * widgets around them add legends, captions and totals, and are filled once, in their
 * constructors.
 */
#include "core/reports/report_charts.h"

#include "core/reports/report_data.h"
#include "core/theme/theme.h"
#include "models/numbers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tendaro::reports {

namespace {

// Margins around the plot. The left one holds the 36 wide value labels with 4 to spare, the bottom
// one the dates.
constexpr double kPlotLeft = 40;
constexpr double kPlotTop = 8;
constexpr double kPlotRight = 6;
constexpr double kPlotBottom = 20;
constexpr double kValueBoxWidth = 36;
constexpr double kValueLabelRise = 6;
// Holds any "31/12" at the text size.
constexpr double kDateBoxWidth = 32;
constexpr double kDateLabelDrop = 5;
constexpr double kTextSize = 9.5;
constexpr double kMarkerRadius = 4.5;
constexpr double kRingStroke = 18;
// Half the stroke: the pen spreads 9 to each side of its path, so the ring's outer edge just
// reaches the edge of the widget.
constexpr double kRingInset = 9;
// The gap and the smallest sweep are angles in radians.
constexpr double kSliceGap = 0.03;
constexpr double kMinSweep = 0.001;
constexpr double kMinBar = 4;
constexpr int kBarHeight = 9;
constexpr int kDonutSide = 130;

QColor of(QRgb rgba)
{
    return QColor::fromRgba(rgba);
}

QString fixed(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

QLabel* label(
    const QString& text, qreal size, QFont::Weight weight, const QColor& color, QWidget* parent = nullptr)
{
    auto* l = new QLabel(text, parent);
    // Without this Qt guesses the format, and text that looks like markup would be rendered
    // instead of shown as written.
    l->setTextFormat(Qt::PlainText);
    l->setFont(ui::styleFont(size, weight));
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, color);
    l->setPalette(p);
    return l;
}

// One line cut with an ellipsis to whatever width the layout gives.
class ElidedLabel : public QLabel
{
public:
    ElidedLabel(const QString& text, qreal size, QFont::Weight weight, const QColor& color)
        : m_full(text)
    {
        setFont(ui::styleFont(size, weight));
        QPalette p = palette();
        p.setColor(QPalette::WindowText, color);
        setPalette(p);
        setMinimumWidth(10);
        // With the width hint ignored, a long text cannot widen the row, and changing the text
        // during a resize does not ask the layout for another width.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setText(text);
        setObjectName(QStringLiteral("elided"));
        // The visible text may be cut, so assistive tools get the whole one here.
        setAccessibleName(text);
    }
    QString fullText() const { return m_full; }

protected:
    void resizeEvent(QResizeEvent* e) override
    {
        QLabel::resizeEvent(e);
        // Cuts from the full text and not from the one on show, so letters come back when the
        // label grows.
        setText(fontMetrics().elidedText(m_full, Qt::ElideRight, width()));
    }

private:
    QString m_full;
};

void paintText(QPainter& p, const QString& text, const QRectF& box, Qt::Alignment alignment)
{
    p.setPen(of(ui::color::report::kMutedText));
    p.drawText(box, static_cast<int>(alignment | Qt::AlignTop) | Qt::TextSingleLine, text);
}

// The track with its filled part.
class BarTrack : public QWidget
{
public:
    BarTrack(double fraction, const QColor& color)
        : m_fraction(fraction)
        , m_color(color)
    {
        setFixedHeight(kBarHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setObjectName(QStringLiteral("barTrack"));
    }
    double fillWidth() const { return barFillWidth(width(), m_fraction); }
    QColor color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(of(ui::color::report::kGrid));
        p.drawRoundedRect(QRectF(rect()), 5, 5);
        p.setBrush(m_color);
        p.drawRoundedRect(QRectF(0, 0, fillWidth(), height()), 5, 5);
    }

private:
    double m_fraction;
    QColor m_color;
};

class Swatch : public QWidget
{
public:
    Swatch(const QColor& color, QSize size, qreal radius)
        : m_color(color)
        , m_radius(radius)
    {
        setFixedSize(size);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_color);
        p.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
    }

private:
    QColor m_color;
    qreal m_radius;
};

} // namespace

// Shortens an amount for tight places, with one decimal below ten units and none from there on:
// 950 stays 950, 1,300 becomes 1.3K, 12,400 becomes 12K and 2,500,000 becomes 2.5M. The sign is
// taken off first, so -1,300 picks its unit by size and gives -1.3K.
QString compactTzs(double value)
{
    const QString sign = value < 0 ? QStringLiteral("-") : QString();
    const double a = std::abs(value);
    if (a >= 1'000'000) {
        const double q = a / 1'000'000;
        return sign + fixed(q, q < 10 ? 1 : 0) + QLatin1Char('M');
    }
    if (a >= 1'000) {
        const double q = a / 1'000;
        return sign + fixed(q, q < 10 ? 1 : 0) + QLatin1Char('K');
    }
    return sign + QString::number(roundHalfAwayFromZero(a));
}

QFont trendTextFont()
{
    return ui::styleFont(kTextSize, QFont::Normal);
}

// Lays out the whole trend chart for one size without drawing. At 346 by 128 the plot is 300 wide
// and 100 high, and three days fall at x = 40, 190 and 340. With sales of 0, 300 and 600 and no
// profit shown, the scale runs from 0 to 600 and the grid is labelled 0, 200, 400 and 600.
TrendGeometry trendGeometry(const QList<DayPoint>& points, bool showProfit, QSizeF size)
{
    TrendGeometry g;
    const double w = size.width() - kPlotLeft - kPlotRight;
    const double h = size.height() - kPlotTop - kPlotBottom;
    // With no days, or a widget no larger than its margins, the result goes back with its empty
    // mark still set, and paintEvent() draws nothing.
    if (points.isEmpty() || w <= 0 || h <= 0) {
        return g;
    }
    g.empty = false;
    g.plot = QRectF(kPlotLeft, kPlotTop, w, h);
    // Both ends start at zero, so zero is on the scale even when the smallest value is far above
    // it. Profit below zero pulls the bottom down.
    double top = 0;
    double bottom = 0;
    for (const DayPoint& p : points) {
        top = std::max(top, static_cast<double>(p.sales));
        if (showProfit) {
            top = std::max(top, static_cast<double>(p.profit));
            bottom = std::min(bottom, static_cast<double>(p.profit));
        }
    }
    // A run of zeros would give a span of 0 and put the four grid values on top of each other; it
    // gets a scale of 0 to 1 instead.
    if (top == 0 && bottom == 0) {
        top = 1;
    }
    g.top = top;
    g.bottom = bottom;
    g.span = top - bottom;

    const qsizetype n = points.size();
    auto xOf = [&](qsizetype i) {
        // A single day is centred, since the even spacing would divide by n - 1 = 0.
        return n == 1 ? kPlotLeft + w / 2
                      : kPlotLeft + static_cast<double>(i) * w / static_cast<double>(n - 1);
    };
    // Four lines cut the span into thirds. A profit low of -300 and a top of 600 give -300, 0, 300
    // and 600.
    for (int k = 0; k < 4; ++k) {
        const double v = bottom + k * g.span / 3;
        const double y = g.yOf(v);
        g.grid.append(
            {v, y, compactTzs(v), QRectF(0, y - kValueLabelRise, kValueBoxWidth, kValueLabelRise * 3)});
    }
    // Set only when a loss lifts zero off the bottom; otherwise the lowest grid line already marks
    // it.
    if (bottom < 0) {
        g.zeroLineY = g.yOf(0);
    }
    // Rounds n / 6 up, so at most six dates are written: 7 days give step 2 and the days at 0, 2,
    // 4 and 6, while 31 days give step 6 and end on the last day.
    const qsizetype step = std::max<qsizetype>(1, (n + 5) / 6);
    // A date sits centred under its point, moved in from the edges: the last
    // point lies on the plot's right edge, and a box centred there would lose
    // the end of its text ("17/1" for 17/12).
    const double rightmost = std::max(0.0, size.width() - kDateBoxWidth);
    for (qsizetype i = 0; i < n; i += step) {
        const DateTime& d = points.at(i).date;
        // At a width of 346 the last point lies at x = 340; its box would start at 324 and is
        // moved back to 314, where it ends at the edge.
        const double left = std::clamp(xOf(i) - kDateBoxWidth / 2, 0.0, rightmost);
        g.dates.append({static_cast<int>(i), QStringLiteral("%1/%2").arg(d.day()).arg(d.month()),
            QRectF(left, kPlotTop + h + kDateLabelDrop, kDateBoxWidth, kPlotBottom)});
    }
    for (qsizetype i = 0; i < n; ++i) {
        g.sales.append(QPointF(xOf(i), g.yOf(static_cast<double>(points.at(i).sales))));
        // The list stays empty when profit is not shown, and paintEvent() takes that as the sign
        // to leave the second line out.
        if (showProfit) {
            g.profit.append(QPointF(xOf(i), g.yOf(static_cast<double>(points.at(i).profit))));
        }
    }
    // One point has no stretch of line to fill under.
    g.fill = n >= 2;
    // The fill ends at zero and not at the plot's lower edge, which lies below zero when there is
    // a loss.
    g.baselineY = g.yOf(0);
    return g;
}

QPainterPath smoothPath(const QList<QPointF>& points)
{
    QPainterPath path;
    if (points.isEmpty()) {
        return path;
    }
    path.moveTo(points.first());
    for (qsizetype i = 1; i < points.size(); ++i) {
        const QPointF a = points.at(i - 1);
        const QPointF b = points.at(i);
        // Both control points sit halfway across, each at the height of its own end. The curve is
        // level at every point and does not swing above or below the two values it joins: from (0,
        // 10) to (30, 40) the controls are (15, 10) and (15, 40).
        const double mx = (a.x() + b.x()) / 2;
        path.cubicTo(QPointF(mx, a.y()), QPointF(mx, b.y()), b);
    }
    return path;
}

qint64 sharePct(qint64 amount, qint64 total)
{
    // The product is formed in floating point, so a large amount cannot overflow when multiplied
    // by 100. Each share is rounded by itself, and three equal parts show 33 each, not 100
    // together.
    return total == 0
        ? 0
        : roundHalfAwayFromZero(static_cast<double>(amount) * 100.0 / static_cast<double>(total));
}

// Prepares the rows in the order given, without sorting. Amounts 600, 300 and 100 with maxItems 2
// give two rows with fractions 1 and 0.5 and, with no caption from the caller, 60% and 30%.
QList<BarRow> barRows(const QList<BarItem>& items, const BarCaption& captionOf, int maxItems)
{
    QList<BarRow> rows;
    const qsizetype shown = std::min<qsizetype>(items.size(), std::max(0, maxItems));
    // Starting at 1 keeps the division below valid when no shown amount is above zero.
    qint64 scale = 1;
    qint64 total = 0;
    for (qsizetype i = 0; i < items.size(); ++i) {
        // The total takes in the items that are cut off as well, so a share is of the whole; the
        // scale looks at the shown rows alone, so the longest bar fills its track.
        total += items.at(i).second;
        if (i < shown) {
            scale = std::max(scale, items.at(i).second);
        }
    }
    for (qsizetype i = 0; i < shown; ++i) {
        const BarItem& item = items.at(i);
        BarRow row;
        row.label = item.first;
        row.amount = item.second;
        row.first = i == 0;
        row.fraction = static_cast<double>(item.second) / static_cast<double>(scale);
        // An empty function must not be called, as std::function would throw. It leads to the
        // percentage caption, as does a function that returns no text for this item.
        std::optional<QString> caption = captionOf ? captionOf(item) : std::nullopt;
        row.caption = caption ? *caption
                              : QString::number(sharePct(item.second, total)) + QStringLiteral("% ya jumla");
        rows.append(row);
    }
    return rows;
}

double barFillWidth(double fullWidth, double fraction)
{
    // A zero or tiny amount still gets a visible stub, 4 wide.
    return std::max(kMinBar, fullWidth * fraction);
}

// Splits the circle in proportion to the values, clockwise from twelve o'clock. Values 3 and 1
// take angles of 4.712 and 1.571 radians; less the gap of 0.03 they sweep 4.682 and 1.541.
DonutGeometry donutGeometry(const QList<std::pair<QColor, double>>& slices, QSizeF size)
{
    DonutGeometry g;
    double total = 0;
    for (const auto& s : slices) {
        total += s.second;
    }
    // Written as a negation so that a total that is not a number also counts as empty.
    if (!(total > 0)) {
        return g;
    }
    g.empty = false;
    g.centre = QPointF(size.width() / 2, size.height() / 2);
    g.radius = std::min(size.width(), size.height()) / 2 - kRingInset;
    g.stroke = kRingStroke;
    // A lone slice gets no gap and closes the ring.
    g.gap = slices.size() >= 2 ? kSliceGap : 0;
    double start = -std::numbers::pi / 2;
    for (const auto& s : slices) {
        const double angle = s.second / total * 2 * std::numbers::pi;
        // Half the gap is left at each end of the slice. One part in a thousand has an angle of
        // 0.006, less than the gap, so the floor keeps its sweep above zero.
        g.arcs.append({s.first, start + g.gap / 2, std::max(angle - g.gap, kMinSweep)});
        // Moves on by the full angle, not the drawn sweep, so the gaps do not add up and shift
        // later slices.
        start += angle;
    }
    return g;
}

TrendPainter::TrendPainter(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("trendPainter"));
}

void TrendPainter::setData(const QList<DayPoint>& points, bool showProfit)
{
    // Another list object or another switch repaints; equal contents in the
    // same object do not.
    const bool same = points.constData() == m_points.constData() && points.size() == m_points.size()
        && showProfit == m_showProfit;
    // The copy shares its data with the caller's list, which is what makes the pointer comparison
    // work: while it is held, a change to the caller's list moves that list to new storage, and
    // the next call sees a different pointer.
    m_points = points;
    m_showProfit = showProfit;
    if (!same) {
        update();
    }
}

void TrendPainter::paintEvent(QPaintEvent*)
{
    const TrendGeometry g = trendGeometry(m_points, m_showProfit, size());
    if (g.empty) {
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(trendTextFont());
    // Painted from back to front: grid, zero line and dates first, then sales, and profit on top.
    for (const auto& line : g.grid) {
        p.setPen(QPen(of(ui::color::report::kGrid), 1));
        p.drawLine(QPointF(g.plot.left(), line.y), QPointF(g.plot.right(), line.y));
        paintText(p, line.text, line.textBox, Qt::AlignRight);
    }
    if (g.zeroLineY) {
        p.setPen(QPen(of(ui::color::report::kZeroLine), 1));
        p.drawLine(QPointF(g.plot.left(), *g.zeroLineY), QPointF(g.plot.right(), *g.zeroLineY));
    }
    for (const auto& d : g.dates) {
        paintText(p, d.text, d.box, Qt::AlignHCenter);
    }
    // The last point is read without a check. That holds because a geometry that is not empty has
    // a sales point for each day, and profit is tested before its call.
    auto line = [&](const QList<QPointF>& pts, const QColor& color, bool fill) {
        const QPainterPath path = smoothPath(pts);
        if (fill && g.fill) {
            QPainterPath area = path;
            // Closes the curve into an area by dropping from the last point to the zero level and
            // running back beneath the first.
            area.lineTo(pts.last().x(), g.baselineY);
            area.lineTo(pts.first().x(), g.baselineY);
            area.closeSubpath();
            // The gradient spans the plot and not the curve, so the tint at a given height is the
            // same whatever the data: 10% at the top, fading to nothing at the bottom.
            QLinearGradient gradient(0, g.plot.top(), 0, g.plot.bottom());
            QColor from = color;
            from.setAlphaF(0.10);
            QColor to = color;
            to.setAlphaF(0);
            gradient.setColorAt(0, from);
            gradient.setColorAt(1, to);
            p.fillPath(area, gradient);
        }
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(path);
        // The white disc goes on after the path, so it covers the line's end and leaves a ring in
        // the line's colour.
        p.setBrush(Qt::white);
        p.drawEllipse(pts.last(), kMarkerRadius, kMarkerRadius);
    };
    line(g.sales, of(ui::color::report::kSales), true);
    if (!g.profit.isEmpty()) {
        line(g.profit, of(ui::color::report::kProfit), false);
    }
}

DonutPainter::DonutPainter(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("donutPainter"));
}

void DonutPainter::setSlices(const QList<std::pair<QColor, double>>& slices)
{
    const bool same = slices.constData() == m_slices.constData() && slices.size() == m_slices.size();
    // Kept as a shared copy for the same reason as in TrendPainter::setData(): the comparison
    // above depends on it.
    m_slices = slices;
    if (!same) {
        update();
    }
}

void DonutPainter::paintEvent(QPaintEvent*)
{
    const DonutGeometry g = donutGeometry(m_slices, size());
    if (g.empty) {
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(g.centre.x() - g.radius, g.centre.y() - g.radius, 2 * g.radius, 2 * g.radius);
    // drawArc() takes sixteenths of a degree. The first slice starts near -pi/2, which after the
    // change of sign is 90 degrees, or 1440 units: twelve o'clock. The negated sweep then runs
    // clockwise.
    constexpr double kSixteenthsPerRadian = 180.0 * 16 / std::numbers::pi;
    for (const DonutArc& arc : g.arcs) {
        // Flat caps end exactly at the slice's angles; round ones would reach 9 further and cover
        // the gaps.
        p.setPen(QPen(arc.color, g.stroke, Qt::SolidLine, Qt::FlatCap));
        // Qt counts angles anticlockwise from three o'clock.
        p.drawArc(box, static_cast<int>(std::lround(-arc.startRadians * kSixteenthsPerRadian)),
            static_cast<int>(std::lround(-arc.sweepRadians * kSixteenthsPerRadian)));
    }
}

QWidget* makeChartEmpty(QWidget* parent)
{
    auto* l = label(QStringLiteral("Hakuna data kwa kipindi hiki"), 12.5, QFont::Normal,
        of(ui::color::report::kMutedText), parent);
    l->setObjectName(QStringLiteral("chartEmpty"));
    l->setAlignment(Qt::AlignCenter);
    l->setContentsMargins(0, 18, 0, 18);
    return l;
}

QWidget* makeChartLegend(const QColor& color, const QString& text, QWidget* parent)
{
    auto* w = new QWidget(parent);
    w->setObjectName(QStringLiteral("chartLegend"));
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(new Swatch(color, QSize(14, 3), 2), 0, Qt::AlignVCenter);
    row->addWidget(label(text, 11.5, QFont::Normal, of(ui::color::report::kMutedText)));
    // Keeps the legend at its natural width, so spare room goes to the stretch beside it.
    w->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    return w;
}

TrendChart::TrendChart(const QList<DayPoint>& points, bool showProfit, int height, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("trendChart"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // Made without a parent; the layout hands it to this chart when it is added.
    m_painter = new TrendPainter;
    m_painter->setFixedHeight(height);
    m_painter->setData(points, showProfit);
    column->addWidget(m_painter);
    auto* legends = new QHBoxLayout;
    legends->setSpacing(14);
    legends->addWidget(makeChartLegend(of(ui::color::report::kSales), QStringLiteral("Mauzo")));
    if (showProfit) {
        legends->addWidget(makeChartLegend(of(ui::color::report::kProfit), QStringLiteral("Faida halisi")));
    }
    legends->addStretch(1);
    column->addLayout(legends);
}

HBarList::HBarList(
    const QList<BarItem>& items, BarCaption captionOf, const QColor& color, int maxItems, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("hBarList"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (items.isEmpty()) {
        column->addWidget(makeChartEmpty());
        return;
    }
    m_rows = barRows(items, captionOf, maxItems);
    const QColor navy = of(ui::color::report::kSales);
    for (const BarRow& r : m_rows) {
        auto* rowWidget = new QWidget;
        rowWidget->setObjectName(QStringLiteral("barRow"));
        auto* rowColumn = new QVBoxLayout(rowWidget);
        rowColumn->setContentsMargins(0, 0, 0, 10);
        rowColumn->setSpacing(0);
        auto* top = new QHBoxLayout;
        top->setSpacing(8);
        // The name takes the spare width and is the part that gets cut, while the amount beside it
        // stays whole.
        top->addWidget(new ElidedLabel(r.label, 13, QFont::DemiBold, navy), 1);
        top->addWidget(label(fmtTzs(r.amount) + QStringLiteral(" TZS"), 12.5, QFont::Bold, navy));
        rowColumn->addLayout(top);
        rowColumn->addSpacing(5);
        // The first row has a colour of its own; the caller's colour applies from the second row
        // on.
        rowColumn->addWidget(new BarTrack(r.fraction, r.first ? of(ui::color::report::kFirstBar) : color));
        rowColumn->addSpacing(3);
        auto* caption = label(r.caption, 11, QFont::Normal, of(ui::color::report::kMutedText));
        caption->setObjectName(QStringLiteral("barCaption"));
        rowColumn->addWidget(caption);
        column->addWidget(rowWidget);
    }
}

DonutChart::DonutChart(const QList<Entry>& entries, std::function<QString(const Entry&)> labelOf,
    std::function<QColor(const Entry&, int)> colorOf, const QString& centerLabel, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("donutChart"));
    QList<Entry> shown;
    qint64 total = 0;
    for (const Entry& e : entries) {
        // Zero and negative amounts have no slice. They are left out of the total too, so the
        // ring, the figure in its middle and the percentages rest on the same entries.
        if (e.second > 0) {
            shown.append(e);
            total += e.second;
        }
    }
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    if (shown.isEmpty()) {
        row->addWidget(makeChartEmpty());
        return;
    }
    row->setSpacing(16);
    auto* square = new QWidget;
    square->setFixedSize(kDonutSide, kDonutSide);
    m_painter = new DonutPainter(square);
    // Placed by hand and not by the square's layout, which holds just the two texts. Being created
    // before them, the painter lies underneath and the texts show on top of it.
    m_painter->setGeometry(0, 0, kDonutSide, kDonutSide);
    QList<std::pair<QColor, double>> slices;
    for (int i = 0; i < shown.size(); ++i) {
        // The index counts shown entries, not the ones passed in. colorOf is asked again for the
        // legend with the same entry and index, so it must give the same answer both times or
        // slice and swatch will differ.
        slices.append({colorOf(shown.at(i), i), static_cast<double>(shown.at(i).second)});
    }
    m_painter->setSlices(slices);
    auto* centre = new QVBoxLayout(square);
    centre->setContentsMargins(0, 0, 0, 0);
    centre->setSpacing(0);
    centre->addStretch(1);
    auto* small = label(centerLabel, 10.5, QFont::Normal, of(ui::color::report::kMutedText));
    small->setAlignment(Qt::AlignHCenter);
    // The short form is used because the hole is only 130 - 2 * 18 = 94 wide; the legend gives the
    // full amounts.
    auto* big
        = label(compactTzs(static_cast<double>(total)), 16, QFont::ExtraBold, of(ui::color::report::kSales));
    big->setObjectName(QStringLiteral("donutTotal"));
    big->setAlignment(Qt::AlignHCenter);
    centre->addWidget(small);
    centre->addWidget(big);
    centre->addStretch(1);
    row->addWidget(square, 0, Qt::AlignTop);

    auto* legend = new QVBoxLayout;
    legend->setSpacing(0);
    for (int i = 0; i < shown.size(); ++i) {
        const Entry& e = shown.at(i);
        auto* item = new QHBoxLayout;
        item->setContentsMargins(0, 4, 0, 4);
        item->setSpacing(8);
        item->addWidget(new Swatch(colorOf(e, i), QSize(10, 10), 3), 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(0);
        texts->addWidget(new ElidedLabel(labelOf(e), 12.5, QFont::DemiBold, of(ui::color::report::kSales)));
        auto* share = label(fmtTzs(e.second) + QStringLiteral(" TZS · ")
                + QString::number(sharePct(e.second, total)) + QLatin1Char('%'),
            11, QFont::Normal, of(ui::color::report::kMutedText));
        share->setObjectName(QStringLiteral("donutShare"));
        texts->addWidget(share);
        item->addLayout(texts, 1);
        legend->addLayout(item);
    }
    legend->addStretch(1);
    row->addLayout(legend, 1);
}

} // namespace tendaro::reports
