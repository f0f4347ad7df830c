/*
 * Defines the JSON form in which values, snapshots, queries, errors and options travel over a
 * link, the framing of those messages in a byte stream, and the small file that holds the link's
 * port and secret. encodeValue and decodeValue are the core: lists and maps recurse through them,
 * and snapshots, queries and errors build on them. Most decoders return nullopt on malformed input
 * and let one bad element fail the whole, while decodeError and decodeOptions fall back to
 * defaults. frame and takeFrames are counterparts and must agree on the length prefix.
 */
#include "cloud/link_protocol.h"

#include "cloud/private_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QtEndian>

#include <cmath>
#include <limits>

namespace tendaro::cloud::link {

namespace {

// Integers travel as text because a JSON number read as a double is exact only up to 2^53:
// 9007199254740993 would come back as 9007199254740992.
QString int64Text(qint64 i)
{
    return QString::number(i);
}

std::optional<qint64> int64Of(const QJsonValue& json)
{
    if (!json.isString()) {
        return std::nullopt;
    }
    bool ok = false;
    // Text that is not a number or does not fit fails here: 9223372036854775808, one past the
    // largest qint64, gives nullopt.
    const qint64 i = json.toString().toLongLong(&ok);
    return ok ? std::optional<qint64>(i) : std::nullopt;
}

QString doubleText(double d)
{
    // JSON has no number for NaN or the infinities, so they get fixed words, which doubleOf must
    // spell the same way.
    if (std::isnan(d)) {
        return QStringLiteral("NaN");
    }
    if (std::isinf(d)) {
        return d > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    }
    if (d == 0 && std::signbit(d)) {
        return QStringLiteral("-0");
    }
    // 17 significant digits bring every double back exactly.
    return QString::number(d, 'g', 17);
}

std::optional<double> doubleOf(const QJsonValue& json)
{
    if (!json.isString()) {
        return std::nullopt;
    }
    const QString text = json.toString();
    if (text == QLatin1String("NaN")) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    if (text == QLatin1String("Infinity")) {
        return std::numeric_limits<double>::infinity();
    }
    if (text == QLatin1String("-Infinity")) {
        return -std::numeric_limits<double>::infinity();
    }
    bool ok = false;
    const double d = text.toDouble(&ok);
    return ok ? std::optional<double>(d) : std::nullopt;
}

QJsonArray encodeList(const FieldList& list)
{
    QJsonArray out;
    for (const FieldValue& v : list) {
        out.append(encodeValue(v));
    }
    return out;
}

std::optional<FieldList> decodeList(const QJsonValue& json)
{
    if (!json.isArray()) {
        return std::nullopt;
    }
    FieldList out;
    for (const QJsonValue& e : json.toArray()) {
        auto v = decodeValue(e);
        if (!v) {
            // One bad element fails the whole list, since skipping it would shift the positions of
            // the others.
            return std::nullopt;
        }
        out.append(std::move(*v));
    }
    return out;
}

std::optional<Timestamp> timestampOf(const QJsonValue& json)
{
    const auto micros = int64Of(json);
    return micros ? std::optional<Timestamp>(Timestamp::fromMicros(*micros)) : std::nullopt;
}

} // namespace

// Null, booleans, strings and lists use their plain JSON form; the rest become an object with a
// single key as type tag. Maps are wrapped as well, so data cannot be taken for a tag: the integer
// 5 is {"i":"5"}, while a map holding 5 under the key "i" is {"m":[["i",{"i":"5"}]]}.
QJsonValue encodeValue(const FieldValue& value)
{
    switch (value.type()) {
    case FieldValue::Type::Null:
        return QJsonValue(QJsonValue::Null);
    case FieldValue::Type::Bool:
        return QJsonValue(value.toBool());
    case FieldValue::Type::Integer:
        return QJsonObject{{QStringLiteral("i"), int64Text(value.toInteger())}};
    case FieldValue::Type::Double:
        return QJsonObject{{QStringLiteral("d"), doubleText(value.toDouble())}};
    case FieldValue::Type::String:
        return QJsonValue(value.toString());
    case FieldValue::Type::Timestamp:
        return QJsonObject{{QStringLiteral("t"), int64Text(value.toTimestamp().micros)}};
    case FieldValue::Type::List:
        return encodeList(value.toList());
    case FieldValue::Type::Map:
        return encodeMap(value.toMap());
    case FieldValue::Type::ServerTimestamp:
        return QJsonObject{{QStringLiteral("st"), 1}};
    case FieldValue::Type::Increment:
        return QJsonObject{{QStringLiteral("inc"), encodeValue(value.incrementOperand())}};
    case FieldValue::Type::ArrayUnion:
        return QJsonObject{{QStringLiteral("au"), encodeList(value.unionElements())}};
    }
    return QJsonValue(QJsonValue::Null);
}

// The inverse of encodeValue, and strict: a value that does not have one of its forms gives
// nullopt, which is distinct from a decoded null.
std::optional<FieldValue> decodeValue(const QJsonValue& json)
{
    switch (json.type()) {
    case QJsonValue::Null:
        return FieldValue();
    case QJsonValue::Bool:
        return FieldValue(json.toBool());
    case QJsonValue::String:
        return FieldValue(json.toString());
    case QJsonValue::Array: {
        auto list = decodeList(json);
        return list ? std::optional<FieldValue>(FieldValue(std::move(*list))) : std::nullopt;
    }
    case QJsonValue::Object:
        break;
    // encodeValue puts its numbers in tagged text, so a bare JSON number is refused. Undefined is
    // what a lookup of a missing key returns, so absent values fail here too.
    case QJsonValue::Double:
    case QJsonValue::Undefined:
        return std::nullopt;
    }
    const QJsonObject o = json.toObject();
    // A tagged value has exactly one key, which also makes o.begin() below valid.
    if (o.size() != 1) {
        return std::nullopt;
    }
    const QString tag = o.begin().key();
    const QJsonValue body = o.begin().value();
    if (tag == QLatin1String("i")) {
        const auto i = int64Of(body);
        return i ? std::optional<FieldValue>(FieldValue(*i)) : std::nullopt;
    }
    if (tag == QLatin1String("d")) {
        const auto d = doubleOf(body);
        return d ? std::optional<FieldValue>(FieldValue(*d)) : std::nullopt;
    }
    if (tag == QLatin1String("t")) {
        const auto t = timestampOf(body);
        return t ? std::optional<FieldValue>(FieldValue(*t)) : std::nullopt;
    }
    if (tag == QLatin1String("m")) {
        // Passes the whole object rather than body, because decodeMap checks the "m" tag itself.
        auto map = decodeMap(json);
        return map ? std::optional<FieldValue>(FieldValue(std::move(*map))) : std::nullopt;
    }
    // The tag alone carries the meaning; its body is not looked at.
    if (tag == QLatin1String("st")) {
        return FieldValue::serverTimestamp();
    }
    if (tag == QLatin1String("inc")) {
        // The operand is itself an encoded value, so an integer increment stays an integer and a
        // double stays a double. An operand of another type is refused.
        const auto n = decodeValue(body);
        if (n && n->isInteger()) {
            return FieldValue::increment(n->toInteger());
        }
        if (n && n->isDouble()) {
            return FieldValue::increment(n->toDouble());
        }
        return std::nullopt;
    }
    if (tag == QLatin1String("au")) {
        auto elements = decodeList(body);
        return elements ? std::optional<FieldValue>(FieldValue::arrayUnion(std::move(*elements)))
                        : std::nullopt;
    }
    return std::nullopt;
}

// Entries are an array of pairs because a QJsonObject sorts its keys and would lose the map's
// order. The keys "b", "a" in that order become {"m":[["b",...],["a",...]]}.
QJsonValue encodeMap(const FieldMap& map)
{
    QJsonArray entries;
    for (const auto& [key, value] : map) {
        entries.append(QJsonArray{key, encodeValue(value)});
    }
    return QJsonObject{{QStringLiteral("m"), entries}};
}

std::optional<FieldMap> decodeMap(const QJsonValue& json)
{
    const QJsonObject o = json.toObject();
    if (!json.isObject() || o.size() != 1 || !o.value(QLatin1String("m")).isArray()) {
        return std::nullopt;
    }
    FieldMap out;
    for (const QJsonValue& entry : o.value(QLatin1String("m")).toArray()) {
        // An entry that is not an array reads as an empty one and fails the size test.
        const QJsonArray pair = entry.toArray();
        if (pair.size() != 2 || !pair.at(0).isString()) {
            return std::nullopt;
        }
        auto value = decodeValue(pair.at(1));
        if (!value) {
            return std::nullopt;
        }
        out.insert(pair.at(0).toString(), std::move(*value));
    }
    return out;
}

QJsonObject encodeSnapshot(const DocumentSnapshot& s)
{
    return QJsonObject{
        {QStringLiteral("path"), s.path},
        {QStringLiteral("id"), s.id},
        {QStringLiteral("exists"), s.exists},
        {QStringLiteral("data"), encodeMap(s.data)},
        {QStringLiteral("ct"), int64Text(s.createTime.micros)},
        {QStringLiteral("ut"), int64Text(s.updateTime.micros)},
        {QStringLiteral("cache"), s.fromCache},
    };
}

// The path, the data and both times must be present and well formed. A missing id becomes an empty
// string, and a missing "exists" or "cache" becomes false.
std::optional<DocumentSnapshot> decodeSnapshot(const QJsonValue& json)
{
    const QJsonObject o = json.toObject();
    auto data = decodeMap(o.value(QLatin1String("data")));
    const auto created = timestampOf(o.value(QLatin1String("ct")));
    const auto updated = timestampOf(o.value(QLatin1String("ut")));
    if (!json.isObject() || !data || !created || !updated || !o.value(QLatin1String("path")).isString()) {
        return std::nullopt;
    }
    DocumentSnapshot s;
    s.path = o.value(QLatin1String("path")).toString();
    s.id = o.value(QLatin1String("id")).toString();
    s.exists = o.value(QLatin1String("exists")).toBool();
    s.data = std::move(*data);
    s.createTime = *created;
    s.updateTime = *updated;
    s.fromCache = o.value(QLatin1String("cache")).toBool();
    return s;
}

QJsonObject encodeQuerySnapshot(const QuerySnapshot& s)
{
    QJsonArray docs;
    for (const DocumentSnapshot& d : s.documents) {
        docs.append(encodeSnapshot(d));
    }
    QJsonArray changes;
    // Each change carries its full document, so a removed one, which has no place in the result
    // any more, can still be described. The type goes out as the enum's number, so both ends need
    // the same numbering of ChangeType.
    for (const DocumentChange& c : s.changes) {
        changes.append(QJsonObject{
            {QStringLiteral("type"), static_cast<int>(c.type)},
            {QStringLiteral("doc"), encodeSnapshot(c.document)},
            {QStringLiteral("old"), c.oldIndex},
            {QStringLiteral("new"), c.newIndex},
        });
    }
    return QJsonObject{{QStringLiteral("docs"), docs}, {QStringLiteral("changes"), changes},
        {QStringLiteral("cache"), s.fromCache}};
}

std::optional<QuerySnapshot> decodeQuerySnapshot(const QJsonValue& json)
{
    if (!json.isObject()) {
        return std::nullopt;
    }
    const QJsonObject o = json.toObject();
    QuerySnapshot s;
    // A missing "docs" or "changes" reads as an empty array and is accepted, but one bad entry
    // fails the whole snapshot.
    for (const QJsonValue& d : o.value(QLatin1String("docs")).toArray()) {
        auto doc = decodeSnapshot(d);
        if (!doc) {
            return std::nullopt;
        }
        s.documents.append(std::move(*doc));
    }
    for (const QJsonValue& c : o.value(QLatin1String("changes")).toArray()) {
        const QJsonObject co = c.toObject();
        // The default of -1 makes a missing or non-integer type fail the range test below.
        const int type = co.value(QLatin1String("type")).toInt(-1);
        auto doc = decodeSnapshot(co.value(QLatin1String("doc")));
        // The range is tested before the cast. It relies on Removed having the highest number in
        // ChangeType, so a new enumerator behind it would be refused until this test is changed.
        if (type < 0 || type > static_cast<int>(ChangeType::Removed) || !doc) {
            return std::nullopt;
        }
        DocumentChange change;
        change.type = static_cast<ChangeType>(type);
        change.document = std::move(*doc);
        // A missing index reads as -1, which no position in a list can have.
        change.oldIndex = co.value(QLatin1String("old")).toInt(-1);
        change.newIndex = co.value(QLatin1String("new")).toInt(-1);
        s.changes.append(std::move(change));
    }
    s.fromCache = o.value(QLatin1String("cache")).toBool();
    return s;
}

// Sends the orderings as set on the query, not the effective ones that structuredQuery uses.
// Filter operators and directions go out as enum numbers, so both ends must number them alike.
QJsonObject encodeQuery(const Query& query)
{
    QJsonArray filters;
    for (const Filter& f : query.filters()) {
        filters.append(QJsonArray{f.field, static_cast<int>(f.op), encodeValue(f.value)});
    }
    QJsonArray orders;
    for (const Order& o : query.orders()) {
        orders.append(QJsonArray{o.field, static_cast<int>(o.direction)});
    }
    QJsonObject out{
        {QStringLiteral("c"), query.collectionPath()},
        {QStringLiteral("f"), filters},
        {QStringLiteral("o"), orders},
    };
    // The cursor and the limit are written only when set; decodeQuery takes the missing key to
    // mean that there is none.
    if (query.cursor()) {
        out.insert(QStringLiteral("after"), encodeList(*query.cursor()));
    }
    if (query.limitValue()) {
        out.insert(QStringLiteral("limit"), int64Text(*query.limitValue()));
    }
    return out;
}

std::optional<Query> decodeQuery(const QJsonValue& json)
{
    const QJsonObject o = json.toObject();
    if (!json.isObject() || !o.value(QLatin1String("c")).isString()) {
        return std::nullopt;
    }
    Query q(o.value(QLatin1String("c")).toString());
    for (const QJsonValue& f : o.value(QLatin1String("f")).toArray()) {
        const QJsonArray a = f.toArray();
        // Reading before the size test is harmless: at() gives Undefined beyond the end of a
        // QJsonArray, which turns into -1 here and into nullopt in decodeValue.
        const int op = a.at(1).toInt(-1);
        auto value = decodeValue(a.at(2));
        if (a.size() != 3 || !a.at(0).isString() || op < 0
            || op > static_cast<int>(FilterOp::GreaterThanOrEqual) || !value) {
            return std::nullopt;
        }
        // where() returns the extended query, so the result has to be assigned back. The calls
        // below work the same way.
        q = q.where(a.at(0).toString(), static_cast<FilterOp>(op), std::move(*value));
    }
    for (const QJsonValue& f : o.value(QLatin1String("o")).toArray()) {
        const QJsonArray a = f.toArray();
        const int dir = a.at(1).toInt(-1);
        if (a.size() != 2 || !a.at(0).isString() || dir < 0
            || dir > static_cast<int>(Direction::Descending)) {
            return std::nullopt;
        }
        q = q.orderBy(a.at(0).toString(), static_cast<Direction>(dir));
    }
    // contains() separates an absent cursor, which is fine, from one present but malformed, which
    // fails the query.
    if (o.contains(QLatin1String("after"))) {
        auto cursor = decodeList(o.value(QLatin1String("after")));
        if (!cursor) {
            return std::nullopt;
        }
        q = q.startAfter(std::move(*cursor));
    }
    if (o.contains(QLatin1String("limit"))) {
        const auto limit = int64Of(o.value(QLatin1String("limit")));
        if (!limit) {
            return std::nullopt;
        }
        q = q.limit(*limit);
    }
    return q;
}

QJsonObject encodeError(const CloudError& error)
{
    return QJsonObject{{QStringLiteral("code"), error.code}, {QStringLiteral("message"), error.message},
        {QStringLiteral("details"), encodeValue(error.details)}};
}

// Always yields an error, whatever arrives: a missing or empty code becomes kUnknown, and details
// that cannot be decoded become null.
CloudError decodeError(const QJsonValue& json)
{
    const QJsonObject o = json.toObject();
    CloudError e;
    e.code = o.value(QLatin1String("code")).toString();
    if (e.code.isEmpty()) {
        e.code = QString::fromLatin1(code::kUnknown);
    }
    e.message = o.value(QLatin1String("message")).toString();
    e.details = decodeValue(o.value(QLatin1String("details"))).value_or(FieldValue());
    return e;
}

QJsonObject encodeOptions(const CloudOptions& options)
{
    return QJsonObject{
        {QStringLiteral("apiKey"), options.apiKey},
        {QStringLiteral("appId"), options.appId},
        {QStringLiteral("messagingSenderId"), options.messagingSenderId},
        {QStringLiteral("projectId"), options.projectId},
        {QStringLiteral("authDomain"), options.authDomain},
        {QStringLiteral("storageBucket"), options.storageBucket},
        {QStringLiteral("measurementId"), options.measurementId},
    };
}

// Checks nothing: a missing or non-string entry becomes an empty string. The keys must match those
// in encodeOptions.
CloudOptions decodeOptions(const QJsonValue& json)
{
    const QJsonObject o = json.toObject();
    CloudOptions options;
    options.apiKey = o.value(QLatin1String("apiKey")).toString();
    options.appId = o.value(QLatin1String("appId")).toString();
    options.messagingSenderId = o.value(QLatin1String("messagingSenderId")).toString();
    options.projectId = o.value(QLatin1String("projectId")).toString();
    options.authDomain = o.value(QLatin1String("authDomain")).toString();
    options.storageBucket = o.value(QLatin1String("storageBucket")).toString();
    options.measurementId = o.value(QLatin1String("measurementId")).toString();
    return options;
}

// Puts the body's length in bytes, big-endian, before the compact JSON: {"a":1} is preceded by the
// number 7. takeFrames refuses lengths above kMaxFrameBytes, so an object has to stay within that.
QByteArray frame(const QJsonObject& object)
{
    const QByteArray body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    QByteArray out(kLengthBytes, '\0');
    qToBigEndian(static_cast<quint32>(body.size()), out.data());
    out.append(body);
    return out;
}

// Moves every complete frame from the front of the buffer to out and leaves an unfinished one for
// the next call, once more bytes have been appended. False means the stream cannot be read on. The
// buffer is then unchanged although out may already hold earlier frames, so calling again with it
// would append those a second time.
bool takeFrames(QByteArray& buffer, QList<QJsonObject>& out)
{
    qsizetype at = 0;
    while (buffer.size() - at >= kLengthBytes) {
        const quint32 length = qFromBigEndian<quint32>(buffer.constData() + at);
        // Tested before waiting for the body, so an impossible length ends the stream at once
        // instead of making the buffer grow. No JSON object is zero bytes long.
        if (length == 0 || length > kMaxFrameBytes) {
            return false;
        }
        if (buffer.size() - at - kLengthBytes < static_cast<qsizetype>(length)) {
            break;
        }
        QJsonParseError error{};
        // fromRawData does not copy, which works because the buffer stays untouched until the loop
        // is over and the parsed document keeps its own data.
        const QJsonDocument doc = QJsonDocument::fromJson(
            QByteArray::fromRawData(buffer.constData() + at + kLengthBytes, length), &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject()) {
            return false;
        }
        out.append(doc.object());
        at += kLengthBytes + length;
    }
    // Removing the consumed bytes once at the end moves the remaining ones only once, however many
    // frames were taken.
    buffer.remove(0, at);
    return true;
}

QByteArray linkFileText(const LinkFile& link)
{
    const QJsonObject o{
        {QStringLiteral("port"), static_cast<int>(link.port)}, {QStringLiteral("secret"), link.secret}};
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

CloudResult<void> writeLinkFile(const QString& path, const LinkFile& link)
{
    const auto failed = [&](const QString& why) {
        return tl::make_unexpected(
            makeError(code::kInternal, QStringLiteral("Link file %1: %2").arg(path, why)));
    };
    // The folder comes first, because QSaveFile creates its temporary file beside the target.
    makePrivateFolder(QFileInfo(path).absolutePath());
    // Written beside, synced and renamed over the old one: a file that
    // cannot be replaced stays as it was, and no partial one is left.
    // Unbuffered: QSaveFile's commit does not see a failure of the flush
    // that closes it, and would put a short file in place.
    QSaveFile file(path);
    // Owner-only before the secret goes in.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)
        || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        return failed(file.errorString());
    }
    const QByteArray text = linkFileText(link);
    // A short write counts as a failure too. Only commit() puts the new file in place, so until
    // then readers still see the old one.
    if (file.write(text) != text.size() || !file.commit()) {
        // The reason is fetched before cancelWriting, so it describes the failed step.
        const QString why = file.errorString();
        file.cancelWriting();
        return failed(why);
    }
    // What an older version left half written.
    QFile::remove(path + QStringLiteral(".new"));
    return {};
}

CloudResult<LinkFile> readLinkFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return tl::make_unexpected(makeError(
            code::kUnavailable, QStringLiteral("The first till's link file %1 cannot be read.").arg(path)));
    }
    // Reads at most 4096 bytes. Text that is cut off or is not JSON gives an empty object, so it
    // ends as damaged below.
    const QJsonObject o = QJsonDocument::fromJson(file.read(4096)).object();
    const int port = o.value(QLatin1String("port")).toInt(0);
    const QString secret = o.value(QLatin1String("secret")).toString();
    // The range is tested before the cast to quint16, where 65536 would turn into 0. A missing
    // port reads as 0 and is refused as well.
    if (port <= 0 || port > 65535 || secret.isEmpty()) {
        return tl::make_unexpected(makeError(
            code::kUnavailable, QStringLiteral("The first till's link file %1 is damaged.").arg(path)));
    }
    return LinkFile{static_cast<quint16>(port), secret};
}

// Gathers the differences of all common bytes instead of stopping at the first, so the time taken
// does not show where two secrets part. "abc" and "abd" differ in the last byte, 0x63 ^ 0x64 =
// 0x07, so diff ends non-zero. Two empty strings count as equal.
bool sameSecret(const QString& a, const QString& b)
{
    const QByteArray x = a.toUtf8();
    const QByteArray y = b.toUtf8();
    // Different lengths start with a set bit that the loop can only add to, so a secret that is a
    // mere prefix of the other does not match.
    unsigned char diff = x.size() == y.size() ? 0 : 1;
    const qsizetype n = std::min(x.size(), y.size());
    for (qsizetype i = 0; i < n; ++i) {
        diff |= static_cast<unsigned char>(x[i] ^ y[i]);
    }
    return diff == 0;
}

} // namespace tendaro::cloud::link
