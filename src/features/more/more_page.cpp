/*
 * Shows the More menu as a phone list or as desktop panes and carries out what its entries ask
 * for. A change of the business or sign-in state, or a window crossing the side bar width, starts
 * a refresh: facts() takes a snapshot of rights and counts, phoneItems() turns it into entries,
 * and the helpers at the top draw these as tiles and rows. A tap then leads to go(), which pushes
 * a named page, or to runAction(), which opens a sheet, a link, WhatsApp or the about page. Only
 * the layout on show is kept current.
 */
#include "features/more/more_page.h"

#include "core/services/session_service.h"
#include "core/services/settings.h"
#include "core/services/shop_service.h"
#include "core/services/whatsapp_service.h"
#include "core/state/auth_state.h"
#include "core/state/business_state.h"
#include "core/state/detached.h"
#include "core/theme/assets.h"
#include "core/theme/colors.h"
#include "core/widgets/buttons.h"
#include "core/widgets/dialogs.h"
#include "core/widgets/icon_view.h"
#include "core/widgets/labels.h"
#include "core/widgets/lifetime_guard.h"
#include "core/widgets/navigator.h"
#include "core/widgets/responsive.h"
#include "core/widgets/snack_bar.h"
#include "core/widgets/surfaces.h"
#include "core/widgets/tap_frame.h"
#include "features/common/business_profile_sheet.h"
#include "features/common/sign_out_flow.h"
#include "features/more/desktop_more.h"
#include "features/more/more_parts.h"
#include "features/more/update_page.h"
#include "platform/platform_services.h"
#include "widgets/avatar_badge.h"
#include "widgets/tendaro_logo.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace tendaro::more {

using namespace tendaro::ui;

