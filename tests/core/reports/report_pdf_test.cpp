// The report document: which blocks each viewer gets, the row caps, the daily
// chart's labels, the page header and footer, and tables that run over a page
// break, read back from the PDF with poppler's tools.

#include "../state/figures_test_support.h"
#include "../state/money_test_support.h"
#include "credit_refund_day.h"

#include "core/documents/pdf_tools.h"
#include "core/reports/report_pdf.h"

#include <QBuffer>
#include <QRegularExpression>

using namespace tendaro;
using namespace tendaro::test;

namespace {

// Lays out report PDFs from hand-made or booked figures and checks the text, words, fonts and
// properties read back from them. Most tests follow one path: busyMonth and quietFebruary give the
// figures, input or owner adds the viewer's switches, pdfOf lays out and writes the document, and
// pagesOf splits the extracted text into pages. Numbers and names are chosen so that a row, cap or
// rounding can be recognised in that text. StockShop supplies the ledger for the stock section,
// and a few tests call the layout's helper functions directly.
DateTime march(int d, int h = 10)
{
    return *DateTime::local(2025, 3, d, h);
}

// Two digits keep names of equal length, so a search for "Bidhaa 61" cannot match part of another
// name, and patterns can ask for exactly two digits.
QString two(int i)
{
    return QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0'));
}

// A busy month: 75 goods, 3 services, 20 customers, 3 sellers, 10 hours,
// every weekday, expenses, losses and every payment method.
ReportData busyMonth()
{
    // The figures are set one by one and need not agree with each other; the days, for example,
    // add up to more than salesTotal. The layout prints what it is given, so a test that changes
    // one value need not adjust the rest.
    ReportData d(ReportPeriod::range(march(1), march(31), QStringLiteral("Machi")));
    for (int i = 0; i < 31; ++i) {
        // The seventh day makes a loss, so the daily data also holds a value below zero.
        d.days.append(DayPoint{
            ReportPeriod::addDays(march(1), i), 100'000 + i * 3'000, 90'000, i == 6 ? -5'000 : 20'000});
    }
    d.salesCount = 1'240;
    d.salesTotal = 3'500'000;
    d.discounts = 12'000;
    d.refunds = 8'000;
    d.cashIn = 3'100'000;
    d.newDebt = 400'000;
    d.debtPaymentsIn = 60'000;
    d.cogs = 2'000'000;
    d.expensesTotal = 300'000;
    d.stockLossTotal = 15'000;
    d.byMethodAmount[QStringLiteral("cash")] = 2'000'000;
    d.byMethodAmount[QStringLiteral("mobile")] = 900'000;
    // Debt gets an amount but no entry in byMethodCount, which the payment table shows as "-" in
    // the count column.
    d.byMethodAmount[QStringLiteral("deni")] = 400'000;
    d.byMethodAmount[QStringLiteral("bank")] = 200'000;
    d.byMethodCount[QStringLiteral("cash")] = 800;
    d.byMethodCount[QStringLiteral("mobile")] = 300;
    d.byMethodCount[QStringLiteral("bank")] = 40;
    // Revenue falls by 1,000 with each number while profit stays at 50,000, so the rank in the
    // table equals the number in the name. Row 60 has quantity 40, revenue 140,000 and a margin of
    // 36%.
    for (int i = 1; i <= 75; ++i) {
        const QString name = QStringLiteral("Bidhaa ") + two(i);
        d.products[name] = ProductStat{.name = name,
            .qty = 100 - i,
            .revenue = 200'000 - i * 1'000,
            .cost = 150'000 - i * 1'000,
            .count = 10};
        d.goodsRevenue += 200'000 - i * 1'000;
    }
    // The three services bring 10,000, 20,000 and 30,000, the 60,000 expected in the summary.
    for (int i = 1; i <= 3; ++i) {
        const QString name = QStringLiteral("Huduma ") + two(i);
        d.products[name]
            = ProductStat{.name = name, .isService = true, .qty = i, .revenue = i * 10'000, .count = i};
        d.servicesRevenue += i * 10'000;
    }
    // Totals fall with the number, so the ranking is known in advance. Odd numbers owe 5,000 and
    // even ones nothing, which covers both forms of the debt cell.
    for (int i = 1; i <= 20; ++i) {
        const QString name = QStringLiteral("Mteja ") + two(i);
        d.customers[name] = CustomerStat{name, 3, 100'000 - i * 1'000, i % 2 ? 5'000 : 0};
    }
    d.sellers[QStringLiteral("Asha")] = SellerStat{QStringLiteral("Asha"), 600, 1'800'000};
    d.sellers[QStringLiteral("Juma")] = SellerStat{QStringLiteral("Juma"), 640, 1'700'000};
    for (int h = 8; h < 18; ++h) {
        d.byHour[h] = 100'000 + h * 10'000; // 17:00 the busiest, 08:00 the least
    }
    for (int w = 1; w <= 7; ++w) {
        d.byWeekday[w] = 400'000 + w * 10'000;
    }
    d.expenseByCategory[QStringLiteral("Kodi")] = 200'000;
    d.expenseByCategory[QStringLiteral("Umeme")] = 100'000;
    d.stockLosses.append(StockLoss{.id = "L1",
        .productName = "Maziwa",
        .quantity = 3,
        .costValue = 15'000,
        .reason = "Imeharibika",
        .date = march(9)});
    return d;
}

// Taking previous() of March gives the period its own label and dates. The same number of sales
// gives +0%, 3,125,000 against 3,500,000 gives +12%, and cashIn of 0 gives a change cell without a
// percentage.
ReportData quietFebruary()
{
    ReportData p(ReportPeriod::range(march(1), march(31), QStringLiteral("Machi")).previous());
    p.salesCount = 1'240;
    p.salesTotal = 3'125'000;
    p.cashIn = 0;
    return p;
}

// Leaves the switches and the stock ledger at their defaults, which is the viewer with everything
// off. The fixed generatedAt makes the time in the footer predictable.
ReportPdfInput input(ReportData data, ReportData previous)
{
    return ReportPdfInput{.businessAddress = "Kariakoo, Dar es Salaam",
        .businessName = "Duka la Neema",
        .businessPhone = "+255 712 345 678",
        .generatedBy = "Neema",
        .highlights = {"Mauzo yamepanda 12% kuliko Februari (TZS 3,500,000 dhidi ya 3,125,000)."},
        .logo = std::nullopt,
        .previousData = std::move(previous),
        .data = std::move(data),
        .generatedAt = march(31, 18)};
}

// Turns on all five switches. The stock ledger is held by pointer, so it must live until the
// layout is done; a null pointer leaves the stock section out.
ReportPdfInput owner(ReportData data, ReportData previous, const BusinessState* stock)
{
    ReportPdfInput in = input(std::move(data), std::move(previous));
    in.showCustomers = in.showExpenses = in.showProducts = in.showProfit = in.showSellers = true;
    in.stockState = stock;
    return in;
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a failed
// layout the caller goes on with empty bytes.
QByteArray pdfOf(const ReportPdfInput& in)
{
    const auto doc = layoutReport(in);
    EXPECT_TRUE(doc.has_value());
    return doc ? doc->toPdf() : QByteArray();
}

// The pages' texts, blanks collapsed.
QStringList pagesOf(const QByteArray& pdf)
{
    const auto text = pdfText(pdf, true);
    EXPECT_TRUE(text.has_value()) << "pdftotext (poppler-utils) is missing";
    // A form feed ends a page in the extracted text, so splitting leaves a blank piece after the
    // last page. It is dropped, or the page count and the footer check would be off by one.
    QStringList pages = text.value_or(QString()).split(u'\f');
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty()) {
        pages.removeLast();
    }
    for (QString& p : pages) {
        p = p.normalized(QString::NormalizationForm_KC).simplified(); // ligatures as letters
    }
    return pages;
}

// Lets a test look for a text without knowing on which page it falls.
QString all(const QStringList& pages)
{
    return pages.join(u' ');
}

// A shop with goods for the stock section: 30 low ones, one sold past zero,
// idle and fresh ones.
class StockShop
{
public:
    StockShop()
    {
        // These ids are creation times in milliseconds, 90 days before 1 March, because the stock
        // figures read a product's age from its id. The LL suffix is needed: 90 days in
        // milliseconds is about 7.8 billion, too much for a 32-bit int.
        const qint64 old = march(1).millisecondsSinceEpoch() - 90LL * 24 * 3'600'000;
        // Adding i keeps the ids distinct without changing the age noticeably. Stock runs from 1
        // to 5, and Chini 01 has 2 units at a cost of 100, so 200 of capital is tied up in it.
        for (int i = 1; i <= 30; ++i) {
            shop.product(
                goods(QString::number(old + i), QStringLiteral("Chini ") + two(i), i % 5 + 1, 100, 150));
        }
        shop.product(goods(QString::number(old + 100), "Sukari", -2, 100, 150));
        shop.product(goods(QString::number(old + 101), "Unga", 0, 100, 150));
        shop.product(goods(QString::number(old + 102), "Mchele", 40, 1'000, 1'500)); // idle
        // The other id form carries the time between a prefix and a suffix. Created on 25 March,
        // this product is six days old at the fixed time and too young to be idle, although it has
        // no sale.
        shop.product(
            goods(QStringLiteral("p_%1_3").arg(march(25).millisecondsSinceEpoch()), "Mpya", 40)); // new
        shop.product(goods(QString::number(old + 103), "Chai", 40, 200, 300)); // sold this week
        shop.product(goods(QString::number(old + 104), "Soda", 40, 200, 300)); // only a refunded sale
        shop.product(service("s1", "Kunyoa", 3'000));
        // Built again with the ids used above, so that the sale lines point to the seeded Chai and
        // Soda.
        const Product chai = goods(QString::number(old + 103), "Chai", 40, 200, 300);
        const Product soda = goods(QString::number(old + 104), "Soda", 40, 200, 300);
        shop.sale(paidSale("TDR1", march(28), {line(chai, 1)}));
        // The whole amount is refunded. Soda's one sale therefore must not count, and it stays
        // among the idle goods.
        SaleEntry refunded = paidSale("TDR2", march(29), {line(soda, 1)});
        refunded.isRefunded = true;
        refunded.refundAmount = refunded.amount;
        shop.sale(refunded);
    }
    BusinessState& open() { return shop.open(); }

    // Must stay above shop: members are initialised in this order, so the time is already fixed
    // when the shop is created and filled.
    ScopedNow clock{march(31, 18)};
    SeededShop shop;
};

// ---- which blocks appear ------------------------------------------------------

struct SwitchCase
{
    const char* name;
    // Chooses between owner and input when the case is run.
    bool everything;
    QStringList present;
    QStringList absent;
};

TEST(ReportPdf, EachViewerGetsTheBlocksOfItsSwitches)
{
    StockShop stock;
    const BusinessState& ledger = stock.open();
    // Texts that do not depend on a switch; they are also expected for the owner, which shows that
    // switching blocks on takes none of these away.
    const QStringList always{"DUKA LA NEEMA", "+255 712 345 678 · Kariakoo, Dar es Salaam",
        "RIPOTI YA BIASHARA", "01/03/2025 - 31/03/2025", "Imetolewa na: Neema", "MAMBO MUHIMU",
        "ULINGANISHO NA FEBRUARI", "Kipimo Machi Februari Mabadiliko", "Idadi ya mauzo 1240 1240 +0%",
        "Thamani ya mauzo 3,500,000 3,125,000 +12%", "Pesa iliyoingia 3,100,000 0 -", "MUHTASARI",
        "Thamani ya mauzo (baada ya punguzo) 3,500,000 TZS", "Madeni mapya (hayajalipwa) 400,000 TZS",
        "NJIA ZA MALIPO", "Njia Miamala Kiasi (TZS)", "Pesa Taslimu 800 2,000,000",
        "Deni (halijalipwa) - 400,000", "MWENENDO WA MAUZO KWA SIKU", "SAA ZENYE MAUZO MENGI",
        "MAUZO KWA SIKU YA WIKI"};
    // Texts that need a switch or the stock ledger. The case with everything off must show none of
    // them, the owner the whole list.
    const QStringList guarded{"Matumizi 300,000", "Faida halisi", "Gharama ya bidhaa zilizouzwa",
        "FAIDA HALISI", "Hasara ya stock", "MAUZO KWA MUUZAJI", "MAUZO KWA BIDHAA (75)",
        "MAUZO KWA HUDUMA (3)", "WATEJA WAKUBWA", "MATUMIZI KWA KUNDI", "BIDHAA ZILIZOHARIBIKA / KUPOTEA",
        "HALI YA STOCK (LEO)", "Thamani ya stock (gharama ya kununua)", "ZINAZOKARIBIA KUISHA",
        "MTAJI ULIOLALA (HAZIJAUZWA SIKU 30)"};
    const QList<SwitchCase> cases{
        {"all off", false, always, guarded},
        {"owner", true, always + guarded, {}},
    };
    for (const SwitchCase& c : cases) {
        const ReportPdfInput in = c.everything ? owner(busyMonth(), quietFebruary(), &ledger)
                                               : input(busyMonth(), quietFebruary());
        const QString text = all(pagesOf(pdfOf(in)));
        // Letter-spaced titles may come back with blanks between their letters.
        const QString packed = QString(text).remove(u' ');
        for (const QString& s : c.present) {
            // Accepts a text either as it stands or with the blanks removed on both sides.
            EXPECT_TRUE(text.contains(s) || packed.contains(QString(s).remove(u' ')))
                << c.name << ": missing \"" << s.toStdString() << "\"";
        }
        for (const QString& s : c.absent) {
            EXPECT_FALSE(text.contains(s)) << c.name << ": has \"" << s.toStdString() << "\"";
        }
    }
}

// Net profit is 3,100,000 less 2,000,000, 300,000 and 15,000, which is 785,000. Expenses are 9% of
// sales, 300,000 of 3,500,000. February has neither expenses nor profit, so those change cells
// hold "-".
TEST(ReportPdf, TheOwnersSummaryAndComparisonRowsInOrder)
{
    const QString text = all(pagesOf(pdfOf(owner(busyMonth(), quietFebruary(), nullptr))));
    const QStringList inOrder{"Matumizi 300,000 0 -", "Faida halisi 785,000 0 -", "Idadi ya mauzo 1240",
        "Mauzo ya bidhaa", "Mauzo ya huduma 60,000 TZS", "Punguzo lililotolewa 12,000 TZS",
        "Marejesho -8,000 TZS", "Pesa iliyoingia 3,100,000 TZS", "Malipo ya madeni yaliyopokelewa 60,000 TZS",
        "Gharama ya bidhaa zilizouzwa -2,000,000 TZS", "Faida ghafi 1,100,000 TZS",
        "Matumizi (9% ya mauzo) -300,000 TZS", "Hasara ya stock (iliyoharibika/potea) -15,000 TZS",
        "FAIDA HALISI 785,000 TZS"};
    qsizetype at = 0;
    for (const QString& s : inOrder) {
        // Searching from the end of the previous match is what proves the order. It also tells
        // repeated labels apart: the first "Matumizi" is the comparison row, the second the
        // summary row.
        const qsizetype found = text.indexOf(s, at);
        // Has to stop the test, since a result of -1 would spoil the start of the next search.
        ASSERT_GE(found, 0) << "\"" << s.toStdString() << "\" missing or out of order";
        at = found + s.size();
    }
    EXPECT_FALSE(text.contains("HALI YA STOCK")) << "no ledger, no stock section";
}

// A day booked through the ledger: a sale paid through the debts and then
// partly refunded prints the money kept and the goods kept.
class ReportPdfOfADay : public MoneyTest
{
};

TEST_F(ReportPdfOfADay, MoneyPaidBackThroughTheDebtsIsOffTheSummary)
{
    ASSERT_TRUE(
        bookCreditRefundDay(*ledger, kShopNow, QStringLiteral("Admin"), QStringLiteral("Juma")).booked);
    const ReportPeriod day = ReportPeriod::day(kShopNow, QStringLiteral("Leo"));
    // The report goes through the real computation first. 36,762 less 26,300 leaves 10,462 as
    // gross profit, and net profit is the same because nothing else is deducted that day.
    const ReportData data = ReportData::compute(*ledger, std::nullopt, day, ledger->expenses());
    const ReportData before = ReportData::compute(*ledger, std::nullopt, day.previous(), ledger->expenses());
    const QString text = all(pagesOf(pdfOf(owner(data, before, nullptr))));
    const QStringList inOrder{"Pesa iliyoingia 36,762 TZS", "Gharama ya bidhaa zilizouzwa -26,300 TZS",
        "Faida ghafi 10,462 TZS", "FAIDA HALISI 10,462 TZS"};
    qsizetype at = 0;
    for (const QString& s : inOrder) {
        const qsizetype found = text.indexOf(s, at);
        ASSERT_GE(found, 0) << "\"" << s.toStdString() << "\" missing or out of order in\n"
                            << text.toStdString();
        at = found + s.size();
    }
}

// ---- row caps ---------------------------------------------------------------------

TEST(ReportPdf, TablesStopAtTheirRowCaps)
{
    StockShop stock;
    const QString text = all(pagesOf(pdfOf(owner(busyMonth(), quietFebruary(), &stock.open()))));
    // The heading gives the full number of goods even though the table stops after 60 rows.
    EXPECT_TRUE(text.contains("MAUZO KWA BIDHAA (75)"));
    EXPECT_TRUE(text.contains("60 Bidhaa 60 40 140,000 50,000 36%"));
    EXPECT_FALSE(text.contains("Bidhaa 61"));
    // The customer table ends at 15; the rows for 15 and 14 also show the two forms of the debt
    // cell.
    EXPECT_TRUE(text.contains("Mteja 15 3 85,000 5,000"));
    EXPECT_TRUE(text.contains("Mteja 14 3 86,000 -"));
    EXPECT_FALSE(text.contains("Mteja 16"));
    // Only the six best hours are listed. Amounts rise with the hour, so these are 12 to 17, and 8
    // to 11 must be missing.
    for (int h = 8; h < 18; ++h) {
        EXPECT_EQ(text.contains(reportHourLabel(h)), h >= 12) << h;
    }
    // 30 low goods, also idle: 25 rows in each of the two stock tables.
    EXPECT_EQ(text.count(QRegularExpression("Chini \\d\\d")), 2 * kReportStockRows);
}

// ---- the daily chart -----------------------------------------------------------------

TEST(ReportPdf, TheDailyChartLabelsEveryFourthDayOfALongMonth)
{
    ReportData d = busyMonth();
    // The list has one label per day, with empty ones for days left unmarked, so it stays in step
    // with the bars.
    QStringList labels = reportDayLabels(d.days);
    ASSERT_EQ(labels.size(), 31);
    QStringList written;
    for (const QString& l : labels) {
        if (!l.isEmpty()) {
            written << l;
        }
    }
    EXPECT_EQ(written, (QStringList{"1", "5", "9", "13", "17", "21", "25", "29"}));
    // Sixteen days is the longest run in which each day is labelled. From 17 the labels thin out
    // to every second day, and 31 days give every fourth.
    EXPECT_EQ(reportDayLabels(d.days.mid(0, 16)).join(','), "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16");
    EXPECT_EQ(reportDayLabels(d.days.mid(0, 17)).join(','), "1,,3,,5,,7,,9,,11,,13,,15,,17");

    const auto words = pdfWords(pdfOf(input(busyMonth(), quietFebruary())));
    ASSERT_TRUE(words.has_value());
    QStringList sixPoint;
    for (const PdfWord& w : *words) {
        // Picks the chart labels out of the page by size: words lower than 7.5 that begin with a
        // digit. Dates and hours are just as small in places, so words with a slash or a colon are
        // passed over.
        if (w.box.height() < 7.5 && !w.text.isEmpty() && w.text.front().isDigit() && !w.text.contains(u'/')
            && !w.text.contains(u':')) {
            sixPoint << w.text;
        }
    }
    // Compares the order as well, so the labels must be read back from left to right as computed.
    EXPECT_EQ(sixPoint, written) << sixPoint.join(' ').toStdString();
}

TEST(ReportPdf, AOneDayPeriodHasNeitherDailyNorWeekdayChart)
{
    ReportData d(ReportPeriod::day(march(12), QStringLiteral("Leo")));
    d.days.append(DayPoint{ReportPeriod::dayOf(march(12)), 5'000, 5'000, 1'000});
    // Two weekdays are filled on purpose. The weekday chart must then be missing because the
    // period is a single day, not because there is nothing to draw.
    d.byWeekday[3] = 5'000;
    d.byWeekday[4] = 1'000;
    const QString text = all(pagesOf(pdfOf(input(d, ReportData(d.period.previous())))));
    EXPECT_TRUE(text.contains("ULINGANISHO NA JANA"));
    EXPECT_FALSE(text.contains("MWENENDO"));
    EXPECT_FALSE(text.contains("SIKU YA WIKI"));
    // No payment method was set, so the block keeps its title and says that there is no data. Zero
    // against zero gives "-" in the comparison, not +0%.
    EXPECT_TRUE(text.contains("NJIA ZA MALIPO Hakuna data"));
    EXPECT_TRUE(text.contains("Madeni mapya (hayajalipwa) 0 TZS"));
    EXPECT_TRUE(text.contains("Thamani ya mauzo 0 0 -"));
}

// ---- pages --------------------------------------------------------------------------

TEST(ReportPdf, EveryPageHasItsFooterAndEveryLaterPageTheHeader)
{
    StockShop stock;
    const QStringList pages = pagesOf(pdfOf(owner(busyMonth(), quietFebruary(), &stock.open())));
    // With fewer pages the check of the later headers would prove little.
    ASSERT_GE(pages.size(), 3);
    const QString n = QString::number(pages.size());
    for (qsizetype i = 0; i < pages.size(); ++i) {
        const QString footer = QStringLiteral("Ukurasa %1/%2").arg(i + 1).arg(n);
        EXPECT_TRUE(pages[i].contains(footer)) << "page " << i + 1;
        EXPECT_TRUE(pages[i].contains("Imetolewa na Tendaro · tendaro.co.tz · 31/03/2025 18:00")) << i + 1;
        // One comparison covers both sides: the first page must not begin with the running header,
        // and the following pages must.
        EXPECT_EQ(pages[i].startsWith("Duka la Neema - Ripoti Machi"), i > 0) << "page " << i + 1;
    }
}

TEST(ReportPdf, ATableThatRunsOverAPageRepeatsItsHeader)
{
    const QStringList pages = pagesOf(pdfOf(owner(busyMonth(), quietFebruary(), nullptr)));
    int withGoods = 0;
    for (const QString& page : pages) {
        // Matches a whole goods row: rank, name, quantity, revenue, profit and margin. A page with
        // such a row must also carry the column titles.
        if (page.contains(QRegularExpression("\\d+ Bidhaa \\d\\d \\d+ [\\d,]+ [\\d,]+ \\d+%"))) {
            ++withGoods;
            EXPECT_TRUE(page.contains("# Bidhaa Idadi Mauzo (TZS) Faida (TZS) %")) << page.toStdString();
        }
    }
    // Makes sure the table really was split; on a single page the check above would pass without
    // testing the repeat.
    EXPECT_GE(withGoods, 2) << "the 60 goods rows run over a page break";
}

TEST(ReportPdf, ASectionTitleNeverEndsAPage)
{
    // More highlights push every section further down, so some title lands
    // at the foot of a page; it goes over with the start of its content.
    StockShop stock;
    const BusinessState& ledger = stock.open();
    // Section titles are recognised as at least two words in capitals, where the later words may
    // hold digits, brackets or slashes.
    const QRegularExpression title("^[A-Z]{2,}( [A-Z0-9()/]+)+$");
    // Each round adds one more line at the top, so the sections below move down in small steps and
    // the page breaks fall at twelve different places.
    for (int extra = 0; extra < 12; ++extra) {
        ReportPdfInput in = owner(busyMonth(), quietFebruary(), &ledger);
        for (int i = 1; i <= extra; ++i) {
            in.highlights << QStringLiteral("Jambo la %1.").arg(i);
        }
        const auto doc = layoutReport(in);
        ASSERT_TRUE(doc.has_value());
        for (int p = 0; p < doc->pageCount(); ++p) {
            const QStringList t = doc->texts(p);
            // Two footer texts close the list, so the last text of the content is third from the
            // end. For a page with fewer texts value() returns an empty string, which is no title.
            const QString last = t.value(t.size() - 3); // the footer's two texts close the page
            EXPECT_FALSE(title.match(last).hasMatch())
                << extra << " more highlights: page " << p + 1 << " ends with " << last.toStdString();
        }
    }
}

// ---- cells and stock figures -------------------------------------------------------------

TEST(ReportPdf, ChangeCells)
{
    const struct
    {
        // A previous value of zero or below gives "-", since a percentage of it would mean
        // nothing. 1 against 8 is a fall of 87.5% and is written as -88%, so halves round away
        // from zero.
        qint64 current, previous;
        const char* text;
    } cases[] = {{100, 100, "+0%"}, {112, 100, "+12%"}, {92, 100, "-8%"}, {500, 0, "-"}, {0, 0, "-"},
        {5, -3, "-"}, {0, 100, "-100%"}, {1, 8, "-88%"}};
    for (const auto& c : cases) {
        EXPECT_EQ(reportChangeText(c.current, c.previous), c.text) << c.current << " vs " << c.previous;
    }
    // The hour after 23 wraps to 00:00. Unlike the highlight sentence, this label has blanks
    // around the dash.
    EXPECT_EQ(reportHourLabel(23), "23:00 - 00:00");
    EXPECT_EQ(reportHourLabel(9), "09:00 - 10:00");
}

TEST(ReportPdf, StockFiguresCountNegativeStockAsOutAndJudgeAgeByTheId)
{
    StockShop stock;
    const BusinessState& ledger = stock.open();
    // The time is passed in as well; ages and the days since the last sale are counted back from
    // it.
    const ReportStockFigures f = reportStockFigures(ledger, march(31, 18));
    EXPECT_EQ(f.out, 2) << "Sukari at -2 and Unga at 0";
    QStringList idle;
    for (const auto& p : f.idle) {
        idle << p->name;
    }
    // Idle means old enough and without a counted sale in the last 30 days. Mchele was never sold
    // at all.
    EXPECT_TRUE(idle.contains("Mchele"));
    EXPECT_TRUE(idle.contains("Soda")) << "a refunded sale is no sale";
    EXPECT_FALSE(idle.contains("Chai")) << "sold three days ago";
    EXPECT_FALSE(idle.contains("Mpya")) << "imported six days ago";
    EXPECT_FALSE(idle.contains("Kunyoa")) << "services are not goods";
    // Thirty goods or more also guarantee that the loop below has pairs to compare.
    ASSERT_GE(f.low.size(), 30);
    for (qsizetype i = 1; i < f.low.size(); ++i) {
        // The low list is sorted by urgency: by the days the stock will last, or by the stock
        // itself where no such estimate exists.
        EXPECT_LE(ledger.daysLeft(*f.low[i - 1]).value_or(f.low[i - 1]->stock),
            ledger.daysLeft(*f.low[i]).value_or(f.low[i]->stock));
    }
    const QString text = all(pagesOf(pdfOf(owner(busyMonth(), quietFebruary(), &ledger))));
    EXPECT_TRUE(text.contains("Bidhaa zilizoisha 2"));
    EXPECT_TRUE(text.contains("Bidhaa Stock Mtaji (TZS)"));
    EXPECT_TRUE(text.contains("Chini 01 2 PCS 200")) << "the cost of the idle stock for the owner";
}

// The ledger is given and the switches are on, but a shop with services alone has no stock to
// report, so the section is left out.
TEST(ReportPdf, NoGoodsNoStockSection)
{
    ScopedNow clock{march(31, 18)};
    SeededShop shop;
    shop.product(service("s1", "Kunyoa", 3'000));
    const BusinessState& ledger = shop.open();
    const QString text = all(pagesOf(pdfOf(owner(busyMonth(), quietFebruary(), &ledger))));
    EXPECT_FALSE(text.contains("HALI YA STOCK"));
}

// ---- the file ------------------------------------------------------------------------

TEST(ReportPdf, TheFileCarriesTitleAuthorLogoAndOnlyTheBundledFonts)
{
    // A real PNG is made in memory, so the test needs no picture file.
    QImage logo(64, 64, QImage::Format_RGB32);
    logo.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    logo.save(&buffer, "PNG");
    ReportPdfInput in = input(busyMonth(), quietFebruary());
    in.logo = png;
    // Uses the public entry point, which takes separate arguments and runs as a coroutine; waitFor
    // blocks until its result is there. The five false values are the switches and the null
    // pointer is the stock ledger.
    const auto result
        = QCoro::waitFor(buildReportPdf(in.businessAddress, in.businessName, in.businessPhone, in.generatedBy,
            in.highlights, in.logo, in.previousData, in.data, false, false, false, false, false, nullptr));
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->contains("/Subtype /Image"));
    const auto info = pdfTool(QStringLiteral("pdfinfo"), *result);
    ASSERT_TRUE(info.has_value());
    EXPECT_TRUE(info->contains("Ripoti Machi"));
    EXPECT_TRUE(info->contains("Tendaro - Duka la Neema"));
    // This is the size of an A4 page in points.
    EXPECT_TRUE(info->contains("595.28 x 841.89")) << info->toStdString();
    const auto fonts = pdfFonts(*result);
    ASSERT_TRUE(fonts.has_value());
    const QStringList bundled{"NimbusSans-Regular", "NimbusSans-Bold", "DejaVuSans", "DejaVuSans-Bold"};
    // A font outside the list would mean that text fell back to one installed on the machine, and
    // the report would then look different elsewhere.
    for (const auto& f : *fonts) {
        EXPECT_TRUE(bundled.contains(f.name)) << f.name.toStdString();
        EXPECT_TRUE(f.embedded) << f.name.toStdString();
    }

    // Bytes that are no picture must end in an error with a message, not in a report without its
    // logo.
    const auto broken
        = QCoro::waitFor(buildReportPdf({}, "Duka", "---", "Admin", {}, QByteArray("not a picture"),
            quietFebruary(), busyMonth(), false, false, false, false, false, nullptr));
    ASSERT_FALSE(broken.has_value());
    EXPECT_FALSE(broken.error().isEmpty());
}

// "---" stands for a missing phone number, and an address of blanks counts as none. The contact
// line after the business name must then be empty, without the separator dot or the dashes.
TEST(ReportPdf, ABlankAddressAndNoPhoneLeaveAnEmptyContactLine)
{
    ReportPdfInput in = input(busyMonth(), quietFebruary());
    in.businessPhone = "---";
    in.businessAddress = "   ";
    const auto doc = layoutReport(in);
    ASSERT_TRUE(doc.has_value());
    const QStringList texts = doc->texts(0);
    const qsizetype name = texts.indexOf("DUKA LA NEEMA");
    ASSERT_GE(name, 0);
    EXPECT_EQ(texts.value(name + 1), "") << texts.join('|').toStdString();
}

} // namespace

namespace {

// Writes the busy month's owner report where TENDARO_REPORT_PDF_OUT names,
// for looking at the pages.
TEST(ReportPdf, WritesTheBusyMonthWhenAsked)
{
    // Without the variable the test is skipped, so a normal run writes no file.
    const QString path = qEnvironmentVariable("TENDARO_REPORT_PDF_OUT");
    if (path.isEmpty()) {
        GTEST_SKIP() << "TENDARO_REPORT_PDF_OUT not set";
    }
    StockShop stock;
    QImage logo(64, 64, QImage::Format_RGB32);
    logo.fill(QColor(0xF5, 0xA6, 0x23));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    logo.save(&buffer, "PNG");
    // The shop is a local variable of the test, so the ledger behind the pointer is still there
    // when pdfOf lays out the report.
    ReportPdfInput in = owner(busyMonth(), quietFebruary(), &stock.open());
    in.logo = png;
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(pdfOf(in));
}

} // namespace
