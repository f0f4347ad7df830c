// `AnalyticsPage`: the shell's expenses-and-debts tab. It shows the expenses
// section to the owner and to sellers who record or may see expenses, the
// debts section to the owner and to sellers who may see debts, and decides
// again on every change of the accounts. From a window 1000 logical pixels
// wide the sections stand side by side as panes under a title; below that
// they are two tabs of one page (the selected tab survives rebuilds). A user
// who may see neither gets the locked notice.
#pragma once

#include "features/common/screen_context.h"
#include "models/seller_permissions.h"

#include <QFrame>
#include <QRgb>
#include <QWidget>

class QLabel;
class QStackedWidget;

namespace tendaro {
class LockedPage;
namespace ui {
class BreakpointWatcher;
class UnderlineTabBar;
} // namespace ui
} // namespace tendaro

namespace tendaro::analytics {

class MatumiziTab;

// The debts section: one call the debts tab replaces.
QWidget* makeDebtsView(const ScreenContext& context, bool isAdmin, const SellerPermissions& permissions,
    QWidget* parent = nullptr);

// One pane of the wide layout: a rounded card whose header band shows the
// icon in a tinted square, the title and the subtitle; the content fills the rest.
class DesktopPane : public QFrame
{
    Q_OBJECT
public:
    DesktopPane(const QString& title, const QString& subtitle, const QString& icon, QRgb accent,
        QWidget* content, QWidget* parent = nullptr);
    QString title() const { return m_title; }
    QWidget* content() const { return m_content; }

private:
    QString m_title;
    QWidget* m_content;
};

class AnalyticsPage : public QWidget
{
    Q_OBJECT
public:
    static QString tabRouteName() { return QStringLiteral("/tab/analytics"); }
    static QString lockedText() { return QStringLiteral("Omba Admin akupe ruhusa."); }

    // Who may see what: the owner flag, the permissions (all false when
    // there are none) and the two sections' visibility.
    struct Access
    {
        bool admin = false;
        SellerPermissions permissions;
        bool expenses = false;
        bool debts = false;
    };
    static Access accessOf(const AuthState* auth);

    explicit AnalyticsPage(const ScreenContext& context, QWidget* parent = nullptr);

    // Decides again and shows the right layout.
    void rebuild();

    bool isWide() const { return m_wide; }
    const Access& access() const { return m_access; }
    // The wide layout's title or the narrow layout's app bar title.
    QString title() const { return m_title; }
    // The narrow layout's selected tab (0 expenses, 1 debts).
    int tabIndex() const { return m_tabIndex; }
    void setTabIndex(int index);

    // ---- what is shown, for tests (null when absent) ----
    MatumiziTab* expensesTab() const { return m_expensesTab; }
    QWidget* debtsView() const { return m_debtsView; }
    LockedPage* lockedTab() const { return m_locked; }
    QList<DesktopPane*> panes() const;
    ui::UnderlineTabBar* tabBar() const { return m_tabBar; }
    QStackedWidget* tabStack() const { return m_tabStack; }

private:
    void build();
    QWidget* buildWide();
    QWidget* buildNarrow();
    QWidget* replaceDebtsView();

    ScreenContext m_context;
    Access m_access;
    bool m_wide = false;
    bool m_built = false;
    int m_tabIndex = 0;
    QString m_title;

    ui::BreakpointWatcher* m_width = nullptr;
    QWidget* m_body = nullptr;
    MatumiziTab* m_expensesTab = nullptr;
    QWidget* m_debtsView = nullptr;
    LockedPage* m_locked = nullptr;
    ui::UnderlineTabBar* m_tabBar = nullptr;
    QStackedWidget* m_tabStack = nullptr;
};

} // namespace tendaro::analytics