namespace {

constexpr qreal kTileAspect = 1.45;
constexpr int kGridGap = 12;

// The style rule is bound to the object name, so it paints the card alone and not the frames and
// labels inside it. Giving the card another name afterwards would make the selector miss, and
// background and border would be lost.
void styleCard(QFrame* card, const QString& name)
{
    card->setObjectName(name);
    card->setStyleSheet(QStringLiteral("#%1 { background: %2; border: 1px solid %3; border-radius: 14px; }")
                            .arg(name, color::css(color::kWhite), color::css(color::kDivider)));
}

// Two tiles a row, each 1.45 times as wide as high.
class QuickGrid : public QWidget
{
public:
    explicit QuickGrid(QWidget* parent = nullptr)
        : QWidget(parent)
        , m_grid(new QGridLayout(this))
    {
        m_grid->setContentsMargins(0, 0, 0, 0);
        m_grid->setSpacing(kGridGap);
    }
    void add(QWidget* tile)
    {
        // Tiles fill the grid row by row from the count so far: the fifth tile has n = 4 and lands
        // in row 2, column 0. The tile must also go into m_tiles, because resizeEvent() sets the
        // heights from that list.
        const int n = static_cast<int>(m_tiles.size());
        m_grid->addWidget(tile, n / 2, n % 2);
        m_tiles.append(tile);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        // Rounds up, so an odd last tile gets a row of its own: three tiles at width 360 make 2
        // rows and 2 * 120 + 12 = 252 px. With no tiles the result is 0, as qMax keeps the number
        // of gaps from going negative.
        const int rows = (static_cast<int>(m_tiles.size()) + 1) / 2;
        return rows * tileHeight(width) + qMax(0, rows - 1) * kGridGap;
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        // The grid layout would size the tiles by their content, so the height that keeps the
        // aspect is fixed again at each new width.
        for (QWidget* tile : m_tiles) {
            tile->setFixedHeight(tileHeight(width()));
        }
        // The scrolling column asks for a height, not for one at a width.
        setMinimumHeight(heightForWidth(width()));
    }

private:
    // Takes the width of the whole grid, not of one tile: the single gap comes off first and the
    // rest is halved. A grid 360 px wide has tiles of 174 px, and 174 / 1.45 gives a height of 120
    // px. This counts on the grid's margins being zero.
    static int tileHeight(int width) { return qRound(((width - kGridGap) / 2.0) / kTileAspect); }
    QGridLayout* m_grid;
    QList<QWidget*> m_tiles;
};

QWidget* quickTile(const MoreItem& item, std::function<void()> onTap)
{
    auto* tile = new TapFrame(std::move(onTap));
    styleCard(tile, QStringLiteral("quickTile"));
    tile->setAccessibleName(item.title);
    tile->setProperty("entryKey", item.key);
    auto* layout = new QVBoxLayout(tile);
    layout->setContentsMargins(14, 14, 14, 12);
    layout->setSpacing(6);
    layout->addWidget(tintedIcon(item.icon, item.tint, 40));
    layout->addStretch(1);
    layout->addWidget(textLabel(item.title, 15, QFont::Bold, color::kNavy));
    QLabel* subtitle = textLabel(item.subtitle, 12, QFont::Normal, color::kMutedInk);
    subtitle->setObjectName(QStringLiteral("entrySubtitle"));
    // An explicit minimum replaces the label's own, which can be as wide as its text. Without it a
    // long subtitle could force its column wider than half the grid.
    subtitle->setMinimumWidth(10);
    layout->addWidget(subtitle);
    return tile;
}

// `external` only picks the mark at the right end. What a tap does rests wholly with `onTap`, so
// the caller has to choose the two to match.
QWidget* settingsRow(const MoreItem& item, bool external, std::function<void()> onTap)
{
    auto* row = new TapFrame(std::move(onTap));
    row->setObjectName(QStringLiteral("settingsRow"));
    row->setAccessibleName(item.title);
    row->setProperty("entryKey", item.key);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(14, 10, 14, 10);
    layout->setSpacing(12);
    // The entry with this key gets the WhatsApp picture instead of a drawn icon. A picture that
    // cannot be loaded is a null pixmap, and the row then falls back to the entry's own icon like
    // the other rows.
    const QPixmap picture = item.key == QLatin1String("msaada")
        ? QPixmap(assetPath(QStringLiteral("assets/whatsapp.png")))
        : QPixmap();
    if (!picture.isNull()) {
        auto* label = new QLabel;
        label->setPixmap(picture.scaled(36, 36, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        layout->addWidget(label);
    } else {
        layout->addWidget(tintedIcon(item.icon, item.tint, 36));
    }
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(textLabel(item.title, 14, QFont::DemiBold, color::kInk));
    // An empty label would still take the height of a line and push the title off the middle of
    // the row.
    if (!item.subtitle.isEmpty()) {
        QLabel* subtitle = textLabel(item.subtitle, 12, QFont::Normal, color::kMutedInk);
        subtitle->setObjectName(QStringLiteral("entrySubtitle"));
        subtitle->setMinimumWidth(10);
        texts->addWidget(subtitle);
    }
    layout->addLayout(texts, 1);
    layout->addWidget(new IconView(external ? QStringLiteral("open_in_new") : QStringLiteral("chevron_right"),
        external ? 16 : 20, QColor::fromRgba(color::kFaintInk)));
    return row;
}

QFrame* rowDivider()
{
    auto* line = new QFrame;
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1;").arg(color::css(color::kDivider)));
    return line;
}

} // namespace

// Builds what stays for the life of the page: the stack, the top bar and the empty scrolling
// column. The entries come from applyLayout(), which has to run last because it uses m_stack,
// m_phone and m_phoneBody.
MorePage::MorePage(const ScreenContext& context, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("morePage"));
    fillBackground(this, color::kPageBackground);
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);

