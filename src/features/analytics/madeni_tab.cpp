/*
 * Shows what customers still owe and what they have paid, as two painted lists under a shared
 * total, a view switch and date chips. A new filter or view, and changes of sales, accounts or
 * day, lead to rebuild(), which recomputes from countedSales() and fills the model of the list in
 * view. The signals go through refresh(), which for a hidden tab only sets m_stale and leaves the
 * work to showEvent(). DebtList turns a press and release into a tap on a row or its chip, which
 * opens the sale's detail page or sends a reminder.
 */
#include "features/analytics/madeni_tab.h"

#include "features/analytics/date_chips.h"

#include "core/reports/report_data.h"
#include "core/state/auth_state.h"
#include "core/state/business_state.h"
#include "core/state/detached.h"
#include "core/theme/colors.h"
#include "core/theme/fonts.h"
#include "core/theme/metrics.h"
#include "core/theme/theme.h"
#include "core/util/timer.h"
#include "core/widgets/day_watcher.h"
#include "core/widgets/icon_view.h"
#include "core/widgets/labels.h"
#include "core/widgets/lifetime_guard.h"
#include "core/widgets/navigator.h"
#include "features/analytics/debt_detail_page.h"
#include "features/analytics/debt_reminder.h"
#include "features/common/day_format.h"
#include "widgets/chips.h"
#include "widgets/refresh_control.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tendaro::analytics {

using namespace tendaro::ui;
using namespace std::chrono_literals;

namespace {

constexpr int kPad = 16; // the column's side margin
constexpr int kCardGap = 10; // between two cards of a list
constexpr int kCardTop = 76; // the card's top row
// Takes up room only when something has been paid; sizeHint() and paint() have to make the same
// test, or the paid row and the footer collide.
constexpr int kPaidRow = 26;
constexpr int kBarBlock = 17; // the progress bar and the room around it
constexpr int kFooter = 44;
constexpr int kTxnHeight = 86;
constexpr auto kPullShown = 600ms;

QString tzs(qint64 amount)
{
    return fmtTzs(amount) + QStringLiteral(" TZS");
}

// Cuts the text with "…" at the rectangle's width. It leaves its font and pen set on the painter,
// so callers set the pen again before they draw the next shape.
void drawText(QPainter* p, const QRectF& rect, const QString& text, const QFont& font, const QColor& ink,
    Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter)
{
    p->setFont(font);
    p->setPen(ink);
    p->drawText(rect, align, QFontMetricsF(font).elidedText(text, Qt::ElideRight, rect.width()));
}

} // namespace

// ---- models --------------------------------------------------------------------------

QVariant DebtCardModel::data(const QModelIndex& index, int role) const
{
    if (!holds(index)) {
        return {};
    }
    if (role == Qt::DisplayRole) {
        return saleAt(index.row())->orderNumber;
    }
    return {};
}

QVariant DebtTxnModel::data(const QModelIndex& index, int role) const
{
    if (!holds(index)) {
        return {};
    }
    if (role == Qt::DisplayRole) {
        return txnAt(index.row()).sale->orderNumber;
    }
    return {};
}

// ---- DebtCard ------------------------------------------------------------------------

QSize DebtCardDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* model = qobject_cast<const DebtCardModel*>(index.model());
    const bool paidRow = model && model->saleAt(index.row())->paidAmount > 0;
    // An unpaid debt's row is 76 + 17 + 44 + 10 = 147 px high, one with a payment 173. The gap
    // below the card is part of the row.
    return QSize(option.rect.width(), kCardTop + (paidRow ? kPaidRow : 0) + kBarBlock + kFooter + kCardGap);
}

