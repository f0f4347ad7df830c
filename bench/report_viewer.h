// The reports' benchmark shop (report_shop.h) with its owner signed in, and
// the screen context over ledger and accounts, for the screens' benchmarks.
#pragma once

#include "bench_support.h"
#include "core/services/cloud_functions.h"
#include "core/state/auth_state.h"
#include "core/state/business_state.h"
#include "features/common/screen_context.h"
#include "models/account.h"
#include "report_shop.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tendaro::bench::report {

class Viewer
{
public:
    Viewer()
    {
        auto& s = shop();
        if (!s.ok()) {
            return;
        }
        auto box = s.store().box<morv::Value>("auth");
        const AppUser owner = AppUser::withRole({.id = QStringLiteral("owner-1"),
            .ownerName = QStringLiteral("Mama Neema"),
            .phone = QStringLiteral("0712345678"),
            .username = QStringLiteral("admin"),
            .pin = QStringLiteral("x"),
            .role = UserRole::admin});
        box->put("adminUser", morv::Value(std::make_shared<AppUser>(owner)));
        box->put("isRegistered", morv::Value(true));
        box->put("currentUserId", morv::Value(std::string("owner-1")));
        s.store().openBox<AppUser>("sellers");
        CloudFunctions::Dependencies fn;
        fn.cloud = &s.client();
        fn.cloudReady = [] { return false; };
        functions = std::make_unique<CloudFunctions>(fn);
        AuthState::Dependencies deps;
        deps.store = &s.store();
        deps.cloud = &s.service();
        deps.functions = functions.get();
        deps.cloudReady = [] { return false; };
        auth = std::make_unique<AuthState>(deps);
        ok = QCoro::waitFor(auth->init(std::nullopt)).has_value() && auth->isAdmin();
        context.business = &s.ledger();
        context.auth = auth.get();
        context.functions = functions.get();
    }

    std::unique_ptr<CloudFunctions> functions;
    std::unique_ptr<AuthState> auth;
    ScreenContext context;
    bool ok = false;
};

// One per program, built when first asked for.
inline Viewer& viewer()
{
    static Viewer v;
    return v;
}

// "Now" for the screens on this shop: 31 December 2024, 18:00.
inline DateTime viewerNow()
{
    return *DateTime::local(2024, 12, 31, 18);
}

// False, with the benchmark marked skipped, when the shop or its owner did not load.
inline bool viewerLoaded(benchmark::State& state)
{
    if (!viewer().ok) {
        state.SkipWithError("the shop or its owner did not load");
        return false;
    }
    return true;
}

// Times a screen's refresh after a change to the ledger, leaving out the
// ledger's own work around its notification: make it before the screen (its
// first marker then runs before the screen hears the change) and call
// `screenBuilt()` once the screen is there (its second marker runs after).
class RefreshProbe
{
public:
    using Clock = std::chrono::steady_clock;

    explicit RefreshProbe(BusinessState& ledger)
        : m_ledger(ledger)
    {
        QObject::connect(&m_ledger, &BusinessState::changed, &m_marker, [this] {
            m_notified = Clock::now();
            m_heard = true;
        });
    }

    void screenBuilt()
    {
        QObject::connect(
            &m_ledger, &BusinessState::changed, &m_marker, [this] { m_refreshed = Clock::now(); });
    }

    // One turn: `change` (false when the ledger refused it), then `paint`.
    // False, with the benchmark marked failed by `refused`, when the change
    // was refused or the ledger sent no notification.
    bool measure(benchmark::State& state, const std::function<bool()>& change,
        const std::function<void()>& paint, const char* refused)
    {
        m_heard = false;
        const auto begin = Clock::now();
        const bool accepted = change();
        const auto painting = Clock::now();
        paint();
        const auto end = Clock::now();
        if (!accepted || !m_heard) {
            state.SkipWithError(refused);
            return false;
        }
        m_refresh.push_back(microsBetween(m_notified, m_refreshed) + microsBetween(painting, end));
        m_whole.push_back(microsBetween(begin, end));
        return true;
    }

    // The refresh times as the durations, the whole turn's median as "whole_ms".
    void report(benchmark::State& state)
    {
        std::sort(m_whole.begin(), m_whole.end());
        if (!m_whole.empty()) {
            state.counters["whole_ms"] = m_whole[m_whole.size() / 2] / 1000.0;
        }
        reportDurations(state, std::move(m_refresh));
    }

private:
    BusinessState& m_ledger;
    QObject m_marker;
    Clock::time_point m_notified;
    Clock::time_point m_refreshed;
    bool m_heard = false;
    std::vector<double> m_refresh;
    std::vector<double> m_whole;
};

} // namespace tendaro::bench::report
