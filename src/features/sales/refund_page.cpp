/*
 * Builds a page that takes back units of one sale and books the refund. The constructor works out
 * how many units each line may still return and builds the widgets. After that a change of a
 * count, the reason or the restock choice updates a member and calls refreshView, which asks the
 * ledger for a new quote and redraws texts, colours and buttons. The confirm button starts a
 * coroutine that shows a dialog and, on a yes, calls book. The per-line lists share one index, the
 * sale line's, so they must be filled in line order.
 */
#include "features/sales/refund_page.h"

#include "core/services/notification_service.h"
#include "core/state/auth_state.h"
#include "core/state/business_state.h"
#include "core/state/detached.h"
#include "core/state/seller_name.h"
#include "core/theme/colors.h"
#include "core/theme/fonts.h"
#include "core/theme/metrics.h"
#include "core/theme/theme.h"
#include "core/widgets/buttons.h"
#include "core/widgets/dialogs.h"
#include "core/widgets/labels.h"
#include "core/widgets/lifetime_guard.h"
#include "core/widgets/navigator.h"
#include "core/widgets/surfaces.h"
#include "features/common/storage_refusal.h"
#include "features/sales/pos_format.h"
#include "widgets/chips.h"
#include "widgets/top_bar.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace tendaro::sales {

using namespace tendaro::ui;

namespace {

constexpr int kPad = 16;

// A style sheet, not the palette: the card's own style sheet would win.
void setInk(QLabel* label, QRgb ink)
{
    label->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(color::css(ink)));
}

QString tzs(qint64 amount)
{
    return fmtMoney(amount) + QStringLiteral(" TZS");
}

// The symbol's name is kept as a property because the icon's colour is fixed when the icon is
// made: styleStep reads it back to draw the icon again in the colour of the new state.
QToolButton* stepButton(const QString& symbol, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setFixedSize(34, 34);
    button->setCursor(Qt::PointingHandCursor);
    button->setProperty("symbol", symbol);
    return button;
}

void styleStep(QToolButton* button, bool works)
{
    const QRgb ink = works ? color::kNavy : color::kFaintInk;
    button->setEnabled(works);
    button->setIcon(icon(button->property("symbol").toString(), color::of(ink), 18));
    button->setStyleSheet(QStringLiteral("QToolButton { background: %1; border-radius: 17px; border: none; }")
                              .arg(color::css(works ? color::kNavyTint : color::kDisabledFill)));
}

} // namespace

// The order matters: a chip's index here is its place in the grid, its object name and its index
// in m_chips, which refreshView compares with this list. The first text equals the initial
// m_reason, so that chip is checked when the page opens.
QStringList RefundPage::reasonChips()
{
    return {QStringLiteral("Bidhaa ilirudishwa"), kDamaged, QStringLiteral("Mteja alibadilika mawazo"),
        QStringLiteral("Bidhaa si sahihi")};
}

