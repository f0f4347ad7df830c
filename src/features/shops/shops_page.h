// "Maduka yangu": the owner's main shop and branches, the active one marked;
// a tap on another opens it (the shop switch), and the way to a new branch.
// It changes nothing itself.
#pragma once

#include "core/services/shop_service.h"
#include "features/common/screen_context.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QWidget>

class QAbstractButton;
class QVBoxLayout;

namespace tendaro::ui {
class RefreshControl;
}

namespace tendaro::shops {

class ShopEntry;

class ShopsPage : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kMaxContentWidth = 620;

    explicit ShopsPage(const ScreenContext& screen, QWidget* parent = nullptr);

    // ShopService::listShops with the main shop's name; the list is replaced
    // while the page is shown. The pull-down runs it too.
    QCoro::Task<void> load();
    // Pushes the create-branch page on the root navigator, not awaited.
    void addBranch();

    // ---- what tests look at ----
    const QList<ShopInfo>& shops() const { return m_shops; }
    bool isLoading() const { return m_loading; }
    QList<ShopEntry*> cards() const;
    QWidget* spinner() const { return m_spinner; }
    QWidget* intro() const { return m_intro; }
    QWidget* note() const { return m_note; }
    QAbstractButton* addButton() const { return m_add; }
    ui::RefreshControl* refreshControl() const { return m_refresh; }

private:
    void rebuild();

    ScreenContext m_screen;
    QList<ShopInfo> m_shops;
    bool m_loading = true;
    ui::RefreshControl* m_refresh = nullptr;
    QWidget* m_content = nullptr;
    QVBoxLayout* m_column = nullptr;
    QWidget* m_spinner = nullptr;
    QWidget* m_intro = nullptr;
    QWidget* m_note = nullptr;
    QAbstractButton* m_add = nullptr;
};

} // namespace tendaro::shops
