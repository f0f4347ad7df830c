// The expenses tab, the add-expense sheet and the expense detail page on a
// real ledger with real widgets.
#include "credit_refund_day.h"
#include "expenses_test_support.h"
#include "support/overlay_typing.h"
#include "support/till_accounts.h"

#include "core/theme/colors.h"
#include "core/widgets/date_picker.h"
#include "features/analytics/add_expense_sheet.h"
#include "features/analytics/date_chips.h"
#include "features/analytics/expense_detail_page.h"
#include "features/analytics/expense_history.h"
#include "features/analytics/summary_card.h"
#include "models/value_limits.h"
#include "support/long_names.h"
#include "support/screenshots.h"
#include "widgets/chips.h"

#include <QAction>
#include <QCalendarWidget>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>

#include <limits>

using namespace tendaro;
using namespace tendaro::analytics;
using namespace tendaro::test;

namespace {

// Fixture with the steps the tests share: reading a list as ids, opening the add sheet through its
// button, closing a sheet left open, and pushing a detail page on the root navigator. The helpers
// run settleUi after acting, so a test can look at the screen as soon as they return. Routes
// opened here stay on the navigator until the test pops them; a loop that opens a page per case
// has to pop it before the next round.
class ExpensesTabTest : public ExpensesTest
{
protected:
    // Keeps the order of the list, so a comparison with an expected QStringList checks the sorting
    // as well as the membership.
    static QStringList ids(const QList<ExpensePtr>& list)
    {
        QStringList out;
        for (const auto& e : list) {
            out << e->id;
        }
        return out;
    }
    // Day labels in the order of the model's rows; rows that are not headers are skipped, so an
    // expense's own label cannot slip into the comparison.
    static QStringList headers(const MatumiziTab* tab)
    {
        QStringList out;
        for (const auto& row : tab->history()->historyModel()->rows()) {
            if (row.header) {
                out << row.label;
            }
        }
        return out;
    }
    // Goes through the add button as a user would, then searches the whole window for a sheet. The
    // result is null when none opened, and a sheet left over from an earlier step could be found
    // instead, so close that one first.
    AddExpenseSheet* openSheet(MatumiziTab* tab)
    {
        tab->addButton()->click();
        settleUi();
        return window->findChild<AddExpenseSheet*>();
    }
    // Closes the route first and then hides the snack bar, so that the message of one refused save
    // is not still up when the next case reads snack().
    void closeSheet(AddExpenseSheet* sheet)
    {
        ui::closeRoute(sheet);
        settleUi();
        ui::hideCurrentSnackBar(window.get());
        settleUi();
    }
    // The entry at the front of the ledger's list, or null when the list is empty. The front is
    // the one recorded last, not the one with the latest date: SavedExpenseFields records an
    // expense dated 2 March after one dated 10 March and finds it here. The pointer is borrowed
    // from the ledger's shared entry, so read it before that entry is deleted.
    const Expense* newest() const
    {
        const auto& all = device->ledger->expenses();
        return all.isEmpty() ? nullptr : all.front().get();
    }
    // The page is given the expense directly, so the expense need not be in the ledger;
    // DeleteButtonFollowsTheRights shows ones that were not recorded. Pushed without a transition,
    // so the page is in place once the UI has settled.
    ExpenseDetailPage* openDetail(const Expense& e)
    {
        auto* page = new ExpenseDetailPage(context, e);
        auto task = root->push(page, ui::RouteSettings{QString(), ui::RouteTransition::None});
        Q_UNUSED(task);
        settleUi();
        return page;
    }
};

} // namespace

// ---- the "Wiki Hii" chip --------------------------------------------------------------

TEST_F(ExpensesTabTest, AnExpenseTheDiskCannotHoldKeepsTheSheetOpen)
{
    MatumiziTab* tab = openTab();
    AddExpenseSheet* sheet = openSheet(tab);
    ASSERT_NE(sheet, nullptr);
    sheet->chooseCategory(QStringLiteral("Umeme"));
    QTest::keyClicks(sheet->amountField(), QStringLiteral("4500"));
    // Filled after the sheet is open and typed in, so the save is the step that meets the full
    // disk.
    disk->fill();
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    settleUi();
    // A storage failure is told in a toast, whereas the sheet's own refusals in SaveChecksInOrder
    // come as a snack bar.
    EXPECT_EQ(lastToast(), BusinessState::storageErrorText());
    EXPECT_TRUE(device->ledger->expenses().isEmpty());
    // Compared by pointer: a sheet that closed and was replaced by a new one would fail here, even
    // with the same text in it.
    ASSERT_EQ(window->findChild<AddExpenseSheet*>(), sheet) << "what was typed stays";
    EXPECT_EQ(sheet->amountField()->text(), QStringLiteral("4500"));
    EXPECT_TRUE(sheet->saveButton()->isEnabled());

    disk->free();
    // Pressed again without retyping or choosing anew, which works only if the failed save left
    // both the category and the amount in the sheet and the button usable.
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    settleUi();
    ASSERT_EQ(device->ledger->expenses().size(), 1);
    EXPECT_EQ(lastToast(), QStringLiteral("Matumizi ya Umeme yamehifadhiwa"));
}

// A new category the full disk refused: the dialog says so and keeps the
// name typed; once there is room the next press stores and picks it.
TEST_F(ExpensesTabTest, ANewCategoryTheDiskRefusedStaysTypedInItsDialog)
{
    MatumiziTab* tab = openTab();
    AddExpenseSheet* sheet = openSheet(tab);
    QTest::mouseClick(sheet->categoryRow(), Qt::LeftButton);
    settleUi();
    QWidget* categories = overlay("expenseCategorySheet");
    ASSERT_NE(categories, nullptr);
    QTest::mouseClick(
        categories->findChild<QAbstractButton*>(QStringLiteral("addCategoryOption")), Qt::LeftButton);
    settleUi();
    auto* field = window->findChild<QLineEdit*>(QStringLiteral("expenseCategoryName"));
    ASSERT_NE(field, nullptr);
    QTest::keyClicks(field, QStringLiteral("Dawa"));
    const auto before = device->ledger->expenseCategories().size();
    // Looked up afresh for each press rather than kept in a pointer, so a dialog that closed by
    // mistake shows up as null in the assertion and not as a click on a destroyed button.
    const auto saveButton
        = [this] { return window->findChild<QAbstractButton*>(QStringLiteral("expenseCategorySave")); };
    disk->fill();
    // Two presses, because the second shows that the first failure left the dialog able to try
    // again and to report again.
    for (int press = 1; press <= 2; ++press) {
        SCOPED_TRACE(press);
        const qsizetype shown = toasts().size();
        ASSERT_NE(saveButton(), nullptr) << "the dialog stays";
        QTest::mouseClick(saveButton(), Qt::LeftButton);
        settleUi();
        // The text is the same both times, so lastToast() alone could not tell a new toast from
        // the previous one; the count must go up by one per press.
        EXPECT_EQ(toasts().size(), shown + 1);
        EXPECT_EQ(lastToast(), BusinessState::storageErrorText());
        ASSERT_EQ(window->findChild<QLineEdit*>(QStringLiteral("expenseCategoryName")), field);
        EXPECT_EQ(field->text(), QStringLiteral("Dawa"));
        EXPECT_EQ(device->ledger->expenseCategories().size(), before);
    }
    disk->free();
    QTest::mouseClick(saveButton(), Qt::LeftButton);
    settleUi();
    // Exactly one "Dawa" after three presses: the two refused ones left nothing behind that the
    // third would double.
    EXPECT_EQ(device->ledger->expenseCategories().count(QStringLiteral("Dawa")), 1);
    EXPECT_EQ(sheet->category(), std::optional<QString>(QStringLiteral("Dawa")));
}

