#pragma once
// The service account this server works as: the JSON key file the hosted
// project issues for it ("client_email", "private_key_id", "private_key",
// "token_uri", "project_id"). Its key signs the assertions exchanged for
// access tokens and the custom sign-in tokens of the PIN and registration
// functions. The key never leaves this object in clear except to OpenSSL.

#include "cloud/cloud_error.h"
#include "cloud/field_value.h"
#include "server/jwt.h"

#include <QString>

namespace tendaro::server {

// The audience the identity service expects of a custom token.
inline constexpr const char* kCustomTokenAudience
    = "https://identitytoolkit.googleapis.com/google.identity.identitytoolkit.v1.IdentityToolkit";
// The scope the database's gRPC API needs.
inline constexpr const char* kDatabaseScope = "https://www.googleapis.com/auth/datastore";
// A custom token's longest life, as the identity service allows.
inline constexpr qint64 kCustomTokenLifetimeSeconds = 3600;

struct ServiceAccount
{
    QString clientEmail;
    QString privateKeyId;
    QString tokenUri;
    QString projectId;
    RsaKey key;

    // Fails with "invalid-argument" naming the missing or bad member (never
    // its value).
    static cloud::CloudResult<ServiceAccount> fromJson(const QByteArray& json);
    static cloud::CloudResult<ServiceAccount> fromFile(const QString& path);

    // The signed assertion of the JWT-bearer grant for an access token.
    QString tokenAssertion(const QString& scope, const QString& audience, qint64 nowSeconds) const;
    // A custom token for uid with these claims, valid for an hour.
    cloud::CloudResult<QString> customToken(
        const QString& uid, const cloud::FieldMap& claims, qint64 nowSeconds) const;
};

// What the identity service reads from a custom token after checking its
// signature with the account's public key, audience and times: the uid and
// the claims. Fails with "invalid-custom-token".
cloud::CloudResult<std::pair<QString, cloud::FieldMap>> readCustomToken(
    const QString& token, const RsaKey& publicKey, qint64 nowSeconds);

} // namespace tendaro::server