    m_phone = new QWidget;
    m_phone->setObjectName(QStringLiteral("phoneMore"));
    auto* phoneLayout = new QVBoxLayout(m_phone);
    phoneLayout->setContentsMargins(0, 0, 0, 0);
    phoneLayout->setSpacing(0);
    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("moreBar"));
    fillBackground(bar, color::kWhite);
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(16, 8, 8, 8);
    barLayout->addWidget(makeFullLogo(34));
    barLayout->addStretch(1);
    auto* help = new IconButton(QStringLiteral("help_outline"), QColor::fromRgba(color::kNavy));
    help->setObjectName(QStringLiteral("moreHelp"));
    help->setToolTip(QStringLiteral("Msaada"));
    connect(help, &QAbstractButton::clicked, this, [this] {
        launchDetached(
            openWhatsApp(this), [] {}, QStringLiteral("MorePage help"));
    });
    barLayout->addWidget(help);
    phoneLayout->addWidget(bar);
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget;
    fillBackground(body, color::kPageBackground);
    m_phoneBody = new QVBoxLayout(body);
    m_phoneBody->setContentsMargins(16, 12, 16, 24);
    m_phoneBody->setSpacing(10);
    scroll->setWidget(body);
    phoneLayout->addWidget(scroll, 1);
    m_stack->addWidget(m_phone);

    m_breakpoints = new BreakpointWatcher(this, {breakpoint::kSideBar});
    connect(m_breakpoints, &BreakpointWatcher::bandChanged, this, &MorePage::applyLayout);
    // Refreshes the layout on show and leaves the other alone. While the desktop panes exist the
    // phone list goes stale, which does no harm because applyLayout() rebuilds it when the window
    // gets narrow.
    auto refresh = [this] {
        if (m_desktop) {
            m_desktop->rebuild();
        } else {
            rebuildPhone();
        }
    };
    if (m_context.business != nullptr) {
        connect(m_context.business, &BusinessState::changed, this, refresh);
    }
    if (m_context.auth != nullptr) {
        connect(m_context.auth, &AuthState::changed, this, refresh);
    }
    applyLayout();
}

// Reads everything anew on each call and stores nothing. A missing part of the context gives the
// least value: no owner rights, SellerPermissions::none(), a count of 0, and the default settings
// for the texts.
MoreFacts MorePage::facts() const
{
    MoreFacts f;
    const AuthState* auth = m_context.auth;
    f.owner = auth != nullptr && auth->isAdmin();
    f.permissions = auth != nullptr && auth->currentUser() ? auth->currentUser()->permissions
                                                           : SellerPermissions::none();
    if (const BusinessState* b = m_context.business) {
        f.customers = b->customers().size();
        f.suppliers = b->suppliers().size();
        f.losses = b->stockLosses().size();
    }
    f.sellers = auth != nullptr ? auth->sellers().size() : 0;
    f.shops = m_context.shops != nullptr ? m_context.shops->cached().size() : 0;
    const Settings settings = m_context.settings ? *m_context.settings : Settings::defaults();
    f.supportDisplay = settings.supportNumberDisplay();
    f.siteUrl = settings.siteUrl();
    f.tagline = settings.tagline();
    return f;
}

// Supplies the name in the question of confirmLogout(). It is taken as stored, while the user card
// trims it and has its own word for a blank one.
QString MorePage::signOutName() const
{
    if (m_context.auth != nullptr && m_context.auth->currentUser()) {
        return m_context.auth->currentUser()->ownerName;
    }
    return QStringLiteral("Admin");
}

// Brings the stack in line with the window width. Wide without panes creates them; wide with panes
// changes nothing, so what is open in them stays; narrow drops them and rebuilds the phone list,
// which had no updates in the meantime.
void MorePage::applyLayout()
{
    const bool wide = isAtLeast(this, breakpoint::kSideBar);
    if (wide && !m_desktop) {
        m_desktop = new DesktopMore(this);
        m_stack->addWidget(m_desktop);
        m_stack->setCurrentWidget(m_desktop);
    } else if (!wide) {
        // The right pane's pages and the mark go with the wide layout.
        if (m_desktop) {
            m_stack->removeWidget(m_desktop);
            m_desktop->hide();
            m_desktop->deleteLater();
            // deleteLater() destroys the panes only once the event loop runs again, and until then
            // the QPointer would still point at them. Clearing it here makes desktop() and the
            // refresh handler see the phone layout at once.
            m_desktop = nullptr;
        }
        m_stack->setCurrentWidget(m_phone);
        rebuildPhone();
    }
}

