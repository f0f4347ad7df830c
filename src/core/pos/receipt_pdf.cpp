/*
 * Turns a sale and the business's header lines into a laid-out receipt, and that layout into PDF
 * bytes. layoutReceipt takes the page width, margin and scale from the paper width, then pushes
 * blocks into a ReceiptFlow; the order of those calls is the order on paper. The finished column
 * goes to the document layer in one step at the end. The small formatting functions supply the
 * text of single lines, and nothing is kept between calls.
 */
#include "core/pos/receipt_pdf.h"

#include "core/documents/barcodes.h"
#include "core/documents/blocks.h"
#include "core/documents/text_format.h"
#include "models/numbers.h"
#include "models/value_limits.h"

#include <QImage>
#include <QtDebug>

namespace tendaro {

namespace {

using docs::Align;
using docs::BlockPtr;

const QColor kGrey(117, 117, 117);
constexpr qreal kLogoHeight = 34;
constexpr qreal kQrSide = 55;

QString money(qint64 amount)
{
    return docs::groupThousands(amount);
}

// Builds the column of blocks; every size given here is multiplied by the
// scale, gaps and rules are not.
class ReceiptFlow
{
public:
    explicit ReceiptFlow(qreal scale)
        : s_(scale)
    { }

    // At scale 1.3 a size of 7 becomes 9.1, while a gap of 2 stays 2 on either paper.
    void centred(const QString& content, qreal size, bool bold = false, QColor color = Qt::black)
    {
        add(docs::text(content, {size * s_, bold, color}, {Align::Center}));
    }
    void gap(qreal height) { add(docs::space(height)); }
    void rule(qreal thickness) { add(docs::rule(thickness)); }
    void row(const QString& label, const QString& value, bool boldValue = false, qreal size = 7,
        bool boldLabel = false)
    {
        add(docs::row(docs::text(label, {size * s_, boldLabel}),
            docs::text(value, {size * s_, boldValue}, {Align::Right})));
    }
    // Takes the block as it is, so a caller that builds its own has to apply the scale to its
    // sizes, as lineBlock does.
    void add(BlockPtr block) { blocks_.append(std::move(block)); }