RefundPage::RefundPage(const ScreenContext& context, SaleEntry sale, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , m_sale(std::move(sale))
{
    setObjectName(QStringLiteral("refundPage"));
    ui::fillBackground(this, color::kRootPageBackground);

    // Each line starts at what no earlier refund took back.
    static const QList<RefundEntry> kNone;
    const QList<qint64> returned
        = returnedUnitsPerLine(m_sale, m_context.business ? m_context.business->refunds() : kNone);
    for (qsizetype i = 0; i < m_sale.items.size(); ++i) {
        // value(i) gives 0 if the list is shorter than the sale, and the floor of 0 keeps the
        // bound valid for the clamp in stepLine. Of 5 units sold with 2 returned earlier, 3 are
        // left, and the count starts there too.
        const qint64 left = std::max<qint64>(0, m_sale.items[i].quantity - returned.value(i));
        m_bounds << left;
        m_counts << left;
    }

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new TopBar(QStringLiteral("Refund"), true, this);
    auto* titles = new QWidget(bar);
    auto* titleColumn = new QVBoxLayout(titles);
    titleColumn->setContentsMargins(0, 0, 0, 0);
    titleColumn->setSpacing(0);
    titleColumn->addWidget(textLabel(QStringLiteral("Refund"), 18, QFont::Bold, color::kInk, titles));
    titleColumn->addWidget(textLabel(m_sale.orderNumber, 12, QFont::Normal, color::kMutedInk, titles));
    bar->setTitleWidget(titles);
    layout->addWidget(bar);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(kPad, kPad, kPad, kPad);
    column->setSpacing(12);

    m_summary = new QFrame(content);
    m_summary->setObjectName(QStringLiteral("refundSummary"));
    auto* summaryRow = new QHBoxLayout(m_summary);
    summaryRow->setContentsMargins(16, 14, 16, 14);
    auto* summaryTexts = new QVBoxLayout;
    m_summaryTitle = textLabel(QString(), 17, QFont::Bold, color::kWhite, m_summary);
    m_summaryTitle->setObjectName(QStringLiteral("summaryTitle"));
    m_summaryLine = textLabel(QString(), 12.5, QFont::Medium, color::kWhite, m_summary);
    summaryTexts->addWidget(m_summaryTitle);
    summaryTexts->addWidget(m_summaryLine);
    summaryRow->addLayout(summaryTexts, 1);
    m_summaryAmount = textLabel(QString(), 19, QFont::Bold, color::kWhite, m_summary);
    m_summaryAmount->setObjectName(QStringLiteral("summaryAmount"));
    summaryRow->addWidget(m_summaryAmount);
    column->addWidget(m_summary);

    column->addWidget(
        textLabel(QStringLiteral("Chagua Bidhaa za Kurudisha"), 16, QFont::Bold, color::kInk, content));
    auto* hint = textLabel(QStringLiteral("Punguza idadi kwa partial refund, acha 0 kama haijarudishwa"),
        12.5, QFont::Normal, color::kMutedInk, content);
    hint->setWordWrap(true);
    column->addWidget(hint);
    for (int i = 0; i < m_sale.items.size(); ++i) {
        column->addWidget(buildLineCard(i, content));
    }

    column->addWidget(
        textLabel(QStringLiteral("Sababu ya Kurudisha"), 16, QFont::Bold, color::kInk, content));
    auto* chipBox = new QWidget(content);
    auto* chipGrid = new QGridLayout(chipBox);
    chipGrid->setContentsMargins(0, 0, 0, 0);
    chipGrid->setSpacing(8);
    const QStringList chips = reasonChips();
    for (int i = 0; i < chips.size(); ++i) {
        auto* chip = new ChoiceChip(chips[i], {}, chipBox);
        chip->setObjectName(QStringLiteral("reasonChip%1").arg(i));
        // Copied into the lambda, as the loop's list is gone by the time of a click.
        const QString text = chips[i];
        connect(chip, &QAbstractButton::clicked, this, [this, text] { chooseReason(text); });
        chipGrid->addWidget(chip, i / 2, i % 2, Qt::AlignLeft);
        m_chips << chip;
    }
    column->addWidget(chipBox);
    m_reasonField = new QLineEdit(m_reason, content);
    m_reasonField->setObjectName(QStringLiteral("reasonField"));
    m_reasonField->setPlaceholderText(QStringLiteral("Au andika sababu nyingine..."));
    m_reasonField->setMinimumHeight(44);
    // textEdited fires for typing only, not for setText, so chooseReason can fill the field
    // without coming back here. Typing changes the reason and unchecks a chip whose text no longer
    // matches, but leaves the restock choice alone.
    connect(m_reasonField, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_reason = text;
        refreshView();
    });
    column->addWidget(m_reasonField);

    m_switchRow = new QFrame(content);
    m_switchRow->setObjectName(QStringLiteral("restockRow"));
    auto* switchColumn = new QVBoxLayout(m_switchRow);
    switchColumn->setContentsMargins(14, 10, 14, 10);
    m_switch = new QCheckBox(QStringLiteral("Rudisha kwenye stock"), m_switchRow);
    m_switch->setObjectName(QStringLiteral("restockSwitch"));
    m_switch->setFont(styleFont(14.5, QFont::DemiBold));
    // Set before the connect: the toggled signal would otherwise run refreshView while
    // m_switchLine and the bottom bar are still null.
    m_switch->setChecked(true);
    connect(m_switch, &QCheckBox::toggled, this, &RefundPage::setRestock);
    switchColumn->addWidget(m_switch);
    m_switchLine = textLabel(QString(), 12.5, QFont::Normal, color::kMutedInk, m_switchRow);
    m_switchLine->setWordWrap(true);
    switchColumn->addWidget(m_switchLine);
    column->addWidget(m_switchRow);
    column->addStretch(1);
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);

    // Fixed at the bottom.
    auto* bottom = new QFrame(this);
    bottom->setObjectName(QStringLiteral("refundBottom"));
    // The name selector keeps the border on this frame; a plain rule would pass to the labels
    // inside as well.
    bottom->setStyleSheet(QStringLiteral("#refundBottom { background: %1; border-top: 1px solid %2; }")
                              .arg(color::css(color::kWhite), color::css(color::kDivider)));
    auto* bottomColumn = new QVBoxLayout(bottom);
    bottomColumn->setContentsMargins(kPad, 10, kPad, 12);
    auto* totalRow = new QHBoxLayout;
    m_bottomLabel = textLabel(QString(), 14, QFont::Medium, color::kMutedInk, bottom);
    m_bottomLabel->setObjectName(QStringLiteral("bottomLabel"));
    totalRow->addWidget(m_bottomLabel);
    totalRow->addStretch(1);
    m_bottomAmount = textLabel(QString(), 17, QFont::Bold, color::kRed, bottom);
    totalRow->addWidget(m_bottomAmount);
    bottomColumn->addLayout(totalRow);
    m_confirm = new QPushButton(bottom);
    m_confirm->setObjectName(QStringLiteral("confirmRefund"));
    m_confirm->setMinimumHeight(50);
    m_confirm->setCursor(Qt::PointingHandCursor);
    m_confirm->setFont(styleFont(15, QFont::Bold));
    connect(m_confirm, &QPushButton::clicked, this, [this] {
        launchDetached(
            confirm(), [] {}, QStringLiteral("RefundPage confirm"));
    });
    bottomColumn->addWidget(m_confirm);
    layout->addWidget(bottom);
    // Last, because it writes to nearly every widget made above and fills the labels that were
    // created empty.
    refreshView();
}

