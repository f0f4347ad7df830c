/*
 * Reports the slip in a toast and leaves the typed number in place.
 */
#include "features/common/number_refusal.h"

#include "core/widgets/toast.h"
#include "widgets/money_field.h"

#include <QLineEdit>

namespace tendaro {

void refuseTooBig(QLineEdit* field)
{
    ui::showToast(field, ui::tooBigText(), ui::ToastKind::Error);
    field->setFocus(Qt::OtherFocusReason);
    // Focus given for this reason does not select a line edit's text by itself.
    field->selectAll();
}

} // namespace tendaro
