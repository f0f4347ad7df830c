// `DesktopSalesHub`: the sales tab of the side-bar layout. A 64-pixel header
// switches between the point of sale ("Uza") and the sales history
// ("Historia ya mauzo"); both panes stay alive so a half-built cart survives
// a look at the history.
#pragma once

#include "features/common/screen_context.h"

#include <QObject>
#include <QWidget>

class QStackedWidget;

namespace tendaro::sales {

// The process-wide pane choice: 0 = point of sale, 1 = sales history. The
// hub's switch and the shell's start-sale action (F2, "Uza Sasa") write it.
class SalesHubView : public QObject
{
    Q_OBJECT
public:
    static constexpr int kPointOfSale = 0;
    static constexpr int kHistory = 1;

    static SalesHubView& instance();

    int value() const { return m_value; }
    // Emits `changed` only when the value really changes.
    void set(int value);

signals:
    void changed(int value);

private:
    int m_value = kPointOfSale;
};

class DesktopSalesHub : public QWidget
{
    Q_OBJECT
public:
    explicit DesktopSalesHub(const ScreenContext& context, QWidget* parent = nullptr);

    static SalesHubView& view() { return SalesHubView::instance(); }

    // The pane shown: the point of sale only for a user who may sell.
    int shownPane() const;
    QWidget* pointOfSalePane() const { return m_pos; }
    QWidget* historyPane() const { return m_history; }

private:
    void refresh();
    bool maySell() const;

    ScreenContext m_context;
    QStackedWidget* m_stack = nullptr;
    QWidget* m_header = nullptr;
    QWidget* m_pos = nullptr;
    QWidget* m_history = nullptr;
};

} // namespace tendaro::sales
