/*
 * Shows a shop's past sales as a filtered list with two totals, or a locked pane for a user with
 * neither sales right. Data flows in two stages: rebuildScope() reads the ledger, rights and clock
 * into m_scope and sets the totals, then refreshList() filters that scope by search and chip into
 * the model, from which the delegate paints rows. Period changes run both stages; chip and search
 * changes run just the second. Change signals go through onChanged(), which refreshes a visible
 * page and marks a hidden one stale for showEvent(). Sheets, pickers and pushed pages run as
 * coroutines started from clicks.
 */
#include "features/sales/sales_page.h"

#include "core/services/firestore_service.h"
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
#include "core/widgets/date_picker.h"
#include "core/widgets/day_watcher.h"
#include "core/widgets/icon_view.h"
#include "core/widgets/labels.h"
#include "core/widgets/lifetime_guard.h"
#include "core/widgets/navigator.h"
#include "core/widgets/responsive.h"
#include "core/widgets/surfaces.h"
#include "features/common/locked_page.h"
#include "features/sales/order_detail_page.h"
#include "features/sales/order_page.h"
#include "features/sales/pos_format.h"
#include "widgets/chips.h"
#include "widgets/refresh_control.h"
#include "widgets/top_bar.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tendaro::sales {

using namespace tendaro::ui;
using namespace std::chrono_literals;

namespace {

// Used by both the page's rows and the delegate's card inset, so the cards line up with the search
// field, chips and totals above them.
constexpr int kPad = 16;
constexpr int kFabMargin = 16;
// The sell button's least height. It also sets the room kept free under the list: 52 + 2 * 16 = 84
// pixels.
constexpr int kFabHeight = 52;
constexpr auto kPullWait = 800ms;

// Converts to local time before splitting into fields and pads both parts to two digits, so five
// past nine gives "09:05".
QString timeText(const DateTime& date)
{
    const DateTime::Fields f = date.toLocal().fields();
    return QStringLiteral("%1:%2")
        .arg(f.hour, 2, 10, QLatin1Char('0'))
        .arg(f.minute, 2, 10, QLatin1Char('0'));
}

// A row of the period sheet: a symbol in a tinted square and the text.
QPushButton* periodRow(const QString& icon, const QString& text, const QString& key, QWidget* parent)
{
    auto* row = new QPushButton(text, parent);
    // The key becomes part of the object name, as in "period_leo", so a row can be found without
    // relying on its visible text.
    row->setObjectName(QStringLiteral("period_") + key);
    row->setIcon(ui::icon(icon, color::of(color::kNavy), 20));
    row->setIconSize(QSize(20, 20));
    row->setCursor(Qt::PointingHandCursor);
    row->setMinimumHeight(52);
    row->setFont(styleFont(15, QFont::Medium));
    row->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 0 16px; border: none;"
                                      " background: transparent; color: %1; }"
                                      "QPushButton:hover { background: %2; }")
                           .arg(color::css(color::kInk), color::css(color::kNavyTint)));
    return row;
}

} // namespace

// ---- model ---------------------------------------------------------------------------

QVariant SalesListModel::data(const QModelIndex& index, int role) const
{
    // The range check has to come first, because rowAt() is dereferenced right below.
    if (!holds(index)) {
        return {};
    }
    const SaleEntry& sale = *rowAt(index.row());
    if (role == Qt::DisplayRole) {
        return sale.productName;
    }
    if (role == SaleRole) {
        return sale.orderNumber;
    }
    if (role == StatusRole) {
        return statusBadge(statusAt(index.row()));
    }
    return {};
}

// Derives the status from the sale and from the refused set that reset() stored along with the
// rows. data() and the delegate both come here, so the badge text and the painted colours agree.
SaleStatus SalesListModel::statusAt(int row) const
{
    const SaleEntry& sale = *rowAt(row);
    return saleStatus(sale, m_refused.contains(sale.orderNumber));
}

// ---- row delegate ----------------------------------------------------------------------

