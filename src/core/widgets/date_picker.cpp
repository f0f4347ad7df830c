/*
 * Builds the contents of two calendar dialogs and turns the value each closes with into a typed
 * result. A show function puts a panel into a dialog and waits; the panel's confirm button closes
 * the route with a date or a list of two dates, its cancel button with nothing. Both panels share
 * the header, calendar and button row helpers, and both pass their span through normalizedSpan()
 * before anything is clamped to it. The single picker leaves its state to the calendar, while the
 * range picker keeps its own start and end and paints them as date formats.
 */
#include "core/widgets/date_picker.h"

#include "core/theme/colors.h"
#include "core/theme/fonts.h"
#include "core/theme/theme.h"
#include "core/util/clock.h"
#include "core/widgets/buttons.h"
#include "core/widgets/dialogs.h"

#include <QCalendarWidget>
#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QTextCharFormat>
#include <QToolButton>
#include <QVBoxLayout>

namespace tendaro::ui {

namespace {

constexpr int kArrowSize = 22;

const QLocale& usEnglish()
{
    static const QLocale locale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

// The navy band at the top of a picker.
class PickerHeader : public QWidget
{
public:
    // Creates the headline label and hands it back through `headline`, so the panel must construct
    // the header before it first sets the text. The label belongs to this header's layout.
    PickerHeader(const QString& help, QLabel*& headline)
    {
        // A child widget does not fill its background by itself; without this the navy window
        // colour would not show.
        setAutoFillBackground(true);
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, color::of(color::kNavy));
        palette.setColor(QPalette::WindowText, color::of(color::kWhite));
        setPalette(palette);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(20, 14, 20, 14);
        layout->setSpacing(6);
        auto* helpLabel = new QLabel(help.toUpper());
        helpLabel->setTextFormat(Qt::PlainText);
        helpLabel->setFont(styleFont(TextStyle::Caption));
        QPalette faded = palette;
        faded.setColor(QPalette::WindowText, QColor(255, 255, 255, 190));
        helpLabel->setPalette(faded);
        layout->addWidget(helpLabel);
        headline = new QLabel;
        headline->setTextFormat(Qt::PlainText);
        headline->setObjectName(QStringLiteral("pickerHeadline"));
        headline->setFont(styleFont(TextStyle::Headline));
        layout->addWidget(headline);
    }
};

// The month arrows: white on the navy bar, faded while there is no month to
// go to; their own face stays the bar's in every state (the toolkit's raised
// face would be a white square on the navy bar).
void styleMonthArrows(QCalendarWidget* calendar)
{
    const QColor white = color::of(color::kWhite);
    QColor faded = white;
    faded.setAlpha(90);
    // The arrows are looked up by the object names Qt gives them inside the calendar; one that is
    // not found is skipped and keeps the toolkit's look.
    for (const auto& [name, glyph] : {std::pair{"qt_calendar_prevmonth", u"chevron_left"},
             std::pair{"qt_calendar_nextmonth", u"chevron_right"}}) {
        auto* button = calendar->findChild<QToolButton*>(QString::fromLatin1(name));
        if (!button) {
            continue;
        }
        QIcon arrow;
        arrow.addPixmap(iconPixmap(glyph, kArrowSize, white), QIcon::Normal);
        arrow.addPixmap(iconPixmap(glyph, kArrowSize, white), QIcon::Active);
        arrow.addPixmap(iconPixmap(glyph, kArrowSize, faded), QIcon::Disabled);
        button->setIcon(arrow);
        button->setIconSize(QSize(kArrowSize, kArrowSize));
        button->setStyleSheet(QStringLiteral("QToolButton { background: transparent; border: none;"
                                             " border-radius: 6px; padding: 2px; }"
                                             " QToolButton:hover, QToolButton:pressed { background: %1; }")
                                  .arg(color::css(color::withAlpha(color::kWhite, 40))));
    }
}

// The calendar of the pickers: days outside the selectable span are drawn in
// the disabled ink, and the month arrows keep their look when the toolkit
// resets its own icons after a style change.
class PickerCalendar : public QCalendarWidget
{
public:
    PickerCalendar()
    {
        // Date formats are set for one page at a time, so each change of month or year has to mark
        // the newly shown days.
        connect(this, &QCalendarWidget::currentPageChanged, this, [this] { markOutOfSpan(); });
    }