// Gives the chip's place from the row's rectangle alone, so paint() and the tap test in DebtList
// agree. In a 400 x 147 row at the origin the card ends at x 384 and y 137, and the chip spans y
// 101 to 129 with its right edge at 372. Of the 44 px beside the text, 28 hold the icon and 8 the
// right margin; the other 8 keep the text from being cut.
QRectF DebtCardDelegate::chipRect(const QRect& rowRect)
{
    const QRectF card = QRectF(rowRect).adjusted(kPad, 0, -kPad, -kCardGap);
    const QFont font = styleFont(12, QFont::Bold);
    const qreal width = QFontMetricsF(font).horizontalAdvance(QStringLiteral("Mkumbushe")) + 44;
    return QRectF(card.right() - 12 - width, card.bottom() - kFooter + 8, width, kFooter - 16);
}

void DebtCardDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* model = qobject_cast<const DebtCardModel*>(index.model());
    if (model == nullptr) {
        return;
    }
    const SaleEntry& sale = *model->saleAt(index.row());
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(option.rect).adjusted(kPad + 0.5, 0.5, -kPad - 0.5, -kCardGap - 0.5);
    QPainterPath shape;
    shape.addRoundedRect(card, radius::kCard, radius::kCard);
    p->setPen(QPen(color::of(color::kDivider), 1));
    p->setBrush(color::of((option.state & QStyle::State_MouseOver) ? color::kTileHover : color::kWhite));
    p->drawPath(shape);

    // Top row: clock tile, texts, the remainder badge.
    const QRectF tile(card.left() + 14, card.top() + 16, 44, 44);
    p->setPen(Qt::NoPen);
    p->setBrush(color::of(color::kAmberTint));
    p->drawRoundedRect(tile, 10, 10);
    paintIcon(*p, tile, QStringLiteral("schedule"), 24, color::of(color::kAmber));

    const QString rest = tzs(sale.remainingAmount());
    const QFont badgeFont = styleFont(13, QFont::Bold);
    // The badge grows with its amount, and the texts on the left get what remains. The lower bound
    // of 40 below keeps their width positive beside a very wide badge.
    const qreal badgeWidth = QFontMetricsF(badgeFont).horizontalAdvance(rest) + 20;
    const qreal right = card.right() - 14;
    const QRectF badge(right - badgeWidth, card.top() + 14, badgeWidth, 28);
    p->setBrush(color::of(color::kErrorTint));
    p->drawRoundedRect(badge, 8, 8);
    drawText(p, badge, rest, badgeFont, color::of(color::kRed), Qt::AlignCenter);
    // The caption reaches 20 px further left than the badge, since a short amount can make the
    // badge narrower than the word.
    drawText(p, QRectF(badge.left() - 20, badge.bottom() + 3, badgeWidth + 20, 16),
        QStringLiteral("Kinachobaki"), styleFont(11, QFont::Normal), color::of(color::kMutedInk),
        Qt::AlignRight | Qt::AlignVCenter);

    const qreal left = tile.right() + 12;
    const qreal width = std::max<qreal>(40, badge.left() - 12 - left);
    const QFont small = styleFont(11.5, QFont::Medium);
    drawText(
        p, QRectF(left, card.top() + 12, width, 16), sale.orderNumber, small, color::of(color::kMutedInk));
    drawText(p, QRectF(left, card.top() + 29, width, 22),
        sale.customerName ? *sale.customerName : QStringLiteral("Mteja Asiyejulikana"),
        styleFont(15, QFont::Bold), color::of(color::kInk));
    drawText(p, QRectF(left, card.top() + 51, width, 16), QStringLiteral("Muuzaji: ") + sale.sellerName,
        small, color::of(color::kMutedInk));

    // y follows the optional row. Measured from the card's top, the bar sits at 80 to 85 and the
    // footer starts at 92 without it; with it, everything from the bar down lies 26 px lower, as
    // sizeHint() allows for.
    qreal y = card.top() + kCardTop;
    if (sale.paidAmount > 0) {
        const QFont rowFont = styleFont(12.5, QFont::DemiBold);
        const QRectF row(card.left() + 14, y, card.width() - 28, 20);
        drawText(p, row, QStringLiteral("Kimelipwa: ") + tzs(sale.paidAmount), rowFont,
            color::of(color::kMoneyGreen));
        drawText(p, row, QStringLiteral("Jumla: ") + tzs(sale.amount), styleFont(12.5, QFont::Normal),
            color::of(color::kMutedInk), Qt::AlignRight | Qt::AlignVCenter);
        y += kPaidRow;
    }

    // Progress: green on a pale red track.
    const QRectF track(card.left() + 14, y + 4, card.width() - 28, 5);
    p->setPen(Qt::NoPen);
    p->setBrush(color::of(color::kErrorTint));
    p->drawRoundedRect(track, 2.5, 2.5);
    // Held to 0..1 so that no progress value draws outside the track; 0.25 fills a quarter of it,
    // and at 0 nothing is drawn.
    const qreal share = std::clamp(sale.paymentProgress(), 0.0, 1.0);
    if (share > 0) {
        p->setBrush(color::of(color::kGreen));
        p->drawRoundedRect(
            QRectF(track.left(), track.top(), track.width() * share, track.height()), 2.5, 2.5);
    }

    // Footer band: the date and the reminder chip.
    const QRectF footer(card.left(), card.bottom() - kFooter, card.width(), kFooter);
    // The band is a plain rectangle, so it is clipped to the card's rounded outline to keep its
    // lower corners inside. The inner save and restore end the clip before the icon, date and chip
    // are drawn.
    p->save();
    p->setClipPath(shape);
    p->fillRect(footer, color::of(color::kRootPageBackground));
    p->restore();
    paintIcon(*p, QRectF(footer.left() + 14, footer.top(), 16, footer.height()),
        QStringLiteral("calendar_today"), 14, color::of(color::kFaintInk));
    drawText(p, QRectF(footer.left() + 36, footer.top(), 140, footer.height()), fmtDay(sale.date.toLocal()),
        styleFont(12, QFont::Medium), color::of(color::kMutedInk));
    const QRectF chip = chipRect(option.rect);
    p->setPen(Qt::NoPen);
    p->setBrush(color::of(color::kNavy));
    p->drawRoundedRect(chip, chip.height() / 2, chip.height() / 2);
    paintIcon(*p, QRectF(chip.left() + 8, chip.top(), 18, chip.height()),
        QStringLiteral("notifications_active"), 15, color::of(color::kWhite));
    drawText(p, chip.adjusted(28, 0, -8, 0), QStringLiteral("Mkumbushe"), styleFont(12, QFont::Bold),
        color::of(color::kWhite), Qt::AlignCenter);
    p->restore();
}

