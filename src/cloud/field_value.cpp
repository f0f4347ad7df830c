/*
 * Builds and reads a dynamically typed document value, keeps string-keyed maps of such values, and
 * defines both equality and a total sort order over them. A value holds one alternative of a
 * variant; the typed readers fall back to an empty or zero result when another alternative is
 * held, so callers may read without checking first. Maps are copy-on-write on two levels: copies
 * share one data block, and separate blocks can still share a key list. A change to a map
 * therefore goes through detach(), and through ownNames() as well when the keys change. Equality
 * is stricter than ordering: an integer 1 and a double 1.0 compare as 0 in compareValues() yet are
 * not equal.
 */
#include "cloud/field_value.h"

#include <QDateTime>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace tendaro::cloud {

namespace {

// Gives toList() and unionElements() something to return by reference when the value holds no
// list; being static, it outlives the call.
const FieldList& emptyList()
{
    static const FieldList list;
    return list;
}

const FieldMap& emptyMap()
{
    static const FieldMap map;
    return map;
}

// Rounds toward negative infinity, where C++ division rounds toward zero. For -1500 / 1000 the
// quotient is -1 with remainder -500, the signs differ, so the result is -2. Times before the
// epoch depend on this.
qint64 floorDiv(qint64 a, qint64 b)
{
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) {
        --q;
    }
    return q;
}

// Equality for stored doubles, not arithmetic equality: NaN equals NaN, so a value always equals
// its own copy, and 0.0 differs from -0.0.
bool sameDouble(double a, double b)
{
    if (std::isnan(a) || std::isnan(b)) {
        return std::isnan(a) && std::isnan(b);
    }
    return a == b && std::signbit(a) == std::signbit(b);
}

// Compares an integer with a double by value, exactly (no rounding of large
// integers through double).
int compareIntDouble(qint64 i, double d)
{
    if (std::isnan(d)) {
        return 1; // NaN sorts before every other number
    }
    // The bounds are 2^63 and -2^63. They must be tested before the cast below, because converting
    // a double outside the qint64 range is undefined; they also settle both infinities. The lower
    // bound itself fits, hence the strict comparison.
    if (d >= 9223372036854775808.0) {
        return -1;
    }
    if (d < -9223372036854775808.0) {
        return 1;
    }
    const double t = std::trunc(d);
    const auto ti = static_cast<qint64>(t);
    if (i != ti) {
        return i < ti ? -1 : 1;
    }
    // The whole parts are equal here, so the fraction decides. For i = -3 and d = -3.5, t is -3
    // and frac is -0.5, so the integer is the larger and the result is 1.
    const double frac = d - t;
    if (frac > 0) {
        return -1;
    }
    if (frac < 0) {
        return 1;
    }
    return 0;
}

// Puts NaN before every number and equal to itself, which keeps the order consistent for sorting.
// Unlike sameDouble(), it treats 0.0 and -0.0 as equal.
int compareDoubles(double a, double b)
{
    const bool an = std::isnan(a);
    const bool bn = std::isnan(b);
    if (an || bn) {
        return an && bn ? 0 : (an ? -1 : 1);
    }
    if (a < b) {
        return -1;
    }
    return a > b ? 1 : 0;
}

QString quoted(const QString& s)
{
    QString out = s;
    // Backslashes go first; in the other order, the ones added in front of quotes would be doubled
    // too.
    out.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    out.replace(QLatin1String("\""), QLatin1String("\\\""));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

QString doubleText(double d)
{
    if (std::isnan(d)) {
        return QStringLiteral("NaN");
    }
    if (std::isinf(d)) {
        return d > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    }
    // 17 significant digits are enough to tell any two doubles apart. The suffix below keeps a
    // whole double distinct from an integer in the text: 3 prints as 3.0, while 1e+20 already
    // shows its kind.
    QString s = QString::number(d, 'g', 17);
    if (!s.contains(QLatin1Char('.')) && !s.contains(QLatin1Char('e'))) {
        s += QLatin1String(".0");
    }
    return s;
}

} // namespace

// ---- Timestamp ---------------------------------------------------------------

qint64 Timestamp::toMillis() const
{
    return floorDiv(micros, 1000);
}

qint64 Timestamp::seconds() const
{
    return floorDiv(micros, 1000000);
}

// The part within the second, never negative because seconds() rounds down. For micros = -1,
// seconds() is -1 and this gives 999999000.
int Timestamp::nanos() const
{
    return static_cast<int>((micros - seconds() * 1000000) * 1000);
}

