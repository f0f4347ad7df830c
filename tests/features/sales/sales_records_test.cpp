// The sales records: the history (periods, scope, search, chips, cards), the
// order detail with deletion, the refund screen and the invoice.
#include "pos_test_support.h"

#include "../../core/pos/fakes.h"
#include "../../support/fake_platform.h"
#include "../../support/plain_text.h"
#include "../../support/screenshots.h"
#include "core/pos/pos_settings.h"
#include "core/state/refund_shares.h"
#include "core/theme/metrics.h"
#include "core/widgets/date_picker.h"
#include "core/widgets/day_watcher.h"
#include "features/common/locked_page.h"
#include "features/common/sale_detail_opener.h"
#include "features/sales/desktop_sales_hub.h"
#include "features/sales/invoice_page.h"
#include "features/sales/order_detail_page.h"
#include "features/sales/pos_format.h"
#include "features/sales/refund_page.h"
#include "features/sales/sales_history.h"
#include "features/sales/sales_page.h"
#include "features/sales/sales_routes.h"
#include "models/value_limits.h"
#include "widgets/chips.h"
#include "widgets/refresh_control.h"
#include "widgets/top_bar.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>

#include <limits>

namespace tendaro::test {
namespace {

using namespace sales;

// Runs the sales screens against a real ledger and checks both what they show and what they leave
// recorded. The plain tests at the top cover the period spans and the scope, which picks, searches
// and sums the sales without any window. The fixture's tests record sales through sell(), push a
// page on the navigator, act on its widgets and then read the page and the ledger again. Sales
// reach a page as copies, so several tests change the ledger behind an open page to see whether it
// follows or refuses. UI work is settled before results are read.
class SalesRecordsTest : public PosTest
{
protected:
    // Records a sale dated `date` by `seller`; returns its order number.
    QString sell(QList<OrderItem> items, const DateTime& date,
        const QString& seller = QStringLiteral("Mama Neema"), bool paid = true, qint64 discount = 0,
        std::optional<QString> customer = std::nullopt)
    {
        // An unpaid sale is recorded without a payment method; a paid one is always cash here.
        EXPECT_TRUE(device->ledger->recordOrder(customer, std::nullopt, date, discount, items, std::nullopt,
            paid, paid ? std::optional<QString>(QStringLiteral("cash")) : std::nullopt, seller));
        // The number is read back from the ledger's last sale, so nothing else may record a sale
        // between the two lines.
        return device->ledger->lastRecordedSale()->orderNumber;
    }
    // Returns a copy, which does not follow later payments or refunds: call it again after a
    // change. The order must exist, as the pointer is not checked.
    SaleEntry saleOf(const QString& order) const { return *device->ledger->saleByOrderNumber(order); }

    SalesPage* openHistory()
    {
        // Each call replaces `history`, so listed() and the checks after it read the page opened
        // last.
        history = new SalesPage(context);
        auto task = root->push(history, ui::RouteSettings{QString(), ui::RouteTransition::None});
        Q_UNUSED(task);
        settleUi();
        return history;
    }
    // Hands back the same pointer with its own type, so a page can be created, pushed and used in
    // one expression.
    template <typename Page> Page* openPage(Page* page)
    {
        auto task = root->push(page, ui::RouteSettings{QString(), ui::RouteTransition::None});
        Q_UNUSED(task);
        settleUi();
        return page;
    }
    // Keeps the model's row order, so comparing the result also checks how the list is sorted.
    QStringList listed() const
    {
        QStringList out;
        for (int i = 0; i < history->model()->rowCount(); ++i) {
            out << history->model()->saleAt(i)->orderNumber;
        }
        return out;
    }
    // Confirms (or cancels) the dialog on top of the window.
    void answerDialog(const QString& label)
    {
        // The dialog is put up by the click before this call; settling first lets its buttons come
        // into being.
        settleUi();
        for (QPushButton* b : window->findChildren<QPushButton*>()) {
            // The first visible button with exactly this text is clicked, wherever it sits in the
            // window. Hidden ones are passed over, as covered pages may carry the same label.
            if (b->text() == label && b->isVisible()) {
                b->click();
                settleUi();
                return;
            }
        }
        // Records the failure and lets the test go on, so the checks after it may fail as well.
        ADD_FAILURE() << "no dialog button " << label.toStdString();
    }