// ---- DebtTxnTile ---------------------------------------------------------------------

QSize DebtTxnDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    return QSize(option.rect.width(), kTxnHeight + kCardGap);
}

void DebtTxnDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* model = qobject_cast<const DebtTxnModel*>(index.model());
    if (model == nullptr) {
        return;
    }
    const DebtTxn& txn = model->txnAt(index.row());
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(option.rect).adjusted(kPad + 0.5, 0.5, -kPad - 0.5, -kCardGap - 0.5);
    p->setPen(QPen(color::of(color::kDivider), 1));
    p->setBrush(color::of((option.state & QStyle::State_MouseOver) ? color::kTileHover : color::kWhite));
    p->drawRoundedRect(card, radius::kCard, radius::kCard);

    // A balance below 1 counts as settled, zero and less included. It picks the icon and the
    // status colour, while the wording comes from txnStatus().
    const bool settled = txn.remainingAfter < 1;
    const QRectF tile(card.left() + 14, card.center().y() - 22, 44, 44);
    p->setPen(Qt::NoPen);
    p->setBrush(color::of(color::kSuccessTint));
    p->drawRoundedRect(tile, 10, 10);
    paintIcon(*p, tile, settled ? QStringLiteral("verified") : QStringLiteral("payments"), 24,
        color::of(color::kMoneyGreen));

    const QString amount = QStringLiteral("+") + fmtTzs(txn.payment.amount);
    const QFont amountFont = styleFont(15, QFont::Bold);
    // The spare 4 px keep drawText() from cutting the amount over a rounding difference.
    const qreal amountWidth = QFontMetricsF(amountFont).horizontalAdvance(amount) + 4;
    const qreal right = card.right() - 14;
    drawText(p, QRectF(right - amountWidth, card.top(), amountWidth, card.height()), amount, amountFont,
        color::of(color::kMoneyGreen), Qt::AlignRight | Qt::AlignVCenter);

    const qreal left = tile.right() + 12;
    const qreal width = std::max<qreal>(40, right - amountWidth - 12 - left);
    drawText(p, QRectF(left, card.top() + 12, width, 22),
        txn.sale->customerName ? *txn.sale->customerName : QStringLiteral("Mteja"),
        styleFont(15, QFont::Bold), color::of(color::kNavy));
    drawText(p, QRectF(left, card.top() + 34, width, 18), txnLine(txn), styleFont(12, QFont::Normal),
        color::of(color::kMutedInk));
    drawText(p, QRectF(left, card.top() + 53, width, 18), txnStatus(txn), styleFont(12, QFont::DemiBold),
        color::of(settled ? color::kMoneyGreen : color::kDarkAmber));
    p->restore();
}

