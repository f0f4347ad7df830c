/*
 * Builds what a signed-in user sees and keeps it matched to the account, its permissions and the
 * window width. rebuild() reads that state, works out the tabs and shows a side bar, a bottom bar
 * or the access-revoked screen; account and shop-list changes, tab choices and a crossing of the
 * width breakpoint lead back to it. Leaving a layout destroys its pages, while staying in it
 * reuses them. Cloud, storage and update notices run beside this as snack bars and sheets. The s_
 * flags are shared by the shells of the process, and coroutines hold a QPointer because the shell
 * can go while they wait.
 */
#include "app_shell.h"

#include "app/shell_parts.h"
#include "cloud/cloud_api.h"
#include "core/services/firestore_service.h"
#include "core/services/notification_service.h"
#include "core/services/session_service.h"
#include "core/services/shop_service.h"
#include "core/state/auth_state.h"
#include "core/state/business_state.h"
#include "core/state/detached.h"
#include "core/theme/assets.h"
#include "core/theme/colors.h"
#include "core/theme/dui.h"
#include "core/theme/metrics.h"
#include "core/widgets/key_filter.h"
#include "core/widgets/navigator.h"
#include "core/widgets/snack_bar.h"
#include "features/auth/session_pin_sheet.h"
#include "features/common/main_till_notice.h"
#include "features/common/named_pages.h"
#include "features/common/shop_switcher_chip.h"
#include "features/common/sign_out_flow.h"
#include "features/more/update_page.h"
#include "features/sales/desktop_sales_hub.h"
#include "widgets/tendaro_logo.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QResizeEvent>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <qcoro/qcorotimer.h>

