/*
 * Translates in both directions between the cloud layer's values, documents, queries and errors
 * and the messages of the Firestore v1 API. Outgoing writes start in setWrite, which has
 * splitWrite sort the data into plain fields, mask paths and transforms. Outgoing queries start in
 * structuredQuery, with setFieldFilter building each condition. Incoming documents go through
 * snapshotOf, which relies on the recursive fromProto overloads. DatabaseNames supplies the full
 * resource names in both directions, and fieldPath quotes field names wherever a path is sent. No
 * state is kept between calls.
 */
#include "cloud/hosted/proto_convert.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tendaro::cloud::hosted {

namespace {

std::string utf8(const QString& s)
{
    return s.toStdString();
}

QString text(const std::string& s)
{
    return QString::fromStdString(s);
}

void setTimestamp(google::protobuf::Timestamp* out, Timestamp t)
{
    out->set_seconds(t.seconds());
    out->set_nanos(t.nanos());
}

// Splits the data of a set into the update's fields, the merge mask's field
// paths and the field transforms, walking nested maps.
void splitWrite(const FieldMap& data, const QStringList& prefix, bool merge,
    google::protobuf::Map<std::string, v1::Value>* fields, v1::DocumentMask* mask, v1::Write* write)
{
    // With merge, {"a": {"b": 1, "n": increment 2}} gives the fields {a: {b: 1}}, the mask path
    // "a.b" and an increment transform on "a.n". The transform's path stays out of the mask, since
    // a masked path without a value in the update tells the server to delete that field.
    for (const auto& [key, value] : data) {
        QStringList path = prefix;
        path << key;
        switch (value.type()) {
        case FieldValue::Type::ServerTimestamp: {
            auto* t = write->add_update_transforms();
            t->set_field_path(fieldPath(path));
            t->set_set_to_server_value(v1::DocumentTransform_FieldTransform::REQUEST_TIME);
            break;
        }
        case FieldValue::Type::Increment: {
            auto* t = write->add_update_transforms();
            t->set_field_path(fieldPath(path));
            *t->mutable_increment() = toProto(value.incrementOperand());
            break;
        }
        case FieldValue::Type::ArrayUnion: {
            auto* t = write->add_update_transforms();
            t->set_field_path(fieldPath(path));
            auto* elements = t->mutable_append_missing_elements();
            for (const FieldValue& e : value.unionElements()) {
                *elements->add_values() = toProto(e);
            }
            break;
        }
        case FieldValue::Type::Map: {
            // mutable_map_value marks the entry as a map even when nothing is put in it, so an
            // empty map arrives as a map and not as a value without a type.
            v1::Value& nested = (*fields)[utf8(key)];
            auto* nestedFields = nested.mutable_map_value()->mutable_fields();
            // An empty map has no leaves to name in the mask, so its own path goes in. Without
            // this a merge would drop the empty map. A filled map is named only through its
            // leaves, which leaves its other stored keys alone.
            if (merge && value.toMap().isEmpty()) {
                mask->add_field_paths(fieldPath(path));
            }
            splitWrite(value.toMap(), path, merge, nestedFields, mask, write);
            break;
        }
        default:
            (*fields)[utf8(key)] = toProto(value);
            if (merge) {
                mask->add_field_paths(fieldPath(path));
            }
            break;
        }
    }
}

void setFieldFilter(
    v1::StructuredQuery::Filter* out, const DatabaseNames& names, const Query& query, const Filter& f)
{
    // The document id is not a stored field: the API knows it as __name__ and compares it with
    // full references, so both the path and the value are built differently below.
    const bool isId = f.field == documentIdField();
    if (f.op == FilterOp::Equal && !isId
        && (f.value.isNull() || (f.value.isDouble() && std::isnan(f.value.toDouble())))) {
        auto* u = out->mutable_unary_filter();
        u->mutable_field()->set_field_path(fieldPath(f.field));
        u->set_op(f.value.isNull() ? v1::StructuredQuery::UnaryFilter::IS_NULL
                                   : v1::StructuredQuery::UnaryFilter::IS_NAN);
        return;
    }
    auto* ff = out->mutable_field_filter();
    ff->mutable_field()->set_field_path(isId ? std::string("__name__") : fieldPath(f.field));
    switch (f.op) {
    case FilterOp::Equal:
        ff->set_op(v1::StructuredQuery::FieldFilter::EQUAL);
        break;
    case FilterOp::LessThan:
        ff->set_op(v1::StructuredQuery::FieldFilter::LESS_THAN);
        break;
    case FilterOp::LessThanOrEqual:
        ff->set_op(v1::StructuredQuery::FieldFilter::LESS_THAN_OR_EQUAL);
        break;
    case FilterOp::GreaterThan:
        ff->set_op(v1::StructuredQuery::FieldFilter::GREATER_THAN);
        break;
    case FilterOp::GreaterThanOrEqual:
        ff->set_op(v1::StructuredQuery::FieldFilter::GREATER_THAN_OR_EQUAL);
        break;
    }
    // The filter carries an id relative to the query's collection. For the collection
    // "shops/1/items" and the value "x" the reference ends in "/documents/shops/1/items/x".
    if (isId) {
        ff->mutable_value()->set_reference_value(
            names.document(query.collectionPath() + QLatin1Char('/') + f.value.toString()));
    } else {
        *ff->mutable_value() = toProto(f.value);
    }
}

} // namespace

