/*
 * Builds the home dashboard's widgets and keeps them in step with the ledger, the signed-in user
 * and the window's width. Change signals end in onChanged, which marks the page stale while it is
 * out of sight and otherwise queues one rebuild. A rebuild turns the viewer's rights and the
 * widths into a Shape, remakes the body when that Shape differs from the last one, and then writes
 * fresh values into the cards. The tip carousel is built once and carried from body to body. Taps
 * leave through pushRoute or through coroutines, which test a LifetimeGuard after waiting, before
 * they touch the page again.
 */
#include "features/dashboard/dashboard_page.h"

#include "core/insights/product_sale_counts.h"
#include "core/services/notification_service.h"
#include "core/services/settings.h"
#include "core/services/shop_service.h"
#include "core/state/auth_state.h"
#include "core/state/business_state.h"
#include "core/state/detached.h"
#include "core/theme/colors.h"
#include "core/theme/fonts.h"
#include "core/theme/metrics.h"
#include "core/theme/theme.h"
#include "core/widgets/buttons.h"
#include "core/widgets/day_watcher.h"
#include "core/widgets/dialogs.h"
#include "core/widgets/icon_view.h"
#include "core/widgets/labels.h"
#include "core/widgets/lifetime_guard.h"
#include "core/widgets/navigator.h"
#include "core/widgets/responsive.h"
#include "core/widgets/surfaces.h"
#include "features/common/link_fallback.h"
#include "features/common/named_pages.h"
#include "features/common/profile_sheet_opener.h"
#include "features/common/sale_detail_opener.h"
#include "features/common/shop_switcher_chip.h"
#include "features/dashboard/activity_feed.h"
#include "platform/platform_services.h"
#include "widgets/avatar_badge.h"
#include "widgets/page_view.h"
#include "widgets/refresh_control.h"
#include "widgets/tendaro_logo.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QUrl>
#include <QVBoxLayout>

namespace tendaro::dashboard {

using namespace ui;
using namespace std::chrono_literals;

namespace {

constexpr int kWideMargin = 24;
constexpr int kNarrowMargin = 16;
constexpr int kCarouselHeight = 104;
constexpr int kTopBarHeight = 64;
constexpr int kLogoHeight = 34;
constexpr int kAvatarSize = 44;
constexpr int kBadgeSize = 18;
constexpr int kChipMaxWidth = 520;
constexpr std::chrono::milliseconds kTipInterval{5000};
constexpr std::chrono::milliseconds kTipTurn{500};

// Puts `widget` into `row` with an exact share of the width.
void addShare(QBoxLayout* row, QWidget* widget, int share)
{
    // Ignored takes the widget's size hints out of the sum, so the stretch alone divides the row;
    // otherwise a long text could widen its card. Shares 3 and 2 in a row 1016 wide with a spacing
    // of 16 give 600 and 400. The vertical policy is kept.
    QSizePolicy policy = widget->sizePolicy();
    policy.setHorizontalPolicy(QSizePolicy::Ignored);
    policy.setHorizontalStretch(share);
    widget->setSizePolicy(policy);
    row->addWidget(widget, share);
}

// The avatar as a button (announced as one to accessibility services).
class AvatarButton : public QAbstractButton
{
public:
    AvatarButton(const QString& letter, QWidget* parent)
        : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("avatarButton"));
        setAccessibleName(QStringLiteral("Wasifu"));
        setCursor(Qt::PointingHandCursor);
        setFixedSize(kAvatarSize, kAvatarSize);
        m_badge = new AvatarBadge(letter, kAvatarSize, this);
        // The badge covers the whole button, so it lets the mouse through and the button itself
        // remains the target of presses.
        m_badge->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_badge->setGeometry(rect());
    }
    AvatarBadge* badge() const { return m_badge; }

protected:
    // QAbstractButton leaves painting pure virtual, so an override must exist; it is empty because
    // the child badge draws all there is to see.
    void paintEvent(QPaintEvent*) override { }

private:
    AvatarBadge* m_badge;
};

} // namespace

