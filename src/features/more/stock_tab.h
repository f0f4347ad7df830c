// The reports screen's "Stock" tab: the stock on hand now, its value at
// buying and selling prices, the goods running low, one card per tracked
// good and per service. Read-only; it follows every change of the ledger.
#pragma once

#include "features/more/stock_rows.h"

#include <QWidget>

class QScrollArea;
class QVBoxLayout;

namespace tendaro {
class BusinessState;
}

namespace tendaro::more {

class StockTab : public QWidget
{
    Q_OBJECT
public:
    StockTab(BusinessState* business, bool showBuyingValue, bool showSellingValue, QWidget* parent = nullptr);

    // Builds the content afresh from the ledger (also after each change).
    void rebuild();
    QScrollArea* scrollArea() const { return m_scroll; }
    // The rows shown; empty when there are none.
    QList<StockRow> goodsShown() const;
    QList<StockRow> servicesShown() const;

private:
    void scheduleRebuild();

    BusinessState* m_business;
    bool m_showBuying;
    bool m_showSelling;
    bool m_pending = false;
    QScrollArea* m_scroll;
    StockRowsView* m_goods = nullptr;
    StockRowsView* m_services = nullptr;
};

} // namespace tendaro::more
