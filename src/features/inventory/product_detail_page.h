// `ProductDetailPage`: one product, service or item made to order (a dish)
// with every action on it. The header with picture, name, category and stock
// state; the shelf price tag; the product's sales; the stock batches of
// tracked goods; the card of a dish or a service; the bottom bar for stock in
// and out. What is shown and allowed follows the signed-in user's rights. It
// keeps only the product it was opened with and reads the ledger's copy again
// whenever the ledger or the accounts change.
#pragma once

#include "features/common/screen_context.h"
#include "features/inventory/batch_sales.h"
#include "features/inventory/stock_rights.h"
#include "models/product.h"

#include <QAbstractButton>
#include <QCoro/QCoroTask>
#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tendaro::ui {
class IconButton;
class ProductImage;
class TopBar;
} // namespace tendaro::ui

namespace tendaro::inventory {

class PriceTagCard;
class ProductSalesSection;

// "#TDRB" and the batch number padded with "0" to four digits (longer
// numbers are not cut).
QString batchTagCode(qint64 batchNumber);
// The tag code of the product's last batch; "#TDRB0001" without batches.
QString productTagCode(const Product& product);
// "5/3/2025".
QString shortDateText(const DateTime& date);

// The dish chip: "IPO" in green or "IMEISHA" in red, with a swap icon.
class DishStatusChip : public QAbstractButton
{
    Q_OBJECT
public:
    explicit DishStatusChip(QWidget* parent = nullptr);
    void setAvailable(bool available);
    bool isAvailable() const { return m_available; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_available = true;
};

// One stock batch: name, code and date, then its rows.
class BatchCard : public QWidget
{
    Q_OBJECT
public:
    // `outflow`: what became of the units that left the batch.
    BatchCard(const StockBatch& batch, const BatchOutflow& outflow, bool seeCosts, QWidget* parent = nullptr);
    // The rows' labels in order (the divider left out).
    const QStringList& rowLabels() const { return m_labels; }
    QLabel* codeLabel() const { return m_code; }
    QLabel* dateLabel() const { return m_date; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QStringList m_labels;
    QLabel* m_code = nullptr;
    QLabel* m_date = nullptr;
};

class ProductDetailPage : public QWidget
{
    Q_OBJECT
public:
    enum class Kind { Goods, Dish, Service };

    ProductDetailPage(const ScreenContext& context, Product product, QWidget* parent = nullptr);

    // The ledger's copy of the product, or the one it was opened with.
    const Product& product() const { return m_current; }
    Kind kind() const;
    const StockRights& rights() const { return m_rights; }
    // Reads the ledger and the rights again and shows them.
    void refresh();

    // Actions, as the buttons run them.
    QCoro::Task<> confirmDelete();
    void openEdit();
    void openAddStock();
    void openStockLoss();
    void setDishAvailable(bool available);

    // The pieces, for tests; null while not shown.
    ui::TopBar* topBar() const { return m_bar; }
    ui::IconButton* editButton() const { return m_edit; }
    ui::IconButton* deleteButton() const { return m_delete; }
    QLabel* nameLabel() const { return m_name; }
    QLabel* categoryLabel() const { return m_category; }
    QLabel* stockChip() const { return m_stockChip; }
    QRgb stockChipColor() const { return m_stockChipColor; }
    DishStatusChip* dishChip() const { return m_dishChip; }
    PriceTagCard* priceTag() const { return m_priceTag; }
    ProductSalesSection* salesSection() const { return m_sales; }
    QWidget* batchSection() const { return m_batches; }
    QList<BatchCard*> batchCards() const;
    QLabel* noBatchesText() const { return m_noBatches; }
    QWidget* dishCard() const { return m_dishCard; }
    QAbstractButton* dishSwitch() const { return m_dishSwitch; }
    QLabel* dishSwitchTitle() const { return m_dishTitle; }
    QWidget* serviceCard() const { return m_serviceCard; }
    QWidget* bottomBar() const { return m_bottom; }
    QPushButton* lossButton() const { return m_loss; }
    QPushButton* addStockButton() const { return m_addStock; }

private:
    QWidget* buildHeader();
    void refreshHeader();
    void refreshSales();
    void refreshBatches();
    void refreshKindCard();
    void refreshBottomBar();

    ScreenContext m_context;
    const Product m_opened;
    Product m_current;
    StockRights m_rights;

    ui::TopBar* m_bar = nullptr;
    ui::IconButton* m_edit = nullptr;
    ui::IconButton* m_delete = nullptr;
    QVBoxLayout* m_column = nullptr;
    QWidget* m_picture = nullptr;
    QWidget* m_pictureHost = nullptr;
    QString m_pictureKey;
    QLabel* m_name = nullptr;
    QLabel* m_category = nullptr;
    QLabel* m_stockChip = nullptr;
    QRgb m_stockChipColor = 0;
    DishStatusChip* m_dishChip = nullptr;
    PriceTagCard* m_priceTag = nullptr;
    ProductSalesSection* m_sales = nullptr;
    QWidget* m_batches = nullptr;
    QVBoxLayout* m_batchLayout = nullptr;
    QLabel* m_noBatches = nullptr;
    QWidget* m_kindHost = nullptr;
    QVBoxLayout* m_kindLayout = nullptr;
    QWidget* m_dishCard = nullptr;
    QAbstractButton* m_dishSwitch = nullptr;
    QLabel* m_dishTitle = nullptr;
    QWidget* m_serviceCard = nullptr;
    QWidget* m_bottom = nullptr;
    QPushButton* m_loss = nullptr;
    QPushButton* m_addStock = nullptr;
};

} // namespace tendaro::inventory
