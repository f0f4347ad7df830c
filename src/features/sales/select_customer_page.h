// `SelectCustomerPage`: the page on which the cashier chooses the customer of
// a sale. It lists the shop's customers in the ledger's order, filters them
// as the cashier types (name in any case, or phone exactly as typed), and
// closes with the chosen Customer as its result. A customer not yet known is
// added on the spot in the add-customer sheet and returned at once.
#pragma once

#include "features/common/screen_context.h"
#include "models/customer.h"

#include <QCoroTask>
#include <QList>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace tendaro::sales {

// Pushes the customer picker on the navigator of `from`; the chosen customer,
// or nullopt when none was chosen or `from` has no navigator.
QCoro::Task<std::optional<Customer>> chooseCustomer(QWidget* from, ScreenContext context);

class SelectCustomerPage : public QWidget
{
    Q_OBJECT
public:
    explicit SelectCustomerPage(const ScreenContext& context, QWidget* parent = nullptr);

    // The customers the search lets through, in the ledger's order.
    QList<std::shared_ptr<Customer>> filtered() const;
    // The badge letter of a card: the name's first character in capitals,
    // nothing for an empty name.
    static QString badgeText(const QString& name);

    QLineEdit* searchField() const { return m_search; }
    // The cards shown, in order (each carries the customer's id as "customerId").
    QList<QWidget*> cards() const;
    // The empty state's text, and its button.
    QLabel* emptyText() const { return m_emptyText; }
    QPushButton* emptyAddButton() const { return m_emptyAdd; }
    bool showsEmptyState() const;

    // Closes the page with the customer as its result.
    void choose(const Customer& customer);
    // Opens the add-customer sheet; a saved customer closes the page with it.
    QCoro::Task<> addCustomer();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    QWidget* card(const Customer& customer);

    ScreenContext m_context;
    QLineEdit* m_search = nullptr;
    QStackedWidget* m_stack = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_list = nullptr;
    QVBoxLayout* m_listLayout = nullptr;
    QWidget* m_empty = nullptr;
    QLabel* m_emptyText = nullptr;
    QPushButton* m_emptyAdd = nullptr;
    bool m_focusedOnce = false;
};

} // namespace tendaro::sales
