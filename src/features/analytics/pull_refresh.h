// The pull-down refresh of the expenses and debts tabs: the ring shows, 600 ms
// pass on the app's timer, then the tab redraws when it still exists. Nothing
// is synced or reloaded: the figures are live already.
#pragma once

#include <QWidget>

#include <chrono>
#include <functional>

class QAbstractScrollArea;

namespace tendaro::ui {
class RefreshControl;
}

namespace tendaro::analytics {

inline constexpr std::chrono::milliseconds kPullRefreshWait{600};

// Wraps `area` in a refresh control whose action waits kPullRefreshWait and
// then calls `redraw`, unless `owner` is gone by then.
ui::RefreshControl* makePullRefresh(
    QAbstractScrollArea* area, QWidget* owner, std::function<void()> redraw, QWidget* parent = nullptr);

} // namespace tendaro::analytics
