/*
 * Turns a queued write into one JSON text and back. encode writes the fields in a fixed order
 * through Writer, which appends to a single string and walks nested lists and maps by recursion
 * between value and map. decode parses the text into a tree, checks the kind of the fields and
 * converts the data with fromJson. Values that do not fit and malformed entries come back as short
 * reasons; encode then drops its partial text. Optional fields are left out when unset, and decode
 * accepts their absence.
 */
#include "core/services/pending_json.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

namespace tendaro::pending_json {

namespace {

using Json = nlohmann::ordered_json;

// Writes the JSON text straight from the values: building a JSON tree
// first cost more than the rest of queueing a write (a large import queues
// hundreds of thousands). The text is what dumping that tree gave.
class Writer
{
public:
    // The text is appended to the caller's string, which must outlive the writer.
    explicit Writer(std::string& out)
        : out_(out)
    { }

    void text(const QString& s) { text(s.toStdString()); }

    // Takes UTF-8 and writes it quoted. Bytes of 0x80 and above pass unchanged, so text outside
    // ASCII is not escaped.
    void text(std::string_view utf8)
    {
        out_ += '"';
        for (const char c : utf8) {
            // char may be signed: without the cast a byte such as 0xC3 could be negative, pass the
            // test for less than 0x20 and be escaped as a control character.
            const auto u = static_cast<unsigned char>(c);
            switch (c) {
            case '"':
                out_ += "\\\"";
                break;
            case '\\':
                out_ += "\\\\";
                break;
            case '\b':
                out_ += "\\b";
                break;
            case '\f':
                out_ += "\\f";
                break;
            case '\n':
                out_ += "\\n";
                break;
            case '\r':
                out_ += "\\r";
                break;
            case '\t':
                out_ += "\\t";
                break;
            default:
                if (u < 0x20) {
                    static constexpr char kHex[] = "0123456789abcdef";
                    out_ += "\\u00";
                    out_ += kHex[u >> 4];
                    out_ += kHex[u & 0xF];
                } else {
                    out_ += c;
                }
            }
        }
        out_ += '"';
    }

    void raw(std::string_view s) { out_ += s; }

    void integer(qint64 i)
    {
        // The longest value, -9223372036854775808, takes 20 characters, so the conversion cannot
        // run out of room.
        char buf[24];
        const auto end = std::to_chars(buf, buf + sizeof buf, i).ptr;
        out_.append(buf, end);
    }

    // Rare in queued writes: the library's shortest round-trip form.
    void decimal(double d) { out_ += Json(d).dump(); }

    // Returns nothing on success and the reason on failure. After a failure the string holds the
    // text up to the bad value, so the caller must throw it away.
    std::optional<QString> value(const cloud::FieldValue& v)
    {
        using Type = cloud::FieldValue::Type;
        switch (v.type()) {
        case Type::Null:
            raw("null");
            return std::nullopt;
        case Type::Bool:
            raw(v.toBool() ? "true" : "false");
            return std::nullopt;
        case Type::Integer:
            integer(v.toInteger());
            return std::nullopt;
        case Type::Double:
            // JSON has no form for NaN or infinity; the library would write null, which would read
            // back as a different value.
            if (!std::isfinite(v.toDouble())) {
                return QStringLiteral("a number that is not finite");
            }
            decimal(v.toDouble());
            return std::nullopt;
        case Type::String:
            text(v.toString());
            return std::nullopt;
        case Type::List: {
            out_ += '[';
            bool first = true;
            for (const cloud::FieldValue& e : v.toList()) {
                // True only before the first element, so the comma goes between elements: 1 and 2
                // give [1,2], and an empty list gives [].
                if (!std::exchange(first, false)) {
                    out_ += ',';
                }
                if (auto failed = value(e)) {
                    return failed;
                }
            }
            out_ += ']';
            return std::nullopt;
        }
        case Type::Map:
            return map(v.toMap());
        // JSON has no kind of its own for a timestamp; written as text or a number, it would come
        // back as that kind. So it is refused rather than changed.
        case Type::Timestamp:
            return QStringLiteral("a timestamp value");
        case Type::ServerTimestamp:
        case Type::Increment:
        case Type::ArrayUnion:
            return QStringLiteral("a server operation value");
        }
        // Reached only if the type is none of the enumerators above.
        return QStringLiteral("an unknown value");
    }

