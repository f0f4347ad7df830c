/*
 * Lets tests run settings, printing and serial port code without devices. Tests set a failure
 * switch, run the code and then read the recorded calls, frames or flags. ScopedPosStore swaps the
 * settings store for its own lifetime, and waitFuture turns a future into a blocking wait. The
 * fake port is shared between the test and worker threads, so its bookkeeping sits behind one
 * mutex and one condition variable.
 */
#pragma once
// In-memory stand-ins for the box "pos", the print spooler and the serial
// port calls. Each records what it was asked to do.

#include "core/pos/display_transport.h"
#include "core/pos/pos_settings.h"
#include "core/pos/raw_spooler.h"
#include "core/pos/serial_port.h"

#include <QByteArray>
#include <QCoroFuture>
#include <QCoroTask>
#include <QFuture>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tendaro::test {

// Takes the future by value, so the copy lives in the coroutine while it is suspended. The bool is
// dropped.
inline QCoro::Task<> awaitFuture(QFuture<bool> future)
{
    co_await future;
}

// Blocks (running the event loop) until the future has finished.
inline void waitFuture(const QFuture<bool>& future)
{
    QCoro::waitFor(awaitFuture(future));
}

class FakePosStore final : public PosSettingsStore
{
public:
    // A missing key returns the caller's default and is not stored, so values holds only what was
    // really put.
    morv::Value get(const std::string& key, const morv::Value& defaultValue) const override
    {
        const auto it = values.find(key);
        return it == values.end() ? defaultValue : it->second;
    }
    void put(const std::string& key, morv::Value value) override { values[key] = std::move(value); }

    std::map<std::string, morv::Value> values;
};

// Installs a fresh in-memory box "pos" for the life of the object.
struct ScopedPosStore
{
    ScopedPosStore()
        : store(std::make_shared<FakePosStore>())
    {
        PosSettings::setStore(store);
    }
    // Sets null and not the store that was there before, so these objects must not be nested: the
    // end of the inner one would also uninstall the outer one's store.
    ~ScopedPosStore() { PosSettings::setStore(nullptr); }
    std::shared_ptr<FakePosStore> store;
};

class FakeSpooler final : public RawSpooler
{
public:
    // One step fails at a time. ShortWrite reports success but one byte too few, and WriteThrows
    // raises an exception instead of returning.
    enum class Fail { None, Open, StartDoc, StartPage, Write, ShortWrite, WriteThrows };

    bool openPrinter(const std::string& printerName, Handle& handle) override
    {
        // Calls are recorded before their outcome is decided, so a failed step shows up in the
        // list too.
        calls.push_back("open " + printerName);
        if (fail == Fail::Open) {
            return false;
        }
        handle = kHandle;
        return true;
    }
    bool startDoc(Handle handle, const RawDocInfo& info) override
    {
        record("startDoc", handle);
        doc = info;
        return fail != Fail::StartDoc;
    }
    bool startPage(Handle handle) override
    {
        record("startPage", handle);
        return fail != Fail::StartPage;
    }
    bool writePrinter(
        Handle handle, const std::uint8_t* data, std::uint32_t size, std::uint32_t& written) override
    {
        record("write", handle);
        // The data is copied before any failure, and each write replaces the last one's bytes.
        bytes.assign(data, data + size);
        if (fail == Fail::WriteThrows) {
            throw std::runtime_error("spooler gone");
        }
        // For 5 bytes ShortWrite reports 4. The size is unsigned, so that mode needs at least one
        // byte.
        written = fail == Fail::ShortWrite ? size - 1 : size;
        return fail != Fail::Write;
    }
    void endPage(Handle handle) override { record("endPage", handle); }
    void endDoc(Handle handle) override { record("endDoc", handle); }
    void closePrinter(Handle handle) override { record("close", handle); }

    static constexpr Handle kHandle = 0x5150;
    Fail fail = Fail::None;
    std::vector<std::string> calls;
    RawDocInfo doc;
    std::vector<std::uint8_t> bytes;
    bool foreignHandle = false; // a call got a handle the spooler never gave out

private:
    void record(const char* call, Handle handle)
    {
        calls.emplace_back(call);
        // Once set, the flag stays set, so a single check at the end of a test covers all calls.
        foreignHandle = foreignHandle || handle != kHandle;
    }
};

