// The sheet that renews, with the signed-in account's own PIN, a cloud
// session the cloud no longer knows. It rises over whatever screen is open
// (the point of sale with its cart, a form half typed): nothing is wiped,
// nobody is signed out, and once the cloud took the PIN the listeners
// follow again and the saved sales and changes are sent.
//
// A PIN is never shown, logged or put into a message: only dots.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <QWidget>

class QAbstractButton;
class QLabel;

namespace tendaro {
class AuthState;
}

namespace tendaro::ui {
class PinDots;
class PinKeypad;
} // namespace tendaro::ui

namespace tendaro::auth {

class SessionPinSheet : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kPinLength = 4;

    // `auth` must outlive the sheet.
    explicit SessionPinSheet(AuthState& auth, QWidget* parent = nullptr);

    // What the sheet asks of whom, and why.
    static QString bodyText(const QString& accountName);

    void typeDigit(QChar digit);
    void deleteDigit();
    int digitCount() const { return static_cast<int>(m_digits.size()); }
    QString errorText() const;
    bool isBusy() const { return m_busy; }
    QAbstractButton* cancelButton() const { return m_cancel; }

private:
    QCoro::Task<> renew();
    void fail(const QString& message);
    void refresh();

    AuthState& m_auth;
    QStringList m_digits;
    bool m_busy = false;
    ui::PinDots* m_dots;
    ui::PinKeypad* m_keypad;
    QLabel* m_error;
    QLabel* m_waiting;
    QAbstractButton* m_cancel;
};

// Shows the sheet from the bottom of `context`'s navigator; true once the
// cloud took the PIN (the sheet then closed by itself), false when it was
// closed without.
QCoro::Task<bool> showSessionPinSheet(QWidget* context, AuthState* auth);

} // namespace tendaro::auth