void MorePage::rebuildPhone()
{
    while (QLayoutItem* item = m_phoneBody->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    // One snapshot serves the whole pass, so the role line and the sections are decided by the
    // same rights and counts.
    const MoreFacts f = facts();
    const BusinessState* business = m_context.business;

    QLabel* name
        = textLabel(business ? business->businessName() : QString(), 13, QFont::Normal, color::kMutedInk);
    name->setObjectName(QStringLiteral("moreBusinessName"));
    m_phoneBody->addWidget(name);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(10);
    titleRow->addWidget(textLabel(QStringLiteral("Zaidi"), 26, QFont::Bold, color::kNavy));
    // Without a business, or with a blank type, the chip is null and the title stands alone.
    if (QWidget* chip = makeTdrTypeChip(business ? business->tdrType() : QString())) {
        titleRow->addWidget(chip, 0, Qt::AlignVCenter);
    }
    titleRow->addStretch(1);
    m_phoneBody->addLayout(titleRow);

    // The user card.
    auto* user = new QFrame;
    styleCard(user, QStringLiteral("userCard"));
    auto* userLayout = new QHBoxLayout(user);
    userLayout->setContentsMargins(14, 12, 14, 12);
    userLayout->setSpacing(12);
    // A copy of the user, empty when nobody is signed in. The card then reads "Mtumiaji" and has
    // no role line; a user whose name is only spaces reads the same but keeps the role line.
    const std::optional<AppUser> current = m_context.auth ? m_context.auth->currentUser() : std::nullopt;
    const QString userName = current ? current->ownerName.trimmed() : QString();
    userLayout->addWidget(new AvatarBadge(avatarLetter(userName, QStringLiteral("?")), 48));
    auto* userTexts = new QVBoxLayout;
    userTexts->setSpacing(2);
    QLabel* userLine = textLabel(
        userName.isEmpty() ? QStringLiteral("Mtumiaji") : userName, 15, QFont::Bold, color::kNavy);
    userLine->setObjectName(QStringLiteral("userName"));
    userTexts->addWidget(userLine);
    if (current) {
        QLabel* role = textLabel(f.owner ? QStringLiteral("Admin \u00b7 Mmiliki")
                                         : QStringLiteral("Muuzaji \u00b7 @") + current->username,
            12, QFont::Normal, color::kMutedInk);
        role->setObjectName(QStringLiteral("userRole"));
        userTexts->addWidget(role);
    }
    userLayout->addLayout(userTexts, 1);
    QPushButton* out = makeButton(QStringLiteral("Toka"), ButtonVariant::Outlined, QStringLiteral("logout"));
    out->setObjectName(QStringLiteral("userCardSignOut"));
    connect(out, &QPushButton::clicked, this, [this] {
        launchDetached(
            confirmLogout(this), [] {}, QStringLiteral("MorePage sign-out"));
    });
    userLayout->addWidget(out);
    m_phoneBody->addWidget(user);

    const QList<MoreItem> quick = phoneItems(PhoneSection::quick, f);
    // When the facts allow none of these entries the heading goes with the grid. The two sections
    // below show their headings in either case.
    if (!quick.isEmpty()) {
        m_phoneBody->addSpacing(6);
        m_phoneBody->addWidget(sectionLabel(QStringLiteral("Biashara")));
        auto* grid = new QuickGrid;
        grid->setObjectName(QStringLiteral("quickGrid"));
        for (const MoreItem& item : quick) {
            // The route is copied into the handler, because `item` refers into a list that ends
            // with this function while the tile lives on. The entry's action is not looked at
            // here, so an entry of this section needs a route.
            grid->add(quickTile(item, [this, route = item.route] { go(route); }));
        }
        m_phoneBody->addWidget(grid);
    }

    m_phoneBody->addSpacing(6);
    m_phoneBody->addWidget(sectionLabel(QStringLiteral("Zana")));
    for (const MoreItem& item : phoneItems(PhoneSection::tools, f)) {
        QWidget* card = settingsRow(item, false, [this, route = item.route] { go(route); });
        card->setObjectName(QStringLiteral("rowCard"));
        // settingsRow() returns its TapFrame as a plain QWidget; the cast holds only as long as
        // the row is built from a QFrame class.
        styleCard(static_cast<QFrame*>(card), QStringLiteral("rowCard"));
        m_phoneBody->addWidget(card);
    }

    m_phoneBody->addSpacing(6);
    m_phoneBody->addWidget(sectionLabel(QStringLiteral("Mipangilio")));
    auto* settings = new QFrame;
    styleCard(settings, QStringLiteral("settingsCard"));
    auto* settingsLayout = new QVBoxLayout(settings);
    settingsLayout->setContentsMargins(0, 4, 0, 4);
    settingsLayout->setSpacing(0);
    bool first = true;
    for (const MoreItem& item : phoneItems(PhoneSection::settings, f)) {
        // Dividers go between rows only: three rows get two lines, and the card's own border
        // closes the ends.
        if (!first) {
            settingsLayout->addWidget(rowDivider());
        }
        first = false;
        // These two lead out of the app, so their rows get the outward mark instead of the
        // chevron.
        const bool external
            = item.action == MoreAction::openPrivacy || item.action == MoreAction::openWhatsApp;
        settingsLayout->addWidget(settingsRow(item, external, [this, item] {
            // An empty route is what marks an entry as an action. If both were set, the route
            // would win.
            if (item.route.isEmpty()) {
                runAction(item.action, this);
            } else {
                go(item.route);
            }
        }));
    }
    m_phoneBody->addWidget(settings);

    QPushButton* leave
        = makeButton(QStringLiteral("Toka kwenye App"), ButtonVariant::Outlined, QStringLiteral("logout"));
    leave->setObjectName(QStringLiteral("moreSignOut"));
    leave->setFixedHeight(48);
    leave->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; border: 1px solid %1; border-radius: 12px; }")
            .arg(color::css(color::kRed)));
    connect(leave, &QPushButton::clicked, this, [this] {
        launchDetached(
            confirmLogout(this), [] {}, QStringLiteral("MorePage sign-out"));
    });
    m_phoneBody->addSpacing(8);
    m_phoneBody->addWidget(leave);
    m_phoneBody->addStretch(1);
}