// Makes the parts that outlast each body: top bar, scroll area, carousel and watchers. The refresh
// control and the carousel come before the connections because checkWidths measures the one and
// buildBody places the other. Each service in the context may be null, and its signals are then
// not connected.
DashboardPage::DashboardPage(const ScreenContext& context, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("dashboardPage"));
    fillBackground(this, color::kPageBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_topBar = buildTopBar();
    layout->addWidget(m_topBar);

    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("dashboardScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Viewport and scroll area both stay unpainted, so the page's own background shows behind the
    // body.
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    m_refresh = new RefreshControl(
        m_scroll, [this] { return onRefresh(); }, this);
    m_refresh->setIndicatorColor(color::of(color::kNavy));
    m_refresh->setIndicatorOffset(size::kRefreshIndicatorOffset);
    layout->addWidget(m_refresh, 1);

    m_carousel = buildCarousel();

    m_windowWatch = new BreakpointWatcher(this, {breakpoint::kSideBar});
    connect(m_windowWatch, &BreakpointWatcher::bandChanged, this, [this](int) { checkWidths(); });
    // The date line and today's sums depend on the calendar as well as on the ledger, so a new day
    // takes the same path as a data change.
    m_days = new DayWatcher({}, this);
    connect(m_days, &DayWatcher::dayChanged, this, &DashboardPage::onChanged);
    auto* cover = new CoverWatcher(this);
    // onChanged also puts work off while the ticker is off, even if the page counts as visible.
    // showEvent makes up for it after a hide; this handler does so when the cover state changes,
    // and only if a rebuild is owed.
    connect(cover, &CoverWatcher::changed, this, [this] {
        if (m_stale && isVisible() && isTickerOn(this)) {
            rebuild();
        }
    });
    if (m_context.business) {
        connect(m_context.business, &BusinessState::changed, this, &DashboardPage::onChanged);
    }
    if (m_context.auth) {
        connect(m_context.auth, &AuthState::changed, this, &DashboardPage::onChanged);
    }
    // The shop chip's rule reads the cached shop list too.
    if (m_context.shops) {
        connect(m_context.shops, &ShopService::listChanged, this, &DashboardPage::onChanged);
    }
    // The first build waits for the first showing, at the width it is shown at.
    m_stale = true;
}

DashboardPage::~DashboardPage() = default;

DateTime DashboardPage::now() const
{
    return DateTime::now();
}

// ---- frame ---------------------------------------------------------------------------------

QWidget* DashboardPage::buildTopBar()
{
    // The title place stays empty here, since buildTitle fills it once the window's width is
    // known. Its stretch of 1 keeps the buttons at the right edge in the meantime.
    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("dashboardTopBar"));
    fillBackground(bar, color::kWhite);
    bar->setFixedHeight(kTopBarHeight);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(8);
    m_titlePlace = new QWidget(bar);
    auto* titleRow = new QHBoxLayout(m_titlePlace);
    titleRow->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_titlePlace, 1);

    m_bell = new IconButton(QStringLiteral("notifications_none"), color::of(color::kNavy), 26, bar);
    m_bell->setObjectName(QStringLiteral("bellButton"));
    m_bell->setAccessibleName(QStringLiteral("Taarifa"));
    m_bell->setFixedSize(44, 44);
    connect(m_bell, &QAbstractButton::clicked, this, &DashboardPage::openFeed);
    m_badge = new QLabel(m_bell);
    m_badge->setObjectName(QStringLiteral("bellBadge"));
    m_badge->setAlignment(Qt::AlignCenter);
    m_badge->setFont(styleFont(10, QFont::Bold));
    // The radius is half the badge's side, 18 / 2 = 9, which rounds the square label into a
    // circle.
    m_badge->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: %3px;")
                               .arg(color::css(color::kAmber), color::css(color::kWhite))
                               .arg(kBadgeSize / 2));
    m_badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The badge is a child of the bell placed by hand, not by a layout: x = 44 - 18 - 2 = 24, so
    // it ends 2 pixels short of the right edge and starts 2 below the top. Changing the bell's
    // size means changing the 44 here too.
    m_badge->setGeometry(44 - kBadgeSize - 2, 2, kBadgeSize, kBadgeSize);
    m_badge->hide();
    row->addWidget(m_bell);

    m_support = new IconButton(QStringLiteral("headset_mic"), color::of(color::kNavy), 24, bar);
    m_support->setObjectName(QStringLiteral("supportButton"));
    m_support->setAccessibleName(QStringLiteral("Piga Simu Msaada"));
    m_support->setFixedSize(44, 44);
    connect(m_support, &QAbstractButton::clicked, this, [this] {
        launchDetached(
            callSupport(), [] {}, QStringLiteral("Call support"));
    });
    row->addWidget(m_support);

    auto* avatar = new AvatarButton(QStringLiteral("B"), bar);
    connect(avatar, &QAbstractButton::clicked, this, [this] { openProfileSheet(this); });
    m_avatar = avatar;
    row->addWidget(m_avatar);
    return bar;
}

