/*
 * Lays out a business report as a PDF from figures that are already computed. buildReportPdf
 * gathers its arguments into one ReportPdfInput, layoutReport turns that into a flow of blocks,
 * and the resulting document is written to bytes. The block functions keep no state: they take
 * figures and return a block, while layoutReport decides from the viewer's flags and the amount of
 * data which of them appear. Stock is the exception to the period's figures, as it is read from
 * the live BusinessState at the moment of generation. An unreadable logo or a failed write comes
 * back as an error in place of the bytes.
 */
#include "core/reports/report_pdf.h"

#include "core/reports/report_pdf_blocks.h"
#include "core/state/business_state.h"
#include "core/state/product_age.h"
#include "models/value_limits.h"

#include <QHash>
#include <QImage>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace tendaro {

namespace {

using docs::Align;
using docs::BlockPtr;
using namespace report_pdf;

// A4 in points, 72 to the inch: 210 mm x 72 / 25.4 = 595.28 and 297 mm x 72 / 25.4 = 841.89.
// Margins, paddings and font sizes below are in the same unit.
constexpr qreal kPageWidth = 595.28;
constexpr qreal kPageHeight = 841.89;
constexpr qreal kHairlineWidth = 0.5;

QString tzs(qint64 amount)
{
    return fmtTzs(amount);
}

QString num(qint64 value)
{
    return QString::number(value);
}

// The denominator must not be 0, since the infinite or undefined result could not be converted to
// an integer. Halves go away from zero: 12500 of 100000 is 12.5 and gives 13.
qint64 roundedPct(double numerator, double denominator)
{
    return static_cast<qint64>(std::round(numerator * 100.0 / denominator));
}

// ---- building blocks ---------------------------------------------------------

BlockPtr section(const QString& title, QList<BlockPtr> children)
{
    // The space above the title belongs to the section, so sections can follow one another in the
    // flow without spacers between them.
    QList<BlockPtr> parts{docs::space(14), sectionTitle(title.toUpper()), docs::space(6)};
    parts.append(children);
    return docs::stack(parts);
}

// The optional look of a kv row. Callers use designated initialisers, which must follow the order
// of these fields, so moving a field breaks them. The unit is joined straight to the value and so
// begins with a space; rows that show a count pass an empty one.
struct Kv
{
    QString unit = QStringLiteral(" TZS");
    QColor color = kNavy;
    bool bold = false;
    bool top = false;
};

// One line of a figures list. The value takes its natural width on the right and the label fills
// what remains, with a gap of 8 between them. `bold` also turns the label from grey to navy, and
// `top` draws a heavier rule above to set off a result.
BlockPtr kv(const QString& label, const QString& value, Kv o = {})
{
    const BlockPtr labelText = docs::text(label, {10, o.bold, o.bold ? kNavy : kGrey});
    const BlockPtr valueText = docs::text(value + o.unit, {10, o.bold, o.color}, {Align::Right});
    QList<BlockPtr> parts;
    if (o.top) {
        parts << docs::rule(1, 1, kNavy);
    }
    parts << docs::padded(hrow({RowPart{labelText, RowPart::kFill}, RowPart{docs::space(0), 8},
                                   RowPart{valueText, RowPart::kNatural}},
                              VAlign::Top),
        QMarginsF(8, 5, 8, 5))
          << docs::rule(kHairlineWidth, kHairlineWidth, kHairline);
    return docs::stack(parts);
}

// `rightAligned` holds column indexes counted from 0. They must be kept in step with the headings
// when a column is added or moved.
BlockPtr table(const QStringList& headings, const QList<QStringList>& rows, QList<int> rightAligned = {})
{
    docs::TableSpec spec;
    spec.headings = headings;
    spec.rows = rows;
    spec.rightAligned = std::move(rightAligned);
    spec.headerStyle = {9, true, Qt::white};
    spec.headerFill = kNavy;
    spec.bodyStyle = {9, false, kNavy};
    spec.hairline = kHairline;
    spec.stripeFill = kLightFill;
    return docs::table(std::move(spec));
}

BlockPtr noData()
{
    return docs::text(QStringLiteral("Hakuna data"), {9, false, kGrey});
}

// ---- the blocks of the report ------------------------------------------------

BlockPtr banner(const ReportPdfInput& in, const QImage& logo)
{
    const ReportPeriod& period = in.data.period;
    QStringList contact;
    for (const QString& part : {in.businessPhone, in.businessAddress}) {
        const QString trimmed = part.trimmed();
        // Blank fields and the "---" placeholder are left out before joining, so the separator dot
        // stands only between two real values. Trimming serves the test alone; the text is printed
        // as given.
        if (!trimmed.isEmpty() && part != QLatin1String("---")) {
            contact << part;
        }
    }
    const BlockPtr identity = docs::stack({
        docs::text(in.businessName.toUpper(), {15, true, Qt::white}),
        docs::space(2),
        docs::text(contact.join(QStringLiteral(" · ")), {9, false, kLightGrey}),
    });
    const BlockPtr periodColumn = docs::stack({
        docs::text(QStringLiteral("RIPOTI YA BIASHARA"), {9, true, kAmber, 1}, {Align::Right}),
        docs::space(3),
        docs::text(period.label(), {12, true, Qt::white}, {Align::Right}),
        docs::text(ReportPeriod::fmtDate(period.start()) + QStringLiteral(" - ")
                + ReportPeriod::fmtDate(period.end()),
            {8.5, false, kLightGrey}, {Align::Right}),
    });
    QList<RowPart> parts;
    // A null image means that no logo was given, and the name then starts at the left edge. The
    // column of 52 is the picture's 44 plus a padding of 4 on either side, so the three numbers
    // change together.
    if (!logo.isNull()) {
        const BlockPtr picture = docs::box(docs::image(logo, QSizeF(44, 44)),
            {.padding = QMarginsF(4, 4, 4, 4), .fill = Qt::white, .radius = 6});
        parts << RowPart{picture, 52} << RowPart{docs::space(0), 12};
    }
    parts << RowPart{identity, RowPart::kFill} << RowPart{docs::space(0), 8}
          << RowPart{periodColumn, RowPart::kNatural};
    return docs::box(
        hrow(parts, VAlign::Center), {.padding = QMarginsF(14, 14, 14, 14), .fill = kNavy, .radius = 8});
}

BlockPtr highlightsBlock(const QStringList& highlights)
{
    QList<BlockPtr> rows;
    for (const QString& sentence : highlights) {
        // Top alignment keeps the dot beside the first line when a sentence wraps over several.
        rows << hrow({RowPart{dot(4, 3.5, kAmber), 4}, RowPart{docs::space(0), 6},
                         RowPart{docs::text(sentence, {9.5, false, kNavy}), RowPart::kFill}},
            VAlign::Top)
             << docs::space(4);
    }
    return docs::box(
        docs::stack(rows), {.padding = QMarginsF(10, 10, 10, 10), .fill = kLightFill, .radius = 6});
}

// One row of the comparison table. The order of label, current, previous and change must match the
// headings in comparison(). `money` set to false prints a plain count.
QStringList cmp(const QString& label, qint64 current, qint64 previous, bool money = true)
{
    return {label, money ? tzs(current) : num(current), money ? tzs(previous) : num(previous),
        reportChangeText(current, previous)};
}

BlockPtr comparison(const ReportPdfInput& in)
{
    const ReportData& d = in.data;
    const ReportData& p = in.previousData;
    QList<QStringList> rows{
        cmp(QStringLiteral("Idadi ya mauzo"), d.salesCount, p.salesCount, false),
        cmp(QStringLiteral("Thamani ya mauzo"), d.salesTotal, p.salesTotal),
        cmp(QStringLiteral("Wastani kwa mauzo"), d.avgSale(), p.avgSale()),
        cmp(QStringLiteral("Pesa iliyoingia"), d.cashIn, p.cashIn),
    };
    // Rows the viewer may not see are left out altogether, so the table does not hint at them.
    if (in.showExpenses) {
        rows << cmp(QStringLiteral("Matumizi"), d.expensesTotal, p.expensesTotal);
    }
    if (in.showProfit) {
        rows << cmp(QStringLiteral("Faida halisi"), d.netProfit(), p.netProfit());
    }
    return section(QStringLiteral("Ulinganisho na ") + p.period.label(),
        {table({QStringLiteral("Kipimo"), d.period.label(), p.period.label(), QStringLiteral("Mabadiliko")},
            rows, {1, 2, 3})});
}

// The rows from the money received downwards follow the arithmetic of the profit. Cash 100000 less
// cost of goods 60000 is a gross profit of 40000; less expenses 15000 and losses 5000 it is a net
// profit of 20000. The sales value at the top is on the other basis and is not where that sum
// starts. New debts and debt payments stand between as information: the payments are already part
// of the cash.
BlockPtr summary(const ReportPdfInput& in)
{
    const ReportData& d = in.data;
    const QString minus = QStringLiteral("-");
    QList<BlockPtr> rows{
        kv(QStringLiteral("Idadi ya mauzo"), num(d.salesCount), {.unit = QString()}),
        kv(QStringLiteral("Thamani ya mauzo (baada ya punguzo)"), tzs(d.salesTotal)),
        kv(QStringLiteral("Wastani wa mauzo moja"), tzs(d.avgSale())),
    };
    // With goods or services alone, the split would just repeat the total, so it needs both.
    if (d.goodsRevenue > 0 && d.servicesRevenue > 0) {
        rows << kv(QStringLiteral("Mauzo ya bidhaa"), tzs(d.goodsRevenue))
             << kv(QStringLiteral("Mauzo ya huduma"), tzs(d.servicesRevenue));
    }
    if (d.discounts > 0) {
        rows << kv(QStringLiteral("Punguzo lililotolewa"), tzs(d.discounts));
    }
    if (d.refunds > 0) {
        rows << kv(QStringLiteral("Marejesho"), minus + tzs(d.refunds), {.color = kRed});
    }
    rows << kv(QStringLiteral("Pesa iliyoingia"), tzs(d.cashIn), {.color = kGreen, .bold = true})
         << kv(QStringLiteral("Madeni mapya (hayajalipwa)"), tzs(d.newDebt), {.color = kRed});
    if (d.debtPaymentsIn > 0) {
        rows << kv(QStringLiteral("Malipo ya madeni yaliyopokelewa"), tzs(d.debtPaymentsIn));
    }
    if (in.showProfit) {
        rows << kv(QStringLiteral("Gharama ya bidhaa zilizouzwa"), minus + tzs(d.cogs))
             << kv(QStringLiteral("Faida ghafi"), tzs(d.grossProfit()));
    }
    if (in.showExpenses) {
        // A viewer of expenses sees this row even when there are none, as a plain 0 without ratio,
        // minus sign or red.
        if (d.expensesTotal < 1) {
            rows << kv(QStringLiteral("Matumizi"), QStringLiteral("0"));
        } else {
            rows << kv(
                QStringLiteral("Matumizi (") + num(d.expenseRatioPct()) + QStringLiteral("% ya mauzo)"),
                minus + tzs(d.expensesTotal), {.color = kRed});
        }
    }
    // Losses are valued at cost and lower the net profit, so they are shown together with it.
    if (in.showProfit && d.stockLossTotal > 0) {
        rows << kv(QStringLiteral("Hasara ya stock (iliyoharibika/potea)"), minus + tzs(d.stockLossTotal),
            {.color = kRed});
    }
    if (in.showProfit) {
        const qint64 net = d.netProfit();
        // A result of exactly 0 counts as green; red is for a real loss.
        rows << kv(QStringLiteral("FAIDA HALISI"), tzs(net),
            {.color = net < 0 ? kRed : kGreen, .bold = true, .top = true});
    }
    return section(QStringLiteral("Muhtasari"), rows);
}

// The colour follows the method and not its rank, so a method keeps its colour from one report to
// the next. A key that is not known here turns grey, while methodLabel prints it as it is.
QColor methodColor(const QString& key)
{
    if (key == QLatin1String("cash")) {
        return kNavy;
    }
    if (key == QLatin1String("mobile")) {
        return kAmber;
    }
    if (key == QLatin1String("bank")) {
        return kSkyBlue;
    }
    if (key == QStringView(kDebtMethodKey)) {
        return kRed;
    }
    return kGrey;
}

// Takes the list by value and returns it sorted, so the caller's own list is untouched. The stable
// sort keeps the given order among equal keys, which for the ordered maps is the order first met,
// and repeated runs give the same page.
template <class T, class Key> QList<T> sortedDesc(QList<T> list, Key key)
{
    std::stable_sort(list.begin(), list.end(), [&](const T& a, const T& b) { return key(a) > key(b); });
    return list;
}

BlockPtr paymentMethods(const ReportData& d)
{
    const auto entries = sortedDesc(d.byMethodAmount.entries(), [](const auto& e) { return e.second; });
    // This section stays in the report even without payments and then says that there is no data.
    if (entries.isEmpty()) {
        return section(QStringLiteral("Njia za malipo"), {noData()});
    }
    QList<BarEntry> bars;
    QList<QStringList> rows;
    for (const auto& [key, amount] : entries) {
        bars << BarEntry{ReportData::methodLabel(key), amount, methodColor(key)};
        // The debt row has no transactions of its own and shows a dash. A method with an amount
        // but no count shows 0.
        const QString count
            = key == QStringView(kDebtMethodKey) ? QStringLiteral("-") : num(d.byMethodCount.value(key, 0));
        rows << QStringList{ReportData::methodLabel(key), count, tzs(amount)};
    }
    return section(QStringLiteral("Njia za malipo"),
        {barChart(bars), docs::space(4),
            table({QStringLiteral("Njia"), QStringLiteral("Miamala"), QStringLiteral("Kiasi (TZS)")}, rows,
                {1, 2})});
}

// Colours by position alone and overwrites any colour already set: the first bar is amber, the
// others navy. With a list sorted largest first, the highlighted bar is therefore the leader.
QList<BarEntry> defaultColours(QList<BarEntry> bars)
{
    for (qsizetype i = 0; i < bars.size(); ++i) {
        bars[i].color = i == 0 ? kAmber : kNavy;
    }
    return bars;
}

BlockPtr sellersBlock(const ReportData& d)
{
    QList<BarEntry> bars;
    QList<QStringList> rows;
    // Bars and table rows are filled from one sorted list, so the chart and the table below it
    // agree in order.
    for (const SellerStat& s : d.sellersSorted()) {
        bars << BarEntry{s.name, s.total, {}};
        rows << QStringList{s.name, num(s.count), tzs(s.total)};
    }
    return section(QStringLiteral("Mauzo kwa muuzaji"),
        {barChart(defaultColours(bars)), docs::space(4),
            table({QStringLiteral("Muuzaji"), QStringLiteral("Idadi"), QStringLiteral("Thamani (TZS)")}, rows,
                {1, 2})});
}

BlockPtr goodsBlock(const QList<ProductStat>& goods, bool showProfit)
{
    QStringList headings{QStringLiteral("#"), QStringLiteral("Bidhaa"), QStringLiteral("Idadi"),
        QStringLiteral("Mauzo (TZS)")};
    QList<int> right{2, 3};
    // The profit columns need their headings here, their alignment indexes and the two cells added
    // per row below. The same flag guards both places, and a change to one needs the other.
    if (showProfit) {
        headings << QStringLiteral("Faida (TZS)") << QStringLiteral("%");
        right << 4 << 5;
    }
    QList<QStringList> rows;
    // The table stops at kReportProductRows, while the title gives the number of goods sold: a
    // longer list shows its first rows under the full count.
    for (qsizetype i = 0; i < goods.size() && i < kReportProductRows; ++i) {
        const ProductStat& g = goods[i];
        QStringList row{num(i + 1), g.name, num(g.qty), tzs(g.revenue)};
        if (showProfit) {
            row << tzs(g.revenue - g.cost) << num(g.marginPct()) + u'%';
        }
        rows << row;
    }
    return section(
        QStringLiteral("Mauzo kwa bidhaa (") + num(goods.size()) + u')', {table(headings, rows, right)});
}

BlockPtr servicesBlock(const QList<ProductStat>& services, qint64 servicesRevenue)
{
    QList<QStringList> rows;
    for (qsizetype i = 0; i < services.size() && i < kReportProductRows; ++i) {
        const ProductStat& s = services[i];
        // The share is of the whole service revenue, not of the rows shown, so the column can add
        // up to less than 100 when the list is cut. 30000 of 120000 is 25%. With a total of 0 a
        // dash avoids the division.
        const QString share = servicesRevenue == 0
            ? QStringLiteral("-")
            : num(roundedPct(static_cast<double>(s.revenue), static_cast<double>(servicesRevenue))) + u'%';
        rows << QStringList{num(i + 1), s.name, num(s.count), tzs(s.revenue), share};
    }
    return section(QStringLiteral("Mauzo kwa huduma (") + num(services.size()) + u')',
        {table({QStringLiteral("#"), QStringLiteral("Huduma"), QStringLiteral("Mara"),
                   QStringLiteral("Mauzo (TZS)"), QStringLiteral("Sehemu")},
            rows, {2, 3, 4})});
}

BlockPtr customersBlock(const QList<CustomerStat>& customers)
{
    QList<QStringList> rows;
    for (qsizetype i = 0; i < customers.size() && i < kReportCustomerRows; ++i) {
        const CustomerStat& c = customers[i];
        rows << QStringList{
            c.name, num(c.count), tzs(c.total), c.unpaid < 1 ? QStringLiteral("-") : tzs(c.unpaid)};
    }
    return section(QStringLiteral("Wateja wakubwa"),
        {table({QStringLiteral("Mteja"), QStringLiteral("Mara"), QStringLiteral("Thamani (TZS)"),
                   QStringLiteral("Deni (TZS)")},
            rows, {1, 2, 3})});
}

BlockPtr hoursBlock(const ReportData& d)
{
    // The map keeps hours in the order first met, so they are sorted by amount before the first
    // kReportHourRows are taken. The chart therefore runs from the busiest hour down and not
    // through the day.
    const auto entries = sortedDesc(d.byHour.entries(), [](const auto& e) { return e.second; });
    QList<BarEntry> bars;
    for (qsizetype i = 0; i < entries.size() && i < kReportHourRows; ++i) {
        bars << BarEntry{reportHourLabel(entries[i].first), entries[i].second, {}};
    }
    return section(QStringLiteral("Saa zenye mauzo mengi"), {barChart(defaultColours(bars))});
}

BlockPtr weekdaysBlock(const ReportData& d)
{
    QList<BarEntry> bars;
    // Asking by number puts the days in week order, whatever order the sales were met in. Days
    // without an amount above 0 get no bar.
    for (int day = 1; day <= 7; ++day) {
        const qint64 amount = d.byWeekday.value(day, 0);
        if (amount > 0) {
            bars << BarEntry{ReportPeriod::weekdayName(day), amount, {}};
        }
    }
    return section(QStringLiteral("Mauzo kwa siku ya wiki"), {barChart(defaultColours(bars))});
}

BlockPtr expensesBlock(const ReportData& d)
{
    QList<BarEntry> bars;
    for (const auto& [category, amount] : d.expenseCategoriesSorted()) {
        bars << BarEntry{category, amount, kRed};
    }
    return section(QStringLiteral("Matumizi kwa kundi"), {barChart(bars)});
}

BlockPtr lossesBlock(const ReportData& d)
{
    QList<QStringList> rows;
    // Losses are listed in the ledger's order and without a row limit, unlike the product and
    // customer tables.
    for (const StockLoss& l : d.stockLosses) {
        rows << QStringList{
            ReportPeriod::fmtDate(l.date), l.productName, num(l.quantity), l.reason, tzs(l.costValue)};
    }
    return section(QStringLiteral("Bidhaa zilizoharibika / kupotea"),
        {table({QStringLiteral("Tarehe"), QStringLiteral("Bidhaa"), QStringLiteral("Idadi"),
                   QStringLiteral("Sababu"), QStringLiteral("Hasara (TZS)")},
            rows, {2, 4})});
}

QString stockText(const Product& p)
{
    return num(p.stock) + u' ' + p.unit;
}

QList<BlockPtr> stockSections(const BusinessState& state, bool showCost, const DateTime& now)
{
    // A business with services alone, or with goods whose stock is not tracked, gets no stock
    // section at all, not a list of zeros. The list may hold null entries, hence the test of `p`.
    const bool anyGoods = std::any_of(state.products().cbegin(), state.products().cend(),
        [](const auto& p) { return p && !p->isService() && p->trackStock; });
    if (!anyGoods) {
        return {};
    }
    const ReportStockFigures f = reportStockFigures(state, now);
    QList<BlockPtr> rows;
    // `showCost` decides whether buying cost appears anywhere in these sections. Without it this
    // row is dropped and the idle goods below are valued at their selling price, under another
    // heading.
    if (showCost) {
        rows << kv(
            QStringLiteral("Thamani ya stock (gharama ya kununua)"), tzs(state.totalBuyingStockValue()));
    }
    rows << kv(QStringLiteral("Thamani ya stock (bei ya kuuza)"), tzs(state.totalSellingStockValue()))
         << kv(QStringLiteral("Bidhaa zinazokaribia kuisha"), num(f.low.size()), {.unit = QString()})
         << kv(QStringLiteral("Bidhaa zilizoisha"), num(f.out), {.unit = QString()})
         << kv(QStringLiteral("Bidhaa zisizouzwa siku 30"), num(f.idle.size()), {.unit = QString()});
    QList<BlockPtr> out{section(QStringLiteral("Hali ya stock (leo)"), rows)};

    if (!f.low.isEmpty()) {
        QList<QStringList> lowRows;
        for (qsizetype i = 0; i < f.low.size() && i < kReportStockRows; ++i) {
            const Product& p = *f.low[i];
            // The estimate of days left can be missing, and a dash then stands in its place.
            const auto left = state.daysLeft(p);
            lowRows << QStringList{p.name, stockText(p), left ? num(*left) : QStringLiteral("-")};
        }
        out << section(QStringLiteral("Zinazokaribia kuisha"),
            {table({QStringLiteral("Bidhaa"), QStringLiteral("Stock"), QStringLiteral("Itaisha (siku)")},
                lowRows, {1, 2})});
    }
    if (!f.idle.isEmpty()) {
        QList<QStringList> idleRows;
        for (qsizetype i = 0; i < f.idle.size() && i < kReportStockRows; ++i) {
            const Product& p = *f.idle[i];
            // Heading and value depend on the same flag; changing one alone would label a selling
            // value as capital.
            const qint64 value
                = showCost ? BusinessState::stockCostOf(p) : figureMul(p.sellingPrice, p.stock);
            idleRows << QStringList{p.name, stockText(p), tzs(value)};
        }
        out << section(QStringLiteral("Mtaji uliolala (hazijauzwa siku 30)"),
            {table({QStringLiteral("Bidhaa"), QStringLiteral("Stock"),
                       showCost ? QStringLiteral("Mtaji (TZS)") : QStringLiteral("Thamani (TZS)")},
                idleRows, {1, 2})});
    }
    return out;
}

QString generatedText(const DateTime& at)
{
    const DateTime local = at.toLocal();
    return ReportPeriod::fmtDate(local) + u' '
        + QStringLiteral("%1:%2")
              .arg(local.hour(), 2, 10, QLatin1Char('0'))
              .arg(local.minute(), 2, 10, QLatin1Char('0'));
}

} // namespace