// root_ is built from database_, so database_ must stay declared before it in the class: members
// are initialised in declaration order.
DatabaseNames::DatabaseNames(const QString& projectId)
    : database_("projects/" + utf8(projectId) + "/databases/(default)")
    , root_(database_ + "/documents")
{ }

std::string DatabaseNames::document(const QString& path) const
{
    return root_ + "/" + utf8(path);
}

std::string DatabaseNames::queryParent(const QString& collectionPath) const
{
    // "shops/1/items" runs under the document "shops/1", while a top-level "shops" has no slash
    // and runs under the documents root.
    const qsizetype slash = collectionPath.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? root_ : document(collectionPath.left(slash));
}

std::optional<QString> DatabaseNames::pathOf(const std::string& name) const
{
    // The length test comes first, because it makes the later index valid and also turns away a
    // bare root or a root followed by nothing but a slash. The slash test turns away a name that
    // merely begins with the same characters, such as ".../documentsX/a".
    if (name.size() <= root_.size() + 1 || name.compare(0, root_.size(), root_) != 0
        || name[root_.size()] != '/') {
        return std::nullopt;
    }
    return text(name.substr(root_.size() + 1));
}

std::string fieldPath(const QString& dotted)
{
    // Every dot separates segments here, so a key that itself contains a dot must go through the
    // list overload, as splitWrite does.
    return fieldPath(dotted.split(QLatin1Char('.')));
}

std::string fieldPath(const QStringList& segments)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z_0-9]*$"));
    QStringList out;
    for (const QString& s : segments) {
        // A key such as order-no is not a plain identifier and becomes `order-no` in backquotes.
        // An empty segment does not match either and becomes a pair of backquotes.
        if (plain.match(s).hasMatch()) {
            out << s;
        } else {
            QString quoted = s;
            // Backslashes are doubled before backquotes are escaped. In the other order the
            // backslash added for a backquote would be doubled too, and the quote would end early.
            quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
            quoted.replace(QLatin1Char('`'), QStringLiteral("\\`"));
            out << QLatin1Char('`') + quoted + QLatin1Char('`');
        }
    }
    return utf8(out.join(QLatin1Char('.')));
}

v1::Value toProto(const FieldValue& value)
{
    v1::Value out;
    switch (value.type()) {
    case FieldValue::Type::Bool:
        out.set_boolean_value(value.toBool());
        break;
    case FieldValue::Type::Integer:
        out.set_integer_value(value.toInteger());
        break;
    case FieldValue::Type::Double:
        out.set_double_value(value.toDouble());
        break;
    case FieldValue::Type::String:
        out.set_string_value(utf8(value.toString()));
        break;
    case FieldValue::Type::Timestamp:
        setTimestamp(out.mutable_timestamp_value(), value.toTimestamp());
        break;
    case FieldValue::Type::List: {
        auto* list = out.mutable_array_value();
        for (const FieldValue& e : value.toList()) {
            *list->add_values() = toProto(e);
        }
        break;
    }
    case FieldValue::Type::Map: {
        auto* fields = out.mutable_map_value()->mutable_fields();
        for (const auto& [k, v] : value.toMap()) {
            (*fields)[utf8(k)] = toProto(v);
        }
        break;
    }
    default:
        // Null; the write-only operations never reach here (they become transforms).
        out.set_null_value(google::protobuf::NULL_VALUE);
        break;
    }
    return out;
}