// Swaps the title between the business name (wide window) and the logo. In the wide case m_title
// and m_titleName are the same label; in the narrow one m_titleName stays null. The new label is
// empty until rebuild writes the name, so a rebuild has to follow.
void DashboardPage::buildTitle()
{
    delete m_title;
    m_title = nullptr;
    m_titleName = nullptr;
    auto* row = static_cast<QHBoxLayout*>(m_titlePlace->layout());
    // Deleting the old title takes its own item out of the row, but the stretch stays; without
    // this loop one more stretch would pile up with each change of width.
    while (QLayoutItem* item = row->takeAt(0)) {
        delete item;
    }
    if (m_windowWide) {
        m_titleName = textLabel(QString(), 20, QFont::Bold, color::kNavy, m_titlePlace);
        m_titleName->setObjectName(QStringLiteral("dashboardTitle"));
        m_title = m_titleName;
    } else {
        m_title = makeFullLogo(kLogoHeight, m_titlePlace);
    }
    row->addWidget(m_title, 0, Qt::AlignLeft | Qt::AlignVCenter);
    row->addStretch(1);
}

QWidget* DashboardPage::buildCarousel()
{
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("tipsSection"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(heading(QStringLiteral("Vidokezo vya biashara")));
    m_pager = new PageView(box);
    m_pager->setObjectName(QStringLiteral("tipPager"));
    m_pager->setFixedHeight(kCarouselHeight);
    // Page numbers run on regardless of the list's length, and tipIndexOf folds them into it: with
    // 3 tips, page 5000 shows index 2 and page 5001 index 0. Starting at kFirstTipPage leaves room
    // to turn backwards as well. The builder reads m_tips on each call, so a page built later uses
    // the current list.
    m_pager->setBuilder(
        [this](int page) -> QWidget* {
            const QList<Tip>& tips = m_tips.tips();
            if (tips.isEmpty()) {
                return new QWidget;
            }
            const Tip& tip = tips[tipIndexOf(page, static_cast<int>(tips.size()))];
            std::function<void()> onTap;
            if (tip.action != InsightAction::none) {
                // The action is copied because tip refers into m_tips, whose list can be replaced
                // while the card is still on screen; a captured reference would then dangle.
                const InsightAction action = tip.action;
                onTap = [this, action] { openInsight(action); };
            }
            return new TipCard(tip, onTap);
        },
        std::nullopt);
    // The jump stands before the connection below, whose handler uses m_dots; the dots are made
    // only further down.
    m_pager->jumpToPage(kFirstTipPage);
    connect(m_pager, &PageView::pageChanged, this, [this](int page) {
        m_tips.setShownPage(page);
        m_dots->setCurrent(m_tips.index());
    });
    column->addWidget(m_pager);
    PageDots::Style style;
    style.activeWidth = 18;
    style.inactiveWidth = 6;
    style.height = 6;
    style.radius = 3;
    style.spacing = 6;
    style.active = color::of(color::kNavy);
    style.inactive = color::of(color::kPageDotIdleBlue);
    style.duration = 300ms;
    m_dots = new PageDots(style, box);
    m_dots->setObjectName(QStringLiteral("tipDots"));
    column->addWidget(m_dots, 0, Qt::AlignHCenter);
    return box;
}

QWidget* DashboardPage::heading(const QString& text)
{
    auto* label = textLabel(text, 16, QFont::Bold, color::kNavy);
    label->setObjectName(QStringLiteral("sectionTitle"));
    return label;
}

int DashboardPage::bodyMargin() const
{
    return m_windowWide ? kWideMargin : kNarrowMargin;
}

// Decides between the layouts from two separate widths: the window's, for the title and the
// margin, and the body's, for the arrangement of the cards. While the page is hidden neither
// member is written, so the difference is still there to be found when it is shown.
void DashboardPage::checkWidths()
{
    const bool windowWide = isAtLeast(this, breakpoint::kSideBar);
    const int margin = windowWide ? kWideMargin : kNarrowMargin;
    // The margins are taken off before the comparison: a control 1000 wide leaves 952 in a wide
    // window (24 on each side) and 968 in a narrow one (16 on each side).
    const bool wide = m_refresh->width() - 2 * margin >= breakpoint::kDashboardWide;
    if (!isVisible()) {
        // Laid out before it is shown: build once, when shown.
        m_stale = m_stale || windowWide != m_windowWide || wide != m_wide;
        return;
    }
    // The test for a title covers the first showing, when the measured widths may happen to equal
    // the members' initial values and nothing has been built yet.
    if (windowWide != m_windowWide || wide != m_wide || !m_title) {
        if (windowWide != m_windowWide || !m_title) {
            m_windowWide = windowWide;
            buildTitle();
        }
        // Set before the rebuild, which copies m_wide into the Shape and would otherwise keep the
        // old arrangement.
        m_wide = wide;
        rebuild();
    }
}

void DashboardPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    checkWidths();
}

void DashboardPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_days->recheck();
    if (!m_shownOnce) {
        // The advice turns from the first showing on, while the pager is shown.
        m_shownOnce = true;
        m_pager->setAutoAdvance(kTipInterval, kTipTurn, Curve::EaseInOut);
    }
    // This goes first because its own rebuild clears m_stale; the test below then rebuilds only if
    // the widths had not changed, and a showing does not build twice.
    checkWidths();
    if (m_stale) {
        rebuild();
    }
}

