#pragma once
// Custom sign-in tokens that the backend mints for its own server functions:
// "v1." + base64url(payload) + "." + base64url(HMAC-SHA256(secret, both
// parts)). The payload names the uid, the custom claims and the validity.

#include "cloud/cloud_error.h"
#include "cloud/field_value.h"

#include <QByteArray>
#include <QString>

namespace tendaro::cloud {

struct TokenPayload
{
    QString uid;
    FieldMap claims;
    qint64 issuedAtMs = 0;
    qint64 expiresAtMs = 0;
};

inline constexpr qint64 kCustomTokenLifetimeMs = 3600 * 1000;

QString mintCustomToken(const QByteArray& secret, const QString& uid, const FieldMap& claims, qint64 nowMs);

// Fails with "invalid-custom-token" for a malformed, forged or expired token.
CloudResult<TokenPayload> verifyCustomToken(const QByteArray& secret, const QString& token, qint64 nowMs);

// Equal length and content, in time independent of where they differ.
bool constantTimeEquals(const QByteArray& a, const QByteArray& b);

} // namespace tendaro::cloud