// Not every value survives a round trip through toProto: references and bytes come back as strings
// and a geo point as a map, so writing them again stores the new type.
FieldValue fromProto(const v1::Value& value)
{
    switch (value.value_type_case()) {
    case v1::Value::kBooleanValue:
        return value.boolean_value();
    case v1::Value::kIntegerValue:
        return static_cast<qint64>(value.integer_value());
    case v1::Value::kDoubleValue:
        return value.double_value();
    case v1::Value::kTimestampValue:
        return fromProto(value.timestamp_value());
    case v1::Value::kStringValue:
        return text(value.string_value());
    case v1::Value::kReferenceValue:
        return text(value.reference_value());
    case v1::Value::kBytesValue:
        // The app stores no bytes; keep them readable rather than lose them.
        return QString::fromLatin1(QByteArray::fromStdString(value.bytes_value()).toBase64());
    case v1::Value::kGeoPointValue:
        return FieldMap{{"latitude", value.geo_point_value().latitude()},
            {"longitude", value.geo_point_value().longitude()}};
    case v1::Value::kArrayValue: {
        FieldList list;
        list.reserve(value.array_value().values_size());
        for (const v1::Value& e : value.array_value().values()) {
            list.append(fromProto(e));
        }
        return list;
    }
    case v1::Value::kMapValue:
        return fromProto(value.map_value().fields());
    // Covers the API's null as well as a value whose type is not set.
    default:
        return nullptr;
    }
}

FieldMap fromProto(const google::protobuf::Map<std::string, v1::Value>& fields)
{
    // Sorts pointers to the values, so nested messages are not copied. They stay valid because the
    // source map is not changed meanwhile.
    std::vector<std::pair<QString, const v1::Value*>> entries;
    entries.reserve(fields.size());
    for (const auto& [k, v] : fields) {
        entries.emplace_back(text(k), &v);
    }
    std::sort(entries.begin(), entries.end(),
        [](const auto& a, const auto& b) { return compareCodePoints(a.first, b.first) < 0; });
    FieldMap out;
    for (const auto& [k, v] : entries) {
        out.insert(k, fromProto(*v));
    }
    return out;
}

Timestamp fromProto(const google::protobuf::Timestamp& t)
{
    // Anything below a microsecond is cut off: 2 s and 1,500,999 ns become 2,001,500 µs. An unset
    // timestamp reads as zero seconds and nanos, hence as the epoch.
    return Timestamp::fromMicros(t.seconds() * 1000000 + t.nanos() / 1000);
}

DocumentSnapshot snapshotOf(const DatabaseNames& names, const v1::Document& doc)
{
    DocumentSnapshot s;
    // A name outside this database is kept whole rather than lost.
    s.path = names.pathOf(doc.name()).value_or(text(doc.name()));
    // Without a slash lastIndexOf gives -1, so mid(0) takes the whole path as the id.
    s.id = s.path.mid(s.path.lastIndexOf(QLatin1Char('/')) + 1);
    s.exists = true;
    s.data = fromProto(doc.fields());
    s.createTime = fromProto(doc.create_time());
    s.updateTime = fromProto(doc.update_time());
    return s;
}

// Only the path and the id are filled in; everything else keeps the defaults of DocumentSnapshot.
DocumentSnapshot missingSnapshot(const QString& path)
{
    DocumentSnapshot s;
    s.path = path;
    s.id = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    return s;
}

v1::Write setWrite(const DatabaseNames& names, const QString& path, const FieldMap& data, SetOptions options)
{
    v1::Write w;
    auto* doc = w.mutable_update();
    doc->set_name(names.document(path));
    if (options.merge) {
        // A mask, even an empty one, limits the update to the given fields.
        w.mutable_update_mask();
    }
    splitWrite(data, {}, options.merge, doc->mutable_fields(), w.mutable_update_mask(), &w);
    // Passing mutable_update_mask() to splitWrite has created the mask even for a replace. It must
    // go again, since only an update without a mask overwrites the whole document.
    if (!options.merge) {
        w.clear_update_mask();
    }
    return w;
}

// No precondition is attached, so deleting a document that does not exist succeeds as well.
v1::Write deleteWrite(const DatabaseNames& names, const QString& path)
{
    v1::Write w;
    w.set_delete_(names.document(path));
    return w;
}

