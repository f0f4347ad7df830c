// The registration screens' frame, until the sign-in frame is shared.
#include "features/auth/registration_parts.h"

#include "widgets/pin_pad.h"

#include <QVBoxLayout>

namespace tendaro::auth {

QWidget* wrapInAuthBody(QWidget* content, BodyOptions options)
{
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    if (options.onDigit) {
        ui::registerPinKeys(body, options.onDigit, options.onDelete);
    }
    return body;
}

} // namespace tendaro::auth
