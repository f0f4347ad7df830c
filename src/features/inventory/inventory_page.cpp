/*
 * Shows the stock on one of three stacked screens: a locked notice, a phone layout or a desktop
 * page. refresh() is the centre: it reads the user's rights, picks the screen by width and, for
 * the phone, passes on to refreshPhone and refreshList. Filter, type, category and search text
 * live in the page, and their setters store the value, rebuild the list and scroll to the top. The
 * bottom sheets are coroutines that wait for a choice and then call those setters or open another
 * page. The phone screen is built once and kept, while the desktop page exists only as long as it
 * is in use.
 */
#include "features/inventory/inventory_page.h"

#include "features/inventory/form_parts.h"
#include "features/inventory/product_detail_page.h"

#include "core/state/auth_state.h"
#include "core/state/business_state.h"
#include "core/state/detached.h"
#include "core/theme/colors.h"
#include "core/theme/fonts.h"
#include "core/theme/metrics.h"
#include "core/theme/theme.h"
#include "core/util/timer.h"
#include "core/widgets/bottom_sheet.h"
#include "core/widgets/buttons.h"
#include "core/widgets/icon_view.h"
#include "core/widgets/key_filter.h"
#include "core/widgets/labels.h"
#include "core/widgets/lifetime_guard.h"
#include "core/widgets/navigator.h"
#include "core/widgets/responsive.h"
#include "core/widgets/surfaces.h"
#include "features/common/locked_page.h"
#include "features/common/storage_refusal.h"
#include "features/inventory/add_product_page.h"
#include "features/inventory/add_service_page.h"
#include "features/inventory/bulk_import_page.h"
#include "features/inventory/desktop_stock_page.h"
#include "features/inventory/option_list.h"
#include "features/inventory/stock_delegates.h"
#include "features/inventory/stock_rows.h"
#include "widgets/chips.h"
#include "widgets/refresh_control.h"
#include "widgets/top_bar.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tendaro::inventory {

using namespace tendaro::ui;
using namespace std::chrono_literals;

