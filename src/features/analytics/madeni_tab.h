// `MadeniTab`: the customers' debts. Two views of the same sales: the open
// debts (one card per sale) and the later payments (one row per payment with
// what the sale still owed after it), both under the four date chips, with
// the open debts' summary card above them. A card leads to the reminder and
// to the debt's detail page; a payment row to the detail page.
//
// Shown: rebuilt on every ledger or accounts change and at the day change.
// Hidden (the wide shell keeps it alive beside the till): only marked stale,
// rebuilt when shown again.
#pragma once

#include "core/widgets/row_list_view.h"
#include "core/widgets/rows_model.h"
#include "features/analytics/date_filter.h"
#include "features/analytics/debts.h"
#include "features/common/screen_context.h"
#include "models/seller_permissions.h"

#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>
#include <QWidget>

#include <QCoroTask>

class QLabel;
class QPainter;
class QStackedWidget;

namespace tendaro::ui {
class DayWatcher;
class RefreshControl;
class SegmentedControl;
} // namespace tendaro::ui

namespace tendaro::analytics {

class DateChips;

// The open debts, one card each.
class DebtCardModel : public ui::RowsModel<SalePtr>
{
    Q_OBJECT
public:
    using RowsModel::RowsModel;
    void setSales(std::vector<SalePtr> sales) { setRows(std::move(sales)); }
    QVariant data(const QModelIndex& index, int role) const override;
    const SalePtr& saleAt(int row) const { return rowAt(row); }
};

// The payment history, one row per payment.
class DebtTxnModel : public ui::RowsModel<DebtTxn>
{
    Q_OBJECT
public:
    using RowsModel::RowsModel;
    QVariant data(const QModelIndex& index, int role) const override;
    const DebtTxn& txnAt(int row) const { return rowAt(row); }
};

// Paints `DebtCard`: top row, paid row (when anything was paid), progress
// bar and the footer with the date and the "Mkumbushe" chip.
class DebtCardDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The "Mkumbushe" chip inside a row's rectangle.
    static QRectF chipRect(const QRect& rowRect);
};

// Paints `DebtTxnTile`.
class DebtTxnDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// A list that paints its empty card itself and tells a tap on a row's chip
// from a tap elsewhere on the row.
class DebtList : public ui::RowListView
{
    Q_OBJECT
public:
    explicit DebtList(QWidget* parent = nullptr);
    // The white card shown instead of rows; `icon` empty for text only.
    void setEmpty(const QString& icon, const QString& title, const QString& line);
    const QString& emptyTitle() const { return m_emptyTitle; }
    const QString& emptyLine() const { return m_emptyLine; }
    // Where a row's chip lies, for rows that have one.
    std::function<QRectF(const QRect&)> chipArea;

signals:
    void rowTapped(int row);
    void chipTapped(int row);

protected:
    void paintEmpty(QPainter& p) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString m_emptyIcon;
    QString m_emptyTitle;
    QString m_emptyLine;
    QPoint m_pressAt;
    bool m_pressed = false;
};

class MadeniTab : public QWidget
{
    Q_OBJECT
public:
    enum class View { deni, historia };

    // `isOwner` and `permissions` as the screen resolved them (the all-false
    // set with nobody signed in); only canViewAllDebts is read.
    MadeniTab(const ScreenContext& context, bool isOwner, const SellerPermissions& permissions,
        QWidget* parent = nullptr);

    DateFilter filter() const { return m_filter; }
    void setFilter(DateFilter filter);
    View view() const { return m_view; }
    void setView(View view);

    // Rebuilds now when shown, else marks the tab stale.
    void refresh();
    bool isStale() const { return m_stale; }
    // How many rebuilds ran (tests check that a hidden tab waits).
    int rebuildCount() const { return m_rebuilds; }

    // ---- what is shown, for tests ----
    QLabel* notice() const { return m_notice; }
    QLabel* totalLabel() const { return m_total; }
    QLabel* countLabel() const { return m_count; }
    QLabel* heading() const { return m_heading; }
    QLabel* historyTotal() const { return m_historyTotal; }
    ui::SegmentedControl* viewToggle() const { return m_toggle; }
    DateChips* chips() const { return m_chips; }
    DebtList* debtList() const { return m_debtList; }
    DebtList* historyList() const { return m_historyList; }
    DebtCardModel* debtModel() const { return m_debtModel; }
    DebtTxnModel* historyModel() const { return m_historyModel; }
    ui::RefreshControl* refreshControl() const;

    // The detail page of a sale, pushed on the nearest navigator.
    void openDetail(const SaleEntry& sale);

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The two pieces the expenses tab shares in another form; kept apart so
    // they can be swapped for the shared ones.
    QWidget* makeSummaryCard();
    QWidget* makeDateChips();

    void rebuild();
    QCoro::Task<> pullToRefresh();

    ScreenContext m_context;
    bool m_isOwner;
    bool m_canViewAll;
    DateFilter m_filter = DateFilter::leo;
    View m_view = View::deni;
    bool m_stale = true;
    int m_rebuilds = 0;

    QLabel* m_notice = nullptr;
    QLabel* m_total = nullptr;
    QLabel* m_count = nullptr;
    QLabel* m_heading = nullptr;
    QLabel* m_historyTotal = nullptr;
    ui::SegmentedControl* m_toggle = nullptr;
    DateChips* m_chips = nullptr;
    QStackedWidget* m_stack = nullptr;
    DebtList* m_debtList = nullptr;
    DebtList* m_historyList = nullptr;
    DebtCardModel* m_debtModel = nullptr;
    DebtTxnModel* m_historyModel = nullptr;
    ui::RefreshControl* m_debtRefresh = nullptr;
    ui::RefreshControl* m_historyRefresh = nullptr;
    ui::DayWatcher* m_dayWatcher = nullptr;
};

} // namespace tendaro::analytics