// ---- rebuilding ------------------------------------------------------------------------------

void DashboardPage::onChanged()
{
    // Out of sight, a change only leaves a mark, so a long run of changes costs a single rebuild,
    // done by showEvent or by the cover handler.
    if (!isVisible() || !isTickerOn(this)) {
        m_stale = true;
        return;
    }
    scheduleRebuild();
}

// Gathers changes into one rebuild per pass of the event loop: if changed is emitted ten times
// before control returns to the loop, the first call queues the work and the other nine return at
// m_pending. The queued call is bound to this page and is dropped if the page is destroyed first.
void DashboardPage::scheduleRebuild()
{
    if (m_pending) {
        return;
    }
    m_pending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before anything else, so that a change arriving during the rebuild can queue
            // the next one, and so that the early return below does not block later requests.
            m_pending = false;
            // Tested again because the page may have been hidden or covered between the queuing
            // and this call.
            if (!isVisible() || !isTickerOn(this)) {
                m_stale = true;
                return;
            }
            rebuild();
        },
        Qt::QueuedConnection);
}

// Works from structure to values: title, body, then texts and figures. The values are written on
// every call because buildBody leaves its labels and cards without them, while the body's widgets
// are kept as long as the Shape is the same. Taps and coroutines call this directly; change
// signals come through scheduleRebuild.
void DashboardPage::rebuild()
{
    ++m_rebuilds;
    m_stale = false;
    const BusinessState* business = m_context.business;
    const Viewer viewer = viewerOf(business, m_context.auth);
    // One moment serves the date line, the week's sums, the second figure and the recent list, so
    // that midnight passing during a rebuild cannot put them on different days.
    const DateTime at = now();
    m_unread = business ? activityUnreadCount(*business, m_context.auth, m_store) : 0;
    // checkWidths makes the title when it finds the page visible; this covers a rebuild that gets
    // here first, as the Shape below needs m_windowWide.
    if (!m_title) {
        m_windowWide = isAtLeast(this, breakpoint::kSideBar);
        buildTitle();
    }

    // The Shape holds what decides which widgets exist and how they are arranged. A seller who
    // gains the right to add products changes mayAddProduct, and the body is remade with one more
    // tile. A new condition in buildBody needs its field here and in the comparison, or the old
    // body stays up after the condition changes.
    Shape shape;
    shape.wide = m_wide;
    shape.windowWide = m_windowWide;
    shape.isAdmin = viewer.isAdmin;
    shape.seesStock = viewer.seesStock();
    shape.seesRecent = viewer.seesRecentSales();
    shape.maySell = viewer.maySell();
    shape.mayAddProduct = viewer.mayAddProduct();
    shape.seesReports = viewer.seesReports();
    shape.figures = figuresKind(viewer);
    // m_shape is empty before the first body, so that one is built whatever the Shape says.
    if (!m_shape || !(*m_shape == shape)) {
        buildBody(shape);
        m_shape = shape;
    }

    // The frame.
    if (m_titleName) {
        m_titleName->setText(business ? business->businessName() : QString());
    }
    // The qualified name reaches the free function; a plain badgeText would find the page's own
    // member, which takes no argument. An empty text hides the badge.
    const QString badge = dashboard::badgeText(m_unread);
    m_badge->setText(badge);
    m_badge->setVisible(!badge.isEmpty());
    static_cast<AvatarButton*>(m_avatar)->badge()->setLetter(
        ui::avatarLetter(viewer.displayName, QStringLiteral("B")));

    // The header.
    m_date->setText(
        business && business->bootstrapping() ? QStringLiteral("Inapakua historia ya duka...") : swDate(at));
    m_greeting->setText(QStringLiteral("Habari, ") + firstName(viewer.displayName));
    // Null in the narrow body, which has no action tiles. The cards tested below work alike:
    // buildBody resets their pointers and sets only those its Shape calls for, so null means the
    // card is not part of this body.
    if (m_activityAction) {
        m_activityAction->setSubtitle(activitySubtitle(m_unread));
    }

    if (business) {
        // A seller who may not see the others' sales sees his own only,
        // his profit included.
        const std::optional<QString> seller = viewer.salesSeller();
        // The same seller goes into the week's sums, today's total, its change and the profit, so
        // that the figures describe the same set of sales.
        const WeekSums week = weekSales(*business, at, seller);
        // The week starts on Monday, hence the subtraction of 1 for today's place in it: a
        // weekday() of 3 gives index 2, the third sum.
        m_today->update(business->todaySales(seller), business->todaySalesChangePercent(seller), week,
            at.toLocal().weekday() - 1, m_showAmounts);
        if (m_profit) {
            // Zero does not count as a loss: a profit of -500 is drawn in kRed, 0 and above in
            // kMoneyGreen.
            const qint64 profit = business->todayNetProfitFor(viewer.isAdmin, seller);
            m_profit->update(QStringLiteral("Faida ya leo"), color::kGreen, profit,
                profit < 0 ? color::kRed : color::kMoneyGreen, m_showProfit);
        }
        if (m_figure) {
            const SecondFigure figure = secondFigure(*business, at);
            // The profit card passes its show switch as the last argument; this card was made
            // without a tap handler, so it passes a constant true.
            m_figure->update(figure.label, figure.accent, figure.value, color::kNavy, true);
        }
        if (m_notes) {
            m_notes->update(business->notes());
        }
        if (m_recent) {
            // The list is capped but the count is not: with 23 sales today the panel gets 8
            // entries and the number 23.
            const TodaySales sales = todaysSales(*business, viewer, at);
            m_recent->update(sales.shown, sales.count, m_showAmounts, viewer.maySell());
        }
        if (m_stock) {
            m_stock->update(business->lowStockCount(), business->expiringSoonCount(),
                static_cast<qint64>(fastMovingProductIds(*business).size()));
        }
    }
    updateShopChip();
    updateTips();
}