// Serial port calls over imaginary ports; safe to call from worker threads.
class FakePortApi final : public SerialPortApi
{
public:
    PortHandle open(const std::string& portName) override
    {
        std::lock_guard lock(mutex_);
        events.push_back("open " + portName);
        if (!existing.count(portName) || openNames_.count(portName)) {
            return kNoPort; // no such port, or held (ports open exclusively)
        }
        // Handles count up and are not reused, so a stale one can't match a port opened later.
        const PortHandle h = nextHandle_++;
        openNames_.insert(portName);
        nameOf_[h] = portName;
        return h;
    }

    bool configure(PortHandle handle, std::int64_t baud) override
    {
        std::lock_guard lock(mutex_);
        events.push_back("configure " + std::to_string(handle) + " " + std::to_string(baud));
        return !refuseConfigure;
    }

    bool write(PortHandle handle, const std::uint8_t* data, std::size_t size) override
    {
        {
            // The lock is held only while counting and is given up before the delay, so that a
            // second write or a close can get in and be noticed.
            std::unique_lock lock(mutex_);
            if (!nameOf_.count(handle)) {
                writeOnClosedPort = true;
            }
            ++busy_[handle];
            ++writesStarted;
            maxConcurrentWrites = std::max(maxConcurrentWrites, ++concurrentWrites_);
            // Wakes waitWritesStarted() before this write may itself be held; waiting below
            // releases the mutex.
            changed_.notify_all();
            changed_.wait(lock, [this] { return !holdWrites; });
        }
        if (writeDelay.count() > 0) {
            std::this_thread::sleep_for(writeDelay);
        }
        std::lock_guard lock(mutex_);
        // The counters go down before a throw or a failure, so a failed write doesn't look as if
        // it were still running.
        --busy_[handle];
        --concurrentWrites_;
        if (throwOnWrite) {
            throw std::runtime_error("port driver crashed");
        }
        if (failWrites) {
            return false;
        }
        frames.push_back(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
        return true;
    }

    void close(PortHandle handle) override
    {
        std::lock_guard lock(mutex_);
        events.push_back("close " + std::to_string(handle));
        // A write counts as busy until its delay is over, so closing during the delay is caught
        // here.
        if (busy_[handle] > 0) {
            closedUnderWrite = true;
        }
        // The name must be looked up before the handle's entry is erased, or the port would stay
        // marked as open.
        openNames_.erase(nameOf_[handle]);
        nameOf_.erase(handle);
    }

    std::vector<std::string> listPorts() override
    {
        if (throwOnList) {
            throw std::runtime_error("registry tool missing");
        }
        return parseSerialCommListing(listing);
    }

    // Blocks writes (in their worker) until releaseWrites().
    void blockWrites()
    {
        std::lock_guard lock(mutex_);
        holdWrites = true;
    }
    void releaseWrites()
    {
        std::lock_guard lock(mutex_);
        holdWrites = false;
        changed_.notify_all();
    }
    // Waits (bounded) until n writes have started.
    bool waitWritesStarted(int n)
    {
        std::unique_lock lock(mutex_);
        // Gives false after 10 seconds, so a write that never starts fails the test instead of
        // hanging it.
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return writesStarted >= n; });
    }
    // Counts handles opened and not yet closed, which shows a port left open.
    std::size_t openCount()
    {
        std::lock_guard lock(mutex_);
        return nameOf_.size();
    }
    std::vector<QByteArray> writtenFrames()
    {
        std::lock_guard lock(mutex_);
        // Returns a copy, so the caller can compare it without the lock while workers go on
        // writing.
        return frames;
    }
    std::vector<std::string> eventLog()
    {
        std::lock_guard lock(mutex_);
        return events;
    }

    // Set up before use.
    std::set<std::string> existing{"COM3", "COM4"};
    bool refuseConfigure = false;
    std::string listing;
    bool throwOnList = false;
    // May change between writes.
    std::atomic<bool> failWrites{false};
    std::atomic<bool> throwOnWrite{false};
    // Not atomic, unlike the two switches above, so it should change only while no write is
    // running.
    std::chrono::milliseconds writeDelay{0};

    // Observations.
    std::vector<std::string> events;
    std::vector<QByteArray> frames;
    // Also counts writes that fail or throw, which leave no entry in frames.
    int writesStarted = 0;
    int maxConcurrentWrites = 0;
    bool closedUnderWrite = false;
    bool writeOnClosedPort = false;

private:
    std::mutex mutex_;
    // Serves two conditions, a write being released and enough writes having started, so wake-ups
    // go to all waiters.
    std::condition_variable changed_;
    bool holdWrites = false;
    int concurrentWrites_ = 0;
    PortHandle nextHandle_ = 100;
    std::set<std::string> openNames_;
    std::map<PortHandle, std::string> nameOf_;
    std::map<PortHandle, int> busy_;
};

} // namespace tendaro::test
