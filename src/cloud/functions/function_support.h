#pragma once
// Small helpers shared by the server functions' source files.

#include "cloud/cloud_error.h"
#include "cloud/field_value.h"
#include "cloud/functions/refusals.h"

#include <QString>

#include <optional>

namespace tendaro::server::detail {

// Secret and code paths.
QString accountPhonePath(const QString& nationalPhone);
QString accountSecretPath(const QString& uid);
QString sellerSecretPath(const QString& shopId, const QString& sellerId);
QString codePath(const QString& key);
QString shopPath(const QString& shopId);
QString sellerDocPath(const QString& shopId, const QString& sellerId);

// The nine national digits of a Tanzanian number typed in any usual way
// (blanks, "-", brackets, "+255", "255" or "0" in front); "" when what is
// left is not exactly nine digits.
QString nationalPhone(const QString& typed);
// "+255" and the national digits.
QString e164(const QString& nationalPhone);
// "+255 7** *** 678": enough to recognise one's own number.
QString maskPhone(const QString& nationalPhone);

// Exactly four ASCII digits.
bool isPin(const QString& text);
// Exactly `length` ASCII digits.
bool isDigits(const QString& text, qsizetype length);
// An id that may stand as one path segment and a box name part.
bool isId(const QString& text);

// The argument as text when it is text.
std::optional<QString> textArg(const cloud::FieldMap& data, const char* key);
// The argument as national phone digits (nationalPhone); "" when missing.
QString phoneArg(const cloud::FieldMap& data, const char* key = "phone");
// A seller document whose "isActive" is false.
bool isInactiveSeller(const cloud::FieldMap& sellerDoc);
// A field as an integer (a whole double counts); fallback otherwise.
qint64 integerField(const cloud::FieldMap& data, const char* key, qint64 fallback = 0);

// `length` characters of [a-z0-9] from the system's secure random source.
QString randomLowerId(int length);
// `length` random decimal digits, from the same source.
QString randomDigits(int length);

// Local ISO-8601 text of a moment, as the app writes its own times.
QString isoLocal(qint64 ms);

// A refusal as the reply of a function.
inline tl::unexpected<cloud::CloudError> refuse(
    QStringView function, QStringView reason, cloud::FieldMap details = {})
{
    return tl::make_unexpected(refusal(function, reason, std::move(details)));
}

// Any other failure: logged with the function's name, answered as
// "internal" / "failed" so that no inner detail reaches the caller.
tl::unexpected<cloud::CloudError> internalFailure(QStringView function, const cloud::CloudError& error);

} // namespace tendaro::server::detail
