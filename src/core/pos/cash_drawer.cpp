#include "cash_drawer.h"

#include "core/pos/pos_settings.h"

#include <QDebug>

#include <exception>
#include <utility>

namespace tendaro {

namespace {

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

QCoro::Task<bool> sendRaw(QString printerName)
{
    if (printerName.isEmpty()) {
        co_return false;
    }
    // Failures stay values across co_await: a spooler error is logged and reads as false.
    try {
        const std::shared_ptr<RawSpooler> spooler = rawSpooler();
        co_return sendRawJob(*spooler, printerName.toStdString(), kDrawerKick);
    } catch (const std::exception& e) {
        qWarning() << "sendRaw error:" << e.what();
    } catch (...) {
        qWarning() << "sendRaw error: unknown";
    }
    co_return false;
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
