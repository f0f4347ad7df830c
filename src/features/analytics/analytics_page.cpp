/*
 * Turns two inputs, the signed-in user's rights and the window's width band, into one body widget.
 * A change of either one leads to rebuild(), which compares the new answer with the stored
 * m_access and m_wide. It then does nothing, refreshes the sections in place, or has build()
 * replace the whole body through buildWide() or buildNarrow(). The section pointers are null
 * wherever the current body lacks that part, so code that runs between builds tests them first.
 * m_tabIndex lives outside the body, which is how the selected tab outlasts it.
 */
#include "features/analytics/analytics_page.h"

#include "core/state/auth_state.h"
#include "core/theme/colors.h"
#include "core/theme/fonts.h"
#include "core/theme/metrics.h"
#include "core/widgets/labels.h"
#include "core/widgets/responsive.h"
#include "core/widgets/surfaces.h"
#include "features/analytics/madeni_tab.h"
#include "features/analytics/matumizi_tab.h"
#include "features/common/locked_page.h"
#include "widgets/swipe_watcher.h"
#include "widgets/tab_bar.h"
#include "widgets/top_bar.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tendaro::analytics {

using namespace tendaro::ui;

namespace {
constexpr int kPaneGap = 20;
constexpr int kWideMargin = 24;
constexpr int kTintAlpha = 30;
constexpr int kShadowBlur = 16;
constexpr int kShadowAlpha = 18;
} // namespace

// The object name is set here, so a view swapped in later by replaceDebtsView() carries the same
// name as the first one. With a null parent the caller must place the view in a layout, pane or
// stack that adopts it.
QWidget* makeDebtsView(
    const ScreenContext& context, bool isAdmin, const SellerPermissions& permissions, QWidget* parent)
{
    auto* tab = new MadeniTab(context, isAdmin, permissions, parent);
    tab->setObjectName(QStringLiteral("debtsView"));
    return tab;
}

// ---- DesktopPane ----------------------------------------------------------------------

DesktopPane::DesktopPane(const QString& title, const QString& subtitle, const QString& icon, QRgb accent,
    QWidget* content, QWidget* parent)
    : QFrame(parent)
    , m_title(title)
    , m_content(content)
{
    setObjectName(QStringLiteral("desktopPane"));
    // The id selector keeps the border and radius on the pane itself; a bare rule would cascade to
    // the child widgets. The two-argument arg() fills %1 and %2 together, which leaves %3 for the
    // radius.
    setStyleSheet(
        QStringLiteral("#desktopPane { background: %1; border: 1px solid %2; border-radius: %3px; }")
            .arg(color::css(color::kWhite), color::css(color::kDivider))
            .arg(radius::kCard));
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(kShadowBlur);
    shadow->setOffset(0, 3);
    shadow->setColor(color::of(color::kBlack, kShadowAlpha));
    // The pane takes ownership of the effect. A widget holds one graphics effect at a time, so
    // setting another here would delete the shadow.
    setGraphicsEffect(shadow);

    auto* layout = new QVBoxLayout(this);
    // The border stays visible around the content; the corners stay round.
    layout->setContentsMargins(1, 1, 1, radius::kCard / 2);
    layout->setSpacing(0);
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("paneHeader"));
    // Asks Qt to paint the stylesheet's background and border on this plain QWidget. The header
    // repeats the pane's top radius so that its white band does not square off the rounded
    // corners.
    header->setAttribute(Qt::WA_StyledBackground, true);
    header->setStyleSheet(QStringLiteral("#paneHeader { background: %1; border-bottom: 1px solid %2;"
                                         " border-top-left-radius: %3px; border-top-right-radius: %3px; }")
                              .arg(color::css(color::kWhite), color::css(color::kDivider))
                              .arg(radius::kCard));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(12);
    auto* tile = new QLabel(header);
    tile->setFixedSize(38, 38);
    tile->setAlignment(Qt::AlignCenter);
    tile->setPixmap(iconPixmap(icon, 20, color::of(accent)));
    tile->setStyleSheet(QStringLiteral("background: %1; border-radius: 10px;")
                            .arg(color::css(color::withAlpha(accent, kTintAlpha))));
    row->addWidget(tile);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    auto* titleLabel = textLabel(title, 16, QFont::Bold, color::kInk, header);
    titleLabel->setObjectName(QStringLiteral("paneTitle"));
    texts->addWidget(titleLabel);
    texts->addWidget(textLabel(subtitle, 12, QFont::Normal, color::kMutedInk, header));
    row->addLayout(texts, 1);
    layout->addWidget(header);
    // Takes ownership of the content, which callers may create without a parent. The stretch of 1
    // on the next line gives it the height the header leaves.
    content->setParent(this);
    layout->addWidget(content, 1);
}

// ---- AnalyticsPage --------------------------------------------------------------------