    // Null until openHistory() has run; listed() needs it set.
    SalesPage* history = nullptr;
};

// ---- periods -------------------------------------------------------------------------

struct PeriodCase
{
    const char* name;
    // Each row brings its own clock, so the table does not depend on the day the tests run.
    DateTime now;
    QString mode;
    DateTime sale;
    bool listed;
};

TEST(SalesPeriods, SpansFollowTheClock)
{
    // On a Monday the week has only just begun, so the Sunday a few hours back already lies
    // outside it. The half second in the first row lies between 23:59:59 and midnight and would
    // slip in if the span began a second early.
    const DateTime monday = *DateTime::local(2026, 3, 9, 10, 0); // a Monday
    const PeriodCase cases[] = {
        {"week on Monday: Sunday's last half second out", monday, period::kWeek,
            *DateTime::local(2026, 3, 8, 23, 59, 59, 500), false},
        {"week on Monday: Monday 00:00:00 in", monday, period::kWeek, *DateTime::local(2026, 3, 9), true},
        {"week on Sunday: Monday before in", *DateTime::local(2026, 3, 15, 12), period::kWeek,
            *DateTime::local(2026, 3, 9, 8), true},
        {"yesterday", monday, period::kYesterday, *DateTime::local(2026, 3, 8, 23, 59), true},
        {"yesterday not today", monday, period::kYesterday, *DateTime::local(2026, 3, 9, 0, 1), false},
        {"month", monday, period::kMonth, *DateTime::local(2026, 3, 1), true},
        {"month: last month out", monday, period::kMonth, *DateTime::local(2026, 2, 28, 23, 59), false},
        {"year", monday, period::kYear, *DateTime::local(2026, 1, 1), true},
        {"year: next year out", monday, period::kYear, *DateTime::local(2027, 1, 1), false},
        {"today", monday, period::kToday, *DateTime::local(2026, 3, 9, 23, 59, 59), true},
        {"unknown key is today", monday, QStringLiteral("x"), *DateTime::local(2026, 3, 8, 12), false},
    };
    for (const PeriodCase& c : cases) {
        // The clock is also passed as the third argument; no row uses kCustom, the mode with a day
        // of its own.
        EXPECT_EQ(periodSpan(c.mode, c.now, c.now).contains(c.sale), c.listed) << c.name;
    }
    // A picked day is named relative to the clock where it can be: the same day is "Leo", the day
    // before "Jana". Any other is written as day/month/year without leading zeros, so 5 January
    // 2026 gives 5/1/2026.
    EXPECT_EQ(periodLabel(period::kCustom, monday, monday), QStringLiteral("Leo"));
    EXPECT_EQ(periodLabel(period::kCustom, monday, *DateTime::local(2026, 3, 8)), QStringLiteral("Jana"));
    EXPECT_EQ(periodLabel(period::kCustom, monday, *DateTime::local(2026, 1, 5)), QStringLiteral("5/1/2026"));
}

// A rebuild takes over the lower-cased texts of sales still listed: after
// each change the search must find what a fresh scope finds.
TEST(SalesScopeTexts, ARebuildSearchesLikeAFreshScope)
{
    QList<std::shared_ptr<SaleEntry>> history;
    // Each call makes a new object, even for an order number already in use. The date is the same
    // for all, so the period never drops one.
    const auto make = [](const QString& name, const QString& order) {
        return std::make_shared<SaleEntry>(
            SaleEntry{.orderNumber = order, .productName = name, .date = *DateTime::local(2026, 3, 9, 10)});
    };
    // Names run from "Bidhaa 0" to "Bidhaa 29", so the search "bidhaa 1" finds eleven at first: 1
    // and 10 to 19. "tdra2" likewise finds 2 and 20 to 29.
    for (int i = 0; i < 30; ++i) {
        history.append(make(QStringLiteral("Bidhaa %1").arg(i), QStringLiteral("TDRA%1").arg(i)));
    }
    // No end: the span runs from 2020 onwards and takes in all the sales made above.
    const PeriodSpan all{*DateTime::local(2020, 1, 1), std::nullopt};
    SalesScope kept;
    kept.rebuild(history, all, std::nullopt);
    struct Change
    {
        const char* name;
        std::function<void()> apply;
    };
    // The changes build on each other; the list goes from 30 to 31, 28, 28, 16 and 0 sales. The
    // replacement keeps its order number and changes the name, so texts carried over by number
    // alone would still find the old name.
    const Change changes[] = {
        {"a new sale first",
            [&] { history.prepend(make(QStringLiteral("Mpya"), QStringLiteral("TDRNEW"))); }},
        {"three removed in the middle", [&] { history.remove(10, 3); }},
        {"one replaced with a new name",
            [&] { history[5] = make(QStringLiteral("Badilishwa"), history[5]->orderNumber); }},
        {"more removed than the look-ahead", [&] { history.remove(0, 12); }},
        {"the period narrowed to none", [&] { history.clear(); }},
    };
    for (const Change& c : changes) {
        c.apply();
        // `kept` lives through all the changes and may reuse its texts, while `fresh` starts from
        // nothing each time and gives the expected answer.
        kept.rebuild(history, all, std::nullopt);
        SalesScope fresh;
        fresh.rebuild(history, all, std::nullopt);
        // The fixed needles matter once their sales are gone: the fourth change removes the first
        // twelve, "Mpya" and "Badilishwa" among them, and neither may be found after it.
        QStringList needles{QStringLiteral("bidhaa 1"), QStringLiteral("mpya"), QStringLiteral("badilishwa"),
            QStringLiteral("tdra2"), QStringLiteral("tdrnew")};
        // Each sale still listed is searched by its own name and number, so a text shifted to a
        // neighbour's row shows up.
        for (const auto& sale : history) {
            needles << sale->productName.toLower() << sale->orderNumber.toLower();
        }
        for (const QString& needle : needles) {
            // The results hold pointers, so this asks for the very same sale objects in the same
            // order.
            EXPECT_EQ(kept.visible(needle, SalesViewFilter::all), fresh.visible(needle, SalesViewFilter::all))
                << c.name << ": " << needle.toStdString();
        }
    }
}

// Records stored earlier may hold any 64-bit amount: the totals above the
// list are held at the figure limit, never wrapped round to a wrong sign.
TEST(SalesScopeSums, StoredAmountsNearTheSixtyFourBitEdgeAreHeldAtTheLimit)
{
    // Just below the largest 64-bit value: one such amount fits, but adding a second would
    // overflow.
    constexpr qint64 kTop = std::numeric_limits<qint64>::max() - 10;
    struct Sale
    {
        qint64 amount, paidAmount, refundAmount;
        bool isRefunded;
    };
    struct Case
    {
        const char* what;
        std::vector<Sale> sales;
        qint64 paid, debt;
    };
    // The paid total takes fully paid sales less their refunds; a part payment only lowers the
    // debt. In the first row that is 3,000 + (4,000 - 1,500) = 5,500 paid and 5,000 - 1,000 =
    // 4,000 owed.
    const Case cases[] = {
        {"ordinary sales", {{3000, 3000, 0, false}, {5000, 1000, 0, false}, {4000, 4000, 1500, false}}, 5500,
            4000},
        {"two paid near the top", {{kTop, kTop, 0, false}, {kTop, kTop, 0, false}}, kFigureLimit, 0},
        {"refunds past a negative amount", {{-kTop, 0, kTop, true}, {-kTop, 0, kTop, true}}, -kFigureLimit,
            0},
        {"ten debts near the top", std::vector<Sale>(10, Sale{kTop, 0, 0, false}), 0, kFigureLimit},
    };
    for (const Case& c : cases) {
        QList<std::shared_ptr<SaleEntry>> history;
        for (const Sale& s : c.sales) {
            // `paid` is worked out from the amounts, so a sale of a negative amount with nothing
            // paid counts as paid. That is how the third row reaches the lower limit through the
            // paid total, with no debt.
            history.append(std::make_shared<SaleEntry>(
                SaleEntry{.orderNumber = QStringLiteral("TDR%1").arg(history.size()),
                    .amount = s.amount,
                    .date = *DateTime::local(2026, 3, 9, 10),
                    .paid = s.paidAmount >= s.amount,
                    .paidAmount = s.paidAmount,
                    .isRefunded = s.isRefunded,
                    .refundAmount = s.refundAmount}));
        }
        SalesScope scope;
        scope.rebuild(history, PeriodSpan{*DateTime::local(2020, 1, 1), std::nullopt}, std::nullopt);
        EXPECT_EQ(scope.paidTotal(), c.paid) << c.what;
        EXPECT_EQ(scope.debtTotal(), c.debt) << c.what;
    }
}

// A sale the cloud refused stays listed under "Zote" as refused and counts
// in neither total, paid or owed.
TEST(SalesScopeRefused, ARefusedSaleIsListedAsRefusedAndCountedNowhere)
{
    QList<std::shared_ptr<SaleEntry>> history;
    // Appends in call order; the row numbers further down rely on it.
    const auto sale = [&](const char* id, qint64 amount, qint64 paidAmount) {
        history.append(std::make_shared<SaleEntry>(SaleEntry{.orderNumber = QString::fromLatin1(id),
            .productName = QStringLiteral("Mchele"),
            .amount = amount,
            .date = *DateTime::local(2026, 3, 9, 10),
            .paid = paidAmount >= amount,
            .paidAmount = paidAmount}));
    };
    sale("TDRPAID", 3000, 3000);
    sale("TDROWED", 5000, 1000);
    sale("TDRREFUSEDPAID", 3500, 3500);
    sale("TDRREFUSEDOWED", 7000, 0);
    SalesScope scope;
    // The last argument holds the order numbers the cloud refused. The sales themselves carry no
    // mark of it.
    scope.rebuild(history, PeriodSpan{*DateTime::local(2020, 1, 1), std::nullopt}, std::nullopt,
        {QStringLiteral("TDRREFUSEDPAID"), QStringLiteral("TDRREFUSEDOWED")});
    // With the refused sales counted, these would be 3,000 + 3,500 = 6,500 paid and 4,000 + 7,000
    // = 11,000 owed.
    EXPECT_EQ(scope.paidTotal(), 3000);
    EXPECT_EQ(scope.debtTotal(), 4000);
    const auto ids = [](const std::vector<SalePtr>& sales) {
        QStringList out;
        for (const SalePtr& s : sales) {
            out << s->orderNumber;
        }
        return out;
    };
    EXPECT_EQ(ids(scope.visible({}, SalesViewFilter::all)),
        (QStringList{"TDRPAID", "TDROWED", "TDRREFUSEDPAID", "TDRREFUSEDOWED"}));
    // A refused sale falls under neither chip, even though one of the two was paid in full and the
    // other not at all.
    EXPECT_EQ(ids(scope.visible({}, SalesViewFilter::paid)), QStringList{"TDRPAID"});
    EXPECT_EQ(ids(scope.visible({}, SalesViewFilter::credit)), QStringList{"TDROWED"});
    // `at` is the place in `history`. Rows 2 and 3 differ in payment yet share one badge, as being
    // refused outranks both paid and owed.
    const struct
    {
        int at;
        bool refused;
        QString badge;
    } rows[]
        = {{0, false, "Imelipwa"}, {1, false, "Deni"}, {2, true, "Imekataliwa"}, {3, true, "Imekataliwa"}};
    for (const auto& row : rows) {
        const SaleEntry& s = *history[row.at];
        EXPECT_EQ(scope.isRefused(s), row.refused) << s.orderNumber.toStdString();
        EXPECT_EQ(statusBadge(saleStatus(s, scope.isRefused(s))), row.badge) << s.orderNumber.toStdString();
    }
}

TEST_F(SalesRecordsTest, CustomTodayIsHighlightedAndTheDayChangeMovesLeo)
{
    signIn(QStringLiteral("owner-1"));
    auto sugar = goods(QStringLiteral("Sukari"), 3000, 50);
    const QString today = sell({OrderItem{sugar, 1, std::nullopt}}, fixedNow);
    openHistory();
    // The page opens on today, its resting state, which is not highlighted.
    EXPECT_FALSE(history->periodHighlighted());
    EXPECT_EQ(history->periodButton()->text(), QStringLiteral("Leo"));
    EXPECT_EQ(listed(), QStringList{today});

    // Picking today in the calendar gives the same "Leo" label but leaves the custom mode on, and
    // the highlight follows the mode and not the label.
    history->pickDay(fixedNow.toQDateTime().date());
    EXPECT_EQ(history->periodButton()->text(), QStringLiteral("Leo"));
    EXPECT_TRUE(history->periodHighlighted());
    EXPECT_EQ(history->searchField()->placeholderText(), QStringLiteral("Tafuta mauzo ya Leo..."));

    // Midnight passes: "Leo" is the next day at once, without a pull.
    history->setPeriodMode(period::kToday);
    // The old clock goes first. In a plain assignment the new object is built before the old one
    // is destroyed, so the old destructor would run last, after the new clock was set.
    now.reset();
    now = std::make_unique<ScopedNow>(*DateTime::local(2026, 3, 11, 0, 0, 30));
    // Asks the watcher directly, so the test need not wait for a timer to notice the new day.
    history->dayWatcher()->recheck();
    settleUi();
    EXPECT_TRUE(listed().isEmpty());
    // The empty text names the chosen period.
    EXPECT_EQ(history->list()->emptyText(), QStringLiteral("Hakuna mauzo Leo"));
    history->setPeriodMode(period::kYesterday);
    // The sale did not move: seen from 11 March, one made on the 10th belongs to yesterday.
    EXPECT_EQ(listed(), QStringList{today});
}

TEST_F(SalesRecordsTest, PeriodSheetRowsAndTheDayPickerByClicks)
{
    signIn(QStringLiteral("owner-1"));
    auto sugar = goods(QStringLiteral("Sukari"), 3000, 50);
    // Monday 9 March: another day, but the same week, month and year as fixedNow.
    const DateTime yesterday = fixedNow.add(-std::chrono::hours(24));
    const QString before = sell({OrderItem{sugar, 1, std::nullopt}}, yesterday);
    const QString today = sell({OrderItem{sugar, 1, std::nullopt}}, fixedNow);
    openHistory();
    // Opens the sheet with the period button and clicks the row of `key`.
    const auto choose = [&](const QString& key) {
        QTest::mouseClick(history->periodButton(), Qt::LeftButton);
        settleUi();
        // The sheet names each row "period_" followed by the period's key, so a changed key or
        // prefix ends in the failure below.
        auto* row = window->findChild<QPushButton*>(QStringLiteral("period_") + key);
        if (row == nullptr) {
            ADD_FAILURE() << "no sheet row " << key.toStdString();
            return;
        }
        QTest::mouseClick(row, Qt::LeftButton);
        settleUi();
    };
    struct Case
    {
        QString key;
        QString label;
        QStringList listed;
    };
    // 10 March 2026 is a Tuesday: the week holds Monday's sale too.
    const Case cases[] = {
        {period::kYesterday, QStringLiteral("Jana"), {before}},
        {period::kWeek, QStringLiteral("Wiki Hii"), {today, before}},
        {period::kMonth, QStringLiteral("Mwezi Huu"), {today, before}},
        {period::kYear, QStringLiteral("Mwaka Huu"), {today, before}},
        {period::kToday, QStringLiteral("Leo"), {today}},
    };
    // Today comes last on purpose: the page opens on it, so choosing it first would change nothing
    // and prove little.
    for (const Case& c : cases) {
        choose(c.key);
        EXPECT_EQ(history->periodMode(), c.key);
        EXPECT_EQ(history->periodButton()->text(), c.label);
        EXPECT_EQ(history->periodHighlighted(), c.key != period::kToday) << c.key.toStdString();
        EXPECT_EQ(listed(), c.listed) << c.key.toStdString();
    }

    // "Jipangie": the picker from 1 January 2020 to today.
    choose(period::kCustom);
    auto* picker = window->findChild<ui::DatePickerPanel*>();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->calendar()->minimumDate(), QDate(2020, 1, 1));
    EXPECT_EQ(picker->calendar()->maximumDate(), QDate(2026, 3, 10));
    // Selecting a day in the calendar is only half of it; the button below confirms the choice.
    picker->calendar()->setSelectedDate(QDate(2026, 3, 9));
    QTest::mouseClick(picker->confirmButton(), Qt::LeftButton);
    settleUi();
    EXPECT_EQ(history->periodMode(), period::kCustom);
    // The label comes from the picked day, so it reads just like the "Jana" row of the sheet
    // although the mode is custom.
    EXPECT_EQ(history->periodButton()->text(), QStringLiteral("Jana"));
    EXPECT_EQ(listed(), QStringList{before});
}

TEST_F(SalesRecordsTest, APullWaitsOnTheKitsTimerThenRedraws)
{
    signIn(QStringLiteral("owner-1"));
    openHistory();
    // A redraw from a pull resets the model, so the number of resets tells whether and how often
    // it happened.
    QSignalSpy resets(history->model(), &QAbstractItemModel::modelReset);
    ui::RefreshControl* pull = history->refreshControl();
    // Pulled 20 past the threshold, so that letting go starts a refresh instead of springing back.
    pull->pullBy(ui::size::kPullThreshold + 20);
    pull->release();
    settleUi();
    EXPECT_TRUE(pull->isRefreshing());
    EXPECT_EQ(resets.count(), 0);
    // The clock is moved by hand to both sides of the wait: nothing after 799 ms, the redraw one
    // millisecond later at 800.
    clock.advance(std::chrono::milliseconds(799));
    settleUi();
    EXPECT_EQ(resets.count(), 0);
    clock.advance(std::chrono::milliseconds(1));
    settleUi();
    // Exactly one: the pull must not redraw the list twice.
    EXPECT_EQ(resets.count(), 1);
    EXPECT_FALSE(pull->isRefreshing());
}

// ---- scope and rights ------------------------------------------------------------------

struct RightsCase
{
    const char* name;
    // The owner has no permission set at all, which is a different thing from a seller whose set
    // is empty.
    std::optional<SellerPermissions> seller; // none: the owner
    bool locked;
    bool badge;
    int ownVisible; // sales listed of the two (one by Juma, one by the owner)
    bool sell;
    bool hint;
};

TEST_F(SalesRecordsTest, ScopeAndRightsTable)
{
    const RightsCase cases[] = {
        {"owner", std::nullopt, false, false, 2, true, true},
        {"sell only", SellerPermissions::none().copyWith({.canRecordSales = true}), false, true, 1, true,
            true},
        {"others' sales only", SellerPermissions::none().copyWith({.canViewOtherSales = true}), false, false,
            2, false, false},
        {"neither", SellerPermissions::none(), true, false, 0, false, false},
    };
    // Below 1000 pixels, so the sell button depends on the rights alone.
    window->resize(800, 700);
    for (const RightsCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.seller) {
            signIn(QStringLiteral("seller_1"), seller(*c.seller));
        } else {
            signIn(QStringLiteral("owner-1"));
        }
        auto sugar = goods(QStringLiteral("Sukari"), 3000, 50);
        // One sale by each name: a seller who may not see others' sales must be left with Juma's.
        sell({OrderItem{sugar, 1, std::nullopt}}, fixedNow, QStringLiteral("Juma"));
        sell({OrderItem{sugar, 1, std::nullopt}}, fixedNow, QStringLiteral("Mama Neema"));
        openHistory();
        EXPECT_EQ(history->isLocked(), c.locked);
        // A locked page shows its message in place of the list, so the list's own widgets are not
        // checked for it.
        if (c.locked) {
            EXPECT_EQ(history->lockedPage()->textLabel()->text(),
                QStringLiteral("Huna ruhusa ya kuona au kufanya mauzo.\nOmba Admin akupe ruhusa."));
        } else {
            EXPECT_EQ(history->ownSalesBadge()->isVisible(), c.badge);
            EXPECT_EQ(history->model()->rowCount(), c.ownVisible);
            // Each sale is 3,000, so the owner reads 6,000 TZS and the seller limited to own sales
            // 3,000 TZS. The total follows what the user may see and gives nothing away about the
            // rest.
            EXPECT_EQ(history->paidValue()->text(), fmtMoney(3000 * c.ownVisible) + QStringLiteral(" TZS"));
            EXPECT_EQ(history->sellButton()->isVisible(), c.sell);
            // Set and cleared again, so the empty list that follows comes from the period and not
            // from a search.
            history->setSearchText(QStringLiteral("hakuna kitu"));
            history->setSearchText(QString());
            history->setPeriodMode(period::kYesterday);
            // The hint appears for those who may sell; the user who may just view others' sales
            // gets an empty list without it.
            EXPECT_EQ(!history->list()->emptyHint().isEmpty(), c.hint);
        }
        root->popToFirst();
        settleUi();
        // Walks a copy, since cancelOrder takes sales out of the history being looped over.
        // Clearing it keeps the counts of the next row at two.
        for (const auto& s : QList(device->ledger->salesHistory())) {
            device->ledger->cancelOrder(s->orderNumber);
        }
    }
}

