/*
 * Connects the point of sale's device functions to the real display, drawer, printer and settings,
 * and fills the gaps in a set handed in by the caller. Display connection, drawer and receipt run
 * as detached work. A failed print comes back through a callback, as text chosen by
 * receiptFailureMessage(), while a settings read that throws a standard exception is logged and
 * gives false.
 */
#include "features/sales/pos_devices.h"

#include "core/pos/cash_drawer.h"
#include "core/pos/customer_display.h"
#include "core/pos/pos_settings.h"
#include "core/pos/receipt_printer.h"
#include "core/state/detached.h"
#include "features/common/screen_context.h"
#include "platform/platform_services.h"

#include <exception>

namespace tendaro::sales {

namespace {

// A setting that cannot be read counts as off: no device is driven on a guess.
bool readFlag(bool (*read)(), const char* key)
{
    try {
        return read();
    } catch (const std::exception& e) {
        debugLog(QStringLiteral("PosSettings.%1: %2").arg(QLatin1String(key), QString::fromUtf8(e.what())));
        return false;
    }
}

} // namespace

// Only an exact match with kPrinterNoAnswer passes through. Every other error is replaced by the
// general message, so its detail does not reach the cashier.
QString receiptFailureMessage(const QString& error)
{
    if (error == QString::fromUtf8(platform::kPrinterNoAnswer)) {
        return error;
    }
    return QStringLiteral("Risiti haikuchapishwa");
}

PosDevices PosDevices::defaults(const ScreenContext& context)
{
    PosDevices d;
    d.displayAutoConnect = [] {
        launchDetached(
            CustomerDisplay::instance().autoConnect(), [] {}, QStringLiteral("CustomerDisplay.autoConnect"));
    };
    d.displayCart = [](std::optional<QString> name, std::optional<qint64> price, qint64 total) {
        CustomerDisplay::instance().showCart(std::move(name), price, total);
    };
    d.displayPaid = [](qint64 total) { CustomerDisplay::instance().showPaid(total); };
    d.displayIdle = [] { CustomerDisplay::instance().showIdle(); };
    d.openDrawer = [] {
        launchDetached(
            openCashDrawer(), [](bool) {}, QStringLiteral("openCashDrawer"));
    };
    // The lambda below copies these two plain pointers and not the context. The context may go
    // after this call, but the ledger and the printing service must live for as long as receipts
    // can be printed.
    const BusinessState* business = context.business;
    platform::Printing* printing = context.platform ? context.platform->printing : nullptr;
    d.printReceipt
        = [business, printing](const SaleEntry& sale, std::function<void(const QString& message)> failed) {
              if (!business) {
                  return;
              }
              launchDetached(
                  tendaro::printReceipt(business, printing, sale),
                  [failed = std::move(failed)](const ReceiptPrintResult& result) {
                      // Success is silent. `failed` may be empty, and calling an empty
                      // std::function would throw.
                      if (!result && failed) {
                          failed(receiptFailureMessage(result.error()));
                      }
                  },
                  QStringLiteral("printReceipt"));
          };
    d.autoPrint = [] { return readFlag(&PosSettings::autoPrint, "autoPrint"); };
    d.drawerOnCash = [] { return readFlag(&PosSettings::drawerOnCash, "drawerOnCash"); };
    return d;
}

PosDevices PosDevices::completed(PosDevices devices, const ScreenContext& context)
{
    const PosDevices real = defaults(context);
    // Generic because the members have different function types. A function the caller supplied is
    // kept, so a test can fake the drawer alone.
    auto fill = [](auto& mine, const auto& fallback) {
        if (!mine) {
            mine = fallback;
        }
    };
    // A function added to PosDevices needs its own line here, or it stays empty when the caller
    // leaves it out.
    fill(devices.displayAutoConnect, real.displayAutoConnect);
    fill(devices.displayCart, real.displayCart);
    fill(devices.displayPaid, real.displayPaid);
    fill(devices.displayIdle, real.displayIdle);
    fill(devices.openDrawer, real.openDrawer);
    fill(devices.printReceipt, real.printReceipt);
    fill(devices.autoPrint, real.autoPrint);
    fill(devices.drawerOnCash, real.drawerOnCash);
    return devices;
}

} // namespace tendaro::sales
