/*
 * Keeps one process-wide opener, which setSaleDetailOpener() replaces and openSaleDetail() calls.
 */
#include "features/common/sale_detail_opener.h"

#include <QDebug>

namespace tendaro {

namespace {

// The slot is built at its first use, so it exists whichever of the two functions runs first.
SaleDetailOpener& opener()
{
    static SaleDetailOpener slot;
    return slot;
}

} // namespace

void setSaleDetailOpener(SaleDetailOpener fn)
{
    opener() = std::move(fn);
}

void openSaleDetail(QWidget* context, const QString& orderNumber)
{
    if (!opener()) {
        qDebug().noquote() << "No sale detail to open for" << orderNumber;
        return;
    }
    opener()(context, orderNumber);
}

} // namespace tendaro
