#include "core/pos/receipt_printer.h"

#include "core/pos/pos_settings.h"
#include "core/state/business_state.h"

#include <QtDebug>

#include <exception>

namespace tendaro {

namespace {

ReceiptPrintResult failed(const SaleEntry& sale, const QString& why)
{
    qWarning("Receipt %s not printed: %s", qUtf8Printable(sale.orderNumber), qUtf8Printable(why));
    return tl::unexpected(why);
}

ReceiptPrintResult print(const ReceiptHeader& header, platform::Printing* printing, const SaleEntry& sale)
{
    if (!printing) {
        return failed(sale, QStringLiteral("no printing service"));
    }
    try {
        const qint64 paperMm = PosSettings::receiptMm();
        const QString printerName = PosSettings::printerName();
        const platform::PaintedDocument job
            = layoutReceipt({header, sale, paperMm}).toPrintJob(sale.orderNumber);
        if (!printerName.isEmpty() && printing->printDocument(printerName, job)) {
            return ReceiptRoute::Printer;
        }
        printing->showDocumentPrintDialog(job);
        return ReceiptRoute::Dialog;
    } catch (const std::exception& e) {
        return failed(sale, QString::fromUtf8(e.what()));
    }
}

} // namespace

ReceiptHeader receiptHeaderFrom(const BusinessState& state)
{
    ReceiptHeader h;
    h.businessName = state.businessName();
    h.businessPhone = state.businessPhone();
    h.businessAddress = state.businessAddress();
    h.tinText = formatTin(state.businessTin());
    if (!state.logoB64().isEmpty()) {
        const auto decoded = QByteArray::fromBase64Encoding(
            state.logoB64().toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
        if (decoded && !decoded.decoded.isEmpty()) {
            h.logo = decoded.decoded;
        }
    }
    return h;
}

QCoro::Task<ReceiptPrintResult> printReceipt(
    const BusinessState* state, platform::Printing* printing, SaleEntry sale)
{
    if (!state) {
        co_return failed(sale, QStringLiteral("no shop"));
    }
    co_return print(receiptHeaderFrom(*state), printing, sale);
}

QCoro::Task<ReceiptPrintResult> printReceiptWith(
    ReceiptHeader header, platform::Printing* printing, SaleEntry sale)
{
    co_return print(header, printing, sale);
}

} // namespace tendaro
