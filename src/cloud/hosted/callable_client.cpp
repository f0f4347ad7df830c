/*
 * Turns calls to server functions into HTTPS POSTs and their replies into values or errors. The
 * arguments pass through toCallableJson into the request body, and readReply takes the answer
 * apart with fromCallableJson and the status tables. Each call waits on one completion that the
 * finished reply, the time-out or the destruction of the reply can resolve. The same converters
 * build reply bodies for the answering side, so both directions share one set of rules. The
 * conversion functions keep no state; the client holds just its network manager, which owns the
 * replies in flight.
 */
#include "cloud/hosted/callable_client.h"

#include "cloud/async_support.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>

#include <cmath>

namespace tendaro::cloud::hosted {

namespace {

const QString kType = QStringLiteral("@type");
const QString kValue = QStringLiteral("value");
const QString kInt64Type = QStringLiteral("type.googleapis.com/google.protobuf.Int64Value");
const QString kUInt64Type = QStringLiteral("type.googleapis.com/google.protobuf.UInt64Value");
const QString kDoubleType = QStringLiteral("type.googleapis.com/google.protobuf.DoubleValue");
// The largest integer a JSON number (a double) holds exactly.
constexpr qint64 kExactLimit = qint64{1} << 53;

// The value is text even for numbers, because a JSON number could not carry it: 9007199254740993
// travels as the string "9007199254740993".
QJsonObject wrapped(const QString& type, const QString& value)
{
    return QJsonObject{{kType, type}, {kValue, value}};
}

// Called by fromCallableJson for an object with exactly the two wrapper keys, and calls it back
// for the entries of a map. A value that is not a string reads as empty text here, fails to parse
// and so falls through to the map at the end.
FieldValue fromWrapped(const QJsonObject& o)
{
    const QString type = o.value(kType).toString();
    const QString text = o.value(kValue).toString();
    if (type == kInt64Type || type == kUInt64Type) {
        bool ok = false;
        // FieldValue holds signed 64-bit integers, so an unsigned value above 9223372036854775807
        // does not parse and the object is kept as a map instead of being cut to a wrong number.
        const qint64 i = text.toLongLong(&ok);
        if (ok) {
            return FieldValue(i);
        }
    }
    if (type == kDoubleType) {
        if (text == QLatin1String("NaN")) {
            return FieldValue(std::nan(""));
        }
        if (text == QLatin1String("Infinity")) {
            return FieldValue(HUGE_VAL);
        }
        if (text == QLatin1String("-Infinity")) {
            return FieldValue(-HUGE_VAL);
        }
        bool ok = false;
        const double d = text.toDouble(&ok);
        if (ok) {
            return FieldValue(d);
        }
    }
    // A map that merely looks like a wrapper stays a map.
    FieldMap map;
    // The entries still go through the full conversion, so a wrapper nested inside such a map is
    // unwrapped.
    for (auto it = o.begin(); it != o.end(); ++it) {
        map.insert(it.key(), fromCallableJson(it.value()));
    }
    return FieldValue(std::move(map));
}

CloudError errorOf(const QString& code, QString message, FieldValue details = {})
{
    return CloudError{code, std::move(message), std::move(details)};
}

} // namespace

// Recurses through lists and maps. One write-only operation at any depth makes the whole result
// nullopt, so a caller never sends a value with a part silently left out.
std::optional<QJsonValue> toCallableJson(const FieldValue& value)
{
    switch (value.type()) {
    case FieldValue::Type::Null:
        return QJsonValue(QJsonValue::Null);
    case FieldValue::Type::Bool:
        return QJsonValue(value.toBool());
    case FieldValue::Type::Integer: {
        const qint64 i = value.toInteger();
        // Both ends are excluded: as a double, 9007199254740993 rounds to 9007199254740992, so
        // that number could stand for either. 9007199254740991 goes as a plain number,
        // 9007199254740992 as a wrapper.
        if (i > -kExactLimit && i < kExactLimit) {
            return QJsonValue(i);
        }
        return QJsonValue(wrapped(kInt64Type, QString::number(i)));
    }
    case FieldValue::Type::Double: {
        const double d = value.toDouble();
        // Tested before the plain number because QJsonDocument writes NaN and infinities as null,
        // which would lose the value without an error.
        if (std::isnan(d)) {
            return QJsonValue(wrapped(kDoubleType, QStringLiteral("NaN")));
        }
        if (std::isinf(d)) {
            return QJsonValue(
                wrapped(kDoubleType, d > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity")));
        }
        return QJsonValue(d);
    }
    case FieldValue::Type::String:
        return QJsonValue(value.toString());
    case FieldValue::Type::Timestamp:
        // Timestamps have no wrapper, so the type is lost on the way: fromCallableJson gives the
        // text back as a string, and the receiver has to know that it is a time.
        return QJsonValue(value.toTimestamp().toIsoText());
    case FieldValue::Type::List: {
        QJsonArray array;
        for (const FieldValue& e : value.toList()) {
            auto json = toCallableJson(e);
            if (!json) {
                return std::nullopt;
            }
            array.append(*json);
        }
        return QJsonValue(array);
    }
    case FieldValue::Type::Map: {
        QJsonObject object;
        for (const auto& [k, v] : value.toMap()) {
            auto json = toCallableJson(v);
            if (!json) {
                return std::nullopt;
            }
            object.insert(k, *json);
        }
        return QJsonValue(object);
    }
    // These describe a change to a stored field rather than a value. They are listed instead of
    // using a default, so that a compiler can warn when a new type is not handled.
    case FieldValue::Type::ServerTimestamp:
    case FieldValue::Type::Increment:
    case FieldValue::Type::ArrayUnion:
        break;
    }
    return std::nullopt;
}

FieldValue fromCallableJson(const QJsonValue& json)
{
    switch (json.type()) {
    case QJsonValue::Bool:
        return FieldValue(json.toBool());
    case QJsonValue::Double: {
        const double d = json.toDouble();
        // JSON has one number type, so whole values become integers: 3.0 turns into 3, while 3.5
        // stays a double. The range test keeps the cast defined, since 1e300 is whole too but does
        // not fit a qint64. It uses the same limit as toCallableJson.
        if (std::trunc(d) == d && std::abs(d) < static_cast<double>(kExactLimit)) {
            return FieldValue(static_cast<qint64>(d));
        }
        return FieldValue(d);
    }
    case QJsonValue::String:
        return FieldValue(json.toString());
    case QJsonValue::Array: {
        FieldList list;
        for (const QJsonValue& e : json.toArray()) {
            list.append(fromCallableJson(e));
        }
        return FieldValue(std::move(list));
    }
    case QJsonValue::Object: {
        const QJsonObject o = json.toObject();
        // Exactly two keys are required, so a map with a third entry next to "@type" and "value"
        // is kept as a map with nothing dropped.
        if (o.size() == 2 && o.contains(kType) && o.contains(kValue)) {
            return fromWrapped(o);
        }
        FieldMap map;
        for (auto it = o.begin(); it != o.end(); ++it) {
            map.insert(it.key(), fromCallableJson(it.value()));
        }
        return FieldValue(std::move(map));
    }
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    // An absent key reads as Undefined in Qt and ends here as well, so error details that were not
    // sent become a null value.
    return FieldValue();
}

// Does not check the code against a list; codeOfCallableStatus does so for what arrives from
// outside.
QString callableStatus(const QString& code)
{
    return code.toUpper().replace(QLatin1Char('-'), QLatin1Char('_'));
}

// The whole status has to match, in upper case: "NOT_FOUND" gives "not-found", but "not_found" or
// an invented status gives the internal code.
QString codeOfCallableStatus(const QString& status)
{
    static const QRegularExpression known(QStringLiteral(
        "^(CANCELLED|UNKNOWN|INVALID_ARGUMENT|DEADLINE_EXCEEDED|NOT_FOUND|ALREADY_EXISTS|PERMISSION_DENIED|"
        "RESOURCE_EXHAUSTED|FAILED_PRECONDITION|ABORTED|OUT_OF_RANGE|UNIMPLEMENTED|INTERNAL|UNAVAILABLE|"
        "DATA_LOSS|UNAUTHENTICATED)$"));
    // A status outside the protocol's list is a broken reply.
    if (!known.match(status).hasMatch()) {
        return QString::fromLatin1(code::kInternal);
    }
    return status.toLower().replace(QLatin1Char('_'), QLatin1Char('-'));
}

// Returns an empty code for 200, which is no failure; a caller that has found an error anyway must
// supply a code itself, as readReply does. Other statuses not listed, such as 204 or 502, count as
// unknown.
QString codeOfHttpStatus(int httpStatus)
{
    switch (httpStatus) {
    case 200:
        return {};
    case 400:
        return QString::fromLatin1(code::kInvalidArgument);
    case 401:
        return QString::fromLatin1(code::kUnauthenticated);
    case 403:
        return QString::fromLatin1(code::kPermissionDenied);
    case 404:
        return QString::fromLatin1(code::kNotFound);
    case 409:
        return QStringLiteral("aborted");
    case 429:
        return QString::fromLatin1(code::kResourceExhausted);
    case 499:
        return QString::fromLatin1(code::kCancelled);
    case 500:
        return QString::fromLatin1(code::kInternal);
    case 501:
        return QStringLiteral("unimplemented");
    case 503:
        return QString::fromLatin1(code::kUnavailable);
    case 504:
        return QString::fromLatin1(code::kDeadlineExceeded);
    default:
        return QString::fromLatin1(code::kUnknown);
    }
}

// Several codes share a status, so going through HTTP alone does not bring each code back:
// already-exists becomes 409, which codeOfHttpStatus reads as "aborted", and unknown becomes 500,
// which reads as internal. The exact code travels in the body's status field.
int httpStatusOfCode(const QString& c)
{
    static const std::pair<const char*, int> kTable[] = {
        {code::kCancelled, 499},
        {code::kUnknown, 500},
        {code::kInvalidArgument, 400},
        {code::kDeadlineExceeded, 504},
        {code::kNotFound, 404},
        {code::kAlreadyExists, 409},
        {code::kPermissionDenied, 403},
        {code::kResourceExhausted, 429},
        {code::kFailedPrecondition, 400},
        {"aborted", 409},
        {"out-of-range", 400},
        {"unimplemented", 501},
        {code::kInternal, 500},
        {code::kUnavailable, 503},
        {"data-loss", 500},
        {code::kUnauthenticated, 401},
    };
    for (const auto& [name, status] : kTable) {
        if (c == QLatin1String(name)) {
            return status;
        }
    }
    // A code outside the table is reported as a server failure.
    return 500;
}

// Always yields a well-formed body: a result with no JSON form is answered as an internal error.
// The HTTP status is not part of the body, so a caller that derives it from the result alone would
// not notice that switch.
QByteArray callableResultBody(const FieldValue& result)
{
    auto json = toCallableJson(result);
    if (!json) {
        return callableErrorBody(errorOf(QString::fromLatin1(code::kInternal), QStringLiteral("INTERNAL")));
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("result"), *json}}).toJson(QJsonDocument::Compact);
}

QByteArray callableErrorBody(const CloudError& error)
{
    QJsonObject e{
        {QStringLiteral("status"), callableStatus(error.code)}, {QStringLiteral("message"), error.message}};
    // Details are optional. If they have no JSON form they are left out, so that the status and
    // message still reach the client.
    if (!error.details.isNull()) {
        if (auto details = toCallableJson(error.details)) {
            e.insert(QStringLiteral("details"), *details);
        }
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("error"), e}}).toJson(QJsonDocument::Compact);
}

