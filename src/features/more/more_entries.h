// The entries of the More menus, one table for both layouts: each entry's
// visibility rule, its counts and texts, and what it opens. The phone list
// and the desktop panes only arrange what this table gives.
#pragma once

#include "models/seller_permissions.h"

#include <QList>
#include <QRgb>
#include <QString>

namespace tendaro::more {

// What an entry does when it opens nothing in the menu's own page stack.
enum class MoreAction { none, businessProfile, openWhatsApp, openPrivacy, showAbout };

enum class PhoneSection { none, quick, tools, settings };
enum class DesktopSection { none, business, settings };

// What the texts of the entries read.
struct MoreFacts
{
    bool owner = false;
    SellerPermissions permissions;
    qsizetype customers = 0;
    qsizetype suppliers = 0;
    qsizetype sellers = 0;
    qsizetype losses = 0;
    qsizetype shops = 0; // in the cached shop list
    QString supportDisplay; // "+255 700 000 000"
    QString siteUrl;
    QString tagline;
};

// One entry as a layout shows it.
struct MoreItem
{
    QString key;
    QString icon;
    QRgb tint = 0;
    QString title;
    QString subtitle;
    QString route; // a page by name; empty for an action
    MoreAction action = MoreAction::none;
};

// "Toleo 1.12.2", from the compiled version.
QString versionText();
// 0 or 1 cached shops: "Ongeza tawi"; more: "Maduka <n> · badilisha".
QString shopsSubtitle(qsizetype shops);

// The entries of a section, in order, that `facts` allows.
QList<MoreItem> phoneItems(PhoneSection section, const MoreFacts& facts);
QList<MoreItem> desktopItems(DesktopSection section, const MoreFacts& facts);

// Every route an entry opens, on either layout.
QStringList moreRoutes();

} // namespace tendaro::more
