#include "features/shops/shop_switcher.h"

#include "core/services/firestore_service.h"
#include "core/services/main_shop_name.h"
#include "core/services/notification_service.h"
#include "core/state/detached.h"
#include "core/theme/colors.h"
#include "core/theme/metrics.h"
#include "core/theme/theme.h"
#include "core/widgets/bottom_sheet.h"
#include "core/widgets/buttons.h"
#include "core/widgets/dialogs.h"
#include "core/widgets/icon_view.h"
#include "core/widgets/labels.h"
#include "core/widgets/navigator.h"
#include "core/widgets/progress_ring.h"
#include "core/widgets/responsive.h"
#include "features/common/named_pages.h"
#include "features/shops/shops_page.h"
#include "widgets/avatar_badge.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tendaro::shops {

namespace color = ui::color;

namespace {

constexpr int kDialogMaxWidth = 440;
constexpr int kDialogMaxHeight = 560;
constexpr int kDialogRadius = 20;
constexpr int kSheetRadius = 22;
constexpr int kManageHeight = 50;
constexpr int kChipHeight = 44;
constexpr int kChipMaxWidth = 520;

QColor rgba(QRgb value)
{
    return QColor::fromRgba(value);
}

// The "Inafungua duka..." failure, after the restart has been asked for.
const QString kSwitchFailed = QStringLiteral("Imeshindikana kufungua duka. Jaribu tena.");

QCoro::Task<LedgerResult> ledgerSwitch(QPointer<BusinessState> business, std::optional<QString> id)
{
    if (!business) {
        co_return tl::make_unexpected(QStringLiteral("no ledger"));
    }
    auto switching = business->switchShop(std::move(id));
    co_return co_await std::move(switching);
}

QCoro::Task<AuthResult> accountsSwitch(QPointer<AuthState> auth, std::optional<QString> id)
{
    if (!auth) {
        co_return AuthResult{};
    }
    auto switching = auth->switchShop(std::move(id));
    co_return co_await std::move(switching);
}

} // namespace

bool ownerHasBranches(const BusinessState& business, const ShopService* shops)
{
    if (business.activeShopId() && !business.activeShopId()->isEmpty()) {
        return true;
    }
    return shops != nullptr && shops->cached().size() > 1;
}

bool shopChipWanted(const ScreenContext& screen)
{
    return screen.auth != nullptr && screen.auth->isAdmin() && screen.business != nullptr
        && ownerHasBranches(*screen.business, screen.shops);
}

bool isCurrentShop(const ShopInfo& shop, const std::optional<QString>& activeShopId)
{
    const bool branchActive = activeShopId && !activeShopId->isEmpty();
    return shop.isMain ? !branchActive : (branchActive && shop.id == *activeShopId);
}

std::optional<QString> switchIdOf(const ShopInfo& shop)
{
    return shop.isMain ? std::nullopt : std::optional<QString>(shop.id);
}

QCoro::Task<void> switchToShop(
    QPointer<QWidget> context, ScreenContext screen, std::optional<QString> shopId, ShopSwitchSteps steps)
{
    if (!context || screen.business == nullptr) {
        co_return;
    }
    QPointer<BusinessState> business(screen.business);
    QPointer<AuthState> auth(screen.auth);
    QPointer<ui::Navigator> root(ui::Navigator::rootOf(context));
    QWidget* where = root ? static_cast<QWidget*>(root.data()) : context.data();
    ui::ProgressDialogHandle progress = ui::showProgressDialog(where, QStringLiteral("Inafungua duka..."));

    if (screen.firestore != nullptr) {
        launchDetached(
            screen.firestore->flushPending(), [] {}, QStringLiteral("switchToShop flushPending"));
    }
    if (!steps.ledger) {
        steps.ledger
            = [business](std::optional<QString> id) { return ledgerSwitch(business, std::move(id)); };
    }
    if (!steps.accounts) {
        steps.accounts = [auth](std::optional<QString> id) { return accountsSwitch(auth, std::move(id)); };
    }

    const std::optional<QString> previous = business->activeShopId();
    bool failed = false;
    QString failure = kSwitchFailed;
    auto ledgerStep = steps.ledger(shopId);
    const LedgerResult ledger = co_await std::move(ledgerStep);
    if (!ledger) {
        failed = true;
        if (ledger.error() == BusinessState::storageErrorText()) {
            failure = ledger.error();
        }
        debugLog(QStringLiteral("switchToShop: ") + ledger.error());
    } else {
        auto accountsStep = steps.accounts(shopId);
        const AuthResult accounts = co_await std::move(accountsStep);
        if (!accounts) {
            failed = true;
            debugLog(QStringLiteral("switchToShop: ") + accounts.error());
            // The accounts stayed where they were: so does the ledger.
            auto back = steps.ledger(previous);
            const LedgerResult backResult = co_await std::move(back);
            if (!backResult) {
                debugLog(QStringLiteral("switchToShop: back: ") + backResult.error());
            }
        }
    }

    progress.close();
    if (!root) {
        co_return;
    }
    if (failed) {
        NotificationService::show(root, failure, NotificationType::error);
    }
    replaceAllWithSplash(root);
}