// 9 March 2026 is a Monday. The week filter keeps what is dated from that day's 00:00 on and has
// no upper end, so the expense of 20 March shows even when today is the 15th. The day filter, in
// contrast, takes today's date alone.
TEST_F(ExpensesTabTest, WeekChipStartsOnMondayMidnight)
{
    expense(QStringLiteral("mon"), QStringLiteral("Umeme"), 100, at(2026, 3, 9));
    // The last half second of Sunday: as close below the week's start as "mon", dated exactly
    // 00:00, is upon it. Together they pin the border, which belongs to the week.
    expense(QStringLiteral("sun-late"), QStringLiteral("Umeme"), 100, at(2026, 3, 8, 23, 59, 59, 500));
    expense(QStringLiteral("future"), QStringLiteral("Umeme"), 100, at(2026, 3, 20, 8));
    struct Case
    {
        const char* what;
        DateTime now;
        DateFilter filter;
        QStringList kept;
    };
    const Case cases[] = {
        {"Sunday keeps from the Monday six days before", at(2026, 3, 15, 18), DateFilter::wiki,
            {QStringLiteral("future"), QStringLiteral("mon")}},
        {"Monday from 00:00", at(2026, 3, 9, 0, 0, 1), DateFilter::wiki,
            {QStringLiteral("future"), QStringLiteral("mon")}},
        {"a future date is not today", at(2026, 3, 9, 12), DateFilter::leo, {QStringLiteral("mon")}},
        {"the future day itself is today", at(2026, 3, 20, 7), DateFilter::leo, {QStringLiteral("future")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The clock is set before the tab is opened, so that the chips work from this case's day
        // from the start.
        setNow(c.now);
        MatumiziTab* tab = openTab();
        tab->dateChips()->chip(c.filter)->click();
        settleUi();
        EXPECT_EQ(ids(tab->filtered()), c.kept);
        // Takes the tab away again, so the next case opens a new one with no chip left chosen from
        // this one.
        root->pop();
        settleUi();
    }
}

// ---- search and groups ----------------------------------------------------------------

TEST_F(ExpensesTabTest, SearchGroupsAndCategoryTotals)
{
    // Makes expense "d" today's and "c" yesterday's, which is what the labels "Leo" and "Jana"
    // below rest on.
    setNow(at(2025, 10, 10, 12));
    expense(
        QStringLiteral("a"), QStringLiteral("Chakula"), 15000, at(2025, 9, 30, 8), QStringLiteral("Admin"));
    expense(QStringLiteral("b"), QStringLiteral("chakula"), 2000, at(2025, 10, 1, 9), QStringLiteral("Juma"),
        QStringLiteral("chai ya saa 5"));
    expense(QStringLiteral("c"), QStringLiteral("Umeme"), 3000, at(2025, 10, 9, 10), QStringLiteral("Admin"));
    expense(
        QStringLiteral("d"), QStringLiteral("Usafiri"), 2000, at(2025, 10, 10, 7, 5), QStringLiteral("Juma"));
    MatumiziTab* tab = openTab();
    // A newly opened tab shows a narrower range, which would leave out "a" from 30 September; the
    // search cases need the four entries to choose from.
    tab->dateChips()->chip(DateFilter::yote)->click();
    settleUi();
    // The ledger keeps the newest first.
    struct Case
    {
        QString query;
        QStringList found;
    };
    // Search looks at the recorder, the note and the amount, without regard to case or outer
    // blanks. "5" finds "b" by its note "chai ya saa 5" and "a" by its 15000, but not "c" or "d",
    // although their dates lie in 2025: dates are not searched. The amount is matched as plain
    // digits, so "150" finds 15000 while "15,0", a piece of the grouped form, finds nothing.
    const Case cases[] = {
        {QString(), {QStringLiteral("d"), QStringLiteral("c"), QStringLiteral("b"), QStringLiteral("a")}},
        {QStringLiteral("admin"), {QStringLiteral("c"), QStringLiteral("a")}},
        {QStringLiteral("  ADMIN "), {QStringLiteral("c"), QStringLiteral("a")}},
        {QStringLiteral("5"), {QStringLiteral("b"), QStringLiteral("a")}},
        {QStringLiteral("150"), {QStringLiteral("a")}},
        {QStringLiteral("15,0"), {}},
    };
    for (const Case& c : cases) {
        tab->searchField()->setText(c.query);
        EXPECT_EQ(ids(tab->filtered()), c.found) << c.query.toStdString();
        EXPECT_EQ(tab->searchText(), c.query.trimmed());
        // Follows the raw text and not the trimmed one used for the search: whatever stands in the
        // field can be cleared.
        EXPECT_EQ(tab->clearAction()->isVisible(), !c.query.isEmpty());
    }
    tab->clearAction()->trigger();
    EXPECT_TRUE(tab->searchText().isEmpty());
    EXPECT_TRUE(tab->searchField()->text().isEmpty());

    // Newest day first across the month's end; 10 October above 9 October.
    EXPECT_EQ(headers(tab),
        (QStringList{QStringLiteral("Leo"), QStringLiteral("Jana"), QStringLiteral("1/10/2025"),
            QStringLiteral("30/9/2025")}));
    const auto& rows = tab->history()->historyModel()->rows();
    // Row 0 is the header of 10 October; its sum is that day's one expense, "d" with 2000.
    EXPECT_EQ(rows[0].sum, 2000);

    // Exact names: "Chakula" and "chakula" are two rows; equal totals keep
    // the order of first appearance.
    std::vector<std::pair<QString, qint64>> totals;
    // Totals come largest first. "Usafiri" and "chakula" both have 2000, and the list runs d, c,
    // b, a, so "Usafiri" (d) is met before "chakula" (b) and stays ahead of it.
    for (const auto& t : tab->totals()) {
        totals.emplace_back(t.name, t.total);
    }
    const std::vector<std::pair<QString, qint64>> expected
        = {{QStringLiteral("Chakula"), 15000}, {QStringLiteral("Umeme"), 3000},
            {QStringLiteral("Usafiri"), 2000}, {QStringLiteral("chakula"), 2000}};
    EXPECT_EQ(totals, expected);
    const auto bars = tab->categorySection()->findChildren<QWidget*>(QStringLiteral("categoryBar"));
    ASSERT_EQ(bars.size(), 4);
    // A bar's share is measured against the largest total, not against the sum of them: 15000 /
    // 15000 fills the bar, and 2000 / 15000 gives about 0.13.
    EXPECT_DOUBLE_EQ(bars.front()->property("share").toDouble(), 1.0);
    EXPECT_DOUBLE_EQ(bars.back()->property("share").toDouble(), 2000.0 / 15000.0);

    // Nothing found: the empty card, no category section.
    tab->searchField()->setText(QStringLiteral("hakuna kitu"));
    EXPECT_TRUE(tab->emptyCard()->isVisible());
    EXPECT_FALSE(tab->categorySection()->isVisible());
    EXPECT_FALSE(tab->history()->isVisible());
}

// Expenses stored earlier may hold any 64-bit amount: a day's sum and a
// category's total are held at the figure limit, never wrapped round.
TEST(ExpenseSums, StoredAmountsNearTheSixtyFourBitEdgeAreHeldAtTheLimit)
{
    // One such amount still fits in a qint64, but two added together do not, nor do two of the
    // negated value. Each of the first two days below holds such a pair, so plain addition would
    // overflow on both sides.
    constexpr qint64 kTop = std::numeric_limits<qint64>::max() - 10;
    const auto spent = [](const char* id, const char* category, qint64 amount, int day) {
        return std::make_shared<Expense>(Expense{.id = QString::fromLatin1(id),
            .category = QString::fromLatin1(category),
            .amount = amount,
            .date = *DateTime::local(2025, 10, day, 9)});
    };
    const QList<ExpensePtr> expenses{spent("a", "Kodi", kTop, 9), spent("b", "Kodi", kTop, 9),
        spent("c", "Marekebisho", -kTop, 8), spent("d", "Marekebisho", -kTop, 8),
        spent("e", "Umeme", 3000, 7), spent("f", "Umeme", 2000, 7)};
    // The days come out as 9, 8 and 7 October, in the order the list has them.
    const std::vector<DayGroup> days = groupByDay(expenses);
    ASSERT_EQ(days.size(), 3u);
    EXPECT_EQ(days[0].sum, kFigureLimit);
    EXPECT_EQ(days[1].sum, -kFigureLimit);
    // 3000 + 2000: a sum far from the limit is left as it is.
    EXPECT_EQ(days[2].sum, 5000);
    const std::vector<CategoryTotal> totals = categoryTotals(expenses);
    ASSERT_EQ(totals.size(), 3u);
    EXPECT_EQ(totals[0].name, QStringLiteral("Kodi"));
    EXPECT_EQ(totals[0].total, kFigureLimit);
    EXPECT_EQ(totals[1].name, QStringLiteral("Umeme"));
    EXPECT_EQ(totals[1].total, 5000);
    // "Marekebisho" comes last because the order is by signed total, from the limit through 5000
    // down to the negative limit, and not by size regardless of sign.
    EXPECT_EQ(totals[2].total, -kFigureLimit);
}

TEST_F(ExpensesTabTest, ATapOpensTheExpense)
{
    expense(QStringLiteral("x"), QStringLiteral("Umeme"), 7000, at(2026, 3, 10, 8, 15));
    MatumiziTab* tab = openTab();
    ExpenseHistoryView* list = tab->history();
    // Row 0 is the day's header and row 1 the expense, hence rowRect(1) for the click below.
    ASSERT_EQ(list->historyModel()->rows().size(), 2u);
    // Scrolled into view first, so that the row lies in the visible part of the tab when it is
    // clicked.
    tab->scrollArea()->ensureWidgetVisible(list);
    // Sent to the viewport because a scrolling view receives its mouse events there, and the row's
    // rectangle is used in those coordinates.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->rowRect(1).center());
    settleUi();
    auto* page = qobject_cast<ExpenseDetailPage*>(root->currentPage());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->expense().id, QStringLiteral("x"));
    EXPECT_EQ(page->rowValue(QStringLiteral("Muda")), QStringLiteral("08:15"));
}

// ---- cards ----------------------------------------------------------------------------

TEST_F(ExpensesTabTest, CardsCountTheShopAndFollowTheDay)
{
    expense(
        QStringLiteral("own"), QStringLiteral("Chakula"), 1000, at(2026, 3, 10, 8), QStringLiteral("Juma"));
    expense(QStringLiteral("other"), QStringLiteral("Umeme"), 1500, at(2026, 3, 10, 7));
    expense(QStringLiteral("secret"), QStringLiteral("Kodi ya Pango"), 4000, at(2026, 3, 10, 6),
        QStringLiteral("Mama Neema"), std::nullopt, true);
    expense(QStringLiteral("march"), QStringLiteral("Bando"), 500, at(2026, 3, 2, 6));

    // A seller who sees only his own: the line, his own in the list, the
    // shop's non-private totals on the cards, no result card.
    signIn(Who::seller, SellerPermissions::none().copyWith({.canRecordExpenses = true}));
    MatumiziTab* tab = openTab();
    EXPECT_TRUE(tab->ownOnlyLine()->isVisible());
    EXPECT_EQ(ids(tab->filtered()), QStringList{QStringLiteral("own")});
    // 1,000 + 1,500 for the day. The private 4,000 is left out for a seller, while the other
    // person's 1,500 counts although it is not in his list.
    EXPECT_EQ(tab->todayCard()->value(), QStringLiteral("2,500 TZS"));
    // The same 2,500 and the 500 of 2 March.
    EXPECT_EQ(tab->monthCard()->value(), QStringLiteral("3,000 TZS"));
    EXPECT_FALSE(tab->resultCard()->isVisible());
    EXPECT_TRUE(tab->addButton()->isVisible());
    root->pop();
    settleUi();

    // A seller with only the report right: no add button.
    signIn(Who::seller, SellerPermissions::none().copyWith({.canViewExpenseReport = true}));
    // Opened again after signing in with other rights; the earlier pointer belonged to the page
    // just popped and must not be used any more.
    tab = openTab();
    EXPECT_FALSE(tab->addButton()->isVisible());
    root->pop();
    settleUi();

    // The owner counts the private one; a loss today.
    signIn(Who::owner);
    tab = openTab();
    EXPECT_FALSE(tab->ownOnlyLine()->isVisible());
    // 2,500 as the seller saw it and the private 4,000.
    EXPECT_EQ(tab->todayCard()->value(), QStringLiteral("6,500 TZS"));
    // The order is that of recording, last one first: "secret" leads although its time, 06:00, is
    // the earliest of the three. "march" is missing because a new tab does not reach back to 2
    // March.
    EXPECT_EQ(ids(tab->filtered()),
        (QStringList{QStringLiteral("secret"), QStringLiteral("other"), QStringLiteral("own")}));
    ASSERT_TRUE(tab->resultCard()->isVisible());
    EXPECT_EQ(tab->resultTitle()->text(), QStringLiteral("Hasara ya Leo"));
    // Nothing was sold, so the result is 0 - 6,500. The amount carries a minus sign in addition to
    // the title that calls it a loss.
    EXPECT_EQ(tab->resultAmount()->text(), QStringLiteral("-6,500 TZS"));
    EXPECT_EQ(tab->salesLine()->text(), QStringLiteral("Mauzo: 0"));
    EXPECT_EQ(tab->expensesLine()->text(), QStringLiteral("Matumizi: 6,500"));
    EXPECT_FALSE(tab->lossLine()->isVisible());
    // Narrow: red for a loss.
    EXPECT_EQ(tab->resultCard()->property("fill").toUInt(), ui::color::kRed);

    // Past midnight "Leo" starts again.
    setNow(at(2026, 3, 11, 0, 1));
    // The test moves the clock by hand and then asks for the day check itself, instead of waiting
    // for something to notice that midnight has passed.
    tab->recheckDay();
    settleUi();
    EXPECT_EQ(tab->todayCard()->value(), QStringLiteral("0 TZS"));
    EXPECT_TRUE(tab->filtered().isEmpty());
    // No sales and no expenses give a result of 0, which counts as profit: the title and the green
    // fill change only below zero.
    EXPECT_EQ(tab->resultTitle()->text(), QStringLiteral("Faida Halisi ya Leo"));
    EXPECT_EQ(tab->resultCard()->property("fill").toUInt(), ui::color::kMoneyGreen);
}

// The result card starts from the money received, less what was paid back, and then takes off the
// cost of the goods the customer kept and the day's expenses: 36,762 - 26,300 = 10,462, and 10,462
// - 2,400 = 8,062. A refund that was missed would make the profit too high.
TEST_F(ExpensesTabTest, TheResultTakesOffMoneyPaidBackOnASalePaidThroughTheDebts)
{
    const DateTime morning = at(2026, 3, 10, 8);
    // The day's booking tells whether it went through; without this check a failed booking would
    // show up later as a puzzling wrong amount.
    ASSERT_TRUE(
        bookCreditRefundDay(*device->ledger, morning, QStringLiteral("Mama Neema"), QStringLiteral("Juma"))
            .booked);
    expense(QStringLiteral("u"), QStringLiteral("Umeme"), 2400, morning);
    MatumiziTab* tab = openTab();
    ASSERT_TRUE(tab->resultCard()->isVisible());
    EXPECT_EQ(tab->resultTitle()->text(), QStringLiteral("Faida Halisi ya Leo"));
    // 36,762 in, 26,300 for the goods kept, 2,400 spent.
    EXPECT_EQ(tab->resultAmount()->text(), QStringLiteral("8,062 TZS"));
}

// With no sales the result is the expense with its sign turned, and the thousands are grouped
// behind the minus sign just as in a positive amount.
TEST_F(ExpensesTabTest, ALossOfTwoAndAHalfThousand)
{
    expense(QStringLiteral("l"), QStringLiteral("Usafi"), 2500, at(2026, 3, 10, 8));
    MatumiziTab* tab = openTab();
    EXPECT_EQ(tab->resultTitle()->text(), QStringLiteral("Hasara ya Leo"));
    EXPECT_EQ(tab->resultAmount()->text(), QStringLiteral("-2,500 TZS"));
}

// A ledger change while the tab is hidden sets the stale mark and leaves the list as it was; the
// list is built again when the tab is shown. The expense therefore has to be recorded between
// hide() and show().
TEST_F(ExpensesTabTest, HiddenItOnlyMarksItselfStale)
{
    MatumiziTab* tab = openTab();
    tab->hide();
    expense(QStringLiteral("h"), QStringLiteral("Usafi"), 900, at(2026, 3, 10, 8));
    EXPECT_TRUE(tab->isStale());
    // filtered() returns the list as last built. It does not refresh a stale tab on being read, so
    // the new expense is still missing here.
    EXPECT_TRUE(tab->filtered().isEmpty());
    tab->show();
    settleUi();
    EXPECT_FALSE(tab->isStale());
    // The mark is cleared and the list caught up by showing the tab alone; no chip or search had
    // to be touched.
    EXPECT_EQ(ids(tab->filtered()), QStringList{QStringLiteral("h")});
}

// ---- the add-expense sheet ------------------------------------------------------------

TEST_F(ExpensesTabTest, SaveChecksInOrder)
{
    MatumiziTab* tab = openTab();
    struct Case
    {
        const char* what;
        // Whether the test picks "Umeme" before typing the amount.
        bool category;
        QString typed;
        QString error; // empty: saved
        qint64 saved;
    };
    // The category is checked before the amount: "nothing" fails on both and reports the category.
    // Twenty digits do not fit in 64 bits and must end as a bad amount, not as a wrapped number.
    // The largest amount accepted is 999,999,999,999; one more is refused. In "5a0" the letter
    // never enters the field, which leaves 50.
    const Case cases[] = {
        {"nothing", false, QString(), AddExpenseSheet::noCategoryText(), 0},
        {"no category", false, QStringLiteral("500"), AddExpenseSheet::noCategoryText(), 0},
        {"zero", true, QStringLiteral("0"), AddExpenseSheet::badAmountText(), 0},
        {"zeros", true, QStringLiteral("000"), AddExpenseSheet::badAmountText(), 0},
        {"empty", true, QString(), AddExpenseSheet::badAmountText(), 0},
        {"twenty digits", true, QStringLiteral("12345678901234567890"), AddExpenseSheet::badAmountText(), 0},
        {"largest amount", true, QStringLiteral("999999999999"), QString(), 999'999'999'999},
        {"above the largest", true, QStringLiteral("1000000000000"), AddExpenseSheet::badAmountText(), 0},
        {"letters refused as typed", true, QStringLiteral("5a0"), QString(), 50},
        {"leading zero", true, QStringLiteral("0500"), QString(), 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Taken anew for each case, since the tab and the ledger are shared by the loop and the
        // saved cases add up.
        const auto before = device->ledger->expenses().size();
        AddExpenseSheet* sheet = openSheet(tab);
        ASSERT_NE(sheet, nullptr);
        // The amount is ready for typing as soon as the sheet has opened, without a click on it.
        EXPECT_TRUE(sheet->amountField()->hasFocus());
        if (c.category) {
            sheet->chooseCategory(QStringLiteral("Umeme"));
        }
        QTest::keyClicks(sheet->amountField(), c.typed);
        QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
        settleUi();
        if (c.error.isEmpty()) {
            ASSERT_EQ(device->ledger->expenses().size(), before + 1);
            EXPECT_EQ(newest()->amount, c.saved);
            EXPECT_EQ(lastToast(), QStringLiteral("Matumizi ya Umeme yamehifadhiwa"));
            // A successful save closes the sheet by itself, so this branch has nothing to close.
            EXPECT_EQ(window->findChild<AddExpenseSheet*>(), nullptr);
        } else {
            EXPECT_EQ(snack(), c.error);
            EXPECT_EQ(device->ledger->expenses().size(), before);
            // A refused save leaves the sheet open. Without this the next openSheet() could return
            // this one, with its old text and category.
            closeSheet(sheet);
        }
    }
}

// Three saves in turn, by the owner with the fields filled, by the owner with a picked day and a
// blank note, and by a seller. They show which values the sheet takes from the form and which from
// the clock and the account signed in.
TEST_F(ExpensesTabTest, SavedExpenseFields)
{
    MatumiziTab* tab = openTab();
    // A hidden note is kept; the owner's private switch; no day picked: now.
    AddExpenseSheet* sheet = openSheet(tab);
    // Not null for the owner; the seller at the end of the test gets no such switch.
    ASSERT_NE(sheet->privateSwitch(), nullptr);
    sheet->chooseCategory(QStringLiteral("Chakula"));
    QTest::keyClicks(sheet->amountField(), QStringLiteral("1200"));
    QTest::mouseClick(sheet->noteToggle(), Qt::LeftButton);
    ASSERT_TRUE(sheet->noteField()->isVisible());
    QTest::keyClicks(sheet->noteField(), QStringLiteral("  chai na mandazi  "));
    // Folding the note away hides the field but keeps its text, which is saved below with the
    // outer blanks removed.
    QTest::mouseClick(sheet->noteToggle(), Qt::LeftButton);
    EXPECT_FALSE(sheet->noteField()->isVisible());
    sheet->privateSwitch()->click();
    EXPECT_EQ(sheet->dateText()->text(), QStringLiteral("10/3/2026"));
    // Set while the sheet is already open. The saved date is 09:45, so with no day picked the time
    // is read on saving and not when the sheet was opened.
    setNow(at(2026, 3, 10, 9, 45));
    // A double click records one expense.
    QTest::mouseDClick(sheet->saveButton(), Qt::LeftButton);
    // Comes before settleUi, straight after the double click, so the sheet is asked to save again
    // after it has already done so. The ledger must still hold one expense.
    sheet->save();
    settleUi();
    ASSERT_EQ(device->ledger->expenses().size(), 1);
    const Expense* e = newest();
    EXPECT_EQ(e->note, std::optional<QString>(QStringLiteral("chai na mandazi")));
    EXPECT_TRUE(e->isPrivate);
    EXPECT_EQ(e->date, at(2026, 3, 10, 9, 45));
    EXPECT_EQ(e->recordedBy, QStringLiteral("Mama Neema"));
    // The id is the time of saving in milliseconds since the epoch, written in decimal.
    EXPECT_EQ(e->id, QString::number(at(2026, 3, 10, 9, 45).millisecondsSinceEpoch()));

    // A picked day: 00:00 of it; a blank note is none.
    setNow(at(2026, 3, 10, 10));
    sheet = openSheet(tab);
    sheet->chooseCategory(QStringLiteral("Usafiri"));
    QTest::keyClicks(sheet->amountField(), QStringLiteral("300"));
    // Opens the note directly instead of through its toggle; the toggle was covered with the first
    // expense.
    sheet->setNoteOpen(true);
    QTest::keyClicks(sheet->noteField(), QStringLiteral("   "));
    QTest::mouseClick(sheet->dateRow(), Qt::LeftButton);
    settleUi();
    auto* picker = window->findChild<ui::DatePickerPanel*>();
    ASSERT_NE(picker, nullptr);
    // Days can be picked from 1 January 2020 up to today by the manual clock, so a future day is
    // out of reach.
    EXPECT_EQ(picker->calendar()->minimumDate(), QDate(2020, 1, 1));
    EXPECT_EQ(picker->calendar()->maximumDate(), QDate(2026, 3, 10));
    // Selecting a date in the calendar does not finish the choice; the confirm button below does.
    picker->calendar()->setSelectedDate(QDate(2026, 3, 2));
    picker->confirmButton()->click();
    settleUi();
    EXPECT_EQ(sheet->dateText()->text(), QStringLiteral("2/3/2026"));
    sheet->save();
    settleUi();
    e = newest();
    // A picked day is stored as its midnight and the clock's 10:00 is not mixed in. Although it is
    // dated before the first expense, it is the front entry because it was recorded later.
    EXPECT_EQ(e->date, at(2026, 3, 2));
    EXPECT_FALSE(e->note.has_value());
    // The switch set for the first expense does not carry over: a newly opened sheet starts as not
    // private.
    EXPECT_FALSE(e->isPrivate);

    // A seller: no switch, never private, recorded under his name.
    signIn(Who::seller, SellerPermissions::none().copyWith({.canRecordExpenses = true}));
    // The open tab was built for the owner, so it is popped and a new one opened for the seller.
    root->pop();
    settleUi();
    tab = openTab();
    sheet = openSheet(tab);
    EXPECT_EQ(sheet->privateSwitch(), nullptr);
    sheet->chooseCategory(QStringLiteral("Bando"));
    QTest::keyClicks(sheet->amountField(), QStringLiteral("1000"));
    sheet->save();
    settleUi();
    EXPECT_FALSE(newest()->isPrivate);
    EXPECT_EQ(newest()->recordedBy, QStringLiteral("Juma"));
}

// A name typed in the dialog is trimmed before use. One that exists already is not added a second
// time but is still chosen, and a blank one is refused while the dialog stays open.
TEST_F(ExpensesTabTest, CategorySheetAndNewCategory)
{
    MatumiziTab* tab = openTab();
    AddExpenseSheet* sheet = openSheet(tab);
    // The assertions inside return from the lambda alone. After a failure there the test goes on
    // with the next statement, so the first reported failure is the one to look at.
    const auto addDawa = [&](const QString& typed) {
        QTest::mouseClick(sheet->categoryRow(), Qt::LeftButton);
        settleUi();
        QWidget* categories = overlay("expenseCategorySheet");
        ASSERT_NE(categories, nullptr);
        auto* add = categories->findChild<QAbstractButton*>(QStringLiteral("addCategoryOption"));
        ASSERT_NE(add, nullptr);
        add->click();
        settleUi();
        auto* field = window->findChild<QLineEdit*>(QStringLiteral("expenseCategoryName"));
        ASSERT_NE(field, nullptr);
        QTest::keyClicks(field, typed);
        window->findChild<QAbstractButton*>(QStringLiteral("expenseCategorySave"))->click();
        settleUi();
    };
    addDawa(QStringLiteral("Dawa"));
    addDawa(QStringLiteral(" Dawa "));
    EXPECT_EQ(device->ledger->expenseCategories().count(QStringLiteral("Dawa")), 1);
    EXPECT_EQ(sheet->category(), std::optional<QString>(QStringLiteral("Dawa")));
    EXPECT_EQ(sheet->categoryText()->text(), QStringLiteral("Dawa"));
    // Blanks only: refused in the dialog; nothing added, the choice stays.
    const auto count = device->ledger->expenseCategories().size();
    // The lambda returns with the dialog still open, because blanks are refused; the Cancel click
    // further down is what closes it.
    addDawa(QStringLiteral("   "));
    auto* refused = window->findChild<QLabel*>(QStringLiteral("textFieldError"));
    ASSERT_NE(refused, nullptr);
    EXPECT_TRUE(refused->isVisible());
    window->findChild<QAbstractButton*>(QStringLiteral("expenseCategoryCancel"))->click();
    settleUi();
    // The label is gone with its dialog, which also shows that Cancel closed it.
    EXPECT_EQ(window->findChild<QLabel*>(QStringLiteral("textFieldError")), nullptr);
    EXPECT_EQ(device->ledger->expenseCategories().size(), count);
    EXPECT_EQ(sheet->category(), std::optional<QString>(QStringLiteral("Dawa")));

    // A stored category picked from the sheet.
    QTest::mouseClick(sheet->categoryRow(), Qt::LeftButton);
    settleUi();
    QWidget* categories = overlay("expenseCategorySheet");
    ASSERT_NE(categories, nullptr);
    // The options share one object name, so the right one is told by its accessible name. The loop
    // runs on after the click over pointers gathered beforehand, which is why settleUi stands
    // behind the loop and not inside it.
    for (auto* option : categories->findChildren<QAbstractButton*>(QStringLiteral("categoryOption"))) {
        if (option->accessibleName() == QStringLiteral("Umeme")) {
            option->click();
        }
    }
    settleUi();
    EXPECT_EQ(sheet->category(), std::optional<QString>(QStringLiteral("Umeme")));
    // The look-up ignores case: a name in capitals still gets its icon.
    EXPECT_EQ(categoryIcon(QStringLiteral("KODI YA PANGO")), QStringLiteral("house"));
    EXPECT_EQ(categoryColor(QStringLiteral("Dawa")), ui::color::kNavy);
}

// Keys typed by a person go to the focus widget, once each sheet or dialog
// has risen with its real animation.
TEST_F(ExpensesTabTest, NewCategoryAndAmountAreTypedAndEnterSavesThem)
{
    MatumiziTab* tab = openTab();
    // Turns the real animations on until the end of the test. It stands after openTab(), so the
    // tab itself still opens at once and only the overlays that follow have to be waited for.
    ui::ScopedInstantAnimations animations(false);
    QTest::mouseClick(tab->addButton(), Qt::LeftButton);
    // Keys go to whatever has the focus, so typing before the sheet has finished rising could miss
    // it.
    ASSERT_TRUE(waitForOverlayOpened(window.get()));
    auto* sheet = window->findChild<AddExpenseSheet*>();
    ASSERT_NE(sheet, nullptr);
    // Enter in the sheet acts as the save button: with nothing chosen it brings the message about
    // the category.
    pressInFocus(Qt::Key_Return);
    EXPECT_EQ(snack(), AddExpenseSheet::noCategoryText());

    QTest::mouseClick(sheet->categoryRow(), Qt::LeftButton);
    // Two waits in a row: the first until this overlay exists, the second until the opening has
    // finished. The same pair is used for the dialog below.
    ASSERT_TRUE(waitWithTimers([this] { return overlay("expenseCategorySheet") != nullptr; }));
    ASSERT_TRUE(waitForOverlayOpened(window.get()));
    auto* add
        = overlay("expenseCategorySheet")->findChild<QAbstractButton*>(QStringLiteral("addCategoryOption"));
    ASSERT_NE(add, nullptr);
    QTest::mouseClick(add, Qt::LeftButton);
    ASSERT_TRUE(waitWithTimers([this] { return overlay("expenseCategoryDialog") != nullptr; }));
    ASSERT_TRUE(waitForOverlayOpened(window.get()));
    // A blank name is refused in the dialog, which stays.
    const auto before = device->ledger->expenseCategories().size();
    pressInFocus(Qt::Key_Return);
    QWidget* dialog = overlay("expenseCategoryDialog");
    ASSERT_NE(dialog, nullptr);
    auto* error = dialog->findChild<QLabel*>(QStringLiteral("textFieldError"));
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(error->text(), QStringLiteral("Weka jina la aina"));
    // The window stays at 800 x 700 after the loop, so the typing below runs with the dialog open
    // in the smaller window.
    for (const QSize size : {QSize(1366, 768), QSize(800, 700)}) {
        window->resize(size);
        settleUi();
        EXPECT_TRUE(keepScreenshot(window.get(),
            QStringLiteral("expense_category_blank_%1x%2.png").arg(size.width()).arg(size.height())));
    }
    // Nothing is clicked first: the refused Enter and the two resizes must have left the focus in
    // the name field.
    ASSERT_NO_FATAL_FAILURE(typeAndEnter(window.get(), QStringLiteral("Dawa")));
    EXPECT_EQ(device->ledger->expenseCategories().size(), before + 1);
    // A new category is added at the end of the list.
    EXPECT_EQ(device->ledger->expenseCategories().last(), QStringLiteral("Dawa"));
    EXPECT_EQ(sheet->category(), std::optional<QString>(QStringLiteral("Dawa")));

    // Back on the sheet the amount has the focus again.
    ASSERT_NO_FATAL_FAILURE(typeAndEnter(window.get(), QStringLiteral("1500")));
    ASSERT_EQ(device->ledger->expenses().size(), 1);
    EXPECT_EQ(newest()->amount, 1500);
    EXPECT_EQ(newest()->category, QStringLiteral("Dawa"));
}

// ---- the detail page ------------------------------------------------------------------

TEST_F(ExpensesTabTest, DeleteButtonFollowsTheRights)
{
    // copyWith changes the right named and keeps the others, so this seller may delete his own
    // expenses and nothing more.
    const SellerPermissions own = SellerPermissions::none().copyWith({.canDeleteOwnExpenses = true});
    struct Case
    {
        const char* what;
        SellerPermissions rights;
        QString recorder;
        DateTime date;
        bool shown;
    };
    // Today is 10 March. The button needs the recorder to be the seller signed in, compared
    // without regard to case or outer blanks, and the date to be today's unless the right for
    // back-dated ones is given as well. "  jUMA " of today passes; "Juma" of 9 March passes only
    // with both rights.
    const Case cases[] = {
        {"own of today", own, QStringLiteral("Juma"), at(2026, 3, 10, 8), true},
        {"own of yesterday, no back-dated right", own, QStringLiteral("Juma"), at(2026, 3, 9, 20), false},
        {"own of yesterday with it", own.copyWith({.canDeleteBackdatedExpenses = true}),
            QStringLiteral("Juma"), at(2026, 3, 9, 20), true},
        {"case and blanks differ", own, QStringLiteral("  jUMA "), at(2026, 3, 10, 8), true},
        {"someone else's", own, QStringLiteral("Mama Neema"), at(2026, 3, 10, 8), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Signed in before the page is made, since the page works out the button from the rights
        // of the current account.
        signIn(Who::seller, c.rights);
        ExpenseDetailPage* page = openDetail(Expense{.id = QStringLiteral("e"),
            .category = QStringLiteral("Chakula"),
            .amount = 100,
            .date = c.date,
            .recordedBy = c.recorder,
            .note = std::nullopt,
            .isPrivate = false});
        EXPECT_EQ(page->deleteButton()->isVisible(), c.shown);
        root->pop();
        settleUi();
    }
}

// Opens a recorded expense, checks its rows, and then answers the delete question both ways.
// Cancelling must leave the ledger and the page as they were, because the second round uses the
// same page.
TEST_F(ExpensesTabTest, DetailRowsAndDeletion)
{
    expense(QStringLiteral("big"), QStringLiteral("Mishahara"), 15000, at(2026, 3, 5, 7, 5),
        QStringLiteral("Mama Neema"), QString());
    ExpenseDetailPage* page = openDetail(*newest());
    EXPECT_EQ(page->amountLabel()->text(), QStringLiteral("15,000 TZS"));
    // Compared in order. There is no "Maelezo" row here; RightWithdrawnBeforeFutaDeletesNothing
    // shows it for an expense that has a note.
    EXPECT_EQ(page->rowLabels(),
        (QStringList{QStringLiteral("Aina ya Matumizi"), QStringLiteral("Tarehe"), QStringLiteral("Muda"),
            QStringLiteral("Kiasi"), QStringLiteral("Aliyerekodi")}));
    EXPECT_EQ(page->rowValue(QStringLiteral("Tarehe")), QStringLiteral("5/3/2026"));
    EXPECT_EQ(page->rowValue(QStringLiteral("Muda")), QStringLiteral("07:05"));
    // The question writes the amount as plain digits, 15000, unlike the label at the top with its
    // 15,000.
    EXPECT_EQ(page->deleteQuestion(),
        QStringLiteral("Una uhakika unataka kufuta matumizi ya Mishahara ya 15000 TZS?"));
    ASSERT_TRUE(page->deleteButton()->isVisible());

    // "Ghairi": nothing happens.
    page->deleteButton()->click();
    settleUi();
    answer(QStringLiteral("Ghairi"));
    EXPECT_EQ(device->ledger->expenses().size(), 1);
    EXPECT_EQ(root->currentPage(), page);

    page->deleteButton()->click();
    settleUi();
    answer(QStringLiteral("Futa"));
    EXPECT_TRUE(device->ledger->expenses().isEmpty());
    // The pointer is compared and not followed, as the page may already be gone once the deletion
    // has closed it.
    EXPECT_NE(root->currentPage(), page);
    EXPECT_EQ(lastToast(), QStringLiteral("Matumizi ya Mishahara yamefutwa"));
}

// The rights are looked at again when "Futa" is answered. The button was visible when it was
// pressed, so a check made at that moment alone would let the deletion through after the owner had
// withdrawn the right.
TEST_F(ExpensesTabTest, RightWithdrawnBeforeFutaDeletesNothing)
{
    const SellerPermissions own = SellerPermissions::none().copyWith({.canDeleteOwnExpenses = true});
    signIn(Who::seller, own);
    expense(QStringLiteral("mine"), QStringLiteral("Usafi"), 800, at(2026, 3, 10, 8), QStringLiteral("Juma"),
        QStringLiteral("sabuni"));
    ExpenseDetailPage* page = openDetail(*newest());
    EXPECT_EQ(page->rowValue(QStringLiteral("Maelezo")), QStringLiteral("sabuni"));
    page->deleteButton()->click();
    settleUi();
    // Happens while the question is open: that gap between asking and answering is the point of
    // the test. Asserted, because with the right still in place the deletion would be correct.
    ASSERT_TRUE(test::ownerSetsRights(*cloud, *auth, QStringLiteral("seller-1"), SellerPermissions::none()));
    answer(QStringLiteral("Futa"));
    EXPECT_EQ(device->ledger->expenses().size(), 1);
    // The page stays open on the expense that is still there, now without its delete button.
    EXPECT_EQ(root->currentPage(), page);
    EXPECT_EQ(lastToast(), ExpenseDetailPage::refusedText());
    EXPECT_FALSE(page->deleteButton()->isVisible());
}

// ---- pictures -------------------------------------------------------------------------

TEST_F(ExpensesTabTest, Screenshots)
{
    expense(QStringLiteral("1"), QStringLiteral("Chakula"), 12000, at(2026, 3, 10, 8, 5),
        QStringLiteral("Mama Neema"), QStringLiteral("Chakula cha wafanyakazi"));
    expense(
        QStringLiteral("2"), QStringLiteral("Umeme"), 25000, at(2026, 3, 10, 7, 30), QStringLiteral("Juma"));
    expense(
        QStringLiteral("3"), QStringLiteral("Usafiri"), 3500, at(2026, 3, 9, 18, 0), QStringLiteral("Juma"));
    expense(QStringLiteral("4"), QStringLiteral("Dawa"), 4200, at(2026, 3, 3, 12, 0));
    AnalyticsPage* page = openAnalytics(1366, 768);
    // The month brings in the expenses of 9 and 3 March, so the picture shows several days and
    // categories.
    page->expensesTab()->dateChips()->chip(DateFilter::mwezi)->click();
    settleUi();
    // A blank or unpainted window has very few colours; this catches an empty picture before it is
    // kept.
    EXPECT_GT(distinctColours(window->grab().toImage()), 10);
    EXPECT_TRUE(keepScreenshot(window.get(), QStringLiteral("analytics-owner-1366x768.png")));
    root->pop();
    settleUi();

    signIn(Who::seller, SellerPermissions::none().copyWith({.canRecordExpenses = true}));
    MatumiziTab* tab = openTab(800);
    window->resize(800, 700);
    settleUi();
    tab->dateChips()->chip(DateFilter::yote)->click();
    settleUi();
    EXPECT_TRUE(keepScreenshot(window.get(), QStringLiteral("analytics-seller-800x700.png")));

    AddExpenseSheet* sheet = openSheet(tab);
    ASSERT_NE(sheet, nullptr);
    QTest::keyClicks(sheet->amountField(), QStringLiteral("5000"));
    EXPECT_TRUE(keepScreenshot(window.get(), QStringLiteral("analytics-sheet-800x700.png")));
    // Opened on top of the add sheet without closing it, so the last picture shows both layers.
    QTest::mouseClick(sheet->categoryRow(), Qt::LeftButton);
    settleUi();
    EXPECT_TRUE(keepScreenshot(window.get(), QStringLiteral("analytics-category-sheet-800x700.png")));
}

// ---- long names -----------------------------------------------------------------------

TEST_F(ExpensesTabTest, ALongCategoryIsCutAndNothingLeavesTheWindow)
{
    const QString name = longName(QStringLiteral("Matengenezo"));
    expense(QStringLiteral("1"), name, 12000, at(2026, 3, 10, 8, 5));
    for (const QSize size : {QSize(1366, 768), QSize(800, 700)}) {
        SCOPED_TRACE(size.width());
        const QString tag = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
        AnalyticsPage* page = openAnalytics(size.width(), size.height());
        MatumiziTab* tab = page->expensesTab();
        expectFitsWindow(window.get(), page, {tab->addButton()}, "expenses tab");
        expectNameElided(tab->categorySection(), name, "category totals");
        EXPECT_TRUE(keepScreenshot(window.get(), QStringLiteral("long-expense-tab-%1.png").arg(tag)));

        AddExpenseSheet* sheet = openSheet(tab);
        ASSERT_NE(sheet, nullptr);
        sheet->chooseCategory(name);
        settleUi();
        // Parts that must stay usable beside a long name: the save button, the amount, the title,
        // the currency and the private switch.
        QList<QWidget*> keep{sheet->saveButton(), sheet->amountField()};
        for (QLabel* label : sheet->findChildren<QLabel*>()) {
            if (label->text() == QStringLiteral("Rekodi Matumizi")
                || label->text() == QStringLiteral("TZS")) {
                keep << label;
            }
        }
        keep << sheet->findChild<QWidget*>(QStringLiteral("privateSwitch"));
        // Two from the list above, two labels found by their text and the switch. If a label's
        // text were changed, the loop would drop it silently and the fit check would pass without
        // it; the count notices.
        EXPECT_EQ(keep.size(), 5);
        expectFitsWindow(window.get(), sheet, keep, "add-expense sheet");
        expectNameElided(sheet->categoryRow(), name, "sheet's category row");
        EXPECT_TRUE(keepScreenshot(window.get(), QStringLiteral("long-expense-sheet-%1.png").arg(tag)));
        // The sheet was not saved, so it has to be closed before the detail page is pushed over
        // the tab.
        closeSheet(sheet);

        ExpenseDetailPage* detail = openDetail(*newest());
        expectFitsWindow(window.get(), detail, {detail->findChild<QWidget*>(QStringLiteral("deleteExpense"))},
            "detail page");
        expectNameElided(detail, name, "detail page");
        EXPECT_TRUE(keepScreenshot(window.get(), QStringLiteral("long-expense-detail-%1.png").arg(tag)));
        // Two routes are open, the detail page over the analytics page. Both go, so the next size
        // starts from the same place.
        root->pop();
        root->pop();
        settleUi();
    }
}

// The long name stands in the question itself and must not push the two buttons out of the window.
// Escape then has to count as "Ghairi": the question goes, the expense and its page stay.
TEST_F(ExpensesTabTest, ALongCategoryKeepsTheDeleteQuestionsButtonsAndEscapeAnswersGhairi)
{
    const QString name = longName(QStringLiteral("Matengenezo"));
    expense(QStringLiteral("1"), name, 12000, at(2026, 3, 10, 8, 5));
    for (const QSize size : {QSize(1366, 768), QSize(800, 700)}) {
        SCOPED_TRACE(size.width());
        openAnalytics(size.width(), size.height());
        ExpenseDetailPage* detail = openDetail(*newest());
        detail->deleteButton()->click();
        ASSERT_TRUE(waitForOverlayOpened(window.get()));
        QWidget* dialog = root->topContent();
        // Makes sure that the question is on top; otherwise the search for buttons below would run
        // over the detail page.
        ASSERT_NE(dialog, detail);
        QList<QWidget*> keep;
        for (QPushButton* b : dialog->findChildren<QPushButton*>()) {
            if (b->text() == QStringLiteral("Ghairi") || b->text() == QStringLiteral("Futa")) {
                keep << b;
            }
        }
        // Guards the search by text: with a button missing, the fit check would have nothing to
        // say about it.
        EXPECT_EQ(keep.size(), 2);
        expectFitsWindow(window.get(), dialog, keep, "Futa Matumizi");
        EXPECT_TRUE(keepScreenshot(window.get(),
            QStringLiteral("long-expense-delete-%1x%2.png").arg(size.width()).arg(size.height())));

        // Sent to the widget in focus, as a real key press would be, so the question must have
        // taken the focus when it opened.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        settleUi();
        EXPECT_EQ(root->topContent(), detail);
        EXPECT_EQ(device->ledger->expenses().size(), 1);
        root->pop();
        root->pop();
        settleUi();
    }
}

// Uses 999,999,999,999, the largest amount the add sheet accepts. As the one expense of today it
// appears in the day, week and month cards, in the result and in the expenses line, so a single
// entry stretches the five figures at once.
TEST_F(ExpensesTabTest, AnAmountAtTheBoundKeepsTheCardsOnOneLineAndThePaneInItsWindow)
{
    const QString amount = QStringLiteral("999,999,999,999");
    expense(QStringLiteral("1"), QStringLiteral("Kodi"), 999'999'999'999, at(2026, 3, 10, 8, 5));
    for (const QSize size : {QSize(1366, 768), QSize(800, 700)}) {
        SCOPED_TRACE(size.width());
        AnalyticsPage* page = openAnalytics(size.width(), size.height());
        MatumiziTab* tab = page->expensesTab();
        tab->dateChips()->chip(DateFilter::yote)->click();
        settleUi();
        expectFitsWindow(
            window.get(), page, {tab->addButton(), tab->searchField(), tab->resultTitle()}, "expenses tab");
        const QList<QLabel*> amounts{tab->todayCard()->valueLabel(), tab->weekCard()->valueLabel(),
            tab->monthCard()->valueLabel(), tab->resultAmount(), tab->expensesLine()};
        for (QLabel* label : amounts) {
            // The cast serves as a check too: a plain label would have no shortened text to
            // compare and might run out of its card.
            auto* shown = qobject_cast<ui::ElidedLabel*>(label);
            ASSERT_NE(shown, nullptr) << label->objectName().toStdString();
            const QString text = shown->shownText();
            // text() keeps the full amount even when less of it is drawn. Tested with contains()
            // because the labels add a sign, a currency or a word around it.
            EXPECT_TRUE(label->text().contains(amount)) << label->text().toStdString();
            // What is drawn is either the full text or a beginning of it followed by an ellipsis.
            // For "999,999,999,999 TZS" a shown "999,999,9…" passes: without its last character it
            // is the start of the full text.
            EXPECT_TRUE(text == label->text()
                || (text.endsWith(QChar(0x2026)) && label->text().startsWith(text.chopped(1))))
                << label->objectName().toStdString() << ": " << text.toStdString();
            EXPECT_LE(shown->fontMetrics().horizontalAdvance(text), shown->contentsRect().width());
            // A label as high as two lines of its font would have wrapped.
            EXPECT_LT(label->height(), 2 * label->fontMetrics().height()) << "one line";
            // Turned into window coordinates first, as a label's own position is relative to its
            // parent and says nothing about the window's edges.
            const QRect place(label->mapTo(window.get(), QPoint(0, 0)), label->size());
            EXPECT_TRUE(window->rect().contains(place)) << label->objectName().toStdString();
        }
        // Content no wider than the viewport means that the tab does not have to be scrolled
        // sideways.
        EXPECT_LE(tab->scrollArea()->widget()->width(), tab->scrollArea()->viewport()->width());
        EXPECT_TRUE(keepScreenshot(
            window.get(), QStringLiteral("expenses-bound-%1x%2.png").arg(size.width()).arg(size.height())));
        root->pop();
        settleUi();
    }
}