// Works only in the narrow body of an admin, the one case in which m_chipPlace exists. The chip is
// tested with isVisibleTo because isVisible is also false when the place or the whole page is
// hidden, and a chip that still applies would be thrown away.
void DashboardPage::updateShopChip()
{
    if (m_chipPlace == nullptr) {
        return;
    }
    // A chip whose rule no longer holds has hidden itself: drop it and ask
    // again, so that the place is empty whenever nothing is to be shown.
    if (m_chip && !m_chip->isVisibleTo(m_chipPlace)) {
        // Hiding takes the old chip out of the layout at once; deleteLater alone would leave it
        // beside its successor until the event loop runs.
        m_chip->hide();
        m_chip->deleteLater();
        m_chip = nullptr;
    }
    if (!m_chip) {
        m_chip = makeShopSwitcherChip(m_chipPlace);
        if (m_chip) {
            m_chipPlace->layout()->addWidget(m_chip);
        }
    }
    // A hidden place also gives up its 16 pixels of column spacing, so no gap remains above the
    // sales card.
    m_chipPlace->setVisible(m_chip != nullptr);
}

void DashboardPage::updateTips()
{
    const BusinessState* business = m_context.business;
    if (!business) {
        return;
    }
    // A copy, not a reference: key() returns the member that tipsFor may overwrite, and the
    // comparison would then never find a difference.
    const QString before = m_tips.key();
    m_tips.tipsFor(*business, viewerOf(business, m_context.auth), now(), m_pager->currentPage());
    if (m_tips.key() != before) {
        // Pages already built hold cards made from the old list, so they are remade, but only when
        // the key changed; other rebuilds leave the carousel alone.
        m_pager->rebuild();
    }
    // The count goes first so that the index falls within it. Both are needed when the list's
    // length changes under an unchanged page: page 5003 is index 5 of 7 tips but index 3 of 4.
    m_dots->setCount(static_cast<int>(m_tips.tips().size()));
    m_dots->setCurrent(m_tips.index());
}

