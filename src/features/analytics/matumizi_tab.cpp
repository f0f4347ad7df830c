/*
 * Builds and fills the expenses tab: totals for today, the week and the month, a search field,
 * date chips, today's result card, bars per category and the history by day. The widgets are made
 * once in build(); after that redraw() refills them from the business state and the access flags.
 * Changes of data, sign-in, access or day go through refresh(), which redraws a visible tab and
 * marks a hidden one stale for showEvent(). A new date filter or search text skips the cards and
 * runs just redrawList(), which narrows the expenses and derives both the category bars and the
 * history from that one result.
 */
#include "features/analytics/matumizi_tab.h"

#include "core/reports/report_data.h"
#include "core/state/auth_state.h"
#include "core/state/business_state.h"
#include "core/state/detached.h"
#include "core/theme/colors.h"
#include "core/theme/fonts.h"
#include "core/theme/metrics.h"
#include "core/theme/theme.h"
#include "core/widgets/buttons.h"
#include "core/widgets/day_watcher.h"
#include "core/widgets/fitted_text.h"
#include "core/widgets/labels.h"
#include "core/widgets/navigator.h"
#include "core/widgets/responsive.h"
#include "core/widgets/surfaces.h"
#include "features/analytics/add_expense_sheet.h"
#include "features/analytics/date_chips.h"
#include "features/analytics/expense_detail_page.h"
#include "features/analytics/expense_history.h"
#include "features/analytics/pull_refresh.h"
#include "features/analytics/summary_card.h"
#include "widgets/refresh_control.h"

#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tendaro::analytics {

using namespace tendaro::ui;

namespace {

constexpr int kPad = 16;
constexpr int kFabMargin = 16;
// Room under the list so the floating button never covers the last tile.
constexpr int kFabRoom = 84;
constexpr int kBarHeight = 6;
constexpr int kTrackAlpha = 38;

QString tzs(qint64 amount)
{
    return fmtTzs(amount) + QStringLiteral(" TZS");
}

QLabel* heading(const QString& text, QWidget* parent)
{
    auto* label = textLabel(text, 16, QFont::Bold, color::kInk, parent);
    label->setObjectName(QStringLiteral("heading"));
    return label;
}

// `name` serves as object name and as the #id selector, so the border and background stay on this
// frame and do not spread to the labels inside it. The radius goes through its own arg() call
// because the three-argument form takes strings.
QFrame* whiteCard(const QString& name, QWidget* parent)
{
    auto* card = new QFrame(parent);
    card->setObjectName(name);
    card->setStyleSheet(QStringLiteral("#%1 { background: %2; border: 1px solid %3; border-radius: %4px; }")
                            .arg(name, color::css(color::kWhite), color::css(color::kDivider))
                            .arg(radius::kCard));
    return card;
}

// A thin bar in `colour` on a pale track of it, filled to `share` (0..1).
class ShareBar : public QWidget
{
public:
    // The share is clamped here, so the fill can neither run past the track nor get a negative
    // width.
    ShareBar(QRgb colour, double share, QWidget* parent)
        : QWidget(parent)
        , m_colour(colour)
        , m_share(std::clamp(share, 0.0, 1.0))
    {
        setFixedHeight(kBarHeight);
    }
    double share() const { return m_share; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // Half the height as radius gives round ends: 3 px for the 6 px bar.
        const qreal r = height() / 2.0;
        p.setBrush(color::of(m_colour, kTrackAlpha));
        p.drawRoundedRect(QRectF(rect()), r, r);
        // A share of 0 leaves the bare track. Otherwise the fill is a fraction of the current
        // width: 0.25 on a 200 px bar paints 50 px.
        if (m_share > 0) {
            p.setBrush(color::of(m_colour));
            p.drawRoundedRect(QRectF(0, 0, width() * m_share, height()), r, r);
        }
    }

private:
    QRgb m_colour;
    double m_share;
};

} // namespace

