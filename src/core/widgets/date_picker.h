// Date and date-range pickers in a dialog over the window. Their own texts
// stay in US English, as the toolkit's built-in pickers do.
#pragma once

#include "core/widgets/navigator.h"

#include <QDate>
#include <QWidget>

#include <optional>

class QCalendarWidget;
class QLabel;
class QPushButton;

namespace tendaro::ui {

struct DatePickerOptions
{
    QDate first; // first selectable day
    QDate last; // last selectable day
    QDate initial; // the day selected at first; moved into [first, last]
    QString helpText = QStringLiteral("Select date");
    QString cancelText = QStringLiteral("Cancel");
    QString confirmText = QStringLiteral("OK");
};

// The picked day, or none when cancelled or dismissed.
QCoro::Task<std::optional<QDate>> showDatePicker(QWidget* context, DatePickerOptions options);

struct DateRange
{
    QDate start;
    QDate end;
    bool operator==(const DateRange&) const = default;
};

struct DateRangePickerOptions
{
    QDate first;
    QDate last;
    std::optional<DateRange> initial;
    QString helpText = QStringLiteral("Select range");
    QString cancelText = QStringLiteral("Cancel");
    QString confirmText = QStringLiteral("Save");
};

QCoro::Task<std::optional<DateRange>> showDateRangePicker(QWidget* context, DateRangePickerOptions options);

// The pickers' contents (also shown in the gallery). Confirming closes the
// surrounding route with the date (QDate) or range (QVariantList of two dates).
class DatePickerPanel : public QWidget
{
    Q_OBJECT
public:
    explicit DatePickerPanel(const DatePickerOptions& options, QWidget* parent = nullptr);
    QCalendarWidget* calendar() const { return m_calendar; }
    QDate selectedDate() const;
    QPushButton* confirmButton() const { return m_confirm; }
    QPushButton* cancelButton() const { return m_cancel; }

private:
    void refreshHeader();
    QCalendarWidget* m_calendar;
    QLabel* m_headline;
    QPushButton* m_confirm;
    QPushButton* m_cancel;
};

class DateRangePickerPanel : public QWidget
{
    Q_OBJECT
public:
    explicit DateRangePickerPanel(const DateRangePickerOptions& options, QWidget* parent = nullptr);
    QCalendarWidget* calendar() const { return m_calendar; }
    // Clicks a day as the user would: the first sets the start, the next one
    // on or after it the end, one before it starts over.
    void pick(const QDate& day);
    std::optional<DateRange> range() const;
    QPushButton* confirmButton() const { return m_confirm; }
    QPushButton* cancelButton() const { return m_cancel; }

private:
    void refresh();
    QCalendarWidget* m_calendar;
    QLabel* m_headline;
    QPushButton* m_confirm;
    QPushButton* m_cancel;
    QDate m_first;
    QDate m_last;
    QDate m_start;
    QDate m_end;
    QDate m_paintedStart;
    QDate m_paintedEnd;
};

// The selectable span made sound: last before first gives a one-day span at
// first; a missing bound stays open.
std::pair<QDate, QDate> normalizedSpan(QDate first, QDate last);
// `day` moved into the span; an invalid day becomes today (moved in as well).
QDate clampToSpan(QDate day, QDate first, QDate last);

} // namespace tendaro::ui