TEST_F(SalesRecordsTest, SellButtonOnlyBelowThousandPixels)
{
    signIn(QStringLiteral("owner-1"));
    // The two sides of the limit: 999 pixels still shows the button, 1000 does not.
    for (const auto& [width, shown] : {std::pair{999, true}, std::pair{1000, false}}) {
        window->resize(width, 700);
        settleUi();
        openHistory();
        EXPECT_EQ(history->sellButton()->isVisible(), shown) << width;
        root->popToFirst();
        settleUi();
    }
}

// ---- search, chips, cards ------------------------------------------------------------------

TEST_F(SalesRecordsTest, SearchChipsAndCards)
{
    signIn(QStringLiteral("owner-1"));
    auto sugar = goods(QStringLiteral("Sukari"), 3000, 50);
    auto rice = goods(QStringLiteral("Mchele"), 2000, 50);
    // A minute apart: the list shows the newest first.
    const QString mixed = sell({OrderItem{sugar, 1, std::nullopt}, OrderItem{rice, 1, std::nullopt}},
        fixedNow.add(std::chrono::minutes(-2)));
    // Unpaid, two units at 2,000: a debt of 4,000 before the part payment below.
    const QString credit = sell({OrderItem{rice, 2, std::nullopt}}, fixedNow.add(std::chrono::minutes(-1)),
        QStringLiteral("Mama Neema"), false, 0, QStringLiteral("Bi Asha"));
    ASSERT_TRUE(device->ledger->makePartialPayment(1500, fixedNow, credit, QStringLiteral("cash")));
    const QString refunded = sell({OrderItem{sugar, 2, std::nullopt}}, fixedNow);
    // A copy from before the refund, used for the product, unit and buying price that the refund
    // must name.
    const SaleEntry r = saleOf(refunded);
    // Both units at 3,000 go back, which makes this a full refund of 6,000.
    ASSERT_TRUE(device->ledger->processRefund({RefundItem{r.items[0].productId, r.items[0].productName,
                                                  r.items[0].unit, 2, 3000, r.items[0].buyingPrice}},
        refunded, QStringLiteral("x"), QStringLiteral("Mama Neema"), true));
    ASSERT_TRUE(saleOf(refunded).isRefunded);
    openHistory();
    // Paid: 5,000 (the mixed sale) + 6,000 - 6,000 (refunded); debt: 4,000 - 1,500.
    EXPECT_EQ(history->paidValue()->text(), QStringLiteral("5,000 TZS"));
    EXPECT_EQ(history->debtValue()->text(), QStringLiteral("2,500 TZS"));

    struct Case
    {
        QString search;
        SalesViewFilter chip;
        QStringList expected;
    };
    // A product search looks at the name of the first line. An order number is found by a part of
    // it and in lower case: mid(3, 4) takes four characters from the fourth on. The paid chip
    // keeps the fully refunded sale.
    const Case cases[] = {
        {QStringLiteral("mchele"), SalesViewFilter::all,
            {credit}}, // the second line of `mixed` is not searched
        {mixed.mid(3, 4).toLower(), SalesViewFilter::all, {mixed}},
        {QString(), SalesViewFilter::paid, {refunded, mixed}},
        {QString(), SalesViewFilter::credit, {credit}},
    };
    // Search and chips narrow the list and leave the two totals alone, so each row expects the
    // same 5,000 and 2,500.
    for (const Case& c : cases) {
        history->setSearchText(c.search);
        history->setChip(c.chip);
        EXPECT_EQ(listed(), c.expected) << c.search.toStdString();
        EXPECT_EQ(history->paidValue()->text(), QStringLiteral("5,000 TZS"));
        EXPECT_EQ(history->debtValue()->text(), QStringLiteral("2,500 TZS"));
    }
    history->setSearchText(QStringLiteral("zzz"));
    // A search without a match has its own words, unlike a period without sales.
    EXPECT_EQ(history->list()->emptyText(), QStringLiteral("Hakuna mauzo yanayolingana"));
}

