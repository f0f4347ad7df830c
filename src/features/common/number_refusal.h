// How a form refuses a typed number it cannot hold when the field has no
// message of its own.
#pragma once

class QLineEdit;

namespace tendaro {

// Shows the error toast "Namba ni kubwa mno" and gives `field` the focus with
// its text selected, so the slip is seen and typed over.
void refuseTooBig(QLineEdit* field);

} // namespace tendaro
