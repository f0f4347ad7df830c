/*
 * Shows who is signed in and for which business, with rows for changing shop and a sign-out
 * button, and opens that panel over the current screen. The panel is not updated piece by piece: a
 * change in the business or sign-in state queues a rebuild that replaces the whole body and the
 * values its accessors return. Clicks do no work in the panel itself but go to the callbacks in
 * m_actions, which may be empty. showProfileSheet() supplies those callbacks, and each closes the
 * panel before it acts on the screen that opened it.
 */
#include "features/shops/profile_panel.h"

#include "core/services/session_service.h"
#include "core/state/detached.h"
#include "core/theme/colors.h"
#include "core/theme/fonts.h"
#include "core/theme/metrics.h"
#include "core/widgets/buttons.h"
#include "core/widgets/dialogs.h"
#include "core/widgets/icon_view.h"
#include "core/widgets/labels.h"
#include "core/widgets/navigator.h"
#include "core/widgets/text_fit.h"
#include "features/common/business_profile_sheet.h"
#include "features/common/sign_out_flow.h"
#include "widgets/avatar_badge.h"
#include "widgets/panel_overlay.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace tendaro::shops {

namespace color = ui::color;

namespace {

constexpr int kAvatar = 56;
constexpr int kSignOutHeight = 48;
constexpr int kPanelWidth = 400;
constexpr int kWideTop = 64;
constexpr int kNarrowTop = 8;
constexpr int kSideMargin = 12;
constexpr int kBottomMargin = 16;

// Keeps the alpha channel of the value, which QColor's plain QRgb constructor would ignore.
QColor rgba(QRgb value)
{
    return QColor::fromRgba(value);
}

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    // name() gives the colour as #rrggbb without alpha, so the line is drawn opaque.
    line->setStyleSheet(QStringLiteral("background:%1;").arg(rgba(color::kDivider).name()));
    return line;
}

} // namespace

ProfilePanel::ProfilePanel(const ScreenContext& screen, Actions actions, QWidget* parent)
    : QWidget(parent)
    , m_screen(screen)
    , m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("profilePanel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Folds several changes into one rebuild. If the business and the sign-in state both change
    // before control returns to the event loop, the first sets the flag and the second returns
    // early. The delay also keeps the rebuild from running inside the emitter's signal.
    const auto queue = [this] {
        if (m_rebuildQueued) {
            return;
        }
        m_rebuildQueued = true;
        // Passing this as the context cancels the call if the panel is destroyed before it fires.
        QTimer::singleShot(0, this, [this] {
            // Cleared before the rebuild, so a change that arrives during it can queue another
            // instead of being lost.
            m_rebuildQueued = false;
            rebuild();
        });
    };
    if (m_screen.business != nullptr) {
        connect(m_screen.business, &BusinessState::changed, this, queue);
    }
    if (m_screen.auth != nullptr) {
        connect(m_screen.auth, &AuthState::changed, this, queue);
    }
    // The first build is immediate, so the accessors have their values as soon as the constructor
    // returns.
    rebuild();
}

// As of the last rebuild, like the letter and the name below: just after a state change it still
// gives the earlier text until the queued rebuild has run.
QString ProfilePanel::caption() const
{
    return m_caption;
}

QString ProfilePanel::avatarLetter() const
{
    return m_letter;
}

QString ProfilePanel::displayName() const
{
    return m_name;
}

QList<ShopEntry*> ProfilePanel::shopRows() const
{
    // Searches the current body rather than the panel, because a replaced body stays a child of
    // the panel until its deferred deletion. For an owner the result includes the closing "Maduka
    // yangu" row, which is a ShopEntry too; for a seller it is empty.
    return m_body != nullptr ? m_body->findChildren<ShopEntry*>()
                             : QList<ShopEntry*>(); // m_body is the current one
}

