#pragma once
// The reports screen's charts: a smooth daily trend, ranked horizontal bars
// and a ring of shares, each drawing only what it is given. Pure functions
// compute every position and text; the painters and the tests read them.
// Sizes are logical pixels.

#include "core/reports/report_figures.h"
#include "core/theme/report_colors.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>

namespace tendaro::reports {

// "1.5K", "12K", "10.0K", "1000K", "2.5M", "-4.2K", "999".
QString compactTzs(double value);

// Where everything of a trend chart lies on a W x H area.
struct TrendGeometry
{
    struct GridLine
    {
        double value = 0;
        double y = 0;
        QString text;
        QRectF textBox; // right-aligned in it
    };
    struct DateLabel
    {
        int index = 0;
        QString text;
        QRectF box; // centred in it
    };

    bool empty = true; // nothing is painted
    QRectF plot;
    double top = 0;
    double bottom = 0;
    double span = 1;
    QList<GridLine> grid;
    std::optional<double> zeroLineY; // only when the range goes below 0
    QList<DateLabel> dates;
    QList<QPointF> sales;
    QList<QPointF> profit; // empty without profit
    bool fill = false; // the sales fill, with two points or more
    double baselineY = 0; // y of 0, where the fill closes

    double yOf(double v) const { return plot.top() + plot.height() - (v - bottom) / span * plot.height(); }
};

// The font of the trend's value and date texts.
QFont trendTextFont();
TrendGeometry trendGeometry(const QList<DayPoint>& points, bool showProfit, QSizeF size);
// The smooth path through the points (horizontal-midpoint cubic curves).
QPainterPath smoothPath(const QList<QPointF>& points);

// The rows an HBarList shows.
struct BarRow
{
    QString label;
    qint64 amount = 0;
    QString caption;
    bool first = false;
    double fraction = 0; // amount / scale
};
using BarItem = std::pair<QString, qint64>;
using BarCaption = std::function<std::optional<QString>(const BarItem&)>;
QList<BarRow> barRows(const QList<BarItem>& items, const BarCaption& captionOf, int maxItems);
// The filled part of a bar in a track `fullWidth` wide: at least 4.
double barFillWidth(double fullWidth, double fraction);

// The ring of a donut chart on a W x H area.
struct DonutArc
{
    QColor color;
    double startRadians = 0; // from the top, clockwise
    double sweepRadians = 0;
};
struct DonutGeometry
{
    bool empty = true;
    QPointF centre;
    double radius = 0;
    double stroke = 18;
    double gap = 0;
    QList<DonutArc> arcs;
};
DonutGeometry donutGeometry(const QList<std::pair<QColor, double>>& slices, QSizeF size);
// round(amount x 100 / total); 0 when total is 0.
qint64 sharePct(qint64 amount, qint64 total);

// The paint surfaces.
class TrendPainter : public QWidget
{
    Q_OBJECT
public:
    explicit TrendPainter(QWidget* parent = nullptr);
    // Repaints only for another list object or another profit switch.
    void setData(const QList<DayPoint>& points, bool showProfit);
    const QList<DayPoint>& points() const { return m_points; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<DayPoint> m_points;
    bool m_showProfit = false;
};

class DonutPainter : public QWidget
{
    Q_OBJECT
public:
    explicit DonutPainter(QWidget* parent = nullptr);
    void setSlices(const QList<std::pair<QColor, double>>& slices);
    const QList<std::pair<QColor, double>>& slices() const { return m_slices; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<std::pair<QColor, double>> m_slices;
};

// "Hakuna data kwa kipindi hiki", grey, centred, 18 above and below.
QWidget* makeChartEmpty(QWidget* parent = nullptr);
// A 14 x 3 bar in the colour, then the label in grey.
QWidget* makeChartLegend(const QColor& color, const QString& label, QWidget* parent = nullptr);

// The trend drawing (height tall), 8 px, and the legend row.
class TrendChart : public QWidget
{
    Q_OBJECT
public:
    TrendChart(const QList<DayPoint>& points, bool showProfit, int height, QWidget* parent = nullptr);
    TrendPainter* painter() const { return m_painter; }

private:
    TrendPainter* m_painter;
};

class HBarList : public QWidget
{
    Q_OBJECT
public:
    HBarList(const QList<BarItem>& items, BarCaption captionOf, const QColor& color, int maxItems,
        QWidget* parent = nullptr);
    const QList<BarRow>& rows() const { return m_rows; }

private:
    QList<BarRow> m_rows;
};

class DonutChart : public QWidget
{
    Q_OBJECT
public:
    using Entry = std::pair<QString, qint64>;
    DonutChart(const QList<Entry>& entries, std::function<QString(const Entry&)> labelOf,
        std::function<QColor(const Entry&, int)> colorOf, const QString& centerLabel,
        QWidget* parent = nullptr);
    DonutPainter* painter() const { return m_painter; }

private:
    DonutPainter* m_painter = nullptr;
};

} // namespace tendaro::reports
