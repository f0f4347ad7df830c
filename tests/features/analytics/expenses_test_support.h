// The expenses-and-debts screen over a real ledger and accounts state, "now"
// fixed at Tuesday 10 March 2026, 09:30 (movable per test).
#pragma once

#include "../inventory/stock_test_support.h"

#include "core/util/clock.h"
#include "core/widgets/snack_bar.h"
#include "features/analytics/analytics_page.h"
#include "features/analytics/matumizi_tab.h"

#include <QPushButton>

#include <optional>

namespace tendaro::test {

// The app's clock reading the fixed "now" of DateTime (the accounts' rights
// ask it for today), its timers real.
class FollowNowClock final : public Clock
{
public:
    Instant now() const override { return Instant(Micros(DateTime::now().microsecondsSinceEpoch())); }
    TimerId schedule(Millis delay, std::function<void()> fire) override
    {
        return m_system.schedule(delay, std::move(fire));
    }
    void cancel(TimerId id) override { m_system.cancel(id); }

private:
    SystemClock m_system;
};

class ExpensesTest : public StockScreenTest
{
protected:
    static DateTime at(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int ms = 0)
    {
        return *DateTime::local(year, month, day, hour, minute, second, ms);
    }

    // Moves "now" for the rest of the test.
    void setNow(const DateTime& when)
    {
        moved.reset();
        moved.emplace(when);
    }

    void expense(const QString& id, const QString& category, qint64 amount, const DateTime& date,
        const QString& by = QStringLiteral("Mama Neema"), std::optional<QString> note = std::nullopt,
        bool isPrivate = false)
    {
        device->ledger->addExpense(Expense{.id = id,
            .category = category,
            .amount = amount,
            .date = date,
            .recordedBy = by,
            .note = std::move(note),
            .isPrivate = isPrivate});
    }

    analytics::AnalyticsPage* openAnalytics(int width = 800, int height = 700)
    {
        setWidth(width, height);
        auto* page = new analytics::AnalyticsPage(context);
        auto task = root->push(page, ui::RouteSettings{QString(), ui::RouteTransition::None});
        Q_UNUSED(task);
        settleUi();
        return page;
    }

    analytics::MatumiziTab* openTab(int width = 800)
    {
        analytics::AnalyticsPage* page = openAnalytics(width);
        return page->expensesTab();
    }

    // Clicks the visible button labelled `label` (a dialog's answer).
    void answer(const QString& label)
    {
        for (QPushButton* b : window->findChildren<QPushButton*>()) {
            if (b->text() == label && b->isVisible()) {
                b->click();
                settleUi();
                return;
            }
        }
        ADD_FAILURE() << "no button " << label.toStdString();
    }

    QString snack() const { return ui::currentSnackBarText(window.get()); }
    QString lastToast() const { return toasts().isEmpty() ? QString() : toasts().last(); }

    std::optional<ScopedNow> moved;
    FollowNowClock clock;
    ScopedClock clockInForce{clock};
};

} // namespace tendaro::test
