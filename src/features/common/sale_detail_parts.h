// Pieces a sale's detail pages share (the order and the debt): the sale as
// the ledger has it now, the scrolled content rebuilt in place, the red delete
// in the top bar, the labelled values tests read back, and the goods lines.
#pragma once

#include "models/sale.h"

#include <QFont>
#include <QMap>
#include <QString>

#include <optional>

class QHBoxLayout;
class QLabel;
class QScrollArea;
class QWidget;

namespace tendaro {

class BusinessState;
class DateTime;

namespace ui {
class IconButton;
class TopBar;
} // namespace ui

// The sale with `given`'s order number as the ledger has it now; `given`
// itself once the sale is gone.
SaleEntry currentSale(const BusinessState* business, const SaleEntry& given);

// "hh:mm" of `date` in local time.
QString clockText(const DateTime& date);

// The transparent scroll area a detail page's content sits in.
QScrollArea* saleDetailScroll(QWidget* parent);
// Puts `content` in place of what `scroll` shows, keeping the scroll position.
void replaceScrolled(QScrollArea* scroll, QWidget* content);

// The red bin at the right of the top bar, `objectName` for tests.
ui::IconButton* addTopBarDelete(ui::TopBar* bar, const QString& objectName);

// The value labels of a detail page by their row label.
class SaleRowLabels
{
public:
    void clear() { m_rows.clear(); }
    bool isEmpty() const { return m_rows.isEmpty(); }
    void insert(const QString& label, QLabel* shown) { m_rows.insert(label, shown); }
    // The text of the row with that label; none when the row is left out.
    std::optional<QString> value(const QString& label) const;

private:
    QMap<QString, QLabel*> m_rows;
};

// How a goods line is drawn on one page.
struct SaleLineLook
{
    int iconSize = 20;
    qreal nameSize = 14;
    QFont::Weight nameWeight = QFont::Bold;
    qreal detailSize = 12;
    qreal totalSize = 14;
    QFont::Weight totalWeight = QFont::DemiBold;
};

// Fills `row` with one goods line: the box icon, the product's name over
// `detail` ("2 × 1,500 TZS"), and `total` at the right. Returns the total's label.
QLabel* fillSaleLine(QHBoxLayout* row, const QString& name, const QString& detail, const QString& total,
    const SaleLineLook& look, QWidget* parent);

} // namespace tendaro
