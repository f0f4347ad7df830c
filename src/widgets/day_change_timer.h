// Follows the local calendar day for screens that show "today": it checks
// the clock (DateTime::now()) every half minute and when the screen is shown
// again, and reports a new day once.
#pragma once

#include <QObject>
#include <QtGlobal>

namespace tendaro {
class Timer;
}

namespace tendaro::ui {

class DayChangeTimer : public QObject
{
    Q_OBJECT
public:
    explicit DayChangeTimer(QObject* parent = nullptr);

    // Compares today with the day seen last; emits dayChanged when it moved.
    void check();

signals:
    void dayChanged();

private:
    static qint64 today();
    qint64 m_day;
    Timer* m_timer;
};

} // namespace tendaro::ui
