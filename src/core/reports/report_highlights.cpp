/*
 * Turns two computed ReportData values into ready Swahili sentences and computes no figure from
 * the ledger itself. A period without sales returns early with one or two sentences. Otherwise the
 * rules run in a fixed order, from the sales change down to the largest customer, and a rule
 * appends to one shared list when its condition holds. That list is cut at the end, so the
 * position of a rule is also its priority. Profit sentences about goods come from a helper that
 * relies on receiving the goods sorted by profit.
 */
#include "core/reports/report_highlights.h"

#include "models/numbers.h"

namespace tendaro {

namespace {

QString num(qint64 v)
{
    return QString::number(v);
}

QString twoDigits(int v)
{
    return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0'));
}

// `whole` must not be 0; the callers test for a sum above 0 first. 1 of 3 gives 33, and 1 of 8 is
// 12.5 and gives 13.
qint64 roundedPercent(qint64 part, qint64 whole)
{
    return roundHalfAwayFromZero(static_cast<double>(part) * 100.0 / static_cast<double>(whole));
}

// The comparison's label inside a sentence: the two relative words in lower
// case, a month name or a date as it is.
QString inSentence(const QString& label)
{
    if (label == QStringView(ReportPeriod::kYesterday) || label == QStringView(ReportPeriod::kLastWeek)) {
        return label.toLower();
    }
    return label;
}

// `goods` must come largest profit first, as goodsByProfit gives it: the leader and the top three
// are taken by position, without a search.
void addProfitRules(const QList<ProductStat>& goods, QStringList& out)
{
    if (!goods.isEmpty() && goods.first().profit() > 0) {
        const ProductStat& top = goods.first();
        // The several-argument form of arg fills the places in one pass, so a product name that
        // contains "%2" is printed as it is. Chained calls would replace inside the name.
        out << QStringLiteral("Faida kubwa zaidi: %1, TZS %2 (%3% ya mauzo yake).")
                   .arg(top.name, fmtTzs(top.profit()), num(top.marginPct()));
    }

    QList<const ProductStat*> losing;
    for (const auto& g : goods) {
        if (g.profit() < 0) {
            losing.append(&g);
        }
    }
    if (losing.size() == 1) {
        // Cost less revenue turns the loss into a positive amount: cost 10000 and revenue 8000
        // print 2000.
        out << QStringLiteral("%1 imeuzwa kwa hasara ya TZS %2.")
                   .arg(losing.first()->name, fmtTzs(losing.first()->cost - losing.first()->revenue));
    } else if (losing.size() > 1) {
        out << QStringLiteral("Bidhaa %1 zimeuzwa kwa hasara, mfano %2.")
                   .arg(num(losing.size()), losing.first()->name);
    }

    // Losses are left out of the sum, so the share of the top three cannot pass 100. Profits of
    // 50, 30, 10, 10 and -20 give 100 in all and 90 for the top three, a share of 90%.
    qint64 allProfit = 0;
    for (const auto& g : goods) {
        allProfit += g.profit() > 0 ? g.profit() : 0;
    }
    // Five goods are asked for because three of three would give a share of 100% that says
    // nothing; the test also keeps the indexes 0 to 2 below in range.
    if (goods.size() >= 5 && allProfit > 0) {
        qint64 topProfit = 0;
        QStringList names;
        for (qsizetype i = 0; i < 3; ++i) {
            topProfit += goods[i].profit() > 0 ? goods[i].profit() : 0;
            names << goods[i].name;
        }
        const qint64 share = roundedPercent(topProfit, allProfit);
        if (share >= 60) {
            out << QStringLiteral("%1% ya faida inatoka kwenye bidhaa 3 tu: %2.")
                       .arg(num(share), names.join(QStringLiteral(", ")));
        }
    }
}

} // namespace

QStringList reportHighlights(
    const ReportData& current, const ReportData& comparison, bool showExpenses, bool showProfit)
{
    QStringList out;
    if (current.salesCount == 0) {
        out << QStringLiteral("Hakuna mauzo kwenye kipindi hiki.");
        if (comparison.salesCount > 0) {
            out << QStringLiteral("%1: mauzo %2 ya TZS %3.")
                       .arg(comparison.period.label(), num(comparison.salesCount),
                           fmtTzs(comparison.salesTotal));
        }
        return out;
    }
    const QString than = inSentence(comparison.period.label());

    // Sales against the comparison, and what fell most when they fell.
    const auto p = pctChange(current.salesTotal, comparison.salesTotal);
    // Without a comparison total above 0 there is no percentage, so the plain count and total are
    // told. Otherwise the verb carries the direction and the number loses its sign: 75000 against
    // 100000 is -25 and reads as a fall of 25%.
    if (!p) {
        out << QStringLiteral("Mauzo %1 ya jumla ya TZS %2.")
                   .arg(num(current.salesCount), fmtTzs(current.salesTotal));
    } else {
        out << QStringLiteral("Mauzo %1 %2% kuliko %3 (TZS %4 dhidi ya %5).")
                   .arg(*p < 0 ? QStringLiteral("yameshuka") : QStringLiteral("yamepanda"),
                       num(*p < 0 ? -*p : *p), than, fmtTzs(current.salesTotal),
                       fmtTzs(comparison.salesTotal));
    }
    // The percentage is already rounded, so a fall of less than half a percent is 0 here and no
    // cause is sought.
    if (p && *p < 0) {
        const ProductStat* cause = nullptr;
        qint64 biggest = 0;
        for (const auto& [name, before] : comparison.products) {
            const ProductStat* now = current.products.find(name);
            // A product with no sales now counts with its whole former revenue. From 50000 to
            // 20000 is a drop of 30000. Since `biggest` starts at 0, products that grew cannot be
            // chosen, and the first met wins among equal drops.
            const qint64 drop = before.revenue - (now ? now->revenue : 0);
            if (drop > biggest) {
                biggest = drop;
                cause = &before;
            }
        }
        if (cause) {
            out << QStringLiteral("Sababu kubwa ya kushuka: %1 (TZS %2 pungufu).")
                       .arg(cause->name, fmtTzs(biggest));
        }
    }

    // A comparison profit of at least 1 means pctChange has a value, which the dereference below
    // needs. Changes between -4 and 4 percent are left unsaid.
    if (showProfit && comparison.netProfit() >= 1) {
        const qint64 q = *pctChange(current.netProfit(), comparison.netProfit());
        if (q >= 5 || q <= -5) {
            out << QStringLiteral("Faida halisi %1 %2% kuliko %3.")
                       .arg(q < 0 ? QStringLiteral("imeshuka") : QStringLiteral("imepanda"),
                           num(q < 0 ? -q : q), than);
        }
    }

    const QList<ProductStat> all = current.productsSorted();
    if (!all.isEmpty()) {
        const ProductStat& top = all.first();
        // A service is told by its number of sale lines, a good by the quantity sold.
        out << QStringLiteral("Inayoongoza kwa mauzo: %1, TZS %2 (%3).")
                   .arg(top.name, fmtTzs(top.revenue),
                       top.isService ? QStringLiteral("mara ") + num(top.count)
                                     : QStringLiteral("idadi ") + num(top.qty));
    }

    if (showProfit) {
        addProfitRules(current.goodsByProfit(), out);
    }

    if (current.servicesRevenue > 0 && current.goodsRevenue > 0) {
        const qint64 s
            = roundedPercent(current.servicesRevenue, current.servicesRevenue + current.goodsRevenue);
        // The goods' share is the rest to 100 and not rounded by itself, so the two printed
        // numbers add up to 100.
        out << QStringLiteral("Huduma zimeleta %1% ya mapato, bidhaa %2%.").arg(num(s), num(100 - s));
    }

    {
        const QString* topKey = nullptr;
        qint64 topAmount = 0;
        qint64 received = 0;
        for (const auto& [key, amount] : current.byMethodAmount) {
            // Unpaid rests are not money received and would distort the shares. Cash 60000, mobile
            // 40000 and debt 50000 give cash 60%, not 40%.
            if (key == QStringView(kDebtMethodKey)) {
                continue;
            }
            received += amount;
            if (!topKey || amount > topAmount) {
                topKey = &key;
                topAmount = amount;
            }
        }
        if (topKey && received > 0) {
            out << QStringLiteral("%1% ya pesa iliingia kwa %2.")
                       .arg(num(roundedPercent(topAmount, received)), ReportData::methodLabel(*topKey));
        }
    }

    // With fewer than three sales the busiest hour would be chance. The modulo makes hour 23 end
    // at 00.
    if (const auto hour = current.bestHour(); hour && current.salesCount >= 3) {
        out << QStringLiteral("Saa yenye mauzo mengi: %1:00-%2:00.")
                   .arg(twoDigits(*hour), twoDigits((*hour + 1) % 24));
    }

    if (current.period.dayCount() >= 7 && current.byWeekday.size() >= 3) {
        int best = 0;
        qint64 bestAmount = 0;
        for (const auto& [weekday, amount] : current.byWeekday) {
            // Weekdays count from 1, so 0 marks that none has been taken yet and the first one is
            // accepted whatever its amount.
            if (best == 0 || amount > bestAmount) {
                best = weekday;
                bestAmount = amount;
            }
        }
        out << QStringLiteral("Siku bora ya wiki: %1.").arg(ReportPeriod::weekdayName(best));
    }

    if (showExpenses && current.expensesTotal > 0) {
        const auto categories = current.expenseCategoriesSorted();
        if (!categories.isEmpty()) {
            out << QStringLiteral("Matumizi ni %1% ya mauzo; kubwa zaidi ni %2 (TZS %3).")
                       .arg(num(current.expenseRatioPct()), categories.first().first,
                           fmtTzs(categories.first().second));
        }
    }

    if (current.newDebt > 0) {
        out << QStringLiteral("Madeni mapya ya TZS %1 bado hayajalipwa.").arg(fmtTzs(current.newDebt));
    }

    const QList<CustomerStat> customers = current.customersSorted();
    // Only the first customer of the sorted list is tested: when that one bought once, nothing is
    // said, even if a later one came more often.
    if (!customers.isEmpty() && customers.first().count >= 2) {
        const CustomerStat& top = customers.first();
        out << QStringLiteral("Mteja mkubwa: %1 - mara %2, TZS %3.")
                   .arg(top.name, num(top.count), fmtTzs(top.total));
    }

    // Up to fourteen sentences can gather here. The cut takes them from the end, so customer, debt
    // and expenses are the first to go; a new rule placed higher pushes later ones out.
    if (out.size() > kMaxReportHighlights) {
        out.resize(kMaxReportHighlights);
    }
    return out;
}

} // namespace tendaro