// The order matters: build() creates the widgets that the connected slots and redraw() dereference
// without a check. The business and auth states may be null, and then their changes are simply not
// followed.
MatumiziTab::MatumiziTab(
    const ScreenContext& context, bool isAdmin, const SellerPermissions& permissions, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , m_admin(isAdmin)
    , m_perms(permissions)
{
    setObjectName(QStringLiteral("matumiziTab"));
    build();
    m_day = new DayWatcher({}, this);
    connect(m_day, &DayWatcher::dayChanged, this, &MatumiziTab::refresh);
    // Crossing the side bar breakpoint changes just the result card's colour, so the card is
    // repainted from the stored m_net without reading the data again.
    m_width = new BreakpointWatcher(this, {breakpoint::kSideBar});
    connect(m_width, &BreakpointWatcher::bandChanged, this, [this](int) { paintResultCard(); });
    if (m_context.business) {
        connect(m_context.business, &BusinessState::changed, this, &MatumiziTab::refresh);
    }
    if (m_context.auth) {
        connect(m_context.auth, &AuthState::changed, this, &MatumiziTab::refresh);
    }
    // Calls redraw() directly because refresh() would merely mark the still hidden tab stale. This
    // also clears m_stale, so the first show does not draw again unless something changed in
    // between.
    redraw();
}

// Creates the permanent widgets and their connections, mostly without data; redraw() and
// redrawList() later set the texts, the visibility and the rows. It must run once, before anything
// else touches the members.
void MatumiziTab::build()
{
    fillBackground(this, color::kRootPageBackground);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    m_scroll = new QScrollArea;
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("matumiziBody"));
    fillBackground(body, color::kRootPageBackground);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(kPad, kPad, kPad, kFabRoom);
    layout->setSpacing(12);

    m_ownOnly = textLabel(
        QStringLiteral("Unaona matumizi uliyorekodi wewe tu"), 13, QFont::Medium, color::kSellerPurple, body);
    m_ownOnly->setObjectName(QStringLiteral("ownOnlyLine"));
    m_ownOnly->setStyleSheet(QStringLiteral("background: %1; border-radius: 10px; padding: 8px 12px;")
                                 .arg(color::css(color::withAlpha(color::kSellerPurple, 24))));
    layout->addWidget(m_ownOnly);

    auto* cards = new QHBoxLayout;
    cards->setSpacing(10);
    m_today = new SummaryCard(QStringLiteral("Leo"), QString(), QStringLiteral("today"), color::kRed, body);
    m_week = new SummaryCard(
        QStringLiteral("Wiki Hii"), QString(), QStringLiteral("date_range"), color::kDarkAmber, body);
    m_month = new SummaryCard(
        QStringLiteral("Mwezi Huu"), QString(), QStringLiteral("calendar_month"), color::kNavy, body);
    for (SummaryCard* card : {m_today, m_week, m_month}) {
        cards->addWidget(card, 1);
    }
    layout->addLayout(cards);

    m_searchField = new QLineEdit(body);
    m_searchField->setObjectName(QStringLiteral("expenseSearch"));
    m_searchField->setPlaceholderText(QStringLiteral("Tafuta kwa aina, kiasi, muuzaji, note..."));
    m_searchField->addAction(icon(u"search", color::of(color::kFaintInk), 20), QLineEdit::LeadingPosition);
    // The trailing action is the clear button. It starts hidden, and setSearchText() shows it as
    // soon as the field holds any text.
    m_clear = m_searchField->addAction(
        icon(u"close", color::of(color::kMutedInk), 18), QLineEdit::TrailingPosition);
    m_clear->setObjectName(QStringLiteral("clearSearch"));
    m_clear->setVisible(false);
    m_searchField->setMinimumHeight(46);
    connect(m_searchField, &QLineEdit::textChanged, this, &MatumiziTab::setSearchText);
    connect(m_clear, &QAction::triggered, this, &MatumiziTab::clearSearch);
    layout->addWidget(m_searchField);

    m_chips = new DateChips(body);
    connect(m_chips, &DateChips::filterChanged, this, &MatumiziTab::setDateFilter);
    layout->addWidget(m_chips);

    m_result = buildResultCard();
    // The card was built without a parent; adding it to this layout, already installed on `body`,
    // makes `body` its owner.
    layout->addWidget(m_result);

    // Heading and card share one wrapper, so redrawCategories() can hide the whole section with a
    // single call when there are no totals.
    m_categorySection = new QWidget(body);
    m_categorySection->setObjectName(QStringLiteral("categorySection"));
    auto* section = new QVBoxLayout(m_categorySection);
    section->setContentsMargins(0, 4, 0, 0);
    section->setSpacing(8);
    section->addWidget(heading(QStringLiteral("Matumizi kwa Aina"), m_categorySection));
    QFrame* categoryCard = whiteCard(QStringLiteral("categoryCard"), m_categorySection);
    m_categoryRows = new QVBoxLayout(categoryCard);
    m_categoryRows->setContentsMargins(14, 12, 14, 12);
    m_categoryRows->setSpacing(12);
    section->addWidget(categoryCard);
    layout->addWidget(m_categorySection);

    layout->addWidget(heading(QStringLiteral("Historia ya Matumizi"), body));
    QFrame* empty = whiteCard(QStringLiteral("emptyHistory"), body);
    // Kept so that redrawList() can switch between this card and the history view; exactly one of
    // the two is set visible after each run.
    m_empty = empty;
    auto* emptyLayout = new QVBoxLayout(empty);
    emptyLayout->setContentsMargins(16, 28, 16, 28);
    emptyLayout->setSpacing(6);
    auto* emptyIcon = new QLabel(empty);
    emptyIcon->setPixmap(iconPixmap(u"money_off", 56, color::of(color::kFieldBorder)));
    emptyIcon->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(emptyIcon);
    for (const auto& [text, size, weight, ink] :
        {std::tuple{QStringLiteral("Hakuna matumizi bado"), 15.0, QFont::DemiBold, color::kMutedInk},
            std::tuple{
                QStringLiteral("Bonyeza kitufe cha + kurekodi"), 13.0, QFont::Normal, color::kFaintInk}}) {
        auto* line = textLabel(text, size, weight, ink, empty);
        line->setAlignment(Qt::AlignCenter);
        emptyLayout->addWidget(line);
    }
    layout->addWidget(empty);

    m_history = new ExpenseHistoryView(body);
    connect(m_history, &ExpenseHistoryView::expenseActivated, this, &MatumiziTab::openExpense);
    layout->addWidget(m_history);
    layout->addStretch(1);
    m_scroll->setWidget(body);

    // Pulling down goes through the same refresh() as a data change: it reads the business state
    // again and fetches nothing itself.
    m_refresh = makePullRefresh(
        m_scroll, this, [this] { refresh(); }, this);
    outer->addWidget(m_refresh, 1);

    // The button is a child of the tab, not of the scrolled body, and sits in no layout. It
    // therefore stays in place while the list scrolls, and placeAddButton() has to position it by
    // hand.
    m_addButton
        = makeButton(QStringLiteral("Rekodi Matumizi"), ButtonVariant::Danger, QStringLiteral("add"), this);
    m_addButton->setObjectName(QStringLiteral("recordExpenseButton"));
    m_addButton->setMinimumHeight(52);
    m_addButton->setIcon(icon(u"add", color::of(color::kWhite), 22));
    m_addButton->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 16px;"
                       " padding: 0 20px; font-weight: 700; font-size: 15px; }")
            .arg(color::css(color::kRed), color::css(color::kWhite)));
    // A click handler cannot await the sheet's coroutine, so it is launched detached.
    connect(m_addButton, &QPushButton::clicked, this, [this] {
        launchDetached(
            showAddExpenseSheet(), [] {}, QStringLiteral("MatumiziTab add sheet"));
    });
}

