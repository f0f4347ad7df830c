/*
 * Holds one table of the More tab's entries and turns it into the lists that the phone and desktop
 * layouts show. `phoneItems` and `desktopItems` work alike: they walk a section's ordered keys,
 * look each one up in the table, drop entries whose rule refuses the given facts, and copy out the
 * rest with that layout's title and subtitle. The table and the orders are built once and never
 * change, while rules and subtitles are evaluated on each call. A caller therefore has to ask
 * again when the facts change.
 */
#include "features/more/more_entries.h"

#include "core/theme/colors.h"
#include "platform/version.h"

#include <functional>

namespace tendaro::more {

namespace color = ui::color;

namespace {

using Rule = bool (*)(const MoreFacts&);
using Text = std::function<QString(const MoreFacts&)>;

// The table fills these fields by position, so a field added or moved here means changing every
// row.
struct Entry
{
    QString key;
    QString icon;
    QRgb tint;
    // Decides from the facts whether the entry is listed at all, for phone and desktop alike.
    Rule shown;
    // Each row has either a route or an action other than `none`; `DesktopMore::open` tells them
    // apart by the empty route.
    QString route;
    MoreAction action;
    PhoneSection phone;
    QString phoneTitle;
    // May be null for an entry the phone doesn't list; calling an empty `std::function` throws, so
    // the section is checked first.
    Text phoneSubtitle;
    DesktopSection desktop;
    QString desktopTitle;
    Text desktopSubtitle;
};

bool always(const MoreFacts&)
{
    return true;
}
bool ownerOnly(const MoreFacts& f)
{
    return f.owner;
}
// For a seller, either of the two debt rights is enough.
bool customersRule(const MoreFacts& f)
{
    return f.owner || f.permissions.canViewAllDebts || f.permissions.canPayDebt;
}
// Any one of the three report rights opens the entry; the subtitle in the table then differs
// between owner and seller.
bool reportsRule(const MoreFacts& f)
{
    return f.owner || f.permissions.canViewDailyReport || f.permissions.canViewSalesReport
        || f.permissions.canViewProductReport;
}
// Also open to sellers who may add stock, even without a report right.
bool lossesRule(const MoreFacts& f)
{
    return f.owner || f.permissions.canAddStock || f.permissions.canViewProductReport;
}

// `what` brings its own leading space, so 3 and " wauzaji" give "3 wauzaji". It is read as UTF-8
// because one of the texts contains a middle dot.
QString count(qsizetype n, const char* what)
{
    return QString::number(n) + QString::fromUtf8(what);
}

// In the phone layout's order; the desktop's order is its own list below.
const QList<Entry>& entries()
{
    // Built on the first call and constant afterwards, which keeps the pointers returned by `find`
    // valid. The key ties a row to the order lists below: a row whose key is in none of them is
    // not shown. "vifaa" is for the desktop only, so its phone section is `none` and its phone
    // subtitle null.
    static const QList<Entry> table{
        {QStringLiteral("wateja"), QStringLiteral("people"), color::kNavy, customersRule,
            QStringLiteral("/customers"), MoreAction::none, PhoneSection::quick, QStringLiteral("Wateja"),
            [](const MoreFacts& f) { return count(f.customers, " wamesajiliwa"); }, DesktopSection::business,
            QStringLiteral("Wateja"), [](const MoreFacts& f) { return count(f.customers, " wamesajiliwa"); }},
        {QStringLiteral("wasambazaji"), QStringLiteral("local_shipping"), color::kLowStockOrange, ownerOnly,
            QStringLiteral("/suppliers"), MoreAction::none, PhoneSection::quick,
            QStringLiteral("Wasambazaji"),
            [](const MoreFacts& f) { return count(f.suppliers, " wasambazaji"); }, DesktopSection::business,
            QStringLiteral("Wasambazaji"),
            [](const MoreFacts& f) { return count(f.suppliers, " wasambazaji"); }},
        {QStringLiteral("wauzaji"), QStringLiteral("badge"), color::kSellerPurple, ownerOnly,
            QStringLiteral("/sellers"), MoreAction::none, PhoneSection::quick, QStringLiteral("Wauzaji"),
            [](const MoreFacts& f) { return count(f.sellers, " wauzaji"); }, DesktopSection::business,
            QStringLiteral("Wauzaji"),
            [](const MoreFacts& f) { return count(f.sellers, " wauzaji \u00b7 ruhusa"); }},
        {QStringLiteral("maduka"), QStringLiteral("storefront"), color::kAmber, ownerOnly,
            QStringLiteral("/shops"), MoreAction::none, PhoneSection::quick, QStringLiteral("Maduka yangu"),
            [](const MoreFacts& f) { return shopsSubtitle(f.shops); }, DesktopSection::business,
            QStringLiteral("Maduka yangu"), [](const MoreFacts& f) { return shopsSubtitle(f.shops); }},
        {QStringLiteral("ripoti"), QStringLiteral("bar_chart"), color::kMoneyGreen, reportsRule,
            QStringLiteral("/reports"), MoreAction::none, PhoneSection::quick, QStringLiteral("Ripoti"),
            [](const MoreFacts& f) {
                // A seller let in by any report right reads only of the day's sales.
                return f.owner ? QStringLiteral("Mauzo, stock, faida") : QStringLiteral("Mauzo ya siku");
            },
            DesktopSection::business, QStringLiteral("Ripoti"),
            [](const MoreFacts& f) {
                return f.owner ? QStringLiteral("Mauzo, stock, faida") : QStringLiteral("Mauzo ya siku");
            }},
        {QStringLiteral("hasara"), QStringLiteral("broken_image"), color::kRed, lossesRule,
            QStringLiteral("/stock-losses"), MoreAction::none, PhoneSection::quick,
            QStringLiteral("Zilizoharibika"),
            [](const MoreFacts& f) { return count(f.losses, " rekodi za hasara"); }, DesktopSection::business,
            QStringLiteral("Zilizoharibika"), [](const MoreFacts& f) { return count(f.losses, " rekodi"); }},
        {QStringLiteral("kumbukumbu"), QStringLiteral("sticky_note_2"), color::kServiceIndigo, always,
            QStringLiteral("/notes"), MoreAction::none, PhoneSection::tools,
            QStringLiteral("Kumbukumbu zangu"),
            [](const MoreFacts&) { return QStringLiteral("Maelezo, kumbukumbu, mipango"); },
            DesktopSection::business, QStringLiteral("Kumbukumbu"),
            [](const MoreFacts&) { return QStringLiteral("Maelezo na mipango"); }},
        {QStringLiteral("profile"), QStringLiteral("store"), color::kNavy, ownerOnly, QString(),
            MoreAction::businessProfile, PhoneSection::settings, QStringLiteral("Taarifa za Biashara"),
            [](const MoreFacts&) { return QStringLiteral("Jina, simu, anwani, email"); },
            DesktopSection::settings, QStringLiteral("Taarifa za Biashara"),
            [](const MoreFacts&) { return QStringLiteral("Jina, simu, anwani, email"); }},
        {QStringLiteral("vifaa"), QStringLiteral("print"), color::kNavy, always,
            QStringLiteral("/pos-devices"), MoreAction::none, PhoneSection::none, QString(), nullptr,
            DesktopSection::settings, QStringLiteral("Vifaa vya POS"),
            [](const MoreFacts&) { return QStringLiteral("Printer, droo, scanner, display"); }},
        {QStringLiteral("faragha"), QStringLiteral("privacy_tip"), color::kMutedInk, always, QString(),
            MoreAction::openPrivacy, PhoneSection::settings, QStringLiteral("Sera ya Faragha"),
            [](const MoreFacts&) { return QString(); }, DesktopSection::settings,
            QStringLiteral("Sera ya Faragha"), [](const MoreFacts& f) { return f.siteUrl; }},
        {QStringLiteral("msaada"), QStringLiteral("chat"), color::kGreen, always, QString(),
            MoreAction::openWhatsApp, PhoneSection::settings, QStringLiteral("Msaada (WhatsApp)"),
            [](const MoreFacts&) { return QString(); }, DesktopSection::settings,
            QStringLiteral("Msaada (WhatsApp)"), [](const MoreFacts& f) { return f.supportDisplay; }},
        {QStringLiteral("kuhusu"), QStringLiteral("info"), color::kNavy, always, QString(),
            MoreAction::showAbout, PhoneSection::settings, QStringLiteral("Kuhusu Tendaro"),
            [](const MoreFacts& f) { return versionText() + QStringLiteral(" \u00b7 ") + f.tagline; },
            DesktopSection::settings, QStringLiteral("Kuhusu Tendaro"),
            [](const MoreFacts&) { return versionText(); }},
    };
    return table;
}

// The desktop's own orders of its two sections.
const QStringList& desktopOrder(DesktopSection section)
{
    // A key listed here still needs a table row of the same section; otherwise `desktopItems`
    // passes over it.
    static const QStringList business{QStringLiteral("ripoti"), QStringLiteral("wateja"),
        QStringLiteral("wasambazaji"), QStringLiteral("wauzaji"), QStringLiteral("maduka"),
        QStringLiteral("hasara"), QStringLiteral("kumbukumbu")};
    static const QStringList settings{QStringLiteral("profile"), QStringLiteral("vifaa"),
        QStringLiteral("msaada"), QStringLiteral("faragha"), QStringLiteral("kuhusu")};
    // Everything but `business` gets the settings order, so `desktopItems` has to turn `none` away
    // before calling.
    return section == DesktopSection::business ? business : settings;
}

// The phone lists its settings with the privacy page before help.
const QStringList& phoneOrder(PhoneSection section)
{
    static const QStringList quick{QStringLiteral("wateja"), QStringLiteral("wasambazaji"),
        QStringLiteral("wauzaji"), QStringLiteral("maduka"), QStringLiteral("ripoti"),
        QStringLiteral("hasara")};
    static const QStringList tools{QStringLiteral("kumbukumbu")};
    static const QStringList settings{QStringLiteral("profile"), QStringLiteral("faragha"),
        QStringLiteral("msaada"), QStringLiteral("kuhusu")};
    // Static because the function returns a reference, which must outlive the call.
    static const QStringList none;
    switch (section) {
    case PhoneSection::quick:
        return quick;
    case PhoneSection::tools:
        return tools;
    case PhoneSection::settings:
        return settings;
    case PhoneSection::none:
        break;
    }
    return none;
}

// A linear search by key, null when no row has it. The pointer leads into the static table, so
// callers may keep it but never delete it.
const Entry* find(const QString& key)
{
    for (const Entry& e : entries()) {
        if (e.key == key) {
            return &e;
        }
    }
    return nullptr;
}

} // namespace

// Each `arg` fills the lowest marker left, so the calls must stay in the order major, minor,
// patch: 1, 4 and 0 give "Toleo 1.4.0".
QString versionText()
{
    return QStringLiteral("Toleo %1.%2.%3")
        .arg(TENDARO_VERSION_MAJOR)
        .arg(TENDARO_VERSION_MINOR)
        .arg(TENDARO_VERSION_PATCH);
}

QString shopsSubtitle(qsizetype shops)
{
    if (shops < 2) {
        return QStringLiteral("Ongeza tawi");
    }
    return QStringLiteral("Maduka %1 \u00b7 badilisha").arg(shops);
}

// The result keeps the order of `phoneOrder` and may be empty. A seller whose only right is the
// daily report gets just "ripoti" from `quick`, with the subtitle "Mauzo ya siku".
QList<MoreItem> phoneItems(PhoneSection section, const MoreFacts& facts)
{
    QList<MoreItem> out;
    for (const QString& key : phoneOrder(section)) {
        const Entry* e = find(key);
        // The order of the tests matters: the null check guards the other two, and the subtitle is
        // called only once all three have passed.
        if (e != nullptr && e->phone == section && e->shown(facts)) {
            out.append(
                {e->key, e->icon, e->tint, e->phoneTitle, e->phoneSubtitle(facts), e->route, e->action});
        }
    }
    return out;
}

// The same walk with the desktop's orders, titles and subtitles. A seller with only the daily
// report right gets "ripoti" and "kumbukumbu" from `business`, since the notes entry is open to
// everyone.
QList<MoreItem> desktopItems(DesktopSection section, const MoreFacts& facts)
{
    QList<MoreItem> out;
    // Without this early return, `none` would be given the settings order; the section test below
    // would then reject every row.
    if (section == DesktopSection::none) {
        return out;
    }
    for (const QString& key : desktopOrder(section)) {
        const Entry* e = find(key);
        if (e != nullptr && e->desktop == section && e->shown(facts)) {
            out.append(
                {e->key, e->icon, e->tint, e->desktopTitle, e->desktopSubtitle(facts), e->route, e->action});
        }
    }
    return out;
}

// Collects routes in table order without asking the rules, so it includes pages that the present
// user's lists may leave out. Entries that run an action have no route and are skipped.
QStringList moreRoutes()
{
    QStringList out;
    for (const Entry& e : entries()) {
        if (!e.route.isEmpty()) {
            out.append(e.route);
        }
    }
    return out;
}

} // namespace tendaro::more
