// How a screen tells that the device could not store what the user saved.
#pragma once

class QWidget;

namespace tendaro {

class BusinessState;

// After a ledger operation: when it could not be stored on the device (it
// was undone), shows the storage error toast over `screen` and returns true;
// the caller then keeps what the user entered and shows no success.
bool refusedByStorage(QWidget* screen, const BusinessState& business);

} // namespace tendaro