// Makes the card for one sale line. Texts that depend on the count stay empty here, and
// refreshView sets them later through the lists filled at the end.
QWidget* RefundPage::buildLineCard(int line, QWidget* parent)
{
    const SaleItemEntry& item = m_sale.items[line];
    auto* frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("refundLine"));
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(8);
    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    const bool service = item.unit == QLatin1String("SERVICE");
    auto* symbol = new QLabel(frame);
    symbol->setPixmap(iconPixmap(service ? u"handyman" : u"inventory_2", 22,
        color::of(service ? color::kServiceIndigo : color::kNavy)));
    top->addWidget(symbol);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(elidedLabel(item.productName, 14.5, QFont::DemiBold, color::kInk, frame));
    // Unit and price go in with one arg call: chained calls would also replace a %3 that happens
    // to stand in the unit's text.
    texts->addWidget(textLabel(
        QStringLiteral("%1 %2 × %3 TZS").arg(item.quantity).arg(item.unit, fmtMoney(item.sellingPrice)), 12.5,
        QFont::Normal, color::kMutedInk, frame));
    top->addLayout(texts, 1);
    auto* refund = textLabel(QString(), 14.5, QFont::Bold, color::kMutedInk, frame);
    refund->setObjectName(QStringLiteral("lineRefund"));
    top->addWidget(refund);
    column->addLayout(top);

    auto* counter = new QHBoxLayout;
    counter->setSpacing(10);
    counter->addWidget(
        textLabel(QStringLiteral("Idadi ya kurudisha:"), 13, QFont::Medium, color::kMutedInk, frame));
    counter->addStretch(1);
    auto* minus = stepButton(QStringLiteral("remove"), frame);
    minus->setObjectName(QStringLiteral("minus%1").arg(line));
    auto* count = textLabel(QString(), 16, QFont::Bold, color::kInk, frame);
    count->setObjectName(QStringLiteral("count%1").arg(line));
    count->setMinimumWidth(32);
    count->setAlignment(Qt::AlignCenter);
    auto* plus = stepButton(QStringLiteral("add"), frame);
    plus->setObjectName(QStringLiteral("plus%1").arg(line));
    connect(minus, &QToolButton::clicked, this, [this, line] { stepLine(line, -1); });
    connect(plus, &QToolButton::clicked, this, [this, line] { stepLine(line, 1); });
    counter->addWidget(minus);
    counter->addWidget(count);
    counter->addWidget(plus);
    column->addLayout(counter);
    auto* all = textLabel(QStringLiteral("✓ Yote inarudishwa"), 12.5, QFont::DemiBold, color::kRed, frame);
    all->setObjectName(QStringLiteral("allReturned%1").arg(line));
    column->addWidget(all);

    // refreshView finds the widgets of line i at index i of these lists; one left out here would
    // be read past the list's end there.
    m_cards << frame;
    m_minus << minus;
    m_plus << plus;
    m_countLabels << count;
    m_allLabels << all;
    m_lineRefund << refund;
    return frame;
}

