#pragma once
// JSON Web Tokens signed with RS256 (RSA PKCS#1 v1.5 over SHA-256), the only
// algorithm the hosted project's tokens use: the service account's
// assertions and custom tokens that this server signs, and the users' ID
// tokens that it checks. The keys are OpenSSL's; this header does not
// include OpenSSL.

#include "cloud/cloud_error.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <memory>
#include <optional>

struct evp_pkey_st;

namespace tendaro::server {

// An RSA key, private or public only. Copies share the key.
class RsaKey
{
public:
    RsaKey() = default;

    // "-----BEGIN PRIVATE KEY-----" (PKCS#8) or "BEGIN RSA PRIVATE KEY".
    static cloud::CloudResult<RsaKey> fromPrivatePem(const QByteArray& pem);
    // The public half: "BEGIN PUBLIC KEY", or the key of a "BEGIN
    // CERTIFICATE" (as the identity service publishes its keys).
    static cloud::CloudResult<RsaKey> fromPublicPem(const QByteArray& pem);
    // A new key of that many bits (tests make their keys this way).
    static cloud::CloudResult<RsaKey> generate(int bits);

    bool isNull() const { return !key_; }
    bool hasPrivate() const { return private_; }
    // PEM texts of the halves; empty when there is none.
    QByteArray privatePem() const;
    QByteArray publicPem() const;
    // A self-signed certificate of the public half, valid for a day, as the
    // identity service publishes its keys (tests publish theirs so).
    QByteArray selfSignedCertificatePem(const QString& commonName) const;

    // The RS256 signature of data; empty when the key has no private half
    // or OpenSSL fails.
    QByteArray signSha256(const QByteArray& data) const;
    bool verifySha256(const QByteArray& data, const QByteArray& signature) const;

    evp_pkey_st* handle() const { return key_.get(); }

private:
    std::shared_ptr<evp_pkey_st> key_;
    bool private_ = false;
};

QByteArray base64Url(const QByteArray& bytes);
std::optional<QByteArray> fromBase64Url(const QByteArray& text);

// header.payload.signature; the header gets "alg": "RS256" and "typ": "JWT"
// beside the given members (such as "kid"). Empty when signing fails.
QString signJwt(QJsonObject header, const QJsonObject& payload, const RsaKey& key);

struct Jwt
{
    QJsonObject header;
    QJsonObject payload;
    QByteArray signingInput; // the first two parts, as signed
    QByteArray signature;
};

// The parts of a compact JWT with JSON header and payload; nullopt for
// anything else. Checks nothing.
std::optional<Jwt> parseJwt(const QByteArray& token);

// The token's payload when the header says RS256 and the signature is the
// key's over it; nullopt otherwise. Checks no claims.
std::optional<QJsonObject> verifiedPayload(const QByteArray& token, const RsaKey& key);

} // namespace tendaro::server
