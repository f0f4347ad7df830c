// `OrderDetailPage`: one sale in full with its three actions: the receipt,
// a refund and deleting the sale. It looks the sale up by its order number
// at every rebuild (ledger or accounts change) and falls back to the copy it
// was given when the sale is gone.
#pragma once

#include "features/common/sale_detail_parts.h"
#include "features/common/screen_context.h"
#include "models/sale.h"

#include <QCoro/QCoroTask>
#include <QWidget>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace tendaro::ui {
class IconButton;
class TopBar;
} // namespace tendaro::ui

namespace tendaro::sales {

class OrderDetailPage : public QWidget
{
    Q_OBJECT
public:
    OrderDetailPage(const ScreenContext& context, SaleEntry sale, QWidget* parent = nullptr);

    // The sale as the ledger holds it now, else the given copy.
    SaleEntry shownSale() const;
    void rebuild();

    // The delete dialog and, when confirmed, the deletion.
    QCoro::Task<> confirmDelete();
    void openRefund();
    void openInvoice();

    // ---- what is shown, for tests ----
    ui::TopBar* topBar() const { return m_topBar; }
    ui::IconButton* deleteButton() const { return m_delete; }
    // The banner's text; empty when none is shown.
    QString bannerText() const;
    // The value of the row with that label; none when the row is left out.
    std::optional<QString> rowValue(const QString& label) const;
    QList<QLabel*> lineLabels() const { return m_lines; }
    // Null where not offered (neither for a sale the cloud refused).
    QPushButton* refundButton() const { return m_refund; }
    QPushButton* invoiceButton() const { return m_invoice; }

private:
    QWidget* buildContent(const SaleEntry& sale);
    QWidget* card(QWidget* parent);
    void addRow(QVBoxLayout* column, const QString& label, const QString& value, bool bold = false,
        QRgb ink = 0, qreal size = 14);
    void deleteNow(const SaleEntry& sale);

    ScreenContext m_context;
    SaleEntry m_given;
    bool m_deleting = false;
    ui::TopBar* m_topBar = nullptr;
    ui::IconButton* m_delete = nullptr;
    QScrollArea* m_scroll = nullptr;
    QLabel* m_banner = nullptr;
    SaleRowLabels m_rows;
    QList<QLabel*> m_lines;
    QPushButton* m_refund = nullptr;
    QPushButton* m_invoice = nullptr;
};

} // namespace tendaro::sales