// A negative number brings its own minus, so only the plus is added: 150 against 100 gives +50%,
// 80 against 100 gives -20%, no change gives +0%. Without a previous value above 0 the result is a
// dash.
QString reportChangeText(qint64 current, qint64 previous)
{
    const auto change = pctChange(current, previous);
    if (!change) {
        return QStringLiteral("-");
    }
    return (*change >= 0 ? QStringLiteral("+") : QString()) + QString::number(*change) + u'%';
}

QString reportHourLabel(int hour)
{
    // The modulo lets the last hour of the day run to midnight: 23 gives 23:00 - 00:00.
    const int next = (hour + 1) % 24;
    return QStringLiteral("%1:00 - %2:00")
        .arg(hour, 2, 10, QLatin1Char('0'))
        .arg(next, 2, 10, QLatin1Char('0'));
}

QStringList reportDayLabels(const QList<DayPoint>& days)
{
    const qsizetype n = days.size();
    // Up to 16 days are all labelled. Above that the step is n / 10 rounded up, which keeps the
    // labels to ten at most: 31 days give step 4 and 8 labels, 366 days give step 37 and 10
    // labels. Skipped days get an empty string, so the list stays as long as `days` and the
    // indexes still match.
    const qsizetype step = n > 16 ? (n + 9) / 10 : 1;
    QStringList labels;
    labels.reserve(n);
    for (qsizetype i = 0; i < n; ++i) {
        labels << (i % step == 0 ? QString::number(days[i].date.toLocal().day()) : QString());
    }
    return labels;
}

