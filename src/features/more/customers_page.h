// `CustomersPage` ("/customers"): the shop's customers with what each still
// owes on credit sales, a search, the debtors-only filter, and the sheets
// that add, show, edit and delete a customer. The debts are rebuilt once per
// ledger change; a keystroke only filters the sorted list.
#pragma once

#include "features/common/screen_context.h"
#include "features/more/customers_data.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStackedWidget;
class QAction;

namespace tendaro::ui {
class ChoiceChip;
class IconButton;
} // namespace tendaro::ui

namespace tendaro::more {

class CustomerListModel;

class CustomersPage : public QWidget
{
    Q_OBJECT
public:
    static QString routeName() { return QStringLiteral("/customers"); }

    explicit CustomersPage(const ScreenContext& context, QWidget* parent = nullptr);

    QLineEdit* searchField() const { return m_search; }
    QAction* clearSearchAction() const { return m_clear; }
    ui::ChoiceChip* allChip() const { return m_all; }
    ui::ChoiceChip* debtorsChip() const { return m_debtors; }
    QLabel* countLabel() const { return m_count; }
    QListView* listView() const { return m_list; }
    CustomerListModel* listModel() const { return m_model; }
    // The empty state's heading and line; shown instead of the list.
    QWidget* emptyState() const { return m_empty; }
    QLabel* emptyTitle() const { return m_emptyTitle; }
    QLabel* emptyText() const { return m_emptyText; }
    ui::IconButton* addButton() const { return m_addAction; }
    QPushButton* floatingAddButton() const { return m_fab; }
    bool debtorsOnly() const { return m_debtorsOnly; }

    // Opens the detail sheet of the visible row `row`.
    void openRow(int row);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void refilter();
    void setDebtorsOnly(bool on);
    void placeFab();

    ScreenContext m_context;
    CustomerDirectory m_directory;
    QString m_searchText;
    bool m_debtorsOnly = false;

    QWidget* m_body = nullptr;
    QLineEdit* m_search = nullptr;
    QAction* m_clear = nullptr;
    ui::ChoiceChip* m_all = nullptr;
    ui::ChoiceChip* m_debtors = nullptr;
    QLabel* m_count = nullptr;
    QStackedWidget* m_stack = nullptr;
    QListView* m_list = nullptr;
    CustomerListModel* m_model = nullptr;
    QWidget* m_empty = nullptr;
    QLabel* m_emptyTitle = nullptr;
    QLabel* m_emptyText = nullptr;
    ui::IconButton* m_addAction = nullptr;
    QPushButton* m_fab = nullptr;
};

} // namespace tendaro::more
