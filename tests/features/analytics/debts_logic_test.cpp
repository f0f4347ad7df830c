// The debts tab's rules over plain sales: visibility, open debts under the
// chips, the payment history's running rests, the count and empty texts, and
// the reminder's message and links.
#include "core/services/whatsapp_service.h"
#include "core/util/clock.h"
#include "features/analytics/debts.h"
#include "models/value_limits.h"

#include <gtest/gtest.h>

#include <limits>

namespace tendaro::test {
namespace {

using namespace analytics;

DateTime at(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    return *DateTime::local(year, month, day, hour, minute, second);
}

// Builds a sale from its figures without reconciling them: payments may add up to more or less
// than paidAmount, which the history tests rely on. What paidAmount holds beyond the payments
// counts as paid at the counter.
std::shared_ptr<SaleEntry> sale(const QString& order, qint64 amount, qint64 paidAmount, const DateTime& date,
    QList<DebtPayment> payments = {}, const QString& seller = QStringLiteral("Juma"))
{
    auto s = std::make_shared<SaleEntry>();
    s->orderNumber = order;
    s->amount = amount;
    s->paidAmount = paidAmount;
    s->date = date;
    s->payments = std::move(payments);
    s->sellerName = seller;
    // Derived here, so 1,000 paid of 1,000 sets the flag as well as leaving a remainder of 0,
    // while 999 of 1,000 does not.
    s->paid = paidAmount >= amount;
    return s;
}

DebtPayment payment(qint64 amount, const DateTime& date, const QString& method = QStringLiteral("cash"))
{
    // The first field is the date's microseconds as text, so two payments given the same date
    // would share it.
    return DebtPayment{QString::number(date.microsecondsSinceEpoch()), amount, method, date};
}

const DateTime kNow = at(2025, 3, 12, 10, 0); // a Wednesday
// Sees all sellers' sales; the name plays no part while the flag is true.
const DebtScope kAll{true, QStringLiteral("Admin")};

// Keeps the list's order, so comparing against a QStringList checks sorting as well as content.
QStringList orders(const std::vector<SalePtr>& sales)
{
    QStringList out;
    for (const auto& s : sales) {
        out << s->orderNumber;
    }
    return out;
}

TEST(DebtsHistory, ThePartsExampleListsRestsNewestFirst)
{
    // 10,000 with 7,000 paid: 2,000 at the counter, 2,000 on 1 March, 3,000 on 5 March.
    const QList<std::shared_ptr<SaleEntry>> history{sale(QStringLiteral("TDR1"), 10000, 7000, at(2025, 2, 20),
        {payment(3000, at(2025, 3, 5, 9)), payment(2000, at(2025, 3, 1, 9))})};
    // The rests run in date order, although the sale stores its newest payment first: 10,000 less
    // the 2,000 counter part less 2,000 leaves 6,000 after 1 March, and less 3,000 leaves 3,000
    // after 5 March. The rows then come out newest first.
    const std::vector<DebtTxn> rows = paymentHistory(history, kAll);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].payment.amount, 3000);
    EXPECT_EQ(rows[0].remainingAfter, 3000);
    EXPECT_EQ(rows[1].payment.amount, 2000);
    EXPECT_EQ(rows[1].remainingAfter, 6000);
    EXPECT_EQ(txnStatus(rows[0]), QStringLiteral("Baki: 3,000 TZS"));
    EXPECT_EQ(txnLine(rows[0]), QStringLiteral("Pesa Taslimu · 5/3/2025 09:00"));
}

TEST(DebtsHistory, PaymentsAbovePaidAmountStartAtZeroAndSettledShowsTheCheck)
{
    // Payments of 6,000 against a paidAmount of 4,000: the counter part is 0.
    const QList<std::shared_ptr<SaleEntry>> history{sale(QStringLiteral("TDR1"), 10000, 4000, at(2025, 3, 1),
        {payment(2000, at(2025, 3, 2)), payment(4000, at(2025, 3, 3))})};
    // 4,000 less 6,000 would make a counter part of -2,000; held at 0, the rests start from the
    // full 10,000 and go 8,000, 4,000. They follow the payments and need not match amount less
    // paidAmount, which is 6,000 here.
    const std::vector<DebtTxn> rows = paymentHistory(history, kAll);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].remainingAfter, 8000);
    EXPECT_EQ(rows[0].remainingAfter, 4000);

    const QList<std::shared_ptr<SaleEntry>> settled{
        sale(QStringLiteral("TDR2"), 5000, 5000, at(2025, 3, 1), {payment(5000, at(2025, 3, 2))})};
    const std::vector<DebtTxn> done = paymentHistory(settled, kAll);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].remainingAfter, 0);
    EXPECT_EQ(txnStatus(done[0]), QStringLiteral("Deni limekwisha ✓"));
}