// Sorts the tracked goods into low, out and idle with one pass over the sales history and one over
// the products. The groups are tested separately, so one product may be in several, such as low
// and idle. Idle goods keep the order of the product list; low ones are sorted by urgency.
ReportStockFigures reportStockFigures(const BusinessState& state, const DateTime& now)
{
    ReportStockFigures f;
    // The limit is 30 times 24 hours back from the given moment and not a calendar midnight, so
    // the outcome depends on the time of day.
    const DateTime cutoff = now.add(-std::chrono::hours(24 * 30));
    const qint64 cutoffMs = cutoff.millisecondsSinceEpoch();

    // The newest sale date for each product id, taken from the whole history and not from the
    // report's period. Refunded sales do not count as sold. Dates are compared on each line, so
    // the result does not depend on the order of the history.
    QHash<QString, DateTime> lastSale;
    for (const auto& sale : state.salesHistory()) {
        if (!sale || sale->isRefunded) {
            continue;
        }
        for (const SaleItemEntry& line : state.itemsOf(*sale)) {
            auto it = lastSale.find(line.productId);
            if (it == lastSale.end()) {
                lastSale.insert(line.productId, sale->date);
            } else if (*it < sale->date) {
                *it = sale->date;
            }
        }
    }

    QList<std::pair<qint64, std::shared_ptr<Product>>> low;
    for (const auto& p : state.products()) {
        if (!p || p->isService() || !p->trackStock) {
            continue;
        }
        if (state.isLowStock(*p)) {
            // The sort key is the days left or, when there is no estimate, the number in stock.
            // The two share one scale: a product with 3 days left comes before one without an
            // estimate and 5 in stock.
            low.append({state.daysLeft(*p).value_or(p->stock), p});
        }
        // A negative stock (sold past what was counted) is none on the shelf.
        if (p->stock <= 0) {
            ++f.out;
        }
        // Idle means goods on the shelf that tie up money, so at least one must be there.
        if (p->stock >= 1) {
            // The creation time is read from the id. When the id yields none, the product is
            // treated as old and can be listed as idle.
            const auto created = productCreatedAtMs(p->id);
            const bool isNew = created && *created > cutoffMs;
            const auto sold = lastSale.constFind(p->id);
            // A product that has not been sold at all is idle too, unless it was created within
            // the 30 days. A last sale exactly at the limit still counts as recent.
            const bool idle = sold == lastSale.cend() || *sold < cutoff;
            if (!isNew && idle) {
                f.idle.append(p);
            }
        }
    }
    // Compares the key alone. Comparing whole pairs would fall back on pointer order for equal
    // keys, which changes between runs; this way they keep the order of the product list.
    std::stable_sort(low.begin(), low.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& entry : low) {
        f.low.append(entry.second);
    }
    return f;
}

