#pragma once
// Printing a sale's receipt: straight to the saved receipt printer, or through
// the system print dialog when none is saved or the printer fails. The pages
// go to the host's printing service as drawn, with the order number as the
// job's name.

#include "core/pos/receipt_pdf.h"
#include "platform/platform_services.h"

#include <QCoroTask>
#include <QString>

#include <tl/expected.hpp>

namespace tendaro {

class BusinessState;

// The header of the active shop's receipts: its name, stored phone, address,
// formatted TIN and decoded logo (none when absent or not Base64).
ReceiptHeader receiptHeaderFrom(const BusinessState& state);

enum class ReceiptRoute {
    Printer, // the saved printer took the job
    Dialog, // the print dialog was shown (its answer is not used)
};
// The route taken, or why nothing was printed (no printing service, an
// unreadable device setting, or platform::kPrinterNoAnswer when the saved
// printer's print system stayed silent past its bound: then no dialog opens);
// such errors are logged too, since callers need not wait for the result.
// A printer that refuses the job sends the receipt to the dialog.
using ReceiptPrintResult = tl::expected<ReceiptRoute, QString>;

// Builds the sale's receipt for the shop held by `state` at the saved paper
// width and prints it (see the file comment). `state` and `printing` must
// outlive the call. Shows no message. Nothing waits on the UI thread: the
// print service submits on its worker within its bound, and receipts asked
// for one after the other reach the spooler in that order.
QCoro::Task<ReceiptPrintResult> printReceipt(
    const BusinessState* state, platform::Printing* printing, SaleEntry sale);

// The same with the header given.
QCoro::Task<ReceiptPrintResult> printReceiptWith(
    ReceiptHeader header, platform::Printing* printing, SaleEntry sale);

} // namespace tendaro