TEST_F(SalesRecordsTest, HiddenHistoryMarksItselfStale)
{
    signIn(QStringLiteral("owner-1"));
    auto sugar = goods(QStringLiteral("Sukari"), 3000, 50);
    openHistory();
    // While hidden, the page does not rebuild on a new sale; it only notes that it is out of date.
    history->hide();
    sell({OrderItem{sugar, 1, std::nullopt}}, fixedNow);
    EXPECT_TRUE(history->isStale());
    // The sale is in the ledger, yet the model still holds the old, empty list.
    EXPECT_EQ(history->model()->rowCount(), 0);
    history->show();
    settleUi();
    // Showing the page again does the rebuild it put off and clears the mark.
    EXPECT_FALSE(history->isStale());
    EXPECT_EQ(history->model()->rowCount(), 1);
}

// ---- order detail ------------------------------------------------------------------------

TEST_F(SalesRecordsTest, DeleteButtonFollowsTheRights)
{
    struct Case
    {
        const char* name;
        SellerPermissions permissions;
        QString saleSeller;
        bool earlier;
        bool shown;
    };
    // The base for the rows: may sell and delete own sales of the same day. Rows that need more
    // add one right to it.
    const SellerPermissions own
        = SellerPermissions::none().copyWith({.canRecordSales = true, .canDeleteOwnSales = true});
    // Ownership goes by the seller's name, compared without regard to case or blanks around it: "
    // juma " is still Juma. A sale from the day before needs the backdating right even when it is
    // one's own.
    const Case cases[] = {
        {"own today", own, QStringLiteral("Juma"), false, true},
        {"own today, case and blanks", own, QStringLiteral(" juma "), false, true},
        {"own earlier", own, QStringLiteral("Juma"), true, false},
        {"own earlier with backdating", own.copyWith({.canDeleteBackdatedSales = true}),
            QStringLiteral("Juma"), true, true},
        {"other today", own, QStringLiteral("Neema"), false, false},
        {"other today with the right", own.copyWith({.canDeleteOtherSales = true}), QStringLiteral("Neema"),
            false, true},
    };
    // The accounts read the app clock.
    clock.setNow(Instant(std::chrono::microseconds(fixedNow.microsecondsSinceEpoch())));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        signIn(QStringLiteral("seller_1"), seller(c.permissions));
        // Built by hand and never recorded: the button depends on the seller's name, the date and
        // the rights, and not on the ledger.
        SaleEntry sale;
        sale.orderNumber = QStringLiteral("TDRX");
        sale.sellerName = c.saleSeller;
        sale.date = c.earlier ? fixedNow.add(-std::chrono::hours(24)) : fixedNow;
        auto* page = openPage(new OrderDetailPage(context, sale));
        EXPECT_EQ(page->deleteButton()->isVisible(), c.shown);
        root->popToFirst();
        settleUi();
    }
}

