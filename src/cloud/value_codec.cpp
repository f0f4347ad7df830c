/*
 * Turns field maps into bytes and back, and lets many maps share one copy of their names. Encoding
 * walks the map recursively through putMap and putValue; decoding mirrors that walk with a
 * bounds-checked reader and gives up on the whole document at the first malformed part. With a
 * FieldNames, names and short texts go through its table and finished key lists through its lists.
 * withSharedNames does the same for the key lists of maps already in memory. The writing and
 * reading halves must change together.
 */
#include "cloud/value_codec.h"

#include <algorithm>
#include <cstring>

namespace tendaro::cloud {

namespace {

// The decoder refuses any other first byte, so raising this makes documents already stored
// unreadable unless the decoder accepts both.
constexpr char kVersion = 1;
// Bounds the recursion over damaged input when decoding. In sharedMap it only ends the sharing:
// deeper maps keep their own names.
constexpr int kMaxDepth = 64;
// Counted in UTF-8 bytes, not characters.
constexpr qsizetype kLongestSharedName = 64;
// Short texts repeat from document to document too (a category, a unit).
constexpr qsizetype kLongestSharedText = 16;
// Once the table is full, new names are still decoded but no longer shared; those already in it
// stay.
constexpr qsizetype kMostSharedNames = 4096;
// Lists of names are compared one by one: a few shapes of document only.
constexpr std::size_t kMostSharedLists = 32;

// These numbers are part of the stored form: new ones may be added, but renumbering would change
// the meaning of existing documents.
enum Tag : unsigned char {
    TagNull = 0,
    TagFalse = 1,
    TagTrue = 2,
    TagInteger = 3,
    TagDouble = 4,
    TagString = 5,
    TagTimestamp = 6,
    TagList = 7,
    TagMap = 8,
};

// Seven bits per byte, lowest first, with the high bit set while more follow. 300 gives 0xAC 0x02:
// its low seven bits are 44, plus the 0x80 mark, then 300 >> 7 = 2.
void putVarint(QByteArray& out, quint64 n)
{
    while (n >= 0x80) {
        out.append(static_cast<char>((n & 0x7F) | 0x80));
        n >>= 7;
    }
    out.append(static_cast<char>(n));
}

// Shifting instead of copying memory gives the same bytes on any machine: 258 is written as 02 01
// and six zeros.
void putFixed(QByteArray& out, quint64 n)
{
    char buf[8];
    for (int i = 0; i < 8; ++i) {
        buf[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
    }
    out.append(buf, 8);
}

void putText(QByteArray& out, const QString& s)
{
    const QByteArray utf8 = s.toUtf8();
    // The length is that of the UTF-8 bytes, which can exceed the number of characters, so it is
    // taken after the conversion.
    putVarint(out, static_cast<quint64>(utf8.size()));
    out.append(utf8);
}

void putMap(QByteArray& out, const FieldMap& m);

void putValue(QByteArray& out, const FieldValue& v)
{
    switch (v.type()) {
    case FieldValue::Type::Bool:
        out.append(static_cast<char>(v.toBool() ? TagTrue : TagFalse));
        return;
    case FieldValue::Type::Integer:
        out.append(static_cast<char>(TagInteger));
        // The cast keeps the two's complement pattern: -1 becomes eight 0xFF bytes, and the cast
        // back in readValue restores it.
        putFixed(out, static_cast<quint64>(v.toInteger()));
        return;
    case FieldValue::Type::Double: {
        out.append(static_cast<char>(TagDouble));
        const double d = v.toDouble();
        quint64 bits = 0;
        // Copies the bit pattern, so that the value, a negative zero included, comes back exactly.
        std::memcpy(&bits, &d, sizeof bits);
        putFixed(out, bits);
        return;
    }
    case FieldValue::Type::String:
        out.append(static_cast<char>(TagString));
        putText(out, v.toString());
        return;
    case FieldValue::Type::Timestamp:
        out.append(static_cast<char>(TagTimestamp));
        putFixed(out, static_cast<quint64>(v.toTimestamp().micros));
        return;
    case FieldValue::Type::List:
        out.append(static_cast<char>(TagList));
        putVarint(out, static_cast<quint64>(v.toList().size()));
        for (const FieldValue& e : v.toList()) {
            putValue(out, e);
        }
        return;
    case FieldValue::Type::Map:
        out.append(static_cast<char>(TagMap));
        putMap(out, v.toMap());
        return;
    default:
        // Null, and write-only operations, which are resolved before storing.
        out.append(static_cast<char>(TagNull));
        return;
    }
}

void putMap(QByteArray& out, const FieldMap& m)
{
    putVarint(out, static_cast<quint64>(m.size()));
    // Entries are written in the map's own order. readMap keeps it, and maps can share a list of
    // names only when their order is equal too.
    for (const auto& [k, v] : m) {
        putText(out, k);
        putValue(out, v);
    }
}

// A cursor over bytes it does not own: the array must outlive it. Reads check what is left before
// taking it. After a false the position may lie inside a half-read value, so callers must give up
// rather than retry.
class Reader
{
public:
    explicit Reader(const QByteArray& b)
        : p_(b.constData())
        , end_(b.constData() + b.size())
    { }

    bool atEnd() const { return p_ == end_; }

    bool byte(unsigned char& out)
    {
        if (p_ == end_) {
            return false;
        }
        out = static_cast<unsigned char>(*p_++);
        return true;
    }

    bool varint(quint64& out)
    {
        out = 0;
        // The last shift is 63, so at most ten bytes are read; if the tenth still announces
        // another, the number is refused. Bytes 0xAC 0x02 give 44 + (2 << 7) = 300.
        for (int shift = 0; shift < 64; shift += 7) {
            unsigned char b = 0;
            if (!byte(b)) {
                return false;
            }
            out |= static_cast<quint64>(b & 0x7F) << shift;
            if ((b & 0x80) == 0) {
                return true;
            }
        }
        return false;
    }

    bool fixed(quint64& out)
    {
        if (end_ - p_ < 8) {
            return false;
        }
        out = 0;
        for (int i = 0; i < 8; ++i) {
            // The cast to unsigned char comes first because char may be signed: a byte of 0xFF
            // would otherwise widen to all ones and overwrite the higher bytes.
            out |= static_cast<quint64>(static_cast<unsigned char>(p_[i])) << (8 * i);
        }
        p_ += 8;
        return true;
    }

    bool text(QString& out, FieldNames* names = nullptr, qsizetype longestShared = kLongestSharedName)
    {
        quint64 n = 0;
        // Compared while still unsigned, so a huge damaged length is refused before the cast below
        // could make it negative.
        if (!varint(n) || n > static_cast<quint64>(end_ - p_)) {
            return false;
        }
        const auto size = static_cast<qsizetype>(n);
        out = names != nullptr && size <= longestShared ? names->name(p_, size) : QString::fromUtf8(p_, size);
        p_ += n;
        return true;
    }

    // A count can never exceed the bytes left (each element takes one byte at least).
    bool count(quint64& n) { return varint(n) && n <= static_cast<quint64>(end_ - p_); }

private:
    const char* p_;
    const char* end_;
};

bool readMap(Reader& r, FieldMap& out, int depth, FieldNames* names);

bool readValue(Reader& r, FieldValue& out, int depth, FieldNames* names)
{
    // A nested list costs one level, a nested map two: one on entering readMap, one for its
    // values. Top-level values start at 1, so values inside 31 nested maps sit at 63 and are read,
    // while those inside 32 would be at 65 and fail the document.
    if (depth > kMaxDepth) {
        return false;
    }
    unsigned char tag = 0;
    if (!r.byte(tag)) {
        return false;
    }
    quint64 n = 0;
    switch (tag) {
    case TagNull:
        out = FieldValue();
        return true;
    case TagFalse:
    case TagTrue:
        out = FieldValue(tag == TagTrue);
        return true;
    case TagInteger:
        if (!r.fixed(n)) {
            return false;
        }
        out = FieldValue(static_cast<qint64>(n));
        return true;
    case TagDouble: {
        if (!r.fixed(n)) {
            return false;
        }
        double d = 0;
        std::memcpy(&d, &n, sizeof d);
        out = FieldValue(d);
        return true;
    }
    case TagString: {
        QString s;
        if (!r.text(s, names, kLongestSharedText)) {
            return false;
        }
        out = FieldValue(std::move(s));
        return true;
    }
    case TagTimestamp:
        if (!r.fixed(n)) {
            return false;
        }
        out = FieldValue(Timestamp{static_cast<qint64>(n)});
        return true;
    case TagList: {
        if (!r.count(n)) {
            return false;
        }
        FieldList list;
        // count() has already held n to the bytes left, which bounds this reservation by the size
        // of the input.
        list.reserve(static_cast<qsizetype>(n));
        for (quint64 i = 0; i < n; ++i) {
            FieldValue e;
            if (!readValue(r, e, depth + 1, names)) {
                return false;
            }
            list.append(std::move(e));
        }
        out = FieldValue(std::move(list));
        return true;
    }
    case TagMap: {
        FieldMap m;
        if (!readMap(r, m, depth + 1, names)) {
            return false;
        }
        out = FieldValue(std::move(m));
        return true;
    }
    default:
        // The length of a value with an unknown tag is unknown too, so it cannot be skipped.
        return false;
    }
}

bool readMap(Reader& r, FieldMap& out, int depth, FieldNames* names)
{
    quint64 n = 0;
    if (!r.count(n)) {
        return false;
    }
    // A damaged count must not reserve more than a document can hold.
    const auto room = static_cast<std::size_t>(std::min<quint64>(n, 256));
    FieldMap::Names keys;
    keys.reserve(room);
    std::vector<FieldValue> values;
    values.reserve(room);
    for (quint64 i = 0; i < n; ++i) {
        QString key;
        FieldValue v;
        if (!r.text(key, names) || !readValue(r, v, depth + 1, names)) {
            return false;
        }
        keys.push_back(std::move(key));
        values.push_back(std::move(v));
    }
    if (names != nullptr) {
        // Value i belongs to name i, so the shared list can replace the keys just read without
        // touching the values. Null means a repeated name, which the loop below resolves.
        if (auto shared = names->list(keys)) {
            out = FieldMap(std::move(shared), std::move(values));
            return true;
        }
    }
    // A name given twice keeps its first place and its last value.
    out = FieldMap();
    out.reserve(static_cast<qsizetype>(keys.size()));
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // Names a, b, a with values 1, 2, 3 end as a = 3, b = 2.
        out.insert(keys[i], std::move(values[i]));
    }
    return true;
}

} // namespace

QByteArray encodeFieldMap(const FieldMap& map)
{
    QByteArray out;
    out.append(kVersion);
    putMap(out, map);
    return out;
}

QString FieldNames::name(const char* utf8, qsizetype size)
{
    if (size > kLongestSharedName) {
        return QString::fromUtf8(utf8, size);
    }
    // Looked up without copying the bytes.
    const auto found = names_.constFind(QByteArray::fromRawData(utf8, size));
    if (found != names_.cend()) {
        return *found;
    }
    QString name = QString::fromUtf8(utf8, size);
    if (names_.size() < kMostSharedNames) {
        // The key stored here is a real copy. The raw one used for the lookup only borrows the
        // caller's buffer and would dangle once that is freed.
        names_.insert(QByteArray(utf8, size), name);
    }
    return name;
}

std::optional<std::size_t> FieldNames::find(const FieldMap::Names& keys, const FieldMap::Names* same)
{
    for (std::size_t i = 0; i < lists_.size(); ++i) {
        // The pointer test spares comparing names when a map already holds the shared list. A null
        // `same` matches nothing, as no null list is kept.
        if (lists_[i].get() == same || *lists_[i] == keys) {
            // The lists met most often move to the front.
            if (i > 0) {
                std::swap(lists_[i], lists_[i - 1]);
                // The match has just moved, so its new index is returned: found at 3, it is now at
                // 2. A later find or keep may shift it again, so use the index at once.
                return i - 1;
            }
            return i;
        }
    }
    return std::nullopt;
}

void FieldNames::keep(std::shared_ptr<const FieldMap::Names> made)
{
    if (lists_.size() < kMostSharedLists) {
        lists_.push_back(std::move(made));
    } else {
        // When full, the last list gives way. Lists in use climb one place per match, so the last
        // is one seldom met lately. Maps that hold it keep it alive through their own pointer.
        lists_.back() = std::move(made);
    }
}

namespace {

// Compares every pair, which is affordable because it runs only for lists find() did not know.
// Lists with a repeated name are never kept, so a match needs no such check.
bool hasRepeatedName(const FieldMap::Names& keys)
{
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (std::find(keys.begin() + static_cast<std::ptrdiff_t>(i) + 1, keys.end(), keys[i]) != keys.end()) {
            return true;
        }
    }
    return false;
}

} // namespace

