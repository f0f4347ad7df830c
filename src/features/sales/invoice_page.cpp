/*
 * Shows one sale as a receipt card and offers to print it, share it as a PDF or open it in the
 * print dialog. The constructor fills the card once from its own copy of the sale; afterwards only
 * the action bar changes, hiding when the cloud refuses the sale. Each button starts a coroutine
 * that checks refused() before it produces anything. Sharing and the PDF go through
 * receiptInput(), not through the card's widgets, so a change to the card's layout does not reach
 * them.
 */
#include "features/sales/invoice_page.h"

#include "core/documents/barcodes.h"
#include "core/io_compat/share_bytes.h"
#include "core/pos/pos_settings.h"
#include "core/pos/receipt_pdf.h"
#include "core/pos/receipt_printer.h"
#include "core/services/firestore_service.h"
#include "core/services/notification_service.h"
#include "core/state/business_state.h"
#include "core/state/detached.h"
#include "core/theme/colors.h"
#include "core/theme/fonts.h"
#include "core/theme/theme.h"
#include "core/util/file_names.h"
#include "core/widgets/buttons.h"
#include "core/widgets/labels.h"
#include "core/widgets/lifetime_guard.h"
#include "core/widgets/surfaces.h"
#include "features/sales/pos_format.h"
#include "models/value_limits.h"
#include "platform/platform_services.h"
#include "widgets/top_bar.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tendaro::sales {

using namespace tendaro::ui;

namespace {

QLabel* textLabel(const QString& text, qreal pixelSize, QFont::Weight weight, QRgb ink, QWidget* parent,
    Qt::Alignment align = Qt::AlignLeft)
{
    // The `ui::` prefix is needed: inside this namespace the bare name means this very function,
    // which would then call itself without end.
    QLabel* label = ui::textLabel(text, pixelSize, weight, ink, parent);
    // cardTexts() finds the receipt's labels by this name; a label made without it is missing from
    // that list.
    label->setObjectName(QStringLiteral("receiptText"));
    label->setAlignment(align | Qt::AlignVCenter);
    label->setWordWrap(true);
    return label;
}

// The saved paper width; 80 mm with a log line when the setting cannot be
// read, so the receipt still shows.
qint64 paperWidth()
{
    try {
        // Read anew at each call: once for the print button's caption, then again whenever
        // receiptInput() gathers a receipt.
        return PosSettings::receiptMm();
    } catch (const std::exception& e) {
        debugLog(QStringLiteral("InvoicePage paper width error: ") + QString::fromUtf8(e.what()));
        return 80;
    }
}

QString amountText(qint64 amount)
{
    return QStringLiteral("Tshs ") + fmtMoney(amount) + QStringLiteral(" /=");
}

QFrame* rule(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1;").arg(color::css(color::kDivider)));
    return line;
}

// The QR code painted in the accent colour.
class QrView : public QWidget
{
public:
    // The symbol is encoded once by the caller and kept, so a repaint only draws it.
    QrView(std::optional<docs::BarcodeSymbol> symbol, int size, QWidget* parent)
        : QWidget(parent)
        , m_symbol(std::move(symbol))
    {
        setObjectName(QStringLiteral("receiptQr"));
        setFixedSize(size, size);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // Without a symbol the square stays blank, but its fixed size still holds the place in the
        // card.
        if (!m_symbol) {
            return;
        }
        QPainter p(this);
        docs::paintSymbol(p, *m_symbol, QRectF(rect()), color::of(color::kNavy));
    }

private:
    std::optional<docs::BarcodeSymbol> m_symbol;
};

// The stretch between the two labels pushes the value to the right edge. `bold` also raises the
// value from 11 to 13 pixels; the caption keeps its size.
void addRow(QVBoxLayout* column, QWidget* parent, const QString& label, const QString& value,
    bool bold = false, QRgb ink = color::kInk)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    row->addWidget(textLabel(label, 11, QFont::Normal, color::kMutedInk, parent));
    row->addStretch(1);
    row->addWidget(
        textLabel(value, bold ? 13 : 11, bold ? QFont::Bold : QFont::Medium, ink, parent, Qt::AlignRight));
    column->addLayout(row);
}

} // namespace

