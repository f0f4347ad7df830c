// The reports screen's period tab: preset chips and a date range, the
// summary card, the figure tiles, highlights, charts and ranked lists of
// the chosen period against the one before, and the two buttons that share
// the report as a PDF or send it by e-mail. Every figure is computed afresh
// at each rebuild; a rebuild follows every change of the ledger or of the
// accounts, once per turn of the event loop.
#pragma once

#include "core/reports/report_period.h"
#include "features/common/screen_context.h"
#include "features/more/report_sharing.h"

#include <QCoro/QCoroTask>
#include <QDate>
#include <QString>
#include <QWidget>

#include <chrono>
#include <functional>

class QScrollArea;

namespace tendaro::ui {
class RefreshControl;
class DayWatcher;
} // namespace tendaro::ui

namespace tendaro::more {

inline constexpr std::chrono::milliseconds kEmailCloudWait{20000};

class ReportTab : public QWidget
{
    Q_OBJECT
public:
    explicit ReportTab(const ScreenContext& context, QWidget* parent = nullptr);

    const QString& presetKey() const { return m_preset; }
    const ReportPeriod& period() const { return m_period; }
    bool isExporting() const { return m_exporting; }
    bool isEmailing() const { return m_emailing; }
    bool goodsByProfit() const { return m_goodsByProfit; }
    int rebuildCount() const { return m_rebuilds; }

    // A preset chip: "today", "yesterday", "week", "month", "lastMonth";
    // another key keeps the period.
    void setPreset(const QString& key);
    // The date-range picker; a chosen range makes the preset "custom".
    QCoro::Task<> pickRange();
    // What a chosen range does: the preset "custom" and the days from
    // `first` to `last`; one day is that day with its date as the label.
    void setRange(const QDate& first, const QDate& last);
    // Builds the content now (the refresh gesture and tests).
    void rebuild();
    // One rebuild at the next turn of the event loop, however often asked.
    void scheduleRebuild();

    // The sharing operations, with what the rebuild that drew the buttons
    // computed. They report their own failures and never fail.
    QCoro::Task<> exportPdf(ReportShareInput input);
    QCoro::Task<> emailPdf(ReportShareInput input);

    // Tests: how the e-mail waits for the cloud (FirebaseInit by default).
    void setCloudWait(std::function<QCoro::Task<bool>(std::chrono::milliseconds)> wait);

    QScrollArea* scrollArea() const { return m_scroll; }
    ui::RefreshControl* refreshControl() const { return m_refresh; }
    ui::DayWatcher* dayTimer() const { return m_day; }

private:
    void snack(const QString& text);
    QWidget* buildContent();
    void onDayChanged();

    ScreenContext m_context;
    QString m_preset = QStringLiteral("today");
    ReportPeriod m_period;
    bool m_exporting = false;
    bool m_emailing = false;
    bool m_goodsByProfit = false;
    bool m_allGoods = false;
    bool m_allServices = false;
    bool m_pending = false;
    int m_rebuilds = 0;
    QScrollArea* m_scroll = nullptr;
    ui::RefreshControl* m_refresh = nullptr;
    ui::DayWatcher* m_day = nullptr;
    std::function<QCoro::Task<bool>(std::chrono::milliseconds)> m_cloudWait;
};

} // namespace tendaro::more