v1::StructuredQuery structuredQuery(const DatabaseNames& names, const Query& query)
{
    v1::StructuredQuery q;
    // Only the last segment goes into the query, "items" for "shops/1/items". The rest belongs in
    // the request's parent, which DatabaseNames::queryParent derives from the same path.
    q.add_from()->set_collection_id(
        utf8(query.collectionPath().mid(query.collectionPath().lastIndexOf(QLatin1Char('/')) + 1)));
    const QList<Filter>& filters = query.filters();
    // One filter stands directly in the where clause and several are joined by AND. With none,
    // mutable_where is not called and the clause stays unset.
    if (filters.size() == 1) {
        setFieldFilter(q.mutable_where(), names, query, filters.first());
    } else if (filters.size() > 1) {
        auto* all = q.mutable_where()->mutable_composite_filter();
        all->set_op(v1::StructuredQuery::CompositeFilter::AND);
        for (const Filter& f : filters) {
            setFieldFilter(all->add_filters(), names, query, f);
        }
    }
    // The full ordering, so that a cursor's values line up with it.
    const QList<Order> order = query.effectiveOrder();
    for (const Order& o : order) {
        auto* out = q.add_order_by();
        out->mutable_field()->set_field_path(
            o.field == documentIdField() ? std::string("__name__") : fieldPath(o.field));
        out->set_direction(o.direction == Direction::Ascending ? v1::StructuredQuery::ASCENDING
                                                               : v1::StructuredQuery::DESCENDING);
    }
    if (query.cursor()) {
        auto* cursor = q.mutable_start_at();
        // False places the start just after the cursor's position, so the document the cursor was
        // taken from is not returned again.
        cursor->set_before(false);
        const FieldList& values = *query.cursor();
        for (qsizetype i = 0; i < values.size(); ++i) {
            // Value i belongs to ordering i. Where that ordering is the document id, the bare id
            // is extended to a full reference, just as in setFieldFilter. The bounds test protects
            // order.at(i) if there are more values than orderings.
            if (i < order.size() && order.at(i).field == documentIdField()) {
                cursor->add_values()->set_reference_value(
                    names.document(query.collectionPath() + QLatin1Char('/') + values.at(i).toString()));
            } else {
                *cursor->add_values() = toProto(values.at(i));
            }
        }
    }
    if (query.limitValue()) {
        // The API's limit is 32 bits wide, so a larger one is clamped before the cast:
        // 5,000,000,000 becomes 2,147,483,647 instead of wrapping round.
        q.mutable_limit()->set_value(static_cast<qint32>(std::min<qint64>(*query.limitValue(), INT32_MAX)));
    }
    return q;
}

// Meant for failed calls: an OK status has no case of its own and would come out as kUnknown, like
// any code not listed. The server's message is passed on unchanged.
CloudError errorOf(const grpc::Status& status)
{
    const char* c = code::kUnknown;
    switch (status.error_code()) {
    case grpc::StatusCode::CANCELLED:
        c = code::kCancelled;
        break;
    case grpc::StatusCode::INVALID_ARGUMENT:
        c = code::kInvalidArgument;
        break;
    case grpc::StatusCode::DEADLINE_EXCEEDED:
        c = code::kDeadlineExceeded;
        break;
    case grpc::StatusCode::NOT_FOUND:
        c = code::kNotFound;
        break;
    case grpc::StatusCode::ALREADY_EXISTS:
        c = code::kAlreadyExists;
        break;
    case grpc::StatusCode::PERMISSION_DENIED:
        c = code::kPermissionDenied;
        break;
    case grpc::StatusCode::RESOURCE_EXHAUSTED:
        c = code::kResourceExhausted;
        break;
    case grpc::StatusCode::FAILED_PRECONDITION:
        c = code::kFailedPrecondition;
        break;
    case grpc::StatusCode::ABORTED:
        c = "aborted";
        break;
    case grpc::StatusCode::OUT_OF_RANGE:
        c = "out-of-range";
        break;
    case grpc::StatusCode::UNIMPLEMENTED:
        c = "unimplemented";
        break;
    case grpc::StatusCode::INTERNAL:
        c = code::kInternal;
        break;
    case grpc::StatusCode::UNAVAILABLE:
        c = code::kUnavailable;
        break;
    case grpc::StatusCode::DATA_LOSS:
        c = "data-loss";
        break;
    case grpc::StatusCode::UNAUTHENTICATED:
        c = code::kUnauthenticated;
        break;
    default:
        break;
    }
    return makeError(c, QString::fromStdString(status.error_message()));
}

} // namespace tendaro::cloud::hosted
