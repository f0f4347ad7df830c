#pragma once
// The sale's receipt: one page as wide as the receipt roll and as long as its
// content, laid out with the document layer. The same layout gives the PDF
// (buildReceiptPdf), the pages sent to the printer (printReceipt) and the
// preview.

#include "core/documents/document.h"
#include "models/date_time.h"
#include "models/sale.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <optional>

namespace tendaro {

// The product's line at the foot of every receipt.
inline constexpr auto kReceiptSlogan = "Simamia biashara yako popote, wakati wowote";

// The business's lines at the top of a receipt.
struct ReceiptHeader
{
    QString businessName;
    QString businessPhone; // printed after "Tel: " as given
    QString businessAddress; // "" = no address line
    QString tinText; // "" = no TIN line
    std::optional<QByteArray> logo; // PNG or JPEG bytes
};

struct ReceiptInput
{
    ReceiptHeader header;
    SaleEntry sale;
    qint64 paperMm = 80; // the roll's width
};

// Page width (points), margin on every side (points) and the scale of every
// font, the logo and the QR code: 4 mm and 1.0 below 80 mm paper, 3 mm and
// 1.3 from 80 mm.
struct ReceiptGeometry
{
    qreal pageWidth = 0;
    qreal margin = 0;
    qreal scale = 1;
};
ReceiptGeometry receiptGeometry(qint64 paperMm);

// "5/3/2025  09:07": day/month/year without leading zeros, two blanks, the
// 24-hour time with two digits each, in local time.
QString receiptDate(const DateTime& date);
// "3 kg"; a service's line ("SERVICE") shows the bare number.
QString receiptQuantity(const SaleItemEntry& line);
// "cash", "mobile", "bank" in words; any other method as stored.
QString paymentMethodName(const QString& method);
// The TIN's digits, as three groups of three joined by "-" when there are
// exactly nine ("" for none).
QString formatTin(const QString& stored);

// The receipt laid out: one page, no document title or author. A logo that
// cannot be read is left out (logged) rather than failing the receipt.
docs::Document layoutReceipt(const ReceiptInput& input);

// The receipt's PDF bytes.
QCoro::Task<QByteArray> buildReceiptPdf(ReceiptInput input);

} // namespace tendaro
