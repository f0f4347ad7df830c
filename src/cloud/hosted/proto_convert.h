#pragma once
// Between the cloud layer's types and the hosted database's API messages:
// values, documents, writes (with their field transforms), queries and
// status codes. Pure functions, safe on any thread.

#include "cloud/cloud_error.h"
#include "cloud/document.h"
#include "cloud/field_value.h"
#include "cloud/query.h"

#include <google/firestore/v1/document.pb.h>
#include <google/firestore/v1/query.pb.h>
#include <google/firestore/v1/write.pb.h>
#include <grpcpp/support/status.h>

#include <QString>

#include <optional>
#include <string>

namespace tendaro::cloud::hosted {

namespace v1 = google::firestore::v1;

// Names in the API: "projects/{p}/databases/(default)" and its documents.
class DatabaseNames
{
public:
    explicit DatabaseNames(const QString& projectId);

    const std::string& database() const { return database_; }
    // "projects/{p}/databases/(default)/documents"
    const std::string& documentsRoot() const { return root_; }
    std::string document(const QString& path) const;
    // The parent a query on the collection runs under (the root or a document).
    std::string queryParent(const QString& collectionPath) const;
    // The document path of a full name; nullopt for a name outside this database.
    std::optional<QString> pathOf(const std::string& name) const;

private:
    std::string database_;
    std::string root_;
};

// A field path of the API for a dotted path ("a.b"), quoting the segments that
// are not plain identifiers.
std::string fieldPath(const QString& dotted);
std::string fieldPath(const QStringList& segments);

v1::Value toProto(const FieldValue& value);
FieldValue fromProto(const v1::Value& value);
// Fields sorted by code point: the API's maps keep no order.
FieldMap fromProto(const google::protobuf::Map<std::string, v1::Value>& fields);

Timestamp fromProto(const google::protobuf::Timestamp& t);

DocumentSnapshot snapshotOf(const DatabaseNames& names, const v1::Document& doc);
DocumentSnapshot missingSnapshot(const QString& path);

// A set (replace or merge) of data on the document: the plain values as an
// update (with a mask for a merge), the write-only operations as field
// transforms. The data must have passed validateWriteData.
v1::Write setWrite(const DatabaseNames& names, const QString& path, const FieldMap& data, SetOptions options);
v1::Write deleteWrite(const DatabaseNames& names, const QString& path);

// The query as the API's structured query. The query must be valid
// (Query::validate).
v1::StructuredQuery structuredQuery(const DatabaseNames& names, const Query& query);

// The layer's error for a failed call.
CloudError errorOf(const grpc::Status& status);

} // namespace tendaro::cloud::hosted
