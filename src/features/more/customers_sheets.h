// The customers page's sheets and dialog: adding a customer, one customer's
// detail (a snapshot taken as it opens), editing and deleting. Every change
// goes through the ledger's customer operations.
#pragma once

#include "features/common/screen_context.h"
#include "models/customer.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QListView;
class QPushButton;

namespace tendaro::ui {
class IconButton;
class PhoneField;
class StatTile;
} // namespace tendaro::ui

namespace tendaro::more {

class CustomerHistoryModel;

// "Mteja Mpya": the name, the phone after a fixed "+255 " (kept as typed),
// and the optional e-mail and address, kept while hidden.
class CustomerAddSheet : public QWidget
{
    Q_OBJECT
public:
    static QString incompleteText() { return QStringLiteral("Jaza jina na simu kwanza"); }

    // `page`: where the toast shows once the sheet has closed.
    CustomerAddSheet(const ScreenContext& context, QWidget* page, QWidget* parent = nullptr);
    static void open(QWidget* page, const ScreenContext& context);

    QLineEdit* nameField() const { return m_name; }
    ui::PhoneField* phoneField() const { return m_phone; }
    QLineEdit* emailField() const { return m_email; }
    QLineEdit* addressField() const { return m_address; }
    QPushButton* detailsToggle() const { return m_toggle; }
    QPushButton* saveButton() const { return m_save; }
    bool detailsShown() const { return m_detailsShown; }

    // "Hifadhi Mteja": the red snack bar while the name or phone is empty;
    // otherwise stores the customer once, closes and shows the toast.
    void save();

private:
    void setDetailsShown(bool shown);

    ScreenContext m_context;
    QPointer<QWidget> m_page;
    QLineEdit* m_name = nullptr;
    ui::PhoneField* m_phone = nullptr;
    QLineEdit* m_email = nullptr;
    QLineEdit* m_address = nullptr;
    QPushButton* m_toggle = nullptr;
    QWidget* m_details = nullptr;
    QPushButton* m_save = nullptr;
    bool m_detailsShown = false;
    bool m_saved = false;
};

// One customer: the header with edit and delete, the figures (for viewers
// with the right), and the sales history, as collected when it opened.
class CustomerDetailSheet : public QWidget
{
    Q_OBJECT
public:
    static QString noRightText() { return QStringLiteral("Huna ruhusa ya kuona ripoti ya mteja"); }

    CustomerDetailSheet(const ScreenContext& context, const Customer& customer, qint64 debt, QWidget* page,
        QWidget* parent = nullptr);
    // Drag between 50 % and 95 % of the height, opening at 85 %.
    static void open(QWidget* page, const ScreenContext& context, const Customer& customer, qint64 debt);

    // The owner, or a seller with the customer report or analytics right.
    static bool maySeeFigures(const ScreenContext& context);

    const Customer& customer() const { return m_customer; }
    ui::IconButton* editButton() const { return m_edit; }
    ui::IconButton* deleteButton() const { return m_delete; }
    // The two figures; null when the viewer may not see them.
    ui::StatTile* purchasesTile() const { return m_purchases; }
    ui::StatTile* debtTile() const { return m_debtTile; }
    QLabel* countLabel() const { return m_count; }
    // The line shown instead of the entries (no right, or no sales); null
    // when the entries show.
    QLabel* historyNote() const { return m_note; }
    QListView* historyView() const { return m_history; }
    CustomerHistoryModel* historyModel() const { return m_model; }

    // The pencil: closes this sheet and opens the edit sheet.
    void edit();
    // The bin: the dialog over this sheet; "Futa" deletes and closes it.
    QCoro::Task<> confirmDelete();

private:
    ScreenContext m_context;
    Customer m_customer;
    QPointer<QWidget> m_page;
    ui::IconButton* m_edit = nullptr;
    ui::IconButton* m_delete = nullptr;
    ui::StatTile* m_purchases = nullptr;
    ui::StatTile* m_debtTile = nullptr;
    QLabel* m_count = nullptr;
    QLabel* m_note = nullptr;
    QListView* m_history = nullptr;
    CustomerHistoryModel* m_model = nullptr;
    bool m_deleting = false;
};

// "Hariri Mteja": the four texts as they stand; nothing is refused.
class CustomerEditSheet : public QWidget
{
    Q_OBJECT
public:
    CustomerEditSheet(
        const ScreenContext& context, const Customer& customer, QWidget* page, QWidget* parent = nullptr);
    static void open(QWidget* page, const ScreenContext& context, const Customer& customer);

    QLineEdit* nameField() const { return m_name; }
    QLineEdit* phoneField() const { return m_phone; }
    QLineEdit* emailField() const { return m_email; }
    QLineEdit* addressField() const { return m_address; }
    QPushButton* saveButton() const { return m_save; }

    void save();

private:
    ScreenContext m_context;
    Customer m_customer;
    QPointer<QWidget> m_page;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_phone = nullptr;
    QLineEdit* m_email = nullptr;
    QLineEdit* m_address = nullptr;
    QPushButton* m_save = nullptr;
    bool m_saved = false;
};

} // namespace tendaro::more
