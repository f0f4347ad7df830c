#pragma once

#include "value.h"

#include <array>
#include <memory>
#include <optional>
#include <string_view>
#include <typeindex>
#include <vector>

namespace morv {

class BinaryReaderImpl;
class BinaryWriterImpl;

// Encodes and decodes the payload of one value type. The tag byte before the
// payload is written and read by the writer and reader, never by the adapter.
class TypeAdapter
{
public:
    virtual ~TypeAdapter() = default;
    // 0..223 for application adapters; 16, 17, 18 for the built-ins.
    virtual int typeId() const = 0;
    virtual Value read(BinaryReaderImpl& reader) const = 0;
    virtual void write(BinaryWriterImpl& writer, const Value& value) const = 0;
};

// The value type an adapter is registered for. dynamic() is the universal
// any-value type; a DateTimeWithoutTZ also belongs to DateTime.
struct TypeKey
{
    std::type_index type;
    static TypeKey dynamic() { return TypeKey{typeid(Value)}; }
    template <class T> static TypeKey of() { return TypeKey{typeid(T)}; }
    bool isDynamic() const { return type == std::type_index(typeid(Value)); }
    friend bool operator==(const TypeKey&, const TypeKey&) = default;
};

struct ResolvedAdapter
{
    std::shared_ptr<const TypeAdapter> adapter;
    int storedTypeId;
    TypeKey valueType;
};

class TypeRegistryImpl
{
public:
    TypeRegistryImpl() = default;
    virtual ~TypeRegistryImpl() = default;
    TypeRegistryImpl(const TypeRegistryImpl&) = delete;
    TypeRegistryImpl& operator=(const TypeRegistryImpl&) = delete;

    // Adds an adapter. Not internal: the type id must be 0..223 and free,
    // else MorvError "TypeId <id> not allowed." / "There is already a
    // TypeAdapter for typeId <id>." with the registry unchanged; stored under
    // id + 32. Internal (the built-ins): stored under the id itself, a second
    // registration replaces the first in place.
    void registerAdapter(
        std::shared_ptr<const TypeAdapter> adapter, TypeKey valueType, bool internal = false);
    template <class T> void registerAdapter(std::shared_ptr<const TypeAdapter> adapter, bool internal = false)
    {
        registerAdapter(std::move(adapter), TypeKey::of<T>(), internal);
    }

    const ResolvedAdapter* findAdapterForTypeId(int storedTypeId) const;
    // Exact type first; otherwise the first registration the value belongs to.
    const ResolvedAdapter* findAdapterForValue(const Value& value) const;

    // Forgets every adapter (tests and a fresh store start from here).
    void resetAdapters();

private:
    std::vector<ResolvedAdapter> ordered_;
    std::array<int, 256> indexById_ = makeEmptyIndex();
    static std::array<int, 256> makeEmptyIndex();
};

// Registers the three built-in adapters, internal, in the store's order:
// date-time (18), date-time without zone (16), big integer (17).
void registerBuiltinAdapters(TypeRegistryImpl& registry);

} // namespace morv
