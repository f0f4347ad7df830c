// The preview list of the CSV import: a model of the checked rows and the
// delegate that paints each as a card ("#" and the row number, the name, a
// check or error mark, five label-over-value pairs that wrap, and the red
// problem box). Painted rather than built from widgets, so ten thousand rows
// show at once.
#pragma once

#include "features/inventory/product_csv.h"

#include <QAbstractListModel>
#include <QFont>
#include <QStyledItemDelegate>

namespace tendaro::inventory {

class ImportRowsModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role { LineRole = Qt::UserRole + 1, ValidRole, ErrorRole };

    explicit ImportRowsModel(QObject* parent = nullptr);

    void setRows(QList<ParsedRow> rows);
    const ParsedRow& row(int index) const { return m_rows[index]; }

    int rowCount(const QModelIndex& parent = {}) const override;
    // DisplayRole: the name; the roles above: the line, validity and problems.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    QList<ParsedRow> m_rows;
};

class ImportRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit ImportRowDelegate(QObject* parent = nullptr);

    // The label-over-value pairs of a row, as shown.
    static QList<std::pair<QString, QString>> pairsOf(const ParsedRow& row);

    void paint(
        QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    struct Layout;
    // Measured with the fonts as they paint on `device` (the view).
    Layout layoutFor(const ParsedRow& row, int width, const QWidget* device) const;

    QFont m_badge;
    QFont m_name;
    QFont m_label;
    QFont m_value;
    QFont m_problem;
};

} // namespace tendaro::inventory
