/*
 * Chooses the report tabs from the viewer's rights and assembles the page body around them. The
 * body is replaced as a whole, never altered piece by piece: the constructor builds it once, and a
 * change of the account state builds it again if the rights that shape it differ. With two tabs
 * the bar leads and the stack follows, so taps, swipes and selectTab() go through the bar.
 */
#include "features/more/reports_page.h"

#include "core/state/auth_state.h"
#include "core/theme/colors.h"
#include "core/widgets/navigator.h"
#include "features/more/report_pieces.h"
#include "features/more/report_tab.h"
#include "features/more/report_viewer.h"
#include "features/more/stock_tab.h"
#include "widgets/swipe_watcher.h"
#include "widgets/tab_bar.h"
#include "widgets/top_bar.h"

#include <QStackedWidget>
#include <QVBoxLayout>

namespace tendaro::more {

ReportsPage::ReportsPage(const ScreenContext& context, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("reportsPage"));
    setAutoFillBackground(true);
    QPalette page = palette();
    page.setColor(QPalette::Window, ui::color::of(ui::color::kRootPageBackground));
    setPalette(page);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new ui::TopBar(QStringLiteral("Ripoti")));

    m_layout = layout;
    buildBody();
    if (m_context.auth) {
        // Rights changed elsewhere (the owner edits a seller's): the tabs follow.
        connect(m_context.auth, &AuthState::changed, this, [this] {
            if (tabsKey() != m_tabsKey) {
                buildBody();
            }
        });
    }
}

// Holds just the flags that decide which tabs exist and what the stock tab is built with. A seller
// with only canViewProductReport gives false, true, false, false.
QList<bool> ReportsPage::tabsKey() const
{
    const ReportViewer v = ReportViewer::of(m_context.auth);
    return {v.reportTab, v.stockTab, v.showBuyingValue, v.showSellingValue};
}

void ReportsPage::buildBody()
{
    if (m_body) {
        // Hidden at once so that it leaves the layout's space to the new body, and deleted later
        // because one of its widgets may still be handling an event.
        m_body->hide();
        m_body->deleteLater();
    }
    // These pointed into the old body. Clearing them first keeps the accessors null when the
    // method returns early or builds a single tab.
    m_reportTab = nullptr;
    m_stockTab = nullptr;
    m_tabBar = nullptr;
    m_stack = nullptr;
    m_tabsKey = tabsKey();
    m_body = new QWidget;
    m_layout->addWidget(m_body, 1);
    auto* layout = new QVBoxLayout(m_body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    const ReportViewer v = ReportViewer::of(m_context.auth);
    QList<QWidget*> tabs;
    QStringList labels;
    if (v.reportTab) {
        m_reportTab = new ReportTab(m_context);
        tabs.append(m_reportTab);
        labels.append(QStringLiteral("Ripoti"));
    }
    if (v.stockTab) {
        m_stockTab = new StockTab(m_context.business, v.showBuyingValue, v.showSellingValue);
        tabs.append(m_stockTab);
        labels.append(QStringLiteral("Stock"));
    }
    if (tabs.isEmpty()) {
        auto* none = makeText(
            QStringLiteral("Hakuna ripoti kwa sasa"), 14, QFont::Medium, ui::color::of(ui::color::kMutedInk));
        none->setObjectName(QStringLiteral("noReports"));
        none->setAlignment(Qt::AlignCenter);
        layout->addWidget(none, 1);
        return;
    }
    // Labels and tabs were appended in the same order, so a bar index is also a stack index.
    if (tabs.size() == 2) {
        m_tabBar = new ui::UnderlineTabBar(labels);
        layout->addWidget(m_tabBar);
    }
    m_stack = new QStackedWidget;
    for (QWidget* tab : tabs) {
        m_stack->addWidget(tab);
    }
    layout->addWidget(m_stack, 1);
    if (m_tabBar) {
        connect(m_tabBar, &ui::UnderlineTabBar::currentChanged, m_stack, &QStackedWidget::setCurrentIndex);
        // Besides a tap on the bar, a sideways swipe over the body turns the tab.
        auto* swipes = new ui::SwipeWatcher(m_stack);
        // A direction of 1 on the first tab selects index 1; the stack then turns through the
        // connection above.
        connect(swipes, &ui::SwipeWatcher::swiped, m_tabBar,
            [bar = m_tabBar](int direction) { bar->setCurrentIndex(bar->currentIndex() + direction); });
    }
}

void ReportsPage::selectTab(int index)
{
    if (m_tabBar) {
        m_tabBar->setCurrentIndex(index);
    }
}

} // namespace tendaro::more
