/*
 * Prints a sale's receipt, on the saved printer if there is one and otherwise through the print
 * dialog. Both public functions end in print(), which reads the device settings, lays the receipt
 * out and makes one job that serves either route. A refusal by the saved printer falls back to the
 * dialog, but a printer system that gives no answer ends the attempt with an error.
 */
#include "core/pos/receipt_printer.h"

#include "core/pos/pos_settings.h"
#include "core/state/business_state.h"

#include <QtDebug>

#include <exception>

namespace tendaro {

namespace {

// Logs the reason with the order number and returns it as the error, so the failing paths that use
// it leave a trace.
ReceiptPrintResult failed(const SaleEntry& sale, const QString& why)
{
    qWarning("Receipt %s not printed: %s", qUtf8Printable(sale.orderNumber), qUtf8Printable(why));
    return tl::unexpected(why);
}

QCoro::Task<ReceiptPrintResult> print(ReceiptHeader header, platform::Printing* printing, SaleEntry sale)
{
    if (!printing) {
        co_return failed(sale, QStringLiteral("no printing service"));
    }
    QString printerName;
    platform::PaintedDocument job;
    // Reading the settings throws while the box "pos" is not open, and the layout may throw too;
    // either becomes a failed result instead of an exception in the caller.
    try {
        const qint64 paperMm = PosSettings::receiptMm();
        printerName = PosSettings::printerName();
        job = layoutReceipt({header, sale, paperMm}).toPrintJob(sale.orderNumber);
    } catch (const std::exception& e) {
        co_return failed(sale, QString::fromUtf8(e.what()));
    }
    if (!printerName.isEmpty()) {
        auto direct = printing->printDocument(printerName, job);
        const platform::PrintResult<int> answer = co_await std::move(direct);
        if (answer) {
            co_return ReceiptRoute::Printer;
        }
        // A silent print system would leave the dialog's own printer list
        // waiting on the UI thread too: the cashier gets the message instead.
        if (answer.error().kind == platform::PrintFailure::Kind::NoAnswer) {
            co_return failed(sale, QString::fromUtf8(platform::kPrinterNoAnswer));
        }
        qWarning("Receipt %s: printer %s refused the job: %s", qUtf8Printable(sale.orderNumber),
            qUtf8Printable(printerName), qUtf8Printable(answer.error().reason));
    }
    auto dialog = printing->showDocumentPrintDialog(job);
    const platform::PrintResult<int> chosen = co_await std::move(dialog);
    // Cancelling is the cashier's choice and is not logged. The Dialog result says only that this
    // route was taken: it is also returned after a cancel or an error.
    if (!chosen && chosen.error().kind != platform::PrintFailure::Kind::Cancelled) {
        qWarning("Receipt %s from the print dialog not printed: %s", qUtf8Printable(sale.orderNumber),
            qUtf8Printable(chosen.error().reason));
    }
    co_return ReceiptRoute::Dialog;
}

} // namespace

ReceiptHeader receiptHeaderFrom(const BusinessState& state)
{
    ReceiptHeader h;
    h.businessName = state.businessName();
    h.businessPhone = state.businessPhone();
    h.businessAddress = state.businessAddress();
    h.tinText = formatTin(state.businessTin());
    // Decoding is strict: one invalid character rejects the whole logo instead of being skipped.
    // The header then simply has no logo.
    if (!state.logoB64().isEmpty()) {
        const auto decoded = QByteArray::fromBase64Encoding(
            state.logoB64().toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
        if (decoded && !decoded.decoded.isEmpty()) {
            h.logo = decoded.decoded;
        }
    }
    return h;
}

// The header is copied out of state before printing starts, so state is not read after a
// suspension. The printing service is used again after the first wait and must outlive the task.
QCoro::Task<ReceiptPrintResult> printReceipt(
    const BusinessState* state, platform::Printing* printing, SaleEntry sale)
{
    if (!state) {
        co_return failed(sale, QStringLiteral("no shop"));
    }
    auto job = print(receiptHeaderFrom(*state), printing, std::move(sale));
    co_return co_await std::move(job);
}

QCoro::Task<ReceiptPrintResult> printReceiptWith(
    ReceiptHeader header, platform::Printing* printing, SaleEntry sale)
{
    auto job = print(std::move(header), printing, std::move(sale));
    co_return co_await std::move(job);
}

} // namespace tendaro