// ---- list ----------------------------------------------------------------------------

DebtList::DebtList(QWidget* parent)
    : RowListView(false, parent)
{ }

void DebtList::setEmpty(const QString& icon, const QString& title, const QString& line)
{
    // rebuild() passes these texts on each run; comparing them first saves a repaint when nothing
    // changed. An empty icon selects the small card in paintEmpty(), which shows the title alone.
    if (icon != m_emptyIcon || title != m_emptyTitle || line != m_emptyLine) {
        m_emptyIcon = icon;
        m_emptyTitle = title;
        m_emptyLine = line;
        viewport()->update();
    }
}

void DebtList::paintEmpty(QPainter& p)
{
    const bool withIcon = !m_emptyIcon.isEmpty();
    const QRectF card(kPad + 0.5, 0.5, viewport()->width() - 2 * kPad - 1, withIcon ? 170 : 80);
    p.setPen(QPen(color::of(color::kDivider), 1));
    p.setBrush(color::of(color::kWhite));
    p.drawRoundedRect(card, radius::kCard, radius::kCard);
    if (!withIcon) {
        drawText(&p, card.adjusted(12, 0, -12, 0), m_emptyTitle, styleFont(13.5, QFont::Normal),
            color::of(color::kMutedInk), Qt::AlignCenter);
        return;
    }
    const QRectF circle(card.center().x() - 30, card.top() + 20, 60, 60);
    p.setPen(Qt::NoPen);
    p.setBrush(color::of(color::kSuccessTint));
    p.drawEllipse(circle);
    paintIcon(p, circle, m_emptyIcon, 34, color::of(color::kGreen));
    drawText(&p, QRectF(card.left() + 12, circle.bottom() + 12, card.width() - 24, 24), m_emptyTitle,
        styleFont(16, QFont::Bold), color::of(color::kInk), Qt::AlignCenter);
    drawText(&p, QRectF(card.left() + 12, circle.bottom() + 38, card.width() - 24, 20), m_emptyLine,
        styleFont(13, QFont::Normal), color::of(color::kMutedInk), Qt::AlignCenter);
}

void DebtList::mousePressEvent(QMouseEvent* event)
{
    m_pressAt = event->position().toPoint();
    m_pressed = event->button() == Qt::LeftButton;
    QListView::mousePressEvent(event);
}

