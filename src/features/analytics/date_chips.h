// `DateChips`: the row of the four date chips ("Leo", "Wiki Hii", "Mwezi
// Huu", "Zote"), scrolling sideways when narrow. The chip of the current
// filter is filled navy, the others white with a grey border. A new row
// starts at "Leo".
#pragma once

#include "features/analytics/date_filter.h"

#include <QWidget>

#include <vector>

namespace tendaro::ui {
class ChoiceChip;
}

namespace tendaro::analytics {

class DateChips : public QWidget
{
    Q_OBJECT
public:
    explicit DateChips(QWidget* parent = nullptr);

    DateFilter filter() const { return m_filter; }
    // Selects `filter` without emitting filterChanged.
    void setFilter(DateFilter filter);
    ui::ChoiceChip* chip(DateFilter filter) const;

signals:
    // A tap on a chip other than the current one.
    void filterChanged(DateFilter filter);

private:
    void tap(DateFilter filter);
    void paintChips();

    DateFilter m_filter = DateFilter::leo;
    std::vector<ui::ChoiceChip*> m_chips;
};

} // namespace tendaro::analytics
