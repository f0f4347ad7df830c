/*
 * Turns products and their stock states into the texts, colours and bar lengths of the stock
 * lists, and serves the rows to Qt views through two item models. The free functions keep no
 * state, and data() calls some of them on request, so the models store products rather than
 * finished texts. Each model takes its whole content through reset() and answers from it until the
 * next one. The table's columns are a list given at run time, so a column number has a meaning
 * only through columnAt() and columnOf().
 */
#include "features/inventory/stock_rows.h"

#include "core/documents/text_format.h"
#include "core/theme/colors.h"
#include "models/value_limits.h"

#include <algorithm>

namespace tendaro::inventory {

namespace {

// A full stock bar.
constexpr double kFullBarUnits = 20.0;

} // namespace

QString moneyText(qint64 amount)
{
    return docs::groupThousands(amount);
}

QString phoneStateLabel(StockState state)
{
    switch (state) {
    case StockState::service:
        return QStringLiteral("HUDUMA");
    // An expiring product reads the same as one in stock on the phone, in label and in colour; the
    // desktop tells the two apart.
    case StockState::inStock:
    case StockState::expiring:
        return QStringLiteral("IPO");
    case StockState::low:
        return QStringLiteral("KARIBIA");
    case StockState::out:
        return QStringLiteral("IMEISHA");
    }
    // A state without a case ends here with an empty text. Leaving out a default lets a compiler's
    // switch warnings point at a newly added state.
    return {};
}

QString desktopStateLabel(StockState state)
{
    switch (state) {
    case StockState::service:
        return QStringLiteral("Huduma");
    case StockState::inStock:
        return QStringLiteral("Ipo");
    case StockState::low:
        return QStringLiteral("Karibia kuisha");
    case StockState::expiring:
        return QStringLiteral("Karibia kuharibika");
    case StockState::out:
        return QStringLiteral("Imeisha");
    }
    return {};
}

QString desktopStateShortLabel(StockState state)
{
    // Only the two labels that start with "Karibia" are cut, so "Karibia kuisha" becomes "Kuisha".
    // The other states leave the switch and get their full label.
    switch (state) {
    case StockState::low:
        return QStringLiteral("Kuisha");
    case StockState::expiring:
        return QStringLiteral("Kuharibika");
    case StockState::service:
    case StockState::inStock:
    case StockState::out:
        break;
    }
    return desktopStateLabel(state);
}

QColor phoneStateColor(StockState state)
{
    switch (state) {
    case StockState::service:
        return ui::color::of(ui::color::kServiceIndigo);
    case StockState::inStock:
    case StockState::expiring:
        return ui::color::of(ui::color::kMoneyGreen);
    case StockState::low:
        return ui::color::of(ui::color::kLowStockOrange);
    case StockState::out:
        return ui::color::of(ui::color::kRed);
    }
    return ui::color::of(ui::color::kMutedInk);
}

QColor desktopStateColor(StockState state)
{
    switch (state) {
    case StockState::service:
        return ui::color::of(ui::color::kMutedInk);
    case StockState::inStock:
        return ui::color::of(ui::color::kMoneyGreen);
    // Both warnings share amber, so the colour alone does not separate them; the label has to.
    case StockState::low:
    case StockState::expiring:
        return ui::color::of(ui::color::kAmber);
    case StockState::out:
        return ui::color::of(ui::color::kRed);
    }
    return ui::color::of(ui::color::kMutedInk);
}

QString phoneDetailLine(const Product& product)
{
    if (product.isService()) {
        return QStringLiteral("Huduma • ") + product.category;
    }
    if (product.isDish()) {
        return product.unit + QStringLiteral(" • ") + product.category;
    }
    // For example, 12 in stock with the unit "kg" and the category "Nafaka" give "12 kg • Nafaka".
    return QString::number(product.stock) + QLatin1Char(' ') + product.unit + QStringLiteral(" • ")
        + product.category;
}

QString phoneRowIcon(const Product& product)
{
    if (product.isService()) {
        return QStringLiteral("handyman");
    }
    if (product.isDish()) {
        return QStringLiteral("restaurant");
    }
    return QStringLiteral("inventory_2");
}

QString soldBadgeText(qint64 count)
{
    return QStringLiteral("Mara ") + QString::number(count) + QStringLiteral(" · siku 30");
}

QString desktopStockText(const Product& product)
{
    if (product.isService()) {
        return QStringLiteral("—");
    }
    if (product.isDish()) {
        return QStringLiteral("Sahani · ") + product.unit;
    }
    return QString::number(product.stock) + QLatin1Char(' ') + product.unit;
}

std::optional<double> stockBarFill(const Product& product)
{
    // No value is not the same as 0.0: goods that have run out still have a bar, an empty one.
    if (product.noStock()) {
        return std::nullopt;
    }
    // 5 units fill a quarter of the bar (5 / 20 = 0.25), 35 units are cut to 1.0 and a negative
    // stock is held at 0.0.
    return std::clamp(static_cast<double>(product.stock) / kFullBarUnits, 0.0, 1.0);
}

QString desktopSubtitle(const Product& product, const std::optional<qint64>& count)
{
    // Tests whether a count is present, not how large it is: a count of 0 still gives "Imeuzwa
    // mara 0 (siku 30)" and not the barcode id.
    if (count) {
        return QStringLiteral("Imeuzwa mara ") + QString::number(*count) + QStringLiteral(" (siku 30)");
    }
    return product.barcodeId;
}

QString desktopValueText(const Product& product)
{
    if (product.isService()) {
        return QStringLiteral("—");
    }
    // Valued at the selling price, not the buying price: 3 units sold at 1500 show "4,500".
    return moneyText(figureMul(product.sellingPrice, product.stock));
}

// ---- StockListModel ---------------------------------------------------------------

StockListModel::StockListModel(QObject* parent)
    : QAbstractListModel(parent)
{ }

// Both assignments must stay between the begin and end calls, because attached views drop their
// indexes and read the model again. References taken earlier from rowAt() are no longer valid
// after this.
void StockListModel::reset(std::vector<Row> rows, Options options)
{
    beginResetModel();
    m_rows = std::move(rows);
    m_options = options;
    endResetModel();
}

int StockListModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a row of this flat list, and rows have no children.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant StockListModel::data(const QModelIndex& index, int role) const
{
    // rowAt() does not check its index, so the range is tested before it is called.
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const Row& row = rowAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
        // The product pointer is followed without a check, so each row given to reset() must hold
        // a product.
        return row.product->name;
    case Qt::ToolTipRole:
        return phoneDetailLine(*row.product);
    default:
        return {};
    }
}

