// The new-PIN sheet: a seller who signed in with a temporary PIN chooses a
// PIN of their own.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;

namespace tendaro::auth {

// The sheet's content: two hidden four-digit fields, the error line and the
// two buttons. "Hifadhi" closes the sheet with the PIN once both fields hold
// the same four digits and the save step, when there is one, stored it.
class NewPinSheet : public QWidget
{
    Q_OBJECT
public:
    // Stores the PIN while the sheet stays open: nothing when it was stored,
    // else the reason it was not (the sheet keeps what was typed and a
    // second press tries again).
    using SaveStep = std::function<QCoro::Task<std::optional<QString>>(QString pin)>;

    explicit NewPinSheet(SaveStep saveStep = {}, QWidget* parent = nullptr);

    QLineEdit* firstField() const { return m_first; }
    QLineEdit* secondField() const { return m_second; }
    QString errorText() const;
    QWidget* saveButton() const { return m_save; }
    QWidget* cancelButton() const { return m_cancel; }

    // The check of "Hifadhi": the PIN, or nothing with the error set.
    std::optional<QString> check();

private:
    QCoro::Task<> saveWith(QString pin);

    SaveStep m_saveStep;
    bool m_saving = false;
    QLineEdit* m_first;
    QLineEdit* m_second;
    QLabel* m_error;
    QWidget* m_save;
    QWidget* m_cancel;
};

// Shows the sheet from the bottom of `context`'s navigator; completes with the
// new PIN (stored by `saveStep` when given), or with nothing when it was
// closed without one.
QCoro::Task<std::optional<QString>> showNewPinBottomSheet(
    QWidget* context, NewPinSheet::SaveStep saveStep = {});

} // namespace tendaro::auth