    // Gives every day of the shown page outside [minimumDate, maximumDate]
    // the disabled ink on the page's white.
    void markOutOfSpan()
    {
        // For March 2025 the loop runs from 22 February up to and including 11 April, which covers
        // the neighbouring months' days on the page.
        const QDate firstOfMonth(yearShown(), monthShown(), 1);
        QTextCharFormat outside;
        outside.setForeground(palette().color(QPalette::Disabled, QPalette::Text));
        // The page shows up to a week before the month and six weeks in all.
        for (QDate d = firstOfMonth.addDays(-7); d < firstOfMonth.addDays(42); d = d.addDays(1)) {
            if (d < minimumDate() || d > maximumDate()) {
                setDateTextFormat(d, outside);
            }
        }
    }

protected:
    void changeEvent(QEvent* event) override
    {
        // The base class goes first because it puts the toolkit's icons back; styling before it
        // would be undone.
        QCalendarWidget::changeEvent(event);
        if (event->type() == QEvent::StyleChange || event->type() == QEvent::LayoutDirectionChange) {
            styleMonthArrows(this);
        }
    }
};

// Creates a calendar without a parent; the caller's layout adopts it. The span and the palette
// must be set before markOutOfSpan(), which reads the limits and the disabled text colour. An
// invalid bound is not passed on, so that side keeps the calendar's own limit.
QCalendarWidget* makeCalendar(const QDate& first, const QDate& last)
{
    auto* calendar = new PickerCalendar;
    calendar->setObjectName(QStringLiteral("pickerCalendar"));
    calendar->setLocale(usEnglish());
    calendar->setFirstDayOfWeek(Qt::Sunday);
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    calendar->setGridVisible(false);
    calendar->setHorizontalHeaderFormat(QCalendarWidget::SingleLetterDayNames);
    if (first.isValid()) {
        calendar->setMinimumDate(first);
    }
    if (last.isValid()) {
        calendar->setMaximumDate(last);
    }
    QPalette palette = calendar->palette();
    palette.setColor(QPalette::Highlight, color::of(color::kNavy));
    palette.setColor(QPalette::HighlightedText, color::of(color::kWhite));
    // Days outside the span: the disabled ink (below) on white, not on the
    // toolkit's grey window colour.
    palette.setColor(QPalette::Window, color::of(color::kWhite));
    palette.setColor(QPalette::Disabled, QPalette::Text, color::of(color::kFaintInk));
    calendar->setPalette(palette);
    QTextCharFormat weekend;
    // Replaces the toolkit's special weekend colour, so Saturday and Sunday look like other days.
    weekend.setForeground(color::of(color::kInk));
    calendar->setWeekdayTextFormat(Qt::Saturday, weekend);
    calendar->setWeekdayTextFormat(Qt::Sunday, weekend);
    calendar->setMinimumSize(300, 260);
    styleMonthArrows(calendar);
    // Needed once by hand: the signal that normally triggers it comes only when the page changes,
    // and today's month may already be the shown one.
    calendar->markOutOfSpan();
    return calendar;
}

// Returns the new buttons through the two references. They get a parent only when the caller adds
// the row to its panel's layout, and the caller also connects them. The leading stretch pushes
// them to the right.
QHBoxLayout* buttonRow(
    QPushButton*& cancel, QPushButton*& confirm, const QString& cancelText, const QString& confirmText)
{
    auto* row = new QHBoxLayout;
    row->setContentsMargins(12, 0, 12, 12);
    row->addStretch(1);
    cancel = makeButton(cancelText, ButtonVariant::Text);
    cancel->setObjectName(QStringLiteral("pickerCancel"));
    confirm = makeButton(confirmText, ButtonVariant::Text);
    confirm->setObjectName(QStringLiteral("pickerConfirm"));
    row->addWidget(cancel);
    row->addWidget(confirm);
    return row;
}

DialogOptions pickerDialogOptions()
{
    DialogOptions options;
    // No padding, so that the navy header reaches the edges of the dialog.
    options.padding = QMargins(0, 0, 0, 0);
    options.maxWidth = 360;
    options.minWidth = 320;
    return options;
}

} // namespace

// With both bounds valid the result has first <= last, which clampToSpan() relies on. For example,
// 10 May to 3 May becomes 10 May to 10 May.
std::pair<QDate, QDate> normalizedSpan(QDate first, QDate last)
{
    if (first.isValid() && last.isValid() && last < first) {
        last = first;
    }
    return {first, last};
}

// An invalid bound leaves its side unchecked. With a span of 1 to 15 June and today being 20 June,
// an invalid day first becomes 20 June and then 15 June. The bounds must already be in order,
// since the check against `last` comes second and would win.
QDate clampToSpan(QDate day, QDate first, QDate last)
{
    if (!day.isValid()) {
        // The shop's today: the clock in force, not the machine's.
        day = Clock::current().nowLocal().date();
    }
    if (first.isValid() && day < first) {
        day = first;
    }
    if (last.isValid() && day > last) {
        day = last;
    }
    return day;
}

DatePickerPanel::DatePickerPanel(const DatePickerOptions& options, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("datePicker"));
    const auto [first, last] = normalizedSpan(options.first, options.last);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(new PickerHeader(options.helpText, m_headline));
    m_calendar = makeCalendar(first, last);
    // Selected before selectionChanged is connected, so the headline gets its first text from the
    // refreshHeader() call at the end of the constructor.
    m_calendar->setSelectedDate(clampToSpan(options.initial, first, last));
    layout->addWidget(m_calendar);
    layout->addLayout(buttonRow(m_cancel, m_confirm, options.cancelText, options.confirmText));
    connect(m_calendar, &QCalendarWidget::selectionChanged, this, &DatePickerPanel::refreshHeader);
    connect(m_cancel, &QPushButton::clicked, this, [this]() { closeRoute(this, std::nullopt); });
    connect(m_confirm, &QPushButton::clicked, this, [this]() { closeRoute(this, QVariant(selectedDate())); });
    refreshHeader();
}