AnalyticsPage::Access AnalyticsPage::accessOf(const AuthState* auth)
{
    Access a;
    a.admin = auth && auth->isAdmin();
    if (auth && auth->currentUser()) {
        a.permissions = auth->currentUser()->permissions;
    }
    const SellerPermissions& p = a.permissions;
    a.expenses = a.admin || p.canRecordExpenses || p.canViewExpenseReport;
    a.debts = a.admin || p.canViewAllDebts || p.canViewDebtReport;
    return a;
}

// The layout has to exist before rebuild() runs, because build() adds the body to it. The direct
// call at the end makes the first body; later ones come from the two signals.
AnalyticsPage::AnalyticsPage(const ScreenContext& context, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("analyticsPage"));
    fillBackground(this, color::kRootPageBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_width = new BreakpointWatcher(this, {breakpoint::kSideBar});
    connect(m_width, &BreakpointWatcher::bandChanged, this, &AnalyticsPage::rebuild);
    if (m_context.auth) {
        connect(m_context.auth, &AuthState::changed, this, &AnalyticsPage::rebuild);
    }
    rebuild();
}

void AnalyticsPage::rebuild()
{
    const Access next = accessOf(m_context.auth);
    const bool wide = isAtLeast(this, breakpoint::kSideBar);
    // Both comparisons must be made before m_access and m_wide are overwritten below. m_built
    // forces the first build, when the stored values are still defaults and could match by chance.
    // Example: a seller with canRecordExpenses who also gains canViewExpenseReport keeps expenses
    // true, so the frame is the same while the rights differ.
    const bool sameFrame
        = m_built && wide == m_wide && next.expenses == m_access.expenses && next.debts == m_access.debts;
    const bool sameRights = next.admin == m_access.admin && next.permissions == m_access.permissions;
    m_access = next;
    m_wide = wide;
    if (sameFrame) {
        if (!sameRights) {
            // The sections stay; they take the new rights.
            if (m_expensesTab) {
                m_expensesTab->setAccess(next.admin, next.permissions);
            }
            // Reads the rights from m_access, so it has to come after the assignment above. The
            // expenses tab is updated in place, but the debts view is created anew and starts from
            // its initial state.
            replaceDebtsView();
        }
        return;
    }
    build();
}

// Swaps the debts view inside whatever holds it: the tab stack, a pane, or the narrow page itself.
// Returns the new view, or null when the debts section is not shown.
QWidget* AnalyticsPage::replaceDebtsView()
{
    if (!m_debtsView) {
        return nullptr;
    }
    QWidget* old = m_debtsView;
    QWidget* holder = old->parentWidget();
    m_debtsView = makeDebtsView(m_context, m_access.admin, m_access.permissions);
    // The stack is tested first because it has a layout of its own and would also match the second
    // branch. With debts at index 1, the new view goes in at 1 and the old one moves to 2;
    // removing the old one leaves the new view at 1, where m_tabIndex expects it.
    if (auto* stack = qobject_cast<QStackedWidget*>(holder)) {
        const int at = stack->indexOf(old);
        const bool current = stack->currentWidget() == old;
        stack->insertWidget(at, m_debtsView);
        if (current) {
            stack->setCurrentWidget(m_debtsView);
        }
        stack->removeWidget(old);
    } else if (holder && holder->layout()) {
        // replaceWidget() hands back the old layout item, which the caller owns, hence the delete.
        // The old widget itself is not deleted by this and is disposed of below.
        delete holder->layout()->replaceWidget(old, m_debtsView);
    }
    old->hide();
    // Taking a widget out of a stack or layout leaves it a child of the holder, so it is hidden at
    // once and deleted when control returns to the event loop.
    old->deleteLater();
    return m_debtsView;
}

void AnalyticsPage::build()
{
    if (m_body) {
        layout()->removeWidget(m_body);
        m_body->hide();
        // Deletion is deferred because a rebuild can start from a signal while code of the old
        // body is still on the call stack. Until then the old body is hidden and out of the
        // layout.
        m_body->deleteLater();
    }
    // These pointed into the old body. The builders set just the ones their layout uses, and the
    // rest must read as null.
    m_expensesTab = nullptr;
    m_debtsView = nullptr;
    m_locked = nullptr;
    m_tabBar = nullptr;
    m_tabStack = nullptr;
    m_body = m_wide ? buildWide() : buildNarrow();
    layout()->addWidget(m_body);
    m_built = true;
}

