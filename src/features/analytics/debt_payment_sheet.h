// The debt payment sheet: two steps, the amount (with the payment's date)
// and then the method, handed to the ledger's makePartialPayment. The
// remainder and order number are the sale's when the sheet opened.
#pragma once

#include "features/common/screen_context.h"
#include "models/sale.h"

#include <QCoroTask>
#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace tendaro {
class SaleDateChoice;
}

namespace tendaro::analytics {

// "Malipo hayajahifadhiwa — deni limebadilika. Angalia tena."
QString paymentRefusedText();
// Half the remainder, rounded up.
qint64 halfUp(qint64 remainder);

class DebtPaymentSheet : public QWidget
{
    Q_OBJECT
public:
    DebtPaymentSheet(const ScreenContext& context, const SaleEntry& sale, QWidget* parent = nullptr);

    // The amount typed; 0 when empty or unreadable.
    qint64 amount() const;
    bool amountValid() const;
    const QString& method() const { return m_method; }
    bool onMethodStep() const;
    DateTime paymentDate() const;

    void chooseMethod(const QString& key);
    void showAmountStep();
    void showMethodStep();
    // Records the payment once; later presses do nothing.
    void save();

    // ---- what is shown, for tests ----
    QLineEdit* amountField() const { return m_field; }
    QLabel* errorLabel() const { return m_error; }
    QLabel* dateLabel() const { return m_dateText; }
    QPushButton* dateButton() const { return m_dateButton; }
    QPushButton* continueButton() const { return m_continue; }
    QPushButton* fullChip() const { return m_full; }
    QPushButton* halfChip() const { return m_half; }
    QPushButton* backLink() const { return m_back; }
    QPushButton* methodRow(const QString& key) const;
    QPushButton* saveButton() const { return m_save; }
    SaleDateChoice* dateChoice() const { return m_date; }

    // Opens the sheet over `screen`; completes when it has closed.
    static QCoro::Task<> open(QWidget* screen, ScreenContext context, SaleEntry sale);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* header(QWidget* parent);
    QWidget* buildAmountStep();
    QWidget* buildMethodStep();
    void update();

    ScreenContext m_context;
    QString m_orderNumber;
    qint64 m_remainder = 0;
    QString m_method;
    bool m_saved = false;
    SaleDateChoice* m_date = nullptr;
    QStackedWidget* m_steps = nullptr;
    QLineEdit* m_field = nullptr;
    QLabel* m_error = nullptr;
    QLabel* m_dateText = nullptr;
    QPushButton* m_dateButton = nullptr;
    QPushButton* m_continue = nullptr;
    QPushButton* m_full = nullptr;
    QPushButton* m_half = nullptr;
    QPushButton* m_back = nullptr;
    QList<QPushButton*> m_methods;
    QPushButton* m_save = nullptr;
};

} // namespace tendaro::analytics
