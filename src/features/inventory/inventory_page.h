// `InventoryPage`: the shop's products and services with their stock. The
// shell's stock tab shows it with the filter `available`; the dashboard opens
// it with another filter. Below 1000 logical pixels of window width it is the
// phone list (search, chips, value cards, the list inside a pull-to-refresh
// control, the filter, category and add sheets); from 1000 on it shows
// DesktopStockPage in its place. A seller without the right to see products
// gets the locked page on any width.
#pragma once

#include "core/widgets/row_list_view.h"
#include "features/common/screen_context.h"
#include "features/inventory/desktop_stock_page.h"
#include "features/inventory/stock_filters.h"
#include "features/inventory/stock_rights.h"

#include <QCoro/QCoroTask>
#include <QListView>
#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QPainter;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace tendaro::ui {
class BreakpointWatcher;
class ChoiceChip;
class IconButton;
class RefreshControl;
class TopBar;
} // namespace tendaro::ui

namespace tendaro::inventory {

class PhoneRowDelegate;
class StockListModel;

// The phone list's view: paints the empty block itself when nothing is listed.
class PhoneStockList : public ui::RowListView
{
    Q_OBJECT
public:
    explicit PhoneStockList(QWidget* parent = nullptr);
    void setEmptyText(const QString& text);
    const QString& emptyText() const { return m_emptyText; }

protected:
    void paintEmpty(QPainter& p) override;

private:
    QString m_emptyText;
};

class InventoryPage : public QWidget
{
    Q_OBJECT
public:
    // The shell's stock tab.
    static QString tabRouteName() { return QStringLiteral("/tab/stock"); }
    // From this window width on the desktop page is shown.
    static constexpr int kDesktopWidth = 1000;

    InventoryPage(const ScreenContext& context, InventoryFilter filter, QWidget* parent = nullptr);

    // ---- state and actions ----
    InventoryFilter currentFilter() const { return m_filter; }
    void setCurrentFilter(InventoryFilter filter);
    TypeFilter typeFilter() const { return m_type; }
    const std::optional<QString>& category() const { return m_category; }
    const QString& searchText() const { return m_search; }
    void setSearchText(const QString& text);
    // A type chip: sets the type and clears the category.
    void chooseType(TypeFilter type);
    // A category row of the sheet: selects it (type back to all), or clears
    // it when it was the selected one.
    void chooseCategory(const QString& category);
    // "Makundi Yote": clears the category, keeps the type.
    void clearCategory();
    // Switches a dish on or off.
    void toggleDish(const ProductPtr& product);
    // Reads the ledger and the rights again and shows the right layout.
    void refresh();
    // The pull-to-refresh action: waits 800 ms, then rebuilds if still shown.
    QCoro::Task<> pullToRefresh();

    // The filter sheet's options with their counts, in order.
    struct FilterOption
    {
        InventoryFilter filter;
        QString label;
        qint64 count = 0;
    };
    QList<FilterOption> filterOptions() const;
    // The category sheet's rows: the categories with the number of products
    // of exactly that category ("General" alone when the shop has none).
    QList<QPair<QString, qint64>> categoryOptions() const;

    QCoro::Task<> showFilterSheet();
    QCoro::Task<> showCategorySheet();
    QCoro::Task<> showAddSheet();

    // ---- what is shown, for tests ----
    StockRights rights() const { return m_rights; }
    bool isLocked() const;
    bool isDesktop() const;
    QWidget* lockedPage() const { return m_locked; }
    DesktopStockPage* desktopPage() const { return m_desktop; }
    QWidget* phonePage() const { return m_phone; }
    QLineEdit* searchField() const { return m_searchField; }
    QPushButton* filterButton() const { return m_filterButton; }
    ui::ChoiceChip* typeChip(TypeFilter type) const;
    ui::ChoiceChip* categoryChip() const { return m_categoryChip; }
    QLabel* countValue() const { return m_countValue; }
    QLabel* buyingValue() const { return m_buyingValue; }
    QLabel* sellingValue() const { return m_sellingValue; }
    QWidget* activeFilterChip() const { return m_activeChip; }
    QLabel* activeFilterLabel() const { return m_activeLabel; }
    ui::IconButton* activeFilterClose() const { return m_activeClose; }
    PhoneStockList* list() const { return m_list; }
    StockListModel* model() const { return m_model; }
    PhoneRowDelegate* delegate() const { return m_delegate; }
    ui::RefreshControl* refreshControl() const { return m_refresh; }
    QPushButton* addButton() const { return m_addButton; }

signals:
    // A row was tapped (or clicked on the desktop table); the product's
    // screen opens on the page's navigator.
    void productActivated(const QString& productId);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildLocked();
    QWidget* buildPhone();
    QWidget* valueCard(const QString& label, const QString& icon, QRgb color, QLabel** value);
    void refreshPhone();
    void refreshList();
    void placeAddButton();
    void openPage(const QString& kind);
    void openProduct(const QString& productId);
    // Opened on a navigator above another page (not as the stock tab).
    bool hasWayBack() const;

    ScreenContext m_context;
    StockRights m_rights;
    InventoryFilter m_filter;
    TypeFilter m_type = TypeFilter::all;
    std::optional<QString> m_category;
    QString m_search;
    // The fast-moving counts of the current data (see DesktopStockPage).
    std::optional<SaleCounts> m_counts;
    LoweredNames m_names;

    ui::BreakpointWatcher* m_width = nullptr;
    QStackedWidget* m_stack = nullptr;
    QWidget* m_locked = nullptr;
    QWidget* m_phone = nullptr;
    QPointer<DesktopStockPage> m_desktop;

    ui::TopBar* m_topBar = nullptr;
    QLineEdit* m_searchField = nullptr;
    QPushButton* m_filterButton = nullptr;
    std::vector<ui::ChoiceChip*> m_typeChips;
    ui::ChoiceChip* m_categoryChip = nullptr;
    QLabel* m_countValue = nullptr;
    QLabel* m_buyingValue = nullptr;
    QLabel* m_sellingValue = nullptr;
    QWidget* m_activeChip = nullptr;
    QLabel* m_activeLabel = nullptr;
    ui::IconButton* m_activeClose = nullptr;
    PhoneStockList* m_list = nullptr;
    StockListModel* m_model = nullptr;
    PhoneRowDelegate* m_delegate = nullptr;
    ui::RefreshControl* m_refresh = nullptr;
    QPushButton* m_addButton = nullptr;
};

} // namespace tendaro::inventory