QString defaultFunctionsUrl(const QString& region, const QString& projectId)
{
    // Both values go into one arg() call, which substitutes them in a single pass; with chained
    // calls, a "%2" inside the first value would be replaced as well.
    return QStringLiteral("https://%1-%2.cloudfunctions.net").arg(region, projectId);
}

// ---- the client ---------------------------------------------------------------------

CallableClient::CallableClient()
    : network_(std::make_unique<QNetworkAccessManager>())
{ }

// Defined here because the header only declares QNetworkAccessManager, and unique_ptr needs the
// complete type to delete it.
CallableClient::~CallableClient() = default;

namespace {

// What one finished reply says.
CloudResult<FieldValue> readReply(QNetworkReply& reply)
{
    // The attribute is missing when no HTTP answer arrived, and an invalid QVariant converts to 0.
    const int http = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (http == 0) {
        // No answer at all: refused, unreachable, TLS failure, ...
        return tl::make_unexpected(errorOf(QString::fromLatin1(code::kUnavailable),
            QStringLiteral("The server could not be reached: ") + reply.errorString()));
    }
    if (http >= 300 && http < 400) {
        // Not followed: the bearer would go along to another host.
        return tl::make_unexpected(errorOf(QString::fromLatin1(code::kInternal),
            QStringLiteral("The functions' server answered with a redirect (HTTP %1 to \"%2\"), which is not "
                           "followed.")
                .arg(http)
                .arg(reply.header(QNetworkRequest::LocationHeader).toUrl().toString())));
    }
    const QByteArray body = reply.readAll();
    QJsonParseError parse{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parse);
    // A body that is not JSON, or not an object, becomes an empty object. The checks below then
    // treat it like a reply without "error" or "result", so an HTML page sent with a 502 is
    // reported by its HTTP status.
    const QJsonObject o
        = parse.error == QJsonParseError::NoError && doc.isObject() ? doc.object() : QJsonObject();
    // Checked before the HTTP status, since the body names the code more precisely: HTTP 400 with
    // FAILED_PRECONDITION gives failed-precondition, not invalid-argument. It also catches an
    // error sent with HTTP 200.
    if (o.value(QStringLiteral("error")).isObject()) {
        const QJsonObject e = o.value(QStringLiteral("error")).toObject();
        const QString status = e.value(QStringLiteral("status")).toString();
        QString c = status.isEmpty() ? codeOfHttpStatus(http) : codeOfCallableStatus(status);
        if (c.isEmpty()) {
            c = QString::fromLatin1(code::kInternal); // an error with HTTP 200
        }
        QString message = e.value(QStringLiteral("message")).toString();
        if (message.isEmpty()) {
            message = callableStatus(c);
        }
        return tl::make_unexpected(errorOf(c, message, fromCallableJson(e.value(QStringLiteral("details")))));
    }
    if (http != 200) {
        const QString c = codeOfHttpStatus(http);
        return tl::make_unexpected(errorOf(c, callableStatus(c)));
    }
    // Tests for the key, not the value, because a function may return null: {"result": null} is a
    // success.
    if (!o.contains(QStringLiteral("result"))) {
        return tl::make_unexpected(
            errorOf(QString::fromLatin1(code::kInternal), QStringLiteral("Response is missing data field.")));
    }
    return fromCallableJson(o.value(QStringLiteral("result")));
}

} // namespace

