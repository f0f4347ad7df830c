#pragma once
// ID tokens as the hosted service issues them: a JWT whose payload names the
// user ("user_id", or "sub") and carries the custom claims. The backend reads
// the payload only to know who is signed in; the server checks the signature.

#include "cloud/cloud_error.h"
#include "cloud/field_value.h"

#include <QString>

namespace tendaro::cloud::hosted {

struct IdTokenInfo
{
    QString uid;
    // The token's custom claims: every payload field except the standard ones
    // (issuer, audience, times, subject, the "firebase" block, ...).
    FieldMap claims;
    qint64 expiresAtSeconds = 0;
};

// Fails with "invalid-argument" when the text is not a JWT with a JSON
// payload naming a user.
CloudResult<IdTokenInfo> readIdToken(const QString& idToken);

// An unsigned ID token for uid with these claims. Only the local emulator
// accepts such a token (it checks no signatures); the real service refuses it.
QString emulatorIdToken(const QString& projectId, const QString& uid, const FieldMap& claims);

} // namespace tendaro::cloud::hosted
