// The stock-loss sheet ("Ondoa Stock"): takes a quantity of one tracked
// product out of stock for a stated reason and records the loss through the
// ledger. The only place where stock is lowered by hand.
#pragma once

#include "features/common/screen_context.h"
#include "models/product.h"

#include <QCoro/QCoroTask>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace tendaro::ui {
class ChipGroup;
}

namespace tendaro::inventory {

// The sheet's content, for one product as it was handed over.
class StockLossSheet : public QWidget
{
    Q_OBJECT
public:
    StockLossSheet(
        const ScreenContext& context, Product product, QWidget* snackHost, QWidget* parent = nullptr);

    // The five reasons in the order offered; the last is a count correction.
    static QStringList reasons();
    static QString correctionReason() { return reasons().constLast(); }

    void chooseReason(const QString& reason);
    void save();

    const QString& reason() const { return m_reason; }
    ui::ChipGroup* reasonChips() const { return m_chips; }
    QLineEdit* quantityField() const { return m_quantity; }
    QLabel* errorText() const { return m_error; }
    QLineEdit* noteField() const { return m_note; }
    QLabel* infoBox() const { return m_info; }
    QPushButton* saveButton() const { return m_save; }

private:
    void setError(const QString& error);
    void refreshInfo();
    // The quantity typed can be read and its worth at both prices is an amount.
    bool quantityFits() const;
    // The quantity field's own refusal.
    static QString refusalText();

    ScreenContext m_context;
    const Product m_product;
    QWidget* m_snackHost;
    bool m_viewCost = false;
    QString m_reason;
    ui::ChipGroup* m_chips = nullptr;
    QLineEdit* m_quantity = nullptr;
    QLabel* m_error = nullptr;
    QLineEdit* m_note = nullptr;
    QLabel* m_info = nullptr;
    QPushButton* m_save = nullptr;
};

// Opens the sheet over `page` for `product`; completes when it closed, saved
// or dismissed. A recorded loss is announced on `page` by a navy snack bar.
QCoro::Task<> showStockLossSheet(QWidget* page, ScreenContext context, Product product);

} // namespace tendaro::inventory
