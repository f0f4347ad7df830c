// `DayWatcher`: tells the screens that show "today" when the day changes.
// It looks at the clock once a minute (and when asked), so a computer that
// slept through midnight or a clock set by hand is noticed too.
#pragma once

#include <QDate>
#include <QObject>

#include <chrono>
#include <functional>

class QTimer;

namespace tendaro::ui {

class DayWatcher : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kInterval{60'000};

    // `today` reads the day; empty: the day of the app's clock (DateTime::now).
    explicit DayWatcher(std::function<QDate()> today = {}, QObject* parent = nullptr);

    // The day seen at the last look.
    QDate day() const { return m_day; }
    // Looks at the clock now; emits dayChanged() when the day moved.
    void recheck();

signals:
    void dayChanged(QDate day);

private:
    std::function<QDate()> m_today;
    QDate m_day;
    QTimer* m_timer;
};

} // namespace tendaro::ui
