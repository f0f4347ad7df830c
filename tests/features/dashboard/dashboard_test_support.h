// The home dashboard over a real ledger and accounts state, "now" fixed at
// Wednesday 5 March 2025, 10:00.
#pragma once

#include "../inventory/stock_test_support.h"

#include "core/util/clock.h"
#include "features/dashboard/activity_feed.h"
#include "features/dashboard/dashboard_page.h"
#include "store/morv.h"
#include "store/value.h"
#include "support/screenshots.h"

#include <QLabel>

namespace tendaro::test {

// Sets up the dashboard page on a test navigator, backed by the device's own store and ledger.
// Tests seed products, sales or activity entries through the helpers, then open the page, which is
// handed the same store that the seen-mark helpers write to. Time comes from two places: a fixed
// "now" held from construction, and a manual clock that is installed by the first activity entry.
class DashboardTest : public StockScreenTest
{
protected:
    // The base fixture shuts down while the manual clock is still installed. The scope then goes
    // before the clock, since it was built on a reference to it.
    void TearDown() override
    {
        StockScreenTest::TearDown();
        m_clockScope.reset();
        m_clock.reset();
    }

    // Opens the dashboard on the test window's navigator at `width`.
    dashboard::DashboardPage* openDashboard(int width = 1366, int height = 768)
    {
        setWidth(width, height);
        auto* page = new dashboard::DashboardPage(context);
        page->setSeenStore(device->store.get());
        auto task = root->push(page, ui::RouteSettings{QString(), ui::RouteTransition::None});
        Q_UNUSED(task);
        settleUi();
        return page;
    }

    std::shared_ptr<const Product> stocked(const QString& id, const QString& name, qint64 price = 1000,
        qint64 stock = 500, const QString& unit = QStringLiteral("PCS"), bool track = true)
    {
        // The buying price is half the selling price in whole numbers, so 1001 gives 500. A
        // service or untracked product gets stock 0 whatever was passed.
        Product p{.id = id,
            .name = name,
            .category = QStringLiteral("Vyakula"),
            .unit = unit,
            .buyingPrice = price / 2,
            .sellingPrice = price,
            .stock = unit == QStringLiteral("SERVICE") || !track ? 0 : stock};
        p.trackStock = track;
        put(p);
        // The lookup is by name, not id, so products in one test need distinct names.
        return productNamed(name);
    }

    // A sale through the ledger's own operation; its order number.
    QString sell(const std::shared_ptr<const Product>& p, qint64 qty, const DateTime& when,
        const QString& seller = QStringLiteral("Mama Neema"), bool paid = true,
        std::optional<QString> customer = std::nullopt)
    {
        // An ASSERT would not compile here, because it returns void from a function that must
        // return a QString.
        EXPECT_TRUE(device->ledger->recordOrder(customer, std::nullopt, when, 0,
            {OrderItem{.product = p, .quantity = qty}}, std::nullopt, paid, QStringLiteral("cash"), seller));
        return device->ledger->lastRecordedSale()->orderNumber;
    }

    // An activity log entry as the cloud delivers it; waits until the ledger
    // holds `count` entries.
    void logEntry(const QString& id, const QString& type, const QString& by, qint64 amount,
        const DateTime& when, const QString& detail = QString())
    {
        cloud::FieldMap fields{
            {"id", id}, {"type", type}, {"by", by}, {"amount", amount}, {"date", when.toIso8601String()}};
        if (!detail.isEmpty()) {
            fields.insert(QStringLiteral("detail"), detail);
        }
        if (!m_listening) {
            // The cloud's window of activity starts a week before the kit's
            // clock: put it at the fixed "now" too.
            m_clock = std::make_unique<ManualClock>(Instant(Micros(wednesday.microsecondsSinceEpoch())));
            m_clockScope = std::make_unique<ScopedClock>(*m_clock);
            device->ledger->startCloudListeners();
            m_listening = true;
        }
        // The wait is for growth past this count, so each call needs an id that adds an entry. The
        // loop gives up after 200 rounds of at most 5 ms, about a second.
        const qsizetype before = device->ledger->activityLog().size();
        device->serverMerge(QStringLiteral("activity_log"), id, fields);
        for (int i = 0; i < 200 && device->ledger->activityLog().size() <= before; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        ASSERT_GT(device->ledger->activityLog().size(), before);
    }

    void putSeenMark(const morv::Value& value)
    {
        device->store->box<morv::Value>("profile")->put("activitySeenAt", value);
    }
    void dropSeenMark() { device->store->box<morv::Value>("profile")->deleteKey("activitySeenAt"); }

    DateTime at(int hour, int minute = 0, int second = 0) const
    {
        return *DateTime::local(2025, 3, 5, hour, minute, second);
    }

    bool m_listening = false;
    std::unique_ptr<ManualClock> m_clock;
    std::unique_ptr<ScopedClock> m_clockScope;
    // Must stay above dashboardNow, which is initialised from it: members are built in declaration
    // order.
    DateTime wednesday = *DateTime::local(2025, 3, 5, 10, 0);
    ScopedNow dashboardNow{wednesday};
};

} // namespace tendaro::test
