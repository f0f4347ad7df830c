// The new-PIN sheet: a seller who signed in with a temporary PIN chooses a
// PIN of their own.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;

namespace tendaro::auth {

// The sheet's content: two hidden four-digit fields, the error line and the
// two buttons. "Hifadhi" closes the sheet with the PIN once both fields hold
// the same four digits.
class NewPinSheet : public QWidget
{
    Q_OBJECT
public:
    explicit NewPinSheet(QWidget* parent = nullptr);

    QLineEdit* firstField() const { return m_first; }
    QLineEdit* secondField() const { return m_second; }
    QString errorText() const;
    QWidget* saveButton() const { return m_save; }
    QWidget* cancelButton() const { return m_cancel; }

    // The check of "Hifadhi": the PIN, or nothing with the error set.
    std::optional<QString> check();

private:
    QLineEdit* m_first;
    QLineEdit* m_second;
    QLabel* m_error;
    QWidget* m_save;
    QWidget* m_cancel;
};

// Shows the sheet from the bottom of `context`'s navigator; completes with the
// new PIN, or with nothing when it was closed without one.
QCoro::Task<std::optional<QString>> showNewPinBottomSheet(QWidget* context);

} // namespace tendaro::auth
