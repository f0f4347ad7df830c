/*
 * Supplies two small records and the adapters that turn them into numbered fields and back, one
 * strict about its name and one lenient. A test calls registerTestAdapters on its registry first;
 * after that a Product or Customer can be written and read through that registry. The field
 * numbers are part of the stored form, so read and write must use the same ones.
 */
#pragma once
// Small record types with adapters written the way the application writes
// its own: field count, then (field number, tagged value) pairs.

#include "store/binary_reader.h"
#include "store/binary_writer.h"
#include "store/morv_error.h"
#include "store/type_registry.h"

#include <memory>
#include <string>
#include <string_view>

namespace morv::testing {

struct Product
{
    static constexpr std::string_view kTypeName = "Product";
    std::string name;
    std::int64_t price = 0;
};

struct Customer
{
    static constexpr std::string_view kTypeName = "Customer";
    std::string name;
};

class ProductAdapter final : public TypeAdapter
{
public:
    int typeId() const override { return 0; }
    Value read(BinaryReaderImpl& reader) const override
    {
        const auto fields = reader.readRecordFields();
        auto p = std::make_shared<Product>();
        const Value* name = fields.find(0);
        // A missing name and a name of another type both end the read with an error.
        if (name == nullptr || !name->is<std::string>()) {
            throw TypeError("type 'Null' is not a subtype of type 'String'");
        }
        p->name = name->as<std::string>();
        // Anything but an integer leaves the price at 0.
        if (const Value* price = fields.find(1); price != nullptr && price->is<std::int64_t>()) {
            p->price = price->as<std::int64_t>();
        }
        return Value(p);
    }
    void write(BinaryWriterImpl& writer, const Value& value) const override
    {
        const auto p = value.as<RecordValue>().as<Product>();
        writer.writeFieldCount(2);
        writer.writeField(0, p->name);
        writer.writeField(1, p->price);
    }
};

class CustomerAdapter final : public TypeAdapter
{
public:
    int typeId() const override { return 2; }
    Value read(BinaryReaderImpl& reader) const override
    {
        const auto fields = reader.readRecordFields();
        auto c = std::make_shared<Customer>();
        // Unlike a product, a customer without a usable name is accepted and keeps an empty one.
        if (const Value* name = fields.find(0); name != nullptr && name->is<std::string>()) {
            c->name = name->as<std::string>();
        }
        return Value(c);
    }
    void write(BinaryWriterImpl& writer, const Value& value) const override
    {
        writer.writeFieldCount(1);
        writer.writeField(0, value.as<RecordValue>().as<Customer>()->name);
    }
};

inline void registerTestAdapters(TypeRegistryImpl& registry)
{
    // Ids 0 and 2 must still be free, so this can run only once per registry.
    registry.registerAdapter<Product>(std::make_shared<ProductAdapter>());
    registry.registerAdapter<Customer>(std::make_shared<CustomerAdapter>());
}

} // namespace morv::testing