// Changes one line's count by delta and redraws. With a bound of 3, plus at 3 stays 3 and minus at
// 0 stays 0, so counts stay within the bounds worked out when the page opened. An unknown line
// changes nothing.
void RefundPage::stepLine(int line, int delta)
{
    if (line < 0 || line >= m_counts.size()) {
        return;
    }
    m_counts[line] = std::clamp<qint64>(m_counts[line] + delta, 0, m_bounds[line]);
    refreshView();
}

// Takes a chip as the reason and sets the restock choice with it: damaged goods switch it off, the
// other chips switch it on, overriding what was set by hand before. The switch can still change it
// afterwards.
void RefundPage::chooseReason(const QString& chip)
{
    m_reason = chip;
    m_restock = chip != kDamaged;
    m_reasonField->setText(chip);
    refreshView();
}

void RefundPage::setRestock(bool on)
{
    m_restock = on;
    refreshView();
}

// Turns the counts into refund items for the quote and the booking. Lines at 0 are left out. A
// product sold on two lines gives two items, each with the prices of its own line; they are not
// merged by product id.
QList<RefundItem> RefundPage::requestedItems() const
{
    QList<RefundItem> items;
    for (int i = 0; i < m_sale.items.size(); ++i) {
        if (m_counts[i] < 1) {
            continue;
        }
        const SaleItemEntry& line = m_sale.items[i];
        items << RefundItem{
            line.productId, line.productName, line.unit, m_counts[i], line.sellingPrice, line.buyingPrice};
    }
    return items;
}

bool RefundPage::hasAnything() const
{
    return std::any_of(m_counts.begin(), m_counts.end(), [](qint64 n) { return n > 0; });
}

// Full means the quote covers all the money still open, whatever the unit counts say. A sale of
// 10,000 with 4,000 refunded has 6,000 open: a quote of 6,000 is full, 5,000 partial. Without the
// test for more than 0, a sale with nothing left open would count as full on a quote of 0.
bool RefundPage::isFull() const
{
    const qint64 open = m_sale.amount - m_sale.refundAmount;
    return m_quote.amount > 0 && m_quote.amount >= open;
}

void RefundPage::refreshView()
{
    // Comes first, because isFull reads m_quote. The ledger is asked by order number; with no
    // ledger the quote is a default one.
    m_quote = m_context.business ? m_context.business->refundQuote(m_sale.orderNumber, requestedItems())
                                 : RefundQuote{};
    const bool full = isFull();
    m_summary->setStyleSheet(QStringLiteral("#refundSummary { background: %1; border-radius: 14px; }")
                                 .arg(color::css(full ? color::kRed : color::kAmber)));
    m_summaryTitle->setText(full ? QStringLiteral("Full Refund") : QStringLiteral("Partial Refund"));
    m_summaryLine->setText(
        full ? QStringLiteral("Bidhaa zote zinarudishwa") : QStringLiteral("Sehemu ya bidhaa inarudishwa"));
    m_summaryAmount->setText(tzs(m_quote.amount));

    for (int i = 0; i < m_sale.items.size(); ++i) {
        const qint64 n = m_counts[i];
        m_countLabels[i]->setText(QString::number(n));
        styleStep(m_minus[i], n >= 1);
        styleStep(m_plus[i], n < m_bounds[i]);
        // A line with nothing left to return has count and bound both 0, which must not read as
        // all returned.
        m_allLabels[i]->setVisible(m_bounds[i] > 0 && n == m_bounds[i]);
        // Plain count times unit price, such as 2 × 1,500 = 3,000, worked out apart from the quote
        // that gives the totals.
        m_lineRefund[i]->setText(tzs(n * m_sale.items[i].sellingPrice));
        setInk(m_lineRefund[i], n > 0 ? color::kRed : color::kMutedInk);
        m_cards[i]->setStyleSheet(QStringLiteral("#refundLine { background: %1; border: %2px solid %3;"
                                                 " border-radius: 12px; }")
                                      .arg(color::css(color::kWhite))
                                      .arg(n > 0 ? 2 : 1)
                                      .arg(color::css(n > 0 ? color::kRed : color::kDivider)));
    }
    const QStringList chips = reasonChips();
    for (int i = 0; i < m_chips.size(); ++i) {
        m_chips[i]->setChecked(chips[i] == m_reason);
    }
    if (m_switch->isChecked() != m_restock) {
        // Blocked, since toggled would call setRestock and run refreshView again from inside
        // itself. When the user flips the switch, both values already agree and this step is
        // passed over.
        const QSignalBlocker block(m_switch);
        m_switch->setChecked(m_restock);
    }
    m_switchLine->setText(m_restock
            ? QStringLiteral("Bidhaa ni nzima — itauzwa tena")
            : QStringLiteral("Bidhaa ni mbovu — haitarudi stock, itahesabiwa kama hasara"));
    m_switchRow->setStyleSheet(
        QStringLiteral("#restockRow { background: %1; border-radius: 12px; border: 1px solid %2; }")
            .arg(color::css(m_restock ? color::kWhite : color::kAmberTint),
                color::css(m_restock ? color::kDivider : color::kLowStockOrange)));

    m_bottomLabel->setText(full ? QStringLiteral("Full Refund:") : QStringLiteral("Partial Refund:"));
    m_bottomAmount->setText(tzs(m_quote.amount));
    const bool works = hasAnything();
    m_confirm->setText(
        full ? QStringLiteral("Thibitisha Full Refund") : QStringLiteral("Thibitisha Partial Refund"));
    m_confirm->setEnabled(works);
    m_confirm->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 14px; }")
            .arg(color::css(works ? color::kRed : color::kDisabledFill),
                color::css(works ? color::kWhite : color::kFaintInk)));
}

