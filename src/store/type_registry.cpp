/*
 * Maps stored type ids and value types to the adapters that encode and decode payloads, and
 * supplies the adapters for the two date-time forms and big integers. Registration keeps the
 * adapters in one list, in order of arrival, beside a 256-slot table that gives the list position
 * for a stored id. Decoding goes from the id through the table; encoding scans the list by the
 * value's type, where order can decide. List and table must change together.
 */
#include "type_registry.h"

#include "binary_reader.h"
#include "binary_writer.h"
#include "format.h"
#include "log.h"
#include "morv_error.h"

namespace morv {

namespace {

constexpr const char* kDynamicWarning = "Registering type adapters for dynamic type is must be avoided, "
                                        "otherwise all the write requests to Morv will "
                                        "be handled by given adapter. Please explicitly provide adapter type "
                                        "on registerAdapter method to avoid this "
                                        "kind of issues. For example if you want to register MyTypeAdapter "
                                        "for MyType class you can call like this: "
                                        "registerAdapter<MyType>(MyTypeAdapter())";

bool belongsTo(const Value& value, const TypeKey& key)
{
    if (key.isDynamic()) {
        return true;
    }
    if (value.adapterType() == key.type) {
        return true;
    }
    // This holds one way only: a DateTimeWithoutTZ fits a DateTime registration, but a DateTime
    // does not fit a DateTimeWithoutTZ one.
    return value.is<DateTimeWithoutTZ>() && key.type == std::type_index(typeid(DateTime));
}

// Milliseconds since the epoch, rounded toward minus infinity.
std::int64_t floorMillis(std::int64_t micros)
{
    std::int64_t ms = micros / 1000;
    // Division truncates toward zero, so a negative remainder needs one step down: -1500 gives -1
    // with remainder -500 and becomes -2, while -2000 has no remainder and stays -2.
    if (micros % 1000 < 0) {
        --ms;
    }
    return ms;
}

std::int64_t readMillis(BinaryReaderImpl& reader)
{
    const std::int64_t ms = reader.readInt();
    // Both limits are themselves accepted, and the check comes before the caller multiplies by
    // 1000.
    if (ms > format::kMaxDateTimeMillis || ms < -format::kMaxDateTimeMillis) {
        throw RangeError("DateTime is outside valid range: " + std::to_string(ms));
    }
    return ms;
}

class DateTimeWithTimezoneAdapter final : public TypeAdapter
{
public:
    int typeId() const override { return format::kDateTime; }
    Value read(BinaryReaderImpl& reader) const override
    {
        // Fields come in the order write puts them. Digits below a millisecond are lost on
        // writing: 1234567 microseconds come back as 1234000.
        const std::int64_t ms = reader.readInt();
        const bool utc = reader.readBool();
        if (ms > format::kMaxDateTimeMillis || ms < -format::kMaxDateTimeMillis) {
            throw RangeError("DateTime is outside valid range: " + std::to_string(ms));
        }
        return Value(DateTime{ms * 1000, utc});
    }
    void write(BinaryWriterImpl& writer, const Value& value) const override
    {
        // A DateTimeWithoutTZ reaches here only when nothing better is registered.
        if (const auto* d = value.getIf<DateTimeWithoutTZ>()) {
            writer.writeInt(floorMillis(d->micros));
            writer.writeBool(false);
            return;
        }
        const auto& dt = value.as<DateTime>();
        writer.writeInt(floorMillis(dt.micros));
        writer.writeBool(dt.utc);
    }
};

class DateTimeWithoutTZAdapter final : public TypeAdapter
{
public:
    int typeId() const override { return format::kDateTimeWithoutTZ; }
    Value read(BinaryReaderImpl& reader) const override
    {
        return Value(DateTimeWithoutTZ{readMillis(reader) * 1000});
    }
    void write(BinaryWriterImpl& writer, const Value& value) const override
    {
        writer.writeInt(floorMillis(value.as<DateTimeWithoutTZ>().micros));
    }
};

class BigIntAdapter final : public TypeAdapter
{
public:
    int typeId() const override { return format::kBigInt; }
    Value read(BinaryReaderImpl& reader) const override
    {
        const auto n = reader.readByte();
        return Value(BigInt::parse(reader.readString(n)));
    }
    void write(BinaryWriterImpl& writer, const Value& value) const override
    {
        const auto& text = value.as<BigInt>().decimal;
        // The length goes into a single byte, hence the limit, which counts a minus sign too.
        // Checking first means an oversized number leaves nothing in the writer.
        if (text.size() > 255) {
            throw MorvError("Cannot write BigInt: its decimal text is longer than 255 characters.");
        }
        writer.writeByte(static_cast<int>(text.size()));
        writer.writeString(text, false);
    }
};

} // namespace

std::array<int, 256> TypeRegistryImpl::makeEmptyIndex()
{
    std::array<int, 256> a{};
    // Zero is a valid list position, so free slots hold -1 instead.
    a.fill(-1);
    return a;
}

void TypeRegistryImpl::registerAdapter(
    std::shared_ptr<const TypeAdapter> adapter, TypeKey valueType, bool internal)
{
    if (valueType.isDynamic()) {
        logLine(kDynamicWarning);
    }
    const int typeId = adapter->typeId();
    int stored = typeId;
    if (!internal) {
        if (typeId < 0 || typeId > format::kMaxAppTypeId) {
            throw MorvError("TypeId " + std::to_string(typeId) + " not allowed.");
        }
        // Shifted ids stay clear of the built-ins: 0 is stored as 32, and 223 as 255, the last
        // slot.
        stored = typeId + format::kFirstAppTag;
        if (indexById_[static_cast<std::size_t>(stored)] >= 0) {
            throw MorvError("There is already a TypeAdapter for typeId " + std::to_string(typeId) + ".");
        }
    } else if (stored < 0 || stored > 255) {
        throw MorvError("TypeId " + std::to_string(typeId) + " not allowed.");
    }
    ResolvedAdapter resolved{std::move(adapter), stored, valueType};
    // Only an internal registration can find its slot taken here, since an application one has
    // thrown above. Overwriting in place keeps the entry's rank in findAdapterForValue.
    const int existing = indexById_[static_cast<std::size_t>(stored)];
    if (existing >= 0) {
        ordered_[static_cast<std::size_t>(existing)] = std::move(resolved);
        return;
    }
    // The size before the push is the new entry's position, so this must precede push_back.
    indexById_[static_cast<std::size_t>(stored)] = static_cast<int>(ordered_.size());
    ordered_.push_back(std::move(resolved));
}

// The result points into the list, so it must not be kept across a later registration or
// resetAdapters.
const ResolvedAdapter* TypeRegistryImpl::findAdapterForTypeId(int storedTypeId) const
{
    if (storedTypeId < 0 || storedTypeId > 255) {
        return nullptr;
    }
    const int i = indexById_[static_cast<std::size_t>(storedTypeId)];
    return i < 0 ? nullptr : &ordered_[static_cast<std::size_t>(i)];
}

const ResolvedAdapter* TypeRegistryImpl::findAdapterForValue(const Value& value) const
{
    const std::type_index exact = value.adapterType();
    const ResolvedAdapter* fallback = nullptr;
    for (const auto& r : ordered_) {
        // The scan goes on after finding a fallback because an exact match may come later: with
        // the built-ins, a DateTimeWithoutTZ meets the DateTime adapter first, then its own. A
        // plain value such as an int can match only a dynamic registration, through the fallback.
        if (r.valueType.type == exact && !r.valueType.isDynamic()) {
            return &r;
        }
        if (fallback == nullptr && belongsTo(value, r.valueType)) {
            fallback = &r;
        }
    }
    return fallback;
}

void TypeRegistryImpl::resetAdapters()
{
    // Clearing the list alone would leave the table pointing at positions that no longer exist.
    ordered_.clear();
    indexById_ = makeEmptyIndex();
}

void registerBuiltinAdapters(TypeRegistryImpl& registry)
{
    registry.registerAdapter<DateTime>(std::make_shared<DateTimeWithTimezoneAdapter>(), true);
    registry.registerAdapter<DateTimeWithoutTZ>(std::make_shared<DateTimeWithoutTZAdapter>(), true);
    registry.registerAdapter<BigInt>(std::make_shared<BigIntAdapter>(), true);
}

} // namespace morv
