/*
 * Reads the user id, expiry and custom claims out of an ID token, and builds unsigned tokens of
 * the same shape for the emulator. Reading splits the text at its dots, decodes the middle part as
 * base64url JSON and converts the claims to field values; building runs the opposite way. The list
 * of standard claim names decides what is left out of the custom claims on reading. Text that
 * cannot be read, or names no user, ends in one and the same invalid-argument error.
 */
#include "cloud/hosted/id_token.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <cmath>

namespace tendaro::cloud::hosted {

namespace {

// Built on first use and kept for the rest of the run, so the returned reference stays valid.
const QStringList& standardClaims()
{
    static const QStringList names{QStringLiteral("iss"), QStringLiteral("aud"), QStringLiteral("auth_time"),
        QStringLiteral("user_id"), QStringLiteral("sub"), QStringLiteral("iat"), QStringLiteral("exp"),
        QStringLiteral("firebase"), QStringLiteral("email"), QStringLiteral("email_verified"),
        QStringLiteral("phone_number"), QStringLiteral("name"), QStringLiteral("picture")};
    return names;
}

// Lists and maps are converted recursively; null and undefined both become a null field value.
FieldValue fromJson(const QJsonValue& v)
{
    switch (v.type()) {
    case QJsonValue::Bool:
        return v.toBool();
    case QJsonValue::Double: {
        const double d = v.toDouble();
        // JSON has one number kind; whole numbers in the 64-bit range read as integers.
        if (std::trunc(d) == d && std::fabs(d) < 9.0e15) {
            // The 9.0e15 limit lies just below 2^53 (about 9.007e15), up to which a double holds
            // whole numbers exactly, so the cast loses nothing. 3600.0 becomes the integer 3600,
            // while 1.5 and 1e16 stay doubles.
            return static_cast<qint64>(d);
        }
        return d;
    }
    case QJsonValue::String:
        return v.toString();
    case QJsonValue::Array: {
        FieldList list;
        for (const QJsonValue& e : v.toArray()) {
            list.append(fromJson(e));
        }
        return list;
    }
    case QJsonValue::Object: {
        FieldMap map;
        const QJsonObject o = v.toObject();
        for (auto it = o.begin(); it != o.end(); ++it) {
            map.insert(it.key(), fromJson(it.value()));
        }
        return map;
    }
    default:
        return nullptr;
    }
}

// Not a full inverse of fromJson: a timestamp is written as its seconds and so reads back as a
// plain number, and a type without a case here becomes null. Integers pass through double, which
// is exact up to 2^53.
QJsonValue toJson(const FieldValue& v)
{
    switch (v.type()) {
    case FieldValue::Type::Bool:
        return v.toBool();
    case FieldValue::Type::Integer:
        return static_cast<double>(v.toInteger());
    case FieldValue::Type::Double:
        return v.toDouble();
    case FieldValue::Type::String:
        return v.toString();
    case FieldValue::Type::Timestamp:
        return static_cast<double>(v.toTimestamp().seconds());
    case FieldValue::Type::List: {
        QJsonArray a;
        for (const FieldValue& e : v.toList()) {
            a.append(toJson(e));
        }
        return a;
    }
    case FieldValue::Type::Map: {
        QJsonObject o;
        for (const auto& [k, e] : v.toMap()) {
            o.insert(k, toJson(e));
        }
        return o;
    }
    default:
        return QJsonValue::Null;
    }
}

QByteArray base64Url(const QByteArray& bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

CloudError malformed()
{
    return makeError(code::kInvalidArgument, QStringLiteral("The ID token is malformed."));
}

} // namespace

CloudResult<IdTokenInfo> readIdToken(const QString& idToken)
{
    // Empty parts are kept, so a token with an empty signature, such as "h.p.", still has three.
    const QStringList parts = idToken.split(QLatin1Char('.'));
    if (parts.size() != 3) {
        return tl::make_unexpected(malformed());
    }
    // Without the abort flag, Qt would skip invalid characters and decode whatever is left.
    const auto decoded = QByteArray::fromBase64Encoding(
        parts.at(1).toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        return tl::make_unexpected(malformed());
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(*decoded, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        return tl::make_unexpected(malformed());
    }
    const QJsonObject payload = doc.object();
    IdTokenInfo info;
    // toString() gives an empty string for a missing or non-text value, so either case falls
    // through to "sub", and then to the error.
    info.uid = payload.value(QStringLiteral("user_id")).toString();
    if (info.uid.isEmpty()) {
        info.uid = payload.value(QStringLiteral("sub")).toString();
    }
    if (info.uid.isEmpty()) {
        return tl::make_unexpected(malformed());
    }
    // A missing or non-numeric "exp" gives 0 rather than an error.
    info.expiresAtSeconds = static_cast<qint64>(payload.value(QStringLiteral("exp")).toDouble());
    for (auto it = payload.begin(); it != payload.end(); ++it) {
        if (!standardClaims().contains(it.key())) {
            info.claims.insert(it.key(), fromJson(it.value()));
        }
    }
    return info;
}

QString emulatorIdToken(const QString& projectId, const QString& uid, const FieldMap& claims)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QJsonObject payload;
    // The caller's claims go in first, so the fields set below replace any of the same name: a
    // "sub" claim gives way to uid. An "email" claim stays in the payload, but readIdToken leaves
    // it out of its claims.
    for (const auto& [k, v] : claims) {
        payload.insert(k, toJson(v));
    }
    payload.insert(QStringLiteral("iss"), QStringLiteral("https://securetoken.google.com/") + projectId);
    payload.insert(QStringLiteral("aud"), projectId);
    payload.insert(QStringLiteral("iat"), static_cast<double>(now));
    // The token expires one hour after it is made.
    payload.insert(QStringLiteral("exp"), static_cast<double>(now + 3600));
    payload.insert(QStringLiteral("auth_time"), static_cast<double>(now));
    payload.insert(QStringLiteral("sub"), uid);
    payload.insert(QStringLiteral("user_id"), uid);
    payload.insert(QStringLiteral("firebase"),
        QJsonObject{{QStringLiteral("sign_in_provider"), QStringLiteral("custom")},
            {QStringLiteral("identities"), QJsonObject{}}});
    const QByteArray header = QJsonDocument(QJsonObject{{QStringLiteral("alg"), QStringLiteral("none")},
                                                {QStringLiteral("typ"), QStringLiteral("JWT")}})
                                  .toJson(QJsonDocument::Compact);
    // The closing dot leaves the signature empty, in keeping with "alg" none, and gives
    // readIdToken its three parts.
    return QString::fromLatin1(
        base64Url(header) + '.' + base64Url(QJsonDocument(payload).toJson(QJsonDocument::Compact)) + '.');
}

} // namespace tendaro::cloud::hosted