namespace tendaro {

namespace {

constexpr int kLogoHeight = 38;
constexpr int kSideBarPadding = 16;
// Must equal the key visibleShellTabs gives the sales tab: makeTabPage picks the desktop hub by
// it, and startSale does nothing when it is not among the visible keys.
const QString kSalesKey = QStringLiteral("sales");

// Process-wide, so a shell opened later, for instance after signing in again, does not start a
// second check.
bool s_updateCheckDone = false;

// Stands in for the update service when there is none: the hook still returns a task to await, and
// the empty result ends updateCheck before any prompt.
QCoro::Task<std::optional<AppUpdateInfo>> noOffer()
{
    co_return std::nullopt;
}

QCoro::Task<qint64> noBuild()
{
    co_return 0;
}

QCoro::Task<void> noPrompt()
{
    co_return;
}

// Waits, asks for an offer, reads the installed build, then prompts. The hooks come by value so
// that the coroutine owns its copy: the shell's m_hooks may be destroyed during a wait. After each
// wait the shell is checked again before it or a hook is used.
QCoro::Task<void> updateCheck(QPointer<AppShell> shell, AppShell::Hooks hooks)
{
    if (hooks.updateDelay.count() > 0) {
        co_await QCoro::sleepFor(hooks.updateDelay);
    }
    // A shell closed meanwhile (a sign-out, a restart) may have taken the
    // services the hooks reach with it.
    if (!shell || ui::isRouteClosed(shell)) {
        co_return;
    }
    auto pending = hooks.pendingUpdate();
    const std::optional<AppUpdateInfo> offer = co_await std::move(pending);
    if (!offer || !shell || ui::isRouteClosed(shell)) {
        co_return;
    }
    auto build = hooks.installedBuild();
    const qint64 installed = co_await std::move(build);
    const bool required = more::isUpdateRequired(*offer, installed);
    if (!shell || ui::isRouteClosed(shell)) {
        co_return;
    }
    auto prompt = hooks.showUpdatePrompt(shell, *offer, required);
    co_await std::move(prompt);
}

// Leaves the revoked screen in place when the sign-out does not go through. rebuild() may have
// scheduled the sign-in page itself once the user was gone, so the route is checked before the
// pages are replaced here.
QCoro::Task<void> signOutFromRevoked(QPointer<AppShell> shell, AppShell::Hooks hooks)
{
    auto signOut = hooks.signOut(shell);
    const bool signedOut = co_await std::move(signOut);
    // A screen that is gone by now has been replaced already.
    if (!signedOut || !shell || ui::isRouteClosed(shell)) {
        co_return;
    }
    replaceAllWithSignIn(shell);
}

} // namespace

// The lambdas keep raw pointers to the services, which must therefore outlive any copy of the
// hooks, those held by running coroutines included. The prompt hook keeps its own copy of the
// context. Without an update service the first two hooks answer at once with no offer and build 0.
AppShell::Hooks AppShell::defaultHooks(const ScreenContext& context)
{
    UpdateService* updates = context.updates;
    Hooks hooks;
    hooks.pendingUpdate = [updates] { return updates != nullptr ? updates->pendingUpdate() : noOffer(); };
    hooks.installedBuild = [updates] { return updates != nullptr ? updates->installedBuild() : noBuild(); };
    hooks.showUpdatePrompt = [context](QWidget* where, AppUpdateInfo info, bool required) {
        return more::showUpdatePrompt(where, context, std::move(info), required);
    };
    SessionService* session = context.session;
    hooks.signOut = [session](QWidget* where) { return signOutWithSession(session, where); };
    return hooks;
}

// The flag outlives a shell, so a test that builds several in one process has to set it to what it
// expects.
void AppShell::setUpdateCheckDoneForTesting(bool done)
{
    s_updateCheckDone = done;
}

// Lets the next shell say the start-up notice and ask for the session PIN again, as in a fresh
// process.
void AppShell::resetCloudNoticesForTesting()
{
    s_startUpNoticeShown = false;
    s_sessionLostShown = false;
}

bool AppShell::updateCheckDone()
{
    return s_updateCheckDone;
}

AppShell::AppShell(const ScreenContext& context, QWidget* parent)
    : AppShell(context, defaultHooks(context), parent)
{ }

// Hooks left empty are filled one by one from the defaults, so a caller may replace just one:
// passing only signOut keeps the normal update check. The stack has to exist before the closing
// rebuild(), which puts the first layout into it.
AppShell::AppShell(const ScreenContext& context, Hooks hooks, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , m_hooks(std::move(hooks))
{
    setObjectName(QStringLiteral("appShell"));
    const Hooks defaults = defaultHooks(context);
    if (!m_hooks.pendingUpdate) {
        m_hooks.pendingUpdate = defaults.pendingUpdate;
    }
    if (!m_hooks.installedBuild) {
        m_hooks.installedBuild = defaults.installedBuild;
    }
    if (!m_hooks.showUpdatePrompt) {
        m_hooks.showUpdatePrompt = [](QWidget*, AppUpdateInfo, bool) { return noPrompt(); };
        if (defaults.showUpdatePrompt) {
            m_hooks.showUpdatePrompt = defaults.showUpdatePrompt;
        }
    }
    if (!m_hooks.signOut) {
        m_hooks.signOut = defaults.signOut;
    }

    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    if (m_context.auth != nullptr) {
        connect(m_context.auth, &AuthState::changed, this, &AppShell::rebuild);
    }
    // The side bar's shop chip shows once the shop list names a branch,
    // which after a sign-in arrives only after the shell is shown.
    if (m_context.shops != nullptr) {
        connect(m_context.shops, &ShopService::listChanged, this, &AppShell::rebuild);
    }
    // What the device could not store outside an operation's own screen (a
    // cloud merge, the queue of cloud writes) is said here.
    const auto storageFailed
        = [this] { ui::showSnackBar(this, BusinessState::storageErrorText(), ui::SnackBarOptions::error()); };
    if (m_context.business != nullptr) {
        connect(m_context.business, &BusinessState::storageError, this, storageFailed);
    }
    if (m_context.firestore != nullptr) {
        connect(m_context.firestore, &FirestoreService::storageFailed, this, storageFailed);
        // A write the till called saved that the cloud will not take.
        connect(m_context.firestore, &FirestoreService::writesRefused, this,
            [this](const QStringList& collections) {
                NotificationService::show(this, refusedWritesText(collections), NotificationType::error);
            });
    }
    if (m_context.cloud != nullptr) {
        // A loss that came before this connection is not signalled again; showEvent calls the same
        // function and finds it by asking the cloud.
        connect(m_context.cloud, &cloud::CloudApi::sessionWasLost, this, &AppShell::showCloudNotices);
        // A session renewed anywhere (this sheet, the sign-out question's)
        // is asked for again at its next loss.
        if (m_context.auth != nullptr) {
            connect(
                m_context.auth, &AuthState::cloudSessionRenewed, this, [] { s_sessionLostShown = false; });
        }
        connect(m_context.cloud, &cloud::CloudApi::reachabilityChanged, this, &AppShell::showReachability);
    }
    // The width at this point need not be the final one. If a later size falls on the other side
    // of the breakpoint, resizeEvent has the layout built again.
    rebuild();
}

AppShell::~AppShell()
{
    // The key filter is a shared instance that outlives the shell, so the handler must be taken
    // out here. 0 means that none is registered.
    if (m_f2Handler != 0) {
        ui::KeyFilter::instance().remove(m_f2Handler);
    }
}

QStringList AppShell::visibleKeys() const
{
    QStringList keys;
    for (const ShellTab& tab : m_tabs) {
        keys << tab.key;
    }
    return keys;
}

QStringList AppShell::visibleLabels() const
{
    QStringList labels;
    for (const ShellTab& tab : m_tabs) {
        labels << tab.label;
    }
    return labels;
}

// m_selected is the position last chosen and is not corrected when tabs disappear, so read it
// through here before indexing m_tabs. It is a position, not a key: with 2 selected among A, B, C,
// D the tab is C, but once B is gone 2 means D.
int AppShell::shownIndex() const
{
    return clampedTabIndex(m_selected, static_cast<int>(m_tabs.size()));
}

// Null for a key that has no tab area, and for every key outside the side-bar layout, since the
// bottom bar uses no navigators.
ui::Navigator* AppShell::tabNavigator(const QString& key) const
{
    return m_navigators.value(key);
}

// Reads the items back from the layout in their order on screen. The cast skips the logo, the
// buttons and the spacers (whose widget is null), and items already taken out to be deleted are no
// longer in the layout.
QList<SideItem*> AppShell::sideItems() const
{
    QList<SideItem*> items;
    if (m_sideBarLayout == nullptr) {
        return items;
    }
    for (int i = 0; i < m_sideBarLayout->count(); ++i) {
        if (auto* item = qobject_cast<SideItem*>(m_sideBarLayout->itemAt(i)->widget())) {
            items << item;
        }
    }
    return items;
}

bool AppShell::wideEnough() const
{
    return width() >= ui::breakpoint::kSideBar;
}

// ---- build -------------------------------------------------------------------------------------

void AppShell::rebuild()
{
    // The calls below can emit signals that are connected to this function. A nested call is
    // dropped, not queued, and each way out has to clear the flag, or the shell would never
    // rebuild again.
    if (m_rebuilding) {
        return;
    }
    m_rebuilding = true;
    AuthState* auth = m_context.auth;
    const bool hasUser = auth != nullptr && auth->currentUser().has_value();
    // Reacts to the change from a user to none, not to the mere lack of one, so repeated rebuilds
    // without a user do not schedule the page again. The rest still runs, with no permissions,
    // until that page replaces the shell.
    if (m_hadUser && !hasUser) {
        scheduleSignIn();
    }
    m_hadUser = hasUser;

    // Comes before the revoked check, so a shell that shows the revoked screen asks for the watch
    // as well.
    if (auth != nullptr) {
        auth->ensureSellerWatch();
    }
    // Returns before the actor and the tabs are set, so both keep their values from the last
    // normal build while access is revoked.
    if (auth != nullptr && auth->isAccessRevoked()) {
        showRevoked();
        m_rebuilding = false;
        return;
    }
    const bool isOwner = auth != nullptr && auth->isAdmin();
    const QString name = hasUser ? auth->currentUser()->ownerName : QStringLiteral("Admin");
    // Set before the layout is built, so that pages created below already find the current user as
    // the actor.
    if (m_context.business != nullptr) {
        m_context.business->setActor(isOwner, name);
    }
    const SellerPermissions& permissions
        = hasUser ? auth->currentUser()->permissions : SellerPermissions::none();
    // The new list must be in place before shownIndex(), which clamps the selection to its size.
    m_tabs = visibleShellTabs(isOwner, permissions);
    const int shown = shownIndex();
    if (wideEnough()) {
        buildDesktop(shown);
    } else {
        buildBottom(shown);
    }
    m_rebuilding = false;
}

// Only tears down; the caller builds the new layout afterwards. The early return for an unchanged
// layout is what lets pages survive an ordinary rebuild. Widgets go through deleteLater because
// the call can come from a signal of the very widget being removed, such as a tap on the bottom
// bar.
void AppShell::setLayoutMode(Layout layout)
{
    if (layout == m_layout) {
        return;
    }
    // Another layout: the old one's pages and stacks go; every tab starts
    // again at its first page.
    if (m_layout == Layout::SideBar) {
        clearSideLayout();
    } else if (m_layout == Layout::BottomBar) {
        clearBottomLayout();
    } else if (m_layout == Layout::Revoked && m_revoked != nullptr) {
        m_stack->removeWidget(m_revoked);
        m_revoked->deleteLater();
        m_revoked = nullptr;
    }
    m_layout = layout;
}

void AppShell::showRevoked()
{
    setLayoutMode(Layout::Revoked);
    if (m_revoked == nullptr) {
        m_revoked = new AccessRevokedScreen(this);
        connect(m_revoked, &AccessRevokedScreen::signOutRequested, this, [this] {
            // The sign-out may outlast this screen and the shell, so the coroutine gets a guarded
            // pointer and a copy of the hooks instead of using members.
            launchDetached(
                signOutFromRevoked(QPointer<AppShell>(this), m_hooks), [] {}, QStringLiteral("Toka"));
        });
        m_stack->addWidget(m_revoked);
    }
    m_stack->setCurrentWidget(m_revoked);
}

// The bottom bar gets the ordinary page of the sales route; only the side-bar layout gets the hub.
// The hub is made without a parent, so the caller must put the page into its layout or navigator
// at once.
QWidget* AppShell::makeTabPage(const ShellTab& tab, bool desktop)
{
    if (desktop && tab.key == kSalesKey) {
        return new sales::DesktopSalesHub(m_context);
    }
    return namedPageOr(tab.route, tab.label);
}

// ---- bottom-bar layout ----------------------------------------------------------------------

void AppShell::buildBottom(int shown)
{
    // Makes the frame once and keeps a single page alive, unlike the side bar, which keeps one
    // area per tab. Needs at least one tab, because shown is used as an index into m_tabs.
    setLayoutMode(Layout::BottomBar);
    if (m_bottomRoot == nullptr) {
        m_bottomRoot = new QWidget(this);
        m_bottomRoot->setObjectName(QStringLiteral("bottomLayout"));
        m_bottomLayout = new QVBoxLayout(m_bottomRoot);
        m_bottomLayout->setContentsMargins(0, 0, 0, 0);
        m_bottomLayout->setSpacing(0);
        m_bottomBar = new BottomNavBar(m_bottomRoot);
        m_bottomLayout->addWidget(m_bottomBar);
        connect(m_bottomBar, &BottomNavBar::tapped, this, &AppShell::selectBottomTab);
        m_stack->addWidget(m_bottomRoot);
    }
    const ShellTab& tab = m_tabs[static_cast<std::size_t>(shown)];
    // Compares keys, not positions: after a change of permissions the same position can mean
    // another tab. An unchanged key keeps the page, with whatever the user has entered, through a
    // rebuild.
    if (!m_bottomPage || m_bottomKey != tab.key) {
        if (m_bottomPage) {
            m_bottomPage->hide();
            m_bottomPage->deleteLater();
        }
        QWidget* page = makeTabPage(tab, false);
        page->setParent(m_bottomRoot);
        // Position 0 puts the page above the bar, and the stretch of 1 gives it the height the bar
        // leaves.
        m_bottomLayout->insertWidget(0, page, 1);
        // Qt hides a widget when its parent changes, so it has to be shown explicitly.
        page->show();
        m_bottomPage = page;
        m_bottomKey = tab.key;
    }
    m_bottomBar->setTabs(m_tabs, shown);
    m_stack->setCurrentWidget(m_bottomRoot);
}

// The page and the bar are children of the root and go with it. The pointers are cleared at once
// although deletion comes later, because buildBottom takes a null root as the sign to make a new
// frame.
void AppShell::clearBottomLayout()
{
    if (m_bottomRoot != nullptr) {
        m_stack->removeWidget(m_bottomRoot);
        m_bottomRoot->hide();
        m_bottomRoot->deleteLater();
    }
    m_bottomRoot = nullptr;
    m_bottomLayout = nullptr;
    m_bottomBar = nullptr;
    m_bottomPage = nullptr;
    m_bottomKey.clear();
}

// A tap on the tab already shown does nothing here, whereas the side bar goes back to that tab's
// first page.
void AppShell::selectBottomTab(int index)
{
    if (m_layout != Layout::BottomBar || index < 0 || index >= static_cast<int>(m_tabs.size())
        || index == shownIndex()) {
        return;
    }
    m_selected = index;
    rebuild();
}

// ---- side-bar layout ------------------------------------------------------------------------

void AppShell::buildDesktop(int shown)
{
    // Makes the frame once per stay in this layout. Each rebuild then renews the side bar, drops
    // the areas of tabs that are gone, adds missing ones and registers F2 anew. The mode is set
    // first because that clears the previous layout from the stack.
    setLayoutMode(Layout::SideBar);
    bool fresh = false;
    if (m_sideRoot == nullptr) {
        fresh = true;
        m_sideContent = new QWidget;
        m_sideContent->setObjectName(QStringLiteral("sideLayout"));
        m_sideContent->setFocusPolicy(Qt::StrongFocus);
        auto* row = new QHBoxLayout(m_sideContent);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);

        m_sideBar = new QWidget(m_sideContent);
        m_sideBar->setObjectName(QStringLiteral("sideBar"));
        m_sideBar->setFixedWidth(kSideBarWidth);
        m_sideBar->setAttribute(Qt::WA_StyledBackground);
        m_sideBar->setStyleSheet(
            QStringLiteral("#sideBar { background: %1; border-right: 1px solid %2; }")
                .arg(ui::color::css(ui::color::kWhite), ui::color::css(ui::color::kDivider)));
        m_sideBarLayout = new QVBoxLayout(m_sideBar);
        // The right margin is 17 instead of 16, one pixel more for the border the style sheet
        // draws on that side.
        m_sideBarLayout->setContentsMargins(kSideBarPadding, 22, kSideBarPadding + 1, kSideBarPadding);
        m_sideBarLayout->setSpacing(4);
        row->addWidget(m_sideBar);

        m_contentHost = new QWidget(m_sideContent);
        m_contentHost->setObjectName(QStringLiteral("contentHost"));
        m_contentHost->setAttribute(Qt::WA_StyledBackground);
        m_contentHost->setStyleSheet(QStringLiteral("#contentHost { background: %1; }")
                                         .arg(ui::color::css(ui::color::kPageBackground)));
        m_contentStack = new QStackedLayout(m_contentHost);
        m_contentStack->setContentsMargins(0, 0, 0, 0);
        row->addWidget(m_contentHost, 1);

        // The stack holds what wrap returns, so m_sideRoot is the widget to show and to delete,
        // while m_sideContent inside it carries the focus and the key handler.
        m_sideRoot = ui::DUI::wrap(m_sideContent, this);
        m_stack->addWidget(m_sideRoot);
    }

    AuthState* auth = m_context.auth;
    const bool maySell = auth != nullptr && auth->hasPermission(&SellerPermissions::canRecordSales);
    m_visibleKeys = visibleKeys();
    rebuildSideBar(shown, maySell);

    // One area per visible tab, all kept alive; a tab no longer offered goes.
    for (auto it = m_areas.begin(); it != m_areas.end();) {
        if (!m_visibleKeys.contains(it.key())) {
            if (it.value()) {
                m_contentStack->removeWidget(it.value());
                it.value()->hide();
                it.value()->deleteLater();
            }
            // Both maps must lose the key together: the navigator is a child of the area, so an
            // entry left here would point to a deleted widget.
            m_navigators.remove(it.key());
            it = m_areas.erase(it);
        } else {
            ++it;
        }
    }
    // The loop visits every tab, not just the shown one, because tabArea creates what is missing.
    // All pages therefore exist after the first build, and switching tabs only changes the visible
    // area.
    QWidget* shownArea = nullptr;
    for (int i = 0; i < static_cast<int>(m_tabs.size()); ++i) {
        QWidget* area = tabArea(m_tabs[static_cast<std::size_t>(i)]);
        if (i == shown) {
            shownArea = area;
        }
    }
    if (shownArea != nullptr) {
        m_contentStack->setCurrentWidget(shownArea);
    }

    // The permission to sell may have changed since the last build. Removing the handler first
    // avoids a second registration and takes F2 away from a user who may no longer sell.
    if (m_f2Handler != 0) {
        ui::KeyFilter::instance().remove(m_f2Handler);
        m_f2Handler = 0;
    }
    if (maySell) {
        QPointer<AppShell> self(this);
        m_f2Handler = ui::addKeyHandler(m_sideContent,
            [self](const QKeyEvent& event) {
                // Only plain F2 starts a sale; with Shift or another modifier the handler returns
                // false.
                if (!self || event.key() != Qt::Key_F2 || event.modifiers() != Qt::NoModifier) {
                    return false;
                }
                self->startSale();
                return true;
            },
            {.acceptRepeats = true});
    }
    m_stack->setCurrentWidget(m_sideRoot);
    // Only for a new frame: taking the focus on each rebuild would pull it out of a field while
    // the user types, for instance when the shop list changes.
    if (fresh) {
        m_sideContent->setFocus(Qt::OtherFocusReason);
    }
}

void AppShell::rebuildSideBar(int shown, bool maySell)
{
    // takeAt hands over the layout item but not its widget, so the two are freed separately. The
    // widget goes later because the rebuild may have started from its own click, and it is hidden
    // so that it does not show beside its replacement until then.
    while (QLayoutItem* item = m_sideBarLayout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    // The old widgets are on their way out, and the parts below are optional: a null pointer
    // afterwards means that the part is not shown to this user.
    m_startSale = nullptr;
    m_userCard = nullptr;
    m_shopSlot = nullptr;

    AuthState* auth = m_context.auth;
    const bool isOwner = auth != nullptr && auth->isAdmin();

    m_sideBarLayout->addWidget(ui::makeFullLogo(kLogoHeight, m_sideBar), 0, Qt::AlignLeft);
    m_sideBarLayout->addSpacing(18);
    if (isOwner) {
        // The shop switcher goes here; it shows only when the owner has branches.
        m_shopSlot = new QWidget(m_sideBar);
        m_shopSlot->setObjectName(QStringLiteral("shopSwitcherSlot"));
        auto* slotLayout = new QVBoxLayout(m_shopSlot);
        slotLayout->setContentsMargins(0, 0, 0, 0);
        if (QWidget* chip = makeShopSwitcherChip(m_shopSlot)) {
            slotLayout->addWidget(chip);
        }
        m_sideBarLayout->addWidget(m_shopSlot);
    }
    if (maySell) {
        m_startSale = new StartSaleButton(m_sideBar);
        connect(m_startSale, &QAbstractButton::clicked, this, &AppShell::startSale);
        m_sideBarLayout->addWidget(m_startSale);
        m_sideBarLayout->addSpacing(18);
    }
    for (int i = 0; i < static_cast<int>(m_tabs.size()); ++i) {
        auto* item = new SideItem(m_tabs[static_cast<std::size_t>(i)], i == shown, m_sideBar);
        // The captured position stays right because the bar is made anew each time the tab list
        // is; selectSideItem still checks the range.
        connect(item, &QAbstractButton::clicked, this, [this, i] { selectSideItem(i); });
        m_sideBarLayout->addWidget(item);
    }
    // Takes the spare height, which pushes the user card to the bottom edge.
    m_sideBarLayout->addStretch(1);
    const QString name = auth != nullptr && auth->currentUser() ? auth->currentUser()->ownerName : QString();
    if (!name.isEmpty()) {
        m_userCard = makeUserCard(name, isOwner, m_sideBar);
        m_sideBarLayout->addWidget(m_userCard);
    }
}

ui::Navigator* AppShell::keyFor(const QString& key)
{
    if (ui::Navigator* navigator = m_navigators.value(key)) {
        return navigator;
    }
    return nullptr;
}

// Returns the tab's area or makes it with its navigator and first page. Since an existing area is
// reused, each tab keeps its own stack of opened pages while others are shown.
QWidget* AppShell::tabArea(const ShellTab& tab)
{
    if (QWidget* area = m_areas.value(tab.key)) {
        return area;
    }
    auto* area = new QWidget(m_contentHost);
    area->setObjectName(QStringLiteral("tabArea_") + tab.key);
    auto* layout = new QHBoxLayout(area);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* navigator = new ui::Navigator(area);
    navigator->setObjectName(QStringLiteral("tabNavigator_") + tab.key);
    // Works with the stretch factors below: the navigator, with factor 1, takes the width up to
    // this cap. A host 200 pixels wider than the cap leaves 100 on each side.
    navigator->setMaximumWidth(kContentMaxWidth);
    navigator->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Centred: beyond the widest content the space goes to both sides.
    layout->addStretch(0);
    layout->addWidget(navigator, 1);
    layout->addStretch(0);
    navigator->setInitialPage(makeTabPage(tab, true), {.name = tab.route});
    m_navigators.insert(tab.key, navigator);
    m_areas.insert(tab.key, area);
    m_contentStack->addWidget(area);
    return area;
}

// The other widgets live under m_sideRoot and go with it, so all pointers and maps are emptied in
// the same call. With m_visibleKeys empty, a late startSale() finds no sales tab and returns.
void AppShell::clearSideLayout()
{
    if (m_f2Handler != 0) {
        ui::KeyFilter::instance().remove(m_f2Handler);
        m_f2Handler = 0;
    }
    if (m_sideRoot != nullptr) {
        m_stack->removeWidget(m_sideRoot);
        m_sideRoot->hide();
        m_sideRoot->deleteLater();
    }
    m_sideRoot = nullptr;
    m_sideContent = nullptr;
    m_sideBar = nullptr;
    m_sideBarLayout = nullptr;
    m_contentHost = nullptr;
    m_contentStack = nullptr;
    m_navigators.clear();
    m_areas.clear();
    m_visibleKeys.clear();
    m_startSale = nullptr;
    m_userCard = nullptr;
    m_shopSlot = nullptr;
}

void AppShell::selectSideItem(int index)
{
    if (m_layout != Layout::SideBar || index < 0 || index >= static_cast<int>(m_tabs.size())) {
        return;
    }
    // Choosing the shown tab again returns it to its first page. Choosing another leaves both page
    // stacks as they are.
    if (index == shownIndex()) {
        if (ui::Navigator* navigator = keyFor(m_tabs[static_cast<std::size_t>(index)].key)) {
            navigator->popToFirst();
        }
        return;
    }
    m_selected = index;
    rebuild();
}

// Used by the button and by F2. A position found in m_visibleKeys is valid for m_tabs too, since
// buildDesktop copies the keys in that order. The sales stack is popped and the hub's view set
// before the rebuild brings the tab forward, so it appears at the point of sale.
void AppShell::startSale()
{
    const int index = static_cast<int>(m_visibleKeys.indexOf(kSalesKey));
    if (index < 0) {
        return;
    }
    if (ui::Navigator* navigator = keyFor(kSalesKey)) {
        navigator->popToFirst();
    }
    sales::DesktopSalesHub::view().set(sales::SalesHubView::kPointOfSale);
    m_selected = index;
    rebuild();
}

// ---- sign-out, size, update check ---------------------------------------------------------------

void AppShell::scheduleSignIn()
{
    // Several rebuilds without a user lead to one page change. The timer belongs to the shell and
    // is dropped if the shell is destroyed first.
    if (m_signInScheduled) {
        return;
    }
    m_signInScheduled = true;
    // After the notification that signed the user out has reached everyone.
    QTimer::singleShot(0, this, [this] {
        m_signInScheduled = false;
        if (ui::isRouteClosed(this)) {
            return;
        }
        // Someone may have signed in between the scheduling and this call; the shell then stays.
        if (m_context.auth != nullptr && m_context.auth->currentUser()) {
            return;
        }
        replaceAllWithSignIn(this);
    });
}

void AppShell::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The revoked screen is the same at any width, and before the first build there is nothing to
    // lay out again.
    if (m_layout == Layout::Revoked || m_layout == Layout::None) {
        return;
    }
    if (wideEnough() != isSideBarLayout() && !m_relayoutQueued) {
        // Not inside the resize: the window may be in the middle of showing
        // its children.
        m_relayoutQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_relayoutQueued = false;
                // Measured again, because the width may have crossed the breakpoint and come back
                // before this ran. In that case the pages stay; a rebuild would have sent each tab
                // back to its first page.
                if (m_layout != Layout::Revoked && wideEnough() != isSideBarLayout()) {
                    rebuild();
                }
            },
            Qt::QueuedConnection);
    }
}