// ---- StockTableModel ----------------------------------------------------------------

StockTableModel::StockTableModel(QObject* parent)
    : QAbstractTableModel(parent)
    , m_columns(columnsFor(false, false))
{ }

// The order of the pushes is the order on screen. With both flags false five columns remain:
// product, category, price, stock and arrow.
std::vector<StockColumn> StockTableModel::columnsFor(bool buyingPrice, bool value)
{
    std::vector<StockColumn> cols{StockColumn::product, StockColumn::category, StockColumn::price};
    if (buyingPrice) {
        cols.push_back(StockColumn::buyingPrice);
    }
    cols.push_back(StockColumn::stock);
    if (value) {
        cols.push_back(StockColumn::value);
    }
    cols.push_back(StockColumn::arrow);
    return cols;
}

// Without the two optional columns the shares are 5, 2, 2, 3 and 0, a sum of 12, so the product
// column has 5/12 of the width being shared.
int StockTableModel::stretchOf(StockColumn column)
{
    switch (column) {
    case StockColumn::product:
        return 5;
    case StockColumn::stock:
        return 3;
    case StockColumn::category:
    case StockColumn::price:
    case StockColumn::buyingPrice:
    case StockColumn::value:
        return 2;
    case StockColumn::arrow:
        return 0;
    }
    return 1;
}

// Rows and columns are replaced in one reset, so no view sees new rows under an old set of
// columns.
void StockTableModel::reset(std::vector<Row> rows, std::vector<StockColumn> columns)
{
    beginResetModel();
    m_rows = std::move(rows);
    m_columns = std::move(columns);
    endResetModel();
}

int StockTableModel::columnOf(StockColumn column) const
{
    const auto it = std::find(m_columns.begin(), m_columns.end(), column);
    // The distance from the start is the column number. A column that is not listed gives -1,
    // which must not be passed on to columnAt(), as that does no range check.
    return it == m_columns.end() ? -1 : static_cast<int>(it - m_columns.begin());
}

int StockTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int StockTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

QVariant StockTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount()
        || role != Qt::DisplayRole) {
        return {};
    }
    const Row& row = rowAt(index.row());
    const Product& p = *row.product;
    switch (columnAt(index.column())) {
    case StockColumn::product:
        return p.name;
    case StockColumn::category:
        return p.category;
    case StockColumn::price:
        return moneyText(p.sellingPrice);
    // Rights are applied through the column list and not here: this case is reached only when
    // reset() was given the buying price column.
    case StockColumn::buyingPrice:
        return moneyText(p.buyingPrice);
    case StockColumn::stock:
        // Joins amount and state, for example "3 kg · Karibia kuisha" for a low stock of 3 kg.
        return desktopStockText(p) + QStringLiteral(" · ") + desktopStateLabel(row.state);
    case StockColumn::value:
        return desktopValueText(p);
    case StockColumn::arrow:
        return {};
    }
    return {};
}

} // namespace tendaro::inventory
