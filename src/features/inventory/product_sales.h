// A product's sales on its detail screen: every sale line that concerns it,
// the three figures over the lines of sales not refunded, the five newest
// lines and, on a page of its own, all of them.
#pragma once

#include "models/sale.h"
#include "models/value_limits.h"

#include <QAbstractListModel>
#include <QFrame>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QListView;
class QPushButton;
class QVBoxLayout;

namespace tendaro::inventory {

// One sale line of the product: its sale, the quantity and the unit price
// charged, and the units the sale's refunds took back from it.
struct ProductSaleLine
{
    std::shared_ptr<const SaleEntry> sale;
    qint64 quantity = 0;
    qint64 unitPrice = 0;
    qint64 returned = 0;
    // The units still sold.
    qint64 kept() const { return figureSub(quantity, returned); }
    qint64 amount() const { return figureMul(kept(), unitPrice); }
    // Every unit came back: the line counts for nothing, as a refunded sale.
    bool allReturned() const { return sale->isRefunded || (returned > 0 && kept() < 1); }
};

// The lines a sale is made of (BusinessState::itemsOf).
using SaleLinesOf = std::function<QList<SaleItemEntry>(const SaleEntry&)>;

// The lines of `sales` that concern the product: a line with a product id
// that is its id, or with none and exactly its name, each with the units
// `refunds` (the shop's refunds list) took back from it. Newest sale first.
// `linesOf` is asked only for old sales stored without lines, and only when
// the sale names this product (it makes their line from the product of that
// name, so a sale naming another one cannot concern this one).
QList<ProductSaleLine> linesFor(const QList<std::shared_ptr<SaleEntry>>& sales, const QString& productId,
    const QString& productName, const SaleLinesOf& linesOf, const QList<RefundEntry>& refunds);

// "5/3/2025 · 09:07" (local time).
QString saleDateTimeText(const DateTime& date);

// The figures over the units kept of lines of sales not refunded.
struct ProductSalesFigures
{
    qint64 quantity = 0;
    qint64 revenue = 0; // at the prices on the lines; whole-sale discounts not deducted
    qint64 orders = 0; // different order numbers
};
ProductSalesFigures salesFigures(const QList<ProductSaleLine>& lines);

// What a line's tile shows.
struct SaleLineTexts
{
    QString when; // saleDateTimeText of the sale
    QString who; // customer (or "Mteja wa kawaida") · seller
    QString order; // "#" + order number
    QString amount; // "7,500 TZS", of the units kept while any are
    QString quantity; // "3 × 2,500", likewise
    QString badge; // "Imerudishwa", "Deni" or empty
    bool refunded = false;
};
SaleLineTexts saleLineTexts(const ProductSaleLine& line);

// One line as a row (no tap action).
class SaleLineTile : public QWidget
{
    Q_OBJECT
public:
    explicit SaleLineTile(ProductSaleLine line, QWidget* parent = nullptr);
    const SaleLineTexts& texts() const { return m_texts; }
    QSize sizeHint() const override;
    static constexpr int kHeight = 68;
    // Paints a line's texts in `rect` (shared with the full list's rows).
    static void paintLine(QPainter& painter, const QRect& rect, const SaleLineTexts& texts);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SaleLineTexts m_texts;
};

// The heading "Mauzo ya bidhaa hii" and its card.
class ProductSalesSection : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kTilesShown = 5;

    explicit ProductSalesSection(QWidget* parent = nullptr);
    // Shows `lines` (as linesFor gives them); `unitLabel` follows the sold
    // quantity ("" for a service).
    void setLines(QList<ProductSaleLine> lines, const QString& unitLabel, const QString& productName);

    const QList<ProductSaleLine>& lines() const { return m_lines; }
    // The pieces, for tests; the figures and the button are null while there
    // are no lines.
    QLabel* emptyText() const { return m_empty; }
    QLabel* soldValue() const { return m_sold; }
    QLabel* revenueValue() const { return m_revenue; }
    QLabel* ordersValue() const { return m_orders; }
    QLabel* lastSaleText() const { return m_last; }
    QList<SaleLineTile*> tiles() const { return m_tiles; }
    QPushButton* allButton() const { return m_all; }
    // "Ona mauzo yote": the full list on the navigator.
    void openAll();

private:
    QWidget* m_card = nullptr;
    QVBoxLayout* m_cardLayout = nullptr;
    QList<ProductSaleLine> m_lines;
    QString m_productName;
    QLabel* m_empty = nullptr;
    QLabel* m_sold = nullptr;
    QLabel* m_revenue = nullptr;
    QLabel* m_orders = nullptr;
    QLabel* m_last = nullptr;
    QList<SaleLineTile*> m_tiles;
    QPushButton* m_all = nullptr;
};

// The lines as a list model (one row each).
class SaleLinesModel : public QAbstractListModel
{
    Q_OBJECT
public:
    explicit SaleLinesModel(QList<ProductSaleLine> lines, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    // The texts of row `row`.
    SaleLineTexts textsAt(int row) const;

private:
    QList<ProductSaleLine> m_lines;
};

// "Mauzo · <name>": all the lines as they were when it opened, newest first.
class ProductSalesListPage : public QWidget
{
    Q_OBJECT
public:
    ProductSalesListPage(const QString& productName, QList<ProductSaleLine> lines, QWidget* parent = nullptr);
    QString title() const;
    QListView* list() const { return m_list; }
    SaleLinesModel* model() const { return m_model; }

private:
    QString m_title;
    QListView* m_list = nullptr;
    SaleLinesModel* m_model = nullptr;
};

} // namespace tendaro::inventory