QCoro::Task<CloudResult<FieldValue>> CallableClient::call(
    QString baseUrl, QString bearer, QString name, FieldMap data, std::chrono::milliseconds timeout)
{
    // The name becomes part of the URL, so a slash, dot, question mark or percent sign is refused;
    // "a/b" or "x?y" would otherwise address something else on the server.
    static const QRegularExpression segment(QStringLiteral("^[A-Za-z0-9_-]{1,128}$"));
    if (!segment.match(name).hasMatch()) {
        // Gives way to the event loop before failing, so that the caller is resumed from there as
        // it is after a real request, and not inside its own call.
        co_await detail::yieldToEventLoop();
        co_return tl::make_unexpected(errorOf(QString::fromLatin1(code::kInvalidArgument),
            QStringLiteral("\"%1\" is not a function name.").arg(name)));
    }
    auto json = toCallableJson(FieldValue(data));
    if (!json) {
        co_await detail::yieldToEventLoop();
        co_return tl::make_unexpected(errorOf(QString::fromLatin1(code::kInvalidArgument),
            QStringLiteral("The arguments hold a value that cannot be sent.")));
    }
    // The base URL works with or without a trailing slash.
    QUrl url(baseUrl.endsWith(QLatin1Char('/')) ? baseUrl + name : baseUrl + QLatin1Char('/') + name);
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // The ID token is for the functions' host alone, as with the REST calls.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (!bearer.isEmpty()) {
        request.setRawHeader("Authorization", "Bearer " + bearer.toUtf8());
    }
    const QByteArray body
        = QJsonDocument(QJsonObject{{QStringLiteral("data"), *json}}).toJson(QJsonDocument::Compact);

    detail::Completion<CloudResult<FieldValue>> done;
    QPointer<QNetworkReply> reply = network_->post(request, body);
    // Qt emits finished for failures as well as for answers, and readReply tells them apart. The
    // handler captures its own copy of done, and deleteLater leaves the reply alive until the
    // signal has been delivered.
    QObject::connect(reply, &QNetworkReply::finished, reply, [done, r = reply.data()]() {
        done.resolve(readReply(*r));
        r->deleteLater();
    });
    // The client went away with the call in flight.
    QObject::connect(reply, &QObject::destroyed, [done]() {
        // The network manager is the parent of its replies, so destroying the client destroys this
        // one and emits the signal. Without this the waiting coroutine would never resume. The
        // signal also comes after an ordinary finish, once deleteLater takes effect.
        done.resolve(tl::make_unexpected(
            errorOf(QString::fromLatin1(code::kCancelled), QStringLiteral("The call was cancelled."))));
    });
    // A child of the reply, so it goes away with it and cannot fire for a call that is already
    // cleaned up.
    auto* timer = new QTimer(reply);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, reply, [done, r = reply.data(), timeout]() {
        // Resolved before abort(), because abort() itself emits finished and so runs the handler
        // above, which would report the server as unreachable.
        done.resolve(tl::make_unexpected(errorOf(QString::fromLatin1(code::kDeadlineExceeded),
            QStringLiteral("The function did not answer within %1 ms.").arg(timeout.count()))));
        r->abort();
    });
    timer->start(timeout);
    auto result = co_await done;
    co_return result;
}

} // namespace tendaro::cloud::hosted