QWidget* AnalyticsPage::buildWide()
{
    const Access& a = m_access;
    m_title = a.expenses && a.debts ? QStringLiteral("Matumizi & Madeni")
        : a.debts                   ? QStringLiteral("Madeni")
                                    : QStringLiteral("Matumizi");
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("analyticsWide"));
    fillBackground(page, color::kPageBackground);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(kWideMargin, kWideMargin, kWideMargin, kWideMargin);
    layout->setSpacing(4);
    auto* title = textLabel(m_title, 24, QFont::Bold, color::kNavy, page);
    title->setObjectName(QStringLiteral("analyticsTitle"));
    layout->addWidget(title);
    layout->addWidget(
        textLabel(QStringLiteral("Fuatilia matumizi ya biashara na mauzo ya mkopo, sehemu moja."), 14,
            QFont::Normal, color::kMutedInk, page));
    layout->addSpacing(16);
    if (!a.expenses && !a.debts) {
        m_locked = new LockedPage(QString(), lockedText(), page);
        m_locked->setObjectName(QStringLiteral("lockedTab"));
        layout->addWidget(m_locked, 1);
        return page;
    }
    auto* panes = new QHBoxLayout;
    panes->setSpacing(kPaneGap);
    if (a.expenses) {
        m_expensesTab = new MatumiziTab(m_context, a.admin, a.permissions);
        // The pane adopts the tab. Equal stretch factors split the row evenly when both panes
        // exist, and a single pane takes the full width.
        panes->addWidget(new DesktopPane(QStringLiteral("Matumizi"), QStringLiteral("Gharama za uendeshaji"),
                             QStringLiteral("money_off"), color::kRed, m_expensesTab, page),
            1);
    }
    if (a.debts) {
        m_debtsView = makeDebtsView(m_context, a.admin, a.permissions);
        panes->addWidget(new DesktopPane(QStringLiteral("Madeni ya Wateja"),
                             QStringLiteral("Mauzo ya mkopo \u00B7 wateja wanaodaiwa"),
                             QStringLiteral("schedule"), color::kAmber, m_debtsView, page),
            1);
    }
    layout->addLayout(panes, 1);
    return page;
}

QWidget* AnalyticsPage::buildNarrow()
{
    const Access& a = m_access;
    m_title = a.expenses && a.debts ? QStringLiteral("Matumizi & Madeni")
        : a.expenses                ? QStringLiteral("Matumizi")
                                    : QStringLiteral("Madeni");
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("analyticsNarrow"));
    fillBackground(page, color::kRootPageBackground);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new TopBar(m_title, false, page);
    bar->setObjectName(QStringLiteral("analyticsTopBar"));
    layout->addWidget(bar);
    if (a.expenses && a.debts) {
        m_tabBar = new UnderlineTabBar({QStringLiteral("Matumizi"), QStringLiteral("Madeni")}, page);
        m_tabBar->setObjectName(QStringLiteral("analyticsTabs"));
        layout->addWidget(m_tabBar);
        m_tabStack = new QStackedWidget(page);
        m_expensesTab = new MatumiziTab(m_context, a.admin, a.permissions);
        m_tabStack->addWidget(m_expensesTab);
        m_debtsView = makeDebtsView(m_context, a.admin, a.permissions);
        m_tabStack->addWidget(m_debtsView);
        // The remembered index is applied before the signal is connected, so restoring the tab
        // does not call back into setTabIndex().
        m_tabStack->setCurrentIndex(m_tabIndex);
        m_tabBar->setCurrentIndex(m_tabIndex);
        connect(m_tabBar, &UnderlineTabBar::currentChanged, this, &AnalyticsPage::setTabIndex);
        auto* swipe = new SwipeWatcher(m_tabStack);
        connect(swipe, &SwipeWatcher::swiped, this,
            [this](int direction) { setTabIndex(m_tabIndex + direction); });
        layout->addWidget(m_tabStack, 1);
    } else if (a.expenses) {
        m_expensesTab = new MatumiziTab(m_context, a.admin, a.permissions, page);
        layout->addWidget(m_expensesTab, 1);
    } else if (a.debts) {
        m_debtsView = makeDebtsView(m_context, a.admin, a.permissions, page);
        layout->addWidget(m_debtsView, 1);
    } else {
        m_locked = new LockedPage(QString(), lockedText(), page);
        m_locked->setObjectName(QStringLiteral("lockedTab"));
        layout->addWidget(m_locked, 1);
    }
    return page;
}

// Shared by the tab bar, swipes and outside callers. The index is stored even when there are no
// tabs, and the next two-tab build picks it up. Comparing with the bar's current index avoids
// setting it again when the bar itself reported the change.
void AnalyticsPage::setTabIndex(int index)
{
    index = std::clamp(index, 0, 1);
    m_tabIndex = index;
    if (m_tabBar && m_tabBar->currentIndex() != index) {
        m_tabBar->setCurrentIndex(index);
    }
    if (m_tabStack) {
        m_tabStack->setCurrentIndex(index);
    }
}

QList<DesktopPane*> AnalyticsPage::panes() const
{
    // Searches the current body, not the page, so panes of an old body still awaiting deletion are
    // left out. In the narrow layout the list is empty.
    return m_body ? m_body->findChildren<DesktopPane*>() : QList<DesktopPane*>();
}

} // namespace tendaro::analytics
