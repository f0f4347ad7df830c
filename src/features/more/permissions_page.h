// What one seller may do: the seller's permission flags in six sections,
// switched one by one or a whole section at once, on a working copy that
// only a save writes back (the whole set, once). Leaving otherwise discards
// the changes.
#pragma once

#include "core/state/auth_state.h"
#include "features/common/screen_context.h"
#include "models/account.h"
#include "models/seller_permissions.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QWidget>

#include <functional>
#include <string_view>
#include <vector>

class QCheckBox;
class QLabel;
class QPushButton;

namespace tendaro::more {

class ValueSwitch;

struct PermissionRow
{
    std::string_view field; // the member's name in SellerPermissions
    QString label;
};

struct PermissionSection
{
    QString key;
    QString title;
    QString icon;
    std::vector<PermissionRow> rows;
};

// The six sections in the order shown; every flag of kPermissionFlags stands
// in exactly one.
const std::vector<PermissionSection>& permissionSections();

// The member of SellerPermissions with that name; nullptr when none.
bool SellerPermissions::*permissionMember(std::string_view field);

class PermissionsPage : public QWidget
{
    Q_OBJECT
public:
    // Receives the started save of the whole set and whether the top bar's
    // button (rather than the bottom one) saved; the page has closed then.
    // A set this device refused to store is not handed on: the page stays
    // open as switched and says why.
    using OnSave = std::function<void(QCoro::Task<SellerWrite> saving, bool fromBar)>;

    PermissionsPage(const ScreenContext& context, AppUser seller, OnSave onSave, QWidget* parent = nullptr);

    const SellerPermissions& perms() const { return m_perms; }
    // True when every flag of the section is on; false otherwise and for an unknown key.
    bool sectionValue(const QString& key) const;
    void toggleSection(const QString& key, bool value);
    // Sets that one flag; an unknown field changes nothing.
    void toggle(std::string_view field, bool value);
    bool isOpen(const QString& key) const { return m_open.value(key, false); }
    void setOpen(const QString& key, bool open);

    // What tests press.
    QWidget* sectionHeader(const QString& key) const;
    ValueSwitch* sectionSwitch(const QString& key) const;
    QCheckBox* flagBox(std::string_view field) const;
    QPushButton* barSave() const { return m_barSave; }
    QPushButton* footerSave() const { return m_footerSave; }

private:
    struct SectionView
    {
        QWidget* header = nullptr;
        ValueSwitch* toggle = nullptr;
        QWidget* arrow = nullptr;
        QWidget* rows = nullptr;
        std::vector<std::pair<std::string_view, QCheckBox*>> boxes;
    };

    QWidget* makeSection(const PermissionSection& section);
    void refresh();
    void save(bool fromBar);

    ScreenContext m_context;
    AppUser m_seller;
    OnSave m_onSave;
    SellerPermissions m_perms;
    QMap<QString, bool> m_open;
    QMap<QString, SectionView> m_views;
    bool m_saved = false;
    QPushButton* m_barSave = nullptr;
    QPushButton* m_footerSave = nullptr;
};

} // namespace tendaro::more