// The name serves twice: the navigator finds the page by it, and the pushed route carries it in
// its settings. It has to be registered first, as registerMoreRoutes() does for this area. With no
// navigator around the page the call does nothing.
void MorePage::go(const QString& route)
{
    if (Navigator* navigator = Navigator::of(this)) {
        launchDetached(
            navigator->pushNamed(route, RouteSettings{.name = route}), [](const RouteResult&) {},
            QStringLiteral("MorePage go"));
    }
}

// Sheets, messages and the navigator lookup start from `where`, so a call from the desktop panes
// stays with them. The waiting actions are launched detached, and this returns before they have
// finished. The switch has no default, so a compiler that checks enum switches can report a new
// MoreAction left out here.
void MorePage::runAction(MoreAction action, QWidget* where)
{
    switch (action) {
    case MoreAction::businessProfile:
        showBusinessProfileSheet(where, m_context.business);
        break;
    case MoreAction::openWhatsApp:
        launchDetached(
            openWhatsApp(where), [] {}, QStringLiteral("MorePage WhatsApp"));
        break;
    case MoreAction::openPrivacy:
        launchDetached(
            openUrl(where), [] {}, QStringLiteral("MorePage privacy"));
        break;
    case MoreAction::showAbout:
        showAbout(where);
        break;
    case MoreAction::none:
        break;
    }
}