// Lays out the card empty and without a parent; the caller's layout adopts it. redraw() fills in
// the texts and paintResultCard() the colour, which finds the card by the object name
// "resultCard".
QWidget* MatumiziTab::buildResultCard()
{
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("resultCard"));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(16, 14, 16, 14);
    row->setSpacing(12);
    auto* left = new QVBoxLayout;
    left->setSpacing(4);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    m_resultIcon = new QLabel(card);
    titleRow->addWidget(m_resultIcon);
    m_resultTitle = textLabel(QString(), 13, QFont::DemiBold, color::kWhite, card);
    m_resultTitle->setObjectName(QStringLiteral("resultTitle"));
    titleRow->addWidget(m_resultTitle, 1);
    left->addLayout(titleRow);
    m_resultAmount = amountLabel(QString(), 22, QFont::Bold, color::kWhite, card);
    m_resultAmount->setObjectName(QStringLiteral("resultAmount"));
    left->addWidget(m_resultAmount);
    row->addLayout(left, 1);
    auto* right = new QVBoxLayout;
    right->setSpacing(2);
    // Loops over the addresses of the three members, so each new label is stored straight into its
    // field. The fields must be set before the object names are assigned below.
    for (QLabel** line : {&m_salesLine, &m_expensesLine, &m_lossLine}) {
        *line = amountLabel(QString(), 12, QFont::Medium, color::withAlpha(color::kWhite, 220), card);
        (*line)->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        right->addWidget(*line);
    }
    m_salesLine->setObjectName(QStringLiteral("salesLine"));
    m_expensesLine->setObjectName(QStringLiteral("expensesLine"));
    m_lossLine->setObjectName(QStringLiteral("lossLine"));
    row->addLayout(right);
    return card;
}