namespace {

constexpr int kPad = 16;
constexpr int kFabMargin = 16;
constexpr auto kPullWait = 800ms;
// The empty block's share of the list's height.
constexpr double kEmptyShare = 0.4;

QString filterIcon(InventoryFilter filter)
{
    // There is no default case, so a compiler can point out an enumerator that was added without
    // an icon. The empty return covers a value outside the enum.
    switch (filter) {
    case InventoryFilter::available:
        return QStringLiteral("inventory_2");
    case InventoryFilter::lowStock:
        return QStringLiteral("warning_amber");
    case InventoryFilter::outOfStock:
        return QStringLiteral("remove_shopping_cart");
    case InventoryFilter::expiringSoon:
        return QStringLiteral("hourglass_bottom");
    case InventoryFilter::fastMoving:
        return QStringLiteral("local_fire_department");
    }
    return {};
}

// A row of a sheet: an icon, a label, an optional count in a small disc and
// a tick while it is the current choice.
class SheetRow : public QAbstractButton
{
public:
    // What the row shows is fixed here. A missing count means no disc at all, while a count of 0
    // still gets one. The properties repeat the state for readers outside; painting uses the
    // members, so changing a property later has no visible effect.
    SheetRow(const QString& icon, const QString& label, std::optional<qint64> count, bool current,
        QWidget* parent = nullptr)
        : QAbstractButton(parent)
        , m_icon(icon)
        , m_count(count)
        , m_current(current)
    {
        setText(label);
        setCursor(Qt::PointingHandCursor);
        setProperty("current", current);
        if (count) {
            setProperty("count", *count);
        }
    }
    QSize sizeHint() const override { return QSize(320, 52); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRect r = rect().adjusted(kPad, 0, -kPad, 0);
        if (m_current) {
            p.setPen(Qt::NoPen);
            p.setBrush(color::of(color::kNavyTint));
            p.drawRoundedRect(QRectF(rect()).adjusted(8, 3, -8, -3), 10, 10);
        }
        paintIcon(p, QRectF(r.left(), 0, 24, height()), m_icon, 22,
            m_current ? color::of(color::kNavy) : color::of(color::kMutedInk));
        QFont f = font();
        f.setPixelSize(15);
        f.setWeight(m_current ? QFont::Bold : QFont::Medium);
        p.setFont(f);
        p.setPen(color::of(color::kInk));
        // The running right edge: the tick and the disc each take their share from it, and the
        // label gets what remains. At a width of 320 it starts at 303, the tick brings it to 273
        // and a disc 24 wide to 239, leaving the label 239 - 16 - 38 = 185.
        int right = r.right();
        if (m_current) {
            paintIcon(
                p, QRectF(right - 22, 0, 22, height()), QStringLiteral("check"), 20, color::of(color::kNavy));
            right -= 30;
        }
        if (m_count) {
            QFont cf = font();
            cf.setPixelSize(12);
            cf.setWeight(QFont::Bold);
            const QString n = QString::number(*m_count);
            // At least as wide as it is high, so one or two digits give a circle; longer numbers
            // stretch it into a pill.
            const int w = std::max(24, QFontMetrics(cf).horizontalAdvance(n) + 12);
            const QRectF disc(right - w, height() / 2.0 - 12, w, 24);
            p.setPen(Qt::NoPen);
            p.setBrush(m_current ? color::of(color::kNavy) : color::of(color::kPageBackground));
            p.drawRoundedRect(disc, 12, 12);
            p.setFont(cf);
            p.setPen(m_current ? color::of(color::kWhite) : color::of(color::kInk));
            p.drawText(disc, Qt::AlignCenter, n);
            right -= w + 10;
            // The disc changed the font and pen, so both are set back for the label drawn next.
            p.setFont(f);
            p.setPen(color::of(color::kInk));
        }
        p.drawText(QRect(r.left() + 38, 0, right - r.left() - 38, height()), Qt::AlignLeft | Qt::AlignVCenter,
            text());
    }

private:
    QString m_icon;
    std::optional<qint64> m_count;
    bool m_current;
};

// A card of the add sheet: an icon tile, a title and a line under it.
class AddCard : public QAbstractButton
{
public:
    AddCard(const QString& icon, const QString& title, const QString& line, QWidget* parent = nullptr)
        : QAbstractButton(parent)
        , m_icon(icon)
        , m_line(line)
    {
        setText(title);
        setCursor(Qt::PointingHandCursor);
    }
    QSize sizeHint() const override { return QSize(320, 72); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The half pixel keeps the outline sharp. The 4 pixels above and below are the visible gap
        // between cards, so no layout spacing is needed for it.
        const QRectF box = QRectF(rect()).adjusted(kPad + 0.5, 4.5, -kPad - 0.5, -4.5);
        p.setPen(QPen(color::of(color::kDivider), 1));
        p.setBrush(color::of(color::kWhite));
        p.drawRoundedRect(box, radius::kCard, radius::kCard);
        const QRectF tile(box.left() + 12, box.center().y() - 20, 40, 40);
        p.setPen(Qt::NoPen);
        p.setBrush(color::of(color::kNavyTint));
        p.drawRoundedRect(tile, 10, 10);
        paintIcon(p, tile, m_icon, 22, color::of(color::kNavy));
        QFont f = font();
        f.setPixelSize(15);
        f.setWeight(QFont::Bold);
        p.setFont(f);
        p.setPen(color::of(color::kInk));
        const qreal left = tile.right() + 12;
        p.drawText(QRectF(left, box.top() + 12, box.right() - left - 12, 22),
            Qt::AlignLeft | Qt::AlignVCenter, text());
        f.setPixelSize(13);
        f.setWeight(QFont::Normal);
        p.setFont(f);
        p.setPen(color::of(color::kMutedInk));
        // Starts at 34 because the title above takes 22 pixels from 12. This line is cut with an
        // ellipsis when it is too long; the title is not.
        p.drawText(QRectF(left, box.top() + 34, box.right() - left - 12, 20),
            Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetrics(f).elidedText(m_line, Qt::ElideRight, static_cast<int>(box.right() - left - 12)));
    }

private:
    QString m_icon;
    QString m_line;
};

// The vertical layout set here is what the sheets append their rows to through content->layout().
// The widget has no parent yet and is handed to pickInSheet once it is filled.
QWidget* sheetFrame(const QString& title, const QString& name)
{
    auto* content = new QWidget;
    content->setObjectName(name);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 8, 0, 16);
    layout->setSpacing(2);
    layout->addWidget(makeSheetTitle(title));
    return content;
}

} // namespace

// ---- PhoneStockList -----------------------------------------------------------------

PhoneStockList::PhoneStockList(QWidget* parent)
    : RowListView(true, parent)
{ }

void PhoneStockList::setEmptyText(const QString& text)
{
    // Repaints only on a real change, since refreshList calls this on each rebuild. The viewport
    // is updated because that is the surface a scrolling view draws its content on.
    if (text != m_emptyText) {
        m_emptyText = text;
        viewport()->update();
    }
}

void PhoneStockList::paintEmpty(QPainter& p)
{
    // The block is sized from the window, not from the list: a window 800 high gives 320, and the
    // floor of 140 keeps room for icon and text in a low one.
    const int blockHeight = std::max(140, static_cast<int>(window()->height() * kEmptyShare));
    const QRect block(0, 0, viewport()->width(), blockHeight);
    // Icon and text are both placed from the block's centre: the icon spans 48 above to 16 below
    // it and the text starts at 24, which leaves 8 pixels between them.
    paintIcon(p, QRectF(block.left(), block.center().y() - 48, block.width(), 64),
        QStringLiteral("inventory_2"), 64, color::of(color::kFieldBorder));
    QFont f = font();
    f.setPixelSize(15);
    f.setWeight(QFont::DemiBold);
    p.setFont(f);
    p.setPen(color::of(color::kMutedInk));
    p.drawText(QRect(block.left(), block.center().y() + 24, block.width(), 24), Qt::AlignCenter, m_emptyText);
}