// Runs at every show, not just the first, so each call decides by its own flag or state whether
// there is still something to say. It also picks up what happened before the shell was connected
// to the signals.
void AppShell::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    checkUpdate();
    showRecoveryNotice();
    showCloudNotices();
    showReachability();
}

QString AppShell::sessionLostText()
{
    return QStringLiteral("Kompyuta hii imetolewa kwenye wingu. Mauzo yanaendelea kuhifadhiwa hapa; "
                          "weka PIN yako ili yatumwe.");
}

// Asks only with a user signed in and no sheet open. A QCoro task starts at once, so renewSession
// has set m_sessionSheetOpen by the time this returns, and a second call stops here.
void AppShell::askForSessionPin()
{
    if (m_sessionSheetOpen || m_context.auth == nullptr || !m_context.auth->currentUser()) {
        return;
    }
    launchDetached(
        renewSession(), [] {}, QStringLiteral("session PIN sheet"));
}

// Shows the sheet and, if the session is still lost afterwards, leaves a note whose button asks
// again. The shell may be destroyed while the sheet is open, so no member is touched after the
// wait until self has been checked.
QCoro::Task<void> AppShell::renewSession()
{
    QPointer<AppShell> self(this);
    m_sessionSheetOpen = true;
    // The main till's return needs no word beside the sheet that follows.
    if (ui::currentSnackBarText(this) == cloudBackText()) {
        ui::hideCurrentSnackBar(this);
    }
    auto asking = auth::showSessionPinSheet(this, m_context.auth);
    const bool renewed = co_await std::move(asking);
    if (!self) {
        co_return;
    }
    m_sessionSheetOpen = false;
    if (renewed || ui::isRouteClosed(this) || m_context.cloud == nullptr || !m_context.cloud->sessionLost()) {
        co_return;
    }
    ui::SnackBarOptions options = ui::SnackBarOptions::navy();
    options.duration = 4 * ui::duration::kSnackBar; // the cashier must be able to read it through
    options.actionLabel = QStringLiteral("Weka PIN");
    // The note may be tapped after the shell is gone, hence the guarded pointer.
    options.onAction = [self] {
        if (self) {
            self->askForSessionPin();
        }
    };
    // Not queued behind another note: it is the answer to "Baadaye".
    ui::hideCurrentSnackBar(this);
    ui::showSnackBar(this, sessionLostText(), options);
}

