// The display pieces of the period report: section cards, figure tiles, the
// summary card, payment rows, ranked lists and the order switch. Each is
// built once per rebuild from plain values.
#pragma once

#include "core/reports/report_figures.h"

#include <QColor>
#include <QLabel>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace tendaro::ui {
class SegmentedControl;
}

namespace tendaro::more {

// A label in a size, weight and colour.
QLabel* makeText(
    const QString& text, qreal size, QFont::Weight weight, const QColor& color, QWidget* parent = nullptr);

// A label of one line that ends in "…" when the width is short; its
// accessible name keeps the full text.
class ElidedText : public QLabel
{
public:
    ElidedText(const QString& text, qreal size, QFont::Weight weight, const QColor& color);
    QString fullText() const { return m_full; }
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QString m_full;
};

// A label whose font shrinks (never grows) so its one line fits the width.
class FitText : public QLabel
{
public:
    FitText(const QString& text, qreal size, QFont::Weight weight, const QColor& color);
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    qreal m_size;
};

// A rounded box with a fill and a thin border; a top strip when given.
class RoundedBox : public QWidget
{
public:
    RoundedBox(const QColor& fill, const QColor& border, qreal radius, QWidget* parent = nullptr);
    void setTopStrip(const QColor& color, int height);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_fill;
    QColor m_border;
    qreal m_radius;
    QColor m_strip;
    int m_stripHeight = 0;
};

// A white card: an amber mark, the title (navy, bold), the control at the
// right end when given, then the content.
QWidget* makeSection(const QString& title, QWidget* content, QWidget* control = nullptr);

// The tile's last line: "↑ 12% kuliko kilichopita" (green) or "↓ …" (red).
QString kpiChangeText(qint64 change);
QWidget* makeKpi(const QString& label, qint64 amount, const QColor& color, const QString& icon,
    std::optional<qint64> change, std::optional<QString> note);

// The label and the count text: "1 muamala   ", "3 miamala   "; none when
// no count.
QString methodCountText(std::optional<qint64> count);
QWidget* makeMethodRow(const QString& label, const QColor& color, std::optional<qint64> count, qint64 amount);

// The summary card's comparison line; none when both values are 0.
struct HeroCompare
{
    QString text;
    std::optional<bool> up; // the arrow; none without a percentage
};
std::optional<HeroCompare> heroCompare(
    const ReportData& current, const ReportData& previous, bool showProfit);
// "−1,200 TZS" for -1200 (U+2212), "0 TZS".
QString heroAmountText(qint64 amount);
QWidget* makeHeroCard(
    const ReportData& current, const ReportData& previous, bool showProfit, bool showExpenses);

// "Hasara 500 · -25%" or "Faida 1,000 · 33%".
QString itemProfitText(const ProductStat& item);

// One row of a ranked list as painted.
struct ItemRow
{
    int rank = 0; // from 1
    QString name;
    QString sub; // "Mara 3" or "Idadi 5 · mara 3"
    QString revenue; // "1,000 TZS"
    QString profit; // none for services or without profit
    bool loss = false;
};
// Every item when all are shown, else the first 8.
QList<ItemRow> itemRows(const QList<ProductStat>& items, bool showProfit, bool allShown);

// The ranked list: rows painted by a list view (thousands open at once),
// then "Ona zote (n)" while more than 8 are hidden.
class ItemListView : public QWidget
{
    Q_OBJECT
public:
    ItemListView(const QList<ProductStat>& items, bool showProfit, bool allShown,
        std::function<void()> onShowAll, const QColor& accent);
    const QList<ItemRow>& rows() const;

private:
    class Rows;
    Rows* m_rows;
};

// "Mauzo" (false) and "Faida" (true).
ui::SegmentedControl* makeSortToggle(bool byProfit, std::function<void(bool)> onChange);

// "09:00 – 10:00"; hour 23 reads "23:00 – 00:00".
QString hourRangeText(int hour);

} // namespace tendaro::more