tl::expected<docs::Document, QString> layoutReport(const ReportPdfInput& in)
{
    // One moment serves both the 30-day limit of the stock section and the time in the footer.
    // Passing it in makes the layout repeatable.
    const DateTime generatedAt = in.generatedAt.value_or(DateTime::now());
    QImage logo;
    if (in.logo) {
        logo = QImage::fromData(*in.logo);
        // A logo that was given but cannot be decoded stops the report with a message, and it is
        // not printed without the logo. No logo at all is no error.
        if (logo.isNull()) {
            return tl::unexpected(QStringLiteral("Nembo ya biashara haisomeki; ripoti haikutengenezwa"));
        }
    }
    const ReportData& d = in.data;

    QList<BlockPtr> flow{banner(in, logo), docs::space(4),
        docs::text(QStringLiteral("Imetolewa na: ") + in.generatedBy, {8, false, kGrey})};
    if (!in.highlights.isEmpty()) {
        flow << section(QStringLiteral("Mambo muhimu"), {highlightsBlock(in.highlights)});
    }
    // These three are added without a condition, so even an empty period gives a complete
    // document; they do their own hiding by the viewer's flags.
    flow << comparison(in) << summary(in) << paymentMethods(d);
    // One point makes no trend, so a report of a single day has no daily chart.
    if (d.days.size() >= 2) {
        flow << section(QStringLiteral("Mwenendo wa mauzo kwa siku"),
            {dailyChart(d.days, reportDayLabels(d.days)), docs::space(4),
                docs::text(
                    QStringLiteral("Mihimili myekundu = siku yenye hasara (matumizi/hasara kuzidi faida)"),
                    {7.5, false, kGrey})});
    }
    if (in.showSellers && !d.sellers.isEmpty()) {
        flow << sellersBlock(d);
    }
    if (in.showProducts) {
        const QList<ProductStat> goods = d.goodsSorted();
        if (!goods.isEmpty()) {
            flow << goodsBlock(goods, in.showProfit);
        }
        const QList<ProductStat> services = d.servicesSorted();
        if (!services.isEmpty()) {
            flow << servicesBlock(services, d.servicesRevenue);
        }
    }
    if (in.showCustomers && !d.customers.isEmpty()) {
        flow << customersBlock(d.customersSorted());
    }
    if (d.byHour.size() >= 2) {
        flow << hoursBlock(d);
    }
    // A period under 7 days cannot hold every weekday, and a single bar would compare nothing.
    if (d.period.dayCount() >= 7 && d.byWeekday.size() >= 2) {
        flow << weekdaysBlock(d);
    }
    if (in.showExpenses && !d.expenseByCategory.isEmpty()) {
        flow << expensesBlock(d);
    }
    // The loss table shows cost values, so it depends on the right to see profit and not on the
    // one for expenses.
    if (in.showProfit && !d.stockLosses.isEmpty()) {
        flow << lossesBlock(d);
    }
    // A null stockState leaves the stock out. The right to see profit also decides whether buying
    // costs are shown.
    if (in.stockState) {
        flow << stockSections(*in.stockState, in.showProfit, generatedAt);
    }

    const QString headerText = in.businessName + QStringLiteral(" - Ripoti ") + d.period.label();
    const QString footerLeft = QStringLiteral("Imetolewa na Tendaro · ") + in.makerSite
        + QStringLiteral(" · ") + generatedText(generatedAt);

    docs::PageSetup page;
    page.width = kPageWidth;
    page.height = kPageHeight;
    page.margins = QMarginsF(32, 28, 32, 28);
    // The callbacks hold copies of their texts, so they do not depend on this function's local
    // variables. The first page returns no header because the banner already names the business
    // and the period.
    page.header = [headerText](int index) -> BlockPtr {
        if (index == 0) {
            return nullptr;
        }
        return docs::stack({docs::text(headerText, {8, false, kGrey}), docs::space(6)});
    };
    page.footer = [footerLeft](int index, int count) -> BlockPtr {
        const docs::TextStyle style{7.5, false, kGrey};
        // Page indexes start at 0, so the first of three pages prints 1/3.
        return docs::stack({docs::rule(kHairlineWidth, kHairlineWidth, kHairline), docs::space(8),
            docs::row(docs::text(footerLeft, style),
                docs::text(QStringLiteral("Ukurasa %1/%2").arg(index + 1).arg(count), style, {Align::Right}),
                8)});
    };
    return docs::Document::layout(flow, page,
        {QStringLiteral("Ripoti ") + d.period.label(), QStringLiteral("Tendaro - ") + in.businessName});
}

