/*
 * Keeps the day a user picked, or none, and turns it into the date of the record being saved.
 * pick() asks the right first and then stores the chosen day; the right is asked again in
 * confirmAtSave(), because it can change in between. Before saving, a caller runs confirmAtSave()
 * and goes on to dateAtSave() only when it returned true.
 */
#include "features/common/sale_date_choice.h"

#include "core/state/auth_state.h"
#include "core/widgets/date_picker.h"
#include "core/widgets/day_watcher.h"
#include "core/widgets/lifetime_guard.h"
#include "core/widgets/snack_bar.h"

namespace tendaro {

namespace {
constexpr std::chrono::milliseconds kRefusalShown{4000};
}

SaleDateChoice::SaleDateChoice(QWidget* screen, const AuthState* auth, bool needsRight)
    : QObject(screen)
    , m_screen(screen)
    , m_auth(auth)
    , m_needsRight(needsRight)
    , m_watcher(new ui::DayWatcher({}, this))
{
    // A picked day stays as it is over midnight, so listeners are told only while the shown day
    // follows today.
    connect(m_watcher, &ui::DayWatcher::dayChanged, this, [this] {
        if (!m_picked) {
            emit changed();
        }
    });
}

QDate SaleDateChoice::today()
{
    const DateTime::Fields f = DateTime::now().fields();
    return QDate(static_cast<int>(f.year), f.month, f.day);
}

QDate SaleDateChoice::shownDay() const
{
    return m_picked ? *m_picked : today();
}

bool SaleDateChoice::canBackdate() const
{
    return !m_needsRight || (m_auth && m_auth->canBackdateSales());
}

void SaleDateChoice::refuse()
{
    if (!m_screen) {
        return;
    }
    ui::SnackBarOptions options;
    options.duration = kRefusalShown;
    ui::showSnackBar(m_screen, refusedText(), options);
}

QCoro::Task<> SaleDateChoice::pick()
{
    if (!m_screen) {
        co_return;
    }
    if (!canBackdate()) {
        refuse();
        co_return;
    }
    ui::DatePickerOptions options;
    options.first = QDate(2020, 1, 1);
    options.last = today();
    options.initial = shownDay();
    // This object or its screen may be gone when the picker completes, so both are checked after
    // the co_await, before m_picked is touched.
    QPointer<SaleDateChoice> self(this);
    ui::LifetimeGuard guard(m_screen);
    auto picker = ui::showDatePicker(m_screen, options);
    const std::optional<QDate> day = co_await std::move(picker);
    if (!self || !guard || !day) {
        co_return;
    }
    m_picked = *day;
    emit changed();
}

void SaleDateChoice::clear()
{
    if (m_picked) {
        m_picked.reset();
        emit changed();
    }
}

bool SaleDateChoice::confirmAtSave()
{
    // Today picked passes without the right. After a refusal the day is cleared, so a second save
    // goes through with the present moment.
    if (m_picked && *m_picked < today() && !canBackdate()) {
        refuse();
        clear();
        return false;
    }
    return true;
}

DateTime SaleDateChoice::dateAtSave() const
{
    if (m_picked) {
        return DateTime::local(m_picked->year(), m_picked->month(), m_picked->day())
            .value_or(DateTime::now());
    }
    return DateTime::now();
}

void SaleDateChoice::recheckDay()
{
    m_watcher->recheck();
}

} // namespace tendaro