TEST(DebtsHistory, RefundedSalesKeepTheirPaymentsAndChipsUseThePaymentDate)
{
    auto refunded = sale(QStringLiteral("TDR1"), 8000, 1000, at(2025, 3, 1), {payment(1000, at(2025, 3, 2))});
    // Fully refunded: its 7,000 remainder is no longer a debt, yet the 1,000 received stays in the
    // history.
    refunded->isRefunded = true;
    refunded->refundAmount = 8000;
    // Sold in January but paid at 08:00 today, so its payment is inside Leo while the sale date is
    // outside both Leo and Mwezi.
    auto old = sale(QStringLiteral("TDR2"), 9000, 2000, at(2025, 1, 5), {payment(2000, at(2025, 3, 12, 8))});
    const QList<std::shared_ptr<SaleEntry>> history{refunded, old};
    const std::vector<DebtTxn> all = paymentHistory(history, kAll);
    EXPECT_EQ(all.size(), 2u);
    // The chip is applied to finished rows, so each rest was already worked out over the sale's
    // payments and does not shift with the chip.
    const DebtHistory today = filteredHistory(all, DateFilter::leo, kNow);
    ASSERT_EQ(today.rows.size(), 1u);
    EXPECT_EQ(today.rows[0].sale->orderNumber, QStringLiteral("TDR2"));
    EXPECT_EQ(today.total, 2000);
    // The old sale's debt itself shows only under "Zote"; the refunded one never.
    EXPECT_TRUE(orders(openDebts(history, kAll, DateFilter::leo, kNow).sales).isEmpty());
    EXPECT_TRUE(orders(openDebts(history, kAll, DateFilter::mwezi, kNow).sales).isEmpty());
    EXPECT_EQ(
        orders(openDebts(history, kAll, DateFilter::yote, kNow).sales), QStringList{QStringLiteral("TDR2")});
}

// Records stored earlier may hold any 64-bit amount: the tab's totals are
// held at the figure limit, never wrapped round to a wrong sign.
TEST(DebtsSums, StoredAmountsNearTheSixtyFourBitEdgeAreHeldAtTheLimit)
{
    // One such amount fits in qint64, but adding two already passes its maximum.
    constexpr qint64 kTop = std::numeric_limits<qint64>::max() - 10;
    QList<std::shared_ptr<SaleEntry>> open;
    for (int i = 0; i < 10; ++i) {
        open.append(sale(QStringLiteral("TDR%1").arg(i), kTop, 0, at(2025, 3, 10)));
    }
    // The two payments add up to more than 64 bits can hold, and taking off the second one would
    // go below zero; both rests must still come out as 0.
    const QList<std::shared_ptr<SaleEntry>> paidTwice{sale(QStringLiteral("TDR10"), kTop, kTop,
        at(2025, 3, 1), {payment(kTop, at(2025, 3, 5, 9)), payment(kTop, at(2025, 3, 6, 9))})};
    const std::vector<DebtTxn> rows = paymentHistory(paidTwice, kAll);
    ASSERT_EQ(rows.size(), 2u);
    for (const DebtTxn& row : rows) {
        EXPECT_EQ(row.remainingAfter, 0);
    }
    // A single stored amount above kFigureLimit is capped too, not just a sum. The last row shows
    // that ordinary totals are left alone: 3,000 plus 2,000 is 5,000.
    const struct
    {
        const char* what;
        qint64 total, expected;
    } cases[] = {
        {"ten open debts", openDebts(open, kAll, DateFilter::yote, kNow).total, kFigureLimit},
        {"one open debt", openDebts(open.mid(0, 1), kAll, DateFilter::yote, kNow).total, kFigureLimit},
        {"two payments", filteredHistory(rows, DateFilter::yote, kNow).total, kFigureLimit},
        {"ordinary payments",
            filteredHistory(
                paymentHistory({sale(QStringLiteral("TDR11"), 10000, 7000, at(2025, 2, 20),
                                   {payment(3000, at(2025, 3, 5, 9)), payment(2000, at(2025, 3, 1, 9))})},
                    kAll),
                DateFilter::yote, kNow)
                .total,
            5000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.total, c.expected) << c.what;
    }
}

