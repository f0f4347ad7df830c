/*
 * One worker thread takes entries off a mutex-guarded queue and runs each job to its end before
 * the next. The running call's context is shared through current_, which is how stop() reaches it
 * from another thread. Stopping sets the flag, empties the queue, cancels and then joins.
 */
#include "cloud/hosted/grpc_executor.h"

namespace tendaro::cloud::hosted {

SerialExecutor::SerialExecutor()
    : thread_([this]() { run(); })
{ }

SerialExecutor::~SerialExecutor()
{
    stop();
}

void SerialExecutor::post(Metadata metadata, std::chrono::milliseconds timeout, Job job)
{
    {
        std::lock_guard lock(mutex_);
        // After stop() the job is dropped and never runs.
        if (stopping_) {
            return;
        }
        queue_.push_back(Entry{std::move(metadata), timeout, std::move(job)});
    }
    wake_.notify_one();
}

void SerialExecutor::stop()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        queue_.clear();
        if (current_) {
            current_->TryCancel();
        }
    }
    wake_.notify_one();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void SerialExecutor::run()
{
    for (;;) {
        Entry entry;
        auto context = std::make_shared<grpc::ClientContext>();
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this]() { return stopping_ || !queue_.empty(); });
            if (stopping_) {
                return;
            }
            entry = std::move(queue_.front());
            queue_.pop_front();
            current_ = context;
        }
        for (const auto& [key, value] : entry.metadata) {
            context->AddMetadata(key, value);
        }
        context->set_deadline(std::chrono::system_clock::now() + entry.timeout);
        // Runs without the lock, so that post() can queue and stop() can cancel meanwhile.
        entry.job(*context);
        std::lock_guard lock(mutex_);
        current_.reset();
    }
}

} // namespace tendaro::cloud::hosted
