// Step 1 of 3 of a new owner's registration: the owner's and the shop's
// details. It checks them, has the phone number verified with a one-time
// code, refuses a number that already has an account and hands the details
// on to the business type screen. It stores nothing itself.
#pragma once

#include "features/auth/business_type_page.h"
#include "features/common/screen_context.h"

#include <QCoro/QCoroTask>
#include <QWidget>

class QPushButton;

namespace tendaro::auth {

class FormField;

// The five fields' messages ("" where a field passes).
struct RegisterErrors
{
    QString ownerName{};
    QString phone{};
    QString businessName{};
    QString businessAddress{};
    QString email{};
    bool ok() const
    {
        return ownerName.isEmpty() && phone.isEmpty() && businessName.isEmpty() && businessAddress.isEmpty()
            && email.isEmpty();
    }
};

class RegisterPage : public QWidget
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kCloudWait{6000};

    explicit RegisterPage(const ScreenContext& context, QWidget* parent = nullptr);

    // The checks of "Endelea", on the texts as typed.
    static RegisterErrors validate(const RegistrationDetails& typed);
    static QString emailError(const QString& typed);
    // The values handed on: trimmed, the e-mail also in lower case.
    static RegistrationDetails cleaned(const RegistrationDetails& typed);

    FormField* field(int index) const; // 0 name, 1 phone, 2 business, 3 address, 4 e-mail
    QPushButton* nextButton() const { return m_next; }
    bool isBusy() const { return m_busy; }

    // The action of "Endelea".
    QCoro::Task<void> _onNext();

private:
    RegistrationDetails typed() const;
    void setBusy(bool busy);
    QCoro::Task<void> _showAlreadyRegisteredDialog();

    ScreenContext m_context;
    QList<FormField*> m_fields;
    QPushButton* m_next = nullptr;
    QIcon m_arrow;
    QWidget* m_spinner = nullptr;
    bool m_busy = false;
};

} // namespace tendaro::auth
