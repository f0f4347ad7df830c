/*
 * Builds the owner's list of shops as a scrolling column of cards, with a button to add a branch.
 * The constructor makes the fixed frame once; rebuild() then empties and refills the column from
 * m_shops, m_loading and the active shop's id. The cached list is drawn first, then load() fetches
 * a fresh one and draws again, and a change in BusinessState redraws without fetching. Taps start
 * detached tasks, a shop switch or the create-branch page, and leave the page's own state alone.
 */
#include "features/shops/shops_page.h"

#include "core/services/main_shop_name.h"
#include "core/state/business_state.h"
#include "core/state/detached.h"
#include "core/theme/colors.h"
#include "core/widgets/buttons.h"
#include "core/widgets/icon_view.h"
#include "core/widgets/labels.h"
#include "core/widgets/navigator.h"
#include "core/widgets/progress_ring.h"
#include "core/widgets/surfaces.h"
#include "features/shops/create_branch_page.h"
#include "features/shops/shop_switcher.h"
#include "widgets/refresh_control.h"
#include "widgets/top_bar.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tendaro::shops {

namespace color = ui::color;

namespace {

constexpr int kAddHeight = 52;

// Goes through fromRgba because QColor's plain QRgb constructor ignores the alpha byte.
QColor rgba(QRgb value)
{
    return QColor::fromRgba(value);
}

QPushButton* makeAddButton(QWidget* parent)
{
    auto* add = ui::makeButton(
        QStringLiteral("Ongeza tawi"), ui::ButtonVariant::Filled, QStringLiteral("add_business"), parent);
    add->setObjectName(QStringLiteral("addBranch"));
    add->setFixedHeight(kAddHeight);
    return add;
}

// One icon-and-text row of the intro. The label's stretch gives it the rest of the width to wrap
// in, and the top alignment keeps the icon beside the first line when the text runs over several.
QWidget* point(const QString& icon, const QString& text, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->setSpacing(10);
    layout->addWidget(new ui::IconView(icon, 20, rgba(color::kNavy), row), 0, Qt::AlignTop);
    auto* label = ui::textLabel(text, 13.5, QFont::Normal, color::kInk, row);
    label->setWordWrap(true);
    layout->addWidget(label, 1);
    return row;
}

} // namespace

ShopsPage::ShopsPage(const ScreenContext& screen, QWidget* parent)
    : QWidget(parent)
    , m_screen(screen)
{
    setObjectName(QStringLiteral("shopsPage"));
    ui::fillBackground(this, color::kPageBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new ui::TopBar(QStringLiteral("Maduka yangu"), true, this));

    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // The holder follows the viewport's width, so labels wrap and the centring works; with the
    // horizontal bar off, anything wider would be cut.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* holder = new QWidget;
    ui::fillBackground(holder, color::kPageBackground);
    auto* centre = new QHBoxLayout(holder);
    centre->setContentsMargins(16, 16, 16, 24);
    m_content = new QWidget(holder);
    m_content->setMaximumWidth(kMaxContentWidth);
    m_column = new QVBoxLayout(m_content);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(10);
    centre->addStretch(1);
    // The 1:100:1 stretch gives the content nearly the whole width until it meets its maximum, and
    // the sides share what is left. A 1000 px viewport less the 32 px margins leaves 968, so 620
    // for the content and 174 on each side.
    centre->addWidget(m_content, 100);
    centre->addStretch(1);
    scroll->setWidget(holder);
    m_refresh = new ui::RefreshControl(
        scroll, [this] { return load(); }, this);
    layout->addWidget(m_refresh, 1);

    if (m_screen.shops != nullptr) {
        m_shops = m_screen.shops->cached();
    }
    // The active shop may change while the page is open, which moves the "current" mark; the list
    // itself is not fetched again.
    if (m_screen.business != nullptr) {
        connect(m_screen.business, &BusinessState::changed, this, &ShopsPage::rebuild);
    }
    // Drawn before load() starts, so the page opens with the cached cards, or with the spinner
    // when the cache is empty.
    rebuild();
    launchDetached(
        load(), [] {}, QStringLiteral("ShopsPage.load"));
}

