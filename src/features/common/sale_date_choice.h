// `SaleDateChoice`: the date a screen gives the record it is about to save
// (a sale, an expense, a debt): a day the user picked, or none.
//
// None: the record gets the moment of saving, and the screen shows today,
// following the day change. A picked day (only with the back-dating right)
// dates the record at 00:00 of that day, today included. The right may be
// taken away while the screen is open: a past day picked before that is
// refused at save.
#pragma once

#include "models/date_time.h"

#include <QCoroTask>
#include <QDate>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <optional>

namespace tendaro {

class AuthState;

namespace ui {
class DayWatcher;
}

class SaleDateChoice : public QObject
{
    Q_OBJECT
public:
    static QString refusedText()
    {
        return QStringLiteral("Huna ruhusa ya kurekodi mauzo ya tarehe ya nyuma");
    }

    // `screen`: where the snack bar and the picker open (also the parent).
    // `auth` may be null: nobody may back-date then. `needsRight` false: any
    // day from 1 January 2020 to today may be picked, no right asked (expenses,
    // a supplier's account entries, a debt payment).
    SaleDateChoice(QWidget* screen, const AuthState* auth, bool needsRight = true);

    // Today by the app's clock.
    static QDate today();

    const std::optional<QDate>& pickedDay() const { return m_picked; }
    // The picked day, else today.
    QDate shownDay() const;
    bool canBackdate() const;

    // Without the right: the refusal snack bar (4 s). Otherwise the date
    // picker from 1 January 2020 to today; a chosen day is kept.
    QCoro::Task<> pick();
    void clear();

    // The check at save: false, with the refusal snack bar and the day
    // cleared, when a day before today is picked and the right is gone.
    bool confirmAtSave();
    // The record's date: 00:00 of the picked day, else now.
    DateTime dateAtSave() const;

    // Tests: moves the day watch on now.
    void recheckDay();

signals:
    // A day picked or cleared, or (with none picked) the day changed.
    void changed();

private:
    void refuse();

    QPointer<QWidget> m_screen;
    const AuthState* m_auth;
    bool m_needsRight;
    std::optional<QDate> m_picked;
    ui::DayWatcher* m_watcher;
};

} // namespace tendaro
