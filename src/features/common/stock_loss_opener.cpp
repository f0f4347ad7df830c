/*
 * Keeps one process-wide opener for the stock-loss sheet and forwards calls to it.
 */
#include "features/common/stock_loss_opener.h"

#include "core/state/detached.h"

namespace tendaro {

namespace {
StockLossOpener& slot()
{
    static StockLossOpener opener;
    return opener;
}
} // namespace

void setStockLossOpener(StockLossOpener opener)
{
    slot() = std::move(opener);
}

QCoro::Task<> openStockLossSheet(QWidget* page, ScreenContext context, Product product)
{
    if (!slot()) {
        debugLog(QStringLiteral("openStockLossSheet: no stock-loss sheet registered"));
        co_return;
    }
    // The context and product are this coroutine's own copies, so they can be moved on to the
    // sheet.
    co_await slot()(page, std::move(context), std::move(product));
}

} // namespace tendaro
