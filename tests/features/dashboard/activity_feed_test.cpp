// The activity feed over a real ledger: what each viewer sees, the new-debt
// and receiver rules, the day headers and the seen mark.
#include "dashboard_test_support.h"

#include "core/widgets/navigator.h"

#include <gtest/gtest.h>

using namespace tendaro;
using namespace tendaro::dashboard;
using namespace tendaro::test;

namespace {

// The helpers build the feed anew on each call for whoever is signed in then. A test can therefore
// sell, log or change the viewer and simply ask again; lists taken earlier stay as they were.
class ActivityFeed : public DashboardTest
{
protected:
    QStringList titles() const
    {
        QStringList out;
        for (const ActivityItem& item : buildActivity(*device->ledger, auth.get())) {
            out << item.title;
        }
        return out;
    }
    // Keeps the feed's own order, newest first, so index 0 is the latest item of that kind.
    QList<ActivityItem> ofKind(ActivityKind kind) const
    {
        QList<ActivityItem> out;
        for (const ActivityItem& item : buildActivity(*device->ledger, auth.get())) {
            if (item.kind == kind) {
                out << item;
            }
        }
        return out;
    }
    // Depends on the seen mark in the store as well as on the ledger and the viewer.
    int unread() const { return activityUnreadCount(*device->ledger, auth.get(), device->store.get()); }
};

// Two at 5,000 make a debt of 10,000. The later payments of 4,000 and 6,000 settle it completely,
// yet the debt item keeps the full 10,000, because it tells what was owed at the sale and not what
// is left.
TEST_F(ActivityFeed, ACreditSaleIsANewDebtOfWhatTheCounterDidNotTakeEvenWhenPaidLater)
{
    const auto p = stocked(QStringLiteral("p1"), QStringLiteral("Sukari"), 5000);
    const QString order = sell(p, 2, at(8), QStringLiteral("Mama Neema"), false, QStringLiteral("Asha"));
    ASSERT_TRUE(device->ledger->makePartialPayment(4000, at(9), order, QStringLiteral("cash")));
    ASSERT_TRUE(device->ledger->makePartialPayment(6000, at(9, 30), order, QStringLiteral("cash")));
    const QList<ActivityItem> debts = ofKind(ActivityKind::debt);
    ASSERT_EQ(debts.size(), 1);
    EXPECT_EQ(debts[0].title, QStringLiteral("Deni jipya TZS 10,000"));
    // Customer, seller and product, in that order.
    EXPECT_EQ(debts[0].subtitle, QStringLiteral("Asha · Mama Neema · Sukari"));
    const QList<ActivityItem> payments = ofKind(ActivityKind::debtPayment);
    ASSERT_EQ(payments.size(), 2);
    // The 9:30 payment stands before the 9:00 one, though it was made second.
    EXPECT_EQ(payments[0].title, QStringLiteral("Deni limelipwa TZS 6,000"));
    EXPECT_EQ(payments[1].title, QStringLiteral("Deni limelipwa TZS 4,000"));
    // A credit sale is listed as a debt only; a second item for the same sale would count it
    // twice.
    EXPECT_TRUE(ofKind(ActivityKind::sale).isEmpty());
}

// Two at 1,500 give the 3,000 in the title. The sale is recorded without a seller's name, and the
// feed then shows "Admin" in its place.
TEST_F(ActivityFeed, APaidSaleIsANewSaleWithItsSeller)
{
    const auto p = stocked(QStringLiteral("p1"), QStringLiteral("Sukari"), 1500);
    sell(p, 2, at(8), QString());
    const QList<ActivityItem> sales = ofKind(ActivityKind::sale);
    ASSERT_EQ(sales.size(), 1);
    EXPECT_EQ(sales[0].title, QStringLiteral("Mauzo mapya TZS 3,000"));
    EXPECT_EQ(sales[0].subtitle, QStringLiteral("Admin · Sukari"));
}

TEST_F(ActivityFeed, APaymentOnAnOldSaleIsListedWithoutTheSale)
{
    const auto p = stocked(QStringLiteral("p1"), QStringLiteral("Sukari"), 5000);
    // Ten days back is outside the feed's seven days, while the payment is from today. Each is
    // judged by its own date, so comparing the whole list shows that neither a sale nor a debt
    // item slipped in beside the payment.
    const QString order = sell(p, 1, wednesday.add(-std::chrono::hours(24 * 10)),
        QStringLiteral("Mama Neema"), false, QStringLiteral("Asha"));
    ASSERT_TRUE(device->ledger->makePartialPayment(2000, at(9), order, QStringLiteral("cash")));
    EXPECT_EQ(titles(), QStringList{QStringLiteral("Deni limelipwa TZS 2,000")});
}

TEST_F(ActivityFeed, TheReceiverIsTheFirstDebtPaidEntryWithinFiveWholeMinutes)
{
    const auto p = stocked(QStringLiteral("p1"), QStringLiteral("Sukari"), 5000);
    const QString order = sell(p, 1, at(8), QStringLiteral("Mama Neema"), false, QStringLiteral("Asha"));
    const DateTime paidAt = at(9, 30);
    ASSERT_TRUE(device->ledger->makePartialPayment(2000, paidAt, order, QStringLiteral("cash")));
    struct Case
    {
        std::chrono::seconds offset;
        bool matched;
    };
    const Case cases[] = {
        {std::chrono::seconds(-359), true},
        {std::chrono::seconds(359), true},
        {std::chrono::seconds(360), false},
        {std::chrono::seconds(-360), false},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each case's entry under a name of its own, and a wrong amount that never matches.
        const QString name = QStringLiteral("Muuzaji%1").arg(n);
        // The first offset, 359 seconds before the payment, is 5 minutes 59 seconds. Cut to whole
        // minutes that is five, so the entry still names the receiver.
        logEntry(QStringLiteral("e%1").arg(n), QStringLiteral("debt_paid"), name, 2000, paidAt.add(c.offset));
        // Logged at the very moment of the payment but one shilling off, 2,001 against 2,000: the
        // amount must agree exactly, however close the time is.
        logEntry(QStringLiteral("w%1").arg(n), QStringLiteral("debt_paid"), QStringLiteral("Mwingine"), 2001,
            paidAt);
        const QList<ActivityItem> payments = ofKind(ActivityKind::debtPayment);
        ASSERT_EQ(payments.size(), 1);
        if (c.matched) {
            EXPECT_EQ(payments[0].subtitle, QStringLiteral("Asha · Sukari · amepokea ") + name)
                << c.offset.count();
            break; // a later entry can no longer win
        }
        EXPECT_EQ(payments[0].subtitle, QStringLiteral("Asha · Sukari")) << c.offset.count();
        ++n;
    }
}

// Both entries have the right amount and lie one minute from the payment, one after it and one
// before, so neither is nearer and only their place in the log can decide.
TEST_F(ActivityFeed, OfTwoMatchingEntriesTheFirstInTheLogWins)
{
    const auto p = stocked(QStringLiteral("p1"), QStringLiteral("Sukari"), 5000);
    const QString order = sell(p, 1, at(8), QStringLiteral("Mama Neema"), false, QStringLiteral("Asha"));
    ASSERT_TRUE(device->ledger->makePartialPayment(2000, at(9, 30), order, QStringLiteral("cash")));
    logEntry(QStringLiteral("a1"), QStringLiteral("debt_paid"), QStringLiteral("Juma"), 2000, at(9, 31));
    logEntry(QStringLiteral("a2"), QStringLiteral("debt_paid"), QStringLiteral("Neema"), 2000, at(9, 29));
    ASSERT_EQ(device->ledger->activityLog().size(), 2);
    // The expected name is read from the ledger's log, so the test does not depend on whether the
    // log puts the entry added last at its start or its end.
    const QString first = device->ledger->activityLog().first().value(QStringLiteral("by")).toString();
    const QList<ActivityItem> payments = ofKind(ActivityKind::debtPayment);
    ASSERT_EQ(payments.size(), 1);
    EXPECT_EQ(payments[0].subtitle, QStringLiteral("Asha · Sukari · amepokea ") + first);
}

// The log holds one entry for each case, and the same ledger is then read as the owner and as a
// seller. The debt_paid entry lies one minute from the payment and has its amount, so it supplies
// the receiver's name that the seller must not see.
TEST_F(ActivityFeed, DeletionsAndRefundsOnlyForTheTeamsWatchers)
{
    const auto p = stocked(QStringLiteral("p1"), QStringLiteral("Sukari"), 5000);
    const QString order = sell(p, 1, at(8), QStringLiteral("Juma"), false, QStringLiteral("Asha"));
    ASSERT_TRUE(device->ledger->makePartialPayment(2000, at(9, 30), order, QStringLiteral("cash")));
    logEntry(QStringLiteral("l1"), QStringLiteral("sale_deleted"), QStringLiteral("Juma"), 4500, at(7));
    // Carries an amount of 900, but the title of a deleted product shows no money.
    logEntry(QStringLiteral("l2"), QStringLiteral("product_deleted"), QStringLiteral("Juma"), 900, at(7, 5),
        QStringLiteral("Chumvi"));
    logEntry(QStringLiteral("l3"), QStringLiteral("refund"), QStringLiteral("Juma"), 1200, at(7, 10));
    // An amount of 0 is left out of the title, so this deletion reads "Mauzo yamefutwa" without
    // "TZS 0".
    logEntry(QStringLiteral("l4"), QStringLiteral("sale_deleted"), QStringLiteral("Juma"), 0, at(7, 15));
    logEntry(QStringLiteral("l5"), QStringLiteral("debt_paid"), QStringLiteral("Juma"), 2000, at(9, 31));

    const QStringList owner = titles();
    EXPECT_TRUE(owner.contains(QStringLiteral("Mauzo yamefutwa TZS 4,500")));
    EXPECT_TRUE(owner.contains(QStringLiteral("Bidhaa imefutwa")));
    EXPECT_TRUE(owner.contains(QStringLiteral("Bidhaa imerudishwa TZS 1,200")));
    EXPECT_TRUE(owner.contains(QStringLiteral("Mauzo yamefutwa")));
    // Several items are of the deleted kind, so the product's is picked by its title. The check
    // above has already shown that it is there.
    for (const ActivityItem& item : ofKind(ActivityKind::deleted)) {
        if (item.title == QStringLiteral("Bidhaa imefutwa")) {
            EXPECT_EQ(item.subtitle, QStringLiteral("Chumvi · na Juma"));
        }
    }
    EXPECT_TRUE(
        ofKind(ActivityKind::debtPayment).first().subtitle.contains(QStringLiteral(" · amepokea Juma")));

    // A seller who sees every debt but not the team's activity.
    signIn(Who::seller,
        SellerPermissions::none().copyWith({.canViewOtherSales = true, .canViewAllDebts = true}));
    EXPECT_TRUE(ofKind(ActivityKind::deleted).isEmpty());
    EXPECT_TRUE(ofKind(ActivityKind::refund).isEmpty());
    // The right to see debts keeps the payment in the list; only the receiver's name is dropped,
    // since it comes from the team's log.
    ASSERT_EQ(ofKind(ActivityKind::debtPayment).size(), 1);
    EXPECT_FALSE(ofKind(ActivityKind::debtPayment).first().subtitle.contains(QStringLiteral("amepokea")));
}

// The entry has no author and an amount of 0. Its text must come through uncut as the subtitle,
// and the item is dated by the entry, 06:40, not by the moment the feed is built.
TEST_F(ActivityFeed, ACloudRebuildIsTheOwnersWholeAndAtItsTime)
{
    const QString notice = QStringLiteral("Nakala ya wingu kwenye kompyuta hii ilikuwa imeharibika. Imewekwa "
                                          "pembeni na mpya imejengwa upya.");
    logEntry(QStringLiteral("r1"), QStringLiteral("cloud_rebuilt"), QString(), 0, at(6, 40), notice);
    const QList<ActivityItem> owner = ofKind(ActivityKind::cloudRebuilt);
    ASSERT_EQ(owner.size(), 1);
    EXPECT_EQ(owner[0].title, QStringLiteral("Nakala ya wingu imejengwa upya"));
    EXPECT_EQ(owner[0].subtitle, notice);
    EXPECT_EQ(hm(owner[0].date), QStringLiteral("06:40"));

    // Not a seller's, even one who watches the team.
    signIn(Who::seller, SellerPermissions::none().copyWith({.canViewTeamActivity = true}));
    EXPECT_TRUE(ofKind(ActivityKind::cloudRebuilt).isEmpty());
}

// The seller signed in is Juma, whose two at 1,000 give the single line of 2,000. The payment of
// 500 disappears together with Mama Neema's credit sale: a payment is shown by whose sale it
// belongs to.
TEST_F(ActivityFeed, ASellerWithoutOtherSalesSeesOnlyTheirOwnSalesAndPayments)
{
    const auto p = stocked(QStringLiteral("p1"), QStringLiteral("Sukari"), 1000);
    sell(p, 1, at(7), QStringLiteral("Mama Neema"));
    sell(p, 2, at(8), QStringLiteral("Juma"));
    const QString theirs = sell(p, 3, at(8, 30), QStringLiteral("Mama Neema"), false, QStringLiteral("Asha"));
    ASSERT_TRUE(device->ledger->makePartialPayment(500, at(9), theirs, QStringLiteral("cash")));
    signIn(Who::seller, SellerPermissions::none().copyWith({.canRecordSales = true}));
    EXPECT_EQ(titles(), QStringList{QStringLiteral("Mauzo mapya TZS 2,000")});
}

TEST_F(ActivityFeed, ExpensesAndLossesFollowTheirRights)
{
    // Stocks 20 pieces so that there is something to take the loss of 3 from.
    stocked(QStringLiteral("p1"), QStringLiteral("Sukari"), 1000, 20);
    device->ledger->addExpense(Expense{.id = QStringLiteral("x1"),
        .category = QStringLiteral("Umeme"),
        .amount = 15000,
        .date = at(8),
        .recordedBy = QStringLiteral("Mama Neema")});
    ASSERT_TRUE(device->ledger->recordStockLoss(
        QString(), QStringLiteral("p1"), 3, QStringLiteral("Imeharibika"), QStringLiteral("Mama Neema")));
    const QStringList owner = titles();
    EXPECT_TRUE(owner.contains(QStringLiteral("Matumizi TZS 15,000")));
    EXPECT_TRUE(owner.contains(QStringLiteral("Stock imeondolewa: Sukari × 3")));
    EXPECT_EQ(ofKind(ActivityKind::expense).first().subtitle, QStringLiteral("Umeme · Mama Neema"));
    // Signed in without any rights, the seller sees neither item, and the feed is empty rather
    // than reduced to bare titles.
    signIn(Who::seller);
    EXPECT_TRUE(titles().isEmpty());
}

// Five sales fall on three days: two today, one yesterday, and two on Sunday 2 March, 72 and 73
// hours back. Today and yesterday are named in words and older days by date, with no zero padding.
// Five items and three headers make the eight rows, so a header repeated for a day's second sale
// would show in the count.
TEST_F(ActivityFeed, DayHeadersComeOnceAboveEachDaysFirstItem)
{
    const auto p = stocked(QStringLiteral("p1"), QStringLiteral("Sukari"), 1000);
    sell(p, 1, at(9));
    sell(p, 1, at(8));
    sell(p, 1, wednesday.add(-std::chrono::hours(24)));
    sell(p, 1, wednesday.add(-std::chrono::hours(24 * 3)));
    sell(p, 1, wednesday.add(-std::chrono::hours(24 * 3 + 1)));
    ActivityModel model(buildActivity(*device->ledger, auth.get()), wednesday, wednesday);
    EXPECT_EQ(model.headers(),
        (QStringList{QStringLiteral("LEO"), QStringLiteral("JANA"), QStringLiteral("2/3/2025")}));
    EXPECT_EQ(model.rowCount(), 8);
    // Hours and minutes are both padded to two digits, unlike the date in the headers.
    EXPECT_EQ(hm(*DateTime::local(2025, 7, 3, 7, 5)), QStringLiteral("07:05"));
}

// Goes through the states of the mark in turn, with sales 23 and 25 hours old. With no mark the
// last 24 hours count, which takes in only the first sale. A mark 30 hours back is older than
// both, so both are new.
TEST_F(ActivityFeed, WithoutAMarkTheLastDayIsUnreadAndAnUnreadableMarkLeavesNothingUnread)
{
    const auto p = stocked(QStringLiteral("p1"), QStringLiteral("Sukari"), 1000);
    sell(p, 1, wednesday.add(-std::chrono::hours(23)));
    sell(p, 1, wednesday.add(-std::chrono::hours(25)));
    dropSeenMark();
    EXPECT_EQ(unread(), 1);
    // A text where a number of milliseconds belongs. It is not treated as a missing mark, which
    // would give 1 again.
    putSeenMark(morv::Value(std::string("jana")));
    EXPECT_EQ(unread(), 0);
    putSeenMark(morv::Value(
        static_cast<std::int64_t>(wednesday.add(-std::chrono::hours(30)).millisecondsSinceEpoch())));
    EXPECT_EQ(unread(), 2);
    markSeen(device->store.get());
    EXPECT_EQ(unread(), 0);
    // The stored mark must be a 64-bit integer. Any other type gives -1 here, so the comparison
    // fails with a readable value instead of dereferencing a null pointer.
    EXPECT_EQ(device->store->box<morv::Value>("profile")->get("activitySeenAt").getIf<std::int64_t>()
            ? *device->store->box<morv::Value>("profile")->get("activitySeenAt").getIf<std::int64_t>()
            : -1,
        wednesday.millisecondsSinceEpoch());
}

TEST_F(ActivityFeed, TheSheetListsTheItemsMarksTheNewOnesAndResetsTheCount)
{
    const auto p = stocked(QStringLiteral("p1"), QStringLiteral("Sukari"), 1000);
    sell(p, 1, at(9));
    // Thirty hours back is yesterday and, without a mark, beyond the 24 hours that count as
    // unread, so the badge shows 1 for two sales.
    sell(p, 1, wednesday.add(-std::chrono::hours(30)));
    dropSeenMark();
    auto* page = openDashboard();
    EXPECT_EQ(page->badgeText(), QStringLiteral("1"));
    QTest::mouseClick(page->bellButton(), Qt::LeftButton);
    settleUi();
    QWidget* sheet = overlay("activitySheet");
    ASSERT_NE(sheet, nullptr);
    auto* list = sheet->findChild<QListView*>(QStringLiteral("activityList"));
    ASSERT_NE(list, nullptr);
    const auto* model = qobject_cast<ActivityModel*>(list->model());
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->headers(), (QStringList{QStringLiteral("LEO"), QStringLiteral("JANA")}));
    // Headers take up rows too: row 0 is LEO, row 1 today's sale, row 2 JANA and row 3 yesterday's
    // sale.
    EXPECT_TRUE(model->index(1).data(ActivityModel::IsNewRole).toBool());
    EXPECT_FALSE(model->index(3).data(ActivityModel::IsNewRole).toBool());
    // Opening the sheet has already moved the mark to now, while the rows above still carry the
    // state from before it. Were the model to read the new mark, no row would ever show as new.
    EXPECT_EQ(unread(), 0);
    keepScreenshot(window.get(), QStringLiteral("dashboard_feed.png"));
    // The badge is read again only after the sheet is closed and the events have run. With nothing
    // unread its text is empty, not "0".
    ui::closeRoute(sheet);
    settleUi();
    EXPECT_EQ(page->badgeText(), QString());
}

// No sale or entry exists, yet the bell still opens the sheet. The notice takes the place of the
// items, and the line naming the seven days stays.
TEST_F(ActivityFeed, AnEmptyFeedShowsTheBellAndTheNotice)
{
    auto* page = openDashboard();
    QTest::mouseClick(page->bellButton(), Qt::LeftButton);
    settleUi();
    QWidget* sheet = overlay("activitySheet");
    ASSERT_NE(sheet, nullptr);
    EXPECT_NE(sheet->findChild<QLabel*>(QStringLiteral("activityEmpty")), nullptr);
    EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("activityPeriod"))->text(),
        QStringLiteral("Siku 7 zilizopita"));
    ui::closeRoute(sheet);
    settleUi();
}

} // namespace