InvoicePage::InvoicePage(const ScreenContext& context, SaleEntry sale, QString businessName,
    QString businessPhone, QString businessAddress, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , m_sale(std::move(sale))
    , m_name(std::move(businessName))
    , m_phone(std::move(businessPhone))
    , m_address(std::move(businessAddress))
{
    setObjectName(QStringLiteral("invoicePage"));
    ui::fillBackground(this, color::kPageBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new TopBar(QStringLiteral("Risiti ya Order"), true, this));

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    // Made without a parent: setWidget() below hands it to the scroll area, which then owns it.
    auto* holder = new QWidget;
    auto* holderRow = new QHBoxLayout(holder);
    holderRow->setContentsMargins(16, 16, 16, 16);
    // Equal stretches on both sides keep the fixed-width card in the middle, and the top alignment
    // keeps a short receipt from being drawn out to the full height.
    holderRow->addStretch(1);
    m_card = buildCard();
    holderRow->addWidget(m_card, 0, Qt::AlignTop);
    holderRow->addStretch(1);
    scroll->setWidget(holder);
    layout->addWidget(scroll, 1);

    auto* actions = new QFrame(this);
    actions->setObjectName(QStringLiteral("invoiceActions"));
    actions->setStyleSheet(QStringLiteral("#invoiceActions { background: %1; border-top: 1px solid %2; }")
                               .arg(color::css(color::kWhite), color::css(color::kDivider)));
    auto* actionColumn = new QVBoxLayout(actions);
    actionColumn->setContentsMargins(16, 10, 16, 12);
    actionColumn->setSpacing(8);
    m_print = makeButton(QStringLiteral("Chapisha risiti (%1mm)").arg(paperWidth()), ButtonVariant::Filled,
        QStringLiteral("print"), actions);
    m_print->setObjectName(QStringLiteral("printReceipt"));
    m_print->setMinimumHeight(48);
    actionColumn->addWidget(m_print);
    auto* pair = new QHBoxLayout;
    pair->setSpacing(8);
    m_share
        = makeButton(QStringLiteral("Shiriki"), ButtonVariant::Outlined, QStringLiteral("share"), actions);
    m_share->setObjectName(QStringLiteral("shareReceipt"));
    m_pdf = makeButton(
        QStringLiteral("Pakua PDF"), ButtonVariant::Outlined, QStringLiteral("picture_as_pdf"), actions);
    m_pdf->setObjectName(QStringLiteral("pdfReceipt"));
    for (QPushButton* b : {m_share, m_pdf}) {
        b->setMinimumHeight(44);
        pair->addWidget(b, 1);
    }
    actionColumn->addLayout(pair);
    layout->addWidget(actions);
    // A sale the cloud refuses gives no receipt, even one opened before its answer.
    actions->setVisible(!refused());
    if (m_context.firestore != nullptr) {
        // `actions` is the connection's context, so the lambda is dropped together with the bar it
        // uses. The test runs afresh at each signal and can show the bar again as well as hide it.
        connect(m_context.firestore, &FirestoreService::writesRefused, actions,
            [this, actions] { actions->setVisible(!refused()); });
    }

    // Each press starts its own run; the buttons stay enabled.
    connect(m_print, &QPushButton::clicked, this, [this] {
        launchDetached(
            print(), [] {}, QStringLiteral("InvoicePage print"));
    });
    connect(m_share, &QPushButton::clicked, this, [this] {
        launchDetached(
            share(), [] {}, QStringLiteral("InvoicePage share"));
    });
    connect(m_pdf, &QPushButton::clicked, this, [this] {
        launchDetached(
            downloadPdf(), [] {}, QStringLiteral("InvoicePage pdf"));
    });
}

QWidget* InvoicePage::buildCard()
{
    // May be null; the card then leaves out the logo, address and TIN. The name and phone come
    // from the constructor's arguments instead, and m_address is not used here but in
    // receiptInput().
    const BusinessState* business = m_context.business;
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("receiptCard"));
    card->setFixedWidth(kCardWidth);
    card->setStyleSheet(
        QStringLiteral("#receiptCard { background: %1; border: 1px solid %2; border-radius: 8px; }")
            .arg(color::css(color::kWhite), color::css(color::kDivider)));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(14, 16, 14, 16);
    column->setSpacing(4);

    if (business) {
        if (const auto logo = business->businessLogo()) {
            QPixmap picture;
            // Bytes that do not decode as an image add no label, so no gap is left above the name.
            if (picture.loadFromData(*logo)) {
                auto* view = new QLabel(card);
                view->setObjectName(QStringLiteral("receiptLogo"));
                // The width follows in proportion: a 200 by 100 picture becomes 96 by 48.
                view->setPixmap(picture.scaledToHeight(48, Qt::SmoothTransformation));
                view->setAlignment(Qt::AlignCenter);
                column->addWidget(view);
            }
        }
    }
    column->addWidget(textLabel(m_name.toUpper(), 14, QFont::Bold, color::kInk, card, Qt::AlignHCenter));
    column->addWidget(textLabel(
        QStringLiteral("Tel: ") + m_phone, 11, QFont::Normal, color::kMutedInk, card, Qt::AlignHCenter));
    const QString address = business ? business->businessAddress() : QString();
    if (!address.isEmpty()) {
        column->addWidget(textLabel(address, 11, QFont::Normal, color::kMutedInk, card, Qt::AlignHCenter));
    }
    const QString tin = business ? formatTin(business->businessTin()) : QString();
    if (!tin.isEmpty()) {
        column->addWidget(textLabel(
            QStringLiteral("TIN: ") + tin, 11, QFont::Normal, color::kMutedInk, card, Qt::AlignHCenter));
    }
    column->addWidget(rule(card));
    column->addWidget(textLabel(m_sale.orderNumber, 12.5, QFont::Bold, color::kInk, card));
    column->addWidget(
        textLabel(receiptDate(m_sale.date.toLocal()), 11, QFont::Normal, color::kMutedInk, card));
    addRow(column, card, QStringLiteral("Muuzaji:"), m_sale.sellerName);
    // A missing name and an empty one are treated alike, so no caption stands without a value; the
    // phone below follows the same rule.
    if (m_sale.customerName && !m_sale.customerName->isEmpty()) {
        addRow(column, card, QStringLiteral("Mteja:"), *m_sale.customerName);
    }
    if (m_sale.customerPhone && !m_sale.customerPhone->isEmpty()) {
        addRow(column, card, QStringLiteral("Simu:"), *m_sale.customerPhone);
    }
    column->addWidget(rule(card));

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(2);
    // Spare width is shared out 4 to 2 to 3, so the product names, which are the likeliest to
    // wrap, get the largest part.
    grid->setColumnStretch(0, 4);
    grid->setColumnStretch(1, 2);
    grid->setColumnStretch(2, 3);
    grid->addWidget(textLabel(QStringLiteral("BIDHAA"), 10.5, QFont::Bold, color::kMutedInk, card), 0, 0);
    grid->addWidget(
        textLabel(QStringLiteral("IDADI"), 10.5, QFont::Bold, color::kMutedInk, card, Qt::AlignHCenter), 0,
        1);
    grid->addWidget(
        textLabel(QStringLiteral("KIASI"), 10.5, QFont::Bold, color::kMutedInk, card, Qt::AlignRight), 0, 2);
    // Row 0 holds the headings and each item takes two rows: the first item uses rows 1 and 2, the
    // second rows 3 and 4. Both increments in the loop are needed, or one label would land on
    // another.
    int row = 1;
    qint64 subtotal = 0;
    for (const SaleItemEntry& line : m_sale.items) {
        // The same product is printed in the item's price cell below, so the subtotal is built
        // from the figures the reader sees. A sale without items gives 0.
        subtotal = figureAdd(subtotal, figureMul(line.quantity, line.sellingPrice));
        grid->addWidget(textLabel(line.productName, 11, QFont::Medium, color::kInk, card), row, 0);
        grid->addWidget(
            textLabel(receiptQuantity(line), 11, QFont::Normal, color::kInk, card, Qt::AlignHCenter), row, 1);
        grid->addWidget(
            textLabel(QStringLiteral("Tshs ") + fmtMoney(figureMul(line.quantity, line.sellingPrice)), 11,
                QFont::Medium, color::kInk, card, Qt::AlignRight),
            row, 2);
        ++row;
        // The unit price spans all three columns of its own row, under the product name.
        grid->addWidget(textLabel(QStringLiteral("@") + fmtMoney(line.sellingPrice) + QStringLiteral(" /="),
                            9.5, QFont::Normal, color::kFaintInk, card),
            row, 0, 1, 3);
        ++row;
    }
    column->addLayout(grid);
    column->addWidget(rule(card));

    addRow(column, card, QStringLiteral("Jumla Ndogo:"), amountText(subtotal));
    // The discount is held as a positive number and the minus sign is added as text; zero leaves
    // the row out.
    if (m_sale.discount > 0) {
        addRow(column, card, QStringLiteral("Punguzo:"), QStringLiteral("- ") + amountText(m_sale.discount),
            false, color::kRed);
    }
    // The grand total is the amount stored with the sale. It is not worked out here from the
    // subtotal and the discount, so a change to the sums above does not alter it.
    addRow(column, card, QStringLiteral("JUMLA KUBWA:"), amountText(m_sale.amount), true, color::kNavy);
    addRow(column, card, QStringLiteral("Malipo:"),
        m_sale.paid ? QStringLiteral("IMELIPWA") : QStringLiteral("HAIJALIPIWA"), true,
        m_sale.paid ? color::kGreen : color::kDarkAmber);
    // The payment method is optional, and a sale without one gets no row.
    if (m_sale.paymentMethod) {
        addRow(column, card, QStringLiteral("Njia:"), paymentMethodName(*m_sale.paymentMethod));
    }
    if (m_sale.note && !m_sale.note->isEmpty()) {
        column->addWidget(
            textLabel(QStringLiteral("Maelezo: ") + *m_sale.note, 11, QFont::Normal, color::kInk, card));
    }
    column->addWidget(rule(card));
    // The code holds the order number alone, the same text that is printed beneath it. Level L is
    // the lowest QR error correction and needs the fewest modules, which keeps them larger within
    // the fixed size.
    column->addWidget(
        new QrView(docs::encodeQr(m_sale.orderNumber, docs::QrLevel::L), kQrSize, card), 0, Qt::AlignHCenter);
    column->addWidget(
        textLabel(m_sale.orderNumber, 9.5, QFont::Normal, color::kFaintInk, card, Qt::AlignHCenter));
    column->addWidget(textLabel(QStringLiteral("★  Asante na Karibu Tena!  ★"), 11.5, QFont::Bold,
        color::kInk, card, Qt::AlignHCenter));
    column->addWidget(textLabel(QStringLiteral("Tunakaribisha kila wakati"), 10.5, QFont::Normal,
        color::kMutedInk, card, Qt::AlignHCenter));
    column->addWidget(rule(card));
    column->addWidget(textLabel(
        QStringLiteral("Powered by Tendaro"), 10, QFont::DemiBold, color::kMutedInk, card, Qt::AlignHCenter));
    column->addWidget(textLabel(
        QString::fromUtf8(kReceiptSlogan), 9, QFont::Normal, color::kFaintInk, card, Qt::AlignHCenter));
    return card;
}

