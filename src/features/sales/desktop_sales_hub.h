// `DesktopSalesHub`: the sales tab of the side-bar layout. A 64-pixel header
// switches between the point of sale ("Uza") and the sales history
// ("Historia ya mauzo"); both panes stay alive so a half-built cart survives
// a look at the history. A user who may not sell sees the history alone.
#pragma once

#include "features/common/screen_context.h"
#include "features/sales/pos_devices.h"

#include <QObject>

#include <QPointer>
#include <QWidget>
#include <chrono>

class QPushButton;
class QStackedWidget;

namespace tendaro::ui {
class AnimatedValue;
}

namespace tendaro::sales {

class DesktopPosPage;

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
    static constexpr int kHeaderHeight = 64;
    // The history pane's widest; the rest of a wide window is background.
    static constexpr int kHistoryMaxWidth = 980;
    static constexpr std::chrono::milliseconds kSwitchDuration{160};

    // `devices`: the point of sale's counter devices (tests); empty functions
    // get the real ones.
    explicit DesktopSalesHub(
        const ScreenContext& context, QWidget* parent = nullptr, PosDevices devices = {});

    static SalesHubView& view() { return SalesHubView::instance(); }

    // The pane shown: the point of sale only for a user who may sell.
    int shownPane() const;
    // The point of sale; null while the user may not sell.
    QWidget* pointOfSalePane() const { return m_pos; }
    DesktopPosPage* posPage() const;
    // The sales history, centred in its area of the stack.
    QWidget* historyPane() const { return m_history; }
    QWidget* historyArea() const { return m_historyArea; }
    QWidget* header() const { return m_header; }
    // The three key hints, shown only with the point of sale.
    QWidget* keyHints() const { return m_hints; }

private:
    void refresh();
    bool maySell() const;
    QWidget* buildHeader();
    QWidget* buildHistoryPane();

    ScreenContext m_context;
    PosDevices m_devices;
    QStackedWidget* m_stack = nullptr;
    QWidget* m_header = nullptr;
    QWidget* m_hints = nullptr;
    QPushButton* m_sell = nullptr;
    QPushButton* m_historyButton = nullptr;
    // The switch's look: 0 = point of sale, 1 = history, in between while it changes.
    ui::AnimatedValue* m_segmentLook = nullptr;
    bool m_segmentStyled = false;
    QPointer<QWidget> m_pos;
    QWidget* m_history = nullptr;
    QWidget* m_historyArea = nullptr;
};

} // namespace tendaro::sales