    qreal scale() const { return s_; }
    const QList<BlockPtr>& blocks() const { return blocks_; }

private:
    qreal s_;
    QList<BlockPtr> blocks_;
};

// One sold item: name, quantity and line total side by side, with the unit price in small grey
// text below. The column figures 4, 2 and 3 repeat those of the BIDHAA heading in layoutReceipt;
// change both together or the headings no longer match their columns.
BlockPtr lineBlock(const SaleItemEntry& line, qreal s)
{
    // The same product is summed into the subtotal in layoutReceipt, so the printed lines and the
    // subtotal come from the same figures.
    const qint64 total = figureMul(line.quantity, line.sellingPrice);
    BlockPtr parts = docs::columns({
        {4, docs::text(line.productName, {7 * s, true})},
        {2, docs::text(receiptQuantity(line), {7 * s}, {Align::Center})},
        {3, docs::text(QStringLiteral("Tshs ") + money(total), {7 * s}, {Align::Right})},
    });
    BlockPtr each = docs::text(
        QStringLiteral("@") + money(line.sellingPrice) + QStringLiteral(" /="), {6 * s, false, kGrey});
    return docs::padded(docs::stack({parts, each}), QMarginsF(0, 2, 0, 2));
}

} // namespace

// On 58 mm paper the two 4 mm margins leave 50 mm for content; on 80 mm the 3 mm margins leave 74
// mm, which carries the larger type. The width is not checked here, and any value below 80 takes
// the small layout.
ReceiptGeometry receiptGeometry(qint64 paperMm)
{
    const bool small = paperMm < 80;
    return {
        docs::mmToPoints(static_cast<qreal>(paperMm)), docs::mmToPoints(small ? 4 : 3), small ? 1.0 : 1.3};
}

// Converts to local time before splitting into fields, so near midnight the printed day can differ
// from the day in UTC. Only hour and minute are padded, to width 2 with zeros.
QString receiptDate(const DateTime& date)
{
    const DateTime::Fields f = date.toLocal().fields();
    return QStringLiteral("%1/%2/%3  %4:%5")
        .arg(f.day)
        .arg(f.month)
        .arg(f.year)
        .arg(f.hour, 2, 10, QLatin1Char('0'))
        .arg(f.minute, 2, 10, QLatin1Char('0'));
}

// The unit is compared exactly, capitals included; any other spelling is printed after the number
// like an ordinary unit.
QString receiptQuantity(const SaleItemEntry& line)
{
    if (line.unit == QLatin1String("SERVICE")) {
        return QString::number(line.quantity);
    }
    return QString::number(line.quantity) + u' ' + line.unit;
}

QString paymentMethodName(const QString& method)
{
    if (method == QLatin1String("cash")) {
        return QStringLiteral("Pesa Taslimu");
    }
    if (method == QLatin1String("mobile")) {
        return QStringLiteral("Simu (M-Pesa/Tigo)");
    }
    if (method == QLatin1String("bank")) {
        return QStringLiteral("Benki");
    }
    return method;
}

// Drops everything but ASCII digits, so "123 456 789" becomes "123-456-789". Any other count is
// returned ungrouped: "12-345" gives "12345". Text without digits gives "", which makes
// layoutReceipt leave out the TIN line.
QString formatTin(const QString& stored)
{
    QString digits;
    for (const QChar c : stored) {
        if (c >= u'0' && c <= u'9') {
            digits += c;
        }
    }
    if (digits.size() == 9) {
        return digits.left(3) + u'-' + digits.mid(3, 3) + u'-' + digits.mid(6);
    }
    return digits;
}

docs::Document layoutReceipt(const ReceiptInput& input)
{
    const ReceiptGeometry g = receiptGeometry(input.paperMm);
    const ReceiptHeader& h = input.header;
    const SaleEntry& sale = input.sale;
    ReceiptFlow f(g.scale);
    const qreal s = g.scale;

    // Summed from the lines, before any discount: 2 at 1500 and 1 at 500 give 3500. The grand
    // total further down is sale.amount as stored, not worked out from this figure.
    qint64 subtotal = 0;
    for (const SaleItemEntry& line : sale.items) {
        subtotal = figureAdd(subtotal, figureMul(line.quantity, line.sellingPrice));
    }

    if (h.logo) {
        const QImage logo = QImage::fromData(*h.logo);
        if (logo.isNull()) {
            qWarning("Receipt: the business logo cannot be read; the receipt is printed without it");
        } else {
            // The height is 34 points at scale 1.0 and 44.2 at 1.3. The gap belongs to the logo,
            // so a receipt without one starts directly with the business name.
            f.add(docs::image(logo, QSizeF(g.pageWidth, kLogoHeight * s)));
            f.gap(3);
        }
    }
    f.centred(h.businessName.toUpper(), 10, true);
    f.gap(2);
    f.centred(QStringLiteral("Tel: ") + h.businessPhone, 7);
    if (!h.businessAddress.isEmpty()) {
        f.gap(2);
        f.centred(h.businessAddress, 7);
    }
    if (!h.tinText.isEmpty()) {
        f.gap(2);
        f.centred(QStringLiteral("TIN: ") + h.tinText, 7);
    }
    f.gap(4);
    f.rule(0.5);
    f.gap(2);

    f.centred(sale.orderNumber, 9, true);
    f.gap(2);
    f.centred(receiptDate(sale.date), 7);
    f.gap(4);
    f.rule(0.5);
    f.gap(2);

    f.row(QStringLiteral("Muuzaji:"), sale.sellerName, true);
    // The customer fields can be absent or present but empty. Both cases drop the row together
    // with its gap, so no blank space is left.
    if (sale.customerName && !sale.customerName->isEmpty()) {
        f.gap(2);
        f.row(QStringLiteral("Mteja:"), *sale.customerName, true);
    }
    if (sale.customerPhone && !sale.customerPhone->isEmpty()) {
        f.gap(2);
        f.row(QStringLiteral("Simu:"), *sale.customerPhone);
    }
    f.gap(4);
    f.rule(0.5);
    f.gap(2);

    f.add(docs::columns({
        {4, docs::text(QStringLiteral("BIDHAA"), {7 * s, true})},
        {2, docs::text(QStringLiteral("IDADI"), {7 * s, true}, {Align::Center})},
        {3, docs::text(QStringLiteral("KIASI"), {7 * s, true}, {Align::Right})},
    }));
    f.gap(2);
    f.rule(0.3);
    for (const SaleItemEntry& line : sale.items) {
        f.add(lineBlock(line, s));
    }
    f.rule(0.3);
    f.gap(2);

    f.row(QStringLiteral("Jumla Ndogo:"), QStringLiteral("Tshs ") + money(subtotal) + QStringLiteral(" /="));
    // A zero or negative discount prints no row. The minus sign is part of the text, so the amount
    // itself is passed as a positive number.
    if (sale.discount > 0) {
        f.gap(2);
        f.row(QStringLiteral("Punguzo:"),
            QStringLiteral("- Tshs ") + money(sale.discount) + QStringLiteral(" /="));
    }
    f.gap(2);
    f.rule(0.5);
    f.gap(2);
    f.row(QStringLiteral("JUMLA KUBWA:"),
        QStringLiteral("Tshs ") + money(sale.amount) + QStringLiteral(" /="), true, 8, true);
    f.gap(4);
    f.rule(0.5);
    f.gap(2);

    f.row(QStringLiteral("Malipo:"), sale.paid ? QStringLiteral("IMELIPWA") : QStringLiteral("HAIJALIPIWA"),
        true);
    if (sale.paymentMethod) {
        f.gap(2);
        f.row(QStringLiteral("Njia:"), paymentMethodName(*sale.paymentMethod));
    }
    if (sale.note && !sale.note->isEmpty()) {
        f.gap(4);
        f.add(docs::text(QStringLiteral("Maelezo: ") + *sale.note, {6 * s},
            {.align = Align::Left, .placement = Align::Center}));
    }
    f.gap(8);
    f.rule(0.5);
    f.gap(6);

    const qreal qrSide = kQrSide * s;
    // If the order number cannot be encoded, a gap of the same height takes the code's place (71.5
    // points at scale 1.3), and the number in text still follows.
    if (auto qr = docs::encodeQr(sale.orderNumber, docs::QrLevel::L)) {
        f.add(docs::barcode(*qr, QSizeF(qrSide, qrSide)));
    } else {
        f.gap(qrSide);
    }
    f.gap(2);
    f.centred(sale.orderNumber, 6);
    f.gap(6);
    f.rule(0.5);
    f.gap(4);
    f.centred(QStringLiteral("★  Asante na Karibu Tena!  ★"), 8, true);
    f.gap(2);
    f.centred(QStringLiteral("Tunakaribisha kila wakati"), 6);
    f.gap(6);
    f.centred(QStringLiteral("Powered by Tendaro"), 6, true);
    f.centred(QString::fromUtf8(kReceiptSlogan), 5, false, kGrey);
    f.gap(6);

    docs::PageSetup page;
    page.width = g.pageWidth;
    // No fixed height: the page grows with the content, which keeps the receipt on one page
    // however many lines it has.
    page.height = std::nullopt;
    page.margins = QMarginsF(g.margin, g.margin, g.margin, g.margin);
    return docs::Document::layout(f.blocks(), page);
}

// The input is taken by value so that the coroutine's own frame holds it and does not depend on
// the caller's copy.
QCoro::Task<QByteArray> buildReceiptPdf(ReceiptInput input)
{
    co_return layoutReceipt(input).toPdf();
}

} // namespace tendaro
