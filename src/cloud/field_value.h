#pragma once
// The value types of cloud documents. A FieldValue is null, a bool, a 64-bit
// integer, a double (kept apart from integers: 2 and 2.0 are different
// values), a text, a timestamp with microseconds, a list or a map. Three
// further kinds exist only inside writes and are resolved by the server:
// the server's commit time, an increment and an array union.
//
// Lists and maps are shared and copied on write, so copies are cheap.

#include <QList>
#include <QString>
#include <QtGlobal>

#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace tendaro::cloud {

// A point in time, microseconds since 1970-01-01T00:00:00Z.
struct Timestamp
{
    qint64 micros = 0;

    static Timestamp fromMicros(qint64 us) { return Timestamp{us}; }
    static Timestamp fromMillis(qint64 ms) { return Timestamp{ms * 1000}; }
    qint64 toMillis() const;
    // Whole seconds (rounded down) and the nanoseconds within that second.
    qint64 seconds() const;
    int nanos() const;
    // ISO-8601 text in UTC with microseconds, e.g. "2024-05-01T10:00:00.000001Z".
    QString toIsoText() const;

    friend auto operator<=>(const Timestamp&, const Timestamp&) = default;
};

class FieldValue;
class FieldMap;
using FieldList = QList<FieldValue>;

class FieldValue
{
public:
    enum class Type {
        Null,
        Bool,
        Integer,
        Double,
        String,
        Timestamp,
        List,
        Map,
        // Write-only operations, resolved by the server.
        ServerTimestamp,
        Increment,
        ArrayUnion,
    };

    FieldValue() = default;
    FieldValue(std::nullptr_t) { }
    FieldValue(bool b)
        : v_(b)
    { }
    // Any signed integer becomes a 64-bit integer. (Unsigned values need an
    // explicit cast, so that none silently changes sign.)
    template <typename T>
    requires(std::is_integral_v<T>&& std::is_signed_v<T> && !std::is_same_v<T, bool>) FieldValue(T i)
        : v_(static_cast<qint64>(i))
    { }
    FieldValue(double d)
        : v_(d)
    { }
    FieldValue(QString s)
        : v_(std::move(s))
    { }
    FieldValue(const char* s)
        : v_(QString::fromUtf8(s))
    { }
    FieldValue(Timestamp t)
        : v_(t)
    { }
    FieldValue(FieldList list);
    FieldValue(FieldMap map);

    // The server sets the field to the commit time.
    static FieldValue serverTimestamp();
    // The server adds n to a number field (integer + integer stays integer);
    // a missing or non-numeric field becomes n.
    static FieldValue increment(qint64 n);
    static FieldValue increment(double n);
    // The server appends the elements not yet present; a missing or
    // non-list field becomes the list of the distinct elements.
    static FieldValue arrayUnion(FieldList elements);

    Type type() const;
    bool isNull() const { return type() == Type::Null; }
    bool isBool() const { return type() == Type::Bool; }
    bool isInteger() const { return type() == Type::Integer; }
    bool isDouble() const { return type() == Type::Double; }
    bool isNumber() const { return isInteger() || isDouble(); }
    bool isString() const { return type() == Type::String; }
    bool isTimestamp() const { return type() == Type::Timestamp; }
    bool isList() const { return type() == Type::List; }
    bool isMap() const { return type() == Type::Map; }
    // True for the three write-only operations.
    bool isOperation() const;

    // Accessors give the kind's default (false, 0, "", empty) for a value of
    // another kind; test the kind first where it matters.
    bool toBool() const;
    qint64 toInteger() const;
    // Integers convert to double; other kinds give 0.
    double toDouble() const;
    QString toString() const;
    Timestamp toTimestamp() const;
    const FieldList& toList() const;
    const FieldMap& toMap() const;

    // The increment's operand (an Integer or Double value) and the union's
    // elements; defaults for other kinds.
    FieldValue incrementOperand() const;
    const FieldList& unionElements() const;

    // A readable form for logs and test output, e.g. {a: 1, b: [2.0, "x"]}.
    QString debugText() const;