TEST_F(SalesRecordsTest, TheSaleDetailOpenerFindsTheSaleByItsOrderNumber)
{
    signIn(QStringLiteral("owner-1"));
    auto sugar = goods(QStringLiteral("Sukari"), 3000, 50);
    const QString order
        = sell({OrderItem{sugar, 1, std::nullopt}}, fixedNow, QStringLiteral("Mama Neema"), true, 0);
    // Installs the function that openSaleDetail() goes through.
    sales::registerSalesRoutes(context);
    const int depth = root->depth();
    // An unknown number pushes no page, so the depth stays as it was.
    openSaleDetail(root, QStringLiteral("TDRNOSUCH1"));
    settleUi();
    EXPECT_EQ(root->depth(), depth);
    openSaleDetail(root, order);
    settleUi();
    auto* page = qobject_cast<OrderDetailPage*>(root->currentPage());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->shownSale().orderNumber, order);
    // The opener is held outside the fixture, so it is removed by hand; left in place it would
    // still be there after this test's context is gone.
    setSaleDetailOpener({});
}

TEST_F(SalesRecordsTest, DetailShowsRefundsTotalsAndLeavesRowsOut)
{
    signIn(QStringLiteral("owner-1"));
    auto sugar = goods(QStringLiteral("Sukari"), 3000, 50);
    // The first line is sold at its own price and the second at the product's: 2 × 2,500 + 3,000 =
    // 8,000, less the discount of 1,000 leaves 7,000.
    const QString order = sell({OrderItem{sugar, 2, 2500}, OrderItem{sugar, 1, std::nullopt}}, fixedNow,
        QStringLiteral("Mama Neema"), true, 1000);
    auto* page = openPage(new OrderDetailPage(context, saleOf(order)));
    EXPECT_EQ(page->bannerText(), QString());
    EXPECT_EQ(page->rowValue(QStringLiteral("Jumla Ndogo")), QStringLiteral("8,000 TZS"));
    EXPECT_EQ(page->rowValue(QStringLiteral("Punguzo")), QStringLiteral("- 1,000 TZS"));
    EXPECT_EQ(page->rowValue(QStringLiteral("JUMLA")), QStringLiteral("7,000 TZS"));
    EXPECT_EQ(page->rowValue(QStringLiteral("Njia ya Malipo")), QStringLiteral("Cash 💵"));
    // A row with nothing to say is left out, not shown blank: rowValue() gives nullopt for it.
    EXPECT_EQ(page->rowValue(QStringLiteral("Mteja")), std::nullopt);
    EXPECT_EQ(page->rowValue(QStringLiteral("Refund")), std::nullopt);
    EXPECT_EQ(page->rowValue(QStringLiteral("Tarehe")), QStringLiteral("10/3/2026"));
    EXPECT_EQ(page->rowValue(QStringLiteral("Muda")), QStringLiteral("09:30"));
    ASSERT_NE(page->refundButton(), nullptr);
    EXPECT_EQ(page->refundButton()->text(), QStringLiteral("Refund"));

    // A partial refund: one unit of the first line.
    const SaleEntry s = saleOf(order);
    ASSERT_TRUE(device->ledger->processRefund({RefundItem{s.items[0].productId, s.items[0].productName,
                                                  s.items[0].unit, 1, 2500, s.items[0].buyingPrice}},
        order, QStringLiteral("x"), QStringLiteral("Mama Neema"), true));
    // The open page follows the ledger: it was handed a copy of the sale, yet shows the refund
    // without being opened again.
    settleUi();
    // The figure is read from the ledger, not worked out here; the banner and the row must both
    // show that same amount.
    const qint64 refunded = saleOf(order).refundAmount;
    EXPECT_GT(refunded, 0);
    EXPECT_EQ(page->bannerText(),
        QStringLiteral("Partial Refund — ") + fmtMoney(refunded) + QStringLiteral(" TZS"));
    EXPECT_EQ(page->rowValue(QStringLiteral("Refund")),
        QStringLiteral("- ") + fmtMoney(refunded) + QStringLiteral(" TZS"));
    ASSERT_NE(page->refundButton(), nullptr);
    EXPECT_EQ(page->refundButton()->text(), QStringLiteral("Refund Zaidi"));
    keepScreenshot(window.get(), QStringLiteral("order_detail_partial.png"));

    // The rest: full.
    auto* refund = openPage(new RefundPage(context, saleOf(order)));
    // The first line had two units and one is back, so each line has one left to return.
    EXPECT_EQ(refund->countOf(0), 1);
    EXPECT_EQ(refund->countOf(1), 1);
    refund->confirmButton()->click();
    answerDialog(QStringLiteral("Thibitisha"));
    EXPECT_TRUE(saleOf(order).isRefunded);
    // The two refunds together come to what the customer paid, 8,000 - 1,000, and not to the sum
    // of the prices.
    EXPECT_EQ(saleOf(order).refundAmount, 7000);
    EXPECT_EQ(page->bannerText(), QStringLiteral("Full Refund — 7,000 TZS"));
    // With nothing left to return the page has no refund button at all, so the pointer is null.
    // The invoice stays on offer.
    EXPECT_EQ(page->refundButton(), nullptr);
    EXPECT_TRUE(page->invoiceButton()->isVisible());
}

