#include "cash_drawer.h"

#include "core/pos/pos_settings.h"
#include "platform/bounded_work.h"
#include "platform/platform_services.h"

#include <QDebug>

#include <exception>
#include <string>
#include <utility>

namespace tendaro {

namespace {

// One worker: two kicks never interleave, and a hung spooler never holds the UI.
QThreadPool* drawerPool()
{
    static QThreadPool* pool = platform::leakedPool(1);
    return pool;
}

std::chrono::milliseconds& boundSlot()
{
    static std::chrono::milliseconds bound = platform::PrintBounds{}.jobAccepted;
    return bound;
}

// What a worker found out about one raw job.
struct RawSent
{
    bool accepted = false;
    std::string error; // a spooler's exception; "" when none
};

std::shared_ptr<RawSpooler>& spoolerSlot()
{
    static std::shared_ptr<RawSpooler> spooler;
    return spooler;
}

} // namespace

std::shared_ptr<RawSpooler> rawSpooler()
{
    auto& slot = spoolerSlot();
    if (!slot) {
        slot = makePlatformRawSpooler();
    }
    return slot;
}

void setRawSpooler(std::shared_ptr<RawSpooler> spooler)
{
    spoolerSlot() = std::move(spooler);
}

std::chrono::milliseconds rawJobBound()
{
    return boundSlot();
}

void setRawJobBound(std::chrono::milliseconds bound)
{
    boundSlot() = bound;
}

QCoro::Task<bool> sendRaw(QString printerName)
{
    if (printerName.isEmpty()) {
        co_return false;
    }
    // The worker gets a share of the spooler and copies, and logs nothing:
    // left at its bound it may still run while the program is torn down.
    // What went wrong comes back with the answer and is logged here.
    auto run = platform::runWithin<RawSent>(
        drawerPool(), rawJobBound(), [spooler = rawSpooler(), printer = printerName.toStdString()]() {
            try {
                return RawSent{sendRawJob(*spooler, printer, kDrawerKick), {}};
            } catch (const std::exception& e) {
                return RawSent{false, e.what()};
            } catch (...) {
                return RawSent{false, "unknown"};
            }
        });
    const std::optional<RawSent> sent = co_await std::move(run);
    if (!sent) {
        qWarning("sendRaw: %s: %s", qUtf8Printable(printerName), platform::kPrinterNoAnswer);
        co_return false;
    }
    if (!sent->error.empty()) {
        qWarning() << "sendRaw error:" << sent->error.c_str();
    }
    co_return sent->accepted;
}

QCoro::Task<bool> openCashDrawer()
{
    QString printer;
    try {
        printer = PosSettings::printerName();
    } catch (const std::exception& e) {
        qWarning() << "openCashDrawer error:" << e.what();
        co_return false;
    }
    if (printer.isEmpty()) {
        co_return false;
    }
    co_return co_await sendRaw(printer);
}

} // namespace tendaro
