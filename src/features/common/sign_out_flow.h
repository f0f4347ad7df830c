// The one road out of an account: the caller's own confirmation, then
// SessionService::logout on the still-shown screen, and on success the whole
// window back at the sign-in screen. The profile panel, the More menus and
// the access-revoked screen use it.
#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace tendaro {

class SessionService;

// SessionService::logout for the screen `context`: true when the device was
// signed out and wiped. A failed wipe is logged and shown as a red toast
// ("Imeshindikana kutoka. Jaribu tena."); the screen stays.
QCoro::Task<bool> signOutWithSession(SessionService* session, QPointer<QWidget> context);

// Completes with true when the user confirmed.
using SignOutConfirmation = std::function<QCoro::Task<bool>(QWidget* context)>;

// The whole flow: `confirm` (none asks nothing), the sign-out, and when it
// signed out and `context` is still shown, the sign-in screen in place of
// everything on the root navigator. True when signed out.
QCoro::Task<bool> signOutAndLeave(
    QPointer<QWidget> context, SessionService* session, SignOutConfirmation confirm);

} // namespace tendaro