// ---- InventoryPage ------------------------------------------------------------------

InventoryPage::InventoryPage(const ScreenContext& context, InventoryFilter filter, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , m_filter(filter)
{
    setObjectName(QStringLiteral("inventoryPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    layout->addWidget(m_stack);
    // Both screens must exist before the first refresh(), which uses their widgets without null
    // checks. The desktop page is made later, when the width first calls for it.
    m_locked = buildLocked();
    m_stack->addWidget(m_locked);
    m_phone = buildPhone();
    m_stack->addWidget(m_phone);

    m_width = new BreakpointWatcher(this, {kDesktopWidth});
    // Crossing the desktop width has to run the whole refresh, because that is where the screen is
    // chosen.
    connect(m_width, &BreakpointWatcher::bandChanged, this, [this](int) { refresh(); });
    // The business and the auth state may each be missing; the page then still works, with an
    // empty list or with the rights StockRights::of gives for no auth state.
    if (m_context.business) {
        connect(m_context.business, &BusinessState::changed, this, &InventoryPage::refresh);
    }
    if (m_context.auth) {
        connect(m_context.auth, &AuthState::changed, this, &InventoryPage::refresh);
    }
    // A row, phone or desktop, opens the product's screen on this page's navigator.
    connect(this, &InventoryPage::productActivated, this, &InventoryPage::openProduct);
    // Esc leaves a list opened as a page of its own, like its back arrow.
    ui::addKeyHandler(this, [this](const QKeyEvent& event) {
        // Acts on a plain Escape while the page is visible and can be left, and otherwise reports
        // the key as not handled. hasWayBack() has already made sure that there is a navigator to
        // call below.
        if (event.key() != Qt::Key_Escape || event.modifiers() != Qt::NoModifier || !isVisible()
            || !hasWayBack()) {
            return false;
        }
        Navigator::of(this)->maybePop();
        return true;
    });
    refresh();
}

bool InventoryPage::hasWayBack() const
{
    // Opened as a page of its own it has a way back; as a tab it has none.
    const Navigator* nav = Navigator::of(this);
    // The last test is the one that tells a page from a tab: inside a tab host, the navigator's
    // current page is the host and not this widget. The answer changes once the page is pushed, so
    // it must be asked again and not kept from the constructor.
    return nav != nullptr && nav->canPop() && nav->currentPage() == this;
}

QWidget* InventoryPage::buildLocked()
{
    auto* page = new LockedPage(QStringLiteral("Stock / Bidhaa"),
        QStringLiteral("Huna ruhusa ya kuona bidhaa.\nOmba Admin akupe ruhusa."));
    page->setObjectName(QStringLiteral("stockLocked"));
    return page;
}

// Builds one card and returns the label for its amount through `value`. The label starts empty,
// and refreshPhone writes into it on every pass, so the pointer must be kept.
QWidget* InventoryPage::valueCard(const QString& label, const QString& icon, QRgb color, QLabel** value)
{
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("valueCard"));
    // Bound to the object name, so the labels inside the card do not get a border of their own.
    card->setStyleSheet(
        QStringLiteral("#valueCard { background: %1; border: 1px solid %2; border-radius: 12px; }")
            .arg(color::css(color::kWhite), color::css(color::kDivider)));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(4);
    auto* iconLabel = new QLabel(card);
    iconLabel->setPixmap(iconPixmap(icon, 18, color::of(color)));
    layout->addWidget(iconLabel);
    auto* title = textLabel(label, 11.5, QFont::Medium, color::kMutedInk, card);
    layout->addWidget(title);
    *value = textLabel(QString(), 13, QFont::Bold, color, card);
    (*value)->setWordWrap(true);
    layout->addWidget(*value);
    return card;
}

// Creates the widgets once and stores those that change later in members; texts, colours and rows
// are filled in by refreshPhone and refreshList. The add button is the exception to the layout: it
// is a plain child of the page that placeAddButton puts in position.
QWidget* InventoryPage::buildPhone()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("stockPhone"));
    ui::fillBackground(page, color::kRootPageBackground);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    m_topBar = new TopBar(QStringLiteral("Bidhaa / Huduma Stock"), true, page);
    layout->addWidget(m_topBar);

    // Search and the filter button.
    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(kPad, 0, kPad, 0);
    searchRow->setSpacing(10);
    m_searchField = new QLineEdit(page);
    m_searchField->setObjectName(QStringLiteral("phoneSearch"));
    m_searchField->setPlaceholderText(QStringLiteral("Tafuta bidhaa..."));
    m_searchField->addAction(icon(u"search", color::of(color::kFaintInk), 20), QLineEdit::LeadingPosition);
    m_searchField->setMinimumHeight(46);
    // setSearchText also writes to this field, and its check for an unchanged text is what keeps
    // the two from calling each other endlessly.
    connect(m_searchField, &QLineEdit::textChanged, this, &InventoryPage::setSearchText);
    searchRow->addWidget(m_searchField, 1);
    m_filterButton = new QPushButton(page);
    m_filterButton->setObjectName(QStringLiteral("filterButton"));
    m_filterButton->setFixedSize(46, 46);
    m_filterButton->setIconSize(QSize(22, 22));
    m_filterButton->setCursor(Qt::PointingHandCursor);
    connect(m_filterButton, &QPushButton::clicked, this, [this] {
        // A click handler cannot wait for a coroutine, so the sheet's task is started detached and
        // applies the choice itself when it ends.
        launchDetached(
            showFilterSheet(), [] {}, QStringLiteral("InventoryPage filter sheet"));
    });
    searchRow->addWidget(m_filterButton);
    layout->addLayout(searchRow);

    // The chips.
    auto* chipScroll = new QScrollArea(page);
    chipScroll->setFrameShape(QFrame::NoFrame);
    chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setWidgetResizable(true);
    chipScroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    auto* chips = new QWidget;
    chips->setAutoFillBackground(false);
    auto* chipRow = new QHBoxLayout(chips);
    chipRow->setContentsMargins(kPad, 0, kPad, 0);
    chipRow->setSpacing(8);
    // The order must follow the values of TypeFilter, because typeChip() uses the value as an
    // index into the chips pushed below.
    const std::pair<TypeFilter, QString> types[] = {{TypeFilter::all, QStringLiteral("Zote")},
        {TypeFilter::bidhaa, QStringLiteral("Bidhaa")}, {TypeFilter::huduma, QStringLiteral("Huduma")}};
    for (const auto& [type, label] : types) {
        auto* chip = new ChoiceChip(label, {}, chips);
        // Captured by value, since this array is gone by the time a chip is clicked.
        const TypeFilter t = type;
        connect(chip, &QAbstractButton::clicked, this, [this, t] { chooseType(t); });
        chipRow->addWidget(chip);
        m_typeChips.push_back(chip);
    }
    m_categoryChip = new ChoiceChip(QStringLiteral("Makundi"), QStringLiteral("folder"), chips);
    m_categoryChip->setObjectName(QStringLiteral("categoryChip"));
    connect(m_categoryChip, &QAbstractButton::clicked, this, [this] {
        launchDetached(
            showCategorySheet(), [] {}, QStringLiteral("InventoryPage category sheet"));
    });
    chipRow->addWidget(m_categoryChip);
    chipRow->addStretch(1);
    chipScroll->setWidget(chips);
    // The strip gets a fixed height from the chips, so it cannot take height away from the list
    // beneath it.
    chipScroll->setFixedHeight(chips->sizeHint().height() + 2);
    layout->addWidget(chipScroll);

    // The value cards.
    auto* cards = new QHBoxLayout;
    cards->setContentsMargins(kPad, 0, kPad, 0);
    cards->setSpacing(8);
    cards->addWidget(
        valueCard(QStringLiteral("Bidhaa"), QStringLiteral("inventory_2"), color::kNavy, &m_countValue), 1);
    cards->addWidget(valueCard(QStringLiteral("Thamani Kununua"), QStringLiteral("shopping_cart"),
                         color::kDarkAmber, &m_buyingValue),
        1);
    cards->addWidget(valueCard(QStringLiteral("Thamani Kuuza"), QStringLiteral("sell"), color::kMoneyGreen,
                         &m_sellingValue),
        1);
    layout->addLayout(cards);

    // The active filter.
    m_activeChip = new QFrame(page);
    m_activeChip->setObjectName(QStringLiteral("activeFilter"));
    m_activeChip->setStyleSheet(QStringLiteral("#activeFilter { background: %1; border-radius: 16px; }")
                                    .arg(color::css(color::kNavyTint)));
    auto* active = new QHBoxLayout(m_activeChip);
    active->setContentsMargins(12, 2, 4, 2);
    active->setSpacing(6);
    active->addWidget(new IconView(QStringLiteral("filter_list"), 16, color::of(color::kNavy), m_activeChip));
    m_activeLabel = textLabel(QString(), 12.5, QFont::DemiBold, color::kNavy, m_activeChip);
    active->addWidget(m_activeLabel);
    m_activeClose = new IconButton(QStringLiteral("close"), color::of(color::kNavy), 16, m_activeChip);
    m_activeClose->setObjectName(QStringLiteral("activeFilterClose"));
    connect(m_activeClose, &QAbstractButton::clicked, this,
        [this] { setCurrentFilter(InventoryFilter::available); });
    active->addWidget(m_activeClose);
    auto* activeRow = new QHBoxLayout;
    activeRow->setContentsMargins(kPad, 0, kPad, 0);
    activeRow->addWidget(m_activeChip);
    // Takes up the rest of the line so the chip stays as narrow as its text.
    activeRow->addStretch(1);
    layout->addLayout(activeRow);

    // The list.
    m_list = new PhoneStockList;
    m_list->setObjectName(QStringLiteral("stockList"));
    m_model = new StockListModel(m_list);
    m_list->setModel(m_model);
    m_delegate = new PhoneRowDelegate(m_list);
    m_delegate->onToggleDish = [this](const ProductPtr& p) { toggleDish(p); };
    // Opening goes through the page's own signal, so a phone row and a desktop row reach
    // openProduct by the same path and outside listeners hear of both.
    m_delegate->onOpen = [this](const ProductPtr& p) { emit productActivated(p->id); };
    m_list->setItemDelegate(m_delegate);
    // The refresh control is what goes into the layout; the list is handed to it and shown through
    // it.
    m_refresh = new RefreshControl(
        m_list, [this]() { return pullToRefresh(); }, page);
    layout->addWidget(m_refresh, 1);

    // Not added to any layout, so it floats above the list and does not push it up.
    m_addButton
        = makeButton(QStringLiteral("Bidhaa Mpya"), ButtonVariant::Filled, QStringLiteral("add"), page);
    m_addButton->setObjectName(QStringLiteral("newProductButton"));
    m_addButton->setMinimumHeight(52);
    m_addButton->setIcon(icon(u"add", color::of(color::kWhite), 22));
    m_addButton->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 16px;"
                       " padding: 0 20px; font-weight: 700; font-size: 15px; }"
                       "QPushButton:hover { background: %3; }")
            .arg(color::css(color::kNavy), color::css(color::kWhite), color::css(color::kDeepNavy)));
    connect(m_addButton, &QPushButton::clicked, this, [this] {
        launchDetached(
            showAddSheet(), [] {}, QStringLiteral("InventoryPage add sheet"));
    });
    return page;
}