QCoro::Task<void> openShopsPage(QPointer<QWidget> context, ScreenContext screen)
{
    QPointer<ui::Navigator> root(ui::Navigator::rootOf(context));
    if (!root) {
        co_return;
    }
    auto pushing = root->push(new ShopsPage(screen), {.name = QStringLiteral("/shops")});
    co_await std::move(pushing);
}

// ---- ShopEntry ------------------------------------------------------------------------

ShopEntry::ShopEntry(const ShopInfo& shop, Look look, QWidget* parent)
    : QAbstractButton(parent)
    , m_shop(shop)
    , m_look(std::move(look))
{
    setCursor(Qt::PointingHandCursor);
    setObjectName(m_look.addTile ? QStringLiteral("shopsPageRow") : QStringLiteral("shopEntry"));
    setText(m_shop.name);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QString ShopEntry::letter() const
{
    return ui::avatarLetter(m_shop.name, QStringLiteral("D"));
}

QSize ShopEntry::sizeHint() const
{
    return QSize(240, m_look.height);
}

void ShopEntry::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QRectF box = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    if (m_look.card) {
        QPainterPath card;
        card.addRoundedRect(box, 14, 14);
        p.fillPath(card, rgba(m_look.current && m_look.tinted ? color::kNavyTint : color::kWhite));
        p.setPen(QPen(rgba(m_look.current ? color::kNavy : color::kDivider), m_look.current ? 1.5 : 1.0));
        p.drawPath(card);
    } else if (underMouse()) {
        p.fillRect(rect(), rgba(color::kSideBarHover));
    }

    const int pad = m_look.card ? 14 : 4;
    const int r = m_look.avatarRadius;
    const QRectF avatar(pad, (height() - 2.0 * r) / 2.0, 2.0 * r, 2.0 * r);
    if (m_look.addTile) {
        QPainterPath tile;
        tile.addRoundedRect(avatar, 8, 8);
        p.fillPath(tile, rgba(color::kNavyTint));
        ui::paintIcon(p, avatar, QStringLiteral("add_business"), r * 1.1, rgba(color::kNavy));
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(rgba(m_shop.isMain ? color::kNavy : color::kAmber));
        p.drawEllipse(avatar);
        p.setPen(rgba(m_shop.isMain ? color::kWhite : color::kNavy));
        p.setFont(ui::styleFont(r * 0.85, QFont::Bold));
        p.drawText(avatar, Qt::AlignCenter, letter());
    }

    int trailingWidth = 0;
    const QRectF right(width() - pad - 24, 0, 24, height());
    switch (m_look.trailing) {
    case Trailing::None:
        break;
    case Trailing::Check:
        ui::paintIcon(p, right, QStringLiteral("check_circle"), 22, rgba(color::kNavy));
        trailingWidth = 30;
        break;
    case Trailing::Swap:
        ui::paintIcon(p, right, QStringLiteral("swap_horiz"), 20, rgba(color::kFaintInk));
        trailingWidth = 30;
        break;
    case Trailing::Chevron:
        ui::paintIcon(p, right, QStringLiteral("chevron_right"), 22, rgba(color::kFaintInk));
        trailingWidth = 30;
        break;
    case Trailing::HerePill: {
        const QFont font = ui::styleFont(12, QFont::Bold);
        const int w = QFontMetrics(font).horizontalAdvance(QStringLiteral("Uko hapa")) + 20;
        const QRectF pill(width() - pad - w, (height() - 24) / 2.0, w, 24);
        QPainterPath path;
        path.addRoundedRect(pill, 12, 12);
        p.fillPath(path, rgba(color::kSuccessTint));
        p.setPen(rgba(color::kMoneyGreen));
        p.setFont(font);
        p.drawText(pill, Qt::AlignCenter, QStringLiteral("Uko hapa"));
        trailingWidth = w + 8;
        break;
    }
    case Trailing::OpenWord: {
        const QFont font = ui::styleFont(14, QFont::Bold);
        const int w = QFontMetrics(font).horizontalAdvance(QStringLiteral("Fungua"));
        p.setPen(rgba(color::kNavy));
        p.setFont(font);
        p.drawText(QRectF(width() - pad - w, 0, w, height()), Qt::AlignVCenter | Qt::AlignRight,
            QStringLiteral("Fungua"));
        trailingWidth = w + 8;
        break;
    }
    }

    const qreal textLeft = avatar.right() + 12;
    const qreal textWidth = std::max<qreal>(10, width() - pad - trailingWidth - textLeft);
    const QFont nameFont = ui::styleFont(15, QFont::Bold);
    const QFont subFont = ui::styleFont(12.5, QFont::Normal);
    const QFontMetrics nameMetrics(nameFont);
    const QFontMetrics subMetrics(subFont);
    QString name = m_shop.name;
    int lines = 1;
    if (m_look.nameLines > 1 && nameMetrics.horizontalAdvance(name) > textWidth) {
        lines = 2;
    }
    const qreal nameHeight = nameMetrics.height() * lines;
    const qreal block = nameHeight + (m_look.subtitle.isEmpty() ? 0 : subMetrics.height() + 2);
    qreal y = (height() - block) / 2.0;
    p.setPen(rgba(color::kNavy));
    p.setFont(nameFont);
    if (lines == 1) {
        p.drawText(QRectF(textLeft, y, textWidth, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
            nameMetrics.elidedText(name, Qt::ElideRight, qRound(textWidth)));
    } else {
        // Two lines: break where the first line fills, elide the rest.
        int cut = name.size();
        while (cut > 1 && nameMetrics.horizontalAdvance(name.left(cut)) > textWidth) {
            --cut;
        }
        const int space = name.lastIndexOf(u' ', cut);
        if (space > 0) {
            cut = space;
        }
        p.drawText(QRectF(textLeft, y, textWidth, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
            name.left(cut).trimmed());
        p.drawText(QRectF(textLeft, y + nameMetrics.height(), textWidth, nameMetrics.height()),
            Qt::AlignLeft | Qt::AlignVCenter,
            nameMetrics.elidedText(name.mid(cut).trimmed(), Qt::ElideRight, qRound(textWidth)));
    }
    y += nameHeight + 2;
    if (!m_look.subtitle.isEmpty()) {
        p.setPen(rgba(color::kMutedInk));
        p.setFont(subFont);
        p.drawText(QRectF(textLeft, y, textWidth, subMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
            subMetrics.elidedText(m_look.subtitle, Qt::ElideRight, qRound(textWidth)));
    }
}

// ---- ShopSheet ------------------------------------------------------------------------

ShopSheet::ShopSheet(const ScreenContext& screen, bool asDialog, QWidget* opener, QWidget* parent)
    : QWidget(parent)
    , m_screen(screen)
    , m_asDialog(asDialog)
    , m_root(ui::Navigator::rootOf(opener))
{
    setObjectName(QStringLiteral("shopSheet"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, asDialog ? 20 : 10, 16, 16);
    column->setSpacing(6);
    if (!asDialog) {
        auto* handle = new QWidget(this);
        handle->setObjectName(QStringLiteral("shopSheetHandle"));
        handle->setFixedSize(ui::size::kHandleWidth, ui::size::kHandleHeight);
        handle->setStyleSheet(
            QStringLiteral("background:%1;border-radius:2px;").arg(rgba(color::kHandle).name()));
        column->addWidget(handle, 0, Qt::AlignHCenter);
        column->addSpacing(8);
    }
    column->addWidget(ui::textLabel(QStringLiteral("Maduka yako"), 18, QFont::Bold, color::kNavy, this));
    column->addWidget(ui::textLabel(
        QStringLiteral("Kila duka lina data yake peke yake."), 13, QFont::Normal, color::kMutedInk, this));
    column->addSpacing(10);

    m_spinner = new ui::ProgressRing(28, 3, rgba(color::kNavy), this);
    m_spinner->setObjectName(QStringLiteral("shopSheetSpinner"));
    column->addWidget(m_spinner, 0, Qt::AlignHCenter);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* listHost = new QWidget(scroll);
    m_list = new QVBoxLayout(listHost);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(8);
    scroll->setWidget(listHost);
    column->addWidget(scroll, 1);
    column->addSpacing(8);

    auto* manage = ui::makeButton(
        QStringLiteral("Simamia maduka"), ui::ButtonVariant::Outlined, QStringLiteral("tune"), this);
    manage->setObjectName(QStringLiteral("manageShops"));
    manage->setFixedHeight(kManageHeight);
    m_manage = manage;
    column->addWidget(manage);
    connect(manage, &QPushButton::clicked, this, &ShopSheet::onManage);

    if (m_screen.shops != nullptr) {
        m_shops = m_screen.shops->cached();
    }
    rebuildList();
    launchDetached(
        load(), [] {}, QStringLiteral("ShopSheet.load"));
}

QList<ShopEntry*> ShopSheet::tiles() const
{
    // Entries of an earlier list wait hidden for their deletion.
    QList<ShopEntry*> shown;
    for (ShopEntry* entry : findChildren<ShopEntry*>()) {
        if (!entry->property("retired").toBool()) {
            shown << entry;
        }
    }
    return shown;
}

QCoro::Task<void> ShopSheet::load()
{
    if (m_screen.shops == nullptr) {
        m_loading = false;
        rebuildList();
        co_return;
    }
    QPointer<ShopSheet> self(this);
    auto listing = m_screen.shops->listShops(mainShopName());
    const QList<ShopInfo> fresh = co_await std::move(listing);
    if (!self || ui::isRouteClosed(self)) {
        co_return;
    }
    m_shops = fresh;
    m_loading = false;
    rebuildList();
}

void ShopSheet::rebuildList()
{
    while (QLayoutItem* item = m_list->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->setProperty("retired", true);
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    m_spinner->setVisible(m_loading && m_shops.isEmpty());
    const std::optional<QString> active
        = m_screen.business != nullptr ? m_screen.business->activeShopId() : std::nullopt;
    for (const ShopInfo& shop : std::as_const(m_shops)) {
        ShopEntry::Look look;
        look.avatarRadius = 22;
        look.height = 68;
        look.current = isCurrentShop(shop, active);
        look.trailing = look.current ? ShopEntry::Trailing::Check : ShopEntry::Trailing::None;
        look.subtitle = shop.isMain ? QStringLiteral("Duka kuu") : QStringLiteral("Tawi");
        auto* tile = new ShopEntry(shop, look, m_list->parentWidget());
        connect(tile, &QAbstractButton::clicked, this, [this, shop] { onTile(shop); });
        m_list->addWidget(tile);
    }
    m_list->addStretch(1);
}

void ShopSheet::onTile(const ShopInfo& shop)
{
    const bool current = isCurrentShop(
        shop, m_screen.business != nullptr ? m_screen.business->activeShopId() : std::nullopt);
    QPointer<QWidget> root = m_root;
    const ScreenContext screen = m_screen;
    ui::closeRoute(this);
    if (current || !root) {
        return;
    }
    launchDetached(
        switchToShop(root, screen, switchIdOf(shop)), [] {}, QStringLiteral("switchToShop"));
}

void ShopSheet::onManage()
{
    QPointer<QWidget> root = m_root;
    const ScreenContext screen = m_screen;
    ui::closeRoute(this);
    if (root) {
        launchDetached(
            openShopsPage(root, screen), [] {}, QStringLiteral("openShopsPage"));
    }
}

QCoro::Task<void> showShopSwitcher(QPointer<QWidget> context, ScreenContext screen)
{
    if (!context) {
        co_return;
    }
    if (ui::isAtLeast(context, ui::breakpoint::kPanel)) {
        auto* sheet = new ShopSheet(screen, true, context);
        sheet->setMaximumHeight(kDialogMaxHeight);
        ui::DialogOptions options;
        options.maxWidth = kDialogMaxWidth;
        options.radius = kDialogRadius;
        options.padding = QMargins(0, 0, 0, 0);
        auto showing = ui::showDialog(context, sheet, options);
        co_await std::move(showing);
    } else {
        ui::SheetOptions options;
        options.scrollControlled = true;
        options.topRadius = kSheetRadius;
        auto showing = ui::showBottomSheet(context, new ShopSheet(screen, false, context), options);
        co_await std::move(showing);
    }
}

// ---- ShopSwitcherChip -----------------------------------------------------------------

namespace {

class ChipButton : public QAbstractButton
{
public:
    explicit ChipButton(QWidget* parent)
        : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("shopSwitcherChip"));
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(kChipHeight);
        setMaximumWidth(kChipMaxWidth);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    bool branch = false;

    QSize sizeHint() const override { return QSize(220, kChipHeight); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath path;
        path.addRoundedRect(box, 12, 12);
        p.fillPath(
            path, branch ? QColor::fromRgba(color::withAlpha(color::kAmber, 36)) : rgba(color::kWhite));
        p.setPen(QPen(rgba(branch ? color::kAmber : color::kDivider), 1));
        p.drawPath(path);
        const QColor iconColor = rgba(branch ? color::kDarkAmber : color::kNavy);
        ui::paintIcon(p, QRectF(10, 0, 22, height()), QStringLiteral("storefront"), 20, iconColor);
        const QFont small = ui::styleFont(12.5, QFont::Normal);
        const QString word = QStringLiteral("Badilisha");
        const int wordWidth = QFontMetrics(small).horizontalAdvance(word);
        const qreal arrowLeft = width() - 10 - 20;
        ui::paintIcon(
            p, QRectF(arrowLeft, 0, 20, height()), QStringLiteral("expand_more"), 20, rgba(color::kMutedInk));
        p.setFont(small);
        p.setPen(rgba(color::kMutedInk));
        const QRectF wordBox(arrowLeft - 4 - wordWidth, 0, wordWidth, height());
        p.drawText(wordBox, Qt::AlignVCenter | Qt::AlignLeft, word);
        const QFont bold = ui::styleFont(14, QFont::Bold);
        p.setFont(bold);
        p.setPen(rgba(color::kNavy));
        const qreal nameLeft = 40;
        const qreal nameWidth = std::max<qreal>(10, wordBox.left() - 8 - nameLeft);
        p.drawText(QRectF(nameLeft, 0, nameWidth, height()), Qt::AlignVCenter | Qt::AlignLeft,
            QFontMetrics(bold).elidedText(text(), Qt::ElideRight, qRound(nameWidth)));
    }
};

} // namespace

ShopSwitcherChip::ShopSwitcherChip(const ScreenContext& screen, QWidget* parent)
    : QWidget(parent)
    , m_screen(screen)
{
    setObjectName(QStringLiteral("shopSwitcherChipBox"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* button = new ChipButton(this);
    m_button = button;
    layout->addWidget(button);
    connect(button, &QAbstractButton::clicked, this, [this] {
        launchDetached(
            showShopSwitcher(this, m_screen), [] {}, QStringLiteral("showShopSwitcher"));
    });
    if (m_screen.auth != nullptr) {
        connect(m_screen.auth, &AuthState::changed, this, &ShopSwitcherChip::refresh);
    }
    if (m_screen.business != nullptr) {
        connect(m_screen.business, &BusinessState::changed, this, &ShopSwitcherChip::refresh);
    }
    if (m_screen.shops != nullptr) {
        connect(m_screen.shops, &ShopService::listChanged, this, &ShopSwitcherChip::refresh);
    }
    refresh();
}

bool ShopSwitcherChip::isShown() const
{
    return !m_button->isHidden();
}

void ShopSwitcherChip::refresh()
{
    const bool shown = shopChipWanted(m_screen);
    m_button->setVisible(shown);
    // Hidden as a whole so that the place holding it can tell; shown again
    // only inside a parent (a parentless widget would become a window).
    if (!shown) {
        hide();
        return;
    }
    if (isHidden() && parentWidget() != nullptr) {
        show();
    }
    const auto& active = m_screen.business->activeShopId();
    m_branch = active && !active->isEmpty();
    auto* chip = static_cast<ChipButton*>(m_button);
    chip->branch = m_branch;
    chip->setText(m_screen.business->businessName());
    chip->update();
}

} // namespace tendaro::shops
