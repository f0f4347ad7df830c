// The registration screens' frame: the sign-in chain's body wrapper.
#include "features/auth/auth_frame.h"
#include "features/auth/registration_parts.h"

namespace tendaro::auth {

QWidget* wrapInAuthBody(QWidget* content, BodyOptions options)
{
    AuthBody::Options body;
    if (!options.title.isEmpty()) {
        body.title = options.title;
    }
    body.onBack = std::move(options.onBack);
    body.desktopHeight = options.desktopHeight;
    body.onDigit = std::move(options.onDigit);
    body.onDelete = std::move(options.onDelete);
    return new AuthBody(content, std::move(body));
}

} // namespace tendaro::auth
