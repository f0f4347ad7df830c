// `DebtDetailPage`: one sale on credit as a debt: the status card, the sale's
// facts, its later payments and goods, the payment button and (with the
// right) deleting the sale. It looks the sale up by its order number at every
// rebuild and falls back to the copy it was given when the sale is gone.
#pragma once

#include "features/common/sale_detail_parts.h"
#include "features/common/screen_context.h"
#include "models/sale.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <optional>

class QFrame;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace tendaro::ui {
class IconButton;
class TopBar;
} // namespace tendaro::ui

namespace tendaro::analytics {

class DebtDetailPage : public QWidget
{
    Q_OBJECT
public:
    DebtDetailPage(const ScreenContext& context, SaleEntry sale, QWidget* parent = nullptr);

    // The sale as the ledger holds it now, else the given copy.
    SaleEntry shownSale() const;
    void rebuild();

    // Paid, or owing less than 1 TZS: nothing left to pay.
    static bool isSettled(const SaleEntry& sale);
    // 100 × the payment progress, halves up.
    static int percentPaid(const SaleEntry& sale);

    // The delete dialog and, when confirmed, the deletion.
    QCoro::Task<> confirmDelete();
    // The payment sheet for the sale as shown now.
    void showPaymentSheet();

    // ---- what is shown, for tests ----
    ui::TopBar* topBar() const { return m_topBar; }
    ui::IconButton* deleteButton() const { return m_delete; }
    QLabel* statusWord() const { return m_statusWord; }
    QLabel* percentLabel() const { return m_percent; }
    QFrame* statusCard() const { return m_statusCard; }
    QWidget* bottomBar() const { return m_bottomBar; }
    QPushButton* payButton() const { return m_payButton; }
    QLabel* bottomRest() const { return m_bottomRest; }
    // The value of a row by its label ("Mteja", "Jumla ndogo", "Kimelipwa"…);
    // none when the row is left out.
    std::optional<QString> rowValue(const QString& label) const;
    // "Malipo 1", "Malipo 2"… with their lines, as listed.
    QStringList paymentRows() const { return m_paymentRows; }

private:
    QWidget* buildContent(const SaleEntry& sale);
    QWidget* statusCardFor(const SaleEntry& sale, QWidget* parent);
    QFrame* card(QWidget* parent);
    // A name or number stays on one line, cut with "…"; a note (`wraps`) wraps.
    void infoRow(QVBoxLayout* column, const QString& icon, const QString& label, const QString& value,
        QRgb ink = 0, bool wraps = false);
    void totalRow(QVBoxLayout* column, const QString& label, const QString& value, QRgb ink, bool big);
    void deleteNow(const SaleEntry& sale);

    ScreenContext m_context;
    SaleEntry m_given;
    bool m_deleting = false;
    ui::TopBar* m_topBar = nullptr;
    ui::IconButton* m_delete = nullptr;
    QScrollArea* m_scroll = nullptr;
    QFrame* m_statusCard = nullptr;
    QLabel* m_statusWord = nullptr;
    QLabel* m_percent = nullptr;
    QWidget* m_bottomBar = nullptr;
    QLabel* m_bottomRest = nullptr;
    QPushButton* m_payButton = nullptr;
    SaleRowLabels m_rows;
    QStringList m_paymentRows;
};

} // namespace tendaro::analytics
