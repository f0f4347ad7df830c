/*
 * Turns the shop's sales, products and expenses into the dashboard's advice cards. gatherSales
 * walks the counted sales once and collects totals per period, per weekday and per product; it has
 * to run first, because most rules only read those figures instead of walking the sales again.
 * Each rule then checks its own thresholds and returns either one card or nullopt when there is
 * nothing worth saying. The rules change no shared data and do not depend on each other, so they
 * can be called in any order. The viewer's rights to a card are checked by the caller, not here.
 */
#include "core/insights/insight_rules.h"

#include "core/reports/report_data.h"
#include "core/state/business_state.h"
#include "core/state/product_age.h"
#include "models/numbers.h"
#include "models/value_limits.h"

#include <algorithm>

namespace tendaro::insight_rules {

namespace {

constexpr qint64 kMicrosPerDay = 86'400'000'000LL;

bool isServiceUnit(const QString& unit)
{
    return unit == QStringView(kServiceUnit);
}

// Goods: neither a service nor an untracked item.
bool isGoods(const Product& p)
{
    return !p.noStock();
}

// The whole must not be zero; the callers return early unless it is positive. Working in double
// keeps part * 100 from overflowing a 64-bit integer. 1 of 3 gives 33.
qint64 percentOf(qint64 part, qint64 whole)
{
    return roundHalfAwayFromZero(static_cast<double>(part) * 100.0 / static_cast<double>(whole));
}

// The priority decides the card's place and whether it survives the caller's limit on the number
// of cards, so a new rule needs a value no other card uses.
TdrInsight card(const char* icon, InsightIcon::Style style, QString title, QString message, int priority,
    InsightAction action)
{
    return TdrInsight{InsightIcon{QString::fromLatin1(icon), style}, std::move(title), std::move(message),
        priority, action};
}

constexpr auto kRounded = InsightIcon::Style::rounded;
constexpr auto kOutlined = InsightIcon::Style::outlined;

} // namespace

// Null means that no sale line of the product was read, which happens when it has no sale after
// the idle cut-off. The pointer leads into products and lives no longer than these figures.
const ProductFigures* SalesFigures::of(const QString& productId) const
{
    const auto it = slotOf.constFind(productId);
    return it == slotOf.constEnd() ? nullptr : &products[*it];
}

SalesFigures gatherSales(const BusinessState& state, const DateTime& now)
{
    SalesFigures s;
    const DateTime today = _day(now);
    // Steps back in units of 24 hours, not calendar days, so across a clock change the result can
    // land an hour beside midnight.
    const auto back
        = [&today](qint64 days) { return today.add(std::chrono::microseconds(-days * kMicrosPerDay)); };
    // A sale's day d is at or after a bound exactly when the sale's date is
    // at or after the first midnight at or after that bound, so the windows
    // are tested on the dates without working out each sale's day.
    const auto firstMidnightFrom = [](const DateTime& bound) {
        const DateTime midnight = _day(bound);
        // From a bound that is not midnight, 36 hours after its day's start falls around the
        // middle of the next day, whether that day has 23, 24 or 25 hours; _day then cuts it back
        // to midnight. A bound of 23:00 on the 4th gives 12:00 on the 5th and so 00:00 on the 5th.
        return midnight == bound ? bound : _day(midnight.add(std::chrono::hours(36)));
    };
    // With today the 20th, from6 is the 14th, from7 the 13th and from14 the 6th. The windows from6
    // and from29 count today as one of their 7 and 30 days.
    const DateTime from6 = firstMidnightFrom(back(6));
    const DateTime from7 = firstMidnightFrom(back(7));
    const DateTime from14 = firstMidnightFrom(back(14));
    const DateTime from29 = firstMidnightFrom(back(29));
    s.idleCutoff = back(30);
    const auto todayFields = today.fields();
    s.monthStart = DateTime::local(static_cast<int>(todayFields.year), todayFields.month, 1).value_or(today);
    // Today and the 27 days before it, so that each weekday occurs four times.
    const DateTime weekdaysSince = back(27);

    // Finds the product's place in products, adding an empty entry on first sight. It gives an
    // index and not a reference, because a later append may move the entries.
    const auto slot = [&s](const QString& id) {
        auto it = s.slotOf.constFind(id);
        if (it == s.slotOf.constEnd()) {
            // The size before the append is the index the new entry will have, so the insert must
            // come before emplace_back.
            it = s.slotOf.insert(id, s.products.size());
            s.products.emplace_back();
        }
        return *it;
    };

    for (const auto& sale : state.countedSales()) {
        // Stands before the check for refunded sales, so a refund lowers the month by its own
        // amount: a sale of 10,000 with 4,000 given back adds 6,000.
        if (sale->date >= s.monthStart) {
            s.monthSales += sale->amount - sale->refundAmount;
        }
        // From here on a sale marked as refunded counts for nothing: no debt, no weekday and no
        // product figures.
        if (sale->isRefunded) {
            continue;
        }
        // Debts have no time window, so this has to stay above the idle cut-off; an unpaid sale
        // from years ago is still owed.
        if (const qint64 rest = sale->remainingAmount(); rest > 0) {
            s.owed += rest;
            // Names that differ only in case or outer spaces count as one customer, and so do all
            // sales without a name.
            s.debtors.insert(sale->customerName.value_or(QString()).trimmed().toLower());
        }
        if (sale->date >= weekdaysSince) {
            const auto f = sale->date.toLocal().fields();
            // The weekday runs from 1 for Monday to 7 for Sunday and is used directly as the
            // index; bestWeekday reads it the same way.
            s.byWeekday[static_cast<std::size_t>(f.weekday)] += sale->amount;
            s.weekdaySeen[static_cast<std::size_t>(f.weekday)] = true;
            // Packs the date into one number with separate digits for year, month and day, so
            // several sales on one day leave a single entry. Month 4, day 9 ends in 0409.
            s.saleDays.insert(f.year * 10000 + f.month * 100 + f.day);
        }
        // A sale on or before the idle cut-off lies in none of the windows
        // and cannot make a product recently sold, so its lines are not read:
        // on a shop with years of sales that is most of the history. A
        // product's name comes from its lines after the cut-off.
        if (sale->date <= s.idleCutoff) {
            continue;
        }
        const DateTime& date = sale->date;
        // Today is left out, so an unfinished day is not weighed against full ones. With today the
        // 20th, the 13th to 19th stand against the 6th to 12th.
        const bool inThisWeek = date >= from7 && date < today;
        const bool inLastWeek = date >= from14 && date < from7;
        if (inThisWeek) {
            s.thisWeekTotal += sale->amount;
        } else if (inLastWeek) {
            s.lastWeekTotal += sale->amount;
        }
        for (const auto& line : saleLines(state, *sale)) {
            const std::size_t index = slot(line.item.productId);
            // Good only within this pass of the loop, since the next call of slot may append to
            // products.
            auto& f = s.products[index];
            // Each line overwrites the name, so the last one read decides what the cards show.
            f.name = line.item.productName;
            // Keeps the latest date whatever order the sales come in.
            if (!f.lastSale || sale->date > *f.lastSale) {
                f.lastSale = sale->date;
            }
            if (date >= from6) {
                f.revenue7 += line.revenue;
                // Counts sale lines, not quantities: one line of 12 pieces adds 1.
                f.lines7 += 1;
                f.sold7 = true;
            }
            if (date >= from29) {
                // A service is counted by requests and goods by profit, so a service line never
                // enters the ranking in profitOfThree.
                if (isServiceUnit(line.item.unit)) {
                    f.requests30 += 1;
                } else {
                    f.profit30 += line.revenue - line.cost;
                    // Set even when the profit is zero or negative, because profitOfThree also
                    // needs to know how many goods were sold.
                    f.goodsLines30 = true;
                }
            }
            if (inThisWeek) {
                f.thisWeek += line.revenue;
            } else if (inLastWeek) {
                // The flag lets each product into the list once, at its first line of that week.
                // weeklyTrend walks this list to find the largest fall.
                if (!f.inLastWeekOrder) {
                    f.inLastWeekOrder = true;
                    s.lastWeekOrder.push_back(index);
                }
                f.lastWeek += line.revenue;
            }
        }
    }
    return s;
}

// Goods in stock priced under what their oldest batch in stock cost.
std::optional<TdrInsight> sellingBelowCost(const Inputs& in)
{
    qint64 count = 0;
    const Product* first = nullptr;
    for (const auto& p : in.state.products()) {
        // A price of zero or less is passed over, so goods without a price are not reported as
        // sold at a loss.
        if (!isGoods(*p) || p->stock <= 0 || p->sellingPrice <= 0) {
            continue;
        }
        // Only batches with stock left count, and of equal dates the first in the list stays. With
        // an old batch bought at 1,200, a newer one at 900 and a selling price of 1,000, the
        // product is reported until the old batch is used up.
        const StockBatch* oldest = nullptr;
        for (const auto& b : p->batches) {
            if (b->remainingStock > 0 && (!oldest || b->date < oldest->date)) {
                oldest = b.get();
            }
        }
        // Without a batch in stock the product's own buying price stands in. A cost of zero is
        // ignored below, and a price equal to the cost is no loss.
        const qint64 cost = oldest ? oldest->buyingPrice : p->buyingPrice;
        if (cost > 0 && p->sellingPrice < cost) {
            first = first ? first : p.get();
            ++count;
        }
    }
    if (count == 1) {
        return card("trending_down", kRounded, QStringLiteral("Unauza kwa hasara"),
            first->name + QStringLiteral(" inauzwa ") + _tzs(first->sellingPrice)
                + QStringLiteral(", chini ya bei uliyonunulia."),
            97, InsightAction::stock);
    }
    if (count > 1) {
        return card("trending_down", kRounded, QStringLiteral("Unauza kwa hasara"),
            QStringLiteral("Bidhaa %1 zinauzwa chini ya bei ya kununua, mfano ").arg(count) + first->name
                + u'.',
            97, InsightAction::stock);
    }
    return std::nullopt;
}

// The low-stock goods, the one running out first named.
std::optional<TdrInsight> restockSoon(const Inputs& in)
{
    struct Low
    {
        const Product* product;
        // Empty when no number of days could be given for the product.
        std::optional<qint64> days;
    };
    std::vector<Low> low;
    for (const auto& p : in.state.products()) {
        if (isGoods(*p) && in.state.isLowStock(*p)) {
            low.push_back(Low{p.get(), in.state.daysLeft(*p)});
        }
    }
    if (low.empty()) {
        return std::nullopt;
    }
    // Goods without an estimate sort as 9999 days and so fall behind those with a nearer end. The
    // stable sort keeps the product list's order among equals.
    std::stable_sort(low.begin(), low.end(),
        [](const Low& a, const Low& b) { return a.days.value_or(9999) < b.days.value_or(9999); });
    const Low& top = low.front();
    QString message;
    // Without an estimate, or with more than a week left, the message gives the remaining stock
    // instead of a day.
    if (!top.days || *top.days > 7) {
        // arg() applies to the literal alone, before the name is joined on, so a percent sign in a
        // product name is not taken for a placeholder.
        message = top.product->name + QStringLiteral(" imebaki %1 ").arg(top.product->stock)
            + top.product->unit.toLower() + QStringLiteral(" tu.");
    } else if (*top.days == 0) {
        message = top.product->name + QStringLiteral(" itaisha leo kwa kasi ya mauzo yako.");
    } else if (*top.days == 1) {
        message = top.product->name + QStringLiteral(" itaisha kesho kwa kasi ya mauzo yako.");
    } else {
        message = top.product->name
            + QStringLiteral(" itaisha ndani ya siku %1 kwa kasi ya mauzo yako.").arg(*top.days);
    }
    if (low.size() >= 2) {
        // The named product is not counted again: three low goods give "Na bidhaa 2 nyingine".
        message += QStringLiteral(" Na bidhaa %1 nyingine.").arg(low.size() - 1);
    }
    return card("inventory_2", kOutlined, QStringLiteral("Ongeza stock mapema"), message, 95,
        InsightAction::lowStock);
}

// The last seven days against the seven before, when they differ by a tenth.
std::optional<TdrInsight> weeklyTrend(const Inputs& in)
{
    const SalesFigures& s = in.sales;
    // Both weeks need sales; a previous week of zero would leave nothing to divide by.
    if (s.thisWeekTotal <= 0 || s.lastWeekTotal <= 0) {
        return std::nullopt;
    }
    // 104,000 after 100,000 gives 4 and no card, while 110,000 gives 10 and a card. The threshold
    // is tested on the rounded figure.
    const qint64 p = percentOf(s.thisWeekTotal - s.lastWeekTotal, s.lastWeekTotal);
    if (p > -10 && p < 10) {
        return std::nullopt;
    }
    QString message = QStringLiteral("Siku 7 zilizopita mauzo %1 %2% kuliko wiki iliyotangulia.")
                          .arg(p < 0 ? QStringLiteral("yameshuka") : QStringLiteral("yamepanda"))
                          .arg(p < 0 ? -p : p);
    // Small changes have already returned, so this is a rise of at least 10.
    if (p >= 0) {
        return card(
            "trending_up", kRounded, QStringLiteral("Mauzo yanapanda"), message, 60, InsightAction::reports);
    }
    const ProductFigures* fell = nullptr;
    // Starting at zero means only a product whose revenue really fell can be named. 50,000
    // followed by 20,000 is a drop of 30,000; on a tie the first in lastWeekOrder stays.
    qint64 largest = 0;
    for (const std::size_t i : s.lastWeekOrder) {
        const qint64 drop = s.products[i].lastWeek - s.products[i].thisWeek;
        if (drop > largest) {
            largest = drop;
            fell = &s.products[i];
        }
    }
    if (fell) {
        message += QStringLiteral(" Imeshuka zaidi: ") + fell->name + u'.';
    }
    return card(
        "south_east", kRounded, QStringLiteral("Mauzo yanashuka"), message, 92, InsightAction::reports);
}

// Goods in stock that have not sold for 30 days (and are older than that).
std::optional<TdrInsight> idleCapital(const Inputs& in)
{
    const DateTime& cutoff = in.sales.idleCutoff;
    qint64 count = 0;
    qint64 total = 0;
    const Product* only = nullptr;
    for (const auto& p : in.state.products()) {
        if (!isGoods(*p) || p->stock <= 0) {
            continue;
        }
        const auto created = productCreatedAtMs(p->id);
        // A product created after the cut-off has not had its 30 days yet. One whose id yields no
        // creation time is treated as old enough.
        if (created && DateTime::fromMillisecondsSinceEpoch(*created) > cutoff) {
            continue;
        }
        const ProductFigures* f = in.sales.of(p->id);
        if (f && f->lastSale && *f->lastSale > cutoff) {
            continue;
        }
        ++count;
        only = p.get();
        // A viewer without the right to profit figures gets the value at selling prices, so the
        // card does not reveal what the goods cost.
        total = figureAdd(total,
            in.viewer.canSeeProfit ? BusinessState::stockCostOf(*p) : figureMul(p->sellingPrice, p->stock));
    }
    // Idle goods whose value adds up to zero give no card, as there would be no amount to show.
    if (count < 1 || total <= 0) {
        return std::nullopt;
    }
    // only holds the last product counted, which is the single one when count is 1.
    const QString message = count == 1 ? only->name + QStringLiteral(" haijauzwa siku 30 \u2014 ")
            + _tzs(total) + QStringLiteral(" imekaa hapo.")
                                       : _tzs(total)
            + QStringLiteral(" imekaa kwenye bidhaa %1 zisizouzwa siku 30. Fikiria kupunguza bei.")
                  .arg(count);
    return card(
        "hourglass_bottom", kRounded, QStringLiteral("Mtaji uliolala"), message, 90, InsightAction::stock);
}

// The month's expenses when they reach a quarter of its sales.
std::optional<TdrInsight> monthExpenses(const Inputs& in)
{
    const qint64 sales = in.sales.monthSales;
    qint64 spent = 0;
    QList<std::pair<QString, qint64>> byCategory;
    // Maps a category to its index in byCategory. The list keeps the order of first appearance, so
    // the result does not hang on the hash's order when two categories are equal.
    QHash<QString, qsizetype> categorySlot;
    for (const auto& e : in.state.expenses()) {
        if (e->date < in.sales.monthStart) {
            continue;
        }
        spent += e->amount;
        const auto it = categorySlot.constFind(e->category);
        if (it == categorySlot.constEnd()) {
            categorySlot.insert(e->category, byCategory.size());
            byCategory.append({e->category, e->amount});
        } else {
            byCategory[*it].second += e->amount;
        }
    }
    // Besides guarding the division, a positive sum means at least one category was recorded, so
    // the largest one below exists.
    if (sales <= 0 || spent <= 0) {
        return std::nullopt;
    }
    // 30,000 spent against sales of 120,000 gives 25 and just earns the card. From 50 upwards its
    // priority rises from 65 to 88.
    const qint64 e = percentOf(spent, sales);
    if (e < 25) {
        return std::nullopt;
    }
    const auto biggest = std::max_element(byCategory.begin(), byCategory.end(),
        [](const auto& a, const auto& b) { return a.second < b.second; });
    return card("account_balance_wallet", kOutlined, QStringLiteral("Matumizi ni %1% ya mauzo").arg(e),
        QStringLiteral("Mwezi huu matumizi ni ") + _tzs(spent) + QStringLiteral(". Kubwa zaidi: ")
            + biggest->first + QStringLiteral(" (") + _tzs(biggest->second) + QStringLiteral(")."),
        e < 50 ? 65 : 88, InsightAction::reports);
}

// What customers still owe, and how many of them.
std::optional<TdrInsight> moneyOwed(const Inputs& in)
{
    const qint64 owed = in.sales.owed;
    if (owed <= 0) {
        return std::nullopt;
    }
    const QSet<QString>& customers = in.sales.debtors;
    // The set cannot be empty here, since gatherSales adds a customer with each amount it adds to
    // owed.
    const QString who = customers.size() == 1 ? QStringLiteral("Mteja 1 anadaiwa")
                                              : QStringLiteral("Wateja %1 wanadaiwa").arg(customers.size());
    return card("handshake", kOutlined, QStringLiteral("Unadai ") + _tzs(owed),
        who + QStringLiteral(". Wakumbushe kupitia Madeni."), 70, InsightAction::debts);
}

// Three goods carrying most of the last 30 days' profit.
std::optional<TdrInsight> profitOfThree(const Inputs& in)
{
    std::vector<const ProductFigures*> sold;
    for (const auto& f : in.sales.products) {
        if (f.goodsLines30) {
            sold.push_back(&f);
        }
    }
    // At least five goods must have sold. This also guarantees the three entries read below.
    if (sold.size() <= 4) {
        return std::nullopt;
    }
    qint64 total = 0;
    for (const auto* f : sold) {
        // Losses count as zero in both sums, so the share cannot pass 100. Profits of 50, 40, 20,
        // 10 and -30 give 110 of 120, or 92%; subtracting the loss would make it 110 of 90.
        total += std::max<qint64>(f->profit30, 0);
    }
    std::stable_sort(sold.begin(), sold.end(),
        [](const ProductFigures* a, const ProductFigures* b) { return a->profit30 > b->profit30; });
    qint64 top = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        top += std::max<qint64>(sold[i]->profit30, 0);
    }
    if (total <= 0) {
        return std::nullopt;
    }
    const qint64 c = percentOf(top, total);
    if (c < 60) {
        return std::nullopt;
    }
    return card("star_outline", kRounded, QStringLiteral("Bidhaa 3 zinabeba faida"),
        QStringLiteral("%1% ya faida ya siku 30 inatoka kwenye ").arg(c) + sold[0]->name
            + QStringLiteral(", ") + sold[1]->name + QStringLiteral(", ") + sold[2]->name
            + QStringLiteral(". Zisikose stock."),
        55, InsightAction::reports);
}