bool MatumiziTab::wide() const
{
    return isAtLeast(this, breakpoint::kSideBar);
}

// Uses refresh(), so a hidden tab takes the new rights at once but shows them at the next
// showEvent().
void MatumiziTab::setAccess(bool isAdmin, const SellerPermissions& permissions)
{
    m_admin = isAdmin;
    m_perms = permissions;
    refresh();
}

// Called for a tapped chip and by code alike; setting the chips again keeps them in step in the
// second case. The three totals and the result card cover fixed periods, so redrawing the list is
// enough.
void MatumiziTab::setDateFilter(DateFilter filter)
{
    m_filter = filter;
    m_chips->setFilter(filter);
    redrawList();
}

void MatumiziTab::setSearchText(const QString& text)
{
    const QString trimmed = text.trimmed();
    // The clear button follows the raw field text while the search uses the trimmed one: a field
    // holding just spaces can be cleared although it filters nothing.
    m_clear->setVisible(!m_searchField->text().isEmpty());
    // Skips the redraw when only outer spaces changed, such as "maji" becoming "maji ".
    if (trimmed == m_search) {
        return;
    }
    m_search = trimmed;
    redrawList();
}

// Empties just the field. Its textChanged signal then runs setSearchText(), which resets m_search,
// hides the button and redraws the list.
void MatumiziTab::clearSearch()
{
    m_searchField->clear();
}

// Any number of changes while hidden collapse into one flag, and so into one redraw in
// showEvent().
void MatumiziTab::refresh()
{
    if (!isVisible()) {
        m_stale = true;
        return;
    }
    redraw();
}

// Lets a caller have the date checked at once; a day change found by the watcher arrives through
// the dayChanged connection to refresh().
void MatumiziTab::recheckDay()
{
    m_day->recheck();
}

void MatumiziTab::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_stale) {
        redraw();
    }
    // Needed for a show without a redraw too, since only a stale tab has just placed the button
    // through redraw().
    placeAddButton();
}

void MatumiziTab::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeAddButton();
}

