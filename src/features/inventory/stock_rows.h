// The rows of the stock lists: their texts and colours, and the two item
// models (the phone list and the desktop table) that the views paint through
// their delegates. A model holds only what one build of the screen listed;
// the screen resets it on every change.
#pragma once

#include "features/inventory/stock_filters.h"

#include <QAbstractListModel>
#include <QAbstractTableModel>
#include <QColor>

#include <optional>
#include <vector>

namespace tendaro::inventory {

// Money on the stock screens: the digits with "," between groups of three.
QString moneyText(qint64 amount);

// The state labels and colours: the phone's capitals and the desktop's words.
QString phoneStateLabel(StockState state);
QString desktopStateLabel(StockState state);
// The desktop's word when the whole label has no room: the word that tells
// the two amber states apart ("Kuisha", "Kuharibika"), else the label.
QString desktopStateShortLabel(StockState state);
QColor phoneStateColor(StockState state);
QColor desktopStateColor(StockState state);

// The phone row's line under the name: "Huduma • <category>" for a service,
// "<unit> • <category>" for a dish, "<stock> <unit> • <category>" for goods.
QString phoneDetailLine(const Product& product);
// The phone row's icon: a tool, a plate or a box.
QString phoneRowIcon(const Product& product);
// "Mara <n> · siku 30".
QString soldBadgeText(qint64 count);

// The desktop STOCK cell: "—" for a service, "Sahani · <unit>" for a dish,
// else "<stock> <unit>".
QString desktopStockText(const Product& product);
// How full the stock bar is (stock / 20 kept in [0, 1]); none for a service
// and a dish, which have no bar.
std::optional<double> stockBarFill(const Product& product);
// "Imeuzwa mara <n> (siku 30)" when counted, else the barcode id.
QString desktopSubtitle(const Product& product, const std::optional<qint64>& count);
// The THAMANI cell: "—" for a service, else selling price × stock.
QString desktopValueText(const Product& product);

// ---- the phone list ---------------------------------------------------------------

class StockListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    struct Row
    {
        ProductPtr product;
        StockState state = StockState::inStock;
        qint64 count = 0; // in the fast-moving view
    };

    explicit StockListModel(QObject* parent = nullptr);

    // What every row shows besides its product.
    struct Options
    {
        bool fastMoving = false; // the sold-count badge
        bool buyingPrice = false; // the "Kununua: " line
    };
    void reset(std::vector<Row> rows, Options options);
    const Row& rowAt(int row) const { return m_rows[static_cast<size_t>(row)]; }
    const Options& options() const { return m_options; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    // DisplayRole: the name; Qt::ToolTipRole: the detail line.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    std::vector<Row> m_rows;
    Options m_options;
};

// ---- the desktop table --------------------------------------------------------------

enum class StockColumn { product, category, price, buyingPrice, stock, value, arrow };

class StockTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    struct Row
    {
        ProductPtr product;
        StockState state = StockState::inStock;
        std::optional<qint64> count; // in the fast-moving view, when counted
    };

    explicit StockTableModel(QObject* parent = nullptr);

    // The columns for these rights, left to right.
    static std::vector<StockColumn> columnsFor(bool buyingPrice, bool value);
    // Relative widths (the arrow column: 0, it is fixed).
    static int stretchOf(StockColumn column);
    static constexpr int kArrowWidth = 40;

    void reset(std::vector<Row> rows, std::vector<StockColumn> columns);
    const Row& rowAt(int row) const { return m_rows[static_cast<size_t>(row)]; }
    StockColumn columnAt(int column) const { return m_columns[static_cast<size_t>(column)]; }
    const std::vector<StockColumn>& columns() const { return m_columns; }
    int columnOf(StockColumn column) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    // DisplayRole: the cell's main text (the name, category, money, stock
    // text and state label, value).
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    std::vector<Row> m_rows;
    std::vector<StockColumn> m_columns;
};

} // namespace tendaro::inventory
