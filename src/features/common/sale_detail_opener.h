// Opens one sale's detail page by its order number. The sales area owns the
// page and sets the opener when it registers its routes; other areas (the
// dashboard's list of today's sales) call it without knowing the page.
#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace tendaro {

// Pushes the detail of the sale `orderNumber` on the navigator nearest to
// `context`.
using SaleDetailOpener = std::function<void(QWidget* context, const QString& orderNumber)>;

// Replaces the opener; an empty function removes it.
void setSaleDetailOpener(SaleDetailOpener opener);
// Calls the opener; with none set it only logs a line.
void openSaleDetail(QWidget* context, const QString& orderNumber);

} // namespace tendaro
