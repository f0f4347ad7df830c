#pragma once
// The handle of a running listener. Dropping it (or calling cancel) ends the
// listener; no callback runs after that.

#include <functional>
#include <utility>

namespace tendaro::cloud {

class Subscription
{
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel)
        : cancel_(std::move(cancel))
    { }
    Subscription(Subscription&& other) noexcept
        : cancel_(std::exchange(other.cancel_, nullptr))
    { }
    Subscription& operator=(Subscription&& other) noexcept
    {
        if (this != &other) {
            cancel();
            cancel_ = std::exchange(other.cancel_, nullptr);
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { cancel(); }

    bool isActive() const { return static_cast<bool>(cancel_); }
    void cancel()
    {
        if (auto c = std::exchange(cancel_, nullptr)) {
            c();
        }
    }

private:
    std::function<void()> cancel_;
};

} // namespace tendaro::cloud
