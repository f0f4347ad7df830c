/*
 * Mints signed sign-in tokens and checks them against the same secret. The signature covers the
 * version and the payload in their encoded form, so a check recomputes it from the received text
 * without encoding the payload again. Checking goes from form to signature to content, and the
 * first failure ends it.
 */
#include "cloud/custom_token.h"

#include "cloud/value_codec.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>

namespace tendaro::cloud {

namespace {

constexpr auto kB64 = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;
// A token issued a little "in the future" by a clock slightly ahead is accepted.
constexpr qint64 kClockSkewMs = 5 * 60 * 1000;

QByteArray signature(const QByteArray& secret, const QByteArray& signedPart)
{
    return QMessageAuthenticationCode::hash(signedPart, secret, QCryptographicHash::Sha256);
}

CloudError invalid(const QString& why)
{
    return makeError(code::kInvalidCustomToken, why);
}

} // namespace

bool constantTimeEquals(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size()) {
        return false;
    }
    // Differences are gathered with OR over the full length instead of returning at the first one;
    // a single differing bit leaves diff non-zero.
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i) {
        diff |= static_cast<unsigned char>(a.at(i) ^ b.at(i));
    }
    return diff == 0;
}

QString mintCustomToken(const QByteArray& secret, const QString& uid, const FieldMap& claims, qint64 nowMs)
{
    const FieldMap payload{
        {QStringLiteral("uid"), uid},
        {QStringLiteral("claims"), claims},
        {QStringLiteral("iat"), nowMs},
        {QStringLiteral("exp"), nowMs + kCustomTokenLifetimeMs},
    };
    // The "v1." prefix is signed too, so changing the version breaks the signature.
    const QByteArray signedPart = QByteArray("v1.") + encodeFieldMap(payload).toBase64(kB64);
    return QString::fromLatin1(signedPart + '.' + signature(secret, signedPart).toBase64(kB64));
}

CloudResult<TokenPayload> verifyCustomToken(const QByteArray& secret, const QString& token, qint64 nowMs)
{
    const QByteArray raw = token.toLatin1();
    const QList<QByteArray> parts = raw.split('.');
    if (token.size() > 8192 || parts.size() != 3 || parts.at(0) != "v1") {
        return tl::make_unexpected(invalid(QStringLiteral("The custom token format is incorrect.")));
    }
    const QByteArray signedPart = parts.at(0) + '.' + parts.at(1);
    const auto mac
        = QByteArray::fromBase64Encoding(parts.at(2), kB64 | QByteArray::AbortOnBase64DecodingErrors);
    // The signature is compared before the payload is decoded, so decodeFieldMap() sees only bytes
    // signed with this secret. Bad base64 fails here as well.
    if (!mac || !constantTimeEquals(*mac, signature(secret, signedPart))) {
        return tl::make_unexpected(
            invalid(QStringLiteral("The custom token does not belong to this project.")));
    }
    const auto body
        = QByteArray::fromBase64Encoding(parts.at(1), kB64 | QByteArray::AbortOnBase64DecodingErrors);
    const std::optional<FieldMap> payload = body ? decodeFieldMap(*body) : std::nullopt;
    if (!payload) {
        return tl::make_unexpected(invalid(QStringLiteral("The custom token format is incorrect.")));
    }
    TokenPayload out;
    out.uid = payload->value(QStringLiteral("uid")).toString();
    out.claims = payload->value(QStringLiteral("claims")).toMap();
    out.issuedAtMs = payload->value(QStringLiteral("iat")).toInteger();
    out.expiresAtMs = payload->value(QStringLiteral("exp")).toInteger();
    if (out.uid.isEmpty() || out.uid.size() > 128) {
        return tl::make_unexpected(invalid(QStringLiteral("The custom token names no valid uid.")));
    }
    // The expiry is exclusive: a token minted at 0 passes at 3599999 ms and fails at 3600000 ms.
    // An issue time 300000 ms ahead of nowMs still passes, 300001 ms does not.
    if (nowMs >= out.expiresAtMs || out.issuedAtMs > nowMs + kClockSkewMs) {
        return tl::make_unexpected(invalid(QStringLiteral("The custom token has expired.")));
    }
    return out;
}

} // namespace tendaro::cloud