// Prints UTC with exactly six fraction digits, padded with zeros. One microsecond before the epoch
// gives 1969-12-31T23:59:59.999999Z.
QString Timestamp::toIsoText() const
{
    const QDateTime dt = QDateTime::fromSecsSinceEpoch(seconds(), Qt::UTC);
    const int us = nanos() / 1000;
    return dt.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char('.')
        + QStringLiteral("%1").arg(us, 6, 10, QLatin1Char('0')) + QLatin1Char('Z');
}

// ---- FieldValue --------------------------------------------------------------

FieldValue::FieldValue(FieldList list)
    : v_(std::make_shared<const FieldList>(std::move(list)))
{ }

FieldValue::FieldValue(FieldMap map)
    : v_(std::make_shared<const FieldMap>(std::move(map)))
{ }

// The operation factories start from a default value and set the variant directly, so the result
// is a write instruction that isOperation() recognises and not plain data.
FieldValue FieldValue::serverTimestamp()
{
    FieldValue v;
    v.v_ = ServerTimestampOp{};
    return v;
}

// The flag records which operand is live, so incrementOperand() can return an integer or a double
// of the same kind as was passed in.
FieldValue FieldValue::increment(qint64 n)
{
    FieldValue v;
    v.v_ = IncrementOp{false, n, 0};
    return v;
}

FieldValue FieldValue::increment(double n)
{
    FieldValue v;
    v.v_ = IncrementOp{true, 0, n};
    return v;
}

FieldValue FieldValue::arrayUnion(FieldList elements)
{
    FieldValue v;
    v.v_ = UnionOp{std::make_shared<const FieldList>(std::move(elements))};
    return v;
}

// Maps the variant's position to a type, so the cases must follow the order in which the
// alternatives are declared. Adding or moving an alternative means changing this switch; an index
// past 9 reads as ArrayUnion.
FieldValue::Type FieldValue::type() const
{
    switch (v_.index()) {
    case 0:
        return Type::Null;
    case 1:
        return Type::Bool;
    case 2:
        return Type::Integer;
    case 3:
        return Type::Double;
    case 4:
        return Type::String;
    case 5:
        return Type::Timestamp;
    case 6:
        return Type::List;
    case 7:
        return Type::Map;
    case 8:
        return Type::ServerTimestamp;
    case 9:
        return Type::Increment;
    default:
        return Type::ArrayUnion;
    }
}

bool FieldValue::isOperation() const
{
    const Type t = type();
    return t == Type::ServerTimestamp || t == Type::Increment || t == Type::ArrayUnion;
}

bool FieldValue::toBool() const
{
    const bool* b = std::get_if<bool>(&v_);
    return b != nullptr && *b;
}

qint64 FieldValue::toInteger() const
{
    if (const qint64* i = std::get_if<qint64>(&v_)) {
        return *i;
    }
    return 0;
}

// Also accepts an integer, which may be rounded above 2^53. toInteger() does not convert the other
// way and gives 0 for a double.
double FieldValue::toDouble() const
{
    if (const double* d = std::get_if<double>(&v_)) {
        return *d;
    }
    if (const qint64* i = std::get_if<qint64>(&v_)) {
        return static_cast<double>(*i);
    }
    return 0;
}

QString FieldValue::toString() const
{
    if (const QString* s = std::get_if<QString>(&v_)) {
        return *s;
    }
    return {};
}

Timestamp FieldValue::toTimestamp() const
{
    if (const Timestamp* t = std::get_if<Timestamp>(&v_)) {
        return *t;
    }
    return {};
}

// The reference points into the list held by this value, so it must not be used after the value is
// destroyed or reassigned, unless a copy still holds the same list.
const FieldList& FieldValue::toList() const
{
    if (const ListPtr* l = std::get_if<ListPtr>(&v_)) {
        return **l;
    }
    return emptyList();
}

const FieldMap& FieldValue::toMap() const
{
    if (const MapPtr* m = std::get_if<MapPtr>(&v_)) {
        return **m;
    }
    return emptyMap();
}

FieldValue FieldValue::incrementOperand() const
{
    if (const IncrementOp* op = std::get_if<IncrementOp>(&v_)) {
        return op->isDouble ? FieldValue(op->d) : FieldValue(op->i);
    }
    return {};
}

const FieldList& FieldValue::unionElements() const
{
    if (const UnionOp* op = std::get_if<UnionOp>(&v_)) {
        return *op->elements;
    }
    return emptyList();
}