ChoiceChip* InventoryPage::typeChip(TypeFilter type) const
{
    return m_typeChips[static_cast<size_t>(type)];
}

// Read from the stack and not from the rights, so it tells which screen is shown now. During
// refresh() the answer changes only when the current widget is switched.
bool InventoryPage::isLocked() const
{
    return m_stack->currentWidget() == m_locked;
}

bool InventoryPage::isDesktop() const
{
    return m_desktop && m_stack->currentWidget() == m_desktop;
}

// Rights are checked before the width, so a user who may not view products sees the locked screen
// at any size. Safe to call at any time after construction; signals, width changes and the pull
// gesture all end up here.
void InventoryPage::refresh()
{
    // The sales may have changed since the last count, so the stored counts are dropped.
    // refreshList makes new ones only when the fast-moving filter needs them.
    m_counts.reset();
    m_names.trim(m_context.business ? m_context.business->products().size() : 0);
    m_rights = StockRights::of(m_context.auth);
    if (!m_rights.viewProducts) {
        m_stack->setCurrentWidget(m_locked);
        if (m_desktop) {
            m_stack->removeWidget(m_desktop);
            // deleteLater keeps the widget alive until control is back in the event loop, so a
            // call still running inside it can finish. The pointer is cleared at once because
            // isDesktop() and showEvent test it.
            m_desktop->deleteLater();
            m_desktop = nullptr;
        }
        return;
    }
    if (isAtLeast(this, kDesktopWidth)) {
        if (!m_desktop) {
            // The new page starts with this page's filter but then keeps its own. Returning to the
            // phone layout therefore brings back m_filter as it was.
            m_desktop = new DesktopStockPage(m_context, m_filter);
            // During construction this page may not be on the navigator yet, so the answer can be
            // false here; showEvent sets it again.
            m_desktop->setBackVisible(hasWayBack());
            connect(m_desktop, &DesktopStockPage::productActivated, this, &InventoryPage::productActivated);
            m_stack->addWidget(m_desktop);
        }
        m_stack->setCurrentWidget(m_desktop);
        return;
    }
    if (m_desktop) {
        // The wide layout's own filter, search and sort end with it.
        m_stack->removeWidget(m_desktop);
        m_desktop->deleteLater();
        m_desktop = nullptr;
    }
    // The switch has to come first: refreshList does nothing while the locked or the desktop
    // screen is the current one.
    m_stack->setCurrentWidget(m_phone);
    refreshPhone();
}

