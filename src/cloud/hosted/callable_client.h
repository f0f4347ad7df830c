#pragma once
// Callable server functions over HTTPS: a POST of {"data": <arguments>} to
// <base URL>/<name>, answered with {"result": <value>} or
// {"error": {"status", "message", "details"}}. The signed-in user's ID token
// goes along as the bearer.
//
// Values travel as JSON: integers beyond what a JSON number holds exactly,
// and the doubles JSON cannot write (NaN, infinities), as the protocol's
// typed wrappers ({"@type": ".../google.protobuf.Int64Value", "value": "…"});
// timestamps as ISO-8601 text. A whole number comes back as an integer.

#include "cloud/cloud_error.h"
#include "cloud/field_value.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QJsonValue>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace tendaro::cloud::hosted {

// The JSON form of a value; nullopt for the write-only operations, which
// have none.
std::optional<QJsonValue> toCallableJson(const FieldValue& value);
FieldValue fromCallableJson(const QJsonValue& json);

// "invalid-argument" -> "INVALID_ARGUMENT", and back.
QString callableStatus(const QString& code);
QString codeOfCallableStatus(const QString& status);
// The code an HTTP status stands for when the reply names none.
QString codeOfHttpStatus(int httpStatus);
// The HTTP status a function's failure is answered with.
int httpStatusOfCode(const QString& code);

// The reply bodies.
QByteArray callableResultBody(const FieldValue& result);
QByteArray callableErrorBody(const CloudError& error);

// The functions' base URL of a project in a region, on the real service.
QString defaultFunctionsUrl(const QString& region, const QString& projectId);

class CallableClient
{
public:
    CallableClient();
    ~CallableClient();
    CallableClient(const CallableClient&) = delete;
    CallableClient& operator=(const CallableClient&) = delete;

    // Calls baseUrl/name. An empty bearer calls unauthenticated. Fails with
    // the function's own error, "not-found" for an unknown name,
    // "deadline-exceeded" after the time-out, "unavailable" when the server
    // cannot be reached, "invalid-argument" for a name that is not one
    // path segment or data with no JSON form, "internal" for a redirect
    // (never followed, so the bearer goes to no other host), and "cancelled"
    // when this client goes away first. Completes on the event loop.
    QCoro::Task<CloudResult<FieldValue>> call(
        QString baseUrl, QString bearer, QString name, FieldMap data, std::chrono::milliseconds timeout);

private:
    std::unique_ptr<QNetworkAccessManager> network_;
};

} // namespace tendaro::cloud::hosted
