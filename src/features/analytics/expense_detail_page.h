// `ExpenseDetailPage`: one expense in full, as it was given (a change made
// elsewhere meanwhile is not shown), and for a user who may, its deletion
// after a confirmation. The delete button follows the accounts' changes.
#pragma once

#include "features/common/screen_context.h"
#include "models/customer.h"

#include <QCoro/QCoroTask>
#include <QWidget>

class QLabel;
class QPushButton;

namespace tendaro::analytics {

class ExpenseDetailPage : public QWidget
{
    Q_OBJECT
public:
    static QString refusedText() { return QStringLiteral("Huna ruhusa ya kufanya hivi."); }

    ExpenseDetailPage(const ScreenContext& context, const Expense& expense, QWidget* parent = nullptr);

    const Expense& expense() const { return m_expense; }
    bool canDelete() const;
    // The question of the delete dialog.
    QString deleteQuestion() const;
    // The dialog; "Futa" checks the right again, deletes, closes the page and
    // shows the red toast. True when the expense was deleted.
    QCoro::Task<bool> confirmDelete();

    QPushButton* deleteButton() const { return m_delete; }
    // The details card's labels, in order ("Aina ya Matumizi", "Tarehe", …).
    QStringList rowLabels() const;
    // The value shown beside `label`, "" when there is no such row.
    QString rowValue(const QString& label) const;
    QLabel* amountLabel() const { return m_amount; }

private:
    // A name (`wraps` false) stays on one line, cut with "…"; a note wraps.
    QWidget* infoRow(QRgb colour, const QString& icon, const QString& label, const QString& value,
        bool bold = false, bool wraps = false);
    void paintDelete();

    ScreenContext m_context;
    Expense m_expense;
    QLabel* m_amount = nullptr;
    QWidget* m_rows = nullptr;
    QPushButton* m_delete = nullptr;
};

} // namespace tendaro::analytics