void InventoryPage::refreshPhone()
{
    // Gives the reference below something to bind to when there is no business.
    static const BusinessState::ProductList kNone;
    const BusinessState* business = m_context.business;
    const auto& products = business ? business->products() : kNone;
    // Counts the whole stock, not the rows that pass the filter or the search.
    m_countValue->setText(QString::number(products.size()));
    // One right decides over both amounts: without it the selling value is masked along with the
    // buying value.
    if (m_rights.viewBuyingPrice && business) {
        m_buyingValue->setText(moneyText(business->totalBuyingStockValue()) + QStringLiteral(" TZS"));
        m_sellingValue->setText(moneyText(business->totalSellingStockValue()) + QStringLiteral(" TZS"));
    } else {
        m_buyingValue->setText(QStringLiteral("--- TZS"));
        m_sellingValue->setText(QStringLiteral("--- TZS"));
    }
    m_addButton->setVisible(m_rights.addProducts);
    placeAddButton();
    refreshList();
}

// Brings the controls and the rows in line with the stored filter, type, category and search. It
// also runs when a setter is called while another screen is showing; then it returns at once, and
// the stored values take effect at the next refresh of the phone screen.
void InventoryPage::refreshList()
{
    if (isDesktop() || isLocked()) {
        return;
    }
    // Filter button, chips and active-filter chip follow the state.
    const bool filtered = m_filter != InventoryFilter::available;
    m_filterButton->setIcon(
        icon(u"tune", filtered ? color::of(color::kWhite) : color::of(color::kMutedInk), 22));
    m_filterButton->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; border: 1px solid %2; border-radius: 12px; }")
            .arg(color::css(filtered ? color::kNavy : color::kWhite),
                color::css(filtered ? color::kNavy : color::kFieldBorder)));
    m_filterButton->setProperty("filtered", filtered);
    // A chosen category also sets the type to all, so this chip lights up only when there is no
    // category. Otherwise two chips would be lit for one choice.
    typeChip(TypeFilter::all)->setChecked(m_type == TypeFilter::all && !m_category);
    typeChip(TypeFilter::bidhaa)->setChecked(m_type == TypeFilter::bidhaa);
    typeChip(TypeFilter::huduma)->setChecked(m_type == TypeFilter::huduma);
    m_categoryChip->setText(m_category ? *m_category : QStringLiteral("Makundi"));
    m_categoryChip->setChecked(m_category.has_value());
    // The chip now carries the category's name, so the layout has to ask for its width again.
    m_categoryChip->updateGeometry();
    m_activeChip->setVisible(filtered);
    m_activeLabel->setText(chipLabel(m_filter));

    std::vector<StockListModel::Row> rows;
    if (const BusinessState* business = m_context.business) {
        const bool fast = m_filter == InventoryFilter::fastMoving;
        // Counted at most once between two resets, so typing in the search field does not go
        // through the sales again for each letter.
        if (fast && !m_counts) {
            m_counts = productSaleCounts(*business);
        }
        static const SaleCounts kNoCounts;
        // The optional is read only in the fast-moving case, where the block above has just made
        // sure it is filled. Other filters work with an empty set of counts.
        const SaleCounts& counts = fast ? *m_counts : kNoCounts;
        const StockQuery query{m_filter, m_type, m_category, m_search};
        const QList<ProductPtr> listed
            = phoneListing(business->products(), *business, query, counts, &m_names);
        rows.reserve(static_cast<size_t>(listed.size()));
        for (const auto& p : listed) {
            rows.push_back({p, stockState(*p, *business, false), counts.countOf(p->id)});
        }
    }
    // Replaces all rows at once. Without a business `rows` is still empty, which clears the list.
    m_model->reset(std::move(rows),
        StockListModel::Options{
            .fastMoving = m_filter == InventoryFilter::fastMoving, .buyingPrice = m_rights.viewBuyingPrice});
    m_list->setEmptyText(m_search.isEmpty() ? QStringLiteral("Hakuna bidhaa bado")
                                            : QStringLiteral("Hakuna bidhaa inayolingana"));
}

