// "Ripoti": the shop's figures for the owner and the sellers allowed to see
// them. Up to two tabs, each for those who may see it: the period report and
// the stock on hand. With one tab there is no tab bar; with none, a short
// text; the tabs follow a change of the viewer's rights. Two tabs turn by a
// tap on the bar or a sideways swipe over the body. Reached by the route
// "/reports"; it takes no arguments.
#pragma once

#include "features/common/screen_context.h"

#include <QList>
#include <QWidget>

class QStackedWidget;
class QVBoxLayout;

namespace tendaro::ui {
class UnderlineTabBar;
}

namespace tendaro::more {

class ReportTab;
class StockTab;

class ReportsPage : public QWidget
{
    Q_OBJECT
public:
    explicit ReportsPage(const ScreenContext& context, QWidget* parent = nullptr);

    static QString routeName() { return QStringLiteral("/reports"); }

    // Null when the viewer may not see it.
    ReportTab* reportTab() const { return m_reportTab; }
    StockTab* stockTab() const { return m_stockTab; }
    // Null with fewer than two tabs.
    ui::UnderlineTabBar* tabBar() const { return m_tabBar; }
    void selectTab(int index);

private:
    QList<bool> tabsKey() const;
    void buildBody();

    ScreenContext m_context;
    QVBoxLayout* m_layout = nullptr;
    QWidget* m_body = nullptr;
    QList<bool> m_tabsKey;
    ReportTab* m_reportTab = nullptr;
    StockTab* m_stockTab = nullptr;
    ui::UnderlineTabBar* m_tabBar = nullptr;
    QStackedWidget* m_stack = nullptr;
};

} // namespace tendaro::more
