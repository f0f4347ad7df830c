#include "display_transport.h"

#include <QCoroFuture>
#include <QDebug>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <exception>
#include <utility>

namespace tendaro {

SerialTransport::SerialTransport(std::shared_ptr<SerialPortApi> api)
    : api_(std::move(api))
{
    workers_.setExpiryTimeout(1000);
}

SerialTransport::~SerialTransport()
{
    workers_.waitForDone();
    for (PortHandle h : retired_) {
        api_->close(h);
    }
    if (handle_ != kNoPort) {
        api_->close(handle_);
    }
}

void SerialTransport::retire(PortHandle handle)
{
    if (handle != kNoPort) {
        retired_.push_back(handle);
    }
    closeIdleRetired();
}

void SerialTransport::closeIdleRetired()
{
    std::erase_if(running_, [](const RunningWrite& w) { return w.done.isFinished(); });
    std::erase_if(retired_, [this](PortHandle h) {
        const bool busy = std::any_of(
            running_.begin(), running_.end(), [h](const RunningWrite& w) { return w.handle == h; });
        if (!busy) {
            api_->close(h);
        }
        return !busy;
    });
}

QCoro::Task<> SerialTransport::waitRetiredClosed()
{
    closeIdleRetired();
    while (!retired_.empty()) {
        // Some retired port still has a write running (bounded by its time-out).
        const auto it = std::find_if(running_.begin(), running_.end(), [this](const RunningWrite& w) {
            return std::find(retired_.begin(), retired_.end(), w.handle) != retired_.end();
        });
        if (it == running_.end()) {
            break; // cannot happen: a retired port stays open only while a write uses it
        }
        const QFuture<bool> pending = it->done;
        try {
            co_await pending;
        } catch (...) {
            // The write's own caller hears of its failure.
        }
        closeIdleRetired();
    }
}

QCoro::Task<bool> SerialTransport::connect(QString portName, qint64 baud)
{
    if (portName.isEmpty()) {
        co_return false;
    }
    retire(std::exchange(handle_, kNoPort));
    // The old port may be the one asked for: it must be closed before it can open again.
    co_await waitRetiredClosed();
    const PortHandle h = api_->open(portName.toStdString());
    if (h == kNoPort) {
        co_return false;
    }
    if (!api_->configure(h, baud)) {
        api_->close(h);
        co_return false;
    }
    // A connect that overlapped this one may have opened a port meanwhile: the later one wins.
    retire(std::exchange(handle_, h));
    ++session_;
    co_return true;
}

QCoro::Task<bool> SerialTransport::write(QByteArray bytes)
{
    if (handle_ == kNoPort) {
        co_return false;
    }
    const PortHandle h = handle_;
    const std::uint64_t session = session_;
    bool ok = false;
    // An error (a worker that cannot start, a throwing driver layer) counts
    // as a failed write: failures stay values across co_await.
    try {
        // The worker gets only copies: the handle value, the bytes and a share of the port calls.
        QFuture<bool> done = QtConcurrent::run(&workers_, [api = api_, h, frame = bytes]() {
            return api->write(h, reinterpret_cast<const std::uint8_t*>(frame.constData()),
                static_cast<std::size_t>(frame.size()));
        });
        running_.push_back({h, done});
        ok = co_await done;
    } catch (const std::exception& e) {
        qWarning() << "Serial write error:" << e.what();
    } catch (...) {
        qWarning() << "Serial write error";
    }
    closeIdleRetired();
    // Only this write's own port is dropped: a reopened port may reuse the handle value.
    if (!ok && session_ == session) {
        retire(std::exchange(handle_, kNoPort));
    }
    co_return ok;
}

QCoro::Task<> SerialTransport::disconnect()
{
    retire(std::exchange(handle_, kNoPort));
    co_return;
}

QCoro::Task<QStringList> SerialTransport::listPorts()
{
    QFuture<std::vector<std::string>> found = QtConcurrent::run(&workers_, [api = api_]() {
        try {
            return api->listPorts();
        } catch (...) {
            return std::vector<std::string>{};
        }
    });
    const std::vector<std::string> names = co_await found;
    QStringList ports;
    for (const std::string& name : names) {
        ports << QString::fromStdString(name);
    }
    co_return ports;
}

std::shared_ptr<DisplayTransport> displayTransport()
{
    // Lives until the process ends; the system releases the port then.
    static const auto* transport = new std::shared_ptr<DisplayTransport>(
        std::make_shared<SerialTransport>(std::shared_ptr<SerialPortApi>(makePlatformSerialPortApi())));
    return *transport;
}

} // namespace tendaro
