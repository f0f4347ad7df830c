/*
 * Converts StockLoss to and from JSON. Writing goes through toMap, and toJsonText only dumps that
 * map; reading goes through fromMap, and fromJsonText only parses first. The small helpers set the
 * reading policy: null counts as missing, texts accept any value, and numbers accept only JSON
 * numbers. A change to one helper therefore affects both box text and cloud maps.
 */
#include "stock_loss.h"

#include "numbers.h"

#include "store/morv_error.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

namespace tendaro {

namespace {

using Json = nlohmann::ordered_json;

QString fromUtf8(const std::string& s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Gives the Dart-style type names used in the TypeError messages; signed and unsigned integers are
// both "int".
std::string typeNameOf(const Json& v)
{
    switch (v.type()) {
    case Json::value_t::null:
        return "Null";
    case Json::value_t::boolean:
        return "bool";
    case Json::value_t::string:
        return "String";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        return "int";
    case Json::value_t::number_float:
        return "double";
    case Json::value_t::array:
        return "List<dynamic>";
    case Json::value_t::object:
        return "Map<String, dynamic>";
    default:
        return "Object";
    }
}

// Shortest text that reads back as the same double; a whole number keeps ".0".
QString doubleText(double d)
{
    if (std::isnan(d)) {
        return QStringLiteral("NaN");
    }
    if (std::isinf(d)) {
        return d > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    }
    // Gives 3.0 as "3.0". From 1e21 upward whole numbers take the exponent form below instead of a
    // long row of digits.
    if (d == std::trunc(d) && std::fabs(d) < 1e21) {
        return QString::number(d, 'f', 1);
    }
    char buf[64];
    // Tries ever more significant digits until the text parses back to the same value: 0.1 stops
    // at the first try. Seventeen digits are enough for any double, so the loop always leaves a
    // text that reads back exactly.
    for (int precision = 1; precision <= 17; ++precision) {
        std::snprintf(buf, sizeof buf, "%.*g", precision, d);
        if (std::strtod(buf, nullptr) == d) {
            break;
        }
    }
    return QString::fromLatin1(buf);
}

// The text form of a member: a string itself, a number its digits, true and
// false their words; lists and maps their compact JSON.
QString textOf(const Json& v)
{
    switch (v.type()) {
    case Json::value_t::string:
        return fromUtf8(v.get_ref<const std::string&>());
    case Json::value_t::boolean:
        return v.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    case Json::value_t::number_integer:
        return QString::number(v.get<std::int64_t>());
    case Json::value_t::number_unsigned:
        return QString::number(v.get<std::uint64_t>());
    case Json::value_t::number_float:
        return doubleText(v.get<double>());
    default:
        // By default dump throws on invalid UTF-8; the replace handler puts in the replacement
        // character instead, so a damaged string inside a list or map still yields text.
        return fromUtf8(v.dump(-1, ' ', false, Json::error_handler_t::replace));
    }
}

// Treats a missing key and an explicit null alike. The pointer refers into map, so it is valid
// only while map lives and is not changed.
const Json* member(const Json& map, const char* key)
{
    const auto it = map.find(key);
    if (it == map.end() || it->is_null()) {
        return nullptr;
    }
    return &*it;
}

// An empty string counts as present and is returned as it is; the fallback serves only missing or
// null members.
QString textOr(const Json& map, const char* key, const QString& fallback)
{
    const Json* v = member(map, key);
    return v != nullptr ? textOf(*v) : fallback;
}

std::optional<QString> optionalText(const Json& map, const char* key)
{
    const Json* v = member(map, key);
    return v != nullptr ? std::optional<QString>(textOf(*v)) : std::nullopt;
}

// A whole number; a fraction is cut toward zero.
qint64 wholeNumber(const Json& map, const char* key)
{
    const Json* v = member(map, key);
    if (v == nullptr) {
        return 0;
    }
    switch (v->type()) {
    case Json::value_t::number_integer:
        return v->get<std::int64_t>();
    case Json::value_t::number_unsigned: {
        const auto u = v->get<std::uint64_t>();
        constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<qint64>::max());
        // Values above the signed 64-bit maximum are held at it, since a plain cast would turn
        // them negative.
        return u > kMax ? std::numeric_limits<qint64>::max() : static_cast<qint64>(u);
    }
    case Json::value_t::number_float:
        return truncateToInt(v->get<double>());
    default:
        // Text is not parsed as a number: "5" in quotes throws here, as do true, lists and
        // objects.
        throw morv::TypeError("type '" + typeNameOf(*v) + "' is not a subtype of type 'num?'");
    }
}

std::string utf8(const QString& s)
{
    return s.toStdString();
}

Json textOrNull(const std::optional<QString>& s)
{
    return s ? Json(utf8(*s)) : Json(nullptr);
}

} // namespace

// ordered_json keeps insertion order, so the order of these assignments is the order of the
// members in the stored text. Absent optionals are written as null, which keeps all twelve keys
// present.
Json StockLoss::toMap() const
{
    Json map = Json::object();
    map["id"] = utf8(id);
    map["productId"] = utf8(productId);
    map["productName"] = utf8(productName);
    map["unit"] = utf8(unit);
    map["quantity"] = quantity;
    map["costValue"] = costValue;
    map["sellingValue"] = sellingValue;
    map["reason"] = utf8(reason);
    map["note"] = textOrNull(note);
    map["recordedBy"] = utf8(recordedBy);
    map["date"] = utf8(date.toIso8601String());
    map["refundOrderNumber"] = textOrNull(refundOrderNumber);
    return map;
}

QString StockLoss::toJsonText() const
{
    return fromUtf8(toMap().dump(-1, ' ', false, Json::error_handler_t::replace));
}

StockLoss StockLoss::fromMap(const Json& map)
{
    if (!map.is_object()) {
        throw morv::TypeError(
            "type '" + typeNameOf(map) + "' is not a subtype of type 'Map<String, dynamic>'");
    }
    StockLoss loss;
    loss.id = textOr(map, "id", QString());
    loss.productId = textOr(map, "productId", QString());
    loss.productName = textOr(map, "productName", QString());
    loss.unit = textOr(map, "unit", QStringLiteral("PCS"));
    loss.quantity = wholeNumber(map, "quantity");
    loss.costValue = wholeNumber(map, "costValue");
    loss.sellingValue = wholeNumber(map, "sellingValue");
    loss.reason = textOr(map, "reason", QString::fromUtf16(kLossReasonDamaged));
    // Unlike the texts with a fallback, a missing note stays empty as an optional, so it remains
    // distinct from a stored "".
    loss.note = optionalText(map, "note");
    loss.recordedBy = textOr(map, "recordedBy", QStringLiteral("Admin"));
    std::optional<DateTime> date;
    // A date that is a number or an object is not converted to text first; it falls to the current
    // time like a missing one. Reading such a map twice can therefore give two losses that differ
    // in date.
    if (const Json* d = member(map, "date"); d != nullptr && d->is_string()) {
        date = DateTime::tryParse(fromUtf8(d->get_ref<const std::string&>()));
    }
    loss.date = date ? *date : DateTime::now();
    loss.refundOrderNumber = optionalText(map, "refundOrderNumber");
    return loss;
}

StockLoss StockLoss::fromJsonText(const QString& text)
{
    // Valid JSON that is not an object, such as [1], passes the parser and is refused by fromMap
    // with a TypeError.
    return fromMap(Json::parse(text.toStdString()));
}

} // namespace tendaro
