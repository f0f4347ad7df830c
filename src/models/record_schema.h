#pragma once
// One declaration of a record's stored fields gives its adapter's read and
// write and its equality. A record type R specialises RecordSchema<R> with its
// type id and a table of fields in ascending field number:
//
//   template <> struct RecordSchema<Expense> {
//       static constexpr int kTypeId = 3;
//       static constexpr auto fields() {
//           return std::make_tuple(
//               field(0, "id", &Expense::id),                 // strict
//               ...
//               field(5, "note", &Expense::note),             // std::optional: null when missing
//               field(6, "isPrivate", &Expense::isPrivate, keepConstructed));
//       }
//   };
//
// Read rules: a field listed without a default is strict: it must be present
// and of its type (std::optional members accept null), else the read throws
// morv::TypeError "type '<found>' is not a subtype of type '<wanted>'". A field
// with a default takes that default when it is missing or null; a value of
// another kind still fails. keepConstructed keeps what a freshly constructed
// record holds, so read defaults and construction defaults are one thing.
// Write rules: the field count, then every field in table order.

#include "models/date_time.h"

#include "store/binary_reader.h"
#include "store/binary_writer.h"
#include "store/morv_error.h"
#include "store/type_registry.h"
#include "store/value.h"

#include <QList>
#include <QString>

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace tendaro {

template <class R> struct RecordSchema;

namespace schema {

// A record type of the store: it names itself for messages and lookups.
template <class T>
concept StoredRecord = requires
{
    {
        T::kTypeName
        } -> std::convertible_to<std::string_view>;
};

[[noreturn]] inline void failType(const morv::Value& found, const std::string& wanted)
{
    throw morv::TypeError("type '" + found.typeName() + "' is not a subtype of type '" + wanted + "'");
}

// ---- codecs: one field type <-> one stored value -------------------------------

template <class T> struct Codec;

template <> struct Codec<QString>
{
    static std::string typeName() { return "String"; }
    static morv::Value encode(const QString& v) { return morv::Value(v.toStdString()); }
    static bool decode(const morv::Value& v, QString& out)
    {
        const auto* s = v.getIf<std::string>();
        if (s == nullptr) {
            return false;
        }
        out = QString::fromStdString(*s);
        return true;
    }
};

template <> struct Codec<qint64>
{
    static std::string typeName() { return "int"; }
    static morv::Value encode(qint64 v) { return morv::Value(static_cast<long long>(v)); }
    static bool decode(const morv::Value& v, qint64& out)
    {
        const auto* i = v.getIf<std::int64_t>();
        if (i == nullptr) {
            return false;
        }
        out = *i;
        return true;
    }
};

template <> struct Codec<bool>
{
    static std::string typeName() { return "bool"; }
    static morv::Value encode(bool v) { return morv::Value(v); }
    static bool decode(const morv::Value& v, bool& out)
    {
        const auto* b = v.getIf<bool>();
        if (b == nullptr) {
            return false;
        }
        out = *b;
        return true;
    }
};

template <> struct Codec<DateTime>
{
    static std::string typeName() { return "DateTime"; }
    static morv::Value encode(const DateTime& v) { return morv::Value(v.toStore()); }
    static bool decode(const morv::Value& v, DateTime& out)
    {
        if (const auto* d = v.getIf<morv::DateTime>()) {
            out = DateTime::fromStore(*d);
            return true;
        }
        // A date-time stored without its zone flag is a local date-time too.
        if (const auto* d = v.getIf<morv::DateTimeWithoutTZ>()) {
            out = DateTime::fromMicrosecondsSinceEpoch(d->micros, false);
            return true;
        }
        return false;
    }
};

template <class T> struct Codec<std::optional<T>>
{
    static std::string typeName() { return Codec<T>::typeName() + "?"; }
    static morv::Value encode(const std::optional<T>& v) { return v ? Codec<T>::encode(*v) : morv::Value{}; }
    static bool decode(const morv::Value& v, std::optional<T>& out)
    {
        if (v.isNull()) {
            out.reset();
            return true;
        }
        T inner{};
        if (!Codec<T>::decode(v, inner)) {
            return false;
        }
        out = std::move(inner);
        return true;
    }
};

// A nested record held by value: written under its own record tag.
template <StoredRecord R> struct Codec<R>
{
    static std::string typeName() { return std::string(R::kTypeName); }
    static morv::Value encode(const R& v) { return morv::Value(std::make_shared<R>(v)); }
    static bool decode(const morv::Value& v, R& out)
    {
        const auto* rv = v.getIf<morv::RecordValue>();
        if (rv == nullptr) {
            return false;
        }
        const auto record = rv->as<R>();
        if (!record) {
            return false;
        }
        out = *record;
        return true;
    }
};

// A nested record shared with other holders (a product's batches).
template <StoredRecord R> struct Codec<std::shared_ptr<R>>
{
    static std::string typeName() { return std::string(R::kTypeName); }
    static morv::Value encode(const std::shared_ptr<R>& v) { return v ? morv::Value(v) : morv::Value{}; }
    static bool decode(const morv::Value& v, std::shared_ptr<R>& out)
    {
        const auto* rv = v.getIf<morv::RecordValue>();
        if (rv == nullptr) {
            return false;
        }
        out = rv->as<R>();
        return out != nullptr;
    }
};

template <class E> struct IsSharedPtr : std::false_type
{
};
template <class E> struct IsSharedPtr<std::shared_ptr<E>> : std::true_type
{
};

// A list of records: written as a list of mixed values whose elements carry
// their own record tags. Reading accepts such a list, or an empty list of any
// kind; an element of another type fails the read.
template <class E> struct Codec<QList<E>>
{
    static std::string typeName() { return "List<dynamic>"; }
    static morv::Value encode(const QList<E>& list)
    {
        morv::List out;
        out.reserve(static_cast<std::size_t>(list.size()));
        for (const auto& e : list) {
            if constexpr (IsSharedPtr<E>::value) {
                if (!e) {
                    continue; // an empty slot holds no data
                }
            }
            out.push_back(Codec<E>::encode(e));
        }
        return morv::Value(std::move(out));
    }
    static bool decode(const morv::Value& v, QList<E>& out)
    {
        out.clear();
        if (const auto* list = v.getIf<morv::List>()) {
            out.reserve(static_cast<qsizetype>(list->size()));
            for (const auto& element : *list) {
                E e{};
                if (!Codec<E>::decode(element, e)) {
                    failType(element, Codec<E>::typeName());
                }
                out.push_back(std::move(e));
            }
            return true;
        }
        return isEmptyList(v);
    }

private:
    static bool isEmptyList(const morv::Value& v)
    {
        return std::visit(
            [](const auto& x) {
                using T = std::decay_t<decltype(x)>;
                if constexpr (
                    std::is_same_v<T,
                        morv::
                            Bytes> || std::is_same_v<T, morv::IntList> || std::is_same_v<T, morv::DoubleList> || std::is_same_v<T, morv::BoolList> || std::is_same_v<T, morv::StringList>) {
                    return x.empty();
                } else {
                    return false;
                }
            },
            v.variant());
    }
};

// ---- field declarations ------------------------------------------------------

struct Strict
{
};

// Keep the value of a freshly constructed record.
struct KeepConstructed
{
};
inline constexpr KeepConstructed keepConstructed{};

// Compute the default from the record read so far (fields of lower numbers
// are already in place): fn(const R&) -> T.
template <class Fn> struct DefaultFrom
{
    Fn fn;
};
template <class Fn> constexpr DefaultFrom<Fn> defaultFrom(Fn fn)
{
    return DefaultFrom<Fn>{fn};
}

template <class R, class T, class Policy> struct Field
{
    using Record = R;
    using Type = T;
    int number;
    std::string_view name;
    T R::*member;
    Policy policy;
};

template <class R, class T>
constexpr Field<R, T, Strict> field(int number, std::string_view name, T R::*member)
{
    return {number, name, member, Strict{}};
}
template <class R, class T, class Policy>
constexpr Field<R, T, Policy> field(int number, std::string_view name, T R::*member, Policy policy)
{
    return {number, name, member, policy};
}

// Field numbers must run 0, 1, 2 ... in table order: the writer relies on the
// order and the record's field count is the table's size.
template <class Tuple> constexpr bool numberedInOrder(const Tuple& fields)
{
    return std::apply(
        [](const auto&... f) {
            int expected = 0;
            return ((f.number == expected++) && ...);
        },
        fields);
}

template <class R> constexpr std::size_t fieldCount()
{
    return std::tuple_size_v<decltype(RecordSchema<R>::fields())>;
}

template <class R, class T, class Policy>
void readField(R& record, const morv::RecordFields& stored, const Field<R, T, Policy>& f)
{
    static const morv::Value kAbsent;
    const morv::Value* v = stored.find(f.number);
    if constexpr (!std::is_same_v<Policy, Strict>) {
        if (v == nullptr || v->isNull()) {
            if constexpr (std::is_same_v<Policy, KeepConstructed>) {
                return;
            } else {
                record.*(f.member) = f.policy.fn(std::as_const(record));
                return;
            }
        }
    }
    const morv::Value& value = v != nullptr ? *v : kAbsent;
    if (!Codec<T>::decode(value, record.*(f.member))) {
        failType(value, Codec<T>::typeName());
    }
}

// Builds a record from a stored field table.
template <class R> std::shared_ptr<R> readRecord(const morv::RecordFields& stored)
{
    static_assert(numberedInOrder(RecordSchema<R>::fields()), "fields must be numbered 0..n-1 in order");
    auto record = std::make_shared<R>();
    std::apply([&](const auto&... f) { (readField(*record, stored, f), ...); }, RecordSchema<R>::fields());
    return record;
}

// Writes the field count and every field.
template <class R> void writeRecord(morv::BinaryWriterImpl& writer, const R& record)
{
    static_assert(numberedInOrder(RecordSchema<R>::fields()), "fields must be numbered 0..n-1 in order");
    constexpr auto count = fieldCount<R>();
    static_assert(count <= 255, "a record holds at most 255 fields");
    writer.writeFieldCount(static_cast<int>(count));
    std::apply(
        [&](const auto&... f) {
            (writer.writeField(
                 f.number, Codec<typename std::decay_t<decltype(f)>::Type>::encode(record.*(f.member))),
                ...);
        },
        RecordSchema<R>::fields());
}

// Every stored field as (number, value), in order: the adapter's view of a
// record, for tests and for tools that inspect boxes.
template <class R> std::vector<std::pair<int, morv::Value>> storedFields(const R& record)
{
    std::vector<std::pair<int, morv::Value>> out;
    std::apply(
        [&](const auto&... f) {
            (out.emplace_back(
                 f.number, Codec<typename std::decay_t<decltype(f)>::Type>::encode(record.*(f.member))),
                ...);
        },
        RecordSchema<R>::fields());
    return out;
}

// ---- equality by value, through shared pointers --------------------------------

template <class T> bool sameValue(const T& a, const T& b)
{
    return a == b;
}
template <class T> bool sameValue(const std::shared_ptr<T>& a, const std::shared_ptr<T>& b)
{
    if (a == b) {
        return true;
    }
    return a && b && *a == *b;
}
template <class T> bool sameValue(const QList<T>& a, const QList<T>& b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (!sameValue(a[i], b[i])) {
            return false;
        }
    }
    return true;
}

// Two records are equal when every stored field is equal; shared nested
// records are compared by value.
template <class R> bool fieldsEqual(const R& a, const R& b)
{
    return std::apply([&](const auto&... f) { return (sameValue(a.*(f.member), b.*(f.member)) && ...); },
        RecordSchema<R>::fields());
}

// ---- equality as the store keeps it ---------------------------------------------

// The store keeps date-times to the millisecond, the cloud to the
// microsecond: the same record read back from each must not count as a
// change, or every start would write every record again.
inline bool sameAsStored(const DateTime& a, const DateTime& b)
{
    return a.millisecondsSinceEpoch() == b.millisecondsSinceEpoch() && a.isUtc() == b.isUtc();
}
template <class T> bool sameAsStored(const T& a, const T& b);
template <class T> bool sameAsStored(const std::optional<T>& a, const std::optional<T>& b);
template <class T> bool sameAsStored(const std::shared_ptr<T>& a, const std::shared_ptr<T>& b);
template <class T> bool sameAsStored(const QList<T>& a, const QList<T>& b);

// Two records (or field values) the store would keep alike.
template <class T> bool sameAsStored(const T& a, const T& b)
{
    if constexpr (StoredRecord<T>) {
        return std::apply(
            [&](const auto&... f) { return (sameAsStored(a.*(f.member), b.*(f.member)) && ...); },
            RecordSchema<T>::fields());
    } else {
        return a == b;
    }
}
template <class T> bool sameAsStored(const std::optional<T>& a, const std::optional<T>& b)
{
    return a.has_value() == b.has_value() && (!a || sameAsStored(*a, *b));
}
template <class T> bool sameAsStored(const std::shared_ptr<T>& a, const std::shared_ptr<T>& b)
{
    return a == b || (a && b && sameAsStored(*a, *b));
}
template <class T> bool sameAsStored(const QList<T>& a, const QList<T>& b)
{
    return std::equal(
        a.begin(), a.end(), b.begin(), b.end(), [](const T& x, const T& y) { return sameAsStored(x, y); });
}

} // namespace schema

// The adapter of one record type: reads and writes by its schema.
template <class R> class RecordAdapter final : public morv::TypeAdapter
{
public:
    static constexpr int kTypeId = RecordSchema<R>::kTypeId;
    int typeId() const override { return kTypeId; }

    morv::Value read(morv::BinaryReaderImpl& reader) const override
    {
        return morv::Value(schema::readRecord<R>(reader.readRecordFields()));
    }

    void write(morv::BinaryWriterImpl& writer, const morv::Value& value) const override
    {
        const auto* rv = value.getIf<morv::RecordValue>();
        const auto record = rv != nullptr ? rv->as<R>() : nullptr;
        if (!record) {
            schema::failType(value, std::string(R::kTypeName));
        }
        schema::writeRecord(writer, *record);
    }

    // Adapters of the same record type are interchangeable.
    friend bool operator==(const RecordAdapter&, const RecordAdapter&) { return true; }
};

} // namespace tendaro
