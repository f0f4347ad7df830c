#pragma once
// The report document's own blocks on top of the document layer: a row of
// fixed, natural and filling parts, the section title with its accent bar,
// the labelled bar chart and the daily sales chart. Internal to the report
// document; declared here for its tests.

#include "core/documents/blocks.h"
#include "core/reports/report_figures.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

namespace tendaro::report_pdf {

inline const QColor kNavy{0x1B, 0x2E, 0x6B};
inline const QColor kAmber{0xF5, 0xA6, 0x23};
inline const QColor kRed{0xDC, 0x26, 0x26};
inline const QColor kGreen{0x15, 0x80, 0x3D};
inline const QColor kGrey{0x6B, 0x72, 0x80};
inline const QColor kLightGrey{0xE0, 0xE0, 0xE0};
inline const QColor kHairline{0xE5, 0xE7, 0xEB};
inline const QColor kLightFill{0xF4, 0xF7, 0xFD};
inline const QColor kSkyBlue{0x0E, 0xA5, 0xE9};

struct RowPart
{
    static constexpr qreal kNatural = 0; // as wide as its content
    static constexpr qreal kFill = -1; // shares what is left

    docs::BlockPtr block;
    qreal width = kFill; // above 0: that many points
};

enum class VAlign { Top, Center };

// Parts side by side, each placed top or centre in the row's height.
docs::BlockPtr hrow(QList<RowPart> parts, VAlign align);
// A filled circle of `diameter` points, `top` points below the block's top.
docs::BlockPtr dot(qreal diameter, qreal top, QColor color);
// The amber 3 x 12 bar, a 6 point gap and the title (10 pt bold navy);
// kept on one page with the start of the section's content.
docs::BlockPtr sectionTitle(const QString& title);

struct BarEntry
{
    QString label;
    qint64 value = 0;
    QColor color;
};
// One row per entry, 5 points apart: the label in a 120 point column, a
// track with the bar (value / largest, at least 3 points), and the amount
// with its share of the total. No entries: "Hakuna data".
docs::BlockPtr barChart(const QList<BarEntry>& entries);

// A 110 point strip with one column per day: a bar of the day's sales (red
// when its profit is below 0) over its label.
docs::BlockPtr dailyChart(const QList<DayPoint>& days, const QStringList& labels);

} // namespace tendaro::report_pdf
