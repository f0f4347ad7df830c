/*
 * Builds one checkable chip per date filter and sends taps and outside selections through
 * setFilter, so m_filter and the checked chip change together.
 */
#include "features/analytics/date_chips.h"

#include "widgets/chips.h"

#include <QHBoxLayout>

namespace tendaro::analytics {

DateChips::DateChips(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("dateChips"));
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroller = new ui::ChipScroller(this);
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    for (DateFilter f : kDateFilters) {
        auto* chip = new ui::ChoiceChip(dateFilterLabel(f), {}, row);
        chip->setObjectName(QStringLiteral("dateChip_") + dateFilterKey(f));
        chip->setCheckable(true);
        connect(chip, &QAbstractButton::clicked, this, [this, f] { tap(f); });
        layout->addWidget(chip);
        m_chips.push_back(chip);
    }
    layout->addStretch(1);
    scroller->setRow(row);
    scroller->setFixedHeight(row->sizeHint().height());
    outer->addWidget(scroller);
    paintChips();
}

void DateChips::setFilter(DateFilter filter)
{
    m_filter = filter;
    paintChips();
}

// The enum value is the index, which works because the constructor appends the chips in
// kDateFilters order, the same as the enum's.
ui::ChoiceChip* DateChips::chip(DateFilter filter) const
{
    return m_chips[static_cast<size_t>(filter)];
}

// A click toggles a checkable button by itself, so tapping the current chip would clear it;
// setFilter therefore runs even without a change. The comparison comes first because setFilter
// overwrites m_filter.
void DateChips::tap(DateFilter filter)
{
    const bool changed = filter != m_filter;
    setFilter(filter);
    if (changed) {
        emit filterChanged(filter);
    }
}

void DateChips::paintChips()
{
    for (DateFilter f : kDateFilters) {
        chip(f)->setChecked(f == m_filter);
    }
}

} // namespace tendaro::analytics
