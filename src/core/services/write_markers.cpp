/*
 * Represents increments and array unions as ordinary field maps, folds successive writes of them
 * together, and turns them into server operations or plain values. inc and unionOf build a marker;
 * isInc and isUnion recognise one by its operation and by the type of what it carries. merge
 * combines an older write with a newer one field by field, resolve translates top-level markers
 * for the server, and plain strips markers at every depth by recursing through plainValue. These
 * three leave the maps given to them unaltered and return the result.
 */
#include "core/services/write_markers.h"

#include <QSet>

#include <algorithm>

namespace tendaro::write_markers {

// {"__op": <operation>, "v": <value>}
static const QString kOpKey = QStringLiteral("__op");
static const QString kValueKey = QStringLiteral("v");
// The operations.
static const QString kIncOp = QStringLiteral("inc");
static const QString kUnionOp = QStringLiteral("union");

namespace {

// The value a marker of that operation carries; null when v is no such
// marker or carries none.
const cloud::FieldValue* markedValue(const cloud::FieldValue& v, const QString& op)
{
    if (!v.isMap()) {
        return nullptr;
    }
    const cloud::FieldValue* found = v.toMap().find(kOpKey);
    if (found == nullptr || *found != cloud::FieldValue(op)) {
        return nullptr;
    }
    // Other keys beside the two are not looked at, so they do not stop a map from counting as a
    // marker.
    return v.toMap().find(kValueKey);
}

// The joined elements of two unions, an entry (a map with an "id") once per
// id, the first kept: the same entry queued twice may differ in its date text
// and the cloud, comparing whole elements, would keep both.
cloud::FieldList oneEntryPerId(cloud::FieldList elements)
{
    static const QString kId = QStringLiteral("id");
    QSet<QString> seen;
    elements.removeIf([&](const cloud::FieldValue& e) {
        const cloud::FieldValue* id = e.isMap() ? e.toMap().find(kId) : nullptr;
        // An element that is no map, or has no text id or an empty one, cannot be matched and is
        // kept, repeats included. With ids a, b, a the second a is the one removed.
        if (id == nullptr || !id->isString() || id->toString().isEmpty()) {
            return false;
        }
        if (seen.contains(id->toString())) {
            return true;
        }
        seen.insert(id->toString());
        return false;
    });
    return elements;
}

} // namespace

cloud::FieldValue inc(qint64 n)
{
    return cloud::FieldValue(cloud::FieldMap{{kOpKey, kIncOp}, {kValueKey, n}});
}

cloud::FieldValue inc(double n)
{
    return cloud::FieldValue(cloud::FieldMap{{kOpKey, kIncOp}, {kValueKey, n}});
}

cloud::FieldValue unionOf(cloud::FieldList elements)
{
    return cloud::FieldValue(cloud::FieldMap{{kOpKey, kUnionOp}, {kValueKey, std::move(elements)}});
}

// A map with the "inc" operation but no number in it is not a marker; merge and resolve then treat
// it as plain data. isUnion does the same for a value that is no list.
bool isInc(const cloud::FieldValue& v)
{
    const cloud::FieldValue* n = markedValue(v, kIncOp);
    return n != nullptr && n->isNumber();
}

bool isUnion(const cloud::FieldValue& v)
{
    const cloud::FieldValue* list = markedValue(v, kUnionOp);
    return list != nullptr && list->isList();
}

// Does not check the operation, so callers test isInc or isUnion first. The result refers into the
// marker, which must outlive it, or to the static null.
const cloud::FieldValue& carried(const cloud::FieldValue& marker)
{
    static const cloud::FieldValue kNull;
    if (!marker.isMap()) {
        return kNull;
    }
    const cloud::FieldValue* v = marker.toMap().find(kValueKey);
    return v != nullptr ? *v : kNull;
}

cloud::FieldValue addNumbers(const cloud::FieldValue& a, const cloud::FieldValue& b)
{
    // 2 + 3 stays the integer 5; a double on either side makes the sum a double, as in 2 + 0.5 =
    // 2.5.
    if (a.isInteger() && b.isInteger()) {
        return cloud::FieldValue(a.toInteger() + b.toInteger());
    }
    return cloud::FieldValue(a.toDouble() + b.toDouble());
}

cloud::FieldMap merge(const std::optional<cloud::FieldMap>& old, const cloud::FieldMap& incoming)
{
    cloud::FieldMap out = old.value_or(cloud::FieldMap{});
    for (const auto& [k, v] : incoming) {
        const cloud::FieldValue* held = out.find(k);
        if (held != nullptr && isInc(*held) && isInc(v)) {
            // The sum stays a marker because the server's number is not known here: inc 2, then
            // inc 3, gives inc 5. It is complete before insert runs, since held points into the
            // map being changed.
            out.insert(k,
                cloud::FieldValue(
                    cloud::FieldMap{{kOpKey, kIncOp}, {kValueKey, addNumbers(carried(*held), carried(v))}}));
        } else if (held != nullptr && isUnion(*held) && isUnion(v)) {
            cloud::FieldList joined = carried(*held).toList();
            joined.append(carried(v).toList());
            out.insert(k, unionOf(oneEntryPerId(std::move(joined))));
        } else if (held != nullptr && held->isNumber() && isInc(v)) {
            // Here the older write holds the number itself, so the result is a plain number: 10,
            // then inc 3, gives 13.
            out.insert(k, addNumbers(*held, carried(v)));
        } else {
            // Also reached when a plain value follows a marker: inc 2, then 7, gives 7.
            out.insert(k, v);
        }
    }
    return out;
}

cloud::FieldMap resolve(const cloud::FieldMap& data)
{
    // Most writes carry no marker: they go out sharing the queued fields,
    // which the cloud then keeps, rather than as a copy of each.
    const bool marked = std::any_of(data.begin(), data.end(),
        [](const auto& field) { return isInc(field.second) || isUnion(field.second); });
    if (!marked) {
        return data;
    }
    cloud::FieldMap out;
    for (const auto& [k, v] : data) {
        if (isInc(v)) {
            const cloud::FieldValue& n = carried(v);
            out.insert(k,
                n.isInteger() ? cloud::FieldValue::increment(n.toInteger())
                              : cloud::FieldValue::increment(n.toDouble()));
        } else if (isUnion(v)) {
            out.insert(k, cloud::FieldValue::arrayUnion(carried(v).toList()));
        } else {
            out.insert(k, v);
        }
    }
    return out;
}

namespace {

// found is set but never cleared on the way, so one marker anywhere below is reported to the top.
cloud::FieldValue plainValue(const cloud::FieldValue& v, bool& found)
{
    if (isInc(v) || isUnion(v)) {
        found = true;
        // What a marker carries goes through again, since a union's list may hold markers of its
        // own.
        return plainValue(carried(v), found);
    }
    if (v.isList()) {
        cloud::FieldList out;
        out.reserve(v.toList().size());
        for (const cloud::FieldValue& e : v.toList()) {
            out.append(plainValue(e, found));
        }
        return cloud::FieldValue(std::move(out));
    }
    if (v.isMap()) {
        return cloud::FieldValue(plain(v.toMap(), &found));
    }
    return v;
}

} // namespace

cloud::FieldMap plain(const cloud::FieldMap& data, bool* found)
{
    bool any = false;
    cloud::FieldMap out;
    for (const auto& [k, v] : data) {
        out.insert(k, plainValue(v, any));
    }
    // Left untouched when no marker was seen, so the caller must start it at false and may collect
    // over several calls.
    if (found != nullptr && any) {
        *found = true;
    }
    return out;
}

} // namespace tendaro::write_markers