void MorePage::showAbout(QWidget* where)
{
    // The root navigator is used here, unlike in go(), which takes the nearest one. The page is
    // created only once a navigator is found, so no page is left without an owner.
    if (Navigator* root = Navigator::rootOf(where)) {
        launchDetached(
            root->push(new UpdatePage(m_context, std::nullopt, false),
                RouteSettings{.name = UpdatePage::routeName()}),
            [](const RouteResult&) {}, QStringLiteral("MorePage about"));
    }
}

// Opens the privacy page named in the settings. A missing launcher, a refused launch and an
// exception each leave `opened` false and end in the same message.
QCoro::Task<> MorePage::openUrl(QWidget* where)
{
    LifetimeGuard guard(where);
    const Settings settings = m_context.settings ? *m_context.settings : Settings::defaults();
    const QUrl address(settings.privacyPageUrl());
    platform::UrlLauncher* launcher = m_context.platform ? m_context.platform->urlLauncher : nullptr;
    bool opened = false;
    try {
        opened = launcher != nullptr && launcher->launch(address);
    } catch (const std::exception& e) {
        debugLog(QStringLiteral("launchUrl(") + address.toString() + QStringLiteral("): ")
            + QString::fromUtf8(e.what()));
    }
    if (!opened && guard) {
        showSnackBar(guard.get(), QStringLiteral("Imeshindwa kufungua. Jaribu tena."));
    }
    // Nothing is awaited above, so this statement is what makes the function a coroutine. Without
    // it the body would be a plain function that returns no task.
    co_return;
}

QCoro::Task<> MorePage::openWhatsApp(QWidget* where)
{
    LifetimeGuard guard(where);
    // The page or the panes may be closed during this wait, so `where` is reached only through the
    // guard afterwards. facts() reads this page too, which needs `where` to be the page or a child
    // of it, since a child does not outlive its parent.
    const bool opened = co_await WhatsAppService::open(QStringLiteral("Habari Tendaro, naomba msaada."));
    if (!opened && guard) {
        showSnackBar(guard.get(),
            QStringLiteral("Imeshindwa kufungua WhatsApp. Piga ") + facts().supportDisplay
                + QLatin1Char('.'));
    }
}

QCoro::Task<> MorePage::confirmLogout(QWidget* where)
{
    const QString name = signOutName();
    // Said as it stands now: safe in the cloud, or what is not yet there.
    const QString dataText
        = m_context.session != nullptr ? m_context.session->signOutDataText() : SessionService::kDataSafeText;
    // A coroutine lambda keeps its captures in the closure and not in the coroutine's frame, so
    // the closure has to live until the answer has come. Name and data text are copied in, and the
    // question keeps its words if the state changes meanwhile.
    SignOutConfirmation ask = [name, dataText](QWidget* context) -> QCoro::Task<bool> {
        MessageDialogSpec spec;
        spec.title = QStringLiteral("Toka kwenye App?");
        // One arg() call fills both places in a single pass. Chained calls would take a "%2"
        // inside a user's name for a place to fill.
        spec.text = QStringLiteral("Unataka kutoka kama %1?\n\n%2").arg(name, dataText);
        spec.buttons = {{QStringLiteral("Ghairi"), false, ButtonVariant::Text},
            {QStringLiteral("Toka"), true, ButtonVariant::Danger}};
        const RouteResult answer = co_await showMessageDialog(context, spec);
        // An empty answer counts as no, just like the false that "Ghairi" gives.
        co_return answer && answer->toBool();
    };
    // The flow signs out from the still-shown More screen, not from the
    // dialog that has just closed.
    co_await signOutAndLeave(QPointer<QWidget>(where), m_context.session, std::move(ask));
}

} // namespace tendaro::more