QSize SaleRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    // The height is fixed because paint() places everything at fixed offsets inside the card;
    // changing kRowHeight means checking those offsets too.
    return QSize(option.rect.width(), kRowHeight);
}

// Paints from the outside in: card, status tile, the right column, then the middle column in
// whatever width is left. The right column must be measured first, since its wider part limits the
// texts in the middle. The cast needs the view to hold a SalesListModel directly; with a proxy
// model in between, the rows would stay blank.
void SaleRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* model = qobject_cast<const SalesListModel*>(index.model());
    if (model == nullptr) {
        return;
    }
    const SaleEntry& sale = *model->saleAt(index.row());
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    // The half pixels put the 1 pixel outline on pixel centres, which keeps it sharp. A row of 400
    // by 92 at the origin gives a card from 16.5 to 383.5 across and 4.5 to 87.5 down, so
    // neighbouring cards lie 9 pixels apart.
    const QRectF card = QRectF(option.rect).adjusted(kPad + 0.5, 4.5, -kPad - 0.5, -4.5);
    const bool hover = option.state & QStyle::State_MouseOver;
    p->setPen(QPen(color::of(color::kDivider), 1));
    p->setBrush(color::of(hover ? color::kTileHover : color::kWhite));
    p->drawRoundedRect(card, radius::kCard, radius::kCard);

    const SaleStatus status = model->statusAt(index.row());
    // The starting values are those of a credit sale; the branches below replace them for paid and
    // refused ones. Paid uses one green for tile and badge text, while the other two take a
    // separate ink for the badge text.
    QRgb statusInk = color::kAmber;
    QRgb badgeInk = color::kDarkAmber;
    QString statusIcon = QStringLiteral("schedule");
    if (status == SaleStatus::paid) {
        statusInk = badgeInk = color::kGreen;
        statusIcon = QStringLiteral("check_circle");
    } else if (status == SaleStatus::refused) {
        statusInk = color::kRed;
        badgeInk = color::kErrorInk;
        statusIcon = QStringLiteral("block");
    }
    // A 44 pixel square, centred on the card's height by going up half its size.
    const QRectF tile(card.left() + 12, card.center().y() - 22, 44, 44);
    p->setPen(Qt::NoPen);
    p->setBrush(color::of(statusInk, 30));
    p->drawRoundedRect(tile, 10, 10);
    paintIcon(*p, tile, statusIcon, 24, color::of(statusInk));

    // Right column: amount and badge.
    QFont amountFont = styleFont(15, QFont::Bold);
    const QString amount = fmtMoney(sale.amount) + QStringLiteral(" TZS");
    // Measured in the font it is drawn with, because this width also decides where the middle
    // column ends.
    const qreal amountWidth = QFontMetricsF(amountFont).horizontalAdvance(amount);
    const qreal right = card.right() - 12;
    p->setFont(amountFont);
    p->setPen(color::of(color::kInk));
    p->drawText(QRectF(right - amountWidth, card.top() + 18, amountWidth, 22),
        Qt::AlignRight | Qt::AlignVCenter, amount);
    const QString badge = statusBadge(status);
    QFont badgeFont = styleFont(11, QFont::Bold);
    // The extra 16 pixels leave 8 on each side of the centred badge text.
    const qreal badgeWidth = QFontMetricsF(badgeFont).horizontalAdvance(badge) + 16;
    const QRectF badgeBox(right - badgeWidth, card.top() + 46, badgeWidth, 22);
    p->setPen(Qt::NoPen);
    p->setBrush(color::of(statusInk, 36));
    p->drawRoundedRect(badgeBox, 11, 11);
    p->setFont(badgeFont);
    p->setPen(color::of(badgeInk));
    p->drawText(badgeBox, Qt::AlignCenter, badge);

    // Middle column.
    const qreal left = tile.right() + 12;
    // The wider of amount and badge sets the limit, with a gap of 12. For a 400 pixel row, left is
    // 84.5 and right is 371.5; an amount of 100 and a badge of 70 leave 371.5 - 100 - 12 - 84.5 =
    // 175. The floor of 40 keeps the width positive on very narrow rows.
    const qreal width = std::max<qreal>(40, right - std::max(amountWidth, badgeWidth) - 12 - left);
    QFont small = styleFont(11.5, QFont::Medium);
    p->setFont(small);
    p->setPen(color::of(color::kMutedInk));
    p->drawText(QRectF(left, card.top() + 10, width, 18), Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetricsF(small).elidedText(sale.orderNumber, Qt::ElideRight, width));
    QFont name = styleFont(15, QFont::DemiBold);
    p->setFont(name);
    p->setPen(color::of(color::kInk));
    p->drawText(QRectF(left, card.top() + 28, width, 22), Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetricsF(name).elidedText(sale.productName, Qt::ElideRight, width));

    // People and time, as far as the width goes.
    p->setFont(small);
    qreal x = left;
    const qreal y = card.top() + 54;
    // Draws one symbol with its text and moves x on for the next piece, so the order of the calls
    // is the order of importance: a piece that would start at or past the column's end is dropped.
    // With left at 84.5 and a text 60 wide, x goes to 101.5 after the symbol, 161.5 after the text
    // and 171.5 after the gap.
    auto piece = [&](const QString& icon, const QString& text) {
        if (x >= left + width) {
            return;
        }
        paintIcon(*p, QRectF(x, y, 14, 18), icon, 13, color::of(color::kFaintInk));
        x += 17;
        const qreal room = left + width - x;
        const QString shown = QFontMetricsF(small).elidedText(text, Qt::ElideRight, room);
        p->setPen(color::of(color::kMutedInk));
        p->drawText(QRectF(x, y, room, 18), Qt::AlignLeft | Qt::AlignVCenter, shown);
        x += QFontMetricsF(small).horizontalAdvance(shown) + 10;
    };
    // The customer is optional, and an empty name is treated like a missing one, so no symbol
    // stands without a text.
    if (sale.customerName && !sale.customerName->isEmpty()) {
        piece(QStringLiteral("person_outline"), *sale.customerName);
    }
    piece(QStringLiteral("person"), sale.sellerName);
    piece(QStringLiteral("schedule"), timeText(sale.date));
    p->restore();
}

