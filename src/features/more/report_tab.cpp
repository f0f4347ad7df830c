/*
 * Shows a business's sales report for a chosen period and lets the viewer save, share or e-mail it
 * as a PDF. Changes of period, data, sign-in or day mark a rebuild as pending, and a queued call
 * then builds the whole page anew from plain values and swaps it into the scroll area. What must
 * survive a swap, such as the period, the list switches and the busy flags, lives in the tab. The
 * two buttons carry a copy of the figures they were built with, so the document matches the page
 * that was tapped.
 */
#include "features/more/report_tab.h"

#include "core/io_compat/share_bytes.h"
#include "core/reports/report_charts.h"
#include "core/reports/report_data.h"
#include "core/reports/report_highlights.h"
#include "core/services/cloud_functions.h"
#include "core/services/firebase_init.h"
#include "core/state/auth_state.h"
#include "core/state/business_state.h"
#include "core/state/detached.h"
#include "core/theme/report_colors.h"
#include "core/widgets/buttons.h"
#include "core/widgets/date_picker.h"
#include "core/widgets/day_watcher.h"
#include "core/widgets/dialogs.h"
#include "core/widgets/lifetime_guard.h"
#include "core/widgets/progress_ring.h"
#include "core/widgets/snack_bar.h"
#include "features/more/report_pieces.h"
#include "features/more/report_viewer.h"
#include "models/numbers.h"
#include "platform/platform_services.h"
#include "widgets/avatar_badge.h"
#include "widgets/chips.h"
#include "widgets/refresh_control.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace tendaro::more {

namespace c = ui::color;
namespace rc = ui::color::report;