TEST(DebtsOpen, RemainderOfOneIsADebtAndZeroIsNot)
{
    const QList<std::shared_ptr<SaleEntry>> history{
        sale(QStringLiteral("ONE"), 1000, 999, kNow), sale(QStringLiteral("ZERO"), 1000, 1000, kNow)};
    // 1,000 less 999 leaves 1, the smallest remainder that counts; 1,000 less 1,000 leaves 0 and
    // the sale drops out.
    const OpenDebts open = openDebts(history, kAll, DateFilter::leo, kNow);
    EXPECT_EQ(orders(open.sales), QStringList{QStringLiteral("ONE")});
    EXPECT_EQ(open.total, 1);
    // Of these counts only 1 takes the singular wording; 0 uses the plural like 2.
    EXPECT_EQ(debtCountLine(1), QStringLiteral("1 order haijalipiwa kikamilifu"));
    EXPECT_EQ(debtCountLine(0), QStringLiteral("0 order hazijalipwa kikamilifu"));
    EXPECT_EQ(debtCountLine(2), QStringLiteral("2 order hazijalipwa kikamilifu"));
}

TEST(DebtsOpen, WeekStartsOnMondayMidnight)
{
    struct Case
    {
        DateTime now;
        DateTime date;
        bool listed;
    };
    // The first two pairs of rows lie one second apart, on the two sides of the Monday that opens
    // now's week. The 20 March row falls in the week after now and still passes, because the chip
    // has no upper end.
    const Case cases[] = {
        {at(2025, 3, 10, 9), at(2025, 3, 10, 0, 0, 0), true}, // Monday: from its own 00:00
        {at(2025, 3, 10, 9), at(2025, 3, 9, 23, 59, 59), false},
        {at(2025, 3, 16, 20), at(2025, 3, 10, 0, 0, 0), true}, // Sunday: from the Monday before
        {at(2025, 3, 16, 20), at(2025, 3, 9, 23, 59, 59), false},
        {at(2025, 3, 12, 9), at(2025, 3, 20), true}, // later than now still passes
    };
    for (const Case& c : cases) {
        const QList<std::shared_ptr<SaleEntry>> history{sale(QStringLiteral("S"), 1000, 0, c.date)};
        EXPECT_EQ(openDebts(history, kAll, DateFilter::wiki, c.now).sales.size(), c.listed ? 1u : 0u)
            << c.date.toIso8601String().toStdString();
    }
}

TEST(DebtsOpen, EmptyTextsPerChip)
{
    EXPECT_EQ(emptyDebtsTitle(DateFilter::leo), QStringLiteral("Hakuna madeni leo"));
    EXPECT_EQ(emptyDebtsTitle(DateFilter::wiki), QStringLiteral("Hakuna madeni wiki hii"));
    EXPECT_EQ(emptyDebtsTitle(DateFilter::mwezi), QStringLiteral("Hakuna madeni mwezi huu"));
    EXPECT_EQ(emptyDebtsTitle(DateFilter::yote), QStringLiteral("Hakuna madeni! 🎉"));
    EXPECT_EQ(emptyDebtsLine(DateFilter::yote), QStringLiteral("Mauzo yote yameshalipwa"));
    // The three narrower chips share a hint towards Zote, since older debts may be hidden there;
    // Zote has no date limit, hence its own line.
    for (DateFilter f : {DateFilter::leo, DateFilter::wiki, DateFilter::mwezi}) {
        EXPECT_EQ(emptyDebtsLine(f), QStringLiteral("Bofya \"Zote\" kuona madeni yote yaliyopo"));
    }
}

TEST(DebtsOpen, ARestrictedSellerSeesOnlyHisExactName)
{
    const QList<std::shared_ptr<SaleEntry>> history{
        sale(QStringLiteral("EXACT"), 1000, 0, kNow, {}, QStringLiteral("Juma")),
        sale(QStringLiteral("CASE"), 1000, 0, kNow, {}, QStringLiteral("juma")),
        sale(QStringLiteral("BLANKS"), 1000, 0, kNow, {}, QStringLiteral(" Juma ")),
        sale(QStringLiteral("OTHER"), 1000, 0, kNow, {}, QStringLiteral("Mama Neema"))};
    // With seesAll false the seller's name is compared character for character: neither case nor
    // surrounding blanks are forgiven.
    const DebtScope seller{false, QStringLiteral("Juma")};
    EXPECT_EQ(orders(openDebts(history, seller, DateFilter::yote, kNow).sales),
        QStringList{QStringLiteral("EXACT")});
    EXPECT_EQ(openDebts(history, kAll, DateFilter::yote, kNow).sales.size(), 4u);
    // Nobody signed in: the name "Admin".
    EXPECT_EQ(debtScope(nullptr, false, false).userName, QStringLiteral("Admin"));
    EXPECT_FALSE(debtScope(nullptr, false, false).seesAll);
    EXPECT_TRUE(debtScope(nullptr, false, true).seesAll);
}

