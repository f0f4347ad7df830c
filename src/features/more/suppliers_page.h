// `SuppliersPage` ("/suppliers"): the shop's suppliers who give goods on
// credit, with the grand total still owed and each one's balance; a card
// opens the supplier's account sheet.
#pragma once

#include "features/common/screen_context.h"
#include "models/customer.h"

#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tendaro::more {

// One supplier's card: avatar, name, phone, business name and the balance
// (amber "Ana deni" above 0, else green "Amelipwa"). A tap opens its sheet.
class SupplierCard : public QWidget
{
    Q_OBJECT
public:
    SupplierCard(const Supplier& supplier, QWidget* parent = nullptr);

    const Supplier& supplier() const { return m_supplier; }
    bool owes() const { return m_supplier.balance() > 0; }
    // Every text the card shows, in reading order.
    QStringList texts() const;

signals:
    void tapped();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    Supplier m_supplier;
};

class SuppliersPage : public QWidget
{
    Q_OBJECT
public:
    static QString routeName() { return QStringLiteral("/suppliers"); }

    explicit SuppliersPage(const ScreenContext& context, QWidget* parent = nullptr);

    // The total card; hidden with no suppliers.
    QWidget* totalCard() const { return m_totalCard; }
    QLabel* totalValue() const { return m_totalValue; }
    QList<SupplierCard*> cards() const;
    QWidget* emptyState() const { return m_empty; }
    QPushButton* floatingAddButton() const { return m_fab; }

    void openSupplier(const Supplier& supplier);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void placeFab();

    ScreenContext m_context;
    QWidget* m_totalCard = nullptr;
    QLabel* m_totalValue = nullptr;
    QWidget* m_list = nullptr;
    QVBoxLayout* m_listColumn = nullptr;
    QWidget* m_empty = nullptr;
    QPushButton* m_fab = nullptr;
};

} // namespace tendaro::more
