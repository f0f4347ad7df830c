#pragma once
// The customer display's serial link: one open port per transport, frames
// written in a short-lived worker so a slow display never blocks the till.

#include "core/pos/serial_port.h"

#include <QByteArray>
#include <QCoroTask>
#include <QFuture>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <memory>
#include <vector>

namespace tendaro {

// What the customer display needs of a serial link. UI thread only.
class DisplayTransport
{
public:
    virtual ~DisplayTransport() = default;
    // Closes any open port, then opens and configures the named one. False for
    // an empty name (an open port then stays open), a port that cannot be
    // opened, or one whose driver refuses the line settings or time-outs.
    virtual QCoro::Task<bool> connect(QString portName, qint64 baud) = 0;
    // True when every byte was written; a failed write closes the port.
    // False at once while closed. Implementations report errors as false.
    virtual QCoro::Task<bool> write(QByteArray bytes) = 0;
    virtual QCoro::Task<> disconnect() = 0;
    virtual bool connected() const = 0;
    // The serial ports of this computer, sorted; empty on any error.
    virtual QCoro::Task<QStringList> listPorts() = 0;
};

// The serial transport over the system's port calls.
//
// Each write runs the system write in a worker of its own with a copy of the
// bytes and the handle value; a port is never closed under a running write:
// a disconnect takes the port out of use at once and closes it as soon as its
// last write has ended, and connect waits for that before opening again.
//
// The transport must outlive the operations started on it (the process-wide
// one lives until the process ends).
class SerialTransport final : public DisplayTransport
{
public:
    explicit SerialTransport(std::shared_ptr<SerialPortApi> api);
    ~SerialTransport() override;
    SerialTransport(const SerialTransport&) = delete;
    SerialTransport& operator=(const SerialTransport&) = delete;

    QCoro::Task<bool> connect(QString portName, qint64 baud) override;
    QCoro::Task<bool> write(QByteArray bytes) override;
    QCoro::Task<> disconnect() override;
    bool connected() const override { return handle_ != kNoPort; }
    QCoro::Task<QStringList> listPorts() override;

private:
    struct RunningWrite
    {
        PortHandle handle;
        QFuture<bool> done;
    };

    void retire(PortHandle handle);
    // Closes every retired port that no write is using any more.
    void closeIdleRetired();
    QCoro::Task<> waitRetiredClosed();

    std::shared_ptr<SerialPortApi> api_;
    PortHandle handle_ = kNoPort;
    std::uint64_t session_ = 0; // counts successful opens
    std::vector<PortHandle> retired_; // taken out of use, still open
    std::vector<RunningWrite> running_;
    QThreadPool workers_; // last: its destructor waits for the workers first
};

// The process-wide transport over this platform's serial ports.
std::shared_ptr<DisplayTransport> displayTransport();

} // namespace tendaro
