// The customers page's two lists, painted by delegates so a shop of
// thousands of customers and sales scrolls without a widget per row: the
// customer rows of the page and the sales history of the detail sheet.
#pragma once

#include "features/more/customers_data.h"

#include <QAbstractListModel>
#include <QStyledItemDelegate>

#include <vector>

namespace tendaro::more {

// The role giving every text a row shows, in reading order (QStringList).
inline constexpr int kRowTextsRole = Qt::UserRole + 1;

// The letter in a customer's square: the name's first character upper-cased,
// "?" for an empty name.
QString customerLetter(const QString& name);

class CustomerListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    explicit CustomerListModel(QObject* parent = nullptr);

    void reset(std::vector<CustomerRow> rows);
    const CustomerRow& rowAt(int row) const { return m_rows[static_cast<size_t>(row)]; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    // DisplayRole: the name; kRowTextsRole: the letter, name, phone, address
    // when present, and the debt pill with "Ana deni" for a customer who owes.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    std::vector<CustomerRow> m_rows;
};

class CustomerRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit CustomerRowDelegate(QObject* parent = nullptr);

    void paint(
        QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// One sale of the detail sheet's history, as it was when the sheet opened.
struct CustomerSaleRow
{
    QString orderNumber;
    QString summary;
    QString day; // d/m/yyyy
    qint64 amount = 0;
    bool paid = false;
};

class CustomerHistoryModel : public QAbstractListModel
{
    Q_OBJECT
public:
    explicit CustomerHistoryModel(std::vector<CustomerSaleRow> rows, QObject* parent = nullptr);

    const CustomerSaleRow& rowAt(int row) const { return m_rows[static_cast<size_t>(row)]; }
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    // DisplayRole: the order number; kRowTextsRole: order number, summary,
    // day, amount and the badge ("Imelipwa" or "Deni").
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    std::vector<CustomerSaleRow> m_rows;
};

class CustomerHistoryDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit CustomerHistoryDelegate(QObject* parent = nullptr);

    void paint(
        QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

} // namespace tendaro::more
