// The suppliers page's sheets and dialogs: adding a supplier, one supplier's
// account (followed live, by id), goods taken on credit, a payment, editing
// the contact texts and deleting. Every change goes through the ledger's
// supplier operations.
#pragma once

#include "features/common/screen_context.h"
#include "models/customer.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace tendaro {
class SaleDateChoice;
}

namespace tendaro::ui {
class IconButton;
class MoneyField;
class PhoneField;
class StatTile;
} // namespace tendaro::ui

namespace tendaro::more {

// Whole TZS with commas: -1500 gives "-1,500".
QString supplierMoney(qint64 amount);
// An account entry's label: "Mzigo mpya (deni)" for goods on credit, the
// payment method's label otherwise.
QString supplierEntryLabel(const QString& method);

// "Msambazaji Mpya": name, phone (kept as typed), business name (the name
// when empty) and the opening debt, which goes into the total only.
class SupplierAddSheet : public QWidget
{
    Q_OBJECT
public:
    static QString incompleteText() { return QStringLiteral("Jaza jina na simu"); }

    SupplierAddSheet(const ScreenContext& context, QWidget* page, QWidget* parent = nullptr);
    static void open(QWidget* page, const ScreenContext& context);

    QLineEdit* nameField() const { return m_name; }
    ui::PhoneField* phoneField() const { return m_phone; }
    QLineEdit* businessField() const { return m_business; }
    ui::MoneyField* debtField() const { return m_debt; }
    QPushButton* saveButton() const { return m_save; }

    void save();

private:
    ScreenContext m_context;
    QPointer<QWidget> m_page;
    QLineEdit* m_name = nullptr;
    ui::PhoneField* m_phone = nullptr;
    QLineEdit* m_business = nullptr;
    ui::MoneyField* m_debt = nullptr;
    QPushButton* m_save = nullptr;
    bool m_saved = false;
};

// One supplier's account: looked up again by id on every ledger change; the
// supplier it was opened with while it is gone.
class SupplierDetailSheet : public QWidget
{
    Q_OBJECT
public:
    SupplierDetailSheet(const ScreenContext& context, const Supplier& supplier, QWidget* parent = nullptr);
    // Drag between 50 % and 95 % of the height, opening at 80 %.
    static void open(QWidget* page, const ScreenContext& context, const Supplier& supplier);

    const Supplier& shown() const { return m_shown; }
    ui::IconButton* editButton() const { return m_edit; }
    ui::IconButton* deleteButton() const { return m_delete; }
    ui::StatTile* totalTile() const { return m_total; }
    ui::StatTile* paidTile() const { return m_paid; }
    ui::StatTile* balanceTile() const { return m_balance; }
    // Per entry, newest recorded first: the day, the label and the signed amount.
    QList<QStringList> historyTexts() const;
    QLabel* emptyHistory() const { return m_emptyHistory; }
    QPushButton* creditButton() const { return m_creditButton; }
    QPushButton* payButton() const { return m_payButton; }

    void openCredit();
    void openPayment();
    QCoro::Task<> edit();
    QCoro::Task<> confirmDelete();

private:
    void rebuild();

    ScreenContext m_context;
    Supplier m_opened;
    Supplier m_shown;
    QLabel* m_letter = nullptr;
    QLabel* m_name = nullptr;
    QLabel* m_business = nullptr;
    QLabel* m_phone = nullptr;
    ui::IconButton* m_edit = nullptr;
    ui::IconButton* m_delete = nullptr;
    ui::StatTile* m_total = nullptr;
    ui::StatTile* m_paid = nullptr;
    ui::StatTile* m_balance = nullptr;
    QWidget* m_entries = nullptr;
    QVBoxLayout* m_entryColumn = nullptr;
    QLabel* m_emptyHistory = nullptr;
    QPushButton* m_creditButton = nullptr;
    QPushButton* m_payButton = nullptr;
    bool m_deleting = false;
};

// "Mzigo mpya kwa mkopo": an amount above 0 raises the debt on the chosen day.
class SupplierCreditSheet : public QWidget
{
    Q_OBJECT
public:
    static QString invalidText() { return QStringLiteral("Weka kiasi sahihi"); }

    SupplierCreditSheet(const ScreenContext& context, const Supplier& supplier, QWidget* parent = nullptr);
    static void open(QWidget* over, const ScreenContext& context, const Supplier& supplier);

    QLineEdit* amountField() const { return m_amount; }
    QLabel* errorLabel() const { return m_error; }
    QPushButton* dateRow() const { return m_dateRow; }
    QPushButton* saveButton() const { return m_save; }
    SaleDateChoice* dateChoice() const { return m_date; }

    void save();

private:
    void showDay();

    ScreenContext m_context;
    Supplier m_supplier;
    QLineEdit* m_amount = nullptr;
    QLabel* m_error = nullptr;
    QPushButton* m_dateRow = nullptr;
    QPushButton* m_save = nullptr;
    SaleDateChoice* m_date = nullptr;
    bool m_saved = false;
};

// "Lipia Msambazaji": an amount and one of three methods; not capped at the
// balance.
class SupplierPaySheet : public QWidget
{
    Q_OBJECT
public:
    SupplierPaySheet(
        const ScreenContext& context, const Supplier& supplier, QWidget* page, QWidget* parent = nullptr);
    static void open(QWidget* over, QWidget* page, const ScreenContext& context, const Supplier& supplier);

    QLabel* balanceChip() const { return m_chip; }
    QPushButton* dateRow() const { return m_dateRow; }
    ui::MoneyField* amountField() const { return m_amount; }
    QLabel* amountError() const { return m_amountError; }
    // "cash", "mobile" or "bank".
    QPushButton* methodButton(const QString& key) const;
    QString chosenMethod() const { return m_method; }
    QPushButton* saveButton() const { return m_save; }
    SaleDateChoice* dateChoice() const { return m_date; }

    void save();

private:
    void showDay();
    void choose(const QString& key);
    void syncSave();

    ScreenContext m_context;
    Supplier m_supplier;
    QPointer<QWidget> m_page;
    QLabel* m_chip = nullptr;
    QPushButton* m_dateRow = nullptr;
    ui::MoneyField* m_amount = nullptr;
    QLabel* m_amountError = nullptr;
    QList<QPair<QString, QPushButton*>> m_methods;
    QString m_method;
    QPushButton* m_save = nullptr;
    SaleDateChoice* m_date = nullptr;
    bool m_saved = false;
};

// "Hariri Msambazaji": the three texts; an empty name does nothing.
class SupplierEditDialog : public QWidget
{
    Q_OBJECT
public:
    SupplierEditDialog(const ScreenContext& context, const Supplier& supplier, QWidget* parent = nullptr);

    QLineEdit* nameField() const { return m_name; }
    QLineEdit* phoneField() const { return m_phone; }
    QLineEdit* businessField() const { return m_business; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* cancelButton() const { return m_cancel; }

    void save();

private:
    ScreenContext m_context;
    QString m_id;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_phone = nullptr;
    QLineEdit* m_business = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_cancel = nullptr;
    bool m_saved = false;
};

} // namespace tendaro::more