QStringList InvoicePage::cardTexts() const
{
    QStringList out;
    // The labels are direct children of the card and are listed in the order they were created,
    // which follows the receipt from top to bottom. In the item table that means name, quantity,
    // price and then unit price. The logo has another object name and is left out.
    for (const QLabel* label : m_card->findChildren<QLabel*>(QStringLiteral("receiptText"))) {
        out << label->text();
    }
    return out;
}

namespace {
// Gathers the sale, paper width and header into one value, so the PDF code needs nothing from the
// page itself. Without a business state, the TIN and logo keep their defaults.
ReceiptInput receiptInput(const BusinessState* business, const SaleEntry& sale, const QString& name,
    const QString& phone, const QString& address)
{
    ReceiptInput input;
    input.sale = sale;
    input.paperMm = paperWidth();
    input.header.businessName = name;
    input.header.businessPhone = phone;
    input.header.businessAddress = address;
    if (business) {
        input.header.tinText = formatTin(business->businessTin());
        input.header.logo = business->businessLogo();
    }
    return input;
}
} // namespace

bool InvoicePage::refused() const
{
    // The refused ids are matched against the order number. Without a Firestore service no sale
    // counts as refused. The answer is looked up at each call, since a refusal can arrive while
    // the page is open.
    return m_context.firestore != nullptr
        && m_context.firestore->refusedIds(QStringLiteral("sales")).contains(m_sale.orderNumber);
}