// ---- list ----------------------------------------------------------------------------

SalesList::SalesList(QWidget* parent)
    : RowListView(true, parent)
{ }

// Repaints just when a text differs, since refreshList() calls this on every keystroke and chip
// change.
void SalesList::setEmpty(const QString& text, const QString& hint)
{
    if (text != m_emptyText || hint != m_emptyHint) {
        m_emptyText = text;
        m_emptyHint = hint;
        viewport()->update();
    }
}

// Shrinks the viewport from below instead of adding a blank row, so the model's row count stays
// equal to the number of sales and the last one can scroll clear of the button.
void SalesList::setBottomRoom(int pixels)
{
    setViewportMargins(0, 0, 0, pixels);
}

void SalesList::paintEmpty(QPainter& p)
{
    // Two thirds of the height puts the block above the middle of the view. A viewport 600 high
    // gives a block of 400 with its centre at 199: the symbol starts at 143, the text at 215 and
    // the hint at 243. The minimum of 180 keeps all three inside the block when the view is low.
    const QRect block(0, 0, viewport()->width(), std::max(180, viewport()->height() * 2 / 3));
    paintIcon(p, QRectF(block.left(), block.center().y() - 56, block.width(), 64),
        QStringLiteral("receipt_long"), 64, color::of(color::kFieldBorder));
    QFont f = styleFont(15, QFont::DemiBold);
    p.setFont(f);
    p.setPen(color::of(color::kMutedInk));
    p.drawText(QRect(block.left(), block.center().y() + 16, block.width(), 24), Qt::AlignCenter, m_emptyText);
    if (!m_emptyHint.isEmpty()) {
        p.setFont(styleFont(13, QFont::Normal));
        p.setPen(color::of(color::kFaintInk));
        p.drawText(
            QRect(block.left(), block.center().y() + 44, block.width(), 20), Qt::AlignCenter, m_emptyHint);
    }
}