QString FieldValue::debugText() const
{
    switch (type()) {
    case Type::Null:
        return QStringLiteral("null");
    case Type::Bool:
        return toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case Type::Integer:
        return QString::number(toInteger());
    case Type::Double:
        return doubleText(std::get<double>(v_));
    case Type::String:
        return quoted(toString());
    case Type::Timestamp:
        return QStringLiteral("Timestamp(") + toTimestamp().toIsoText() + QLatin1Char(')');
    case Type::List: {
        QStringList parts;
        for (const FieldValue& e : toList()) {
            parts << e.debugText();
        }
        return QLatin1Char('[') + parts.join(QLatin1String(", ")) + QLatin1Char(']');
    }
    case Type::Map: {
        QStringList parts;
        // Entries appear in the map's own key order and keys are not quoted, so two equal maps can
        // print differently.
        for (const auto& [k, e] : toMap()) {
            parts << k + QLatin1String(": ") + e.debugText();
        }
        return QLatin1Char('{') + parts.join(QLatin1String(", ")) + QLatin1Char('}');
    }
    case Type::ServerTimestamp:
        return QStringLiteral("serverTimestamp()");
    case Type::Increment:
        return QStringLiteral("increment(") + incrementOperand().debugText() + QLatin1Char(')');
    case Type::ArrayUnion:
        // Wraps the elements in a temporary list value to reuse the list case, giving text such as
        // arrayUnion([1, 2]).
        return QStringLiteral("arrayUnion(") + FieldValue(unionElements()).debugText() + QLatin1Char(')');
    }
    return {};
}

bool operator==(const FieldValue& a, const FieldValue& b)
{
    // Values of different alternatives are never equal, even an integer and a double of the same
    // amount. Past this check, both sides can be read with the same accessor.
    if (a.v_.index() != b.v_.index()) {
        return false;
    }
    switch (a.type()) {
    case FieldValue::Type::Null:
    case FieldValue::Type::ServerTimestamp:
        return true;
    case FieldValue::Type::Bool:
        return a.toBool() == b.toBool();
    case FieldValue::Type::Integer:
        return a.toInteger() == b.toInteger();
    case FieldValue::Type::Double:
        return sameDouble(std::get<double>(a.v_), std::get<double>(b.v_));
    case FieldValue::Type::String:
        return a.toString() == b.toString();
    case FieldValue::Type::Timestamp:
        return a.toTimestamp() == b.toTimestamp();
    case FieldValue::Type::List:
        return a.toList() == b.toList();
    case FieldValue::Type::Map:
        return a.toMap() == b.toMap();
    case FieldValue::Type::Increment:
        return a.incrementOperand() == b.incrementOperand();
    case FieldValue::Type::ArrayUnion:
        return a.unionElements() == b.unionElements();
    }
    return false;
}

// ---- FieldMap ----------------------------------------------------------------

FieldMap::FieldMap(std::initializer_list<Entry> entries)
{
    // Entries go in through insert(), so a repeated key keeps its first position and takes the
    // last value.
    reserve(static_cast<qsizetype>(entries.size()));
    for (const Entry& e : entries) {
        insert(e.first, e.second);
    }
}

// Lets several maps share one key list, with values matched to names by position. The caller must
// pass equal lengths, which is asserted in debug builds only, and distinct names, since lookups
// stop at the first match. With no values the list is dropped and the map stays without data.
FieldMap::FieldMap(std::shared_ptr<const Names> names, std::vector<FieldValue> values)
{
    Q_ASSERT(names && names->size() == values.size());
    if (!values.empty()) {
        d_ = std::make_shared<Data>(Data{std::move(names), std::move(values)});
    }
}

qsizetype FieldMap::size() const
{
    return d_ ? static_cast<qsizetype>(d_->values.size()) : 0;
}

// Call before any write. It creates the block for an empty map, or copies it when another map
// shares it. The copy duplicates the values but still points at the same key list, so overwriting
// a value never copies the keys.
FieldMap::Data& FieldMap::detach()
{
    if (!d_) {
        d_ = std::make_shared<Data>(Data{std::make_shared<Names>(), {}});
    } else if (d_.use_count() > 1) {
        d_ = std::make_shared<Data>(*d_);
    }
    return *d_;
}

// Call after detach() and before adding or removing a key; otherwise the edit would show up in
// other maps that share the list.
FieldMap::Names& FieldMap::ownNames(Data& d)
{
    if (d.names.use_count() > 1) {
        auto own = std::make_shared<Names>();
        // Takes the capacity of the values, so that room set aside by reserve() also applies to
        // the copied key list.
        own->reserve(d.values.capacity());
        own->assign(d.names->begin(), d.names->end());
        d.names = std::move(own);
    }
    // Made here or by a reader as a non-const list, and held by no other map.
    return const_cast<Names&>(*d.names);
}