// Asks the body's layout directly, since wrapped text makes the height depend on the width. Before
// there is a body it falls back to the size hint.
int ProfilePanel::heightForWidth(int width) const
{
    return m_body != nullptr && m_body->layout() != nullptr ? m_body->layout()->totalHeightForWidth(width)
                                                            : sizeHint().height();
}

QWidget* ProfilePanel::infoRow(const QString& icon, const QString& text, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 4, 12, 4);
    layout->setSpacing(10);
    layout->addWidget(new ui::IconView(icon, 16, rgba(color::kFaintInk), row));
    auto* label = ui::textLabel(text, 13.5, QFont::Normal, color::kInk, row);
    // A long address wraps instead of widening the panel, which is why heightForWidth() matters.
    label->setWordWrap(true);
    layout->addWidget(label, 1);
    return row;
}

// Replaces the whole body, so widget pointers from before a rebuild must not be kept by callers.
// The panel and its outer layout stay.
void ProfilePanel::rebuild()
{
    if (m_body != nullptr) {
        // deleteLater() leaves the old body alive until the event loop gets to it. Hiding it at
        // once takes it out of the layout, so old and new are not seen together.
        m_body->hide();
        m_body->deleteLater();
    }
    // These two widgets are made under conditions further down. Without the reset they would still
    // point into the old body when, say, the address has become empty.
    m_edit = nullptr;
    m_addressRow = nullptr;
    m_body = new QWidget(this);
    layout()->addWidget(m_body);
    auto* column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    const BusinessState* business = m_screen.business;
    const AuthState* auth = m_screen.auth;
    // Without a sign-in state the viewer is treated as a seller, so the edit button and the shop
    // rows are left out.
    const bool owner = auth != nullptr && auth->isAdmin();
    const QString businessName = business != nullptr ? business->businessName() : QString();
    const QString userName
        = auth != nullptr && auth->currentUser() ? auth->currentUser()->ownerName : QString();
    // The business name stands in for a user without a name, so the header is blank only if both
    // are missing.
    m_name = userName.isEmpty() ? businessName : userName;
    m_letter = ui::avatarLetter(m_name, QStringLiteral("B"));
    // An empty id counts the same as no id: the main shop is active.
    const bool branchActive
        = business != nullptr && business->activeShopId() && !business->activeShopId()->isEmpty();
    // The seller's caption takes precedence, so a seller working in a branch sees "MUUZAJI WA" and
    // not "RURA".
    m_caption = !owner ? QStringLiteral("MUUZAJI WA")
                       : (branchActive ? QStringLiteral("RURA") : QStringLiteral("BIASHARA"));

    // Header.
    auto* header = new QHBoxLayout;
    header->setSpacing(14);
    auto* avatar = new ui::AvatarBadge(m_letter, kAvatar, m_body);
    avatar->setObjectName(QStringLiteral("profileAvatar"));
    header->addWidget(avatar);
    auto* who = new QVBoxLayout;
    who->setSpacing(6);
    auto* nameLabel = ui::textLabel(QString(), 17, QFont::Bold, color::kNavy, m_body);
    nameLabel->setObjectName(QStringLiteral("profileName"));
    // Cut to 260 px using the label's own font, which is why the label is created empty first. The
    // full name stays in the tooltip and in displayName().
    nameLabel->setText(nameLabel->fontMetrics().elidedText(m_name, Qt::ElideRight, 260));
    nameLabel->setToolTip(ui::plainToolTip(m_name));
    who->addWidget(nameLabel);
    auto* pill = new QWidget(m_body);
    pill->setObjectName(QStringLiteral("rolePill"));
    const QRgb roleInk = owner ? color::kDarkAmber : color::kSellerPurple;
    // The #rolePill selector keeps the background off the icon and label inside, which would
    // otherwise inherit it. HexArgb is needed because plain name() drops the alpha and would give
    // a solid fill.
    pill->setStyleSheet(QStringLiteral("#rolePill{background:%1;border-radius:10px;}")
                            .arg(QColor::fromRgba(color::withAlpha(roleInk, 30)).name(QColor::HexArgb)));
    auto* pillLayout = new QHBoxLayout(pill);
    pillLayout->setContentsMargins(8, 3, 10, 3);
    pillLayout->setSpacing(4);
    pillLayout->addWidget(
        new ui::IconView(owner ? QStringLiteral("workspace_premium") : QStringLiteral("person"), 14,
            rgba(owner ? color::kAmber : color::kSellerPurple), pill));
    auto* roleLabel = ui::textLabel(owner ? QStringLiteral("Admin · Mmiliki") : QStringLiteral("Muuzaji"), 12,
        QFont::DemiBold, roleInk, pill);
    roleLabel->setObjectName(QStringLiteral("roleLabel"));
    pillLayout->addWidget(roleLabel);
    auto* pillRow = new QHBoxLayout;
    pillRow->addWidget(pill);
    // The stretch takes the spare width, so the pill stays as wide as its content.
    pillRow->addStretch(1);
    who->addLayout(pillRow);
    header->addLayout(who, 1);
    column->addLayout(header);

    // The business card.
    auto* card = new QFrame(m_body);
    card->setObjectName(QStringLiteral("businessCard"));
    // Limited by object name for the same reason as the pill: a bare rule would draw a border
    // around the child widgets as well.
    card->setStyleSheet(QStringLiteral("#businessCard{border:1px solid %1;border-radius:14px;background:%2;}")
                            .arg(rgba(color::kDivider).name(), rgba(color::kWhite).name()));
    auto* cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(0, 10, 0, 8);
    cardColumn->setSpacing(4);
    auto* strip = new QHBoxLayout;
    strip->setContentsMargins(12, 0, 6, 4);
    strip->setSpacing(10);
    auto* tile = new QWidget(card);
    tile->setFixedSize(38, 38);
    tile->setStyleSheet(QStringLiteral("background:%1;border-radius:10px;").arg(rgba(color::kNavy).name()));
    auto* tileLayout = new QVBoxLayout(tile);
    tileLayout->setContentsMargins(0, 0, 0, 0);
    tileLayout->addWidget(
        new ui::IconView(QStringLiteral("storefront"), 20, rgba(color::kWhite), tile), 0, Qt::AlignCenter);
    strip->addWidget(tile, 0, Qt::AlignTop);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    auto* captionLabel = ui::textLabel(m_caption, 11, QFont::Bold, color::kMutedInk, card);
    captionLabel->setObjectName(QStringLiteral("businessCaption"));
    lines->addWidget(captionLabel);
    auto* businessLabel = ui::elidedLabel(businessName, 15, QFont::Bold, color::kNavy, card);
    businessLabel->setObjectName(QStringLiteral("businessName"));
    lines->addWidget(businessLabel);
    strip->addLayout(lines, 1);
    if (owner) {
        auto* edit = new ui::IconButton(QStringLiteral("edit"), rgba(color::kNavy), 20, card);
        edit->setObjectName(QStringLiteral("editProfile"));
        edit->setToolTip(QStringLiteral("Hariri taarifa za biashara"));
        connect(edit, &QAbstractButton::clicked, this, [this] {
            // Tested at the time of the click, because showProfileSheet() creates the panel with
            // no actions and sets them afterwards.
            if (m_actions.onEditProfile) {
                m_actions.onEditProfile();
            }
        });
        m_edit = edit;
        strip->addWidget(edit, 0, Qt::AlignTop);
    }
    cardColumn->addLayout(strip);
    cardColumn->addWidget(divider(card));
    // The phone row is added even when there is no number, whereas the address row below appears
    // only with an address.
    auto* phone = infoRow(
        QStringLiteral("phone"), business != nullptr ? business->businessPhoneDisplay() : QString(), card);
    phone->setObjectName(QStringLiteral("phoneRow"));
    cardColumn->addWidget(phone);
    if (business != nullptr && !business->businessAddress().isEmpty()) {
        m_addressRow = infoRow(QStringLiteral("location_on"), business->businessAddress(), card);
        m_addressRow->setObjectName(QStringLiteral("addressRow"));
        cardColumn->addWidget(m_addressRow);
    }
    // Sellers get no shop rows, so they are offered no way to change shop from this panel.
    if (owner) {
        cardColumn->addWidget(divider(card));
        auto* rows = new QVBoxLayout;
        rows->setContentsMargins(8, 0, 8, 0);
        rows->setSpacing(0);
        addShopRows(rows, card);
        cardColumn->addLayout(rows);
    }
    column->addWidget(card);

    // Sign-out.
    auto* logout = new QPushButton(QStringLiteral("Toka"), m_body);
    logout->setObjectName(QStringLiteral("profileLogout"));
    logout->setFixedHeight(kSignOutHeight);
    logout->setCursor(Qt::PointingHandCursor);
    logout->setStyleSheet(
        QStringLiteral("QPushButton{border:1.5px solid %1;border-radius:12px;background:white;"
                       "color:%2;font-weight:700;font-size:15px;}"
                       "QPushButton:hover{background:%3;}")
            .arg(rgba(color::kErrorLine).name(), rgba(color::kRed).name(), rgba(color::kErrorFill).name()));
    logout->setIcon(ui::icon(u"logout", rgba(color::kRed), 18));
    logout->setIconSize(QSize(18, 18));
    connect(logout, &QPushButton::clicked, this, [this] {
        if (m_actions.onLogout) {
            m_actions.onLogout();
        }
    });
    m_logout = logout;
    column->addWidget(logout);
    // A widget created inside a parent that is already visible starts hidden, so on later rebuilds
    // the new body has to be shown explicitly.
    m_body->show();
    // Tells whatever lays out the panel that its preferred height may have changed, for example
    // after an address was added.
    updateGeometry();
}