// ---- page ----------------------------------------------------------------------------

SalesPage::SalesPage(const ScreenContext& context, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , m_picked(DateTime::now())
{
    // The order matters: both panes and the widgets inside them must exist before the watchers are
    // connected and before refresh() runs, as these use m_stack, m_list and m_sellButton without
    // null checks.
    setObjectName(QStringLiteral("salesPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    layout->addWidget(m_stack);
    m_locked = new LockedPage(QStringLiteral("Mauzo"),
        QStringLiteral("Huna ruhusa ya kuona au kufanya mauzo.\nOmba Admin akupe ruhusa."));
    m_locked->setObjectName(QStringLiteral("salesLocked"));
    m_stack->addWidget(m_locked);
    m_main = buildList();
    m_stack->addWidget(m_main);

    m_width = new BreakpointWatcher(this, {kDesktopWidth});
    // Crossing the width limit changes just the sell button, so neither the ledger nor the list is
    // read again.
    connect(m_width, &BreakpointWatcher::bandChanged, this, [this](int) { placeSellButton(); });
    m_days = new DayWatcher({}, this);
    // The period spans are worked out from the clock, so a new day changes which sales belong to
    // "leo" or "jana" even if the ledger stays the same.
    connect(m_days, &DayWatcher::dayChanged, this, &SalesPage::onChanged);
    // Each part of the context may be absent; the page then works without that source and its
    // signal.
    if (m_context.business) {
        connect(m_context.business, &BusinessState::changed, this, &SalesPage::onChanged);
    }
    if (m_context.auth) {
        connect(m_context.auth, &AuthState::changed, this, &SalesPage::onChanged);
    }
    if (m_context.firestore) {
        // A sale the cloud refused is no longer listed as paid.
        connect(m_context.firestore, &FirestoreService::writesRefused, this, &SalesPage::onChanged);
    }
    // Called directly because the page is not visible yet, and onChanged() would merely mark it
    // stale.
    refresh();
}

// Builds one total's card and hands its value label back through `value`; the label stays empty
// until rebuildScope() fills it. The style is bound to the object name so that the border and
// background do not spread to the labels inside.
QWidget* SalesPage::summaryCard(const QString& label, const QString& icon, QRgb ink, QLabel** value)
{
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("summaryCard"));
    card->setStyleSheet(
        QStringLiteral("#summaryCard { background: %1; border: 1px solid %2; border-radius: 12px; }")
            .arg(color::css(color::kWhite), color::css(color::kDivider)));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(4);
    auto* symbol = new QLabel(card);
    symbol->setPixmap(iconPixmap(icon, 22, color::of(ink)));
    column->addWidget(symbol);
    *value = textLabel(QString(), 17, QFont::Bold, ink, card);
    column->addWidget(*value);
    column->addWidget(textLabel(label, 12, QFont::Medium, color::kMutedInk, card));
    return card;
}

// Creates the list pane and connects its controls, but fills in no sales, totals or period label;
// that is left to refresh(), which the constructor calls once everything exists.
QWidget* SalesPage::buildList()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("salesMain"));
    ui::fillBackground(page, color::kRootPageBackground);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    m_topBar = new TopBar(QStringLiteral("Mauzo"), false, page);
    m_badge = textLabel(QStringLiteral("Mauzo yangu tu"), 11.5, QFont::Bold, color::kDarkAmber, m_topBar);
    m_badge->setObjectName(QStringLiteral("ownSalesBadge"));
    m_badge->setStyleSheet(
        QStringLiteral("QLabel { background: %1; border-radius: 10px; padding: 3px 10px; }")
            .arg(color::css(color::kAmberTint)));
    m_topBar->addAction(m_badge);
    layout->addWidget(m_topBar);

    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(kPad, 0, kPad, 0);
    searchRow->setSpacing(10);
    m_searchField = new QLineEdit(page);
    m_searchField->setObjectName(QStringLiteral("salesSearch"));
    m_searchField->addAction(icon(u"search", color::of(color::kFaintInk), 20), QLineEdit::LeadingPosition);
    m_searchField->setMinimumHeight(46);
    connect(m_searchField, &QLineEdit::textChanged, this, &SalesPage::setSearchText);
    searchRow->addWidget(m_searchField, 1);
    m_periodButton = new QPushButton(page);
    m_periodButton->setObjectName(QStringLiteral("periodButton"));
    m_periodButton->setMinimumHeight(46);
    m_periodButton->setCursor(Qt::PointingHandCursor);
    m_periodButton->setFont(styleFont(13, QFont::DemiBold));
    // The sheet is a coroutine and a click handler cannot await it, so it is launched detached
    // with nothing to do at its end.
    connect(m_periodButton, &QPushButton::clicked, this, [this] {
        launchDetached(
            showPeriodSheet(), [] {}, QStringLiteral("SalesPage period sheet"));
    });
    searchRow->addWidget(m_periodButton);
    layout->addLayout(searchRow);

    auto* chipRow = new QHBoxLayout;
    chipRow->setContentsMargins(kPad, 0, kPad, 0);
    chipRow->setSpacing(8);
    // Must keep the order of SalesViewFilter: chipButton() and refreshList() use the enum value as
    // the index into m_chips, so all is 0, paid is 1 and credit is 2.
    const std::pair<SalesViewFilter, QString> chips[] = {{SalesViewFilter::all, QStringLiteral("Zote")},
        {SalesViewFilter::paid, QStringLiteral("Imelipiwa")},
        {SalesViewFilter::credit, QStringLiteral("Madeni")}};
    for (const auto& [filter, label] : chips) {
        auto* chip = new ChoiceChip(label, {}, page);
        // A plain copy for the lambda, since a structured binding cannot be captured before C++20.
        const SalesViewFilter f = filter;
        connect(chip, &QAbstractButton::clicked, this, [this, f] { setChip(f); });
        chipRow->addWidget(chip);
        m_chips.push_back(chip);
    }
    chipRow->addStretch(1);
    layout->addLayout(chipRow);

    auto* cards = new QHBoxLayout;
    cards->setContentsMargins(kPad, 0, kPad, 0);
    cards->setSpacing(10);
    cards->addWidget(summaryCard(QStringLiteral("Mauzo Yaliyolipwa"), QStringLiteral("check_circle"),
                         color::kGreen, &m_paidValue),
        1);
    cards->addWidget(
        summaryCard(QStringLiteral("Madeni"), QStringLiteral("schedule"), color::kDarkAmber, &m_debtValue),
        1);
    m_paidValue->setObjectName(QStringLiteral("paidTotal"));
    m_debtValue->setObjectName(QStringLiteral("debtTotal"));
    layout->addLayout(cards);

    m_list = new SalesList;
    m_list->setObjectName(QStringLiteral("salesList"));
    m_model = new SalesListModel(m_list);
    m_list->setModel(m_model);
    m_list->setItemDelegate(new SaleRowDelegate(m_list));
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (index.isValid()) {
            openSale(*m_model->saleAt(index.row()));
        }
    });
    m_refresh = new RefreshControl(
        m_list, [this]() { return pullToRefresh(); }, page);
    layout->addWidget(m_refresh, 1);

    // Added to no layout, because it floats over the list; placeSellButton() gives it its place
    // and visibility.
    m_sellButton
        = makeButton(QStringLiteral("Uza"), ButtonVariant::Filled, QStringLiteral("shopping_cart"), page);
    m_sellButton->setObjectName(QStringLiteral("sellButton"));
    m_sellButton->setIcon(icon(u"shopping_cart", color::of(color::kWhite), 22));
    m_sellButton->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 16px;"
                       " padding: 0 22px; font-weight: 700; font-size: 15px; }"
                       "QPushButton:hover { background: %3; }")
            .arg(color::css(color::kNavy), color::css(color::kWhite), color::css(color::kDeepNavy)));
    connect(m_sellButton, &QPushButton::clicked, this, &SalesPage::openOrder);
    return page;
}

