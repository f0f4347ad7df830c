#pragma once
// The cash drawer hangs off the receipt printer: it opens when the printer
// receives the ESC/POS drawer-kick command, sent as a raw job.

#include "core/pos/raw_spooler.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <memory>

namespace tendaro {

// The spooler raw jobs go to: the platform's own unless replaced (tests).
std::shared_ptr<RawSpooler> rawSpooler();
// Replaces the spooler; nullptr restores the platform's own. UI thread only.
void setRawSpooler(std::shared_ptr<RawSpooler> spooler);

// How long sendRaw waits for the spooler (the print jobs' bound, 10 s).
std::chrono::milliseconds rawJobBound();
void setRawJobBound(std::chrono::milliseconds bound);

// Sends the five drawer-kick bytes 1B 70 00 19 FA to the named printer as one
// raw job "Tendaro" of data type "RAW". False for an empty name (the spooler
// is not touched), an unknown printer, a refused job or page, or a short
// write; a spooler error is logged and gives false too. True means the
// spooler accepted the bytes, not that the drawer opened. The spooler calls
// run on one worker, one job after the other; past rawJobBound() the task
// gives false (logged) and the job ends on its own.
QCoro::Task<bool> sendRaw(QString printerName);

// Kicks the drawer through the saved receipt printer (PosSettings::printerName).
// No saved printer gives false at once, as does an unreadable setting (logged).
// Shows nothing: callers word the messages.
QCoro::Task<bool> openCashDrawer();

} // namespace tendaro
