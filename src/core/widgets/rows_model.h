// A list model over a vector of rows that a delegate paints: the list is
// handed over whole, and a subclass answers data() for its rows.
#pragma once

#include <QAbstractListModel>

#include <vector>

namespace tendaro::ui {

template <typename Row> class RowsModel : public QAbstractListModel
{
public:
    using QAbstractListModel::QAbstractListModel;

    void setRows(std::vector<Row> rows)
    {
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
    }
    int rowCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
    }
    const Row& rowAt(int row) const { return m_rows[static_cast<size_t>(row)]; }

protected:
    // A valid index within the rows.
    bool holds(const QModelIndex& index) const { return index.isValid() && index.row() < rowCount(); }

private:
    std::vector<Row> m_rows;
};

} // namespace tendaro::ui