ChoiceChip* SalesPage::chipButton(SalesViewFilter chip) const
{
    return m_chips[static_cast<size_t>(chip)];
}

// The stack's current pane is the one record of the locked state, so no separate flag can drift
// from what is shown.
bool SalesPage::isLocked() const
{
    return m_stack->currentWidget() == m_locked;
}

// Without an auth state the answer is no, which also hides the sell button.
bool SalesPage::maySell() const
{
    return m_context.auth && m_context.auth->hasPermission(&SellerPermissions::canRecordSales);
}

// Reads the clock at the call, while the button's label dates from the last rebuildScope().
QString SalesPage::periodText() const
{
    return periodLabel(m_mode, DateTime::now(), m_picked);
}

// However many changes arrive while the page is hidden, they cost one refresh when it is shown
// again.
void SalesPage::onChanged()
{
    // Behind another pane: read again when shown.
    if (!isVisible()) {
        m_stale = true;
        return;
    }
    refresh();
}

// Decides between the panes first, then fills the list. The locked pane needs both rights missing:
// a user who may just sell sees their own sales with the badge, and one who may just view others'
// sales sees the full list without the sell button.
void SalesPage::refresh()
{
    m_stale = false;
    const AuthState* auth = m_context.auth;
    const bool seeAll = auth && auth->hasPermission(&SellerPermissions::canViewOtherSales);
    if (!maySell() && !seeAll) {
        m_stack->setCurrentWidget(m_locked);
        m_sellButton->hide();
        return;
    }
    // Has to come before refreshList(), which returns early while the locked pane is current.
    m_stack->setCurrentWidget(m_main);
    m_badge->setVisible(!seeAll);
    // The scope comes before the list, because refreshList() filters what this call stored.
    rebuildScope();
    refreshList();
    placeSellButton();
}

