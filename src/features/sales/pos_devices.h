// The counter devices the point of sale drives, behind plain functions so
// tests hand in fakes. defaults() wires the real ones: the process-wide
// customer display, the cash drawer on the saved printer and receipt
// printing. Sounds, the scanner's beep included, are the notifications'.
#pragma once

#include "models/sale.h"

#include <QString>

#include <functional>
#include <optional>

namespace tendaro {
struct ScreenContext;
}

namespace tendaro::sales {

struct PosDevices
{
    // Customer display: connect when set up and not connected; show a cart
    // line and total, the thank-you text with the total, or the idle text.
    // None is waited for.
    std::function<void()> displayAutoConnect;
    std::function<void(std::optional<QString> name, std::optional<qint64> unitPrice, qint64 total)>
        displayCart;
    std::function<void(qint64 total)> displayPaid;
    std::function<void()> displayIdle;
    // Kicks the drawer through the saved printer (nothing when none is saved).
    std::function<void()> openDrawer;
    // Prints the sale's receipt: the saved printer, else the print dialog.
    // Returns at once; when the receipt cannot be printed, `failed` is called
    // later (on the UI thread) with the message for the cashier. Receipts
    // reach the printer in the order of the calls.
    std::function<void(const SaleEntry& sale, std::function<void(const QString& message)> failed)>
        printReceipt;
    // The device settings "autoPrint" and "drawerOnCash", read at each sale.
    std::function<bool()> autoPrint;
    std::function<bool()> drawerOnCash;

    static PosDevices defaults(const ScreenContext& context);
    // Each empty function of `devices` replaced by its default.
    static PosDevices completed(PosDevices devices, const ScreenContext& context);
};

// The short message the till shows for a receipt that was not printed:
// "Printer haijibu" for a silent print system, else "Risiti haikuchapishwa".
QString receiptFailureMessage(const QString& error);

} // namespace tendaro::sales
