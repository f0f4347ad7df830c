// `MorePage` ("/tab/more"): the way into every side screen. Below 1000 px of
// window width one scrolling list; from 1000 px the two panes of
// `DesktopMore`. Both arrange the entries of more_entries.h and run the
// actions here.
#pragma once

#include "features/common/screen_context.h"
#include "features/more/more_entries.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

class QStackedLayout;
class QVBoxLayout;

namespace tendaro::ui {
class BreakpointWatcher;
}

namespace tendaro::more {

class DesktopMore;

class MorePage : public QWidget
{
    Q_OBJECT
public:
    static QString routeName() { return QStringLiteral("/tab/more"); }

    explicit MorePage(const ScreenContext& context, QWidget* parent = nullptr);

    // What the entries read now: rights, counts and deployment texts.
    MoreFacts facts() const;
    // The signed-in user's name, "Admin" with nobody signed in.
    QString signOutName() const;
    DesktopMore* desktop() const { return m_desktop; }
    const ScreenContext& context() const { return m_context; }

    // Runs an action entry from `where` (this page or `DesktopMore`).
    void runAction(MoreAction action, QWidget* where);
    // Pushes the page of `route` on the navigator nearest to this page.
    void go(const QString& route);

    void showAbout(QWidget* where);
    QCoro::Task<> openUrl(QWidget* where);
    QCoro::Task<> openWhatsApp(QWidget* where);
    // "Toka kwenye App?"; "Toka" signs out from `where`, which must still be
    // shown when the dialog has closed.
    QCoro::Task<> confirmLogout(QWidget* where);

private:
    void applyLayout();
    void rebuildPhone();

    ScreenContext m_context;
    ui::BreakpointWatcher* m_breakpoints = nullptr;
    QStackedLayout* m_stack = nullptr;
    QWidget* m_phone = nullptr;
    QVBoxLayout* m_phoneBody = nullptr;
    QPointer<DesktopMore> m_desktop;
};

} // namespace tendaro::more