TEST_F(SalesRecordsTest, DeleteCancelKeepsThePageConfirmReturnsWithStockBack)
{
    signIn(QStringLiteral("owner-1"));
    auto sugar = goods(QStringLiteral("Sukari"), 3000, 10);
    const QString order = sell({OrderItem{sugar, 3, std::nullopt}}, fixedNow);
    EXPECT_EQ(byId(sugar->id)->stock, 7);
    openHistory();
    history->openSale(saleOf(order));
    settleUi();
    auto* page = qobject_cast<OrderDetailPage*>(root->currentPage());
    ASSERT_NE(page, nullptr);
    page->deleteButton()->click();
    answerDialog(QStringLiteral("Ghairi"));
    // Cancelling must leave the same page open, so the second attempt can use the same pointer.
    EXPECT_EQ(root->currentPage(), page);
    page->deleteButton()->click();
    answerDialog(QStringLiteral("Futa Order"));
    // A confirmed delete closes the page; `page` must not be used from here on.
    EXPECT_EQ(root->currentPage(), history);
    EXPECT_EQ(device->ledger->saleByOrderNumber(order), nullptr);
    // The three units are back: 10 - 3 = 7, then 10 again.
    EXPECT_EQ(byId(sugar->id)->stock, 10);
    EXPECT_EQ(
        lastToast(), QStringLiteral("Order ") + order + QStringLiteral(" imefutwa — stock imerudishwa"));

    // Deleted elsewhere meanwhile: nothing is called, the page still closes.
    SaleEntry gone = saleOf(sell({OrderItem{sugar, 1, std::nullopt}}, fixedNow));
    auto* stale = openPage(new OrderDetailPage(context, gone));
    device->ledger->cancelOrder(gone.orderNumber);
    settleUi();
    // Cancelling the order from outside has already put the unit back.
    EXPECT_EQ(byId(sugar->id)->stock, 10);
    stale->deleteButton()->click();
    answerDialog(QStringLiteral("Futa Order"));
    // Still 10: a second return of the same unit would make it 11.
    EXPECT_EQ(byId(sugar->id)->stock, 10);
    EXPECT_EQ(lastToast(), QStringLiteral("Order ") + gone.orderNumber + QStringLiteral(" tayari imefutwa"));
}

// ---- refund --------------------------------------------------------------------------

TEST_F(SalesRecordsTest, RefundOpensAtWhatIsLeftAndStopsThere)
{
    signIn(QStringLiteral("owner-1"));
    auto sugar = goods(QStringLiteral("Sukari"), 1000, 20);
    const QString order = sell({OrderItem{sugar, 5, std::nullopt}}, fixedNow);
    const SaleEntry s = saleOf(order);
    ASSERT_TRUE(device->ledger->processRefund({RefundItem{s.items[0].productId, s.items[0].productName,
                                                  s.items[0].unit, 2, 1000, s.items[0].buyingPrice}},
        order, QStringLiteral("x"), QStringLiteral("Mama Neema"), true));
    auto* page = openPage(new RefundPage(context, saleOf(order)));
    // Five sold and two returned: the page starts at the three that are left.
    EXPECT_EQ(page->countOf(0), 3);
    EXPECT_FALSE(page->plusButton(0)->isEnabled());
    EXPECT_TRUE(page->allReturnedLabel(0)->isVisible());
    // Full means all that is left, so three of the five sold are enough for the title.
    EXPECT_EQ(page->summaryTitle()->text(), QStringLiteral("Full Refund"));
    EXPECT_EQ(page->confirmButton()->text(), QStringLiteral("Thibitisha Full Refund"));
    // click() on a disabled button does nothing, so the count cannot pass what is left.
    page->plusButton(0)->click();
    EXPECT_EQ(page->countOf(0), 3);
    // One less than what is left turns the title, the bottom line and the label from full to
    // partial.
    page->minusButton(0)->click();
    EXPECT_EQ(page->countOf(0), 2);
    EXPECT_EQ(page->summaryTitle()->text(), QStringLiteral("Partial Refund"));
    EXPECT_EQ(page->bottomLabel()->text(), QStringLiteral("Partial Refund:"));
    EXPECT_FALSE(page->allReturnedLabel(0)->isVisible());
    // Two more steps go from 2 to 0. A refund of nothing cannot be confirmed, and the count cannot
    // fall below zero.
    page->minusButton(0)->click();
    page->minusButton(0)->click();
    EXPECT_FALSE(page->confirmButton()->isEnabled());
    EXPECT_FALSE(page->minusButton(0)->isEnabled());
}

TEST_F(SalesRecordsTest, RefundReasonChipsRestockAndTrimming)
{
    signIn(QStringLiteral("owner-1"));
    auto sugar = goods(QStringLiteral("Sukari"), 1000, 20);
    const QString order = sell({OrderItem{sugar, 2, std::nullopt}}, fixedNow);
    auto* page = openPage(new RefundPage(context, saleOf(order)));
    // The page starts with the first reason chosen and the goods going back to stock.
    EXPECT_TRUE(page->reasonChip(0)->isChecked());
    EXPECT_TRUE(page->restockSwitch()->isChecked());
    // The damaged chip does two things: it fills in the reason and turns restocking off. The next
    // chip turns it on again, and the switch can still overrule either.
    page->reasonChip(1)->click();
    EXPECT_FALSE(page->restock());
    EXPECT_EQ(page->reasonField()->text(), RefundPage::kDamaged);
    page->reasonChip(2)->click();
    EXPECT_TRUE(page->restock());
    page->restockSwitch()->click();
    EXPECT_FALSE(page->restock());
    // Typing the damaged words changes the reason only.
    page->reasonField()->clear();
    // Restocking is off at this point and the typed words leave it so. The blanks at both ends
    // stay in the field and are cut off when the refund is recorded.
    QTest::keyClicks(page->reasonField(), QStringLiteral("  Bidhaa iliharibika  "));
    EXPECT_EQ(page->reason(), QStringLiteral("  Bidhaa iliharibika  "));
    // On and off once more, to show that the switch still answers while the damaged words stand in
    // the field.
    page->restockSwitch()->click();
    EXPECT_TRUE(page->restock());
    page->restockSwitch()->click();
    EXPECT_EQ(page->restockLine()->text(),
        QStringLiteral("Bidhaa ni mbovu — haitarudi stock, itahesabiwa kama hasara"));
    keepScreenshot(window.get(), QStringLiteral("refund_page.png"));
    page->confirmButton()->click();
    settleUi();
    EXPECT_TRUE(window->findChildren<QLabel*>().size() > 0);
    // The dialog's text is looked for among the visible labels of the window; hidden ones do not
    // count.
    bool dialogLine = false;
    for (QLabel* l : window->findChildren<QLabel*>()) {
        dialogLine |= l->isVisible()
            && l->text().contains(QStringLiteral("Bidhaa hazitarudi stock — zitahesabiwa kama hasara."));
    }
    EXPECT_TRUE(dialogLine);
    answerDialog(QStringLiteral("Thibitisha"));
    // The newest refund comes first in the ledger, here and for the second refund below.
    EXPECT_EQ(device->ledger->refunds().first().reason, QStringLiteral("Bidhaa iliharibika"));
    // 20 - 2 sold and none returned to stock: the goods are counted as a loss.
    EXPECT_EQ(byId(sugar->id)->stock, 18);
    EXPECT_EQ(
        lastToast(), QStringLiteral("Refund ya 2,000 TZS imefanyika — bidhaa zimehesabiwa kama hasara"));

    // A blank reason.
    const QString second = sell({OrderItem{sugar, 1, std::nullopt}}, fixedNow);
    auto* again = openPage(new RefundPage(context, saleOf(second)));
    // Emptied first, as a new page comes with a reason filled in. Blanks alone count as no reason
    // and are recorded as "Hakuna sababu".
    again->reasonField()->clear();
    QTest::keyClicks(again->reasonField(), QStringLiteral("   "));
    again->confirmButton()->click();
    answerDialog(QStringLiteral("Thibitisha"));
    EXPECT_EQ(device->ledger->refunds().first().reason, QStringLiteral("Hakuna sababu"));
    EXPECT_EQ(lastToast(), QStringLiteral("Refund ya 1,000 TZS imefanyika — stock imerudishwa"));
}

