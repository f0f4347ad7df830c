// Opens the stock-loss sheet of the stock screens for one product, from any
// area. The stock area registers the sheet when its routes are registered.
#pragma once

#include "features/common/screen_context.h"
#include "models/product.h"

#include <QCoro/QCoroTask>

#include <functional>

class QWidget;

namespace tendaro {

using StockLossOpener = std::function<QCoro::Task<>(QWidget* page, ScreenContext context, Product product)>;

void setStockLossOpener(StockLossOpener opener);

// The sheet over `page` for `product`; completes when it closed. Without a
// registered sheet it logs one line and completes at once.
QCoro::Task<> openStockLossSheet(QWidget* page, ScreenContext context, Product product);

} // namespace tendaro