// Pins the button to the bottom right corner. In a tab of 400 by 600 with a button of 170 by 52 it
// lands at x = 400 - 170 - 16 = 214 and y = 600 - 52 - 16 = 532. At that height it takes 68 px
// from the bottom edge, which leaves 16 px of kFabRoom clear above it.
void MatumiziTab::placeAddButton()
{
    const QSize hint = m_addButton->sizeHint().expandedTo(QSize(170, 52));
    m_addButton->setGeometry(width() - hint.width() - kFabMargin, height() - hint.height() - kFabMargin,
        hint.width(), hint.height());
    // Siblings overlap by stacking order, so the button is lifted above the scroll area it covers.
    m_addButton->raise();
}

// Refills the whole tab from the current state, whether visible or not; callers that should wait
// for a show use refresh(). Without a business state the three totals read zero and the list comes
// out empty.
void MatumiziTab::redraw()
{
    m_stale = false;
    const BusinessState* business = m_context.business;
    // The note is for users who are neither admin nor allowed to see others' expenses, the same
    // two flags that redrawList() passes on to choose the expenses.
    m_ownOnly->setVisible(!m_admin && !m_perms.canViewOtherExpenses);
    m_today->setValue(tzs(business ? business->todayExpensesFor(m_admin) : 0));
    m_week->setValue(tzs(business ? business->weeklyExpensesFor(m_admin) : 0));
    m_month->setValue(tzs(business ? business->monthlyExpensesFor(m_admin) : 0));
    m_chips->setFilter(m_filter);

    const bool showResult = m_admin || m_perms.canViewProfitAnalytics;
    m_result->setVisible(showResult);
    if (showResult && business) {
        m_net = business->todayNetProfitFor(m_admin);
        // A net of exactly 0 counts as profit, here and in the card's colour.
        const bool loss = m_net < 0;
        m_resultTitle->setText(
            loss ? QStringLiteral("Hasara ya Leo") : QStringLiteral("Faida Halisi ya Leo"));
        m_resultIcon->setPixmap(
            iconPixmap(loss ? u"trending_down" : u"trending_up", 20, color::of(color::kWhite)));
        // The sign is written separately and the amount formatted as a positive number: for a net
        // of -1500, fmtTzs() gets 1500 and "-" goes in front.
        m_resultAmount->setText((loss ? QStringLiteral("-") : QString()) + fmtTzs(loss ? -m_net : m_net)
            + QStringLiteral(" TZS"));
        m_salesLine->setText(QStringLiteral("Mauzo: ") + fmtTzs(business->todaySales()));
        m_expensesLine->setText(QStringLiteral("Matumizi: ") + fmtTzs(business->todayExpensesFor(m_admin)));
        const qint64 lost = business->stockLossForDay(DateTime::now());
        m_lossLine->setVisible(lost > 0);
        m_lossLine->setText(QStringLiteral("Stock iliyoondolewa: ") + fmtTzs(lost));
        // Must follow the assignment of m_net above, because the colour is chosen from it.
        paintResultCard();
    }
    m_addButton->setVisible(m_admin || m_perms.canRecordExpenses);
    placeAddButton();
    redrawList();
}

// Chooses the fill from the width first, then from the result: navy when wide, otherwise red for a
// net below 0 and green from 0 up. It also runs on a breakpoint change, using the m_net of the
// last redraw. The "fill" property carries the same colour as a number, readable without parsing
// the style sheet.
void MatumiziTab::paintResultCard()
{
    const QRgb fill = wide() ? color::kNavy : (m_net < 0 ? color::kRed : color::kMoneyGreen);
    m_result->setProperty("fill", QVariant::fromValue(static_cast<uint>(fill)));
    m_result->setStyleSheet(QStringLiteral("#resultCard { background: %1; border-radius: %2px; }")
                                .arg(color::css(fill))
                                .arg(radius::kCard));
}

