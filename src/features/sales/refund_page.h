// `RefundPage`: returns all or part of a stored sale. Counts are kept per
// sale line and start at the units no earlier refund took back; the total
// and "Partial"/"Full" come from the ledger's refund quote, so what is shown
// is what gets booked.
#pragma once

#include "core/state/refund_shares.h"
#include "features/common/screen_context.h"
#include "models/sale.h"

#include <QCoro/QCoroTask>
#include <QWidget>

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace tendaro::ui {
class ChoiceChip;
}

namespace tendaro::sales {

class RefundPage : public QWidget
{
    Q_OBJECT
public:
    static inline const QString kDamaged = QStringLiteral("Bidhaa iliharibika");
    static QStringList reasonChips();

    RefundPage(const ScreenContext& context, SaleEntry sale, QWidget* parent = nullptr);

    // ---- state and actions ----
    qint64 countOf(int line) const { return m_counts.value(line); }
    // The units line `line` may still return.
    qint64 boundOf(int line) const { return m_bounds.value(line); }
    void stepLine(int line, int delta);
    const QString& reason() const { return m_reason; }
    bool restock() const { return m_restock; }
    void chooseReason(const QString& chip);
    void setRestock(bool on);
    // The quote for the current counts.
    const RefundQuote& quote() const { return m_quote; }
    bool isFull() const;
    bool hasAnything() const;
    // The dialog and, when confirmed, the refund.
    QCoro::Task<> confirm();

    // ---- what is shown, for tests ----
    QLabel* summaryTitle() const { return m_summaryTitle; }
    QLabel* summaryAmount() const { return m_summaryAmount; }
    QLabel* bottomLabel() const { return m_bottomLabel; }
    QPushButton* confirmButton() const { return m_confirm; }
    QToolButton* minusButton(int line) const { return m_minus.value(line); }
    QToolButton* plusButton(int line) const { return m_plus.value(line); }
    QLabel* countLabel(int line) const { return m_countLabels.value(line); }
    QLabel* allReturnedLabel(int line) const { return m_allLabels.value(line); }
    QLabel* lineRefundLabel(int line) const { return m_lineRefund.value(line); }
    ui::ChoiceChip* reasonChip(int index) const { return m_chips.value(index); }
    QLineEdit* reasonField() const { return m_reasonField; }
    QCheckBox* restockSwitch() const { return m_switch; }
    QLabel* restockLine() const { return m_switchLine; }

private:
    QWidget* buildLineCard(int line, QWidget* parent);
    void refreshView();
    QList<RefundItem> requestedItems() const;
    void book();

    ScreenContext m_context;
    SaleEntry m_sale;
    QList<qint64> m_counts;
    QList<qint64> m_bounds;
    QString m_reason = QStringLiteral("Bidhaa ilirudishwa");
    bool m_restock = true;
    bool m_confirming = false;
    RefundQuote m_quote;

    QFrame* m_summary = nullptr;
    QLabel* m_summaryTitle = nullptr;
    QLabel* m_summaryLine = nullptr;
    QLabel* m_summaryAmount = nullptr;
    QList<QFrame*> m_cards;
    QList<QToolButton*> m_minus;
    QList<QToolButton*> m_plus;
    QList<QLabel*> m_countLabels;
    QList<QLabel*> m_allLabels;
    QList<QLabel*> m_lineRefund;
    QList<ui::ChoiceChip*> m_chips;
    QLineEdit* m_reasonField = nullptr;
    QFrame* m_switchRow = nullptr;
    QCheckBox* m_switch = nullptr;
    QLabel* m_switchLine = nullptr;
    QLabel* m_bottomLabel = nullptr;
    QLabel* m_bottomAmount = nullptr;
    QPushButton* m_confirm = nullptr;
};

} // namespace tendaro::sales