// Replaces the scrolled body. The carousel is detached first because deleting m_content deletes
// its children too, and the pager would lose its page and its turning. The pointers that some
// Shapes leave unset are nulled, as they would otherwise point into the deleted body; the date,
// greeting, role and today's card are assigned anew in every body.
void DashboardPage::buildBody(const Shape& shape)
{
    // The carousel stays; everything else is made anew.
    m_carousel->setParent(nullptr);
    delete m_content;
    m_actions.clear();
    m_activityAction = nullptr;
    m_profit = nullptr;
    m_figure = nullptr;
    m_notes = nullptr;
    m_recent = nullptr;
    m_stock = nullptr;
    m_chipPlace = nullptr;
    m_chip = nullptr;

    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("dashboardContent"));
    auto* column = new QVBoxLayout(m_content);
    const int margin = shape.windowWide ? kWideMargin : kNarrowMargin;
    column->setContentsMargins(margin, margin, margin, margin);
    column->setSpacing(16);

    // Header row: date and greeting at the left, the role at the right.
    auto* header = new QHBoxLayout;
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_date = textLabel(QString(), 13, QFont::Medium, color::kMutedInk);
    m_date->setObjectName(QStringLiteral("dateLine"));
    m_greeting = textLabel(QString(), shape.wide ? 26 : 22, QFont::Bold, color::kNavy);
    m_greeting->setObjectName(QStringLiteral("greeting"));
    texts->addWidget(m_date);
    texts->addWidget(m_greeting);
    header->addLayout(texts, 1);
    m_role = new RoleChip(shape.isAdmin);
    header->addWidget(m_role, 0, Qt::AlignBottom);
    column->addLayout(header);

    // In the wide body the figure cards are stacked in the column beside today's card; in the
    // narrow one they stand side by side below it. Both branches place this same box.
    auto* figures = buildFigures(shape, shape.wide);
    m_today = new TodaySalesCard(shape.wide, [this] {
        // The switch lives in the page, not in the card, so it survives a new body, and the recent
        // sales panel follows it too.
        m_showAmounts = !m_showAmounts;
        rebuild();
    });

    // Without the right to see stock this returns null and leaves m_stock null, so both the layout
    // and rebuild pass the section over. The reference to shape is good only during buildBody; the
    // panel's own handler outlives it and therefore captures just this.
    auto stockSection = [this, &shape]() -> QWidget* {
        if (!shape.seesStock) {
            return nullptr;
        }
        auto* box = new QWidget;
        auto* c = new QVBoxLayout(box);
        c->setContentsMargins(0, 0, 0, 0);
        c->setSpacing(10);
        c->addWidget(heading(QStringLiteral("Taarifa za stock")));
        m_stock = new StockStatusPanel([this](StockStatusPanel::Cell cell) {
            switch (cell) {
            case StockStatusPanel::lowStock:
                pushRoute(route::kLowStock);
                break;
            case StockStatusPanel::expiringSoon:
                pushRoute(route::kExpiringSoon);
                break;
            case StockStatusPanel::fastMoving:
                pushRoute(route::kFastMoving);
                break;
            }
        });
        c->addWidget(m_stock);
        return box;
    };

    if (shape.wide) {
        auto* actions = new QHBoxLayout;
        actions->setSpacing(12);
        // The tiles share the row equally, however many the rights allow: four in a row of 1036
        // get (1036 - 3 * 12) / 4 = 250 each, and a viewer with a single right gets two halves.
        auto add = [&](const QString& icon, const QString& title, const QString& subtitle, bool primary,
                       std::function<void()> onTap) {
            auto* tile = new QuickActionTile(icon, title, primary, std::move(onTap));
            tile->setSubtitle(subtitle);
            addShare(actions, tile, 1);
            m_actions.append(tile);
            return tile;
        };
        if (shape.maySell) {
            add(QStringLiteral("shopping_cart"), QStringLiteral("Uza sasa"),
                QStringLiteral("Mauzo mapya · F2"), true, [this] { openSale(); });
        }
        if (shape.mayAddProduct) {
            add(QStringLiteral("add_box"), QStringLiteral("Bidhaa mpya"),
                QStringLiteral("Ongeza kwenye stock"), false, [this] { pushRoute(route::kAddProduct); });
        }
        if (shape.seesReports) {
            add(QStringLiteral("bar_chart"), QStringLiteral("Ripoti"), QStringLiteral("Mauzo, faida, stock"),
                false, [this] { pushRoute(route::kReports); });
        }
        // Added without any condition, and kept in a member because rebuild writes the unread
        // count into its subtitle.
        m_activityAction = add(QStringLiteral("notifications"), QStringLiteral("Taarifa"), QString(), false,
            [this] { openFeed(); });
        column->addLayout(actions);

        auto* cards = new QHBoxLayout;
        cards->setSpacing(16);
        addShare(cards, m_today, 3);
        addShare(cards, figures, 2);
        column->addLayout(cards);

        auto* lower = new QHBoxLayout;
        lower->setSpacing(16);
        auto* side = new QWidget;
        auto* sideColumn = new QVBoxLayout(side);
        sideColumn->setContentsMargins(0, 0, 0, 0);
        sideColumn->setSpacing(16);
        if (QWidget* stock = stockSection()) {
            sideColumn->addWidget(stock);
        }
        sideColumn->addWidget(m_carousel);
        sideColumn->addStretch(1);
        if (shape.seesRecent) {
            m_recent = new RecentSalesPanel(
                [this](const QString& order) { openSaleDetail(this, order); }, [this] { openSale(); });
            addShare(lower, m_recent, 3);
            // The alignment can be set only once the panel is in the row. Without it the shorter
            // of the two columns would be stretched to the height of the taller one.
            lower->setAlignment(m_recent, Qt::AlignTop);
            addShare(lower, side, 2);
        } else {
            addShare(lower, side, 1);
        }
        lower->setAlignment(side, Qt::AlignTop);
        column->addLayout(lower);
    } else {
        if (shape.isAdmin) {
            // Filled (or emptied) by updateShopChip on every rebuild.
            m_chipPlace = new QWidget;
            m_chipPlace->setObjectName(QStringLiteral("shopChipPlace"));
            m_chipPlace->setMaximumWidth(kChipMaxWidth);
            m_chipPlace->hide();
            auto* chipRow = new QHBoxLayout(m_chipPlace);
            chipRow->setContentsMargins(0, 0, 0, 0);
            // At the left and as wide as the column allows up to its
            // maximum: the chip's name takes the free width.
            column->addWidget(m_chipPlace);
        }
        column->addWidget(m_today);
        column->addWidget(figures);
        if (QWidget* stock = stockSection()) {
            column->addWidget(stock);
        }
        column->addWidget(m_carousel);
    }
    column->addStretch(1);
    // Detaching a widget from its parent hides it, so the carousel must be shown again in its new
    // place.
    m_carousel->show();
    // Handed over last, when its layout is complete. From here the scroll area owns the content
    // and fits it to the viewport's width.
    m_scroll->setWidget(m_content);
}

