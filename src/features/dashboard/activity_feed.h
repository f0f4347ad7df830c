// The activity feed: what happened in the active shop during the last seven
// days (sales, new debts, debt payments with their receiver, expenses, stock
// losses, the sellers' deletions and refunds, and for the owner the rebuilds
// of his cloud), each part only for a viewer whose rights cover it; the
// unread count; the seen mark kept on the device; and the sheet that lists it
// all.
#pragma once

#include "models/date_time.h"

#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStyledItemDelegate>

#include <optional>

namespace morv {
class MorvImpl;
}

namespace tendaro {
class AuthState;
class BusinessState;
} // namespace tendaro

namespace tendaro::dashboard {

enum class ActivityKind { sale, debt, debtPayment, expense, stockLoss, deleted, refund, cloudRebuilt };

struct ActivityItem
{
    ActivityKind kind = ActivityKind::sale;
    DateTime date;
    QString title;
    QString subtitle;

    friend bool operator==(const ActivityItem&, const ActivityItem&) = default;
};

// Newest first; from the current local time minus 7 days.
QList<ActivityItem> buildActivity(const BusinessState& business, const AuthState* auth);

// The seen mark in the main shop's "profile" box of `store` (the process-wide
// store when null): absent, now minus 24 hours; unreadable, now.
DateTime seenAt(morv::MorvImpl* store = nullptr);
// Sets the mark to now; a failure is ignored.
void markSeen(morv::MorvImpl* store = nullptr);
// The items after the seen mark.
int activityUnreadCount(
    const BusinessState& business, const AuthState* auth, morv::MorvImpl* store = nullptr);

// "LEO", "JANA" or d/m/yyyy.
QString dayLabel(const DateTime& date, const DateTime& now);
// Two-digit hours and minutes.
QString hm(const DateTime& date);

// The feed's rows: a day header before the first item of each day, then the
// item.
class ActivityModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role { HeaderRole = Qt::UserRole + 1, ItemIndexRole, IsNewRole };
    ActivityModel(QList<ActivityItem> items, DateTime previousMark, DateTime now, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    const ActivityItem& item(int i) const { return m_items[i]; }
    // The header texts in order.
    QStringList headers() const;

private:
    struct Row
    {
        QString header; // empty for an item row
        int item = -1;
    };
    QList<ActivityItem> m_items;
    QList<Row> m_rows;
    DateTime m_mark;
};

class ActivityDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(
        QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// Builds the items once, reads the previous mark, moves the mark, and shows
// the sheet; completes when the sheet is closed.
QCoro::Task<> showActivityFeed(
    QWidget* context, const BusinessState* business, const AuthState* auth, morv::MorvImpl* store = nullptr);

} // namespace tendaro::dashboard
