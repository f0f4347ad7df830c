// `sendDebtReminder`: the sheet "Tuma Ukumbusho" that hands a reminder of an
// open debt to WhatsApp or to the system's SMS application. The app sends
// nothing itself; it opens a link, the sheet already closed. A link that
// cannot be opened leaves the message on the clipboard and says so.
#pragma once

#include "features/common/screen_context.h"
#include "models/sale.h"

#include <QCoroTask>
#include <QString>

class QWidget;

namespace tendaro::analytics {

// The snack bar of a chosen link that could not be opened; `channel` is
// "WhatsApp" or "SMS".
QString reminderFailedText(const QString& channel);

// Opens the sheet from `screen` and returns at once; nothing when the screen
// is no longer shown.
void sendDebtReminder(QWidget* screen, const ScreenContext& context, const SaleEntry& sale);
// The same as a task that ends after the link was handled.
QCoro::Task<> runDebtReminder(QWidget* screen, ScreenContext context, SaleEntry sale);

} // namespace tendaro::analytics
