// Which shop is active and how to move to another: the owner's test for
// branches, the chip of the dashboard's header and the shell's side bar, the
// shop picker (a dialog from 700 px of window width, a bottom sheet below),
// the one road of a shop switch, and the entry to the shops page.
#pragma once

#include "core/services/shop_service.h"
#include "core/state/auth_state.h"
#include "core/state/business_state.h"
#include "features/common/screen_context.h"

#include <QAbstractButton>
#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace tendaro::shops {

// True while a branch is active, else when the cached list holds more than
// one shop.
bool ownerHasBranches(const BusinessState& business, const ShopService* shops);

// Whether the shop chip is shown: for the owner with branches only.
bool shopChipWanted(const ScreenContext& screen);

// Whether `shop` is the active one (`activeShopId` none = the main shop).
bool isCurrentShop(const ShopInfo& shop, const std::optional<QString>& activeShopId);

// The id switchToShop takes for `shop`: none for the main shop.
std::optional<QString> switchIdOf(const ShopInfo& shop);

// The steps of a switch that tests may replace; empty = the context's real
// BusinessState::switchShop and AuthState::switchShop.
struct ShopSwitchSteps
{
    std::function<QCoro::Task<LedgerResult>(std::optional<QString>)> ledger;
    std::function<QCoro::Task<AuthResult>(std::optional<QString>)> accounts;
};

// The one road to another shop: "Inafungua duka..." (cannot be dismissed),
// the queued cloud writes sent without waiting, the ledger and then the
// accounts moved to `shopId` (none = the main shop), and the window started
// again at the splash screen. A failure leaves both on the same shop: a
// failed ledger switch stops before the accounts; a failed accounts switch
// moves the ledger back. It is logged ("switchToShop: ") and shown as a red
// toast.
QCoro::Task<void> switchToShop(QPointer<QWidget> context, ScreenContext screen, std::optional<QString> shopId,
    ShopSwitchSteps steps = {});

// Pushes the shops page on the root navigator; completes when it closes.
QCoro::Task<void> openShopsPage(QPointer<QWidget> context, ScreenContext screen);

// One shop in the picker, the shops page or the profile panel: the round
// letter avatar, the name over a second line, and a trailing mark.
class ShopEntry : public QAbstractButton
{
    Q_OBJECT
public:
    enum class Trailing { None, Check, HerePill, OpenWord, Swap, Chevron };
    struct Look
    {
        int avatarRadius = 22;
        int nameLines = 1;
        int height = 64;
        bool card = true; // rounded card with a border
        bool addTile = false; // the small add-business tile instead of an avatar
        bool current = false; // navy-bordered (picker tiles and page cards)
        bool tinted = true; // a current entry is tinted pale blue too
        Trailing trailing = Trailing::None;
        QString subtitle;
    };
    ShopEntry(const ShopInfo& shop, Look look, QWidget* parent = nullptr);

    const ShopInfo& shop() const { return m_shop; }
    const Look& look() const { return m_look; }
    // The avatar's letter ("D" for a blank name).
    QString letter() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ShopInfo m_shop;
    Look m_look;
};

// The picker's content: the cached list at once, then the fresh one.
class ShopSheet : public QWidget
{
    Q_OBJECT
public:
    // `opener` is where the picker was opened (its root navigator is used
    // after the picker has closed).
    ShopSheet(const ScreenContext& screen, bool asDialog, QWidget* opener, QWidget* parent = nullptr);

    bool asDialog() const { return m_asDialog; }
    bool isLoading() const { return m_loading; }
    const QList<ShopInfo>& shops() const { return m_shops; }
    QList<ShopEntry*> tiles() const;
    QWidget* spinner() const { return m_spinner; }
    QAbstractButton* manageButton() const { return m_manage; }

    // ShopService::listShops with the main shop's name; the list is replaced
    // while the picker is open.
    QCoro::Task<void> load();

private:
    void rebuildList();
    void onTile(const ShopInfo& shop);
    void onManage();

    ScreenContext m_screen;
    bool m_asDialog;
    QPointer<QWidget> m_root;
    QList<ShopInfo> m_shops;
    bool m_loading = true;
    QVBoxLayout* m_list = nullptr;
    QWidget* m_spinner = nullptr;
    QAbstractButton* m_manage = nullptr;
};

// Opens the picker for the window of `context`; completes when it closes.
QCoro::Task<void> showShopSwitcher(QPointer<QWidget> context, ScreenContext screen);

// The active shop's chip; a tap opens the picker. Follows both states and
// hides itself while shopChipWanted does not hold.
class ShopSwitcherChip : public QWidget
{
    Q_OBJECT
public:
    explicit ShopSwitcherChip(const ScreenContext& screen, QWidget* parent = nullptr);

    bool isShown() const;
    bool isBranchTint() const { return m_branch; }
    QAbstractButton* button() const { return m_button; }

private:
    void refresh();

    ScreenContext m_screen;
    QAbstractButton* m_button = nullptr;
    bool m_branch = false;
};

} // namespace tendaro::shops