void AppShell::showCloudNotices()
{
    QStringList lines;
    const bool startUpNoticeNow = !s_startUpNoticeShown && !m_context.startUpNotice.isEmpty();
    // Until the owner has seen it: a seller who signs in first sees it too,
    // and the owner's shell still says it.
    const bool ownerSees = m_context.auth != nullptr && m_context.auth->isAdmin();
    if (startUpNoticeNow) {
        // Stays false for a seller, so the notice returns at the next show and again in the
        // owner's shell; only the owner's view ends it for this process.
        s_startUpNoticeShown = ownerSees;
        lines << m_context.startUpNotice;
    }
    // A session found again by any way (a sign-in through the pages opens
    // a new shell) is asked for again at its next loss.
    if (m_context.cloud != nullptr && !m_context.cloud->sessionLost()) {
        s_sessionLostShown = false;
    }
    // One question per loss: after the sheet is put off, later shows do not open it again until
    // the session has been found and lost once more.
    if (!s_sessionLostShown && m_context.cloud != nullptr && m_context.cloud->sessionLost()) {
        s_sessionLostShown = true;
        askForSessionPin();
    }
    if (lines.isEmpty()) {
        return;
    }
    ui::SnackBarOptions options = ui::SnackBarOptions::navy();
    options.duration = 4 * ui::duration::kSnackBar; // the owner must be able to read it through
    ui::showSnackBar(this, lines.join(QLatin1Char(' ')), options);
    // Reported after the notice is on screen and only for the owner, because this is what stops it
    // from being said at later starts.
    if (startUpNoticeNow && ownerSees && m_context.startUpNoticeShown) {
        m_context.startUpNoticeShown();
    }
}