namespace {

constexpr int kTrendHeight = 190;
// Row limits. The customer, loss and hour lists are cut in buildContent; kBarRows is handed to the
// bar lists as their limit.
constexpr int kBarRows = 8;
constexpr int kTopCustomers = 8;
constexpr int kLossRows = 10;
constexpr int kBusyHours = 5;
constexpr int kSectionGap = 14;
constexpr int kExportHeight = 52;
constexpr int kEmailHeight = 50;

// The theme colours are packed QRgb values. fromRgba keeps their alpha, which the plain
// QColor(QRgb) constructor would drop.
QColor of(QRgb rgba)
{
    return QColor::fromRgba(rgba);
}

// The donut slices and the payment rows under it both take their colour from here, which is what
// ties a row to its slice. A key not listed gets slate, so a new payment method is still drawn.
QColor methodColor(const QString& key)
{
    if (key == QLatin1String("cash")) {
        return of(c::kNavy);
    }
    if (key == QLatin1String("mobile")) {
        return of(c::kAmber);
    }
    if (key == QLatin1String("bank")) {
        return of(rc::kSky);
    }
    if (key == QStringView(kDebtMethodKey)) {
        return of(c::kRed);
    }
    return of(rc::kSlate);
}

// Largest first; equal amounts keep the map's order.
template <class K> QList<std::pair<K, qint64>> byAmount(const OrderedMap<K, qint64>& map)
{
    QList<std::pair<K, qint64>> out;
    for (const auto& [k, v] : map) {
        out.append({k, v});
    }
    // The comparison must stay a strict ">": std::stable_sort needs a strict order, and ">=" would
    // break it. Amounts cash 500, bank 900, mobile 500 come out as bank, cash, mobile.
    std::stable_sort(
        out.begin(), out.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    return out;
}

// The today and yesterday labels say nothing about the date, so it is added to them. Another
// one-day period returns its label alone, and a longer one gets its label followed by the first
// and last day.
QString caption(const ReportPeriod& p)
{
    if (p.dayCount() == 1) {
        if (p.label() == QStringView(ReportPeriod::kToday)
            || p.label() == QStringView(ReportPeriod::kYesterday)) {
            return p.label() + QStringLiteral(" · ") + ReportPeriod::fmtDate(p.start());
        }
        return p.label();
    }
    return p.label() + QStringLiteral(" · ") + ReportPeriod::fmtDate(p.start()) + QStringLiteral(" – ")
        + ReportPeriod::fmtDate(p.end());
}

// A button whose icon becomes a small spinner while its work runs.
QPushButton* shareButton(const QString& text, ui::ButtonVariant variant, const QString& icon, bool busy,
    int height, const QColor& spinner)
{
    QPushButton* b = ui::makeButton(text, variant, busy ? QString() : icon);
    b->setFixedHeight(height);
    // The ring sits in a layout inside the button, 18 px from the left, where the stretch keeps
    // it. The button is disabled here, but that only takes effect on the page being built; the
    // click handlers check the busy flag as well.
    if (busy) {
        b->setEnabled(false);
        auto* ring = new ui::ProgressRing(18, 2, spinner, b);
        ring->setObjectName(QStringLiteral("spinner"));
        auto* line = new QHBoxLayout(b);
        line->setContentsMargins(18, 0, 0, 0);
        line->addWidget(ring, 0, Qt::AlignVCenter);
        line->addStretch(1);
    }
    return b;
}

QWidget* customerRow(const CustomerStat& customer)
{
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("customerRow"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 6, 0, 6);
    line->setSpacing(10);
    // A radius of 17 on a 34 px square makes the box a circle.
    auto* badge = new RoundedBox(of(c::kNavyTint), Qt::transparent, 17);
    badge->setFixedSize(34, 34);
    auto* badgeLine = new QVBoxLayout(badge);
    badgeLine->setContentsMargins(0, 0, 0, 0);
    auto* initial
        = makeText(ui::avatarLetter(customer.name, QStringLiteral("?")), 14, QFont::Bold, of(c::kNavy));
    initial->setAlignment(Qt::AlignCenter);
    badgeLine->addWidget(initial);
    line->addWidget(badge);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(new ElidedText(customer.name, 13, QFont::DemiBold, of(c::kNavy)));
    // The debt is added from 1 shilling up and turns the whole line red. A customer with 4
    // purchases and nothing unpaid reads "Mara 4" in muted ink.
    QString sub = QStringLiteral("Mara ") + QString::number(customer.count);
    if (customer.unpaid >= 1) {
        sub += QStringLiteral(" · Deni ") + fmtTzs(customer.unpaid);
    }
    texts->addWidget(makeText(sub, 11.5, QFont::Normal, of(customer.unpaid >= 1 ? c::kRed : c::kMutedInk)));
    line->addLayout(texts, 1);
    line->addWidget(makeText(fmtTzs(customer.total) + QStringLiteral(" TZS"), 13, QFont::Bold, of(c::kNavy)));
    return row;
}

QWidget* lossRow(const StockLoss& loss)
{
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("lossRow"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 6, 0, 6);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(new ElidedText(loss.productName + QStringLiteral(" × ") + QString::number(loss.quantity),
        13, QFont::DemiBold, of(c::kNavy)));
    texts->addWidget(makeText(loss.reason + QStringLiteral(" · ") + ReportPeriod::fmtDate(loss.date), 11.5,
        QFont::Normal, of(c::kMutedInk)));
    line->addLayout(texts, 1);
    // The minus is put in front as text, so costValue is expected as a positive amount: 500 reads
    // "-500 TZS".
    line->addWidget(makeText(
        QStringLiteral("-") + fmtTzs(loss.costValue) + QStringLiteral(" TZS"), 13, QFont::Bold, of(c::kRed)));
    return row;
}

// An empty box for the body of a section. It has no margins or spacing, so rows bring their own.
// Its layout has to be a QVBoxLayout, because the highlights section casts it back to that type.
QWidget* column(QWidget* parentless = nullptr)
{
    Q_UNUSED(parentless);
    auto* w = new QWidget;
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    return w;
}

} // namespace

// The context's business and auth may be null; their signals are then not connected. The first
// rebuild runs directly at the end, once the scroll area it fills exists, so the tab has a page
// before the event loop runs.
ReportTab::ReportTab(const ScreenContext& context, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , m_period(ReportPeriod::day(DateTime::now(), QStringView(ReportPeriod::kToday).toString()))
{
    setObjectName(QStringLiteral("reportTab"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea;
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPointer<ReportTab> self(this);
    // Pulling to refresh rebuilds at once instead of queuing. That works because the refresh
    // control is outside the page being replaced, unlike the chips and switches, which are part of
    // it.
    m_refresh = new ui::RefreshControl(m_scroll, [self]() -> QCoro::Task<> {
        if (self) {
            self->rebuild();
        }
        co_return;
    });
    m_refresh->setIndicatorColor(of(c::kNavy));
    layout->addWidget(m_refresh);
    if (m_context.business) {
        connect(m_context.business, &BusinessState::changed, this, &ReportTab::scheduleRebuild);
    }
    if (m_context.auth) {
        connect(m_context.auth, &AuthState::changed, this, &ReportTab::scheduleRebuild);
    }
    m_day = new ui::DayWatcher({}, this);
    connect(m_day, &ui::DayWatcher::dayChanged, this, &ReportTab::onDayChanged);
    m_cloudWait = [](std::chrono::milliseconds timeout) { return FirebaseInit::ensureReady(timeout); };
    rebuild();
}

// Replaces the wait that emailPdf makes before it calls the server. The function must not be
// empty, as it is called without a check. Replace it only while no e-mail is being sent: a
// coroutine lambda reads its captures from the function object held here, and they go when it is
// replaced.
void ReportTab::setCloudWait(std::function<QCoro::Task<bool>(std::chrono::milliseconds)> wait)
{
    m_cloudWait = std::move(wait);
}

void ReportTab::onDayChanged()
{
    // A preset follows the calendar; a range the user picked stays.
    if (m_preset != QLatin1String("custom")) {
        // Setting the same key again works the period out from the new date, so a page left open
        // over midnight on "today" moves on to the new day.
        setPreset(m_preset);
    }
}

// Sets the period for a chip's key and queues a rebuild. The period is worked out from the clock
// at the time of the call and then stays fixed, which is why onDayChanged has to call this again.
void ReportTab::setPreset(const QString& key)
{
    m_preset = key;
    if (key == QLatin1String("today")) {
        m_period = ReportPeriod::day(DateTime::now(), QStringView(ReportPeriod::kToday).toString());
    } else if (key == QLatin1String("yesterday")) {
        m_period = ReportPeriod::yesterday();
    } else if (key == QLatin1String("week")) {
        m_period = ReportPeriod::thisWeek();
    } else if (key == QLatin1String("month")) {
        m_period = ReportPeriod::thisMonth();
    } else if (key == QLatin1String("lastMonth")) {
        m_period = ReportPeriod::lastMonth();
    }
    scheduleRebuild();
}

// Lets the user pick days from 1 January three years back up to today, opening on the period now
// shown. The tab can be destroyed while the picker is open, so the guard is tested before any
// member is touched again. A cancelled picker gives no range and leaves period and preset as they
// were.
QCoro::Task<> ReportTab::pickRange()
{
    ui::LifetimeGuard guard(this);
    const DateTime now = DateTime::now();
    ui::DateRangePickerOptions options;
    options.first = QDate(static_cast<int>(now.year()) - 3, 1, 1);
    options.last = QDate(static_cast<int>(now.year()), now.month(), now.day());
    options.initial = ui::DateRange{
        QDate(static_cast<int>(m_period.start().year()), m_period.start().month(), m_period.start().day()),
        QDate(static_cast<int>(m_period.end().year()), m_period.end().month(), m_period.end().day())};
    auto picking = ui::showDateRangePicker(this, options);
    const std::optional<ui::DateRange> range = co_await std::move(picking);
    if (!guard || !range) {
        co_return;
    }
    setRange(range->start, range->end);
}

// Makes a range of whole days the period. If either day can't be turned into a local time, nothing
// changes, the preset included. Preset and period are set together, as the chips show one and the
// caption the other.
void ReportTab::setRange(const QDate& first, const QDate& last)
{
    const auto start = DateTime::local(first.year(), first.month(), first.day());
    const auto end = DateTime::local(last.year(), last.month(), last.day());
    if (!start || !end) {
        return;
    }
    m_preset = QStringLiteral("custom");
    // The same day twice becomes a one-day period, so the caption shows a single label and the
    // trend chart falls back to seven days.
    m_period = first == last ? ReportPeriod::day(*start) : ReportPeriod::range(*start, *end);
    scheduleRebuild();
}

// Joins many requests into one rebuild: while one is pending, further calls return at once, so
// three changes in a row cost one rebuild. The queued call also lets the current handler finish
// first. This matters because the chips, switches and buttons that call it belong to the page that
// rebuild deletes.
void ReportTab::scheduleRebuild()
{
    if (m_pending) {
        return;
    }
    m_pending = true;
    QPointer<ReportTab> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            // A direct rebuild, as from a pull to refresh, clears m_pending. The queued call then
            // finds nothing left to do and the page isn't built twice.
            if (self && self->m_pending) {
                self->rebuild();
            }
        },
        Qt::QueuedConnection);
}

// Replaces the page and keeps the scroll position. QScrollArea::setWidget deletes the old page
// with its widgets and click handlers, so this must not run from inside one of them; they go
// through scheduleRebuild.
void ReportTab::rebuild()
{
    m_pending = false;
    ++m_rebuilds;
    QWidget* content = buildContent();
    // The position is read before the swap, because a new widget can change the scroll bar's range
    // and value. Should the new page be shorter, setValue stops at its end.
    const int scrolled = m_scroll->verticalScrollBar()->value();
    m_scroll->setWidget(content);
    m_scroll->verticalScrollBar()->setValue(scrolled);
}

// Builds a complete page from the business, the viewer's rights and the members that outlive a
// rebuild. It changes no member itself: handlers set one and queue a rebuild, and the next page
// reads it. Sections are added top to bottom, each only when the viewer may see it and, for most,
// when there is something to show.
QWidget* ReportTab::buildContent()
{
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("reportContent"));
    content->setAutoFillBackground(true);
    QPalette page = content->palette();
    page.setColor(QPalette::Window, of(c::kRootPageBackground));
    content->setPalette(page);
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(16, 12, 16, 24);
    col->setSpacing(0);

    // 1. The viewer and what they may see.
    const ReportViewer v = ReportViewer::of(m_context.auth);
    // Without a business the page is only its background, with no chips or buttons. Below this
    // point the business can be used by reference.
    if (!m_context.business) {
        return content;
    }
    const BusinessState& business = *m_context.business;
    // 2-4. Expenses as the raw flag allows; one seller's sales unless all may be seen.
    const QList<std::shared_ptr<Expense>> expenses
        = business.expensesVisibleTo(v.canViewOtherExpenses, v.isOwner, v.name);
    const std::optional<QString> onlySeller = v.showSellers ? std::nullopt : std::optional<QString>(v.name);
    const ReportData current = ReportData::compute(business, onlySeller, m_period, expenses);
    // The same seller filter and the same expenses go into both periods, so the percentages on the
    // tiles compare like with like.
    const ReportData previous = ReportData::compute(business, onlySeller, m_period.previous(), expenses);
    // 5-6. Highlights and what the document takes.
    const QStringList highlights = reportHighlights(current, previous, v.showExpenses, v.showProfit);
    // A snapshot for the document and the e-mail. It carries the viewer's rights along with the
    // figures, so what is hidden on the page can be left out there too.
    ReportShareInput share{current, previous};
    share.highlights = highlights;
    share.showProducts = v.showProducts;
    share.showCustomers = v.showCustomers;
    share.showStock = v.showStock;
    share.showExpenses = v.showExpenses;
    share.showProfit = v.showProfit;
    share.showSellers = v.showSellers;
    // 7. One day shows the week that ends with it (calendar days, so a clock
    // change never shifts it).
    const bool oneDay = m_period.dayCount() == 1;
    // A single day would give the chart one point. For a period on the 10th this runs from the 4th
    // to the 10th, seven days. It needs its own computation and feeds only the chart; the tiles
    // stay with the one day.
    const QList<DayPoint> trend = oneDay
        ? ReportData::compute(business, onlySeller,
            ReportPeriod::range(ReportPeriod::addDays(m_period.start(), -6), m_period.start()), expenses)
              .days
        : current.days;
    // 8. Payment methods, largest first.
    const auto methods = byAmount(current.byMethodAmount);

    // The chips.
    auto* chips = new ui::ChipGroup;
    chips->setObjectName(QStringLiteral("presetChips"));
    chips->addChip(QStringLiteral("today"), QStringLiteral("Leo"));
    chips->addChip(QStringLiteral("yesterday"), QStringLiteral("Jana"));
    chips->addChip(QStringLiteral("week"), QStringLiteral("Wiki hii"));
    chips->addChip(QStringLiteral("month"), QStringLiteral("Mwezi huu"));
    chips->addChip(QStringLiteral("lastMonth"), QStringLiteral("Mwezi uliopita"));
    chips->addChip(QStringLiteral("custom"), QStringLiteral("Chagua"), QStringLiteral("date_range"));
    chips->setSelectedKey(m_preset);
    QPointer<ReportTab> self(this);
    // The raw chips pointer can be used here because the chip group is the sender and so exists
    // while its signal is handled. The rebuild that deletes it comes later, from the event loop.
    connect(chips, &ui::ChipGroup::chipTapped, this, [self, chips](const QString& key) {
        if (!self) {
            return;
        }
        if (key == QLatin1String("custom")) {
            // The chip names the period on screen: "Chagua" is selected once
            // a range is picked, not while the picker may still be cancelled.
            chips->setSelectedKey(self->m_preset);
            launchDetached(
                self->pickRange(), [] {}, QStringLiteral("ReportTab::pickRange"));
        } else {
            self->setPreset(key);
        }
    });
    col->addWidget(chips);
    col->addSpacing(10);
    auto* captionLabel = makeText(caption(m_period), 12, QFont::Normal, of(c::kMutedInk));
    captionLabel->setObjectName(QStringLiteral("periodCaption"));
    col->addWidget(captionLabel);
    col->addSpacing(12);

    col->addWidget(makeHeroCard(current, previous, v.showProfit, v.showExpenses));
    col->addSpacing(kSectionGap);

    // The six tiles.
    auto* tiles = new QGridLayout;
    tiles->setSpacing(10);
    tiles->addWidget(
        makeKpi(QStringLiteral("Mauzo (") + QString::number(current.salesCount) + QLatin1Char(')'),
            current.salesTotal, of(c::kNavy), QStringLiteral("shopping_cart"),
            pctChange(current.salesTotal, previous.salesTotal), std::nullopt),
        0, 0);
    tiles->addWidget(
        makeKpi(QStringLiteral("Wastani kwa mauzo"), current.avgSale(), of(c::kNavy),
            QStringLiteral("receipt_long"), pctChange(current.avgSale(), previous.avgSale()), std::nullopt),
        0, 1);
    tiles->addWidget(makeKpi(QStringLiteral("Madeni mapya"), current.newDebt, of(c::kRed),
                         QStringLiteral("schedule"), std::nullopt, std::nullopt),
        1, 0);
    tiles->addWidget(makeKpi(QStringLiteral("Madeni yaliyolipwa"), current.debtPaymentsIn, of(c::kMoneyGreen),
                         QStringLiteral("check_circle"), std::nullopt, std::nullopt),
        1, 1);
    // Decides whether the expense share is shown, both on the tile and in the title of the expense
    // section. Sales of 10,000 with refunds of 10,000 leave 0 to compare with, so no percentage is
    // given; nor is one given without expenses.
    const bool ratioShown = current.salesTotal - current.refunds >= 1 && current.expensesTotal >= 1;
    // Expenses and discounts take turns in the same cell, so the grid has six tiles for every
    // viewer.
    if (v.showExpenses) {
        std::optional<QString> note;
        if (ratioShown) {
            note = QString::number(current.expenseRatioPct()) + QStringLiteral("% ya mauzo");
        }
        tiles->addWidget(makeKpi(QStringLiteral("Matumizi"), current.expensesTotal, of(rc::kBrown),
                             QStringLiteral("money_off"), std::nullopt, note),
            2, 0);
    } else {
        tiles->addWidget(makeKpi(QStringLiteral("Punguzo"), current.discounts, of(c::kMutedInk),
                             QStringLiteral("local_offer"), std::nullopt, std::nullopt),
            2, 0);
    }
    tiles->addWidget(makeKpi(QStringLiteral("Marejesho"), current.refunds, of(c::kMutedInk),
                         QStringLiteral("undo"), std::nullopt, std::nullopt),
        2, 1);
    col->addLayout(tiles);

    // The gap goes in before a section and not after it, so a section that is left out leaves no
    // empty space behind.
    auto section = [&](const QString& title, QWidget* body, QWidget* control = nullptr) {
        col->addSpacing(kSectionGap);
        col->addWidget(makeSection(title, body, control));
    };

    if (!highlights.isEmpty()) {
        auto* body = column();
        for (const QString& h : highlights) {
            auto* line = new QHBoxLayout;
            line->setSpacing(10);
            auto* dot = new RoundedBox(of(c::kAmber), Qt::transparent, 3);
            dot->setFixedSize(6, 6);
            line->addWidget(dot, 0, Qt::AlignTop);
            auto* text = makeText(h, 13, QFont::Normal, of(c::kInk));
            text->setObjectName(QStringLiteral("highlight"));
            text->setWordWrap(true);
            line->addWidget(text, 1);
            // The cast is needed because addLayout belongs to the box layout, while
            // QWidget::layout() returns a plain QLayout.
            qobject_cast<QVBoxLayout*>(body->layout())->addLayout(line);
            body->layout()->addItem(new QSpacerItem(0, 6));
        }
        section(QStringLiteral("Mambo muhimu"), body);
    }
    if (v.showSalesAnalytics) {
        // The title follows oneDay just as the trend data does; change the two together or the
        // chart is labelled with the wrong span.
        section(oneDay ? QStringLiteral("Mwenendo — siku 7 zilizopita") : QStringLiteral("Mwenendo wa mauzo"),
            new reports::TrendChart(trend, v.showProfit, kTrendHeight));
        auto* body = column();
        body->layout()->addWidget(new reports::DonutChart(
            methods, [](const auto& e) { return ReportData::methodLabel(e.first); },
            [](const auto& e, int) { return methodColor(e.first); }, QStringLiteral("Jumla")));
        if (!methods.isEmpty()) {
            body->layout()->addItem(new QSpacerItem(0, 10));
            for (const auto& [key, amount] : methods) {
                std::optional<qint64> count;
                // Debt gets no count, so its row shows the label and amount alone. Another method
                // with an amount but no counted entry shows 0.
                if (key != QStringView(kDebtMethodKey)) {
                    count = current.byMethodCount.value(key, 0);
                }
                body->layout()->addWidget(
                    makeMethodRow(ReportData::methodLabel(key), methodColor(key), count, amount));
            }
        }
        section(QStringLiteral("Njia za malipo"), body);
    }
    if (v.showSellers && v.showSalesAnalytics) {
        QList<reports::BarItem> items;
        // A bar item holds just a name and an amount, so the sale counts go into the caption
        // function separately and are looked up by seller name.
        QHash<QString, qint64> counts;
        for (const SellerStat& s : current.sellersSorted()) {
            items.append({s.name, s.total});
            counts.insert(s.name, s.count);
        }
        // Stands in for a total of 0, which would otherwise be divided by. With sales of 12,000, a
        // seller at 3,000 reads "25% ya mauzo yote".
        const qint64 base = current.salesTotal == 0 ? 1 : current.salesTotal;
        section(QStringLiteral("Nani ameuza zaidi"),
            new reports::HBarList(
                items,
                [counts, base](const reports::BarItem& item) -> std::optional<QString> {
                    const qint64 p = roundHalfAwayFromZero(
                        static_cast<double>(item.second) * 100.0 / static_cast<double>(base));
                    return QString::number(counts.value(item.first)) + QStringLiteral(" mauzo · ")
                        + QString::number(p) + QStringLiteral("% ya mauzo yote");
                },
                of(c::kNavy), kBarRows));
    }
    if (v.showProducts) {
        const QList<ProductStat> goods = current.goodsSorted();
        if (!goods.isEmpty()) {
            QWidget* toggle = nullptr;
            // The order switch appears only for viewers who may see profit; for others the toggle
            // stays null, which makeSection takes as no control.
            if (v.showProfit) {
                toggle = makeSortToggle(m_goodsByProfit, [self](bool byProfit) {
                    if (self) {
                        self->m_goodsByProfit = byProfit;
                        self->scheduleRebuild();
                    }
                });
            }
            // m_goodsByProfit outlives the rebuild, so it can still be set when the viewer's
            // rights have changed. It is therefore combined with showProfit here: an order by
            // profit would tell something about profit even with the figures hidden.
            section(QStringLiteral("Bidhaa (") + QString::number(goods.size()) + QStringLiteral(") · TZS ")
                    + fmtTzs(current.goodsRevenue),
                new ItemListView(
                    m_goodsByProfit && v.showProfit ? current.goodsByProfit() : goods, v.showProfit,
                    m_allGoods,
                    [self] {
                        if (self) {
                            // This stays set for later rebuilds, so the full list remains open
                            // when the data or the period changes.
                            self->m_allGoods = true;
                            self->scheduleRebuild();
                        }
                    },
                    of(c::kNavy)),
                toggle);
        }
        const QList<ProductStat> services = current.servicesSorted();
        if (!services.isEmpty()) {
            // The rows are the services picked out of productsSorted, in the order found there;
            // servicesSorted serves for the empty check and the count in the title. Services are
            // listed without profit, whatever the viewer may see.
            QList<ProductStat> inOrder;
            for (const ProductStat& p : current.productsSorted()) {
                if (p.isService) {
                    inOrder.append(p);
                }
            }
            section(QStringLiteral("Huduma (") + QString::number(services.size()) + QStringLiteral(") · TZS ")
                    + fmtTzs(current.servicesRevenue),
                new ItemListView(
                    inOrder, false, m_allServices,
                    [self] {
                        if (self) {
                            self->m_allServices = true;
                            self->scheduleRebuild();
                        }
                    },
                    of(rc::kServiceAccent)));
        }
    }
    if (v.showCustomers) {
        const QList<CustomerStat> customers = current.customersSorted();
        if (!customers.isEmpty()) {
            auto* body = column();
            for (qsizetype i = 0; i < std::min<qsizetype>(customers.size(), kTopCustomers); ++i) {
                body->layout()->addWidget(customerRow(customers.at(i)));
            }
            section(QStringLiteral("Wateja wakubwa"), body);
        }
    }
    // One hour alone gives nothing to compare, so the section starts at two. The hours are ordered
    // by amount, not by time of day, and the five largest are kept.
    if (v.showSalesAnalytics && current.byHour.size() >= 2) {
        QList<reports::BarItem> items;
        const auto hours = byAmount(current.byHour);
        for (qsizetype i = 0; i < std::min<qsizetype>(hours.size(), kBusyHours); ++i) {
            items.append({hourRangeText(hours.at(i).first), hours.at(i).second});
        }
        section(QStringLiteral("Saa zenye mauzo mengi"),
            new reports::HBarList(items, {}, of(rc::kSky), kBarRows));
    }
    if (v.showExpenses && v.showExpenseAnalytics) {
        QString title = QStringLiteral("Matumizi kwa kundi");
        if (ratioShown) {
            title += QStringLiteral(" · ") + QString::number(current.expenseRatioPct())
                + QStringLiteral("% ya mauzo");
        }
        section(title,
            new reports::DonutChart(
                current.expenseCategoriesSorted(), [](const auto& e) { return e.first; },
                [](const auto&, int i) {
                    // The index wraps round, so more categories than colours start again at the
                    // first one: in a palette of 8, slice 8 would take colour 0.
                    return of(rc::kExpensePalette.at(static_cast<size_t>(i) % rc::kExpensePalette.size()));
                },
                QStringLiteral("Matumizi")));
    }
    // Losses are shown at cost, so they need the right to see profit. The first ten are taken in
    // the order the report holds them; they are not sorted here.
    if (v.showProfit && !current.stockLosses.isEmpty()) {
        auto* body = column();
        for (qsizetype i = 0; i < std::min<qsizetype>(current.stockLosses.size(), kLossRows); ++i) {
            body->layout()->addWidget(lossRow(current.stockLosses.at(i)));
        }
        section(QStringLiteral("Bidhaa zilizoharibika / kupotea"), body);
    }

    // The two buttons, each with what this rebuild computed.
    col->addSpacing(18);
    // The busy flags are read while building, so a page made during an export shows the spinner,
    // even if it was rebuilt because of a data change or another chip.
    QPushButton* exportButton = shareButton(QStringLiteral("Pakua / Shiriki PDF"), ui::ButtonVariant::Filled,
        QStringLiteral("picture_as_pdf"), m_exporting, kExportHeight, of(c::kWhite));
    exportButton->setObjectName(QStringLiteral("exportPdf"));
    // The flag is tested again on the click, because setting it only queues a rebuild and this
    // button stays enabled until that runs. The figures are captured by value, so a later change
    // of period doesn't alter what is exported.
    connect(exportButton, &QPushButton::clicked, this, [self, share] {
        if (self && !self->m_exporting) {
            launchDetached(
                self->exportPdf(share), [] {}, QStringLiteral("ReportTab::exportPdf"));
        }
    });
    col->addWidget(exportButton);
    col->addSpacing(10);
    QPushButton* emailButton = shareButton(QStringLiteral("Tuma kwa email"), ui::ButtonVariant::Outlined,
        QStringLiteral("email"), m_emailing, kEmailHeight, of(c::kNavy));
    emailButton->setObjectName(QStringLiteral("emailPdf"));
    connect(emailButton, &QPushButton::clicked, this, [self, share] {
        if (self && !self->m_emailing) {
            launchDetached(
                self->emailPdf(share), [] {}, QStringLiteral("ReportTab::emailPdf"));
        }
    });
    col->addWidget(emailButton);
    col->addStretch(1);
    return content;
}

void ReportTab::snack(const QString& text)
{
    ui::showSnackBar(this, text);
}

// Builds the PDF and hands it to the platform for saving or sharing. The input is taken by value
// because the first rebuild deletes the button whose handler held it, while this coroutine is
// still running. After each wait the guard is tested; when the tab is gone, nothing is left to
// reset and it simply returns.
QCoro::Task<> ReportTab::exportPdf(ReportShareInput input)
{
    ui::LifetimeGuard guard(this);
    m_exporting = true;
    scheduleRebuild();
    // The name is read before the first wait, so the document names whoever was signed in when the
    // export began.
    const QString by = ReportViewer::of(m_context.auth).name;
    auto building = buildReportDocument(m_context.business, by, input);
    const auto pdf = co_await std::move(building);
    if (!guard) {
        co_return;
    }
    if (!pdf) {
        snack(QStringLiteral("Imeshindikana kutengeneza PDF: ") + pdf.error());
    } else {
        ShareOptions options;
        // Without platform services the options keep their defaults and the share is still
        // attempted.
        if (m_context.platform) {
            options.files = m_context.platform->fileSelector;
            options.urls = m_context.platform->urlLauncher;
            options.share = m_context.platform->share;
        }
        auto sharing
            = shareBytes(*pdf, reportFileName(input.data), QStringLiteral("application/pdf"), options);
        const auto shared = co_await std::move(sharing);
        if (!guard) {
            co_return;
        }
        // A closed save dialog is the user's choice, not a failure.
        if (!shared) {
            snack(QStringLiteral("Imeshindikana kutengeneza PDF: ") + shared.error());
        }
    }
    // Failure and success both arrive here while the tab exists. Returning early on an error would
    // leave the button disabled with its spinner.
    m_exporting = false;
    scheduleRebuild();
}

// Asks for an address, waits for the cloud, builds the PDF and sends it through the server's
// function. One input serves the dialog's subtitle, the document and the listed figures, so they
// agree even if the tab moves to another period meanwhile. After the dialog each outcome only sets
// a message, and the end shows it and frees the button.
QCoro::Task<> ReportTab::emailPdf(ReportShareInput input)
{
    ui::LifetimeGuard guard(this);
    const QString businessEmail = m_context.business ? m_context.business->businessEmail() : QString();
    ui::TextFieldDialogSpec spec;
    spec.title = QStringLiteral("Tuma ripoti kwa email");
    spec.subtitle = input.data.period.label();
    spec.fieldLabel = QStringLiteral("Email ya kupokea");
    spec.text = businessEmail;
    spec.hint = QStringLiteral("mfano: mmiliki@duka.co.tz");
    spec.confirmLabel = QStringLiteral("Tuma");
    spec.emailKeyboard = true;
    // The keyboard focus goes to the field only when there is no business address to fill in
    // beforehand.
    spec.focusField = businessEmail.isEmpty();
    spec.dialogName = QStringLiteral("emailDialog");
    spec.fieldName = QStringLiteral("emailField");
    spec.cancelName = QStringLiteral("emailCancel");
    spec.confirmName = QStringLiteral("emailSend");
    // Checked while the dialog is open: a wrong address stays there to mend.
    QPointer<ReportTab> self(this);
    spec.save = [self](const QString& address) {
        if (isValidReportEmail(address)) {
            return true;
        }
        if (self) {
            self->snack(QStringLiteral("Email si sahihi."));
        }
        return false;
    };
    auto asking = ui::showTextFieldDialog(this, std::move(spec));
    const std::optional<QString> to = co_await std::move(asking);
    if (!guard || !to) {
        co_return;
    }
    // Set only after the dialog, so cancelling it leaves no flag to clear and the button isn't
    // shown as busy while the user is still typing.
    m_emailing = true;
    scheduleRebuild();
    QString message;
    // Comes before the document is built, so no PDF is made when the cloud can't be reached. The
    // wait has a time limit, after which the user is asked to try again.
    auto waiting = m_cloudWait(kEmailCloudWait);
    const bool ready = co_await std::move(waiting);
    if (!guard) {
        co_return;
    }
    if (!ready) {
        message = QStringLiteral("Hakuna mtandao. Jaribu tena.");
    } else {
        const QString failed = QStringLiteral("Imeshindikana kutuma. Jaribu tena.");
        auto building = buildReportDocument(m_context.business, ReportViewer::of(m_context.auth).name, input);
        const auto pdf = co_await std::move(building);
        if (!guard) {
            co_return;
        }
        CloudFunctions* functions = m_context.functions;
        // A document that could not be built and a missing functions service give the same general
        // message; the PDF's own error text is not shown here, unlike in exportPdf.
        if (!pdf || !functions) {
            message = failed;
        } else {
            auto calling
                = functions->fn(QStringLiteral("emailReport")).call(emailReportArguments(*to, *pdf, input));
            const auto reply = co_await std::move(calling);
            if (!guard) {
                co_return;
            }
            if (reply) {
                message = QStringLiteral("Ripoti imetumwa kwa ") + *to;
            } else if (reply.error().message == QLatin1String("limit")) {
                message = QStringLiteral("Umefikia kikomo cha leo. Jaribu kesho.");
            } else if (reply.error().is("failed-precondition")
                && reply.error().message == QLatin1String("no_sender")) {
                // The server has no mail link: the file would only sit in its outbox.
                message = QStringLiteral(
                    "Barua pepe haijawekwa kwenye kompyuta hii. Tumia \"Pakua / Shiriki PDF\".");
            } else {
                message = failed;
            }
        }
    }
    snack(message);
    m_emailing = false;
    scheduleRebuild();
}

} // namespace tendaro::more