    // Writes the entries in the map's own order. The first value that fails ends the walk, and its
    // reason goes up through all the levels.
    std::optional<QString> map(const cloud::FieldMap& m)
    {
        out_ += '{';
        bool first = true;
        for (const auto& [k, e] : m) {
            if (!std::exchange(first, false)) {
                out_ += ',';
            }
            text(k);
            out_ += ':';
            if (auto failed = value(e)) {
                return failed;
            }
        }
        out_ += '}';
        return std::nullopt;
    }

private:
    std::string& out_;
};

// Converts a parsed value and everything below it; one bad element fails the whole value, so no
// part of a map is lost unnoticed.
tl::expected<cloud::FieldValue, QString> fromJson(const Json& j)
{
    switch (j.type()) {
    case Json::value_t::null:
        return cloud::FieldValue(nullptr);
    case Json::value_t::boolean:
        return cloud::FieldValue(j.get<bool>());
    case Json::value_t::number_integer:
        return cloud::FieldValue(j.get<std::int64_t>());
    // The parser gives this kind to integers without a minus sign, so 5 arrives here and -5 in the
    // case above. FieldValue holds signed 64 bits: 9223372036854775807 still fits, and one more is
    // refused instead of wrapping to a negative number.
    case Json::value_t::number_unsigned: {
        const auto u = j.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())) {
            return tl::make_unexpected(QStringLiteral("an integer out of range"));
        }
        return cloud::FieldValue(static_cast<qint64>(u));
    }
    // 2.0 has this kind because of its decimal point, which is how it stays a decimal instead of
    // becoming the integer 2.
    case Json::value_t::number_float:
        return cloud::FieldValue(j.get<double>());
    case Json::value_t::string:
        return cloud::FieldValue(QString::fromStdString(j.get<std::string>()));
    case Json::value_t::array: {
        cloud::FieldList out;
        out.reserve(static_cast<qsizetype>(j.size()));
        for (const Json& e : j) {
            auto v = fromJson(e);
            if (!v) {
                return v;
            }
            out.append(std::move(*v));
        }
        return cloud::FieldValue(std::move(out));
    }
    case Json::value_t::object: {
        cloud::FieldMap out;
        for (const auto& [k, e] : j.items()) {
            auto v = fromJson(e);
            if (!v) {
                return v;
            }
            out.insert(QString::fromStdString(k), std::move(*v));
        }
        return cloud::FieldValue(std::move(out));
    }
    // The library has further kinds, for binary and discarded values, that have no counterpart
    // here.
    default:
        return tl::make_unexpected(QStringLiteral("a value of an unknown kind"));
    }
}

} // namespace

// Builds the text by hand, so the punctuation in the raw pieces must stay matched: each later
// piece brings its own leading comma, which lets an optional field be skipped without leaving a
// gap.
tl::expected<std::string, QString> encode(const StoredOp& entry)
{
    const PendingOp& op = entry.op;
    std::string out;
    // Room for a usual entry at once, so that the string seldom grows while it is written; the
    // spare part is given back at the end.
    out.reserve(1024);
    Writer w(out);
    w.raw("{\"c\":");
    if (op.collection) {
        w.text(*op.collection);
    } else {
        w.raw("null");
    }
    w.raw(",\"id\":");
    w.text(op.id);
    w.raw(",\"d\":");
    // A delete never stores data, even if the op carries some. A write without data is stored as
    // null too, and decode gives it back as an empty map.
    if (op.data && !op.isDelete) {
        if (auto failed = w.map(*op.data)) {
            return tl::make_unexpected(*failed);
        }
    } else {
        w.raw("null");
    }
    w.raw(op.isDelete ? ",\"del\":true" : ",\"del\":false");
    if (op.shopId) {
        w.raw(",\"s\":");
        w.text(*op.shopId);
    }
    w.raw(",\"w\":");
    w.text(entry.writeId);
    // Written only when true; decode takes a missing "sent" for false.
    if (entry.sent) {
        w.raw(",\"sent\":true");
    }
    if (op.account) {
        w.raw(",\"a\":");
        w.text(*op.account);
    }
    w.raw("}");
    // An import stages one text a product before they are written together.
    out.shrink_to_fit();
    return out;
}

