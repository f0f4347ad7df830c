// `AddStockPage` ("Ongeza Stock"): records one delivery of a tracked product
// as a new stock batch and, for the owner, books it on a supplier's account
// (on credit, partly or wholly paid). The product's own prices stay as they
// are. Closes itself after a successful save.
#pragma once

#include "features/common/screen_context.h"
#include "features/inventory/stock_rights.h"
#include "models/product.h"

#include <QWidget>

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tendaro::ui {
class MoneyField;
}

namespace tendaro::inventory {

class AddStockPage : public QWidget
{
    Q_OBJECT
public:
    static QString routeName() { return QStringLiteral("/add-stock"); }

    AddStockPage(const ScreenContext& context, Product product, std::optional<qint64> initialQuantity,
        QWidget* parent = nullptr);

    // "TDRB03••••••••" for a product holding two batches.
    static QString barcodePreview(qsizetype batchCount);
    // How much the new buying price lies above the product's, in per cent;
    // 0 when the product's price is below 1.
    static double priceChangePercent(qint64 newPrice, qint64 productPrice);
    // The debt the save adds: total less the paid amount (clamped) on
    // credit, else nothing.
    static qint64 debtOf(qint64 total, qint64 paidNow, bool onCredit);

    void save();
    void chooseSupplier(const std::optional<QString>& supplierId);
    void setOnCredit(bool onCredit);
    void setPayMethod(const QString& method);

    qint64 quantity() const;
    qint64 buyingPrice() const;
    qint64 sellingPrice() const;
    qint64 paidNow() const;
    qint64 total() const;
    // Whether the batch's worth at both prices is an amount the shop records.
    bool totalsFit() const;
    // The product's stock with this delivery still fits the bounds, at its own
    // prices and at the delivery's.
    bool stockAfterFits() const;
    const std::optional<QString>& supplierId() const { return m_supplierId; }
    bool onCredit() const { return m_onCredit; }
    const QString& payMethod() const { return m_payMethod; }

    // The pieces, for tests.
    QLabel* badge() const { return m_badge; }
    QLabel* preview() const { return m_preview; }
    ui::MoneyField* buyingField() const { return m_buying; }
    ui::MoneyField* sellingField() const { return m_selling; }
    QLineEdit* quantityField() const { return m_quantity; }
    QLabel* buyingError() const { return m_buyingError; }
    QLabel* sellingError() const { return m_sellingError; }
    QLabel* quantityError() const { return m_quantityError; }
    QLabel* riseNotice() const { return m_rise; }
    QWidget* supplierSection() const { return m_supplierSection; }
    QComboBox* supplierBox() const { return m_supplierBox; }
    QPushButton* creditTile() const { return m_creditTile; }
    QPushButton* paidAllTile() const { return m_paidAllTile; }
    ui::MoneyField* paidNowField() const { return m_paidNow; }
    QWidget* methodTiles() const { return m_methods; }
    QPushButton* methodTile(const QString& method) const;
    QLabel* debtLine() const { return m_debtLine; }
    QWidget* summaryCard() const { return m_summary; }
    QLabel* summaryTotal() const { return m_summaryTotal; }
    QLabel* summaryProfit() const { return m_summaryProfit; }
    QPushButton* saveButton() const { return m_save; }

private:
    QWidget* buildSupplierSection();
    void refresh();
    bool checkFields();

    ScreenContext m_context;
    const Product m_product;
    StockRights m_rights;
    bool m_owner = false;
    std::optional<QString> m_supplierId;
    bool m_onCredit = true;
    QString m_payMethod = QStringLiteral("cash");

    QLabel* m_badge = nullptr;
    QLabel* m_preview = nullptr;
    ui::MoneyField* m_buying = nullptr;
    ui::MoneyField* m_selling = nullptr;
    QLineEdit* m_quantity = nullptr;
    QLabel* m_buyingError = nullptr;
    QLabel* m_sellingError = nullptr;
    QLabel* m_quantityError = nullptr;
    QLabel* m_rise = nullptr;
    QWidget* m_supplierSection = nullptr;
    QComboBox* m_supplierBox = nullptr;
    QWidget* m_supplierChoices = nullptr;
    QPushButton* m_creditTile = nullptr;
    QPushButton* m_paidAllTile = nullptr;
    ui::MoneyField* m_paidNow = nullptr;
    QWidget* m_methods = nullptr;
    QList<QPushButton*> m_methodTiles;
    QLabel* m_debtLine = nullptr;
    QWidget* m_summary = nullptr;
    QLabel* m_summaryTotal = nullptr;
    QLabel* m_summaryProfit = nullptr;
    QPushButton* m_save = nullptr;
    bool m_checked = false;
};

} // namespace tendaro::inventory