// The week's leader by revenue, services included.
std::optional<TdrInsight> weekLeader(const Inputs& in)
{
    const ProductFigures* leader = nullptr;
    for (const auto& f : in.sales.products) {
        // Reads the seven days that include today, unlike weeklyTrend. On equal revenue the
        // product met first stays the leader.
        if (f.sold7 && (!leader || f.revenue7 > leader->revenue7)) {
            leader = &f;
        }
    }
    if (!leader || leader->revenue7 <= 0) {
        return std::nullopt;
    }
    return card("emoji_events", kOutlined, QStringLiteral("Inaongoza wiki hii"),
        leader->name + QStringLiteral(" imeleta ") + _tzs(leader->revenue7)
            + QStringLiteral(" siku 7 zilizopita (mara %1).").arg(leader->lines7),
        50, InsightAction::reports);
}

// The service asked for most often in the last 30 days.
std::optional<TdrInsight> mostRequestedService(const Inputs& in)
{
    const ProductFigures* top = nullptr;
    for (const auto& f : in.sales.products) {
        if (f.requests30 > 0 && (!top || f.requests30 > top->requests30)) {
            top = &f;
        }
    }
    // A single request is not enough for a card; the service must appear on two sale lines.
    if (!top || top->requests30 < 2) {
        return std::nullopt;
    }
    return card("forum", kOutlined, QStringLiteral("Huduma inayoombwa zaidi"),
        top->name + QStringLiteral(" imeombwa mara %1 ndani ya siku 30.").arg(top->requests30), 45,
        InsightAction::reports);
}