// A linear scan in insertion order, so the cost of each lookup grows with the number of keys.
std::optional<std::size_t> FieldMap::indexOf(const QString& key) const
{
    if (!d_) {
        return std::nullopt;
    }
    const Names& names = *d_->names;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == key) {
            return i;
        }
    }
    return std::nullopt;
}

// The pointer leads into the map's storage and may dangle once the map is changed. Null means the
// key is absent, which differs from a present key holding a null value.
const FieldValue* FieldMap::find(const QString& key) const
{
    const auto i = indexOf(key);
    return i ? &d_->values[*i] : nullptr;
}

FieldValue FieldMap::value(const QString& key) const
{
    const FieldValue* v = find(key);
    return v != nullptr ? *v : FieldValue();
}

void FieldMap::insert(const QString& key, FieldValue value)
{
    (*this)[key] = std::move(value);
}

void FieldMap::reserve(qsizetype n)
{
    // Does nothing when the request is not above the current size, which avoids an unneeded copy
    // of shared data.
    if (n > size()) {
        Data& d = detach();
        d.values.reserve(static_cast<std::size_t>(n));
        ownNames(d).reserve(static_cast<std::size_t>(n));
    }
}

// Adds a null value when the key is missing, so even a read through this operator can grow the
// map. The returned reference holds only until the next change to the map.
FieldValue& FieldMap::operator[](const QString& key)
{
    // The result is an index and not a pointer, so it remains right after detach() replaces the
    // block, because the copy keeps the order.
    const auto i = indexOf(key);
    Data& d = detach();
    if (i) {
        return d.values[*i];
    }
    ownNames(d).push_back(key);
    d.values.emplace_back();
    return d.values.back();
}

bool FieldMap::remove(const QString& key)
{
    const auto i = indexOf(key);
    // A missing key returns before detach(), so shared data is not copied for nothing.
    if (!i) {
        return false;
    }
    Data& d = detach();
    Names& names = ownNames(d);
    // Name and value are erased at the same index to keep the two lists aligned. Later entries
    // move down by one and keep their order.
    names.erase(names.begin() + static_cast<std::ptrdiff_t>(*i));
    d.values.erase(d.values.begin() + static_cast<std::ptrdiff_t>(*i));
    return true;
}

QList<QString> FieldMap::keys() const
{
    QList<QString> out;
    if (d_) {
        out = QList<QString>(d_->names->begin(), d_->names->end());
    }
    return out;
}

// Shares the list instead of copying it as keys() does. While the caller holds it, ownNames() sees
// a second owner and copies before editing, so the caller's list does not change. Null for a map
// without data.
std::shared_ptr<const FieldMap::Names> FieldMap::names() const
{
    return d_ ? d_->names : nullptr;
}

bool operator==(const FieldMap& a, const FieldMap& b)
{
    if (a.d_ == b.d_) {
        return true;
    }
    if (a.size() != b.size()) {
        return false;
    }
    // With one shared key list, equal positions mean equal keys, so the values can be compared
    // directly without lookups.
    if (a.d_ && b.d_ && a.d_->names == b.d_->names) {
        return a.d_->values == b.d_->values;
    }
    // Key order does not matter: {a: 1, b: 2} equals {b: 2, a: 1}. Checking one direction is
    // enough because the sizes match and keys are distinct.
    for (const auto& [k, v] : a) {
        const FieldValue* other = b.find(k);
        if (other == nullptr || !(*other == v)) {
            return false;
        }
    }
    return true;
}

// ---- ordering ----------------------------------------------------------------

int typeRank(const FieldValue& v)
{
    switch (v.type()) {
    case FieldValue::Type::Null:
        return 0;
    case FieldValue::Type::Bool:
        return 1;
    case FieldValue::Type::Integer:
    case FieldValue::Type::Double:
        return 2;
    case FieldValue::Type::Timestamp:
        return 3;
    case FieldValue::Type::String:
        return 4;
    case FieldValue::Type::List:
        return 5;
    case FieldValue::Type::Map:
        return 6;
    default:
        return 7; // write-only operations never reach a stored document
    }
}

int compareCodePoints(const QString& a, const QString& b)
{
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = a.at(i).unicode();
        const char16_t y = b.at(i).unicode();
        if (x == y) {
            continue;
        }
        // A surrogate (a code point above U+FFFF) sorts after every BMP unit,
        // which UTF-16 order gets wrong for U+E000..U+FFFF.
        const bool xs = x >= 0xD800 && x <= 0xDFFF;
        const bool ys = y >= 0xD800 && y <= 0xDFFF;
        if (xs != ys) {
            return xs ? 1 : -1;
        }
        // Both units are surrogates or neither is, and within each group unit order agrees with
        // code point order. For U+E000 against U+10000, the branch above has already returned -1,
        // although 0xE000 is greater than 0xD800.
        return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) {
        return 0;
    }
    return a.size() < b.size() ? -1 : 1;
}

