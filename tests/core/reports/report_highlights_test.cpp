// Report highlights built from hand-made figures: the texts, thresholds,
// permission switches and the cap of eight sentences.

#include "core/reports/report_highlights.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tendaro {
namespace {

// Checks the sentences reportHighlights builds from two ReportData values, the current period and
// the one it is compared with. The tests fill the figures by hand, so no ledger is involved and a
// threshold can be met or missed by a single unit. The third argument switches the expenses
// sentence and the fourth the profit and loss sentences. Exact lists pin wording and order, while
// prefix checks show that a kind of sentence is absent. A current period without sales ends the
// list early, so tests of other sentences set salesCount first.
DateTime at(int y, int m, int d)
{
    return *DateTime::local(y, m, d, 10);
}

// The period starts on 10 March and ends on day 9 + days: 1 gives a single day, 7 gives 10 to 16
// March. With 31 the end is asked for as day 40, so the helper relies on DateTime::local returning
// a value for it. The length matters because the weekday sentence depends on it.
ReportData figures(const QString& label, int days = 1)
{
    return ReportData(ReportPeriod::range(at(2025, 3, 10), at(2025, 3, 9 + days), label));
}

// Adding a name twice replaces the earlier entry. The insertion order counts, since ties between
// products go to the one met first. The count simply repeats qty, as if each unit were its own
// sale.
void addProduct(
    ReportData& r, const char* name, qint64 revenue, qint64 cost, qint64 qty = 1, bool service = false)
{
    r.products[QString::fromLatin1(name)] = ProductStat{.name = QString::fromLatin1(name),
        .isService = service,
        .qty = qty,
        .revenue = revenue,
        .cost = cost,
        .count = qty};
}

// As std::string, a mismatch is printed by gtest as readable text.
std::vector<std::string> texts(const QStringList& list)
{
    std::vector<std::string> out;
    for (const auto& s : list) {
        out.push_back(s.toStdString());
    }
    return out;
}

bool hasPrefix(const QStringList& list, const char* prefix)
{
    for (const auto& s : list) {
        if (s.startsWith(QString::fromUtf8(prefix))) {
            return true;
        }
    }
    return false;
}

// With no current sales the list holds at most two sentences, whatever the switches say. The
// comparison gets its sentence because it has sales, and its label opens that sentence, so "Jana"
// keeps its capital.
TEST(ReportHighlights, NoSalesNamesTheComparisonWithItsCapital)
{
    const auto current = figures("Leo");
    auto jana = figures("Jana");
    jana.salesCount = 5;
    jana.salesTotal = 12'000;
    EXPECT_EQ(texts(reportHighlights(current, jana, true, true)),
        (std::vector<std::string>{"Hakuna mauzo kwenye kipindi hiki.", "Jana: mauzo 5 ya TZS 12,000."}));
    // A comparison that is empty too adds nothing.
    EXPECT_EQ(texts(reportHighlights(current, figures("Jana"), true, true)),
        (std::vector<std::string>{"Hakuna mauzo kwenye kipindi hiki."}));
}

TEST(ReportHighlights, SalesAgainstTheComparison)
{
    auto current = figures("Leo");
    current.salesCount = 2;
    current.salesTotal = 120'000;
    auto jana = figures("Jana");
    jana.salesTotal = 107'000;
    // 120,000 against 107,000 is a rise of 12.1%, written as 12%. Within a sentence "Jana" becomes
    // "jana". The comparison's salesCount is still 0 here, so its total is what makes the two
    // comparable.
    EXPECT_EQ(reportHighlights(current, jana, false, false).first().toStdString(),
        "Mauzo yamepanda 12% kuliko jana (TZS 120,000 dhidi ya 107,000).");

    // Equal totals take the wording for a rise, with 0%.
    jana.salesTotal = 120'000;
    EXPECT_EQ(reportHighlights(current, jana, false, false).first().toStdString(),
        "Mauzo yamepanda 0% kuliko jana (TZS 120,000 dhidi ya 120,000).");

    // A comparison total of 0 allows no percentage, so the sentence falls back to the count and
    // total of the current period.
    auto february = figures("Februari");
    february.salesTotal = 0;
    EXPECT_EQ(reportHighlights(current, february, false, false).first().toStdString(),
        "Mauzo 2 ya jumla ya TZS 120,000.");

    auto week = figures("Wiki iliyopita");
    week.salesTotal = 200'000;
    EXPECT_EQ(texts(reportHighlights(current, week, false, false)),
        (std::vector<std::string>{
            "Mauzo yameshuka 40% kuliko wiki iliyopita (TZS 120,000 dhidi ya 200,000)."}))
        << "no product sold less: no cause";
}

// All three goods drop by 6,000: Mchele and Unga are missing now and count as 0, and Sukari goes
// from 11,000 to 5,000. Mchele was added first and wins the tie. Both switches are off, so the
// cause does not depend on them.
TEST(ReportHighlights, TheCauseOfAFallIsTheLargestDropFirstMetWinning)
{
    auto current = figures("Leo");
    current.salesCount = 1;
    current.salesTotal = 5'000;
    addProduct(current, "Sukari", 5'000, 0);
    auto before = figures("Jana");
    before.salesTotal = 20'000;
    addProduct(before, "Mchele", 6'000, 0);
    addProduct(before, "Sukari", 11'000, 0);
    addProduct(before, "Unga", 6'000, 0);
    const auto out = reportHighlights(current, before, false, false);
    // Stops the test before out[1] would read past the end.
    ASSERT_GE(out.size(), 2);
    EXPECT_EQ(out[1].toStdString(), "Sababu kubwa ya kushuka: Mchele (TZS 6,000 pungufu).");
}

// No costs are set, so net profit equals cashIn. Against 1,000, the value 1,046 is +4.6% and
// rounds to 5, enough for a sentence, while 1,044 rounds to 4 and gives none. 954 and 956 mirror
// this for a fall.
TEST(ReportHighlights, NetProfitNeedsAFivePercentChangeAfterRounding)
{
    auto current = figures("Leo");
    current.salesCount = 1;
    current.salesTotal = 1;
    auto before = figures("Jana");
    before.salesTotal = 1;
    before.cashIn = 1'000;
    for (const auto& [cash, expected] :
        std::vector<std::pair<qint64, const char*>>{{1'046, "Faida halisi imepanda 5% kuliko jana."},
            {1'044, nullptr}, {954, "Faida halisi imeshuka 5% kuliko jana."}, {956, nullptr}}) {
        current.cashIn = cash;
        const auto out = reportHighlights(current, before, false, true);
        // For a null expectation this looks for an empty sentence, which must not be in the list
        // either.
        EXPECT_EQ(out.contains(QString::fromUtf8(expected ? expected : "")), expected != nullptr) << cash;
        EXPECT_EQ(hasPrefix(out, "Faida halisi"), expected != nullptr) << cash;
        // The same figures with the profit switch off give no sentence, even where the change is
        // large enough.
        EXPECT_FALSE(hasPrefix(reportHighlights(current, before, true, false), "Faida halisi"));
    }
    before.cashIn = 0;
    current.cashIn = 5'000;
    EXPECT_FALSE(hasPrefix(reportHighlights(current, before, false, true), "Faida halisi"))
        << "a comparison profit below 1 gives no sentence";
}

TEST(ReportHighlights, ProductRulesAndTheProfitSwitch)
{
    auto current = figures("Machi", 31);
    current.salesCount = 2;
    current.salesTotal = 100'000;
    // Without a cost the service earns 40,000, more than Mafuta's 10,000, yet the largest-profit
    // sentence names Mafuta: services may lead in sales but are left out of that ranking. Their
    // quantity is worded "mara", that of goods "idadi".
    addProduct(current, "Kinyozi", 40'000, 0, 7, true);
    addProduct(current, "Mafuta", 30'000, 20'000, 3);
    addProduct(current, "Sabuni", 10'000, 10'500, 2);
    auto before = figures("Februari");

    const auto withProfit = reportHighlights(current, before, false, true);
    EXPECT_TRUE(withProfit.contains("Inayoongoza kwa mauzo: Kinyozi, TZS 40,000 (mara 7)."));
    EXPECT_TRUE(withProfit.contains("Faida kubwa zaidi: Mafuta, TZS 10,000 (33% ya mauzo yake)."));
    EXPECT_TRUE(withProfit.contains("Sabuni imeuzwa kwa hasara ya TZS 500."));

    // The loss sentence reveals cost as well, so it goes away together with the profit sentence.
    const auto without = reportHighlights(current, before, true, false);
    EXPECT_FALSE(hasPrefix(without, "Faida"));
    EXPECT_FALSE(hasPrefix(without, "Sabuni"));

    // Chumvi loses 2,000 and Sabuni 500. With two losses the sentence gives their number and one
    // example. Lowering Kinyozi to 1 makes Mafuta, a good, the best seller.
    addProduct(current, "Chumvi", 1'000, 3'000);
    current.products[QStringLiteral("Kinyozi")].revenue = 1;
    const auto two = reportHighlights(current, before, false, true);
    EXPECT_TRUE(two.contains("Inayoongoza kwa mauzo: Mafuta, TZS 30,000 (idadi 3)."));
    EXPECT_TRUE(two.contains("Bidhaa 2 zimeuzwa kwa hasara, mfano Sabuni.")) << "the smallest loss first";
}

// With four goods the top three earn 12,000 of 12,100, or 99%, and still no sentence appears, so
// the number of goods decides and not the share. The fifth good makes it 12,000 of 12,200, which
// is 98%.
TEST(ReportHighlights, ProfitConcentrationNeedsFiveGoods)
{
    auto current = figures("Machi", 31);
    current.salesCount = 1;
    current.salesTotal = 1;
    addProduct(current, "A", 5'000, 0);
    addProduct(current, "B", 4'000, 0);
    addProduct(current, "C", 3'000, 0);
    addProduct(current, "D", 100, 0);
    const auto before = figures("Februari");
    EXPECT_FALSE(hasPrefix(reportHighlights(current, before, false, true), "99%"));
    for (const auto& s : reportHighlights(current, before, false, true)) {
        EXPECT_FALSE(s.contains("inatoka kwenye")) << s.toStdString();
    }
    addProduct(current, "E", 100, 0);
    EXPECT_TRUE(reportHighlights(current, before, false, true)
                    .contains("98% ya faida inatoka kwenye bidhaa 3 tu: A, B, C."));
}

TEST(ReportHighlights, ShareMethodHourWeekdayExpensesDebtAndCustomer)
{
    auto current = figures("Wiki hii", 7);
    current.salesCount = 3;
    current.salesTotal = 30'000;
    // The service share is taken from goods plus services, 5,000 of 20,000 or 25%. Measured
    // against salesTotal it would be 17%.
    current.goodsRevenue = 15'000;
    current.servicesRevenue = 5'000;
    // Debt is the largest amount but is not money received, so it is left out: mobile has 2,000 of
    // the remaining 3,000, or 67%.
    current.byMethodAmount[QStringLiteral("deni")] = 90'000;
    current.byMethodAmount[QStringLiteral("cash")] = 1'000;
    current.byMethodAmount[QStringLiteral("mobile")] = 2'000;
    // The last hour of the day tests the wrap to 00:00 in the label.
    current.byHour[23] = 30'000;
    current.byWeekday[1] = 10;
    current.byWeekday[5] = 30;
    current.byWeekday[6] = 20;
    current.expensesTotal = 3'000;
    current.expenseByCategory[QStringLiteral("Kodi")] = 3'000;
    current.newDebt = 4'500;
    current.customers[QStringLiteral("Asha")] = CustomerStat{.name = "Asha", .count = 2, .total = 9'000};
    const auto out = reportHighlights(current, figures("Wiki iliyopita", 7), true, false);
    EXPECT_EQ(texts(out),
        (std::vector<std::string>{"Mauzo 3 ya jumla ya TZS 30,000.",
            "Huduma zimeleta 25% ya mapato, bidhaa 75%.", "67% ya pesa iliingia kwa Simu (M-Pesa/Tigo).",
            "Saa yenye mauzo mengi: 23:00-00:00.", "Siku bora ya wiki: Ijumaa.",
            "Matumizi ni 10% ya mauzo; kubwa zaidi ni Kodi (TZS 3,000).",
            "Madeni mapya ya TZS 4,500 bado hayajalipwa.", "Mteja mkubwa: Asha - mara 2, TZS 9,000."}));

    // Swapping the switches removes the expenses sentence although the figures are unchanged.
    EXPECT_FALSE(hasPrefix(reportHighlights(current, figures("Wiki iliyopita", 7), false, true), "Matumizi"));
}

// Each figure here stays just short of what its sentence needs, so the sales sentence stands alone
// even with both switches on.
TEST(ReportHighlights, SentencesThatNeedEnoughData)
{
    auto current = figures("Leo", 6);
    current.salesCount = 2;
    current.salesTotal = 1'000;
    current.byHour[9] = 1'000;
    current.byWeekday[1] = 1;
    current.byWeekday[2] = 2;
    current.byWeekday[3] = 3;
    current.byMethodAmount[QStringLiteral("deni")] = 1'000;
    current.customers[QStringLiteral("Bakari")]
        = CustomerStat{.name = "Bakari", .count = 1, .total = 900'000};
    const auto out = reportHighlights(current, figures("Jana"), true, true);
    EXPECT_EQ(texts(out), (std::vector<std::string>{"Mauzo 2 ya jumla ya TZS 1,000."}))
        << "two sales: no hour; six days: no weekday; only debt: no method; one purchase: no customer";

    // The period is now long enough for a weekday sentence, but only two weekdays have figures and
    // there is a single sale.
    auto week = figures("Wiki hii", 7);
    week.salesCount = 1;
    week.salesTotal = 1;
    week.byWeekday[1] = 1;
    week.byWeekday[2] = 2;
    EXPECT_FALSE(hasPrefix(reportHighlights(week, figures("Jana"), true, true), "Siku bora"));
}

// The figures qualify for more sentences than fit. Fixed order decides what stays: the service
// share takes the eighth place, and payment method, hour, weekday and new debt, which come after
// it, are cut.
TEST(ReportHighlights, NeverMoreThanEight)
{
    auto current = figures("Machi", 31);
    current.salesCount = 4;
    current.salesTotal = 50'000;
    current.cashIn = 50'000;
    addProduct(current, "Huduma", 20'000, 0, 2, true);
    addProduct(current, "A", 10'000, 2'000);
    addProduct(current, "B", 9'000, 9'500);
    addProduct(current, "C", 8'000, 1'000);
    addProduct(current, "D", 1'000, 900);
    addProduct(current, "E", 2'000, 1'900);
    current.goodsRevenue = 30'000;
    current.servicesRevenue = 20'000;
    current.byMethodAmount[QStringLiteral("cash")] = 50'000;
    current.byHour[10] = 50'000;
    current.byWeekday[1] = 1;
    current.byWeekday[2] = 2;
    current.byWeekday[3] = 3;
    current.newDebt = 10;
    auto before = figures("Februari");
    before.salesTotal = 100'000;
    before.cashIn = 10'000;
    addProduct(before, "A", 60'000, 0);
    const auto out = reportHighlights(current, before, true, true);
    ASSERT_EQ(out.size(), 8);
    EXPECT_EQ(out[0].toStdString(), "Mauzo yameshuka 50% kuliko Februari (TZS 50,000 dhidi ya 100,000).");
    // A falls from 60,000 to 10,000, a drop of 50,000.
    EXPECT_EQ(out[1].toStdString(), "Sababu kubwa ya kushuka: A (TZS 50,000 pungufu).");
    // Net profit goes from 10,000 to 50,000; cogs is left unset in both, so the product costs
    // above do not enter it.
    EXPECT_EQ(out[2].toStdString(), "Faida halisi imepanda 400% kuliko Februari.");
    EXPECT_EQ(out[7].toStdString(), "Huduma zimeleta 40% ya mapato, bidhaa 60%.");
}

} // namespace
} // namespace tendaro