// Sets only the pointers of the cards it makes: m_notes alone for notesOnly, m_profit with
// m_figure for profitAndFigure, m_profit with m_notes otherwise. The figure's label is empty until
// rebuild fills it in.
QWidget* DashboardPage::buildFigures(const Shape& shape, bool vertical)
{
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("figures"));
    QBoxLayout* layout = vertical ? static_cast<QBoxLayout*>(new QVBoxLayout(box))
                                  : static_cast<QBoxLayout*>(new QHBoxLayout(box));
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto openNotes = [this] { pushRoute(route::kNotes); };
    if (shape.figures == FiguresKind::notesOnly) {
        m_notes = new NotesCard(false, openNotes);
        layout->addWidget(m_notes);
        return box;
    }
    m_profit = new MetricCard(QStringLiteral("Faida ya leo"), color::kGreen, [this] {
        // A switch separate from m_showAmounts: showing or hiding the profit leaves the sales
        // amounts as they are.
        m_showProfit = !m_showProfit;
        rebuild();
    });
    QWidget* second = nullptr;
    if (shape.figures == FiguresKind::profitAndFigure) {
        m_figure = new MetricCard(QString(), color::kNavy, {});
        second = m_figure;
    } else {
        m_notes = new NotesCard(true, openNotes);
        second = m_notes;
    }
    if (vertical) {
        // Plain stretches are enough for equal heights; addShare governs widths and is used only
        // for the row.
        layout->addWidget(m_profit, 1);
        layout->addWidget(second, 1);
    } else {
        addShare(layout, m_profit, 1);
        addShare(layout, second, 1);
    }
    return box;
}

// ---- what the taps open -----------------------------------------------------------------------

void DashboardPage::pushRoute(const QString& name, bool full)
{
    // Looked up before the page is created, so that without a navigator no page is left over with
    // nobody to own it.
    Navigator* navigator = Navigator::of(this);
    if (navigator == nullptr) {
        return;
    }
    // The notes route passes a title along to fall back on; for the other names null means that no
    // page is registered, and the tap ends with a log line.
    QWidget* page
        = name == route::kNotes ? namedPageOr(name, QStringLiteral("Kumbukumbu")) : createNamedPage(name);
    if (page == nullptr) {
        qDebug().noquote() << "No page registered as" << name;
        return;
    }
    RouteSettings settings;
    // With full set, the page is still created under its own name but pushed under another:
    // openSale creates "/order" and pushes it as "full".
    settings.name = full ? route::kFull : name;
    launchDetached(
        navigator->push(page, settings), [](const RouteResult&) {}, name);
}

void DashboardPage::openSale()
{
    pushRoute(route::kOrder, true);
}

void DashboardPage::openFeed()
{
    launchDetached(
        openActivity(), [] {}, QStringLiteral("Activity feed"));
}

void DashboardPage::openInsight(InsightAction action)
{
    // An action for which insightRoute gives an empty name opens nothing.
    const QString name = insightRoute(action);
    if (!name.isEmpty()) {
        pushRoute(name);
    }
}

// Waits until the feed is closed and then rebuilds by hand: the unread count also depends on
// m_store, and none of the signals connected in the constructor reports a change there. The guard
// is tested before isVisible, because the page may have been destroyed in the meantime.
QCoro::Task<> DashboardPage::openActivity()
{
    LifetimeGuard guard(this);
    auto feed = showActivityFeed(this, m_context.business, m_context.auth, m_store);
    co_await std::move(feed);
    if (!guard || !isVisible()) {
        co_return;
    }
    rebuild();
}

// Runs when the user pulls to refresh. The page is redrawn whether the sync succeeded or not; the
// result only decides about the warning. Without a business it finishes at once.
QCoro::Task<> DashboardPage::onRefresh()
{
    BusinessState* business = m_context.business;
    if (business == nullptr) {
        co_return;
    }
    LifetimeGuard guard(this);
    auto sync = business->syncNow();
    const bool ok = co_await std::move(sync);
    if (!guard) {
        co_return;
    }
    rebuild();
    if (!ok) {
        NotificationService::show(
            this, QStringLiteral("Hakuna mtandao. Data itasasishwa ukirudi."), NotificationType::warning);
    }
}