    // Strict equality: same kind and same content; 1 and 1.0 differ, NaN
    // equals NaN, map entries compare regardless of their order.
    friend bool operator==(const FieldValue& a, const FieldValue& b);

private:
    struct ServerTimestampOp
    {
    };
    struct IncrementOp
    {
        bool isDouble = false;
        qint64 i = 0;
        double d = 0;
    };
    struct UnionOp
    {
        std::shared_ptr<const FieldList> elements;
    };
    using ListPtr = std::shared_ptr<const FieldList>;
    using MapPtr = std::shared_ptr<const FieldMap>;

    std::variant<std::monostate, bool, qint64, double, QString, Timestamp, ListPtr, MapPtr, ServerTimestampOp,
        IncrementOp, UnionOp>
        v_;
};

// A document's or map value's fields. Keeps the order in which fields were
// first inserted; lookups are linear, documents being small. Shared and
// copied on write, so snapshots of many documents copy cheaply. The list of
// names is shared too: the documents of a collection, decoded or stored
// together, hold one list of their names between them.
class FieldMap
{
public:
    using Entry = std::pair<QString, FieldValue>;
    using Names = std::vector<QString>;

    // Yields (name, value) pairs of references, valid while the map is not
    // changed.
    class const_iterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Entry;
        using reference = std::pair<const QString&, const FieldValue&>;
        using difference_type = std::ptrdiff_t;
        struct pointer
        {
            reference entry;
            const reference* operator->() const { return &entry; }
        };

        const_iterator() = default;
        reference operator*() const;
        pointer operator->() const { return pointer{**this}; }
        const_iterator& operator++()
        {
            ++at_;
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator was = *this;
            ++at_;
            return was;
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.at_ == b.at_; }

    private:
        friend class FieldMap;
        const_iterator(const FieldMap* map, std::size_t at)
            : map_(map)
            , at_(at)
        { }
        const FieldMap* map_ = nullptr;
        std::size_t at_ = 0;
    };

    FieldMap() = default;
    FieldMap(std::initializer_list<Entry> entries);
    // A map of `names` (distinct, in order) and their values, sharing the
    // list of names.
    FieldMap(std::shared_ptr<const Names> names, std::vector<FieldValue> values);

    bool isEmpty() const { return size() == 0; }
    qsizetype size() const;
    bool contains(const QString& key) const { return find(key) != nullptr; }
    // nullptr when absent.
    const FieldValue* find(const QString& key) const;
    // Null when absent.
    FieldValue value(const QString& key) const;
    // Replaces in place (keeping the position) or appends.
    void insert(const QString& key, FieldValue value);
    // Room for n fields in all, for a map built field by field: a document
    // held by the many thousand keeps no spare room.
    void reserve(qsizetype n);
    // Mutable access; inserts a null value when absent.
    FieldValue& operator[](const QString& key);
    bool remove(const QString& key);
    QList<QString> keys() const;
    // The list of names, to share with other maps; null for an empty map.
    std::shared_ptr<const Names> names() const;

    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, static_cast<std::size_t>(size())); }

    // Same keys with strictly equal values, in any order.
    friend bool operator==(const FieldMap& a, const FieldMap& b);

private:
    struct Data
    {
        std::shared_ptr<const Names> names; // changed in place only while no other map holds it
        std::vector<FieldValue> values;
    };
    Data& detach();
    // This map's own list of names, to change.
    Names& ownNames(Data& d);
    std::optional<std::size_t> indexOf(const QString& key) const;

    std::shared_ptr<Data> d_;
};

inline FieldMap::const_iterator::reference FieldMap::const_iterator::operator*() const
{
    const Data& d = *map_->d_;
    return reference((*d.names)[at_], d.values[at_]);
}

// The order of values in queries, as the hosted database orders them: null,
// then bools (false first), numbers (integers and doubles together by value,
// NaN first), timestamps, texts (by Unicode code point), lists
// (element by element), maps (by sorted keys, then values). <0, 0 or >0.
int compareValues(const FieldValue& a, const FieldValue& b);

// The rank of a value's kind in the order above; a range filter only ever
// matches values of the same rank.
int typeRank(const FieldValue& v);

// Texts by Unicode code point (the order of UTF-8 bytes). <0, 0 or >0.
int compareCodePoints(const QString& a, const QString& b);

// Reads a dotted field path ("a.b") from a map; nullptr when absent.
const FieldValue* lookupField(const FieldMap& data, const QString& dottedPath);

} // namespace tendaro::cloud
