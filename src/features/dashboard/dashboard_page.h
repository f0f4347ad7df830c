// `DashboardPage`: the home tab. A greeting with the date and role, quick
// actions (wide layout), today's sales with the week's bars, the figure
// cards, today's sales list (wide layout), the stock panel and the advice
// carousel; the bell opens the activity feed, the headset the support call,
// the avatar the profile panel; a pull refreshes from the cloud.
//
// Layout: the window's width chooses the title and the margin (from 1000),
// the body's own width less the margin the wide or narrow layout (from 860).
// Hidden (another tab, a page over it) it only marks itself stale on a
// change and rebuilds when shown; changes arriving together give one
// rebuild; the cards are updated in place while the layout stays.
#pragma once

#include "features/common/screen_context.h"
#include "features/dashboard/dashboard_cards.h"
#include "features/dashboard/dashboard_logic.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <memory>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace morv {
class MorvImpl;
}

namespace tendaro::ui {
class BreakpointWatcher;
class DayWatcher;
class IconButton;
class PageDots;
class PageView;
class RefreshControl;
} // namespace tendaro::ui

namespace tendaro::dashboard {

class DashboardPage : public QWidget
{
    Q_OBJECT
public:
    static QString tabRouteName() { return QStringLiteral("/tab/dashboard"); }

    explicit DashboardPage(const ScreenContext& context, QWidget* parent = nullptr);
    ~DashboardPage() override;

    // The record store holding the seen mark of the activity feed (the
    // process-wide one unless set; tests give their own).
    void setSeenStore(morv::MorvImpl* store) { m_store = store; }

    // Reads the ledger and the user again and shows the result now.
    void rebuild();
    // The pull to refresh: waits for the sync, rebuilds and, when it failed,
    // shows the warning toast.
    QCoro::Task<> onRefresh();
    // Opens the screen for an advice card's action (nothing for none, debts).
    void openInsight(InsightAction action);
    // The support call dialog; the "tel" link when confirmed, and when the
    // system cannot open it the number on the clipboard with a snack bar.
    QCoro::Task<> callSupport();
    // Said when the system could not start the call; the number is then on
    // the clipboard.
    static QString callFailedText()
    {
        return QStringLiteral("Imeshindikana kupiga simu. Namba imenakiliwa.");
    }
    // Awaits the activity feed, then rebuilds when still shown.
    QCoro::Task<> openActivity();

    // ---- what is shown, for tests ----
    bool isWide() const { return m_wide; }
    bool isStale() const { return m_stale; }
    int rebuildCount() const { return m_rebuilds; }
    int bodyMargin() const;
    // The business name, or empty when the logo is the title.
    QString titleText() const;
    QString dateLine() const;
    QString greeting() const;
    QString avatarLetter() const;
    QString roleText() const;
    QString badgeText() const;
    QWidget* bellButton() const;
    QWidget* avatarButton() const;
    QWidget* supportButton() const;
    QList<QuickActionTile*> quickActions() const;
    TodaySalesCard* todayCard() const { return m_today; }
    MetricCard* profitCard() const { return m_profit; }
    MetricCard* figureCard() const { return m_figure; }
    NotesCard* notesCard() const { return m_notes; }
    RecentSalesPanel* recentSales() const { return m_recent; }
    StockStatusPanel* stockPanel() const { return m_stock; }
    // Narrow layout, owner only: the place, shown only while it holds a chip.
    QWidget* shopChipPlace() const { return m_chipPlace; }
    QWidget* shopChip() const { return m_chip; }
    ui::PageView* tipPager() const { return m_pager; }
    ui::PageDots* tipDots() const { return m_dots; }
    const TipList& tipList() const { return m_tips; }
    ui::RefreshControl* refreshControl() const { return m_refresh; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Shape
    {
        bool wide = false;
        bool windowWide = false;
        bool isAdmin = false;
        bool seesStock = false;
        bool seesRecent = false;
        bool maySell = false;
        bool mayAddProduct = false;
        bool seesReports = false;
        FiguresKind figures = FiguresKind::notesOnly;
        friend bool operator==(const Shape&, const Shape&) = default;
    };

    void onChanged();
    void scheduleRebuild();
    void checkWidths();
    QWidget* buildTopBar();
    void buildTitle();
    QWidget* buildCarousel();
    void buildBody(const Shape& shape);
    QWidget* buildFigures(const Shape& shape, bool vertical);
    QWidget* heading(const QString& text);
    void pushRoute(const QString& name, bool full = false);
    void openSale();
    void openFeed();
    void updateTips();
    void updateShopChip();
    DateTime now() const;

    ScreenContext m_context;
    morv::MorvImpl* m_store = nullptr;

    // State that lives as long as the tab.
    bool m_showAmounts = false;
    bool m_showProfit = false;
    TipList m_tips;
    bool m_shownOnce = false;
    bool m_stale = false;
    bool m_pending = false;
    bool m_wide = false;
    bool m_windowWide = false;
    int m_rebuilds = 0;
    int m_unread = 0;
    std::optional<Shape> m_shape;

    // The frame.
    QWidget* m_topBar = nullptr;
    QWidget* m_titlePlace = nullptr;
    QWidget* m_title = nullptr;
    QLabel* m_titleName = nullptr;
    ui::IconButton* m_bell = nullptr;
    QLabel* m_badge = nullptr;
    ui::IconButton* m_support = nullptr;
    QWidget* m_avatar = nullptr;
    QScrollArea* m_scroll = nullptr;
    ui::RefreshControl* m_refresh = nullptr;
    QWidget* m_content = nullptr;
    ui::BreakpointWatcher* m_windowWatch = nullptr;
    ui::DayWatcher* m_days = nullptr;

    // The body's pieces (rebuilt when the shape changes).
    QLabel* m_date = nullptr;
    QLabel* m_greeting = nullptr;
    QWidget* m_role = nullptr;
    QList<QuickActionTile*> m_actions;
    QuickActionTile* m_activityAction = nullptr;
    TodaySalesCard* m_today = nullptr;
    MetricCard* m_profit = nullptr;
    MetricCard* m_figure = nullptr;
    NotesCard* m_notes = nullptr;
    RecentSalesPanel* m_recent = nullptr;
    StockStatusPanel* m_stock = nullptr;
    QWidget* m_chipPlace = nullptr;
    QPointer<QWidget> m_chip;

    // The carousel, kept across layouts so its page stays.
    QWidget* m_carousel = nullptr;
    ui::PageView* m_pager = nullptr;
    ui::PageDots* m_dots = nullptr;
};

} // namespace tendaro::dashboard
