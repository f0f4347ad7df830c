#include "core/insights/business_insights.h"

#include "core/reports/report_data.h"
#include "core/state/business_state.h"
#include "core/state/product_age.h"
#include "models/numbers.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace tendaro {

namespace {

constexpr qint64 kMicrosPerDay = 86'400'000'000LL;
constexpr qsizetype kMaxCards = 6;

bool isServiceUnit(const QString& unit)
{
    return unit == QStringView(kServiceUnit);
}

// Goods: neither a service nor an untracked item.
bool isGoods(const Product& p)
{
    return !p.noStock();
}

// What the pass over the sales gathers per product id.
struct ProductFigures
{
    QString name;
    std::optional<DateTime> lastSale;
    qint64 revenue7 = 0;
    qint64 lines7 = 0;
    bool sold7 = false;
    qint64 requests30 = 0;
    qint64 profit30 = 0;
    bool goodsLines30 = false;
    qint64 thisWeek = 0;
    qint64 lastWeek = 0;
    bool inLastWeekOrder = false;
};

qint64 percentOf(qint64 part, qint64 whole)
{
    return roundHalfAwayFromZero(static_cast<double>(part) * 100.0 / static_cast<double>(whole));
}

TdrInsight card(const char* icon, InsightIcon::Style style, QString title, QString message, int priority,
    InsightAction action)
{
    return TdrInsight{InsightIcon{QString::fromLatin1(icon), style}, std::move(title), std::move(message),
        priority, action};
}

constexpr auto kRounded = InsightIcon::Style::rounded;
constexpr auto kOutlined = InsightIcon::Style::outlined;

} // namespace

QString insightActionName(InsightAction action)
{
    switch (action) {
    case InsightAction::none:
        return QStringLiteral("InsightAction.none");
    case InsightAction::lowStock:
        return QStringLiteral("InsightAction.lowStock");
    case InsightAction::reports:
        return QStringLiteral("InsightAction.reports");
    case InsightAction::debts:
        return QStringLiteral("InsightAction.debts");
    case InsightAction::stock:
        return QStringLiteral("InsightAction.stock");
    }
    return QString();
}

DateTime _day(const DateTime& d)
{
    const auto f = d.toLocal().fields();
    // Only a day at the very end of the date range has no midnight to give.
    return DateTime::local(static_cast<int>(f.year), f.month, f.day).value_or(d);
}

QString _tzs(qint64 amount)
{
    return QStringLiteral("TZS ") + fmtTzs(amount);
}

