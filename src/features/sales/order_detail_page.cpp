/*
 * Shows a stored sale as a column of cards and starts its receipt, refund and deletion. The
 * constructor builds the bar and the scroll area once; rebuild() then reads the current sale,
 * shows or hides the delete button and swaps in a new column from buildContent(). Changes in the
 * ledger or the account lead to rebuild() too, so the label and button pointers filled by
 * buildContent() belong to the latest column. The three actions read the sale again when they
 * start. Deleting waits on a dialog, so it checks that the page still exists before it goes on.
 */
#include "features/sales/order_detail_page.h"

#include "core/services/firestore_service.h"
#include "core/services/notification_service.h"
#include "core/state/auth_state.h"
#include "core/state/business_state.h"
#include "core/state/detached.h"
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
#include "features/sales/invoice_page.h"
#include "features/sales/pos_format.h"
#include "features/sales/refund_page.h"
#include "models/value_limits.h"
#include "widgets/top_bar.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace tendaro::sales {

using namespace tendaro::ui;

namespace {

constexpr int kPad = 16;
constexpr SaleLineLook kLineLook{22, 14.5, QFont::DemiBold, 12.5, 14.5, QFont::Bold};

QString tzs(qint64 amount)
{
    return fmtMoney(amount) + QStringLiteral(" TZS");
}

QString methodName(const QString& method)
{
    if (method == QLatin1String("cash")) {
        return QStringLiteral("Cash 💵");
    }
    if (method == QLatin1String("mobile")) {
        return QStringLiteral("Simu 📱");
    }
    if (method == QLatin1String("bank")) {
        return QStringLiteral("Benki 🏦");
    }
    return method;
}

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1;").arg(color::css(color::kDivider)));
    return line;
}

} // namespace

OrderDetailPage::OrderDetailPage(const ScreenContext& context, SaleEntry sale, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , m_given(std::move(sale))
{
    setObjectName(QStringLiteral("orderDetailPage"));
    ui::fillBackground(this, color::kRootPageBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_topBar = new TopBar(m_given.orderNumber, true, this);
    m_delete = addTopBarDelete(m_topBar, QStringLiteral("deleteOrder"));
    m_delete->setStyleSheet(
        QStringLiteral("background: %1; border-radius: 20px;").arg(color::css(color::kErrorTint)));
    connect(m_delete, &QAbstractButton::clicked, this, [this] {
        launchDetached(
            confirmDelete(), [] {}, QStringLiteral("OrderDetailPage delete"));
    });
    layout->addWidget(m_topBar);
    m_scroll = saleDetailScroll(this);
    layout->addWidget(m_scroll, 1);

    // Either state may be null, and the page is then drawn without it. Because the page is the
    // receiver, both connections end when it is destroyed.
    if (m_context.business) {
        connect(m_context.business, &BusinessState::changed, this, &OrderDetailPage::rebuild);
    }
    if (m_context.auth) {
        connect(m_context.auth, &AuthState::changed, this, &OrderDetailPage::rebuild);
    }
    // Must stay last: it uses m_delete and m_scroll, which are made above.
    rebuild();
}

// Returned by value, so a caller can hold the sale across a wait or a change of the ledger.
SaleEntry OrderDetailPage::shownSale() const
{
    return currentSale(m_context.business, m_given);
}

QWidget* OrderDetailPage::card(QWidget* parent)
{
    auto* frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("detailCard"));
    // The #detailCard selector keeps border and background on the frame itself; without it Qt
    // would pass them down to the labels inside, which are frames too.
    frame->setStyleSheet(
        QStringLiteral("#detailCard { background: %1; border: 1px solid %2; border-radius: %3px; }")
            .arg(color::css(color::kWhite), color::css(color::kDivider))
            .arg(radius::kCard));
    return frame;
}

// Adds a label with its value and files the value label in m_rows for rowValue(). The column must
// already be the layout of a widget, since parentWidget() supplies the parent of both labels. An
// ink of 0 means the normal ink. Bold also adds 2 to the size: JUMLA passes 16 and is drawn at 18.
void OrderDetailPage::addRow(
    QVBoxLayout* column, const QString& label, const QString& value, bool bold, QRgb ink, qreal size)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    QWidget* parent = column->parentWidget();
    row->addWidget(textLabel(label, 13.5, QFont::Normal, color::kMutedInk, parent));
    row->addStretch(1);
    auto* shown = textLabel(
        value, bold ? size + 2 : size, bold ? QFont::Bold : QFont::Medium, ink ? ink : color::kInk, parent);
    shown->setObjectName(QStringLiteral("row_") + label);
    shown->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    shown->setWordWrap(true);
    row->addWidget(shown);
    column->addLayout(row);
    m_rows.insert(label, shown);
}