void DebtList::mouseReleaseEvent(QMouseEvent* event)
{
    // A tap is a left press and release at most 8 px apart, counted as horizontal plus vertical
    // distance: a move of 5 and 4 is already too far. m_pressed is cleared on each path, so that a
    // later release without a press of its own does nothing.
    QListView::mouseReleaseEvent(event);
    const QPoint at = event->position().toPoint();
    if (!m_pressed || event->button() != Qt::LeftButton || (at - m_pressAt).manhattanLength() > 8) {
        m_pressed = false;
        return;
    }
    m_pressed = false;
    const QModelIndex index = indexAt(at);
    if (!index.isValid()) {
        return;
    }
    const QRect rect = visualRect(index);
    // Taps in the gap below a card belong to no card.
    if (at.y() > rect.bottom() - kCardGap || at.x() < kPad || at.x() > rect.right() - kPad) {
        return;
    }
    // chipArea is set on the debt list only; without it each tap belongs to the row. The chip is
    // tested first because it lies inside the card.
    if (chipArea && chipArea(rect).contains(at)) {
        emit chipTapped(index.row());
    } else {
        emit rowTapped(index.row());
    }
}

// ---- tab -----------------------------------------------------------------------------

MadeniTab::MadeniTab(
    const ScreenContext& context, bool isOwner, const SellerPermissions& permissions, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , m_isOwner(isOwner)
    , m_canViewAll(permissions.canViewAllDebts)
{
    setObjectName(QStringLiteral("madeniTab"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 12, 0, 0);
    column->setSpacing(12);

    m_notice = textLabel(
        QStringLiteral("Unaona madeni ya mauzo yako tu"), 13, QFont::Medium, color::kSellerPurple, this);
    m_notice->setObjectName(QStringLiteral("debtsNotice"));
    m_notice->setContentsMargins(12, 10, 12, 10);
    m_notice->setStyleSheet(QStringLiteral("#debtsNotice { background: %1; border-radius: 12px; }")
                                .arg(color::css(color::withAlpha(color::kSellerPurple, 24))));
    auto* noticeRow = new QHBoxLayout;
    noticeRow->setContentsMargins(kPad, 0, kPad, 0);
    noticeRow->addWidget(m_notice);
    column->addLayout(noticeRow);
    // Shown to a user who is neither the owner nor allowed to view all debts. Both flags are fixed
    // at construction, so the notice stays as it is set here.
    m_notice->setVisible(!(m_isOwner || m_canViewAll));

    auto* cardRow = new QHBoxLayout;
    cardRow->setContentsMargins(kPad, 0, kPad, 0);
    cardRow->addWidget(makeSummaryCard());
    column->addLayout(cardRow);

    m_toggle
        = new SegmentedControl({{QStringLiteral("Yanayodaiwa"), QStringLiteral("schedule")},
                                   {QStringLiteral("Historia ya malipo"), QStringLiteral("receipt_long")}},
            this);
    m_toggle->setObjectName(QStringLiteral("debtsViewToggle"));
    // Segment 0 is the open debts and 1 the payments; setView(), the stack and rebuild() use the
    // same numbers.
    connect(m_toggle, &SegmentedControl::segmentTapped, this,
        [this](int index) { setView(index == 0 ? View::deni : View::historia); });
    auto* toggleRow = new QHBoxLayout;
    toggleRow->setContentsMargins(kPad, 0, kPad, 0);
    toggleRow->addWidget(m_toggle);
    column->addLayout(toggleRow);

    column->addWidget(makeDateChips());

    auto* headingRow = new QHBoxLayout;
    headingRow->setContentsMargins(kPad, 0, kPad, 0);
    m_heading = textLabel(QStringLiteral("Orodha ya Madeni"), 16, QFont::Bold, color::kInk, this);
    m_heading->setObjectName(QStringLiteral("debtsHeading"));
    headingRow->addWidget(m_heading, 1);
    m_historyTotal = textLabel(QString(), 15, QFont::Bold, color::kMoneyGreen, this);
    m_historyTotal->setObjectName(QStringLiteral("historyTotal"));
    headingRow->addWidget(m_historyTotal);
    column->addLayout(headingRow);

    m_debtList = new DebtList(this);
    m_debtList->setObjectName(QStringLiteral("debtList"));
    m_debtModel = new DebtCardModel(m_debtList);
    m_debtList->setModel(m_debtModel);
    m_debtList->setItemDelegate(new DebtCardDelegate(m_debtList));
    m_debtList->chipArea = [](const QRect& rect) { return DebtCardDelegate::chipRect(rect); };
    connect(
        m_debtList, &DebtList::rowTapped, this, [this](int row) { openDetail(*m_debtModel->saleAt(row)); });
    connect(m_debtList, &DebtList::chipTapped, this,
        [this](int row) { sendDebtReminder(this, m_context, *m_debtModel->saleAt(row)); });

    m_historyList = new DebtList(this);
    m_historyList->setObjectName(QStringLiteral("historyList"));
    // Possible here because all payment rows are 96 px high; the debt list mixes 147 and 173 px
    // and cannot use it.
    m_historyList->setUniformItemSizes(true);
    m_historyModel = new DebtTxnModel(m_historyList);
    m_historyList->setModel(m_historyModel);
    m_historyList->setItemDelegate(new DebtTxnDelegate(m_historyList));
    connect(m_historyList, &DebtList::rowTapped, this,
        [this](int row) { openDetail(*m_historyModel->txnAt(row).sale); });

    // Both refresh controls hold this action. The QPointer turns null when the tab is destroyed,
    // so an action started after that ends without touching it.
    QPointer<MadeniTab> self(this);
    auto action = [self]() -> QCoro::Task<> {
        if (self) {
            co_await self->pullToRefresh();
        }
    };
    m_debtRefresh = new RefreshControl(m_debtList, action, this);
    m_historyRefresh = new RefreshControl(m_historyList, action, this);
    m_stack = new QStackedWidget(this);
    m_stack->addWidget(m_debtRefresh);
    m_stack->addWidget(m_historyRefresh);
    column->addWidget(m_stack, 1);

    if (m_context.business) {
        connect(m_context.business, &BusinessState::changed, this, &MadeniTab::refresh);
    }
    if (m_context.auth) {
        connect(m_context.auth, &AuthState::changed, this, &MadeniTab::refresh);
    }
    // The date filter is judged against the current time, so the lists need a new look at the turn
    // of the day even if no sale changes.
    m_dayWatcher = new DayWatcher({}, this);
    connect(m_dayWatcher, &DayWatcher::dayChanged, this, &MadeniTab::refresh);
    // Last, since it writes to the labels, stack and models made above. It is called directly
    // because refresh() would only mark a tab that is not yet visible.
    rebuild();
}

QWidget* MadeniTab::makeSummaryCard()
{
    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("debtSummaryCard"));
    card->setStyleSheet(QStringLiteral("#debtSummaryCard { background: %1; border-radius: 18px; }")
                            .arg(color::css(color::kNavy)));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(20, 18, 20, 18);
    column->setSpacing(6);
    auto* bar = new QFrame(card);
    bar->setFixedSize(36, 4);
    bar->setStyleSheet(QStringLiteral("background: %1; border-radius: 2px;").arg(color::css(color::kAmber)));
    column->addWidget(bar);
    column->addWidget(textLabel(QStringLiteral("Jumla ya Madeni Yaliyobaki"), 13, QFont::Medium,
        color::withAlpha(color::kWhite, 210), card));
    // This label and the count start blank; rebuild() fills them from the open debts in either
    // view.
    m_total = textLabel(QString(), 28, QFont::Bold, color::kWhite, card);
    m_total->setObjectName(QStringLiteral("debtTotal"));
    column->addWidget(m_total);
    m_count = textLabel(QString(), 13, QFont::Normal, color::withAlpha(color::kWhite, 200), card);
    m_count->setObjectName(QStringLiteral("debtCount"));
    column->addWidget(m_count);
    return card;
}

QWidget* MadeniTab::makeDateChips()
{
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(kPad, 0, kPad, 0);
    m_chips = new DateChips(row);
    m_chips->setObjectName(QStringLiteral("debtDateChips"));
    m_chips->setFilter(m_filter);
    // Connected after the first setFilter(): at this point the lists do not exist, and a signal
    // leading to rebuild() would reach for them.
    connect(m_chips, &DateChips::filterChanged, this, &MadeniTab::setFilter);
    layout->addWidget(m_chips);
    return row;
}

void MadeniTab::setFilter(DateFilter filter)
{
    // Writes the filter back to the chips as well, so that a call from elsewhere leaves them
    // showing the right one. rebuild() reads m_filter and therefore comes last.
    m_filter = filter;
    m_chips->setFilter(filter);
    rebuild();
}

void MadeniTab::setView(View view)
{
    // The rebuild is needed although the data is the same: rebuild() feeds only the list in view,
    // so the other one may hold rows from an older filter or ledger.
    m_view = view;
    m_toggle->setCurrentIndex(view == View::deni ? 0 : 1);
    rebuild();
}

RefreshControl* MadeniTab::refreshControl() const
{
    return m_view == View::deni ? m_debtRefresh : m_historyRefresh;
}

void MadeniTab::refresh()
{
    // A hidden tab does no work per change. However many signals arrive, showEvent() makes up for
    // them with one rebuild().
    if (isVisible()) {
        rebuild();
    } else {
        m_stale = true;
    }
}

void MadeniTab::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_stale) {
        rebuild();
    }
}