void InventoryPage::placeAddButton()
{
    // Guards against a call before buildPhone has finished and m_phone is set.
    if (!m_addButton || !m_phone) {
        return;
    }
    const QSize hint = m_addButton->sizeHint().expandedTo(QSize(150, 52));
    // Puts the button in the lower right corner. On a phone screen of 400 by 700, a button of 170
    // by 52 goes to x = 400 - 170 - 16 = 214 and y = 700 - 52 - 16 = 632.
    m_addButton->setGeometry(m_phone->width() - hint.width() - kFabMargin,
        m_phone->height() - hint.height() - kFabMargin, hint.width(), hint.height());
    m_addButton->raise();
}

void InventoryPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // No layout looks after the add button, so it has to be moved by hand whenever the page
    // changes size.
    placeAddButton();
}

void InventoryPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // By the time the page is shown it is in its place, as a page or as a tab, so this is where
    // the back arrows get their lasting state.
    const bool back = hasWayBack();
    m_topBar->backButton()->setVisible(back);
    if (m_desktop) {
        m_desktop->setBackVisible(back);
    }
    placeAddButton();
}

// Drops the sale counts, so choosing the fast-moving filter again counts afresh. The list exists
// from construction on, so scrolling it is fine even while another screen is showing.
void InventoryPage::setCurrentFilter(InventoryFilter filter)
{
    m_filter = filter;
    m_counts.reset();
    refreshList();
    m_list->scrollToTop();
}

void InventoryPage::setSearchText(const QString& text)
{
    // Ends the round trip: setText below emits textChanged, which calls this again with the same
    // text. That is why m_search must be stored before the field is written.
    if (text == m_search) {
        return;
    }
    m_search = text;
    // When the text came from typing, the field already holds it; setting it again would move the
    // cursor to the end.
    if (m_searchField->text() != text) {
        m_searchField->setText(text);
    }
    refreshList();
    m_list->scrollToTop();
}