QWidget* OrderDetailPage::buildContent(const SaleEntry& sale)
{
    // These records point into the column about to be replaced, so they are emptied before new
    // labels are added.
    m_rows.clear();
    m_lines.clear();
    m_banner = nullptr;
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("detailContent"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(kPad, kPad, kPad, kPad);
    column->setSpacing(12);

    // The flag alone makes a refund full; the amount is not compared with the sale. With
    // isRefunded false and refundAmount 3000 the banner is amber and says partial; with the flag
    // set it is red even if the amount is 0.
    if (sale.isRefunded || sale.refundAmount > 0) {
        const QRgb ink = sale.isRefunded ? color::kRed : color::kDarkAmber;
        auto* banner = new QFrame(content);
        banner->setObjectName(QStringLiteral("refundBanner"));
        banner->setStyleSheet(QStringLiteral("#refundBanner { background: %1; border-radius: 12px; }")
                                  .arg(color::css(sale.isRefunded ? color::kErrorTint : color::kAmberTint)));
        auto* row = new QHBoxLayout(banner);
        row->setContentsMargins(14, 10, 14, 10);
        auto* symbol = new QLabel(banner);
        symbol->setPixmap(iconPixmap(u"assignment_return", 20, color::of(ink)));
        row->addWidget(symbol);
        m_banner = textLabel(
            (sale.isRefunded ? QStringLiteral("Full Refund — ") : QStringLiteral("Partial Refund — "))
                + tzs(sale.refundAmount),
            14, QFont::Bold, ink, banner);
        row->addWidget(m_banner, 1);
        column->addWidget(banner);
    }

    // Information.
    QWidget* info = card(content);
    auto* infoColumn = new QVBoxLayout(info);
    infoColumn->setContentsMargins(16, 14, 16, 14);
    infoColumn->setSpacing(10);
    addRow(infoColumn, QStringLiteral("Namba ya Order"), sale.orderNumber, true, color::kNavy);
    infoColumn->addWidget(divider(info));
    // Without a firestore service the sale counts as not refused. The answer is used twice: for
    // the payment row here, and further down to leave out both buttons.
    const bool refused = m_context.firestore != nullptr
        && m_context.firestore->refusedIds(QStringLiteral("sales")).contains(sale.orderNumber);
    if (refused) {
        // Kept in the books, never sent: not a paid sale of the shop.
        addRow(infoColumn, QStringLiteral("Hali ya Malipo"), QStringLiteral("Imekataliwa na wingu ⛔"), false,
            color::kRed);
    } else {
        addRow(infoColumn, QStringLiteral("Hali ya Malipo"),
            sale.paid ? QStringLiteral("Imelipwa ✅") : QStringLiteral("Haijalipiwa ⏳"), false,
            sale.paid ? color::kGreen : color::kDarkAmber);
    }
    if (sale.paymentMethod) {
        addRow(infoColumn, QStringLiteral("Njia ya Malipo"), methodName(*sale.paymentMethod));
    }
    addRow(infoColumn, QStringLiteral("Muuzaji"), sale.sellerName);
    if (sale.customerName && !sale.customerName->isEmpty()) {
        addRow(infoColumn, QStringLiteral("Mteja"), *sale.customerName);
    }
    addRow(infoColumn, QStringLiteral("Tarehe"), fmtDay(sale.date.toLocal()));
    addRow(infoColumn, QStringLiteral("Muda"), clockText(sale.date));
    column->addWidget(info);

    // Lines.
    column->addWidget(textLabel(QStringLiteral("Bidhaa za Oda"), 16, QFont::Bold, color::kInk, content));
    // Summed from the lines, so it is the figure before discount: 3 at 2000 and 1 at 500 give
    // 6500.
    qint64 subtotal = 0;
    for (const SaleItemEntry& line : sale.items) {
        subtotal = figureAdd(subtotal, figureMul(line.quantity, line.sellingPrice));
        QWidget* lineCard = card(content);
        auto* row = new QHBoxLayout(lineCard);
        row->setContentsMargins(14, 10, 14, 10);
        row->setSpacing(12);
        auto* total = fillSaleLine(row, line.productName,
            QString::number(line.quantity) + QStringLiteral(" × ") + tzs(line.sellingPrice),
            tzs(figureMul(line.quantity, line.sellingPrice)), kLineLook, lineCard);
        total->setObjectName(QStringLiteral("lineTotal"));
        m_lines << total;
        column->addWidget(lineCard);
    }

    // Totals.
    QWidget* totals = card(content);
    auto* totalColumn = new QVBoxLayout(totals);
    totalColumn->setContentsMargins(16, 14, 16, 14);
    totalColumn->setSpacing(10);
    addRow(totalColumn, QStringLiteral("Jumla Ndogo"), tzs(subtotal));
    if (sale.discount > 0) {
        addRow(totalColumn, QStringLiteral("Punguzo"), QStringLiteral("- ") + tzs(sale.discount), false,
            color::kRed);
    }
    totalColumn->addWidget(divider(totals));
    // The stored amount, not the subtotal less the discount worked out here. A refund does not
    // lower it either: with an amount of 6000 and 2000 refunded, JUMLA stays 6000 and the refund
    // follows as its own row.
    addRow(totalColumn, QStringLiteral("JUMLA"), tzs(sale.amount), true, color::kNavy, 16);
    if (sale.refundAmount > 0) {
        addRow(totalColumn, QStringLiteral("Refund"), QStringLiteral("- ") + tzs(sale.refundAmount), false,
            color::kRed);
    }
    column->addWidget(totals);

    if (sale.note && !sale.note->isEmpty()) {
        QWidget* noteCard = card(content);
        auto* noteColumn = new QVBoxLayout(noteCard);
        noteColumn->setContentsMargins(16, 12, 16, 12);
        noteColumn->addWidget(
            textLabel(QStringLiteral("Maelezo"), 12, QFont::Medium, color::kMutedInk, noteCard));
        auto* note = textLabel(*sale.note, 14, QFont::Normal, color::kInk, noteCard);
        note->setObjectName(QStringLiteral("noteText"));
        note->setWordWrap(true);
        noteColumn->addWidget(note);
        m_rows.insert(QStringLiteral("Maelezo"), note);
        column->addWidget(noteCard);
    }

    // Reset before the early return below; otherwise refundButton() and invoiceButton() would
    // still hand out buttons of the previous column for a refused sale.
    m_refund = nullptr;
    m_invoice = nullptr;
    if (refused) {
        // No refund of money never taken into the shop's books, no receipt.
        column->addStretch(1);
        return content;
    }
    // A fully refunded sale gets no refund button, a partly refunded one keeps it under another
    // label. Without an auth state the right counts as missing.
    if (!sale.isRefunded && m_context.auth && m_context.auth->canRefund()) {
        m_refund
            = makeButton(sale.refundAmount < 1 ? QStringLiteral("Refund") : QStringLiteral("Refund Zaidi"),
                ButtonVariant::Outlined, QStringLiteral("assignment_return"), content);
        m_refund->setObjectName(QStringLiteral("refundButton"));
        m_refund->setMinimumHeight(48);
        m_refund->setIcon(icon(u"assignment_return", color::of(color::kRed), 20));
        m_refund->setStyleSheet(QStringLiteral(
            "QPushButton { color: %1; border: 1.5px solid %1; border-radius: 12px; background: %2;"
            " font-weight: 700; }")
                                    .arg(color::css(color::kRed), color::css(color::kWhite)));
        connect(m_refund, &QPushButton::clicked, this, &OrderDetailPage::openRefund);
        column->addWidget(m_refund);
    }
    m_invoice = makeButton(QStringLiteral("Toa Risiti (Invoice)"), ButtonVariant::Filled,
        QStringLiteral("receipt_long"), content);
    m_invoice->setObjectName(QStringLiteral("invoiceButton"));
    m_invoice->setMinimumHeight(48);
    connect(m_invoice, &QPushButton::clicked, this, &OrderDetailPage::openInvoice);
    column->addWidget(m_invoice);
    column->addStretch(1);
    return content;
}

// One copy of the sale serves both steps, so the delete button and the column describe the same
// state. The right to delete depends on the sale's date and seller, so it is asked again here.
void OrderDetailPage::rebuild()
{
    const SaleEntry sale = shownSale();
    m_delete->setVisible(m_context.auth && m_context.auth->canDeleteSale(sale.date, sale.sellerName));
    replaceScrolled(m_scroll, buildContent(sale));
}

QString OrderDetailPage::bannerText() const
{
    return m_banner ? m_banner->text() : QString();
}

std::optional<QString> OrderDetailPage::rowValue(const QString& label) const
{
    return m_rows.value(label);
}

// Asks, then deletes. m_deleting is set before the dialog opens, so a second click in the meantime
// returns at once.
QCoro::Task<> OrderDetailPage::confirmDelete()
{
    if (m_deleting) {
        co_return;
    }
    m_deleting = true;
    // Copied before the question, so the order named in the dialog is the one deleted even if the
    // ledger changes while it is open.
    const SaleEntry sale = shownSale();
    LifetimeGuard guard(this);
    auto ask = showConfirmDialog(this, QStringLiteral("Futa Order"),
        QStringLiteral("Una uhakika unataka kufuta order ") + sale.orderNumber
            + QStringLiteral("?\n\nStock itarudishwa automatically."),
        QStringLiteral("Futa Order"));
    const bool confirmed = co_await std::move(ask);
    // The page may have been destroyed during the wait; no member may be touched before this test.
    if (!guard) {
        co_return;
    }
    // Cleared after either answer and before deleteNow(), which can return with the page still
    // open; the button must then work again.
    m_deleting = false;
    if (confirmed) {
        deleteNow(sale);
    }
}

void OrderDetailPage::deleteNow(const SaleEntry& sale)
{
    // Taken while the page is still inside its window. The QPointer becomes null if the window is
    // destroyed meanwhile, which the last step tests.
    QPointer<QWidget> window = this->window();
    const AuthState* auth = m_context.auth;
    // The right is checked again because the account may have changed while the dialog was open.
    if (!(auth && auth->canDeleteSale(sale.date, sale.sellerName))) {
        NotificationService::show(
            this, QStringLiteral("Huna ruhusa ya kufanya hivi"), NotificationType::error);
        return;
    }
    // Kept from before cancelOrder(), since it picks the closing message. If the sale was already
    // gone, nothing is cancelled and no storage result is read, but the page closes all the same.
    const bool present = m_context.business && m_context.business->saleByOrderNumber(sale.orderNumber);
    if (present) {
        m_context.business->cancelOrder(sale.orderNumber);
        if (refusedByStorage(this, *m_context.business)) {
            return;
        }
    }
    // After close() only locals are used, as this page is on its way out.
    if (Navigator* nav = Navigator::of(this)) {
        nav->close(this);
    }
    if (window) {
        NotificationService::show(window,
            present ? QStringLiteral("Order ") + sale.orderNumber
                    + QStringLiteral(" imefutwa — stock imerudishwa")
                    : QStringLiteral("Order ") + sale.orderNumber + QStringLiteral(" tayari imefutwa"),
            NotificationType::error);
    }
}

void OrderDetailPage::openRefund()
{
    // Looked up before the page is created, so that without a navigator no page is left without an
    // owner.
    Navigator* nav = Navigator::of(this);
    if (nav == nullptr) {
        return;
    }
    launchDetached(
        nav->push(new RefundPage(m_context, shownSale())), [](const RouteResult&) {},
        QStringLiteral("OrderDetailPage refund"));
}

void OrderDetailPage::openInvoice()
{
    Navigator* nav = Navigator::of(this);
    if (nav == nullptr) {
        return;
    }
    const BusinessState* business = m_context.business;
    // The receipt page takes the sale and the shop's details by value as they are at this moment;
    // without a business state the details are empty.
    auto* page = new InvoicePage(m_context, shownSale(), business ? business->businessName() : QString(),
        business ? business->businessPhoneDisplay() : QString(),
        business ? business->businessAddress() : QString());
    launchDetached(
        nav->push(page), [](const RouteResult&) {}, QStringLiteral("OrderDetailPage invoice"));
}

} // namespace tendaro::sales