QCoro::Task<> InvoicePage::print()
{
    // Checked here too, not only through the hidden bar, so a call that does not come from the
    // button is also stopped.
    if (refused()) {
        co_return;
    }
    platform::Printing* printing = m_context.platform ? m_context.platform->printing : nullptr;
    // The page's own name, phone and address are not passed on; this path gets the business state
    // and the sale. No member is read after the wait, unlike in share().
    auto job = printReceipt(m_context.business, printing, m_sale);
    co_await std::move(job);
}

QCoro::Task<> InvoicePage::share()
{
    if (refused()) {
        co_return;
    }
    // The page can be closed while the coroutine waits, so the guard has to be asked before `this`
    // is used again.
    LifetimeGuard guard(this);
    ShareOptions options;
    if (m_context.platform) {
        options.files = m_context.platform->fileSelector;
        options.urls = m_context.platform->urlLauncher;
        options.share = m_context.platform->share;
    }
    // Copied, like the options above, before the first wait, so the sharing step reads nothing
    // from the page.
    const QString orderNumber = m_sale.orderNumber;
    auto building = buildReceiptPdf(receiptInput(m_context.business, m_sale, m_name, m_phone, m_address));
    const QByteArray pdf = co_await std::move(building);
    // If the page went away while the PDF was being built, the share is dropped before
    // shareBytes() starts.
    if (!guard) {
        co_return;
    }
    auto sharing = shareBytes(
        pdf, safeFileName(orderNumber, QStringLiteral(".pdf")), QStringLiteral("application/pdf"), options);
    const auto shared = co_await std::move(sharing);
    if (!shared) {
        debugLog(QStringLiteral("InvoicePage share error: ") + shared.error());
        // The failure is logged in either case, but the notice needs a living widget to attach to,
        // so the guard is asked again after the second wait.
        if (guard) {
            NotificationService::show(
                this, QStringLiteral("Imeshindwa kushiriki risiti"), NotificationType::error);
        }
    }
}

QCoro::Task<> InvoicePage::downloadPdf()
{
    platform::Printing* printing = m_context.platform ? m_context.platform->printing : nullptr;
    // Without a printing service there is no dialog to open, and the call ends with no message.
    if (printing == nullptr || refused()) {
        co_return;
    }
    // The layout is made in one go with no wait, from the same input as the shared PDF. The print
    // job carries the order number as its name.
    const docs::Document document
        = layoutReceipt(receiptInput(m_context.business, m_sale, m_name, m_phone, m_address));
    auto dialog = printing->showDocumentPrintDialog(document.toPrintJob(m_sale.orderNumber));
    const auto shown = co_await std::move(dialog);
    // Closing the dialog is the user's choice, not a failure.
    if (!shown && shown.error().kind != platform::PrintFailure::Kind::Cancelled) {
        // Reached only for real failures, and it uses just the local result, so it does not matter
        // whether the page is still open by then.
        debugLog(QStringLiteral("InvoicePage print dialog error: ") + shown.error().reason);
    }
}

} // namespace tendaro::sales
