#pragma once
// Key and Value: what a box stores. Value is a small value-semantic variant of
// every storable kind; records are held by shared pointer so that a box hands
// back the very object that was put (see Box::get).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <variant>
#include <vector>

namespace morv {

// ---- keys -------------------------------------------------------------------

// A box key: an integer (0 to 4,294,967,295 on disk) or a UTF-8 text of at
// most 255 bytes. The writer refuses keys outside those limits.
class Key
{
public:
    Key(std::int64_t i)
        : v_(i)
    { }
    Key(int i)
        : v_(static_cast<std::int64_t>(i))
    { }
    Key(unsigned int i)
        : v_(static_cast<std::int64_t>(i))
    { }
    Key(std::string s)
        : v_(std::move(s))
    { }
    Key(std::string_view s)
        : v_(std::string(s))
    { }
    Key(const char* s)
        : v_(std::string(s))
    { }

    bool isInt() const { return v_.index() == 0; }
    bool isString() const { return v_.index() == 1; }
    std::int64_t asInt() const { return std::get<0>(v_); }
    const std::string& asString() const { return std::get<1>(v_); }

    friend bool operator==(const Key&, const Key&) = default;
    std::string toString() const;

private:
    std::variant<std::int64_t, std::string> v_;
};

// Compares two UTF-8 texts by their UTF-16 code units (the order of text keys
// and of every text comparison above the store). <0, 0 or >0.
int compareUtf16(std::string_view a, std::string_view b) noexcept;

// The default key order: integers numerically, integers before texts, texts by
// UTF-16 code units. <0, 0 or >0.
int compareKeys(const Key& a, const Key& b) noexcept;

struct KeyLess
{
    bool operator()(const Key& a, const Key& b) const noexcept { return compareKeys(a, b) < 0; }
};

// ---- special values ---------------------------------------------------------

// A date-time with microsecond precision, local or UTC. micros counts from
// 1970-01-01T00:00:00Z whatever the flag says; the flag only says how it reads.
struct DateTime
{
    std::int64_t micros = 0;
    bool utc = false;
    friend bool operator==(const DateTime&, const DateTime&) = default;
};

// A local date-time stored without its zone flag (tag 16). Counts as a
// DateTime for adapter lookup, but keeps its own tag when written back.
struct DateTimeWithoutTZ
{
    std::int64_t micros = 0;
    friend bool operator==(const DateTimeWithoutTZ&, const DateTimeWithoutTZ&) = default;
};

// An integer of any size, held as its canonical decimal text ("-12345", "0").
struct BigInt
{
    std::string decimal = "0";
    // Parses an optional sign and decimal digits; throws FormatError otherwise.
    static BigInt parse(std::string_view text);
    friend bool operator==(const BigInt&, const BigInt&) = default;
};

// A list of keys in another box (tag 12). Read and kept, never resolved.
struct ObjectLinkList
{
    std::string boxName;
    std::vector<Key> keys;
    friend bool operator==(const ObjectLinkList&, const ObjectLinkList&) = default;
};

// An application record held by shared pointer, with its exact type.
// Record types declare `static constexpr std::string_view kTypeName`.
class RecordValue
{
public:
    template <class T> static RecordValue of(std::shared_ptr<T> record)
    {
        return RecordValue(
            std::static_pointer_cast<void>(std::const_pointer_cast<std::remove_const_t<T>>(record)),
            typeid(T), T::kTypeName);
    }

    template <class T> std::shared_ptr<T> as() const
    {
        if (type_ != std::type_index(typeid(T))) {
            return nullptr;
        }
        return std::static_pointer_cast<T>(ptr_);
    }

    std::type_index type() const { return type_; }
    std::string_view typeName() const { return typeName_; }
    const void* get() const { return ptr_.get(); }

