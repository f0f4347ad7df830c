// `DesktopMore`: the More tab from 1000 px of window width. A 300-px left
// pane of entries and a right pane with a navigator of its own, first page
// `MoreOverview`; business pages open in the right pane and mark their entry.
#pragma once

#include "features/more/more_entries.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QVBoxLayout;

namespace tendaro::ui {
class Navigator;
}

namespace tendaro::more {

class MorePage;

// The first page of the right pane: the business entries as cards.
class MoreOverview : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kGap = 16;
    static constexpr int kCardHeight = 150;

    MoreOverview(QList<MoreItem> items, std::function<void(const MoreItem&)> open, QWidget* parent = nullptr);

    // Three columns from 760 px available to the cards, else two.
    static int columnsFor(qreal width);
    static qreal cardWidth(qreal width);

    void setItems(QList<MoreItem> items);
    QList<QWidget*> cards() const { return m_cards; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeCards();

    std::function<void(const MoreItem&)> m_open;
    QWidget* m_area = nullptr;
    QList<QWidget*> m_cards;
};

class DesktopMore : public QWidget
{
    Q_OBJECT
public:
    explicit DesktopMore(MorePage* more, QWidget* parent = nullptr);

    // An action runs from here; a page opens in the right pane over the
    // overview, as the only page there, and marks its entry.
    void open(const MoreItem& item);
    void rebuild();

    ui::Navigator* pane() const { return m_pane; }
    QString selectedKey() const { return m_selected; }
    MoreOverview* overview() const { return m_overview; }

private:
    MorePage* m_more;
    QVBoxLayout* m_left = nullptr;
    ui::Navigator* m_pane = nullptr;
    QPointer<MoreOverview> m_overview;
    QString m_selected;
};

} // namespace tendaro::more
