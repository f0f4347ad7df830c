// `DesktopStockPage`: the stock list of a wide window. A header with the add
// menu, five stat cards that are also the stock-state filter, a toolbar
// (search, type switch, category menu) and a sortable table of the products
// with its footer. The header and cards stay; the table scrolls by itself.
// Shown by InventoryPage from 1000 logical pixels on; keeps its own filter,
// search, type, category and sort from then on.
#pragma once

#include "features/common/screen_context.h"
#include "features/inventory/stock_filters.h"
#include "features/inventory/stock_rights.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace tendaro::ui {
class IconButton;
class SegmentedControl;
} // namespace tendaro::ui

namespace tendaro::inventory {

class StockTableHead;
class StockTableModel;
class StockTableView;

// A stat card: its value large, its label under it; drawn selected in its
// colour; a click chooses its filter.
class StatCard : public QAbstractButton
{
    Q_OBJECT
public:
    StatCard(const QString& label, const QString& icon, const QColor& color, QWidget* parent = nullptr);
    void setValue(const QString& value);
    QString value() const { return m_value; }
    QString label() const { return text(); }
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString m_icon;
    QColor m_color;
    QString m_value;
    bool m_selected = false;
    bool m_hovered = false;
};

class DesktopStockPage : public QWidget
{
    Q_OBJECT
public:
    DesktopStockPage(const ScreenContext& context, InventoryFilter filter, QWidget* parent = nullptr);

    // ---- state and actions ----
    InventoryFilter filter() const { return m_filter; }
    // A stat card's click.
    void setFilter(InventoryFilter filter);
    const QString& searchText() const { return m_search; }
    void setSearchText(const QString& text);
    QString typeKey() const { return inventory::typeKey(m_type); }
    void setTypeKey(const QString& key);
    const std::optional<QString>& category() const { return m_category; }
    void setCategory(const std::optional<QString>& category);
    StockSort sort() const { return m_sort; }
    bool ascending() const { return m_ascending; }
    // The same column flips the direction; another starts ascending for the
    // name and descending for the others.
    void sortBy(StockSort sort);
    // "huduma": the service form; "csv": the CSV import; anything else the
    // product form.
    void add(const QString& kind);
    // Reads the ledger and the rights again.
    void refresh();
    // The back arrow before the title, for a list opened as a page of its
    // own (the shell's stock tab has none); it closes that page.
    void setBackVisible(bool visible);

    // ---- pieces, for tests ----
    StockRights rights() const { return m_rights; }
    StatCard* card(InventoryFilter filter) const;
    QLabel* subtitle() const { return m_subtitle; }
    ui::IconButton* backButton() const { return m_back; }
    QPushButton* addButton() const { return m_addButton; }
    QMenu* addMenu() const { return m_addMenu; }
    QLineEdit* searchField() const { return m_searchField; }
    ui::SegmentedControl* typeToggle() const { return m_typeToggle; }
    QToolButton* categoryButton() const { return m_categoryButton; }
    QMenu* categoryMenu() const { return m_categoryMenu; }
    StockTableHead* head() const { return m_head; }
    StockTableView* table() const { return m_table; }
    StockTableModel* model() const { return m_model; }
    QLabel* footer() const { return m_footer; }
    // The empty state while nothing is listed, else null.
    QWidget* emptyState() const;

signals:
    // A row was clicked; the product screen will open from here.
    void productActivated(const QString& productId);

private:
    QWidget* buildHeader();
    QWidget* buildCards();
    QWidget* buildTableCard();
    // The rows again, back at the top of the table.
    void refreshList();
    void refreshRows();
    void refreshCategoryMenu(const QStringList& categories);
    void showEmptyState(bool shopEmpty);

    ScreenContext m_context;
    StockRights m_rights;
    InventoryFilter m_filter;
    QString m_search;
    TypeFilter m_type = TypeFilter::all;
    std::optional<QString> m_category;
    StockSort m_sort = StockSort::name;
    bool m_ascending = true;
    QStringList m_categories;
    // The fast-moving counts of the current data; typing does not change
    // them, so they are computed once per change of the data or the filter.
    std::optional<SaleCounts> m_counts;
    LoweredNames m_names;

    ui::IconButton* m_back = nullptr;
    QLabel* m_subtitle = nullptr;
    QPushButton* m_addButton = nullptr;
    QMenu* m_addMenu = nullptr;
    std::vector<StatCard*> m_cards;
    QLineEdit* m_searchField = nullptr;
    ui::SegmentedControl* m_typeToggle = nullptr;
    QToolButton* m_categoryButton = nullptr;
    QMenu* m_categoryMenu = nullptr;
    StockTableHead* m_head = nullptr;
    StockTableView* m_table = nullptr;
    StockTableModel* m_model = nullptr;
    QStackedWidget* m_body = nullptr;
    QWidget* m_emptyHost = nullptr;
    QPointer<QWidget> m_empty;
    std::optional<bool> m_emptyForShop;
    QLabel* m_footer = nullptr;
};

} // namespace tendaro::inventory