QList<ShopEntry*> ShopsPage::cards() const
{
    // Cards of an earlier list wait hidden for their deletion.
    QList<ShopEntry*> shown;
    // deleteLater acts only once control is back in the event loop, so just after a rebuild old
    // and new cards are both children of m_content. A card without the property reads as false and
    // counts as shown.
    for (ShopEntry* card : m_content->findChildren<ShopEntry*>()) {
        if (!card->property("retired").toBool() && !card->parentWidget()->property("retired").toBool()) {
            shown << card;
        }
    }
    return shown;
}

QCoro::Task<void> ShopsPage::load()
{
    if (m_screen.shops == nullptr) {
        // With no service no list can arrive, so loading ends here; otherwise an empty page would
        // keep its spinner.
        m_loading = false;
        rebuild();
        co_return;
    }
    // The page can be destroyed while the coroutine waits. This guard lives in the coroutine's
    // frame, so it can still be read afterwards, when the members may be gone.
    QPointer<ShopsPage> self(this);
    auto listing = m_screen.shops->listShops(mainShopName());
    const QList<ShopInfo> fresh = co_await std::move(listing);
    if (!self || ui::isRouteClosed(self)) {
        co_return;
    }
    // The fresh list replaces the old one even when it is empty; as m_loading is now false,
    // rebuild() then shows the intro and not the spinner. m_loading is not set again, so a later
    // pull-down keeps the cards in view.
    m_shops = fresh;
    m_loading = false;
    rebuild();
}

void ShopsPage::addBranch()
{
    ui::Navigator* root = ui::Navigator::rootOf(this);
    if (root == nullptr) {
        return;
    }
    launchDetached(
        root->push(new CreateBranchPage(m_screen), {.name = QStringLiteral("/create-branch")}),
        [](const ui::RouteResult&) {}, QStringLiteral("addBranch"));
}