// The weekday with the most sales over the last 28 days.
std::optional<TdrInsight> bestWeekday(const Inputs& in)
{
    const SalesFigures& s = in.sales;
    const auto weekdays = std::count(s.weekdaySeen.begin(), s.weekdaySeen.end(), true);
    // Needs sales on at least eight different days and three weekdays. The second test is not
    // implied by the first: four Mondays and four Tuesdays make eight days but only two weekdays.
    if (s.saleDays.size() <= 7 || weekdays <= 2) {
        return std::nullopt;
    }
    static const std::array<const char*, 7> kNames{
        "Jumatatu", "Jumanne", "Jumatano", "Alhamisi", "Ijumaa", "Jumamosi", "Jumapili"};
    // Zero means no weekday chosen yet. The check above ensures that the loop finds one, so best -
    // 1 is a valid index into the names, which start with Monday at 0.
    std::size_t best = 0;
    for (std::size_t w = 1; w <= 7; ++w) {
        if (s.weekdaySeen[w] && (best == 0 || s.byWeekday[w] > s.byWeekday[best])) {
            best = w;
        }
    }
    return card("calendar_today", kOutlined, QStringLiteral("Siku yako bora"),
        QString::fromLatin1(kNames[best - 1])
            + QStringLiteral(" ndiyo siku yenye mauzo mengi. Hakikisha stock imejaa kabla yake."),
        40, InsightAction::reports);
}

} // namespace tendaro::insight_rules