QDate DatePickerPanel::selectedDate() const
{
    return m_calendar->selectedDate();
}

void DatePickerPanel::refreshHeader()
{
    // Shows 1 March 2025 as "Sat, Mar 1"; the year is left out.
    m_headline->setText(usEnglish().toString(selectedDate(), QStringLiteral("ddd, MMM d")));
}

// The choice has three states: no start, a start alone, or a start and an end. An initial range
// opens in the last of them; otherwise the panel begins with no start. m_first and m_last are kept
// because pick() checks each day against them.
DateRangePickerPanel::DateRangePickerPanel(const DateRangePickerOptions& options, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("dateRangePicker"));
    std::tie(m_first, m_last) = normalizedSpan(options.first, options.last);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(new PickerHeader(options.helpText, m_headline));
    m_calendar = makeCalendar(m_first, m_last);
    layout->addWidget(m_calendar);
    layout->addLayout(buttonRow(m_cancel, m_confirm, options.cancelText, options.confirmText));
    if (options.initial) {
        // Each end is clamped by itself, so an invalid one becomes today. The swap afterwards
        // restores start <= end, which the painting loops in refresh() need.
        m_start = clampToSpan(options.initial->start, m_first, m_last);
        m_end = clampToSpan(options.initial->end, m_first, m_last);
        if (m_end < m_start) {
            std::swap(m_start, m_end);
        }
        // Opens the calendar on the month where the range ends.
        m_calendar->setSelectedDate(m_end);
    } else {
        // This only chooses the page and the calendar's own highlight. m_start stays unset, so
        // nothing counts as picked and the confirm button is disabled.
        m_calendar->setSelectedDate(clampToSpan(QDate(), m_first, m_last));
    }
    // Uses clicked and not selectionChanged: a second click on the start day does not change the
    // selection but must complete a one-day range, and pick() itself changes the selection.
    connect(m_calendar, &QCalendarWidget::clicked, this, &DateRangePickerPanel::pick);
    connect(m_cancel, &QPushButton::clicked, this, [this]() { closeRoute(this, std::nullopt); });
    connect(m_confirm, &QPushButton::clicked, this, [this]() {
        const auto r = range();
        if (r) {
            closeRoute(this, QVariant(QVariantList{r->start, r->end}));
        }
    });
    refresh();
}

