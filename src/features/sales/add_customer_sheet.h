// The bottom sheet that adds a customer during a sale ("Mteja Mpya"): name,
// phone after a fixed "+255" prefix, and an optional e-mail and address. The
// sheet stores the customer through the ledger and closes with it.
#pragma once

#include "features/common/screen_context.h"
#include "models/customer.h"

#include <QCoroTask>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace tendaro::sales {

class AddCustomerSheet : public QWidget
{
    Q_OBJECT
public:
    explicit AddCustomerSheet(const ScreenContext& context, QWidget* parent = nullptr);

    // Opens the sheet over `context` and waits: the customer stored, or none
    // when the sheet was closed without saving.
    static QCoro::Task<std::optional<Customer>> show(QWidget* over, ScreenContext context);

    // The phone as stored for a customer added here: a leading "0" becomes
    // "+255", a number beginning with "255" gets a "+", any other "+255" in
    // front. Nothing else is checked.
    static QString internationalPhone(const QString& typed);

    QLineEdit* nameField() const { return m_name; }
    QLineEdit* phoneField() const { return m_phone; }
    QLineEdit* emailField() const { return m_email; }
    QLineEdit* addressField() const { return m_address; }
    QPushButton* detailsToggle() const { return m_toggle; }
    QPushButton* saveButton() const { return m_save; }
    bool detailsShown() const { return m_detailsShown; }

    // "Hifadhi Mteja": nothing happens while the name or phone is empty.
    void saveCustomer();

private:
    void setDetailsShown(bool shown);

    ScreenContext m_context;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_phone = nullptr;
    QLineEdit* m_email = nullptr;
    QLineEdit* m_address = nullptr;
    QPushButton* m_toggle = nullptr;
    QWidget* m_details = nullptr;
    QPushButton* m_save = nullptr;
    bool m_detailsShown = false;
};

} // namespace tendaro::sales
