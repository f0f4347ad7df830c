// The expenses tab's history: day headers and expense tiles in one list
// model, painted by a delegate. The view is as tall as its rows; the tab's
// own scroll area moves it with the rest of the tab.
#pragma once

#include "features/analytics/expense_list.h"

#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>

#include <functional>

namespace tendaro::analytics {

class ExpenseHistoryModel : public QAbstractListModel
{
    Q_OBJECT
public:
    struct Row
    {
        bool header = false;
        QString label; // a header's day label
        qint64 sum = 0; // a header's day sum
        ExpensePtr expense; // a tile's expense
    };

    using QAbstractListModel::QAbstractListModel;

    // Replaces the rows by the groups: a header, then its tiles, per group.
    void setGroups(const std::vector<DayGroup>& groups, const DateTime& now);
    const std::vector<Row>& rows() const { return m_rows; }
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    std::vector<Row> m_rows;
};

class ExpenseHistoryDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static constexpr int kHeaderHeight = 40;
    static constexpr int kTileHeight = 64;
    static constexpr int kTileWithNoteHeight = 80;

    using QStyledItemDelegate::QStyledItemDelegate;
    static int rowHeight(const ExpenseHistoryModel::Row& row);
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(
        QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The list: its height follows its rows; a click on a tile reports its expense.
class ExpenseHistoryView : public QListView
{
    Q_OBJECT
public:
    explicit ExpenseHistoryView(QWidget* parent = nullptr);
    ExpenseHistoryModel* historyModel() const { return m_model; }
    void setGroups(const std::vector<DayGroup>& groups, const DateTime& now);
    // The tile of row `row`, in the view's coordinates.
    QRect rowRect(int row) const;

signals:
    void expenseActivated(const tendaro::Expense& expense);

private:
    ExpenseHistoryModel* m_model;
};

} // namespace tendaro::analytics
