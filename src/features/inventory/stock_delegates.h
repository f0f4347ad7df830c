// Painting of the stock rows: the phone list's cards and the desktop table's
// cells and heading row. The views show only the rows in sight, so a shop of
// thousands of products scrolls without building a widget per row.
#pragma once

#include "features/inventory/stock_rows.h"

#include <QFont>
#include <QPointer>
#include <QRect>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QWidget>

#include <functional>

namespace tendaro::inventory {

// Draws a product's picture in `box`: a cached network picture or a local
// file, else nothing (returns false); a network picture not in memory yet is
// fetched and `view` repainted when it arrives.
bool paintProductPicture(QPainter& painter, const QRectF& box, const Product& product, QWidget* view);

class PhoneRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit PhoneRowDelegate(QObject* parent = nullptr);

    static constexpr int kTile = 52;

    // Tapping a dish's state label; tapping anywhere else on a row.
    std::function<void(const ProductPtr&)> onToggleDish;
    std::function<void(const ProductPtr&)> onOpen;

    // Where the state label of the row drawn in `rowRect` lies.
    static QRect labelRect(const QRect& rowRect, const StockListModel::Row& row);

    void paint(
        QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
        const QModelIndex& index) override;
};

// The column widths for a table `width` wide: the arrow column fixed, the
// rest shared by their stretch factors.
std::vector<int> stockColumnWidths(int width, const std::vector<StockColumn>& columns);

// The table: remembers the row under the mouse for the hover tint.
class StockTableView : public QTableView
{
    Q_OBJECT
public:
    explicit StockTableView(QWidget* parent = nullptr);
    int hoveredRow() const { return m_hovered; }
    // Spreads the columns over the viewport's width.
    void fitColumns();

signals:
    void widthChanged(int width);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    int m_hovered = -1;
};

class TableRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit TableRowDelegate(StockTableView* view);

    static constexpr int kRowHeight = 64;
    static constexpr int kPicture = 40;

    void paint(
        QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QPointer<StockTableView> m_view;
};

// The heading row above the table: labels in capitals, a two-way arrow on a
// sortable column, an up or down arrow and a highlighted label on the sort
// column. A click on a sortable heading calls onSort.
class StockTableHead : public QWidget
{
    Q_OBJECT
public:
    explicit StockTableHead(QWidget* parent = nullptr);

    std::function<void(StockSort)> onSort;

    void setState(std::vector<StockColumn> columns, StockSort sort, bool ascending);
    // Lines the headings up with the table's columns.
    void setColumnWidths(std::vector<int> widths);
    static QString labelOf(StockColumn column);
    // The sort a column heading asks for; none for one that cannot sort.
    static std::optional<StockSort> sortOf(StockColumn column);
    // Where a heading lies, for tests; empty for a column not shown.
    QRect headingRect(StockColumn column) const;
    // How a heading's label is drawn: on one line, or broken at its spaces
    // when the column is too narrow for it; `text` holds all its lines.
    struct HeadingLayout
    {
        QStringList lines;
        QRect text;
        QRect arrow; // empty for a heading that cannot sort
        bool right = false;
    };
    HeadingLayout headingLayout(StockColumn column) const;
    QFont headingFont() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::vector<StockColumn> m_columns;
    std::vector<int> m_widths;
    StockSort m_sort = StockSort::name;
    bool m_ascending = true;
};

} // namespace tendaro::inventory