// ---- reminder ----

TEST(DebtReminder, MessageByteForByte)
{
    // No customerName, so the greeting falls back to Mteja; the rest is 2,000,000 less 500,000.
    SaleEntry s;
    s.orderNumber = QStringLiteral("TDRAB12CD3");
    s.amount = 2000000;
    s.paidAmount = 500000;
    s.date = at(2025, 3, 5, 14, 30);
    const QString expected = QStringLiteral(
        "Habari Mteja,\n\nTunakukumbusha kuhusu deni lako:\n\n\U0001F9FE Order: TDRAB12CD3\n\U0001F4C5 "
        "Tarehe: "
        "5/3/2025\n\U0001F4B0 Kiasi Kilichobaki: TZS 1,500,000\n\nTafadhali lipa ili kuendelea kupata huduma "
        "zetu.\n\nAsante sana! \U0001F64F");
    EXPECT_EQ(debtReminderText(s), expected);
    EXPECT_EQ(debtReminderText(s).toUtf8(), expected.toUtf8());
    s.customerName = QStringLiteral("Bi Asha");
    s.amount = 999;
    s.paidAmount = 0;
    EXPECT_TRUE(debtReminderText(s).startsWith(QStringLiteral("Habari Bi Asha,\n")));
    EXPECT_TRUE(debtReminderText(s).contains(QStringLiteral("TZS 999\n")));
}

TEST(DebtReminder, CustomerNumbersBecomeDigitsOnly)
{
    struct Case
    {
        QString stored;
        QString digits;
    };
    // Only ASCII digits are kept, and a leading 0 gives way to 255: 0712&text=x comes down to 0712
    // and then 255712, so the ampersand never reaches the link. A bare 712345678 gains the 255, a
    // number already starting with it is kept, and 12345 is left as typed. Text without digits
    // gives an empty string.
    const Case cases[] = {
        {QStringLiteral("0712 345-678"), QStringLiteral("255712345678")},
        {QStringLiteral("+255 (712) 345 678"), QStringLiteral("255712345678")},
        {QStringLiteral("712345678"), QStringLiteral("255712345678")},
        {QStringLiteral("255712345678"), QStringLiteral("255712345678")},
        {QStringLiteral("12345"), QStringLiteral("12345")},
        {QStringLiteral("0712&text=x"), QStringLiteral("255712")},
        {QStringLiteral("07١٢"), QStringLiteral("2557")}, // only ASCII digits count
        {QStringLiteral("abc"), QString()},
        {QString(), QString()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WhatsAppService::customerDigits(c.stored), c.digits) << c.stored.toStdString();
    }
}

TEST(DebtReminder, LinksEncodeTheMessageAsAComponent)
{
    const QString text = QStringLiteral("Habari Bi Asha,\nAsante! (sana) *'~ & ?");
    // Spaces become %20 and not a plus sign, and the ampersand is escaped, or the link would end
    // the message there. The exclamation mark, brackets, asterisk, apostrophe and tilde stay as
    // they are.
    const QString encoded = QStringLiteral("Habari%20Bi%20Asha%2C%0AAsante!%20(sana)%20*'~%20%26%20%3F");
    EXPECT_EQ(WhatsAppService::encodeReminder(text), encoded);
    // WhatsApp gets the bare digits, SMS a plus before them; without a number the plus goes too,
    // leaving sms:?body=.
    EXPECT_EQ(WhatsAppService::reminderAppLink(QStringLiteral("255712345678"), text),
        QStringLiteral("whatsapp://send?phone=255712345678&text=") + encoded);
    EXPECT_EQ(WhatsAppService::reminderSmsLink(QStringLiteral("255712345678"), text),
        QStringLiteral("sms:+255712345678?body=") + encoded);
    EXPECT_EQ(WhatsAppService::reminderSmsLink(QString(), text), QStringLiteral("sms:?body=") + encoded);
    // Emoji: each UTF-8 byte.
    EXPECT_EQ(WhatsAppService::encodeReminder(QStringLiteral("\U0001F64F")), QStringLiteral("%F0%9F%99%8F"));
}

} // namespace
} // namespace tendaro::test