// The costly stage: it goes through the ledger and sets everything that depends on period or
// rights, namely scope, totals, search placeholder and period button. It leaves the list alone, so
// each caller follows it with refreshList().
void SalesPage::rebuildScope()
{
    const AuthState* auth = m_context.auth;
    std::optional<QString> seller;
    // Unset means all sellers. Without the right to see others' sales it is set in every case,
    // even when there is no current user, so the scope never widens to everyone by default.
    if (!(auth && auth->hasPermission(&SellerPermissions::canViewOtherSales))) {
        seller = auth && auth->currentUser() ? auth->currentUser()->ownerName : QString();
    }
    static const QList<std::shared_ptr<SaleEntry>> kNone;
    // Taken once for both the span and the label; two readings around midnight could name one day
    // and list another.
    const DateTime now = DateTime::now();
    m_scope.rebuild(m_context.business ? m_context.business->salesHistory() : kNone,
        periodSpan(m_mode, now, m_picked), seller,
        m_context.firestore != nullptr ? m_context.firestore->refusedIds(QStringLiteral("sales"))
                                       : QSet<QString>{});
    // Set here rather than in refreshList(), because the totals cover the whole scope and do not
    // move with the search or the chip.
    m_paidValue->setText(fmtMoney(m_scope.paidTotal()) + QStringLiteral(" TZS"));
    m_debtValue->setText(fmtMoney(m_scope.debtTotal()) + QStringLiteral(" TZS"));

    const QString label = periodLabel(m_mode, now, m_picked);
    m_searchField->setPlaceholderText(QStringLiteral("Tafuta mauzo ya ") + label + QStringLiteral("..."));
    const bool highlighted = periodHighlighted();
    m_periodButton->setText(label);
    m_periodButton->setIcon(
        icon(u"calendar_today", highlighted ? color::of(color::kWhite) : color::of(color::kMutedInk), 18));
    m_periodButton->setProperty("highlighted", highlighted);
    m_periodButton->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 12px;"
                       " padding: 0 14px; }")
            .arg(color::css(highlighted ? color::kNavy : color::kSubtleFill),
                color::css(highlighted ? color::kWhite : color::kMutedInk),
                color::css(highlighted ? color::kNavy : color::kFieldBorder)));
}

