// The add-expense sheet: the date, the category (with its own sheet and the
// new-category dialog), the amount, an optional note and, for the owner, the
// private switch; "Hifadhi Matumizi" records one expense in the ledger. The
// sheet reads the ledger and the accounts as they are when it opens.
#pragma once

#include "features/common/screen_context.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace tendaro {
class SaleDateChoice;
}

namespace tendaro::analytics {

class AddExpenseSheet : public QWidget
{
    Q_OBJECT
public:
    static QString noCategoryText() { return QStringLiteral("Chagua aina ya matumizi"); }
    static QString badAmountText() { return QStringLiteral("Weka kiasi sahihi"); }

    // `isOwner`: the private switch is offered and honoured. `toastContext`:
    // where the success toast shows (the tab), this sheet when it is gone.
    AddExpenseSheet(
        const ScreenContext& context, bool isOwner, QWidget* toastContext, QWidget* parent = nullptr);

    const std::optional<QString>& category() const { return m_category; }
    void chooseCategory(const QString& name);
    SaleDateChoice* dateChoice() const { return m_date; }
    bool noteOpen() const { return m_noteOpen; }
    void setNoteOpen(bool open);
    bool saved() const { return m_saved; }

    // The save button: the checks in order, then the expense, the toast and
    // the sheet closed. Acts once; false when nothing was recorded.
    bool save();
    // The category sheet over this one, then what it asks for.
    QCoro::Task<> showCategorySheet();
    // "Aina Mpya ya Matumizi": the name is added and chosen.
    QCoro::Task<> showAddCategoryDialog();

    // ---- parts, for tests ----
    QAbstractButton* dateRow() const { return m_dateRow; }
    QLabel* dateText() const { return m_dateText; }
    QAbstractButton* categoryRow() const { return m_categoryRow; }
    QLabel* categoryText() const { return m_categoryText; }
    QLineEdit* amountField() const { return m_amount; }
    QAbstractButton* noteToggle() const { return m_noteToggle; }
    QPlainTextEdit* noteField() const { return m_note; }
    // Null unless the owner opened the sheet.
    QAbstractButton* privateSwitch() const { return m_private; }
    QPushButton* saveButton() const { return m_save; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void paintRows();
    void fail(const QString& text);

    ScreenContext m_context;
    bool m_owner;
    QPointer<QWidget> m_toastContext;
    std::optional<QString> m_category;
    bool m_noteOpen = false;
    bool m_saved = false;

    SaleDateChoice* m_date = nullptr;
    QAbstractButton* m_dateRow = nullptr;
    QLabel* m_dateText = nullptr;
    QAbstractButton* m_categoryRow = nullptr;
    QLabel* m_categoryIcon = nullptr;
    QLabel* m_categoryText = nullptr;
    QLineEdit* m_amount = nullptr;
    QAbstractButton* m_noteToggle = nullptr;
    QPlainTextEdit* m_note = nullptr;
    QAbstractButton* m_private = nullptr;
    QPushButton* m_save = nullptr;
};

// Opens the sheet on the navigator nearest to `context`; completes when it closed.
QCoro::Task<> showAddExpenseSheet(QWidget* context, ScreenContext screen, bool isOwner);

} // namespace tendaro::analytics