QList<TdrInsight> businessInsights(
    const BusinessState& state, bool canSeeDebts, bool isAdmin, bool canSeeProfit, bool canSeeStock)
{
    const DateTime now = DateTime::now();
    const DateTime today = _day(now);
    const auto back
        = [&today](qint64 days) { return today.add(std::chrono::microseconds(-days * kMicrosPerDay)); };
    // A sale's day d is at or after a bound exactly when the sale's date is
    // at or after the first midnight at or after that bound, so the windows
    // are tested on the dates without working out each sale's day.
    const auto firstMidnightFrom = [](const DateTime& bound) {
        const DateTime midnight = _day(bound);
        return midnight == bound ? bound : _day(midnight.add(std::chrono::hours(36)));
    };
    const DateTime from6 = firstMidnightFrom(back(6));
    const DateTime from7 = firstMidnightFrom(back(7));
    const DateTime from14 = firstMidnightFrom(back(14));
    const DateTime from29 = firstMidnightFrom(back(29));
    const DateTime idleCutoff = back(30);

    // ---- one pass over the sales ----
    std::vector<ProductFigures> figures;
    QHash<QString, std::size_t> slotOf;
    // Products in the order their last-week revenue was first recorded.
    std::vector<std::size_t> lastWeekOrder;
    const auto slot = [&](const QString& id) -> ProductFigures& {
        auto it = slotOf.constFind(id);
        if (it == slotOf.constEnd()) {
            it = slotOf.insert(id, figures.size());
            figures.emplace_back();
        }
        return figures[*it];
    };
    qint64 thisWeekTotal = 0;
    qint64 lastWeekTotal = 0;
    // The month's sales (refunded ones too), the debts and the weekdays of the
    // last 28 days are gathered in the same walk: on a long history each walk
    // over the sales costs more than the arithmetic in it.
    const auto todayFields = today.fields();
    const DateTime monthStart
        = DateTime::local(static_cast<int>(todayFields.year), todayFields.month, 1).value_or(today);
    qint64 monthSales = 0;
    qint64 owed = 0;
    QSet<QString> debtors;
    const DateTime weekdaysSince = back(27);
    std::array<qint64, 8> byWeekday{};
    std::array<bool, 8> weekdaySeen{};
    QSet<qint64> saleDays;

    for (const auto& sale : state.salesHistory()) {
        if (sale->date >= monthStart) {
            monthSales += sale->amount - sale->refundAmount;
        }
        if (sale->isRefunded) {
            continue;
        }
        if (const qint64 rest = sale->remainingAmount(); rest > 0) {
            owed += rest;
            debtors.insert(sale->customerName.value_or(QString()).trimmed().toLower());
        }
        if (sale->date >= weekdaysSince) {
            const auto f = sale->date.toLocal().fields();
            byWeekday[static_cast<std::size_t>(f.weekday)] += sale->amount;
            weekdaySeen[static_cast<std::size_t>(f.weekday)] = true;
            saleDays.insert(f.year * 10000 + f.month * 100 + f.day);
        }
        // A sale on or before the idle cut-off lies in none of the windows
        // and cannot make a product recently sold, so its lines are not read:
        // on a shop with years of sales that is most of the history. A
        // product's name comes from its lines after the cut-off.
        if (sale->date <= idleCutoff) {
            continue;
        }
        const DateTime& date = sale->date;
        const bool inThisWeek = date >= from7 && date < today;
        const bool inLastWeek = date >= from14 && date < from7;
        if (inThisWeek) {
            thisWeekTotal += sale->amount;
        } else if (inLastWeek) {
            lastWeekTotal += sale->amount;
        }
        for (const auto& line : saleLines(state, *sale)) {
            const std::size_t index = [&] {
                slot(line.item.productId);
                return slotOf.value(line.item.productId);
            }();
            auto& f = figures[index];
            f.name = line.item.productName;
            if (!f.lastSale || sale->date > *f.lastSale) {
                f.lastSale = sale->date;
            }
            if (date >= from6) {
                f.revenue7 += line.revenue;
                f.lines7 += 1;
                f.sold7 = true;
            }
            if (date >= from29) {
                if (isServiceUnit(line.item.unit)) {
                    f.requests30 += 1;
                } else {
                    f.profit30 += line.revenue - line.cost;
                    f.goodsLines30 = true;
                }
            }
            if (inThisWeek) {
                f.thisWeek += line.revenue;
            } else if (inLastWeek) {
                if (!f.inLastWeekOrder) {
                    f.inLastWeekOrder = true;
                    lastWeekOrder.push_back(index);
                }
                f.lastWeek += line.revenue;
            }
        }
    }

    QList<TdrInsight> cards;
    const ProductFigures* const none = nullptr;
    const auto figuresOf = [&](const QString& id) {
        const auto it = slotOf.constFind(id);
        return it == slotOf.constEnd() ? none : &figures[*it];
    };

    // 1. Selling below cost.
    if (canSeeProfit) {
        qint64 count = 0;
        const Product* first = nullptr;
        for (const auto& p : state.products()) {
            if (!isGoods(*p) || p->stock <= 0 || p->sellingPrice <= 0) {
                continue;
            }
            const StockBatch* oldest = nullptr;
            for (const auto& b : p->batches) {
                if (b->remainingStock > 0 && (!oldest || b->date < oldest->date)) {
                    oldest = b.get();
                }
            }
            const qint64 cost = oldest ? oldest->buyingPrice : p->buyingPrice;
            if (cost > 0 && p->sellingPrice < cost) {
                first = first ? first : p.get();
                ++count;
            }
        }
        if (count == 1) {
            cards.append(card("trending_down", kRounded, QStringLiteral("Unauza kwa hasara"),
                first->name + QStringLiteral(" inauzwa ") + _tzs(first->sellingPrice)
                    + QStringLiteral(", chini ya bei uliyonunulia."),
                97, InsightAction::stock));
        } else if (count > 1) {
            cards.append(card("trending_down", kRounded, QStringLiteral("Unauza kwa hasara"),
                QStringLiteral("Bidhaa %1 zinauzwa chini ya bei ya kununua, mfano ").arg(count) + first->name
                    + u'.',
                97, InsightAction::stock));
        }
    }

    // 2. Restock soon.
    if (canSeeStock) {
        struct Low
        {
            const Product* product;
            std::optional<qint64> days;
        };
        std::vector<Low> low;
        for (const auto& p : state.products()) {
            if (isGoods(*p) && state.isLowStock(*p)) {
                low.push_back(Low{p.get(), state.daysLeft(*p)});
            }
        }
        if (!low.empty()) {
            std::stable_sort(low.begin(), low.end(),
                [](const Low& a, const Low& b) { return a.days.value_or(9999) < b.days.value_or(9999); });
            const Low& top = low.front();
            QString message;
            if (!top.days || *top.days > 7) {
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
                message += QStringLiteral(" Na bidhaa %1 nyingine.").arg(low.size() - 1);
            }
            cards.append(card("inventory_2", kOutlined, QStringLiteral("Ongeza stock mapema"), message, 95,
                InsightAction::lowStock));
        }
    }

    // 3. Weekly trend.
    if (thisWeekTotal > 0 && lastWeekTotal > 0) {
        const qint64 p = percentOf(thisWeekTotal - lastWeekTotal, lastWeekTotal);
        if (p <= -10 || p >= 10) {
            QString message = QStringLiteral("Siku 7 zilizopita mauzo %1 %2% kuliko wiki iliyotangulia.")
                                  .arg(p < 0 ? QStringLiteral("yameshuka") : QStringLiteral("yamepanda"))
                                  .arg(p < 0 ? -p : p);
            if (p < 0) {
                const ProductFigures* fell = nullptr;
                qint64 largest = 0;
                for (const std::size_t i : lastWeekOrder) {
                    const qint64 drop = figures[i].lastWeek - figures[i].thisWeek;
                    if (drop > largest) {
                        largest = drop;
                        fell = &figures[i];
                    }
                }
                if (fell) {
                    message += QStringLiteral(" Imeshuka zaidi: ") + fell->name + u'.';
                }
                cards.append(card("south_east", kRounded, QStringLiteral("Mauzo yanashuka"), message, 92,
                    InsightAction::reports));
            } else {
                cards.append(card("trending_up", kRounded, QStringLiteral("Mauzo yanapanda"), message, 60,
                    InsightAction::reports));
            }
        }
    }

    // 4. Idle capital.
    if (canSeeStock) {
        const DateTime& cutoff = idleCutoff;
        qint64 count = 0;
        qint64 total = 0;
        const Product* only = nullptr;
        for (const auto& p : state.products()) {
            if (!isGoods(*p) || p->stock <= 0) {
                continue;
            }
            const auto created = productCreatedAtMs(p->id);
            if (created && DateTime::fromMillisecondsSinceEpoch(*created) > cutoff) {
                continue;
            }
            const ProductFigures* f = figuresOf(p->id);
            if (f && f->lastSale && *f->lastSale > cutoff) {
                continue;
            }
            ++count;
            only = p.get();
            total += canSeeProfit ? BusinessState::stockCostOf(*p) : p->sellingPrice * p->stock;
        }
        if (count >= 1 && total > 0) {
            const QString message = count == 1 ? only->name + QStringLiteral(" haijauzwa siku 30 \u2014 ")
                    + _tzs(total) + QStringLiteral(" imekaa hapo.")
                                               : _tzs(total)
                    + QStringLiteral(" imekaa kwenye bidhaa %1 zisizouzwa siku 30. Fikiria kupunguza bei.")
                          .arg(count);
            cards.append(card("hourglass_bottom", kRounded, QStringLiteral("Mtaji uliolala"), message, 90,
                InsightAction::stock));
        }
    }

    // 5. Expenses against sales this month.
    if (isAdmin) {
        const qint64 sales = monthSales;
        qint64 spent = 0;
        QList<std::pair<QString, qint64>> byCategory;
        QHash<QString, qsizetype> categorySlot;
        for (const auto& e : state.expenses()) {
            if (e->date < monthStart) {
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
        if (sales > 0 && spent > 0) {
            const qint64 e = percentOf(spent, sales);
            if (e >= 25) {
                const auto biggest = std::max_element(byCategory.begin(), byCategory.end(),
                    [](const auto& a, const auto& b) { return a.second < b.second; });
                cards.append(card("account_balance_wallet", kOutlined,
                    QStringLiteral("Matumizi ni %1% ya mauzo").arg(e),
                    QStringLiteral("Mwezi huu matumizi ni ") + _tzs(spent) + QStringLiteral(". Kubwa zaidi: ")
                        + biggest->first + QStringLiteral(" (") + _tzs(biggest->second)
                        + QStringLiteral(")."),
                    e < 50 ? 65 : 88, InsightAction::reports));
            }
        }
    }

    // 6. Money owed.
    if (canSeeDebts) {
        const QSet<QString>& customers = debtors;
        if (owed > 0) {
            const QString who = customers.size() == 1
                ? QStringLiteral("Mteja 1 anadaiwa")
                : QStringLiteral("Wateja %1 wanadaiwa").arg(customers.size());
            cards.append(card("handshake", kOutlined, QStringLiteral("Unadai ") + _tzs(owed),
                who + QStringLiteral(". Wakumbushe kupitia Madeni."), 70, InsightAction::debts));
        }
    }

    // 7. Profit carried by three products.
    if (canSeeProfit) {
        std::vector<const ProductFigures*> sold;
        for (const auto& f : figures) {
            if (f.goodsLines30) {
                sold.push_back(&f);
            }
        }
        if (sold.size() > 4) {
            qint64 total = 0;
            for (const auto* f : sold) {
                total += std::max<qint64>(f->profit30, 0);
            }
            std::stable_sort(sold.begin(), sold.end(),
                [](const ProductFigures* a, const ProductFigures* b) { return a->profit30 > b->profit30; });
            qint64 top = 0;
            for (std::size_t i = 0; i < 3; ++i) {
                top += std::max<qint64>(sold[i]->profit30, 0);
            }
            if (total > 0) {
                const qint64 c = percentOf(top, total);
                if (c >= 60) {
                    cards.append(card("star_outline", kRounded, QStringLiteral("Bidhaa 3 zinabeba faida"),
                        QStringLiteral("%1% ya faida ya siku 30 inatoka kwenye ").arg(c) + sold[0]->name
                            + QStringLiteral(", ") + sold[1]->name + QStringLiteral(", ") + sold[2]->name
                            + QStringLiteral(". Zisikose stock."),
                        55, InsightAction::reports));
                }
            }
        }
    }

    // 8. The week's leader, services included.
    {
        const ProductFigures* leader = nullptr;
        for (const auto& f : figures) {
            if (f.sold7 && (!leader || f.revenue7 > leader->revenue7)) {
                leader = &f;
            }
        }
        if (leader && leader->revenue7 > 0) {
            cards.append(card("emoji_events", kOutlined, QStringLiteral("Inaongoza wiki hii"),
                leader->name + QStringLiteral(" imeleta ") + _tzs(leader->revenue7)
                    + QStringLiteral(" siku 7 zilizopita (mara %1).").arg(leader->lines7),
                50, InsightAction::reports));
        }
    }

    // 9. The most requested service.
    {
        const ProductFigures* top = nullptr;
        for (const auto& f : figures) {
            if (f.requests30 > 0 && (!top || f.requests30 > top->requests30)) {
                top = &f;
            }
        }
        if (top && top->requests30 >= 2) {
            cards.append(card("forum", kOutlined, QStringLiteral("Huduma inayoombwa zaidi"),
                top->name + QStringLiteral(" imeombwa mara %1 ndani ya siku 30.").arg(top->requests30), 45,
                InsightAction::reports));
        }
    }

    // 10. The best weekday of the last 28 days.
    {
        const QSet<qint64>& days = saleDays;
        const auto weekdays = std::count(weekdaySeen.begin(), weekdaySeen.end(), true);
        if (days.size() > 7 && weekdays > 2) {
            static const std::array<const char*, 7> kNames{
                "Jumatatu", "Jumanne", "Jumatano", "Alhamisi", "Ijumaa", "Jumamosi", "Jumapili"};
            std::size_t best = 0;
            for (std::size_t w = 1; w <= 7; ++w) {
                if (weekdaySeen[w] && (best == 0 || byWeekday[w] > byWeekday[best])) {
                    best = w;
                }
            }
            cards.append(card("calendar_today", kOutlined, QStringLiteral("Siku yako bora"),
                QString::fromLatin1(kNames[best - 1])
                    + QStringLiteral(" ndiyo siku yenye mauzo mengi. Hakikisha stock imejaa kabla yake."),
                40, InsightAction::reports));
        }
    }

    std::stable_sort(cards.begin(), cards.end(),
        [](const TdrInsight& a, const TdrInsight& b) { return a.priority > b.priority; });
    if (cards.size() > kMaxCards) {
        cards.resize(kMaxCards);
    }
    return cards;
}

} // namespace tendaro