// Type and category exclude each other: choosing a type drops the category, and chooseCategory
// sets the type back to all.
void InventoryPage::chooseType(TypeFilter type)
{
    m_type = type;
    m_category.reset();
    refreshList();
    m_list->scrollToTop();
}

void InventoryPage::chooseCategory(const QString& category)
{
    // Choosing the current category a second time switches it off. An empty optional equals no
    // name, so the first choice always goes to the other branch.
    if (m_category == category) {
        m_category.reset();
    } else {
        m_category = category;
    }
    m_type = TypeFilter::all;
    refreshList();
    m_list->scrollToTop();
}

void InventoryPage::clearCategory()
{
    m_category.reset();
    refreshList();
    m_list->scrollToTop();
}

// Asks the business for the opposite of the product's present state and leaves the row alone; the
// list is rebuilt when BusinessState::changed reaches refresh().
void InventoryPage::toggleDish(const ProductPtr& product)
{
    if (m_context.business && product) {
        m_context.business->setAvailable(*product, !product->available);
        refusedByStorage(this, *m_context.business);
    }
}

// Waits for kPullWait and then reads the state in memory again; the wait itself fetches nothing.
QCoro::Task<> InventoryPage::pullToRefresh()
{
    // Must be made before the wait. The page can be destroyed during it, and the guard is then the
    // one thing that may still be asked before any member is touched.
    LifetimeGuard guard(this);
    co_await sleepFor(kPullWait);
    if (!guard) {
        co_return;
    }
    refresh();
}

// The counts cover the whole stock and ignore the chosen type, category and search, so the list
// opened by an option can be shorter than its number.
QList<InventoryPage::FilterOption> InventoryPage::filterOptions() const
{
    QList<FilterOption> out;
    const BusinessState* business = m_context.business;
    if (business == nullptr) {
        // Relies on the enum values running from 0 without gaps up to kInventoryFilterCount.
        // Without a business the options are still listed, each with a count of 0.
        for (int i = 0; i < kInventoryFilterCount; ++i) {
            const auto f = static_cast<InventoryFilter>(i);
            out.append({f, sheetLabel(f), 0});
        }
        return out;
    }
    const StockCounts counts = stockCounts(business->products(), *business);
    // The expiring count follows the filter's own rule, so the count and the
    // list it opens agree.
    out.append({InventoryFilter::available, sheetLabel(InventoryFilter::available), counts.all});
    out.append({InventoryFilter::lowStock, sheetLabel(InventoryFilter::lowStock), business->lowStockCount()});
    out.append({InventoryFilter::outOfStock, sheetLabel(InventoryFilter::outOfStock), counts.out});
    out.append({InventoryFilter::expiringSoon, sheetLabel(InventoryFilter::expiringSoon), counts.expiring});
    out.append({InventoryFilter::fastMoving, sheetLabel(InventoryFilter::fastMoving),
        static_cast<qint64>(fastMovingProductIds(*business).size())});
    return out;
}

QList<QPair<QString, qint64>> InventoryPage::categoryOptions() const
{
    QList<QPair<QString, qint64>> out;
    const BusinessState* business = m_context.business;
    QStringList names = business ? business->categories() : QStringList();
    // Keeps the sheet from being empty when there is no business or it has no categories.
    if (names.isEmpty()) {
        names = {QStringLiteral("General")};
    }
    for (const QString& name : names) {
        qint64 n = 0;
        if (business) {
            // Goes through all products once per category, so 10 categories and 2,000 products
            // mean 20,000 comparisons. Names must match exactly, and a category without products
            // stays in the list with 0.
            for (const auto& p : business->products()) {
                n += p->category == name ? 1 : 0;
            }
        }
        out.append({name, n});
    }
    return out;
}

QCoro::Task<> InventoryPage::showFilterSheet()
{
    QWidget* content = sheetFrame(QStringLiteral("Chuja Hali ya Stock"), QStringLiteral("filterSheet"));
    for (const FilterOption& option : filterOptions()) {
        auto* row = new SheetRow(
            filterIcon(option.filter), option.label, option.count, option.filter == m_filter, content);
        row->setObjectName(QStringLiteral("filterOption%1").arg(static_cast<int>(option.filter)));
        const int value = static_cast<int>(option.filter);
        // The row is also the receiver, so the connection ends with it. The filter travels back as
        // a plain int in the route's result.
        connect(row, &QAbstractButton::clicked, row, [row, value] { closeRoute(row, QVariant(value)); });
        content->layout()->addWidget(row);
    }
    auto picking = pickInSheet(this, content);
    // The coroutine pauses here until the sheet closes. Closing it without a choice gives no
    // result, and the filter stays as it is.
    const RouteResult result = co_await std::move(picking);
    if (!result) {
        co_return;
    }
    setCurrentFilter(static_cast<InventoryFilter>(result->toInt()));
}