// Narrows the expenses in two steps: first what this user may see, then what passes both the date
// filter and the search. An expense must pass both.
void MatumiziTab::redrawList()
{
    m_filtered.clear();
    if (const BusinessState* business = m_context.business) {
        // Taken once before the loop, so every expense is measured against the same moment even
        // around midnight.
        const DateTime now = DateTime::now();
        const QList<ExpensePtr> visible = business->expensesVisibleTo(
            m_perms.canViewOtherExpenses, m_admin, expenseUserName(m_context.auth));
        for (const ExpensePtr& e : visible) {
            if (passesDateFilter(e->date, m_filter, now) && matchesSearch(*e, m_search)) {
                m_filtered.append(e);
            }
        }
    }
    // The totals come from the filtered list, so the bars describe the same expenses as the
    // history below. They must be set before redrawCategories(), which reads them.
    m_totals = categoryTotals(m_filtered);
    redrawCategories();
    m_empty->setVisible(m_filtered.isEmpty());
    m_history->setVisible(!m_filtered.isEmpty());
    m_history->setGroups(groupByDay(m_filtered), DateTime::now());
}

// Throws away the old rows and builds one per category from m_totals.
void MatumiziTab::redrawCategories()
{
    // takeAt() hands the layout item over to the caller, and the item does not own its widget, so
    // both are deleted. Deleting the row widget takes its labels and bar with it.
    while (QLayoutItem* item = m_categoryRows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_categorySection->setVisible(!m_totals.empty());
    qint64 largest = 1;
    if (!m_totals.empty()) {
        // The first entry is taken as the largest, which relies on the order categoryTotals()
        // returns. If a later total were higher, ShareBar would cut it to a full bar.
        largest = m_totals.front().total;
    }
    QWidget* card = m_categoryRows->parentWidget();
    for (const CategoryTotal& t : m_totals) {
        const QRgb colour = categoryColor(t.name);
        auto* row = new QWidget(card);
        row->setObjectName(QStringLiteral("categoryRow"));
        row->setAccessibleName(t.name);
        auto* v = new QVBoxLayout(row);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(6);
        auto* line = new QHBoxLayout;
        line->setSpacing(10);
        auto* iconLabel = new QLabel(row);
        iconLabel->setPixmap(iconPixmap(categoryIcon(t.name), 20, color::of(colour)));
        line->addWidget(iconLabel);
        auto* name = elidedLabel(t.name, 14, QFont::Medium, color::kInk, row);
        name->setObjectName(QStringLiteral("categoryName"));
        line->addWidget(name, 1);
        auto* total = textLabel(tzs(t.total), 14, QFont::Bold, colour, row);
        total->setObjectName(QStringLiteral("categoryTotal"));
        line->addWidget(total);
        v->addLayout(line);
        // Bars are relative to the top category, not to the sum: totals of 20000 and 5000 give 1.0
        // and 0.25. The check avoids a division by zero when the top total is 0.
        const double share = largest == 0 ? 0.0 : static_cast<double>(t.total) / static_cast<double>(largest);
        auto* bar = new ShareBar(colour, share, row);
        bar->setObjectName(QStringLiteral("categoryBar"));
        bar->setProperty("share", share);
        v->addWidget(bar);
        m_categoryRows->addWidget(row);
    }
}

// The qualified name is required: a plain showAddExpenseSheet would find this method instead of
// the free function. No redraw follows the sheet here; the tab is updated through
// BusinessState::changed.
QCoro::Task<> MatumiziTab::showAddExpenseSheet()
{
    auto task = analytics::showAddExpenseSheet(this, m_context, m_admin);
    co_await std::move(task);
}

void MatumiziTab::openExpense(const Expense& expense)
{
    Navigator* nav = Navigator::of(this);
    // Without a navigator above the tab there is nowhere to push the page, so the tap has no
    // effect.
    if (nav == nullptr) {
        return;
    }
    // The push is awaited by nobody and the page's result is dropped, so closing the detail page
    // does not redraw the tab by itself.
    launchDetached(
        nav->push(new ExpenseDetailPage(m_context, expense)), [](const RouteResult&) {},
        QStringLiteral("MatumiziTab expense detail"));
}

} // namespace tendaro::analytics