// Returns -1, 0 or 1. After the rank check both sides have the same type, except that an integer
// may meet a double.
int compareValues(const FieldValue& a, const FieldValue& b)
{
    const int ra = typeRank(a);
    const int rb = typeRank(b);
    if (ra != rb) {
        return ra < rb ? -1 : 1;
    }
    switch (a.type()) {
    case FieldValue::Type::Null:
        return 0;
    case FieldValue::Type::Bool:
        return a.toBool() == b.toBool() ? 0 : (a.toBool() ? 1 : -1);
    case FieldValue::Type::Integer:
    case FieldValue::Type::Double:
        if (a.isInteger() && b.isInteger()) {
            return a.toInteger() == b.toInteger() ? 0 : (a.toInteger() < b.toInteger() ? -1 : 1);
        }
        if (a.isDouble() && b.isDouble()) {
            return compareDoubles(a.toDouble(), b.toDouble());
        }
        if (a.isInteger()) {
            return compareIntDouble(a.toInteger(), b.toDouble());
        }
        // The helper takes the integer first, so the operands are swapped and the sign is turned
        // back.
        return -compareIntDouble(b.toInteger(), a.toDouble());
    case FieldValue::Type::Timestamp:
        return a.toTimestamp() == b.toTimestamp() ? 0 : (a.toTimestamp() < b.toTimestamp() ? -1 : 1);
    case FieldValue::Type::String:
        return compareCodePoints(a.toString(), b.toString());
    case FieldValue::Type::List: {
        const FieldList& x = a.toList();
        const FieldList& y = b.toList();
        const qsizetype n = std::min(x.size(), y.size());
        // The first differing element decides; if one list is a prefix of the other, the shorter
        // sorts first.
        for (qsizetype i = 0; i < n; ++i) {
            if (const int c = compareValues(x.at(i), y.at(i)); c != 0) {
                return c;
            }
        }
        return x.size() == y.size() ? 0 : (x.size() < y.size() ? -1 : 1);
    }
    case FieldValue::Type::Map: {
        // Maps are compared in sorted key order, so insertion order has no effect on the result,
        // in line with map equality.
        auto sortedKeys = [](const FieldMap& m) {
            QList<QString> k = m.keys();
            std::sort(k.begin(), k.end(),
                [](const QString& p, const QString& q) { return compareCodePoints(p, q) < 0; });
            return k;
        };
        const FieldMap& x = a.toMap();
        const FieldMap& y = b.toMap();
        const QList<QString> kx = sortedKeys(x);
        const QList<QString> ky = sortedKeys(y);
        const qsizetype n = std::min(kx.size(), ky.size());
        for (qsizetype i = 0; i < n; ++i) {
            // At each position the key is compared before its value: {a: 9} sorts before {b: 1}
            // because a comes before b. The find() calls below cannot return null, since each key
            // came from the map it is looked up in.
            if (const int c = compareCodePoints(kx.at(i), ky.at(i)); c != 0) {
                return c;
            }
            if (const int c = compareValues(*x.find(kx.at(i)), *y.find(ky.at(i))); c != 0) {
                return c;
            }
        }
        return kx.size() == ky.size() ? 0 : (kx.size() < ky.size() ? -1 : 1);
    }
    default:
        return 0;
    }
}

// Follows a path such as a.b through nested maps and returns null when a step is missing or an
// inner step is not a map. Dots always separate steps, so a key that itself contains a dot cannot
// be reached. The result points into data and is valid only while data is unchanged.
const FieldValue* lookupField(const FieldMap& data, const QString& dottedPath)
{
    if (!dottedPath.contains(QLatin1Char('.'))) {
        return data.find(dottedPath);
    }
    const QStringList parts = dottedPath.split(QLatin1Char('.'));
    const FieldMap* current = &data;
    const FieldValue* v = nullptr;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        v = current->find(parts.at(i));
        if (v == nullptr) {
            return nullptr;
        }
        // Only steps before the last must be maps; the last may hold any type, including null.
        if (i + 1 < parts.size()) {
            if (!v->isMap()) {
                return nullptr;
            }
            current = &v->toMap();
        }
    }
    return v;
}

} // namespace tendaro::cloud