void DateRangePickerPanel::pick(const QDate& day)
{
    // pick() is public, so it checks the span itself; a day outside it changes nothing.
    if (!day.isValid() || (m_first.isValid() && day < m_first) || (m_last.isValid() && day > m_last)) {
        return;
    }
    // Clicking 5 and then 9 gives 5 to 9. A click on 7 then starts over at 7, a click on 3 moves
    // the start to 3 because it lies earlier, and another click on 3 gives the one-day range 3 to
    // 3.
    if (!m_start.isValid() || m_end.isValid() || day < m_start) {
        m_start = day;
        m_end = QDate();
    } else {
        m_end = day;
    }
    // Keeps the calendar's highlight in step when pick() is called from code and not by a click.
    m_calendar->setSelectedDate(day);
    refresh();
}

// A start without an end counts as a one-day range, so the user can confirm after a single click.
std::optional<DateRange> DateRangePickerPanel::range() const
{
    if (!m_start.isValid()) {
        return std::nullopt;
    }
    return DateRange{m_start, m_end.isValid() ? m_end : m_start};
}

void DateRangePickerPanel::refresh()
{
    // Clear the old marks, then paint the range.
    if (m_paintedStart.isValid()) {
        // By now m_start and m_end hold the new choice, so the old marks are found through the
        // painted pair. Painted days lie inside the span, so clearing them leaves the marks of
        // markOutOfSpan() alone.
        for (QDate d = m_paintedStart; d <= m_paintedEnd; d = d.addDays(1)) {
            m_calendar->setDateTextFormat(d, QTextCharFormat());
        }
    }
    m_paintedStart = m_start;
    m_paintedEnd = m_end.isValid() ? m_end : m_start;
    if (m_start.isValid()) {
        QTextCharFormat inRange;
        inRange.setBackground(color::of(color::kNavyTint));
        inRange.setForeground(color::of(color::kNavy));
        QTextCharFormat edge;
        edge.setBackground(color::of(color::kNavy));
        edge.setForeground(color::of(color::kWhite));
        for (QDate d = m_paintedStart; d <= m_paintedEnd; d = d.addDays(1)) {
            // For 5 to 9 the days 5 and 9 get solid navy and 6 to 8 the tint; a one-day range is
            // all edge.
            m_calendar->setDateTextFormat(d, (d == m_paintedStart || d == m_paintedEnd) ? edge : inRange);
        }
    }
    const QString format = QStringLiteral("MMM d");
    // A missing day is replaced by its prompt, so after one click the headline reads, for example,
    // "Mar 5 – End date".
    const QString start
        = m_start.isValid() ? usEnglish().toString(m_start, format) : QStringLiteral("Start date");
    const QString end = m_end.isValid() ? usEnglish().toString(m_end, format) : QStringLiteral("End date");
    m_headline->setText(start + QStringLiteral(" – ") + end);
    m_confirm->setEnabled(m_start.isValid());
}

QCoro::Task<std::optional<QDate>> showDatePicker(QWidget* context, DatePickerOptions options)
{
    const RouteResult result
        = co_await showDialog(context, new DatePickerPanel(options), pickerDialogOptions());
    // Cancelling and dismissing both arrive as an empty result; a value that is no date is treated
    // the same way.
    if (!result || !result->canConvert<QDate>()) {
        co_return std::nullopt;
    }
    co_return result->toDate();
}

QCoro::Task<std::optional<DateRange>> showDateRangePicker(QWidget* context, DateRangePickerOptions options)
{
    const RouteResult result
        = co_await showDialog(context, new DateRangePickerPanel(options), pickerDialogOptions());
    if (!result) {
        co_return std::nullopt;
    }
    const QVariantList days = result->toList();
    // A value that is not a list converts to an empty one, so this check also keeps a result of
    // another type from being indexed.
    if (days.size() != 2) {
        co_return std::nullopt;
    }
    co_return DateRange{days[0].toDate(), days[1].toDate()};
}

} // namespace tendaro::ui
