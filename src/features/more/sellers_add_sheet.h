// The add-seller sheet: full name, phone, user name (checked as it is
// typed) and a temporary PIN. Saving checks the owner's other shops for the
// user name, then hands the new record and the typed PIN to the page to
// store; the sheet closes once the seller is stored, and stays as typed
// when the device refused it. The PIN never goes into the record.
#pragma once

#include "features/common/screen_context.h"
#include "models/account.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <functional>

class QAction;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tendaro::ui {
class PhoneField;
}

namespace tendaro::more {

class SellerAddSheet : public QWidget
{
    Q_OBJECT
public:
    // Stores the seller: true once this device holds it (the sheet then
    // closes), false when it was refused and the owner told why (the sheet
    // stays open for another press).
    using OnSave = std::function<QCoro::Task<bool>(AppUser record, QString temporaryPin)>;

    SellerAddSheet(const ScreenContext& context, OnSave onSave, QWidget* parent = nullptr);

    // The user-name error for the trimmed text; empty when none.
    static QString usernameError(const QString& trimmed, const AuthState* auth);
    // The one input style of the sheet: a light-grey field, navy when focused.
    static void decorateField(QLineEdit* field, const QString& hint);
    // Capitalises the first letter of each word of a name as it is typed.
    static QString capitalisedWords(const QString& text);

    QLineEdit* nameField() const { return m_name; }
    ui::PhoneField* phoneField() const { return m_phone; }
    QLineEdit* usernameField() const { return m_username; }
    QLineEdit* pinField() const { return m_pin; }
    QPushButton* saveButton() const { return m_save; }
    QString usernameErrorText() const { return m_error; }
    bool usernameAccepted() const;
    bool isChecking() const { return m_checking; }

    QCoro::Task<void> _save();

private:
    void _recheckUsername();
    void _showError(const QString& error);

    ScreenContext m_context;
    OnSave m_onSave;
    QString m_error;
    bool m_checking = false;
    bool m_done = false;

    QLineEdit* m_name = nullptr;
    ui::PhoneField* m_phone = nullptr;
    QLineEdit* m_username = nullptr;
    QAction* m_usernameOk = nullptr;
    QLabel* m_errorLabel = nullptr;
    QLineEdit* m_pin = nullptr;
    QLabel* m_pinCounter = nullptr;
    QPushButton* m_save = nullptr;
};

} // namespace tendaro::more
