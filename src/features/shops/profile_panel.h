// The profile panel of the dashboard's avatar: who is signed in and in which
// shop, the business's phone and address, the owner's edit of the profile,
// the other shops and the shops page, and the sign-out. Every action closes
// the panel first and then works with the screen that opened it.
#pragma once

#include "features/common/screen_context.h"
#include "features/shops/shop_switcher.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;
class QVBoxLayout;

namespace tendaro::shops {

class ProfilePanel : public QWidget
{
    Q_OBJECT
public:
    struct Actions
    {
        std::function<void()> onEditProfile;
        std::function<void()> onLogout;
        std::function<void()> onOpenShops;
        std::function<void(std::optional<QString> shopId)> onSwitchShop;
    };

    static constexpr int kMaxOtherShops = 3;

    ProfilePanel(const ScreenContext& screen, Actions actions, QWidget* parent = nullptr);
    void setActions(Actions actions) { m_actions = std::move(actions); }

    // "BIASHARA", "RURA" or "MUUZAJI WA".
    QString caption() const;
    QString avatarLetter() const;
    QString displayName() const;
    QAbstractButton* editButton() const { return m_edit; }
    QAbstractButton* logoutButton() const { return m_logout; }
    // The rows of other shops, then the shops-page row.
    QList<ShopEntry*> shopRows() const;
    QWidget* addressRow() const { return m_addressRow; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

private:
    void rebuild();
    QWidget* infoRow(const QString& icon, const QString& text, QWidget* parent);
    void addShopRows(QVBoxLayout* layout, QWidget* parent);

    ScreenContext m_screen;
    Actions m_actions;
    QWidget* m_body = nullptr;
    QAbstractButton* m_edit = nullptr;
    QAbstractButton* m_logout = nullptr;
    QWidget* m_addressRow = nullptr;
    QString m_caption;
    QString m_letter;
    QString m_name;
    bool m_rebuildQueued = false;
};

// Opens the panel for the screen `context` on the root navigator and returns
// at once.
void showProfileSheet(QWidget* context, const ScreenContext& screen);

// "Toka kwenye App?" with what it says of the shop's data
// (SessionService::signOutDataText); true when "Toka" was chosen.
QCoro::Task<bool> confirmLogout(QWidget* context, QString dataText);

} // namespace tendaro::shops