// Adds a row for each other shop up to a limit, then one that opens the shops page. It reads the
// list already cached and starts no request, so without a shop service just the last row appears.
void ProfilePanel::addShopRows(QVBoxLayout* layout, QWidget* parent)
{
    const std::optional<QString> active
        = m_screen.business != nullptr ? m_screen.business->activeShopId() : std::nullopt;
    const QList<ShopInfo> cached = m_screen.shops != nullptr ? m_screen.shops->cached() : QList<ShopInfo>();
    int shown = 0;
    for (const ShopInfo& shop : cached) {
        // Counts rows added and not shops looked at, so skipping the current shop does not use up
        // a place.
        if (shown >= kMaxOtherShops) {
            break;
        }
        if (isCurrentShop(shop, active)) {
            continue;
        }
        ShopEntry::Look look;
        look.avatarRadius = 15;
        look.height = 52;
        look.card = false;
        look.trailing = ShopEntry::Trailing::Swap;
        look.subtitle = shop.isMain ? QStringLiteral("Badilisha kwenda duka kuu")
                                    : QStringLiteral("Badilisha kwenda tawi hili");
        auto* row = new ShopEntry(shop, look, parent);
        // The shop is captured by value, because the list it comes from is gone once this method
        // returns.
        connect(row, &QAbstractButton::clicked, this, [this, shop] {
            if (m_actions.onSwitchShop) {
                m_actions.onSwitchShop(switchIdOf(shop));
            }
        });
        layout->addWidget(row);
        ++shown;
    }
    // Not a real shop: just a name for ShopEntry to display. Its click opens the shops page and
    // does not go through switchIdOf().
    ShopInfo page;
    page.name = QStringLiteral("Maduka yangu");
    ShopEntry::Look look;
    look.avatarRadius = 15;
    look.height = 52;
    look.card = false;
    look.addTile = true;
    look.trailing = ShopEntry::Trailing::Chevron;
    // With no other shop listed above, the row invites the owner to add a branch instead of
    // managing them.
    look.subtitle = shown > 0 ? QStringLiteral("Simamia matawi") : QStringLiteral("Ongeza tawi la duka lako");
    auto* row = new ShopEntry(page, look, parent);
    connect(row, &QAbstractButton::clicked, this, [this] {
        if (m_actions.onOpenShops) {
            m_actions.onOpenShops();
        }
    });
    layout->addWidget(row);
}