QCoro::Task<> InventoryPage::showCategorySheet()
{
    QWidget* content = sheetFrame(QStringLiteral("Chagua Kundi"), QStringLiteral("categorySheet"));
    auto* all = new SheetRow(
        QStringLiteral("apps"), QStringLiteral("Makundi Yote"), std::nullopt, !m_category, content);
    all->setObjectName(QStringLiteral("categoryAll"));
    // An empty string stands for all categories. The rows below put an equals sign before their
    // name, so even a category without a name cannot be mistaken for this choice.
    connect(all, &QAbstractButton::clicked, all, [all] { closeRoute(all, QVariant(QString())); });
    content->layout()->addWidget(all);
    // Long lists scroll inside the sheet.
    auto* scroll = new QScrollArea(content);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* rows = new QWidget;
    auto* rowsLayout = new QVBoxLayout(rows);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    rowsLayout->setSpacing(2);
    for (const auto& [name, count] : categoryOptions()) {
        auto* row = new SheetRow(QStringLiteral("folder"), name, count, m_category == name, rows);
        row->setObjectName(QStringLiteral("categoryOption"));
        const QString picked = name;
        connect(row, &QAbstractButton::clicked, row,
            [row, picked] { closeRoute(row, QVariant(QStringLiteral("=") + picked)); });
        rowsLayout->addWidget(row);
    }
    // Holds a short list together at the top instead of spreading its rows over the height.
    rowsLayout->addStretch(1);
    scroll->setWidget(rows);
    content->layout()->addWidget(scroll);
    auto picking = pickInSheet(this, content);
    const RouteResult result = co_await std::move(picking);
    if (!result) {
        co_return;
    }
    const QString picked = result->toString();
    if (picked.isEmpty()) {
        clearCategory();
    } else {
        // Removes the added sign again, so "=General" becomes "General". As chooseCategory
        // toggles, picking the ticked category clears it.
        chooseCategory(picked.mid(1));
    }
}

QCoro::Task<> InventoryPage::showAddSheet()
{
    QWidget* content = sheetFrame(QStringLiteral("Unataka kuongeza nini?"), QStringLiteral("addSheet"));
    struct Entry
    {
        // Serves twice: as the ending of the card's object name and as the result that openPage
        // reads.
        QString key;
        QString icon;
        QString title;
        QString line;
    };
    const Entry entries[] = {
        {QStringLiteral("bidhaa"), QStringLiteral("inventory_2"), QStringLiteral("Bidhaa"),
            QStringLiteral("Ina stock inayohesabika")},
        {QStringLiteral("huduma"), QStringLiteral("handyman"), QStringLiteral("Huduma"),
            QStringLiteral("Haina stock — inatolewa bila kikomo")},
        {QStringLiteral("csv"), QStringLiteral("upload_file"), QStringLiteral("Pakia CSV (Bidhaa Nyingi)"),
            QStringLiteral("Ongeza bidhaa 100+ kwa mara moja kwa Excel/CSV")},
    };
    for (const Entry& e : entries) {
        auto* card = new AddCard(e.icon, e.title, e.line, content);
        card->setObjectName(QStringLiteral("addOption_") + e.key);
        const QString key = e.key;
        connect(card, &QAbstractButton::clicked, card, [card, key] { closeRoute(card, QVariant(key)); });
        content->layout()->addWidget(card);
    }
    auto picking = pickInSheet(this, content);
    const RouteResult result = co_await std::move(picking);
    if (!result) {
        co_return;
    }
    openPage(result->toString());
}

// Looks the product up again by id at this moment, so a row that has outlived its product opens
// nothing.
void InventoryPage::openProduct(const QString& productId)
{
    const auto product = heldProduct(m_context.business, productId);
    Navigator* nav = Navigator::of(this);
    if (!product || nav == nullptr) {
        return;
    }
    // push gives back a task that lasts as long as the screen is open, so it runs detached; the
    // screen's result is not used.
    launchDetached(
        nav->push(new ProductDetailPage(m_context, *product)), [](const RouteResult&) {},
        QStringLiteral("InventoryPage product"));
}

void InventoryPage::openPage(const QString& kind)
{
    // The import opens through its own function and is handled before the navigator is looked up.
    if (kind == QLatin1String("csv")) {
        openBulkImport(this);
        return;
    }
    Navigator* nav = Navigator::of(this);
    // Checked before a page is created, so none is left without an owner.
    if (nav == nullptr) {
        return;
    }
    // The casts give both branches one common type. Any kind other than "huduma" that gets this
    // far opens the product form.
    QWidget* page = kind == QLatin1String("huduma") ? static_cast<QWidget*>(new AddServicePage(m_context))
                                                    : static_cast<QWidget*>(new AddProductPage(m_context));
    launchDetached(
        nav->push(page), [](const RouteResult&) {}, QStringLiteral("InventoryPage add"));
}

} // namespace tendaro::inventory
