/*
 * Checks the data of a write and works out the document it leaves behind. validateWriteData walks
 * the data and reports the first problem; applyWrite resolves server timestamps, increments and
 * array unions against the stored fields, either replacing the document or merging into it.
 * applyWrite has no way to report an error and checks neither names nor depth, so validation
 * belongs before it. The stored map is only read; the result is a new one.
 */
#include "cloud/write_ops.h"

#include <algorithm>
#include <limits>

namespace tendaro::cloud {

namespace {

// The top map is at depth 0 and its values at 1, so a plain value may sit inside 19 nested maps or
// lists, at depth 20, but not inside 20.
constexpr int kMaxDepth = 20;

bool reservedName(const QString& key)
{
    // The size test keeps the two pairs of underscores from overlapping: "__" and "___" are
    // allowed, "____" is reserved.
    return key.size() >= 4 && key.startsWith(QLatin1String("__")) && key.endsWith(QLatin1String("__"));
}

CloudResult<void> checkValue(const FieldValue& v, int depth, bool insideList);

CloudResult<void> checkMap(const FieldMap& m, int depth)
{
    if (depth > kMaxDepth) {
        return tl::make_unexpected(
            makeError(code::kInvalidArgument, QStringLiteral("Data nested too deeply.")));
    }
    for (const auto& [k, v] : m) {
        if (k.isEmpty() || reservedName(k)) {
            return tl::make_unexpected(
                makeError(code::kInvalidArgument, QStringLiteral("Invalid field name \"%1\".").arg(k)));
        }
        if (auto r = checkValue(v, depth + 1, false); !r) {
            return r;
        }
    }
    return {};
}

CloudResult<void> checkValue(const FieldValue& v, int depth, bool insideList)
{
    if (v.isOperation()) {
        if (insideList) {
            return tl::make_unexpected(makeError(
                code::kInvalidArgument, QStringLiteral("Write operations are not allowed inside lists.")));
        }
        // Union elements end up in a stored list, so they follow the list rule: a union that
        // contains an increment is refused.
        for (const FieldValue& e : v.unionElements()) {
            if (auto r = checkValue(e, depth + 1, true); !r) {
                return r;
            }
        }
        return {};
    }
    if (depth > kMaxDepth) {
        return tl::make_unexpected(
            makeError(code::kInvalidArgument, QStringLiteral("Data nested too deeply.")));
    }
    if (v.isList()) {
        for (const FieldValue& e : v.toList()) {
            if (auto r = checkValue(e, depth + 1, true); !r) {
                return r;
            }
        }
    } else if (v.isMap()) {
        // The depth is passed on unchanged because checkMap's caller already counted this level.
        return checkMap(v.toMap(), depth);
    }
    return {};
}

qint64 saturatingAdd(qint64 a, qint64 b)
{
    qint64 out = 0;
    if (__builtin_add_overflow(a, b, &out)) {
        // An overflow needs two operands of the same sign, so the sign of b tells which limit was
        // passed: the maximum plus 1 stays the maximum.
        return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    }
    return out;
}

FieldValue resolve(const FieldValue* before, const FieldValue& v, Timestamp commitTime);

bool hasOperations(const FieldMap& data)
{
    return std::any_of(data.begin(), data.end(), [](const FieldMap::Entry& e) {
        return e.second.isOperation() || (e.second.isMap() && hasOperations(e.second.toMap()));
    });
}

// Returns only the fields of `data`; `before` just supplies the old values that operations work
// on.
FieldMap resolveMap(const FieldMap* before, const FieldMap& data, Timestamp commitTime)
{
    // Plain values are stored as sent, sharing the sender's fields.
    if (!hasOperations(data)) {
        return data;
    }
    FieldMap out;
    out.reserve(data.size());
    for (const auto& [k, v] : data) {
        const FieldValue* old = before != nullptr ? before->find(k) : nullptr;
        out.insert(k, resolve(old, v, commitTime));
    }
    return out;
}

FieldValue resolve(const FieldValue* before, const FieldValue& v, Timestamp commitTime)
{
    switch (v.type()) {
    case FieldValue::Type::ServerTimestamp:
        return FieldValue(commitTime);
    case FieldValue::Type::Increment: {
        const FieldValue n = v.incrementOperand();
        if (before == nullptr || !before->isNumber()) {
            // A missing or non-numeric stored value counts as nothing: incrementing a text by 2
            // stores 2.
            return n;
        }
        if (before->isInteger() && n.isInteger()) {
            return FieldValue(saturatingAdd(before->toInteger(), n.toInteger()));
        }
        // One double operand is enough to make the result a double: 5 plus 0.5 gives 5.5.
        return FieldValue(before->toDouble() + n.toDouble());
    }
    case FieldValue::Type::ArrayUnion: {
        FieldList out = before != nullptr && before->isList() ? before->toList() : FieldList();
        for (const FieldValue& e : v.unionElements()) {
            // Tested against the growing result, so repeats among the new elements drop out too:
            // [a, b] with the union of b, c, c gives [a, b, c].
            if (!out.contains(e)) {
                out.append(e);
            }
        }
        return FieldValue(std::move(out));
    }
    case FieldValue::Type::Map:
        // Operations nested in a map resolve against the matching stored field.
        return FieldValue(resolveMap(
            before != nullptr && before->isMap() ? &before->toMap() : nullptr, v.toMap(), commitTime));
    default:
        return v;
    }
}

FieldMap mergeInto(const FieldMap& before, const FieldMap& data, Timestamp commitTime)
{
    FieldMap out = before;
    for (const auto& [k, v] : data) {
        const FieldValue* old = before.find(k);
        // Only a map meeting a stored map is merged field by field: {a: {x: 1, y: 2}} with {a: {y:
        // 3}} gives {a: {x: 1, y: 3}}. A plain list replaces the stored value whole.
        if (v.isMap() && old != nullptr && old->isMap()) {
            out.insert(k, FieldValue(mergeInto(old->toMap(), v.toMap(), commitTime)));
        } else {
            out.insert(k, resolve(old, v, commitTime));
        }
    }
    return out;
}

} // namespace

CloudResult<void> validateWriteData(const FieldMap& data)
{
    return checkMap(data, 0);
}

FieldMap applyWrite(
    const std::optional<FieldMap>& before, const FieldMap& data, SetOptions options, Timestamp commitTime)
{
    // A merge with no stored document takes this path too, so an increment by 3 stores 3.
    if (!options.merge || !before) {
        // A replaced document keeps nothing, so operations see no stored field.
        return resolveMap(nullptr, data, commitTime);
    }
    return mergeInto(*before, data, commitTime);
}

} // namespace tendaro::cloud
