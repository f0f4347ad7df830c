// The stock tab's cards as plain rows, painted by one list view each: a shop
// of ten thousand goods opens without ten thousand widgets.
#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QListView>
#include <QRgb>
#include <QString>
#include <QStyledItemDelegate>

namespace tendaro {
class BusinessState;
}

namespace tendaro::more {

struct StockRow
{
    QString name;
    QString sub; // goods: category and the days-left suffix
    QRgb subColour = 0;
    QString stock; // goods: "12 PCS"
    QRgb stockColour = 0;
    QString price; // goods: "Kuuza: 1,000 TZS"; services: "1,000 TZS"
    bool outline = false; // low stock
    bool service = false;
};

// Tracked goods that are not services, in the ledger's order.
QList<StockRow> goodsRows(const BusinessState& business);
// Services, in the ledger's order.
QList<StockRow> serviceRows(const BusinessState& business);

class StockRowsModel : public QAbstractListModel
{
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    void setRows(QList<StockRow> rows);
    const QList<StockRow>& rows() const { return m_rows; }
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<StockRow> m_rows;
};

class StockRowDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    static constexpr int kCardHeight = 62;
    static constexpr int kGap = 8;
    void paint(
        QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// As tall as its rows; the page around it scrolls.
class StockRowsView : public QListView
{
    Q_OBJECT
public:
    explicit StockRowsView(QWidget* parent = nullptr);
    StockRowsModel* rowsModel() const { return m_model; }
    void setRows(QList<StockRow> rows);

private:
    StockRowsModel* m_model;
};

} // namespace tendaro::more