TEST_F(SalesRecordsTest, DiscountedSaleReturnedWholeBooksExactlyTheRest)
{
    signIn(QStringLiteral("owner-1"));
    auto sugar = goods(QStringLiteral("Sukari"), 3000, 20);
    // One product on two lines at two prices, counted apart.
    const QString order = sell({OrderItem{sugar, 2, std::nullopt}, OrderItem{sugar, 1, 2500}}, fixedNow,
        QStringLiteral("Mama Neema"), true, 500);
    auto* page = openPage(new RefundPage(context, saleOf(order)));
    EXPECT_EQ(page->countOf(0), 2);
    EXPECT_EQ(page->countOf(1), 1);
    // 2 × 3,000 + 2,500 = 8,500, less the discount of 500.
    EXPECT_EQ(page->quote().amount, 8000);
    // The line shows its full price even though the sale carries a discount.
    EXPECT_EQ(page->lineRefundLabel(1)->text(), QStringLiteral("2,500 TZS"));
    // Taking one off the second line must leave the first alone: the counts belong to lines and
    // not to the product both of them share.
    page->minusButton(1)->click();
    EXPECT_EQ(page->countOf(0), 2);
    EXPECT_EQ(page->countOf(1), 0);
    page->plusButton(1)->click();
    page->confirmButton()->click();
    answerDialog(QStringLiteral("Thibitisha"));
    EXPECT_TRUE(saleOf(order).isRefunded);
    EXPECT_EQ(saleOf(order).refundAmount, 8000);
    // All three units are back in stock, from both lines.
    EXPECT_EQ(byId(sugar->id)->stock, 20);
    // The refund page was pushed straight onto the home page, so closing it after the refund leads
    // there.
    EXPECT_EQ(root->currentPage()->objectName(), QStringLiteral("home"));
}

TEST_F(SalesRecordsTest, RefundRefusedOrWithdrawnRecordsNothing)
{
    const SellerPermissions may
        = SellerPermissions::none().copyWith({.canRecordSales = true, .canRefund = true});
    signIn(QStringLiteral("seller_1"), seller(may));
    auto sugar = goods(QStringLiteral("Sukari"), 1000, 20);
    const QString order = sell({OrderItem{sugar, 2, std::nullopt}}, fixedNow, QStringLiteral("Juma"));
    auto* page = openPage(new RefundPage(context, saleOf(order)));
    // The right is withdrawn while the dialog is open.
    page->confirmButton()->click();
    // Brings the dialog up before the right is taken away, so the refusal has to come at the
    // confirmation and not at the button.
    settleUi();
    ASSERT_TRUE(
        test::ownerSetsRights(*cloud, *auth, QStringLiteral("seller_1"), may.copyWith({.canRefund = false})));
    answerDialog(QStringLiteral("Thibitisha"));
    EXPECT_TRUE(device->ledger->refunds().isEmpty());
    EXPECT_EQ(lastToast(), QStringLiteral("Huna ruhusa ya kufanya hivi"));
    // A refused refund leaves the page open, and the second half uses it again.
    EXPECT_EQ(root->currentPage(), page);

    // The sale deleted meanwhile.
    ASSERT_TRUE(test::ownerSetsRights(*cloud, *auth, QStringLiteral("seller_1"), may));
    // The right is back by now, so the missing order is the one reason left to refuse. The page
    // still holds its own copy of the sale and can therefore ask.
    device->ledger->cancelOrder(order);
    page->confirmButton()->click();
    answerDialog(QStringLiteral("Thibitisha"));
    EXPECT_TRUE(device->ledger->refunds().isEmpty());
    EXPECT_EQ(lastToast(), QStringLiteral("Refund haikufanyika — order imefutwa au haina cha kurudisha"));
    EXPECT_EQ(root->currentPage(), page);
}

// ---- invoice -------------------------------------------------------------------------

TEST_F(SalesRecordsTest, InvoiceCardTexts)
{
    signIn(QStringLiteral("owner-1"));
    auto sugar = goods(QStringLiteral("Sukari"), 1500, 20);
    auto cut = service(QStringLiteral("Kunyoa"), 2000);
    // 2 × 1,500 + 2 × 2,000 = 7,000, less 500 gives the 6,500 expected on the card.
    const QString order = sell({OrderItem{sugar, 2, std::nullopt}, OrderItem{cut, 2, std::nullopt}},
        *DateTime::local(2026, 3, 5, 9, 7), QStringLiteral("Mama Neema"), true, 500);
    ScopedPosStore box;
    // Set before the page is opened, as its print button names the width.
    PosSettings::setReceiptMm(58);
    auto* page = openPage(new InvoicePage(context, saleOf(order), QStringLiteral("Duka la Neema"),
        QStringLiteral("+255 712 345 678"), QString()));
    const QStringList texts = page->cardTexts();
    // The shop's name is put in capitals and the time padded to 09:07. Goods carry their unit, "2
    // PCS", while the service shows a bare "2".
    for (const QString& expected : {QStringLiteral("DUKA LA NEEMA"), QStringLiteral("Tel: +255 712 345 678"),
             QStringLiteral("5/3/2026  09:07"), QStringLiteral("@1,500 /="), QStringLiteral("2 PCS"),
             QStringLiteral("2"), QStringLiteral("JUMLA KUBWA:"), QStringLiteral("Tshs 6,500 /="),
             QStringLiteral("Punguzo:"), QStringLiteral("- Tshs 500 /="), QStringLiteral("Njia:"),
             QStringLiteral("Pesa Taslimu"), QStringLiteral("★  Asante na Karibu Tena!  ★")}) {
        EXPECT_TRUE(texts.contains(expected)) << expected.toStdString();
    }
    // Without a customer the labels are left out as well, not printed with nothing after them.
    EXPECT_FALSE(texts.contains(QStringLiteral("Mteja:")));
    EXPECT_FALSE(texts.contains(QStringLiteral("Simu:")));
    EXPECT_EQ(page->printButton()->text(), QStringLiteral("Chapisha risiti (58mm)"));
    keepScreenshot(window.get(), QStringLiteral("invoice.png"));
    PosSettings::setReceiptMm(80);
    auto* wide = openPage(new InvoicePage(context, saleOf(order), QString(), QString(), QString()));
    EXPECT_EQ(wide->printButton()->text(), QStringLiteral("Chapisha risiti (80mm)"));
}

struct PrintCase
{
    const char* name;
    QString savedPrinter;
    bool printerRefuses;
    QStringList jobs; // "%1" is the order number
};

