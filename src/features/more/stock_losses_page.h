// `StockLossesPage` ("/stock-losses"): goods taken out of stock without a
// sale, what they cost this month and in all; the owner deletes a record,
// the owner or a seller who may add stock starts a new loss through
// `ProductPicker` and the stock-loss sheet.
#pragma once

#include "features/common/screen_context.h"
#include "models/product.h"
#include "models/stock_loss.h"

#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QVBoxLayout;

namespace tendaro::more {

// The products offered for a loss, filtered by the search as typed.
class ProductPickerModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role { StockLineRole = Qt::UserRole + 1 };

    explicit ProductPickerModel(QList<std::shared_ptr<Product>> products, QObject* parent = nullptr);

    // Keeps the products whose lower-cased name holds the lower-cased text.
    void setSearch(const QString& text);
    std::shared_ptr<Product> productAt(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<std::shared_ptr<Product>> m_products;
    QStringList m_lowerNames;
    QList<int> m_shown;
};

// "Chagua bidhaa": the search field and the list; `picked` runs on a tap.
class ProductPicker : public QWidget
{
    Q_OBJECT
public:
    ProductPicker(QList<std::shared_ptr<Product>> products, std::function<void(const Product&)> picked,
        QWidget* parent = nullptr);

    QLineEdit* searchField() const { return m_search; }
    QListView* list() const { return m_list; }
    ProductPickerModel* model() const { return m_model; }
    QLabel* emptyText() const { return m_empty; }

private:
    void refreshEmpty();

    QLineEdit* m_search = nullptr;
    QListView* m_list = nullptr;
    ProductPickerModel* m_model = nullptr;
    QLabel* m_empty = nullptr;
};

class StockLossesPage : public QWidget
{
    Q_OBJECT
public:
    static QString routeName() { return QStringLiteral("/stock-losses"); }

    explicit StockLossesPage(const ScreenContext& context, QWidget* parent = nullptr);

    // Whole shillings with comma groups: 4200 -> "4,200".
    static QString fmt(qint64 amount);
    // Tracked goods with stock above 0, by lower-cased name.
    static QList<std::shared_ptr<Product>> offeredProducts(const QList<std::shared_ptr<Product>>& products);
    static QString deleteText(const StockLoss& loss);

    QCoro::Task<> confirmDelete(StockLoss loss);
    QCoro::Task<> pickProduct();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    bool mayAddStock() const;

    ScreenContext m_context;
    QLabel* m_monthTotal = nullptr;
    QLabel* m_allTotal = nullptr;
    QVBoxLayout* m_rows = nullptr;
    QPushButton* m_add = nullptr;
};

} // namespace tendaro::more