// The texts and figures are taken by value, so the coroutine's frame owns them and the caller's
// variables may go away. `stockState` is the exception: it is a borrowed pointer, may be null, and
// must stay valid until the work is done. The body awaits nothing, so once started the layout and
// the writing run through on the same thread, and the ledger is read there.
QCoro::Task<tl::expected<QByteArray, QString>> buildReportPdf(QString businessAddress, QString businessName,
    QString businessPhone, QString generatedBy, QStringList highlights, std::optional<QByteArray> logo,
    ReportData previousData, ReportData data, bool showCustomers, bool showExpenses, bool showProducts,
    bool showProfit, bool showSellers, const BusinessState* stockState)
{
    // Designated initialisers must follow the declaration order of ReportPdfInput; a new field
    // goes in at its own place. The large values are moved, which spares a second copy of all
    // figures.
    const ReportPdfInput input{.businessAddress = std::move(businessAddress),
        .businessName = std::move(businessName),
        .businessPhone = std::move(businessPhone),
        .generatedBy = std::move(generatedBy),
        .highlights = std::move(highlights),
        .logo = std::move(logo),
        .previousData = std::move(previousData),
        .data = std::move(data),
        .showCustomers = showCustomers,
        .showExpenses = showExpenses,
        .showProducts = showProducts,
        .showProfit = showProfit,
        .showSellers = showSellers,
        .stockState = stockState,
        .generatedAt = DateTime::now()};
    const auto laid = layoutReport(input);
    // The layout's message is passed on unchanged, and no PDF is attempted.
    if (!laid) {
        tl::expected<QByteArray, QString> failed = tl::unexpected(laid.error());
        co_return failed;
    }
    // This result carries either the bytes or the writer's own error, so both reach the caller
    // through one return.
    tl::expected<QByteArray, QString> pdf = laid->toPdf();
    co_return pdf;
}

} // namespace tendaro
