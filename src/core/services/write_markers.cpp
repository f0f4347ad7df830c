#include "core/services/write_markers.h"

namespace tendaro::write_markers {

using cloud::FieldList;
using cloud::FieldMap;
using cloud::FieldValue;

namespace {

const QString kOpKey = QStringLiteral("__op");
const QString kIncOp = QStringLiteral("inc");
const QString kUnionOp = QStringLiteral("union");
const QString kValueKey = QStringLiteral("v");

// The value a marker of that operation carries; null when v is no such
// marker or carries none.
const FieldValue* markedValue(const FieldValue& v, const QString& op)
{
    if (!v.isMap()) {
        return nullptr;
    }
    const FieldValue* found = v.toMap().find(kOpKey);
    if (found == nullptr || *found != FieldValue(op)) {
        return nullptr;
    }
    return v.toMap().find(kValueKey);
}

} // namespace

FieldValue inc(qint64 n)
{
    return FieldValue(FieldMap{{kOpKey, kIncOp}, {kValueKey, n}});
}

FieldValue inc(double n)
{
    return FieldValue(FieldMap{{kOpKey, kIncOp}, {kValueKey, n}});
}

FieldValue unionOf(FieldList elements)
{
    return FieldValue(FieldMap{{kOpKey, kUnionOp}, {kValueKey, std::move(elements)}});
}

bool isInc(const FieldValue& v)
{
    const FieldValue* n = markedValue(v, kIncOp);
    return n != nullptr && n->isNumber();
}

bool isUnion(const FieldValue& v)
{
    const FieldValue* list = markedValue(v, kUnionOp);
    return list != nullptr && list->isList();
}

const FieldValue& carried(const FieldValue& marker)
{
    static const FieldValue kNull;
    if (!marker.isMap()) {
        return kNull;
    }
    const FieldValue* v = marker.toMap().find(kValueKey);
    return v != nullptr ? *v : kNull;
}

FieldValue addNumbers(const FieldValue& a, const FieldValue& b)
{
    if (a.isInteger() && b.isInteger()) {
        return FieldValue(a.toInteger() + b.toInteger());
    }
    return FieldValue(a.toDouble() + b.toDouble());
}

FieldMap merge(const std::optional<FieldMap>& old, const FieldMap& incoming)
{
    FieldMap out = old.value_or(FieldMap{});
    for (const auto& [k, v] : incoming) {
        const FieldValue* held = out.find(k);
        if (held != nullptr && isInc(*held) && isInc(v)) {
            out.insert(k,
                FieldValue(FieldMap{{kOpKey, kIncOp}, {kValueKey, addNumbers(carried(*held), carried(v))}}));
        } else if (held != nullptr && isUnion(*held) && isUnion(v)) {
            FieldList joined = carried(*held).toList();
            joined.append(carried(v).toList());
            out.insert(k, unionOf(std::move(joined)));
        } else if (held != nullptr && held->isNumber() && isInc(v)) {
            out.insert(k, addNumbers(*held, carried(v)));
        } else {
            out.insert(k, v);
        }
    }
    return out;
}

FieldMap resolve(const FieldMap& data)
{
    FieldMap out;
    for (const auto& [k, v] : data) {
        if (isInc(v)) {
            const FieldValue& n = carried(v);
            out.insert(k,
                n.isInteger() ? FieldValue::increment(n.toInteger()) : FieldValue::increment(n.toDouble()));
        } else if (isUnion(v)) {
            out.insert(k, FieldValue::arrayUnion(carried(v).toList()));
        } else {
            out.insert(k, v);
        }
    }
    return out;
}

} // namespace tendaro::write_markers