TEST_F(SalesRecordsTest, InvoicePrintsOnThePrinterElseThroughTheDialog)
{
    signIn(QStringLiteral("owner-1"));
    auto sugar = goods(QStringLiteral("Sukari"), 1500, 20);
    const QString order = sell({OrderItem{sugar, 2, std::nullopt}}, fixedNow);
    // A job the printer refuses is still noted by the fake, so the last row expects two entries:
    // the attempt on the printer, then the dialog.
    const PrintCase cases[] = {
        {"no saved printer: the dialog", QString(), false, {QStringLiteral("dialog: %1")}},
        {"the saved printer takes it", QStringLiteral("Epson"), false, {QStringLiteral("Epson: %1")}},
        {"the saved printer refuses: the dialog", QStringLiteral("Epson"), true,
            {QStringLiteral("Epson: %1"), QStringLiteral("dialog: %1")}},
    };
    for (const PrintCase& c : cases) {
        ScopedPosStore box;
        PosSettings::setPrinterName(c.savedPrinter);
        FakePrinting printing;
        printing.refuseDocuments = c.printerRefuses;
        platform::PluginRegistry registry;
        registry.printing = &printing;
        // The context just points at this local object. It is set back to null at the end of the
        // round, after the page is closed, as the registry does not outlive the round.
        context.platform = &registry;
        auto* page = openPage(new InvoicePage(context, saleOf(order), QString(), QString(), QString()));
        page->printButton()->click();
        settleUi();
        QStringList expected;
        for (const QString& job : c.jobs) {
            // Puts the order number in place of %1.
            expected << job.arg(order);
        }
        EXPECT_EQ(printing.jobs, expected) << c.name;

        // "Pakua PDF" always asks the dialog, at the receipt's own page size.
        printing.jobs.clear();
        // Even with a printer saved, this goes to the dialog and leaves the printer alone.
        page->pdfButton()->click();
        settleUi();
        EXPECT_EQ(printing.jobs, QStringList{QStringLiteral("dialog: ") + order}) << c.name;
        ASSERT_FALSE(printing.pageSizes.isEmpty());
        // The width is in points, 72 to the inch: 80 × 72 / 25.4 is about 226.8, and one point
        // either way is allowed. No receipt width is set in this round's store.
        EXPECT_NEAR(printing.pageSizes.last().width(), 80 * 72 / 25.4, 1.0) << c.name;
        root->popToFirst();
        settleUi();
        context.platform = nullptr;
    }
}

struct ShareCase
{
    const char* name;
    QString chosen; // under a temporary folder; "" cancels the save dialog
    bool saved;
    QString toast;
};

TEST_F(SalesRecordsTest, InvoiceSharesThePdfUnderTheOrderNumber)
{
    signIn(QStringLiteral("owner-1"));
    auto sugar = goods(QStringLiteral("Sukari"), 1500, 20);
    const QString order = sell({OrderItem{sugar, 2, std::nullopt}}, fixedNow);
    // The temporary copy goes to the app's cache folder: keep it out of the user's.
    QTemporaryDir cache;
    // Kept to be restored at the end. qgetenv gives a null array for a variable that is not set,
    // which differs from one set to nothing.
    const QByteArray oldCache = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", cache.path().toUtf8());
    // The failing row stands last, so its toast cannot be mistaken for one from the rows that
    // expect none.
    const ShareCase cases[] = {
        {"saved where chosen", QStringLiteral("risiti.pdf"), true, QString()},
        {"save dialog cancelled", QString(), false, QString()},
        {"the chosen folder is missing", QStringLiteral("hakuna/risiti.pdf"), false,
            QStringLiteral("Imeshindwa kushiriki risiti")},
    };
    ScopedPosStore box;
    for (const ShareCase& c : cases) {
        QTemporaryDir chosen;
        FakeFiles files;
        if (!c.chosen.isEmpty()) {
            // Left unset for an empty name, which is how the fake plays a cancelled dialog.
            files.answer = chosen.filePath(c.chosen);
        }
        platform::PluginRegistry registry;
        registry.fileSelector = &files;
        context.platform = &registry;
        auto* page = openPage(new InvoicePage(context, saleOf(order), QStringLiteral("Duka la Neema"),
            QStringLiteral("+255 712 345 678"), QString()));
        // Runs the share to its end before anything is checked, since it goes on as a coroutine.
        QCoro::waitFor(page->share());
        settleUi();
        EXPECT_EQ(files.suggested, QStringList{order + QStringLiteral(".pdf")}) << c.name;
        QFile saved(chosen.filePath(c.chosen));
        // The name is tested first, because filePath() of an empty name is the folder itself. A
        // PDF starts with "%PDF-", so five bytes tell a real document from an empty or broken
        // file.
        EXPECT_EQ(!c.chosen.isEmpty() && saved.open(QIODevice::ReadOnly) && saved.read(5) == "%PDF-", c.saved)
            << c.name;
        EXPECT_EQ(lastToast(), c.toast) << c.name;
        root->popToFirst();
        settleUi();
        context.platform = nullptr;
    }
    // A variable that was not set is removed again; setting it to an empty value would not be the
    // same.
    if (oldCache.isNull()) {
        qunsetenv("XDG_CACHE_HOME");
    } else {
        qputenv("XDG_CACHE_HOME", oldCache);
    }
}

// ---- screenshots ---------------------------------------------------------------------

TEST_F(SalesRecordsTest, HistoryScreenshots)
{
    signIn(QStringLiteral("owner-1"));
    auto sugar = goods(QStringLiteral("Sukari"), 3000, 50);
    auto rice = goods(QStringLiteral("Mchele"), 2000, 50);
    sell({OrderItem{sugar, 2, std::nullopt}}, fixedNow);
    // 20 and 40 minutes after 09:30 is still the same day, so all three sales are listed under
    // today.
    sell({OrderItem{rice, 3, std::nullopt}}, fixedNow.add(std::chrono::minutes(20)), QStringLiteral("Juma"),
        false, 0, QStringLiteral("Bi Asha"));
    sell({OrderItem{rice, 1, std::nullopt}, OrderItem{sugar, 1, std::nullopt}},
        fixedNow.add(std::chrono::minutes(40)));
    window->resize(800, 700);
    settleUi();
    openHistory();
    EXPECT_EQ(history->model()->rowCount(), 3);
    // A page that failed to draw would be nearly one colour; more than four means something is on
    // it.
    EXPECT_GT(distinctColours(window->grab().toImage()), 4);
    keepScreenshot(window.get(), QStringLiteral("history_narrow_800x700.png"));
    root->popToFirst();
    window->resize(1366, 768);
    // Chosen before the hub is made, so it opens with the history in front.
    sales::DesktopSalesHub::view().set(sales::SalesHubView::kHistory);
    auto* hub = openPage(new sales::DesktopSalesHub(context, nullptr, fakes.devices()));
    auto* pane = qobject_cast<SalesPage*>(hub->historyPane());
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->model()->rowCount(), 3);
    EXPECT_FALSE(pane->sellButton()->isVisible());
    keepScreenshot(window.get(), QStringLiteral("history_hub_1366x768.png"));
    // Put back by hand: this fixture, unlike the hub's own, does not reset the shared choice.
    sales::DesktopSalesHub::view().set(sales::SalesHubView::kPointOfSale);
}

TEST_F(SalesRecordsTest, DetailShowsTheSalesNoteAsTyped)
{
    signIn(QStringLiteral("owner-1"));
    auto sugar = goods(QStringLiteral("Sukari"), 3000, 50);
    // A note holding markup: a label that took it for rich text would show something other than
    // what was typed.
    const QString note = markupText(QStringLiteral("maelezo"));
    ASSERT_TRUE(device->ledger->recordOrder(std::nullopt, std::nullopt, fixedNow, 0,
        {OrderItem{sugar, 1, std::nullopt}}, note, true, QStringLiteral("cash"),
        QStringLiteral("Mama Neema")));
    auto* page = openPage(new OrderDetailPage(context, *device->ledger->lastRecordedSale()));
    expectShownAsTyped(page, note, "sale note");
}

} // namespace
} // namespace tendaro::test
