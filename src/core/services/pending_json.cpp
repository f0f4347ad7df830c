#include "core/services/pending_json.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace tendaro::pending_json {

namespace {

using Json = nlohmann::ordered_json;

tl::expected<Json, QString> toJson(const cloud::FieldValue& v)
{
    using Type = cloud::FieldValue::Type;
    switch (v.type()) {
    case Type::Null:
        return Json(nullptr);
    case Type::Bool:
        return Json(v.toBool());
    case Type::Integer:
        return Json(static_cast<std::int64_t>(v.toInteger()));
    case Type::Double: {
        const double d = v.toDouble();
        if (!std::isfinite(d)) {
            return tl::make_unexpected(QStringLiteral("a number that is not finite"));
        }
        return Json(d);
    }
    case Type::String:
        return Json(v.toString().toStdString());
    case Type::List: {
        Json out = Json::array();
        for (const cloud::FieldValue& e : v.toList()) {
            auto j = toJson(e);
            if (!j) {
                return j;
            }
            out.push_back(std::move(*j));
        }
        return out;
    }
    case Type::Map: {
        Json out = Json::object();
        for (const auto& [k, e] : v.toMap()) {
            auto j = toJson(e);
            if (!j) {
                return j;
            }
            out[k.toStdString()] = std::move(*j);
        }
        return out;
    }
    case Type::Timestamp:
        return tl::make_unexpected(QStringLiteral("a timestamp value"));
    case Type::ServerTimestamp:
    case Type::Increment:
    case Type::ArrayUnion:
        return tl::make_unexpected(QStringLiteral("a server operation value"));
    }
    return tl::make_unexpected(QStringLiteral("an unknown value"));
}

tl::expected<cloud::FieldValue, QString> fromJson(const Json& j)
{
    switch (j.type()) {
    case Json::value_t::null:
        return cloud::FieldValue(nullptr);
    case Json::value_t::boolean:
        return cloud::FieldValue(j.get<bool>());
    case Json::value_t::number_integer:
        return cloud::FieldValue(j.get<std::int64_t>());
    case Json::value_t::number_unsigned: {
        const auto u = j.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())) {
            return tl::make_unexpected(QStringLiteral("an integer out of range"));
        }
        return cloud::FieldValue(static_cast<qint64>(u));
    }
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
    default:
        return tl::make_unexpected(QStringLiteral("a value of an unknown kind"));
    }
}

} // namespace

tl::expected<std::string, QString> encode(const StoredOp& entry)
{
    const PendingOp& op = entry.op;
    Json j = Json::object();
    j["c"] = op.collection ? Json(op.collection->toStdString()) : Json(nullptr);
    j["id"] = op.id.toStdString();
    if (op.data && !op.isDelete) {
        auto d = toJson(cloud::FieldValue(*op.data));
        if (!d) {
            return tl::make_unexpected(d.error());
        }
        j["d"] = std::move(*d);
    } else {
        j["d"] = nullptr;
    }
    j["del"] = op.isDelete;
    if (op.shopId) {
        j["s"] = op.shopId->toStdString();
    }
    j["w"] = entry.writeId.toStdString();
    if (entry.sent) {
        j["sent"] = true;
    }
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

tl::expected<StoredOp, QString> decode(const std::string& text)
{
    const Json j = Json::parse(text, nullptr, false);
    if (j.is_discarded()) {
        return tl::make_unexpected(QStringLiteral("not JSON"));
    }
    if (!j.is_object()) {
        return tl::make_unexpected(QStringLiteral("not a JSON object"));
    }
    StoredOp out;
    const auto c = j.find("c");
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
        auto v = fromJson(*d);
        if (!v) {
            return tl::make_unexpected(v.error());
        }
        out.op.data = v->toMap();
    }
    const auto del = j.find("del");
    out.op.isDelete = del != j.end() && del->is_boolean() && del->get<bool>();
    if (out.op.isDelete) {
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
    if (w != j.end() && !(w->is_string() || w->is_null())) {
        return tl::make_unexpected(QStringLiteral("\"w\" is not text"));
    }
    if (w != j.end() && w->is_string()) {
        out.writeId = QString::fromStdString(w->get<std::string>());
    }
    const auto sent = j.find("sent");
    out.sent = sent != j.end() && sent->is_boolean() && sent->get<bool>();
    return out;
}

} // namespace tendaro::pending_json