// The cheap stage: it filters the scope already built and reads no ledger, which makes it fit to
// run on each keystroke.
void SalesPage::refreshList()
{
    if (isLocked()) {
        return;
    }
    // The chips are made exclusive here, from m_chip. With paid chosen, index 1 is checked and 0
    // and 2 are cleared. setChecked() does not emit clicked, so this does not lead back into
    // setChip().
    for (size_t i = 0; i < m_chips.size(); ++i) {
        m_chips[i]->setChecked(static_cast<size_t>(m_chip) == i);
    }
    // Rows and refused numbers are replaced in one call, so statusAt() does not judge new rows by
    // an old set.
    m_model->reset(m_scope.visible(m_search, m_chip), m_scope.refused());
    const DateTime now = DateTime::now();
    // An empty result without a search is explained by the period; with a search, by the lack of a
    // match.
    const QString text = m_search.isEmpty()
        ? QStringLiteral("Hakuna mauzo ") + periodLabel(m_mode, now, m_picked)
        : QStringLiteral("Hakuna mauzo yanayolingana");
    const bool hint = maySell() && periodSpan(period::kToday, now, now).contains(m_picked);
    // Passed on whether or not rows are listed; the list keeps the texts until it has nothing to
    // show.
    m_list->setEmpty(text, hint ? QStringLiteral("Bonyeza kitufe cha Uza kuanza") : QString());
}

// Puts the button in the lower right corner of the main pane. As no layout does this, it has to
// run again whenever the size, the width band, the rights or the pane change.
void SalesPage::placeSellButton()
{
    const bool shown = !isLocked() && maySell() && !isAtLeast(this, kDesktopWidth);
    m_sellButton->setVisible(shown);
    // Goes back to 0 when the button is hidden, or an empty strip would stay below the list.
    m_list->setBottomRoom(shown ? kFabHeight + 2 * kFabMargin : 0);
    if (!shown) {
        return;
    }
    // The size hint may exceed 110 by 52 but not fall below it. In a pane of 400 by 700 the
    // smallest button lands at x = 400 - 110 - 16 = 274 and y = 700 - 52 - 16 = 632.
    const QSize hint = m_sellButton->sizeHint().expandedTo(QSize(110, kFabHeight));
    m_sellButton->setGeometry(m_main->width() - hint.width() - kFabMargin,
        m_main->height() - hint.height() - kFabMargin, hint.width(), hint.height());
    // The button overlaps the list, its sibling, and must stay on top to be seen and clicked.
    m_sellButton->raise();
}

void SalesPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeSellButton();
}

void SalesPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Comes before the stale test: if the recheck reports a new day, onChanged() either refreshes
    // at once or sets m_stale, and the test below picks up the latter.
    m_days->recheck();
    if (m_stale) {
        refresh();
    }
    // Needed even when nothing was stale, since refresh() is then skipped and the size may have
    // changed while hidden.
    placeSellButton();
}

// Both stages run, as another period means other sales and totals. The search and the chip stay as
// they are, and the list returns to the top because the old scroll position belongs to other rows.
void SalesPage::setPeriodMode(const QString& mode)
{
    m_mode = mode;
    rebuildScope();
    refreshList();
    m_list->scrollToTop();
}

void SalesPage::pickDay(QDate day)
{
    // A date that cannot be converted keeps the earlier picked day. The day must be stored before
    // the mode is set, because setPeriodMode() reads it for the span and the label.
    m_picked = DateTime::local(day.year(), day.month(), day.day()).value_or(m_picked);
    setPeriodMode(period::kCustom);
}

// Filters the existing scope again and leaves the totals untouched. Choosing the current chip
// still runs refreshList(), which sets its checked state anew.
void SalesPage::setChip(SalesViewFilter chip)
{
    m_chip = chip;
    refreshList();
    m_list->scrollToTop();
}

