#pragma once
// Where the hosted backend's gRPC calls run: one worker thread that takes
// the calls in the order they were queued, so that a device's writes and
// reads reach the server in call order, as the embedded backend applies
// them. Each call gets a client context with the request metadata and a
// deadline; stop() cancels the call in flight and drops the queue.

#include <grpcpp/client_context.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tendaro::cloud::hosted {

using Metadata = std::vector<std::pair<std::string, std::string>>;

// The headers calls carry, shared with the threads that open streams: the
// bearer changes at sign-in and sign-out, and a stream opened again takes
// the current one. Not ready while a signed-in session waits for its first
// ID token (after a restart): a stream opened then would be refused.
class CallHeaders
{
public:
    // Whether anything changed.
    bool set(Metadata metadata, bool ready)
    {
        std::lock_guard lock(mutex_);
        if (metadata_ == metadata && ready_ == ready) {
            return false;
        }
        metadata_ = std::move(metadata);
        ready_ = ready;
        return true;
    }
    Metadata get() const
    {
        std::lock_guard lock(mutex_);
        return metadata_;
    }
    bool ready() const
    {
        std::lock_guard lock(mutex_);
        return ready_;
    }

private:
    mutable std::mutex mutex_;
    Metadata metadata_;
    bool ready_ = true;
};

class SerialExecutor
{
public:
    using Job = std::function<void(grpc::ClientContext&)>;

    SerialExecutor();
    ~SerialExecutor();
    SerialExecutor(const SerialExecutor&) = delete;
    SerialExecutor& operator=(const SerialExecutor&) = delete;

    // Queues a call. The job runs on the worker thread with a fresh context
    // carrying the metadata and a deadline of timeout from its start.
    void post(Metadata metadata, std::chrono::milliseconds timeout, Job job);
    // Cancels the call in flight, drops the queue and joins the worker.
    void stop();

private:
    struct Entry
    {
        Metadata metadata;
        std::chrono::milliseconds timeout;
        Job job;
    };
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Entry> queue_;
    std::shared_ptr<grpc::ClientContext> current_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace tendaro::cloud::hosted
