#pragma once
// A value that is set once, later, and awaited by any number of coroutines.
// Each waiter resumes from the event loop, never inside the resolver's call.
// Copies share the value.

#include "cloud/async_support.h"

#include <coroutine>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tendaro {

template <class T> class SharedPromise
{
public:
    SharedPromise()
        : s_(std::make_shared<State>())
    { }

    bool isResolved() const { return s_->value.has_value(); }
    // The first value wins; later ones are ignored.
    void resolve(T value) const
    {
        if (s_->value) {
            return;
        }
        s_->value = std::move(value);
        for (std::coroutine_handle<> h : std::exchange(s_->waiters, {})) {
            cloud::detail::post([h]() { h.resume(); });
        }
    }

    bool await_ready() const noexcept { return s_->value.has_value(); }
    void await_suspend(std::coroutine_handle<> h) const { s_->waiters.push_back(h); }
    T await_resume() const { return *s_->value; }

private:
    struct State
    {
        std::optional<T> value;
        std::vector<std::coroutine_handle<>> waiters;
    };
    std::shared_ptr<State> s_;
};

} // namespace tendaro
