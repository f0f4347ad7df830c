/*
 * Remembers the last day read and, on each timer tick or direct call, signals only when a new
 * reading differs from it.
 */
#include "core/widgets/day_watcher.h"

#include "models/date_time.h"

#include <QTimer>

namespace tendaro::ui {

DayWatcher::DayWatcher(std::function<QDate()> today, QObject* parent)
    : QObject(parent)
    , m_today(today ? std::move(today)
                    : [] {
                          const DateTime::Fields f = DateTime::now().fields();
                          return QDate(static_cast<int>(f.year), f.month, f.day);
                      })
    , m_day(m_today())
    , m_timer(new QTimer(this))
{
    m_timer->setInterval(kInterval);
    connect(m_timer, &QTimer::timeout, this, &DayWatcher::recheck);
    m_timer->start();
}

void DayWatcher::recheck()
{
    const QDate now = m_today();
    if (now != m_day) {
        // Stored before the signal, so a slot sees the new day in day() and calling recheck() from
        // it does not signal the same day again.
        m_day = now;
        emit dayChanged(now);
    }
}

} // namespace tendaro::ui