// dataText is taken by value because the coroutine still exists after the caller's own string may
// have gone; a reference could dangle.
QCoro::Task<bool> confirmLogout(QWidget* context, QString dataText)
{
    ui::MessageDialogSpec spec;
    spec.title = QStringLiteral("Toka kwenye App?");
    spec.text = QStringLiteral("Una uhakika unataka kutoka?\n\n") + dataText;
    spec.buttons = {{QStringLiteral("Ghairi"), false, ui::ButtonVariant::Text},
        {QStringLiteral("Toka"), true, ui::ButtonVariant::Danger}};
    auto asking = ui::showMessageDialog(context, spec);
    const ui::RouteResult answer = co_await std::move(asking);
    // Closing the dialog without choosing a button counts as staying signed in.
    co_return answer && answer->toBool();
}

void showProfileSheet(QWidget* context, const ScreenContext& screen)
{
    if (context == nullptr) {
        return;
    }
    // The panel's actions run after it closed, on the screen that opened it.
    QPointer<QWidget> opener(context);
    // Closes first, so that what follows does not open on top of the panel. The follow-up is a
    // separate function object with its own copies of the opener and the context, so it does not
    // rely on the panel surviving the close.
    auto closeAndRun = [](const QPointer<QWidget>& panel, const std::function<void()>& then) {
        if (panel) {
            ui::closeRoute(panel);
        }
        then();
    };
    // Created with empty actions because the callbacks need a pointer to the panel. They are
    // filled in by setActions() before it is shown.
    auto* panel = new ProfilePanel(screen, {});
    QPointer<QWidget> self(panel);
    ProfilePanel::Actions actions;
    // The captures copy the context, although it came in as a reference, so the callbacks stay
    // valid after this function returns. Each one checks the opener again, since that screen may
    // have gone while the panel was open.
    actions.onEditProfile = [=] {
        closeAndRun(self, [=] {
            if (opener) {
                showBusinessProfileSheet(opener, screen.business);
            }
        });
    };
    actions.onLogout = [=] {
        closeAndRun(self, [=] {
            if (opener) {
                SessionService* session = screen.session;
                SignOutConfirmation confirm = [session](QWidget* where) {
                    // The text is fetched when the question is asked, not when the panel opens, so
                    // it reflects the session at that moment. Without a session the fixed text is
                    // used.
                    return confirmLogout(where,
                        session != nullptr ? session->signOutDataText() : SessionService::kDataSafeText);
                };
                // The outcome is ignored here, because signOutAndLeave() is handed all it needs,
                // including the question to ask.
                launchDetached(
                    signOutAndLeave(opener, session, std::move(confirm)), [](bool) {},
                    QStringLiteral("Toka"));
            }
        });
    };
    actions.onOpenShops = [=] {
        closeAndRun(self, [=] {
            if (opener) {
                launchDetached(
                    openShopsPage(opener, screen), [] {}, QStringLiteral("openShopsPage"));
            }
        });
    };
    actions.onSwitchShop = [=](std::optional<QString> shopId) {
        closeAndRun(self, [=] {
            if (opener) {
                launchDetached(
                    switchToShop(opener, screen, shopId), [] {}, QStringLiteral("switchToShop"));
            }
        });
    };
    panel->setActions(std::move(actions));

    ui::PanelOverlayOptions options;
    options.placement = ui::topRightPlacement(
        kPanelWidth, kWideTop, kNarrowTop, kSideMargin, kBottomMargin, ui::breakpoint::kPanel);
    // Runs detached, so this function returns while the panel is still open. The route's result is
    // not needed, as the callbacks do the work.
    launchDetached(
        ui::showPanelOverlay(context, panel, options), [](const ui::RouteResult&) {},
        QStringLiteral("showProfileSheet"));
}

} // namespace tendaro::shops