void ShopsPage::rebuild()
{
    // takeAt only detaches the layout item; the widget stays a child of m_content and has to be
    // hidden and deleted separately. Spacings and stretches have no widget, so only their item is
    // deleted.
    while (QLayoutItem* item = m_column->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->setProperty("retired", true);
            widget->hide();
            // Deferred because a rebuild may come while a card's or button's click is still being
            // handled, and deleting the sender then would crash.
            widget->deleteLater();
        }
        delete item;
    }
    // These point at widgets just retired. Each layout below sets only its own, so the getters
    // return null for the parts not on show.
    m_spinner = nullptr;
    m_intro = nullptr;
    m_note = nullptr;
    m_add = nullptr;

    // The spinner is for an empty page only; cached cards stay visible while load() runs.
    if (m_loading && m_shops.isEmpty()) {
        m_spinner = new ui::ProgressRing(32, 3, rgba(color::kNavy), m_content);
        m_spinner->setObjectName(QStringLiteral("shopsSpinner"));
        m_column->addSpacing(80);
        m_column->addWidget(m_spinner, 0, Qt::AlignHCenter);
        m_column->addStretch(1);
        return;
    }

    // No id means the main shop, so without a business state the main shop is the one marked.
    const std::optional<QString> active
        = m_screen.business != nullptr ? m_screen.business->activeShopId() : std::nullopt;
    int branches = 0;
    for (const ShopInfo& shop : std::as_const(m_shops)) {
        if (!shop.isMain) {
            ++branches;
        }
        ShopEntry::Look look;
        look.avatarRadius = 24;
        look.nameLines = 2;
        look.height = 80;
        const bool current = isCurrentShop(shop, active);
        look.current = current;
        look.tinted = false;
        look.trailing = current ? ShopEntry::Trailing::HerePill : ShopEntry::Trailing::OpenWord;
        look.subtitle = shop.isMain ? QStringLiteral("Duka kuu") : QStringLiteral("Tawi");
        auto* card = new ShopEntry(shop, look, m_content);
        card->setObjectName(QStringLiteral("shopCard"));
        card->setProperty("current", current);
        if (current) {
            card->setCursor(Qt::ArrowCursor);
        }
        // The current shop's card gets no handler, so a tap on it does nothing.
        if (!current) {
            const ScreenContext screen = m_screen;
            // The shop is captured by value because m_shops may be replaced before the tap. With
            // the page as receiver, the connection ends when the page does.
            connect(card, &QAbstractButton::clicked, this, [this, shop, screen] {
                launchDetached(
                    switchToShop(this, screen, switchIdOf(shop)), [] {}, QStringLiteral("switchToShop"));
            });
        }
        m_column->addWidget(card);
    }

    m_column->addSpacing(6);
    // Counts entries other than the main shop, so an empty list and a list of the main shop alone
    // both get the intro. A main shop with two others gives branches = 2: three cards, then the
    // button and the note.
    if (branches == 0) {
        auto* intro = new QFrame(m_content);
        intro->setObjectName(QStringLiteral("shopsIntro"));
        // The id selector keeps the border and background on the frame itself; without it the
        // labels inside would take them on too.
        intro->setStyleSheet(
            QStringLiteral("#shopsIntro{background:white;border:1px solid %1;border-radius:16px;}")
                .arg(rgba(color::kDivider).name()));
        auto* column = new QVBoxLayout(intro);
        column->setContentsMargins(20, 20, 20, 20);
        column->setSpacing(10);
        auto* square = new QWidget(intro);
        square->setFixedSize(52, 52);
        square->setStyleSheet(
            QStringLiteral("background:%1;border-radius:14px;").arg(rgba(color::kAmberTint).name()));
        auto* squareLayout = new QVBoxLayout(square);
        squareLayout->setContentsMargins(0, 0, 0, 0);
        squareLayout->addWidget(
            new ui::IconView(QStringLiteral("add_business"), 28, rgba(color::kDarkAmber), square), 0,
            Qt::AlignCenter);
        column->addWidget(square);
        column->addWidget(
            ui::textLabel(QStringLiteral("Una duka zaidi ya moja?"), 18, QFont::Bold, color::kNavy, intro));
        auto* lead
            = ui::textLabel(QStringLiteral("Ongeza tawi na usimamie maduka yako yote kwa akaunti moja."), 14,
                QFont::Normal, color::kMutedInk, intro);
        lead->setWordWrap(true);
        column->addWidget(lead);
        column->addWidget(point(QStringLiteral("lock"),
            QStringLiteral("Kila tawi lina bidhaa, mauzo, wateja na wauzaji wake peke yake."), intro));
        column->addWidget(point(QStringLiteral("swap_horiz"),
            QStringLiteral("Badilisha duka kwa kugusa mara moja, popote ulipo."), intro));
        column->addWidget(point(QStringLiteral("content_copy"),
            QStringLiteral("Anza tawi tupu, au nakili bidhaa unazochagua."), intro));
        column->addSpacing(6);
        auto* add = makeAddButton(intro);
        connect(add, &QPushButton::clicked, this, &ShopsPage::addBranch);
        column->addWidget(add);
        m_add = add;
        m_intro = intro;
        m_column->addWidget(intro);
    } else {
        auto* add = makeAddButton(m_content);
        connect(add, &QPushButton::clicked, this, &ShopsPage::addBranch);
        m_add = add;
        m_column->addWidget(add);
        auto* note = ui::textLabel(
            QStringLiteral("Kubadilisha jina la tawi: lifungue, kisha Zaidi → Taarifa za Biashara."), 13,
            QFont::Normal, color::kMutedInk, m_content);
        note->setObjectName(QStringLiteral("shopsNote"));
        note->setWordWrap(true);
        m_note = note;
        m_column->addWidget(note);
    }
    // Takes up the spare height, so a short list stays at the top instead of spreading out.
    m_column->addStretch(1);
}

} // namespace tendaro::shops
