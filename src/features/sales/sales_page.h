// `SalesPage`: the shop's past sales for a period, with a search, a payment
// chip and two totals. The narrow shell's sales tab and the desktop hub's
// history pane. A row opens the order detail on the navigator holding the
// page; below 1000 logical pixels a user who may sell gets "Uza".
//
// Hidden (behind the point of sale) it only marks itself stale on a change
// and reads the ledger again when shown.
#pragma once

#include "core/widgets/row_list_view.h"
#include "core/widgets/rows_model.h"
#include "features/common/screen_context.h"
#include "features/sales/sales_history.h"

#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <QDate>
#include <QListView>
#include <QStyledItemDelegate>
#include <QWidget>

class QLabel;
class QPainter;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace tendaro {
class LockedPage;
}

namespace tendaro::ui {
class BreakpointWatcher;
class ChoiceChip;
class DayWatcher;
class RefreshControl;
class TopBar;
} // namespace tendaro::ui

namespace tendaro::sales {

class SalesListModel : public ui::RowsModel<SalePtr>
{
    Q_OBJECT
public:
    // SaleRole: the order number; StatusRole: the row's badge text.
    enum Role { SaleRole = Qt::UserRole + 1, StatusRole };
    using RowsModel::RowsModel;
    // `refused`: the order numbers of the sales the cloud refused.
    void reset(std::vector<SalePtr> rows, QSet<QString> refused = {})
    {
        m_refused = std::move(refused);
        setRows(std::move(rows));
    }
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    const SalePtr& saleAt(int row) const { return rowAt(row); }
    SaleStatus statusAt(int row) const;

private:
    QSet<QString> m_refused;
};

// Paints one sale: status tile, order number, summary name, the people and
// time line, the amount and the payment badge.
class SaleRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static constexpr int kRowHeight = 92;
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(
        QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The list; paints the empty state itself when nothing is listed.
class SalesList : public ui::RowListView
{
    Q_OBJECT
public:
    explicit SalesList(QWidget* parent = nullptr);
    void setEmpty(const QString& text, const QString& hint);
    const QString& emptyText() const { return m_emptyText; }
    const QString& emptyHint() const { return m_emptyHint; }
    // Room below the last row for the floating button.
    void setBottomRoom(int pixels);

protected:
    void paintEmpty(QPainter& p) override;

private:
    QString m_emptyText;
    QString m_emptyHint;
};

class SalesPage : public QWidget
{
    Q_OBJECT
public:
    // The narrow shell's sales tab.
    static QString tabRouteName() { return QStringLiteral("/tab/sales"); }
    // From this window width on there is no "Uza" button.
    static constexpr int kDesktopWidth = 1000;

    explicit SalesPage(const ScreenContext& context, QWidget* parent = nullptr);

    // ---- state and actions ----
    const QString& periodMode() const { return m_mode; }
    void setPeriodMode(const QString& mode);
    const DateTime& pickedDay() const { return m_picked; }
    // The "Jipangie" choice: the day becomes the picked day, the mode "custom".
    void pickDay(QDate day);
    SalesViewFilter chip() const { return m_chip; }
    void setChip(SalesViewFilter chip);
    const QString& searchText() const { return m_search; }
    void setSearchText(const QString& text);
    // Reads the ledger, the rights and the clock again.
    void refresh();
    // Pull to refresh: 800 ms on the kit's timer, then a redraw if still shown.
    QCoro::Task<> pullToRefresh();
    QCoro::Task<> showPeriodSheet();
    QCoro::Task<> showDayPicker();
    // Opens the order detail of a listed sale.
    void openSale(const SaleEntry& sale);

    // ---- what is shown, for tests ----
    bool isLocked() const;
    bool isStale() const { return m_stale; }
    LockedPage* lockedPage() const { return m_locked; }
    QLabel* ownSalesBadge() const { return m_badge; }
    QLineEdit* searchField() const { return m_searchField; }
    QPushButton* periodButton() const { return m_periodButton; }
    bool periodHighlighted() const { return m_mode != period::kToday; }
    QString periodText() const;
    ui::ChoiceChip* chipButton(SalesViewFilter chip) const;
    QLabel* paidValue() const { return m_paidValue; }
    QLabel* debtValue() const { return m_debtValue; }
    SalesList* list() const { return m_list; }
    SalesListModel* model() const { return m_model; }
    ui::RefreshControl* refreshControl() const { return m_refresh; }
    QPushButton* sellButton() const { return m_sellButton; }
    ui::DayWatcher* dayWatcher() const { return m_days; }
    const SalesScope& scope() const { return m_scope; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildList();
    QWidget* summaryCard(const QString& label, const QString& icon, QRgb ink, QLabel** value);
    void onChanged();
    void rebuildScope();
    void refreshList();
    void placeSellButton();
    bool maySell() const;
    void openOrder();

    ScreenContext m_context;
    QString m_mode = period::kToday;
    DateTime m_picked;
    SalesViewFilter m_chip = SalesViewFilter::all;
    QString m_search;
    SalesScope m_scope;
    bool m_stale = false;

    QStackedWidget* m_stack = nullptr;
    LockedPage* m_locked = nullptr;
    QWidget* m_main = nullptr;
    ui::TopBar* m_topBar = nullptr;
    QLabel* m_badge = nullptr;
    QLineEdit* m_searchField = nullptr;
    QPushButton* m_periodButton = nullptr;
    std::vector<ui::ChoiceChip*> m_chips;
    QLabel* m_paidValue = nullptr;
    QLabel* m_debtValue = nullptr;
    SalesList* m_list = nullptr;
    SalesListModel* m_model = nullptr;
    ui::RefreshControl* m_refresh = nullptr;
    QPushButton* m_sellButton = nullptr;
    ui::BreakpointWatcher* m_width = nullptr;
    ui::DayWatcher* m_days = nullptr;
};

} // namespace tendaro::sales