    // Identity: two record values are equal when they hold the same object.
    friend bool operator==(const RecordValue& a, const RecordValue& b) { return a.ptr_ == b.ptr_; }

private:
    RecordValue(std::shared_ptr<void> p, std::type_index t, std::string_view n)
        : ptr_(std::move(p))
        , type_(t)
        , typeName_(n)
    { }
    std::shared_ptr<void> ptr_;
    std::type_index type_;
    std::string_view typeName_;
};

// ---- the value ----------------------------------------------------------------

class Value;
struct MapEntry;

using Bytes = std::vector<std::uint8_t>;
using IntList = std::vector<std::int64_t>;
using DoubleList = std::vector<double>;
using BoolList = std::vector<bool>;
using StringList = std::vector<std::string>;
using List = std::vector<Value>;

// A map that keeps insertion order; setting an existing key replaces its value
// in place.
struct Map
{
    std::vector<MapEntry> entries;
    void set(Value key, Value value);
    const Value* find(const Value& key) const;
    std::size_t size() const { return entries.size(); }
    friend bool operator==(const Map&, const Map&);
};

struct Null
{
    friend bool operator==(Null, Null) { return true; }
};

class Value
{
public:
    using Variant = std::variant<Null, std::int64_t, double, bool, std::string, Bytes, IntList, DoubleList,
        BoolList, StringList, List, Map, ObjectLinkList, DateTime, DateTimeWithoutTZ, BigInt, RecordValue>;

    Value() = default;
    Value(std::nullptr_t) { }
    Value(Null) { }
    Value(int i)
        : v_(static_cast<std::int64_t>(i))
    { }
    Value(long i)
        : v_(static_cast<std::int64_t>(i))
    { }
    Value(long long i)
        : v_(static_cast<std::int64_t>(i))
    { }
    Value(double d)
        : v_(d)
    { }
    Value(bool b)
        : v_(b)
    { }
    Value(std::string s)
        : v_(std::move(s))
    { }
    Value(std::string_view s)
        : v_(std::string(s))
    { }
    Value(const char* s)
        : v_(std::string(s))
    { }
    Value(Bytes b)
        : v_(std::move(b))
    { }
    Value(IntList l)
        : v_(std::move(l))
    { }
    Value(DoubleList l)
        : v_(std::move(l))
    { }
    Value(BoolList l)
        : v_(std::move(l))
    { }
    Value(StringList l)
        : v_(std::move(l))
    { }
    Value(List l)
        : v_(std::move(l))
    { }
    Value(Map m)
        : v_(std::move(m))
    { }
    Value(ObjectLinkList l)
        : v_(std::move(l))
    { }
    Value(DateTime d)
        : v_(d)
    { }
    Value(DateTimeWithoutTZ d)
        : v_(d)
    { }
    Value(BigInt b)
        : v_(std::move(b))
    { }
    Value(RecordValue r)
        : v_(std::move(r))
    { }
    template <class T>
    Value(std::shared_ptr<T> record)
        : v_(RecordValue::of(std::move(record)))
    { }

    bool isNull() const { return std::holds_alternative<Null>(v_); }
    template <class T> bool is() const { return std::holds_alternative<T>(v_); }
    template <class T> const T& as() const { return std::get<T>(v_); }
    template <class T> T& as() { return std::get<T>(v_); }
    template <class T> const T* getIf() const { return std::get_if<T>(&v_); }
    const Variant& variant() const { return v_; }

    // The type whose adapter encodes this value (DateTime, BigInt, a record
    // type ...); typeid(Value) for kinds the format encodes by itself.
    std::type_index adapterType() const;
    // A readable type name for messages: "int", "String", "Product" ...
    std::string typeName() const;
    // Text form for logs and Frame::toString.
    std::string toString() const;

    friend bool operator==(const Value&, const Value&) = default;

private:
    Variant v_;
};

struct MapEntry
{
    Value key;
    Value value;
    friend bool operator==(const MapEntry&, const MapEntry&) = default;
};

inline bool operator==(const Map& a, const Map& b)
{
    return a.entries == b.entries;
}

} // namespace morv
