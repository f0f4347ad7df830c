// `AppShell`: the main screen of a signed-in owner or seller. Up to five
// tabs, each shown only when the user's role and permissions allow it; a
// bottom bar below 1000 logical pixels of width, from 1000 a side bar with
// one page stack per tab, a "Uza Sasa" button and F2 to start a sale. It
// records on the ledger who is acting, keeps the watch of a seller's cloud
// account running, shows the access-revoked screen while a seller's account
// is switched off, and once per process offers a newer build.
//
// It rebuilds after every change of AuthState. When the signed-in user
// goes (the cloud session renewal signed them out, or the device was
// wiped), the whole window returns to the sign-in screen.
#pragma once

#include "app/shell_tabs.h"
#include "core/services/update_service.h"
#include "features/common/screen_context.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

class QStackedLayout;
class QVBoxLayout;

namespace tendaro {

namespace ui {
class Navigator;
}

class AccessRevokedScreen;
class BottomNavBar;
class SideItem;
class StartSaleButton;

class AppShell : public QWidget
{
    Q_OBJECT
public:
    // What the shell calls beyond the state objects; tests replace them.
    struct Hooks
    {
        // UpdateService::pendingUpdate / installedBuild of the context's service.
        std::function<QCoro::Task<std::optional<AppUpdateInfo>>()> pendingUpdate;
        std::function<QCoro::Task<qint64>()> installedBuild;
        // showUpdatePrompt; completes when the prompt closes.
        std::function<QCoro::Task<void>(QWidget* context, AppUpdateInfo info, bool required)>
            showUpdatePrompt;
        // The wait between the first frame and the update check.
        std::chrono::milliseconds updateDelay{3000};
        // The sign-out flow of the access-revoked screen; true when signed out.
        std::function<QCoro::Task<bool>(QWidget* context)> signOut;
    };

    static constexpr int kSideBarWidth = 240;
    static constexpr int kContentMaxWidth = 1240;

    explicit AppShell(const ScreenContext& context, QWidget* parent = nullptr);
    AppShell(const ScreenContext& context, Hooks hooks, QWidget* parent = nullptr);
    ~AppShell() override;

    // The hooks that reach the real services of `context`.
    static Hooks defaultHooks(const ScreenContext& context);

    // The update check runs once per process; tests start over or skip it.
    static void setUpdateCheckDoneForTesting(bool done);
    // The cloud notices show again in the next shell.
    static void resetCloudNoticesForTesting();
    static bool updateCheckDone();
    // What the shell says while the cloud cannot be reached, and when it
    // answers again.
    static QString cloudUnreachableText();
    static QString cloudBackText();

    // ---- what tests and the screens look at ----
    const std::vector<ShellTab>& visibleTabs() const { return m_tabs; }
    QStringList visibleKeys() const;
    QStringList visibleLabels() const;
    int selectedIndex() const { return m_selected; }
    int shownIndex() const;
    bool isSideBarLayout() const { return m_layout == Layout::SideBar; }
    bool isBottomBarLayout() const { return m_layout == Layout::BottomBar; }
    bool isShowingAccessRevoked() const { return m_layout == Layout::Revoked; }
    // What the cashier is told when the cloud refuses queued writes for want
    // of rights (the collections of the writes).
    static QString refusedWritesText(const QStringList& collections);
    // The side-bar tab's navigator, created on first use.
    ui::Navigator* tabNavigator(const QString& key) const;
    // Bottom-bar layout: the page shown above the bar.
    QWidget* bottomPage() const { return m_bottomPage; }
    StartSaleButton* startSaleButton() const { return m_startSale; }
    QWidget* userCard() const { return m_userCard; }
    QWidget* shopSwitcherSlot() const { return m_shopSlot; }
    AccessRevokedScreen* revokedScreen() const { return m_revoked; }
    QList<SideItem*> sideItems() const;
    BottomNavBar* bottomBar() const { return m_bottomBar; }

    // Taps and actions (also used by tests).
    void selectSideItem(int index);
    void selectBottomTab(int index);
    void startSale();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    enum class Layout { None, Revoked, BottomBar, SideBar };

    void rebuild();
    void showRevoked();
    void buildBottom(int shown);
    void buildDesktop(int shown);
    void rebuildSideBar(int shown, bool maySell);
    void clearSideLayout();
    void clearBottomLayout();
    void setLayoutMode(Layout layout);
    bool wideEnough() const;
    ui::Navigator* keyFor(const QString& key);
    QWidget* tabArea(const ShellTab& tab);
    QWidget* makeTabPage(const ShellTab& tab, bool desktop);
    void scheduleSignIn();
    void checkUpdate();
    // The notice about box files recovered at start-up, once per run.
    void showRecoveryNotice();
    // The start-up's notice (a damaged cloud copy) and a lost cloud
    // sign-in, each once per run.
    void showCloudNotices();
    static QString sessionLostText();
    // The PIN sheet over whatever is open, once per lost session; closed
    // without a PIN, the lost session's snack bar offers it again.
    void askForSessionPin();
    QCoro::Task<void> renewSession();
    bool m_sessionSheetOpen = false;
    // Each time the cloud turns out of reach (a first till that does not
    // answer), and once it answers again.
    void showReachability();
    static inline bool s_startUpNoticeShown = false;
    static inline bool s_sessionLostShown = false;
    QCoro::Task<void> runUpdateCheck();

    ScreenContext m_context;
    Hooks m_hooks;
    QStackedLayout* m_stack = nullptr;
    Layout m_layout = Layout::None;
    int m_selected = 0;
    std::vector<ShellTab> m_tabs;
    QStringList m_visibleKeys; // as of the last side-bar build
    bool m_hadUser = false;
    bool m_signInScheduled = false;
    bool m_rebuilding = false;
    bool m_relayoutQueued = false;
    bool m_unreachableShown = false;

    // Access revoked.
    AccessRevokedScreen* m_revoked = nullptr;

    // Bottom-bar layout.
    QWidget* m_bottomRoot = nullptr;
    QVBoxLayout* m_bottomLayout = nullptr;
    QPointer<QWidget> m_bottomPage;
    QString m_bottomKey;
    BottomNavBar* m_bottomBar = nullptr;

    // Side-bar layout.
    QWidget* m_sideRoot = nullptr; // the DUI wrapper
    QWidget* m_sideContent = nullptr;
    QWidget* m_sideBar = nullptr;
    QVBoxLayout* m_sideBarLayout = nullptr;
    QWidget* m_contentHost = nullptr;
    QStackedLayout* m_contentStack = nullptr;
    QHash<QString, QPointer<ui::Navigator>> m_navigators; // _keyFor
    QHash<QString, QPointer<QWidget>> m_areas;
    StartSaleButton* m_startSale = nullptr;
    QWidget* m_userCard = nullptr;
    QWidget* m_shopSlot = nullptr;
    int m_f2Handler = 0;
};

} // namespace tendaro