// Asks for confirmation, then books. The event loop keeps running during the wait, so m_confirming
// turns away a second start while the dialog is open. It is cleared for either answer, so a
// cancelled refund can be started again.
QCoro::Task<> RefundPage::confirm()
{
    if (!hasAnything() || m_confirming) {
        co_return;
    }
    m_confirming = true;
    const bool full = isFull();
    QString text = QStringLiteral("Kiasi cha kurudisha: ") + tzs(m_quote.amount);
    text += m_restock ? QStringLiteral("\n\nStock itarudishwa automatically kwa bidhaa zote zilizochaguliwa.")
                      : QStringLiteral("\n\nBidhaa hazitarudi stock — zitahesabiwa kama hasara.");
    // The page may be destroyed while the dialog is open; after the wait no member may be touched
    // until the guard is checked.
    LifetimeGuard guard(this);
    auto ask = showConfirmDialog(this,
        full ? QStringLiteral("Thibitisha Full Refund") : QStringLiteral("Thibitisha Partial Refund"), text,
        QStringLiteral("Thibitisha"));
    const bool confirmed = co_await std::move(ask);
    if (!guard) {
        co_return;
    }
    m_confirming = false;
    if (confirmed) {
        book();
    }
}

// Checks the right to refund, books and closes the page. On a refusal the page stays open with its
// counts as they were, so the user can change them or try again. A missing auth state counts as no
// permission.
void RefundPage::book()
{
    if (!(m_context.auth && m_context.auth->canRefund())) {
        NotificationService::show(
            this, QStringLiteral("Huna ruhusa ya kufanya hivi"), NotificationType::error);
        return;
    }
    if (m_context.business == nullptr) {
        return;
    }
    const QList<RefundItem> items = requestedItems();
    // Taken before processRefund, because booking changes what is open and a later quote would
    // differ. It is asked for again since m_quote dates from the last redraw, before the dialog.
    const RefundQuote quote = m_context.business->refundQuote(m_sale.orderNumber, items);
    // A reason of spaces alone counts as empty and gets the default text.
    QString reason = m_reason.trimmed();
    if (reason.isEmpty()) {
        reason = QStringLiteral("Hakuna sababu");
    }
    const bool restock = m_restock;
    if (!m_context.business->processRefund(
            items, m_sale.orderNumber, reason, sellerName(m_context.auth), restock)) {
        // Asked first, so that a storage refusal does not end in the message below, which blames
        // the order.
        if (refusedByStorage(this, *m_context.business)) {
            return;
        }
        NotificationService::show(this,
            QStringLiteral("Refund haikufanyika — order imefutwa au haina cha kurudisha"),
            NotificationType::error);
        return;
    }
    // Fetched before the close, as the page may leave its window or be deleted by it. From there
    // on only locals are used, and the QPointer covers the window going too.
    QPointer<QWidget> window = this->window();
    if (Navigator* nav = Navigator::of(this)) {
        nav->close(this);
    }
    if (window) {
        NotificationService::show(window,
            QStringLiteral("Refund ya ") + fmtMoney(quote.amount)
                + (restock ? QStringLiteral(" TZS imefanyika — stock imerudishwa")
                           : QStringLiteral(" TZS imefanyika — bidhaa zimehesabiwa kama hasara")),
            NotificationType::warning);
    }
}

} // namespace tendaro::sales
