#pragma once
// Small awaitables for the cloud layer's coroutines.

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tendaro::cloud::detail {

// Runs fn on the event loop later (a posted event; posted events run in the
// order they were posted).
template <typename Fn> void post(Fn fn)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::QueuedConnection);
}

// co_await yieldToEventLoop(): resumes from the event loop, after everything
// posted before it. Makes every cloud call complete asynchronously and in
// call order.
struct YieldToEventLoop
{
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) const
    {
        post([h]() { h.resume(); });
    }
    void await_resume() const noexcept { }
};

inline YieldToEventLoop yieldToEventLoop()
{
    return {};
}

// A value that is set once, later, and awaited. The first resolve wins;
// later ones are ignored. Each waiter resumes from the event loop, never
// inside the resolver's call. Copies share the value.
//
// With Shared false (Completion) one coroutine awaits and takes the value
// by move; with Shared true (SharedPromise) any number of coroutines await
// and each gets a copy.
template <typename T, bool Shared> class OnceValue
{
public:
    OnceValue()
        : s_(std::make_shared<State>())
    { }

    bool isResolved() const { return s_->value.has_value(); }

    void resolve(T value) const
    {
        if (s_->value) {
            return;
        }
        s_->value = std::move(value);
        for (std::coroutine_handle<> h : std::exchange(s_->waiters, {})) {
            post([h]() { h.resume(); });
        }
    }

    bool await_ready() const noexcept { return s_->value.has_value(); }
    void await_suspend(std::coroutine_handle<> h) const { s_->waiters.push_back(h); }
    T await_resume() const
    {
        if constexpr (Shared) {
            return *s_->value;
        } else {
            return std::move(*s_->value);
        }
    }

private:
    struct State
    {
        std::optional<T> value;
        std::vector<std::coroutine_handle<>> waiters;
    };
    std::shared_ptr<State> s_;
};

template <typename T> using Completion = OnceValue<T, false>;

} // namespace tendaro::cloud::detail