QString AppShell::cloudUnreachableText()
{
    return mainTillUnreachableText();
}

QString AppShell::cloudBackText()
{
    return QStringLiteral("Kaunta kuu imepatikana tena.");
}

// Sales take precedence when several collections were refused: a list with both products and sales
// gives the text about sales.
QString AppShell::refusedWritesText(const QStringList& collections)
{
    if (collections.contains(QStringLiteral("sales"))) {
        return QStringLiteral("Mauzo hayakukubaliwa: huna ruhusa. Wasiliana na Admin wako.");
    }
    return QStringLiteral("Mabadiliko hayakukubaliwa: huna ruhusa. Wasiliana na Admin wako.");
}

void AppShell::showReachability()
{
    // Speaks only when the state differs from the one last shown, so showEvent and the signal can
    // both call this without repeating a note. Having no cloud counts as reachable.
    const bool unreachable = m_context.cloud != nullptr && m_context.cloud->cloudUnreachable();
    if (unreachable == m_unreachableShown) {
        return;
    }
    m_unreachableShown = unreachable;
    if (unreachable) {
        ui::SnackBarOptions options = ui::SnackBarOptions::navy();
        options.duration = 4 * ui::duration::kSnackBar; // the cashier must be able to read it through
        ui::showSnackBar(this, cloudUnreachableText(), options);
        return;
    }
    // Recognises its own note by the text and leaves any other note in place. The shown text must
    // therefore come from the same function that is compared here; renewSession relies on
    // cloudBackText() in the same way.
    if (ui::currentSnackBarText(this) == cloudUnreachableText()) {
        ui::hideCurrentSnackBar(this);
    }
    ui::showSnackBar(this, cloudBackText(), ui::SnackBarOptions::navy());
}

void AppShell::showRecoveryNotice()
{
    if (m_context.business == nullptr) {
        return;
    }
    const QString notice = m_context.business->takeRecoveryNotice();
    if (notice.isEmpty()) {
        return;
    }
    ui::SnackBarOptions options;
    options.duration = 3 * ui::duration::kSnackBar; // two sentences the owner should read to the end
    ui::showSnackBar(this, notice, options);
}

void AppShell::checkUpdate()
{
    if (s_updateCheckDone) {
        return;
    }
    // Set when the check is scheduled, not when it ends, so another show during the delay or the
    // request does not start a second one.
    s_updateCheckDone = true;
    // After the frame being drawn now.
    QPointer<AppShell> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self) {
            launchDetached(
                updateCheck(self, self->m_hooks), [] {}, QStringLiteral("_checkUpdate"));
        }
    });
}

} // namespace tendaro
