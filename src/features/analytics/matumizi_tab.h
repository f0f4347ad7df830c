// `MatumiziTab`: the expenses section of the expenses and debts screen: the
// three totals, today's result for those allowed, the search and the date
// chips, the totals per category and the day-by-day history, and the button
// that records a new expense. It reads the ledger and redraws on each change
// of the ledger, the accounts or the day; hidden (a tab kept alive beside
// the till) it only marks itself stale and redraws when shown again.
#pragma once

#include "features/analytics/date_filter.h"
#include "features/analytics/expense_list.h"
#include "features/common/screen_context.h"
#include "models/seller_permissions.h"

#include <QCoro/QCoroTask>
#include <QWidget>

class QAction;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace tendaro::ui {
class BreakpointWatcher;
class DayWatcher;
class RefreshControl;
} // namespace tendaro::ui

namespace tendaro::analytics {

class DateChips;
class ExpenseHistoryView;
class SummaryCard;

class MatumiziTab : public QWidget
{
    Q_OBJECT
public:
    MatumiziTab(const ScreenContext& context, bool isAdmin, const SellerPermissions& permissions,
        QWidget* parent = nullptr);

    // New rights of the same user (the filter and search stay).
    void setAccess(bool isAdmin, const SellerPermissions& permissions);
    bool isAdmin() const { return m_admin; }

    DateFilter dateFilter() const { return m_filter; }
    void setDateFilter(DateFilter filter);
    // Kept trimmed.
    const QString& searchText() const { return m_search; }
    void setSearchText(const QString& text);
    void clearSearch();

    // Reads everything again and redraws (only marks the tab stale while hidden).
    void refresh();
    bool isStale() const { return m_stale; }
    // Tests: looks at the clock for a new day now.
    void recheckDay();

    // The visible expenses after the filter and the search, in ledger order.
    const QList<ExpensePtr>& filtered() const { return m_filtered; }
    const std::vector<CategoryTotal>& totals() const { return m_totals; }

    QCoro::Task<> showAddExpenseSheet();
    void openExpense(const Expense& expense);

    // ---- what is shown, for tests ----
    QLabel* ownOnlyLine() const { return m_ownOnly; }
    SummaryCard* todayCard() const { return m_today; }
    SummaryCard* weekCard() const { return m_week; }
    SummaryCard* monthCard() const { return m_month; }
    QLineEdit* searchField() const { return m_searchField; }
    QAction* clearAction() const { return m_clear; }
    DateChips* dateChips() const { return m_chips; }
    QWidget* resultCard() const { return m_result; }
    QLabel* resultTitle() const { return m_resultTitle; }
    QLabel* resultAmount() const { return m_resultAmount; }
    QLabel* salesLine() const { return m_salesLine; }
    QLabel* expensesLine() const { return m_expensesLine; }
    QLabel* lossLine() const { return m_lossLine; }
    QWidget* categorySection() const { return m_categorySection; }
    QWidget* emptyCard() const { return m_empty; }
    ExpenseHistoryView* history() const { return m_history; }
    QPushButton* addButton() const { return m_addButton; }
    ui::RefreshControl* refreshControl() const { return m_refresh; }
    QScrollArea* scrollArea() const { return m_scroll; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void build();
    QWidget* buildResultCard();
    void redraw();
    void redrawList();
    void redrawCategories();
    void paintResultCard();
    void placeAddButton();
    bool wide() const;

    ScreenContext m_context;
    bool m_admin;
    SellerPermissions m_perms;
    DateFilter m_filter = DateFilter::leo;
    QString m_search;
    bool m_stale = false;
    qint64 m_net = 0;
    QList<ExpensePtr> m_filtered;
    std::vector<CategoryTotal> m_totals;

    ui::DayWatcher* m_day = nullptr;
    ui::BreakpointWatcher* m_width = nullptr;
    QScrollArea* m_scroll = nullptr;
    ui::RefreshControl* m_refresh = nullptr;
    QLabel* m_ownOnly = nullptr;
    SummaryCard* m_today = nullptr;
    SummaryCard* m_week = nullptr;
    SummaryCard* m_month = nullptr;
    QLineEdit* m_searchField = nullptr;
    QAction* m_clear = nullptr;
    DateChips* m_chips = nullptr;
    QWidget* m_result = nullptr;
    QLabel* m_resultIcon = nullptr;
    QLabel* m_resultTitle = nullptr;
    QLabel* m_resultAmount = nullptr;
    QLabel* m_salesLine = nullptr;
    QLabel* m_expensesLine = nullptr;
    QLabel* m_lossLine = nullptr;
    QWidget* m_categorySection = nullptr;
    QVBoxLayout* m_categoryRows = nullptr;
    QWidget* m_empty = nullptr;
    ExpenseHistoryView* m_history = nullptr;
    QPushButton* m_addButton = nullptr;
};

} // namespace tendaro::analytics
