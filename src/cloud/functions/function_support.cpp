/*
 * Builds store paths, normalises callers' arguments and shapes failures for the server functions,
 * without state of its own. Phone numbers come in through nationalPhone, are used in paths and
 * keys as nine digits, and get their "+255" back from e164 for sending, so the same number typed
 * differently leads to the same document. Argument readers answer a missing or wrongly typed field
 * with an empty or fallback value; refusing it is left to the calling function.
 */
#include "cloud/functions/function_support.h"

#include "cloud/security_rules.h"
#include "models/date_time.h"
#include "models/shop_id.h"

#include <QDebug>
#include <QRandomGenerator>

#include <cmath>

namespace tendaro::server::detail {

QString accountPhonePath(const QString& nationalPhone)
{
    return QString::fromLatin1(cloud::server_only::kAccountPhones) + QLatin1Char('/') + nationalPhone;
}

QString accountSecretPath(const QString& uid)
{
    return QString::fromLatin1(cloud::server_only::kAccountSecrets) + QLatin1Char('/') + uid;
}

QString sellerSecretPath(const QString& shopId, const QString& sellerId)
{
    // "." never appears in an id, so the pair is unambiguous.
    return QString::fromLatin1(cloud::server_only::kSellerSecrets) + QLatin1Char('/') + shopId
        + QLatin1Char('.') + sellerId;
}

QString codePath(const QString& key)
{
    return QString::fromLatin1(cloud::server_only::kOneTimeCodes) + QLatin1Char('/') + key;
}

QString shopPath(const QString& shopId)
{
    return QStringLiteral("businesses/") + shopId;
}

QString sellerDocPath(const QString& shopId, const QString& sellerId)
{
    return QStringLiteral("businesses/%1/sellers/%2").arg(shopId, sellerId);
}

// Separators go first, then one "+", one "255" and one "0", in that order, since each prefix can
// hide the next. "+255 (0)712-345-678" becomes "+2550712345678", "2550712345678", "0712345678" and
// last "712345678". Any letter left over fails the digit check and gives "".
QString nationalPhone(const QString& typed)
{
    QString s;
    for (const QChar c : typed.trimmed()) {
        if (c.isSpace() || c == u'-' || c == u'(' || c == u')') {
            continue;
        }
        s += c;
    }
    if (s.startsWith(u'+')) {
        s.remove(0, 1);
    }
    if (s.startsWith(QLatin1String("255"))) {
        s.remove(0, 3);
    }
    if (s.startsWith(u'0')) {
        s.remove(0, 1);
    }
    return isDigits(s, 9) ? s : QString();
}

QString e164(const QString& nationalPhone)
{
    return QStringLiteral("+255") + nationalPhone;
}

// Shows the first digit and the last three. A text that isn't nine characters long gives "", so
// that a short one is never shown nearly whole.
QString maskPhone(const QString& nationalPhone)
{
    if (nationalPhone.size() != 9) {
        return QString();
    }
    return QStringLiteral("+255 %1** *** %2").arg(nationalPhone.left(1), nationalPhone.right(3));
}

// Compares with '0' to '9' directly because QChar::isDigit also accepts the digits of other
// scripts.
bool isDigits(const QString& text, qsizetype length)
{
    if (text.size() != length) {
        return false;
    }
    for (const QChar c : text) {
        if (c < u'0' || c > u'9') {
            return false;
        }
    }
    return true;
}

bool isPin(const QString& text)
{
    return isDigits(text, 4);
}

bool isId(const QString& text)
{
    return isValidShopId(text);
}

// Nothing is converted: a number sent where text is expected counts as missing.
std::optional<QString> textArg(const cloud::FieldMap& data, const char* key)
{
    const cloud::FieldValue* v = data.find(QString::fromLatin1(key));
    if (v == nullptr || !v->isString()) {
        return std::nullopt;
    }
    return v->toString();
}

// A missing, wrongly typed or malformed number all give "", so callers need a single test.
QString phoneArg(const cloud::FieldMap& data, const char* key)
{
    return nationalPhone(textArg(data, key).value_or(QString()));
}

// A seller without the field, or with a value that isn't boolean, counts as active.
bool isInactiveSeller(const cloud::FieldMap& sellerDoc)
{
    const cloud::FieldValue active = sellerDoc.value(QStringLiteral("isActive"));
    return active.isBool() && !active.toBool();
}

qint64 integerField(const cloud::FieldMap& data, const char* key, qint64 fallback)
{
    const cloud::FieldValue* v = data.find(QString::fromLatin1(key));
    if (v == nullptr) {
        return fallback;
    }
    if (v->isInteger()) {
        return v->toInteger();
    }
    if (v->isDouble()) {
        const double d = v->toDouble();
        // 5.0 gives 5, while 5.5, NaN and infinity give the fallback. The bound lies just below
        // 2^53, up to which a double holds whole numbers exactly, and it keeps the cast within
        // range.
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.0e15) {
            return static_cast<qint64>(d);
        }
    }
    return fallback;
}

// bounded excludes its limit, so 36 covers the 26 letters and 10 digits but not the closing zero
// byte. Change it together with kChars.
QString randomLowerId(int length)
{
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QString out;
    out.reserve(length);
    for (int i = 0; i < length; ++i) {
        out += QLatin1Char(kChars[QRandomGenerator::system()->bounded(36)]);
    }
    return out;
}

// Drawn digit by digit, so leading zeros occur, as in "0042"; the result must stay text, for as a
// number it would lose them.
QString randomDigits(int length)
{
    QString out;
    out.reserve(length);
    for (int i = 0; i < length; ++i) {
        out += QLatin1Char(static_cast<char>('0' + QRandomGenerator::system()->bounded(10)));
    }
    return out;
}

QString isoLocal(qint64 ms)
{
    return DateTime::fromMillisecondsSinceEpoch(ms).toIso8601String();
}

tl::unexpected<cloud::CloudError> internalFailure(QStringView function, const cloud::CloudError& error)
{
    qDebug().noquote() << "Server function" << function << "failed:" << error.toString();
    // A store that cannot grow is said as such: the caller keeps what was
    // typed and asks for room, where "failed" would leave it guessing.
    if (error.storeFull()) {
        return tl::make_unexpected(
            cloud::makeError(cloud::code::kResourceExhausted, QStringLiteral("storage")));
    }
    return tl::make_unexpected(cloud::makeError(cloud::code::kInternal, QStringLiteral("failed")));
}

} // namespace tendaro::server::detail