std::shared_ptr<const FieldMap::Names> FieldNames::list(const FieldMap::Names& keys)
{
    if (const auto i = find(keys, nullptr)) {
        return lists_[*i];
    }
    if (hasRepeatedName(keys)) {
        return nullptr;
    }
    auto made = std::make_shared<FieldMap::Names>(keys);
    keep(made);
    return made;
}

std::shared_ptr<const FieldMap::Names> FieldNames::adopt(const std::shared_ptr<const FieldMap::Names>& own)
{
    // The caller tells from the returned pointer whether its map must be rebuilt: the same pointer
    // means it already has the shared list.
    if (const auto i = find(*own, own.get())) {
        return lists_[*i];
    }
    if (hasRepeatedName(*own)) {
        return nullptr;
    }
    // Held here too from now on, the list is never changed in place again.
    keep(own);
    return own;
}

namespace {

std::optional<FieldMap> sharedMap(const FieldMap& map, FieldNames& names, int depth);

// The value with the names of the maps within it shared; nothing when they
// already are.
std::optional<FieldValue> sharedValue(const FieldValue& v, FieldNames& names, int depth)
{
    if (v.isMap()) {
        std::optional<FieldMap> m = sharedMap(v.toMap(), names, depth + 1);
        return m ? std::optional<FieldValue>(FieldValue(std::move(*m))) : std::nullopt;
    }
    if (!v.isList()) {
        return std::nullopt;
    }
    const FieldList& list = v.toList();
    std::optional<FieldList> out;
    for (qsizetype i = 0; i < list.size(); ++i) {
        const FieldValue& e = list.at(i);
        if (!e.isMap() && !e.isList()) {
            continue;
        }
        if (std::optional<FieldValue> shared = sharedValue(e, names, depth + 1)) {
            if (!out) {
                // The first element that changes makes the copy; if none does, the caller keeps
                // its original list.
                out = list;
            }
            (*out)[i] = std::move(*shared);
        }
    }
    return out ? std::optional<FieldValue>(FieldValue(std::move(*out))) : std::nullopt;
}

// Returns a rebuilt map, or nothing when the caller should keep the one it has. Nothing also
// covers a map without a name list, one with a repeated name and one nested too deeply, so it is
// not a sign of failure.
std::optional<FieldMap> sharedMap(const FieldMap& map, FieldNames& names, int depth)
{
    const auto own = map.names();
    if (!own || depth > kMaxDepth) {
        return std::nullopt;
    }
    auto shared = names.adopt(own);
    if (!shared) {
        return std::nullopt;
    }
    // Copied only once something changes: a map already shared (a queued
    // write the cloud keeps) is kept as it is.
    std::vector<FieldValue> values;
    bool changed = false;
    // Catches up on the fields passed before the first change. If the third of five fields is the
    // first to change, `at` is 2: two values are copied here, and the loop adds the third and the
    // rest.
    const auto copyUpTo = [&](qsizetype end) {
        values.reserve(static_cast<std::size_t>(map.size()));
        qsizetype at = 0;
        for (auto it = map.begin(); at < end; ++it, ++at) {
            values.push_back(it->second);
        }
    };
    // A different list means a new map even if no inner value changes. Copying then starts with
    // the first field, so no catching up is needed.
    if (shared != own) {
        changed = true;
        values.reserve(static_cast<std::size_t>(map.size()));
    }
    qsizetype at = 0;
    for (const auto& [k, v] : map) {
        std::optional<FieldValue> inner;
        if (v.isMap() || v.isList()) {
            inner = sharedValue(v, names, depth);
        }
        if (inner && !changed) {
            changed = true;
            copyUpTo(at);
        }
        if (changed) {
            // From the first change on, each field must add exactly one value, or the values would
            // no longer line up with the names.
            values.push_back(inner ? std::move(*inner) : v);
        }
        ++at;
    }
    if (!changed) {
        return std::nullopt;
    }
    return FieldMap(std::move(shared), std::move(values));
}

} // namespace

FieldMap withSharedNames(const FieldMap& map, FieldNames& names)
{
    return sharedMap(map, names, 0).value_or(map);
}

std::optional<FieldMap> decodeFieldMap(const QByteArray& bytes, FieldNames* names)
{
    Reader r(bytes);
    unsigned char version = 0;
    if (!r.byte(version) || version != static_cast<unsigned char>(kVersion)) {
        return std::nullopt;
    }
    FieldMap out;
    // Bytes left over after the map count as damage too.
    if (!readMap(r, out, 0, names) || !r.atEnd()) {
        return std::nullopt;
    }
    return out;
}

} // namespace tendaro::cloud