// Serves both as the field's slot and as a call from code. m_search is stored before setText(), so
// the textChanged that follows comes back in with an equal text and stops at the first test;
// otherwise the list would be filtered twice.
void SalesPage::setSearchText(const QString& text)
{
    if (text == m_search) {
        return;
    }
    m_search = text;
    if (m_searchField->text() != text) {
        m_searchField->setText(text);
    }
    refreshList();
    m_list->scrollToTop();
}

QCoro::Task<> SalesPage::pullToRefresh()
{
    // The page can be destroyed during the wait, so the guard is tested before any member is used
    // again.
    LifetimeGuard guard(this);
    co_await sleepFor(kPullWait);
    if (!guard) {
        co_return;
    }
    refresh();
}

// Each row closes the sheet with its period key, and that key is the result awaited below. Closing
// the sheet without a choice gives no result and changes nothing.
QCoro::Task<> SalesPage::showPeriodSheet()
{
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("periodSheet"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 8, 0, 16);
    column->setSpacing(2);
    auto* title = textLabel(QStringLiteral("Chagua Kipindi"), 17, QFont::Bold, color::kInk, content);
    title->setContentsMargins(kPad, 4, kPad, 8);
    column->addWidget(title);
    // Period key, symbol name and visible text, in that order; the key is what comes back as the
    // result.
    const std::tuple<QString, QString, QString> rows[] = {
        {period::kToday, QStringLiteral("today"), QStringLiteral("Leo")},
        {period::kYesterday, QStringLiteral("history"), QStringLiteral("Jana")},
        {period::kWeek, QStringLiteral("date_range"), QStringLiteral("Wiki Hii")},
        {period::kMonth, QStringLiteral("calendar_month"), QStringLiteral("Mwezi Huu")},
        {period::kYear, QStringLiteral("calendar_today"), QStringLiteral("Mwaka Huu")},
        {period::kCustom, QStringLiteral("edit_calendar"), QStringLiteral("Jipangie")},
    };
    for (const auto& [key, symbol, text] : rows) {
        auto* row = periodRow(symbol, text, key, content);
        const QString value = key;
        connect(row, &QPushButton::clicked, row, [row, value] { closeRoute(row, QVariant(value)); });
        column->addWidget(row);
    }
    auto picking = pickInSheet(this, content);
    const RouteResult result = co_await std::move(picking);
    if (!result) {
        co_return;
    }
    const QString key = result->toString();
    // The mode is not switched yet: pickDay() does that once a day is chosen, so leaving the day
    // picker keeps the former period.
    if (key == period::kCustom) {
        co_await showDayPicker();
        co_return;
    }
    setPeriodMode(key);
}

// Offers the days from the start of 2020 to today and opens on the day picked last.
QCoro::Task<> SalesPage::showDayPicker()
{
    DatePickerOptions options;
    options.first = QDate(2020, 1, 1);
    options.last = DateTime::now().toQDateTime().date();
    options.initial = m_picked.toQDateTime().date();
    LifetimeGuard guard(this);
    auto picker = showDatePicker(this, options);
    const std::optional<QDate> day = co_await std::move(picker);
    // The guard is tested before pickDay() touches the page, which may have gone while the picker
    // was open. No day means the picker was closed without a choice.
    if (!guard || !day) {
        co_return;
    }
    pickDay(*day);
}

// Does nothing when the page is not inside a navigator. The pushed page's result is ignored; the
// list is updated through the signals connected in the constructor.
void SalesPage::openSale(const SaleEntry& sale)
{
    Navigator* nav = Navigator::of(this);
    if (nav == nullptr) {
        return;
    }
    launchDetached(
        nav->push(new OrderDetailPage(m_context, sale)), [](const RouteResult&) {},
        QStringLiteral("SalesPage order detail"));
}

// Takes the same route as openSale(), but starts an order page without a sale.
void SalesPage::openOrder()
{
    Navigator* nav = Navigator::of(this);
    if (nav == nullptr) {
        return;
    }
    launchDetached(
        nav->push(new OrderPage(m_context)), [](const RouteResult&) {}, QStringLiteral("SalesPage order"));
}

} // namespace tendaro::sales