tl::expected<StoredOp, QString> decode(const std::string& text)
{
    // With these arguments the parser does not throw on bad text but returns a discarded value,
    // tested next.
    const Json j = Json::parse(text, nullptr, false);
    if (j.is_discarded()) {
        return tl::make_unexpected(QStringLiteral("not JSON"));
    }
    if (!j.is_object()) {
        return tl::make_unexpected(QStringLiteral("not a JSON object"));
    }
    StoredOp out;
    const auto c = j.find("c");
    // The key must be present even when there is no collection: null is a valid value, a missing
    // "c" is a damaged entry.
    if (c == j.end() || !(c->is_string() || c->is_null())) {
        return tl::make_unexpected(QStringLiteral("\"c\" is not text or null"));
    }
    if (c->is_string()) {
        out.op.collection = QString::fromStdString(c->get<std::string>());
    }
    const auto id = j.find("id");
    if (id == j.end() || !id->is_string()) {
        return tl::make_unexpected(QStringLiteral("\"id\" is not text"));
    }
    out.op.id = QString::fromStdString(id->get<std::string>());
    const auto d = j.find("d");
    if (d == j.end() || !(d->is_object() || d->is_null())) {
        return tl::make_unexpected(QStringLiteral("\"d\" is not a map or null"));
    }
    if (d->is_object()) {
        // A value in the map that cannot be converted fails the whole entry, also for a delete,
        // whose data is dropped further down.
        auto v = fromJson(*d);
        if (!v) {
            return tl::make_unexpected(v.error());
        }
        out.op.data = v->toMap();
    }
    const auto del = j.find("del");
    // Lenient, unlike the fields above: anything but a plain true, a missing key included, reads
    // as a write and not as a delete.
    out.op.isDelete = del != j.end() && del->is_boolean() && del->get<bool>();
    if (out.op.isDelete) {
        // Keeps the rule that a delete has no data and a write has a map, perhaps an empty one,
        // whatever the text held.
        out.op.data.reset();
    } else if (!out.op.data) {
        out.op.data = cloud::FieldMap{};
    }
    const auto s = j.find("s");
    if (s != j.end() && !(s->is_string() || s->is_null())) {
        return tl::make_unexpected(QStringLiteral("\"s\" is not text or null"));
    }
    if (s != j.end() && s->is_string()) {
        out.op.shopId = QString::fromStdString(s->get<std::string>());
    }
    const auto w = j.find("w");
    // A missing or null "w" is accepted and leaves the write id empty; only another kind, such as
    // a number, is an error.
    if (w != j.end() && !(w->is_string() || w->is_null())) {
        return tl::make_unexpected(QStringLiteral("\"w\" is not text"));
    }
    if (w != j.end() && w->is_string()) {
        out.writeId = QString::fromStdString(w->get<std::string>());
    }
    const auto sent = j.find("sent");
    out.sent = sent != j.end() && sent->is_boolean() && sent->get<bool>();
    // Entries stored before writes named their account have none.
    const auto a = j.find("a");
    if (a != j.end() && !(a->is_string() || a->is_null())) {
        return tl::make_unexpected(QStringLiteral("\"a\" is not text"));
    }
    if (a != j.end() && a->is_string()) {
        out.op.account = QString::fromStdString(a->get<std::string>());
    }
    return out;
}

} // namespace tendaro::pending_json