QCoro::Task<> DashboardPage::callSupport()
{
    // A named local, so that the reference below has something to refer to when the context has no
    // settings. The number is copied into display before the wait, and the settings are not read
    // after it.
    const Settings fallback = Settings::defaults();
    const Settings& settings = m_context.settings ? *m_context.settings : fallback;
    const QString display = settings.supportNumberDisplay();

    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("supportDialog"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(
        new IconView(QStringLiteral("headset_mic"), 40, color::of(color::kNavy)), 0, Qt::AlignHCenter);
    auto* title = textLabel(QStringLiteral("Piga Simu Msaada"), 18, QFont::Bold, color::kNavy);
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    auto* number = textLabel(display, 20, QFont::Bold, color::kInk);
    number->setObjectName(QStringLiteral("supportNumber"));
    number->setAlignment(Qt::AlignCenter);
    column->addWidget(number);
    auto* line
        = textLabel(QStringLiteral("Timu yetu iko tayari kukusaidia"), 13, QFont::Normal, color::kMutedInk);
    line->setAlignment(Qt::AlignCenter);
    column->addWidget(line);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = makeButton(QStringLiteral("Ghairi"), ButtonVariant::Text);
    cancel->setObjectName(QStringLiteral("supportCancel"));
    auto* call = makeButton(QStringLiteral("Piga Simu"), ButtonVariant::Filled, QStringLiteral("phone"));
    call->setObjectName(QStringLiteral("supportCall"));
    // The buttons only close the dialog with false or true; the call itself is made below, once
    // the wait has ended.
    QObject::connect(
        cancel, &QPushButton::clicked, content, [content] { closeRoute(content, QVariant(false)); });
    QObject::connect(
        call, &QPushButton::clicked, content, [content] { closeRoute(content, QVariant(true)); });
    buttons->addWidget(cancel);
    buttons->addWidget(call);
    column->addSpacing(6);
    column->addLayout(buttons);

    LifetimeGuard guard(this);
    auto dialog = showDialog(this, content);
    const RouteResult result = co_await std::move(dialog);
    // A dialog closed without a result counts as cancelled, just like false. The guard comes first
    // because everything after it uses the page.
    if (!guard || !result || !result->toBool()) {
        co_return;
    }
    QString digits = display;
    // The number is shown with spaces but dialled without them: "12 34 56" becomes "tel:123456".
    digits.remove(u' ');
    const QUrl url(QStringLiteral("tel:") + digits);
    // Having no launcher and having one that fails differ only in the log line: both go on to the
    // copy at the end, and only a successful launch returns early.
    platform::UrlLauncher* launcher = m_context.platform ? m_context.platform->urlLauncher : nullptr;
    if (launcher == nullptr) {
        qDebug().noquote() << "Call support: no URL launcher";
    } else if (launcher->launch(url)) {
        co_return;
    } else {
        qDebug().noquote() << "Call support: could not open" << url.toString();
    }
    // A computer without a phone application: the number can still be dialled by hand.
    copyAfterFailedLink(this, digits, callFailedText());
}

// ---- for tests -------------------------------------------------------------------------------

QString DashboardPage::titleText() const
{
    // Empty in a narrow window, where the logo takes the title's place, and before the first title
    // is built.
    return m_titleName ? m_titleName->text() : QString();
}

QString DashboardPage::dateLine() const
{
    return m_date ? m_date->text() : QString();
}

QString DashboardPage::greeting() const
{
    return m_greeting ? m_greeting->text() : QString();
}

QString DashboardPage::avatarLetter() const
{
    // m_avatar is assigned in buildTopBar alone, and with an AvatarButton, which is what makes
    // this cast valid.
    return static_cast<AvatarButton*>(m_avatar)->badge()->letter();
}

QString DashboardPage::roleText() const
{
    return m_role ? static_cast<RoleChip*>(m_role)->text() : QString();
}

QString DashboardPage::badgeText() const
{
    // Asked relative to the page, so the answer is the badge's own state even while the page
    // itself is not shown.
    return m_badge->isVisibleTo(this) ? m_badge->text() : QString();
}

QWidget* DashboardPage::bellButton() const
{
    return m_bell;
}

QWidget* DashboardPage::avatarButton() const
{
    return m_avatar;
}

QWidget* DashboardPage::supportButton() const
{
    return m_support;
}

QList<QuickActionTile*> DashboardPage::quickActions() const
{
    // The tiles belong to the current body: the pointers are invalid once buildBody runs again,
    // and the list is empty in the narrow layout.
    return m_actions;
}

} // namespace tendaro::dashboard