void MadeniTab::rebuild()
{
    m_stale = false;
    ++m_rebuilds;
    const DebtScope scope = debtScope(m_context.auth, m_isOwner, m_canViewAll);
    // A sale the cloud refused is owed nothing.
    const QList<std::shared_ptr<SaleEntry>> history
        = m_context.business ? m_context.business->countedSales() : QList<std::shared_ptr<SaleEntry>>{};
    // One reading of the clock serves both the debts and the payments, so they are filtered by the
    // same moment.
    const DateTime now = DateTime::now();

    // Needed in both views, because the summary card shows the open total in either. The count is
    // read from open.sales before the list is moved into the model below.
    OpenDebts open = openDebts(history, scope, m_filter, now);
    m_total->setText(tzs(open.total));
    m_count->setText(debtCountLine(static_cast<qsizetype>(open.sales.size())));

    const bool deni = m_view == View::deni;
    m_stack->setCurrentIndex(deni ? 0 : 1);
    m_heading->setText(deni ? QStringLiteral("Orodha ya Madeni") : QStringLiteral("Malipo ya Madeni"));
    if (deni) {
        m_historyTotal->hide();
        m_debtModel->setSales(std::move(open.sales));
        m_debtList->setEmpty(
            QStringLiteral("check_circle"), emptyDebtsTitle(m_filter), emptyDebtsLine(m_filter));
    } else {
        // Built only for its own view. The heading's total comes from the filtered result.
        DebtHistory rows = filteredHistory(paymentHistory(history, scope), m_filter, now);
        m_historyTotal->setText(tzs(rows.total));
        m_historyTotal->show();
        m_historyModel->setRows(std::move(rows.rows));
        m_historyList->setEmpty(
            QString(), QStringLiteral("Hakuna malipo ya madeni kwa kipindi hiki"), QString());
    }
}

QCoro::Task<> MadeniTab::pullToRefresh()
{
    // Nothing to load: the tab always shows the ledger as it is.
    LifetimeGuard guard(this);
    co_await sleepFor(kPullShown);
    if (!guard) {
        co_return;
    }
}

void MadeniTab::openDetail(const SaleEntry& sale)
{
    // Outside a Navigator a tap does nothing, and the page is not created. The page gets no parent
    // here; it is handed to push(). Its result is ignored because changes to the ledger come back
    // through BusinessState::changed.
    Navigator* nav = Navigator::of(this);
    if (nav == nullptr) {
        return;
    }
    launchDetached(
        nav->push(new DebtDetailPage(m_context, sale)), [](const RouteResult&) {},
        QStringLiteral("MadeniTab debt detail"));
}

} // namespace tendaro::analytics
