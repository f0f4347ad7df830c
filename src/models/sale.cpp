#include "sale.h"

#include "numbers.h"
#include "value_limits.h"

#include <algorithm>

namespace tendaro {

qint64 SaleEntry::remainingAmount() const
{
    return clampInt(figureSub(figureSub(amount, refundAmount), paidAmount), 0, std::max<qint64>(amount, 0));
}

qint64 SaleEntry::initialPaid() const
{
    qint64 later = 0;
    for (const auto& p : payments) {
        later = figureAdd(later, p.amount);
    }
    return clampInt(figureSub(paidAmount, later), 0, std::max<qint64>(paidAmount, 0));
}

qint64 SaleEntry::cashIn(const std::function<bool(const DateTime&)>& accepts) const
{
    qint64 total = accepts(date) ? initialPaid() : 0;
    for (const auto& p : payments) {
        if (accepts(p.date)) {
            total = figureAdd(total, p.amount);
        }
    }
    return total;
}

qint64 SaleEntry::cogsFor(qint64 part) const
{
    const qint64 kept = figureSub(amount, std::max<qint64>(refundAmount, 0));
    if (kept <= 0) {
        return 0;
    }
    const qint64 product = figureMul(part, totalCogs);
    return roundHalfAwayFromZero(static_cast<double>(product) / static_cast<double>(kept));
}

double SaleEntry::paymentProgress() const
{
    const qint64 due = figureSub(amount, refundAmount);
    if (due < 1) {
        return 1.0;
    }
    return std::clamp(static_cast<double>(paidAmount) / static_cast<double>(due), 0.0, 1.0);
}

qint64 OrderItem::total() const
{
    const qint64 unitPrice = price ? *price : (product ? product->sellingPrice : 0);
    return figureMul(unitPrice, quantity);
}

bool cartFitsMoney(const QList<OrderItem>& items)
{
    qint64 sum = 0;
    for (const OrderItem& item : items) {
        const qint64 unitPrice = item.price ? *item.price : (item.product ? item.product->sellingPrice : 0);
        if (!fitsTotal(item.quantity, unitPrice) || !sumFitsMoney(sum, item.total())) {
            return false;
        }
        sum += item.total();
    }
    return true;
}

} // namespace tendaro
