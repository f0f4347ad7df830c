#pragma once
// Runs a query over a set of documents. Shared by the backend (over its
// stored documents) and the clients (over their caches), so both answer a
// query the same way.

#include "cloud/query.h"

#include <vector>

namespace tendaro::cloud {

struct QueryCandidate
{
    QString id;
    const FieldMap* data = nullptr;
};

// Whether a document passes the query's filters and has every ordered field.
bool queryMatches(const Query& query, const QString& id, const FieldMap& data);

// Positions into docs of the query's result, in query order, after the
// cursor and the limit. The query must be valid (Query::validate).
std::vector<std::size_t> executeQuery(const Query& query, const std::vector<QueryCandidate>& docs);

// Orders two documents by an effective ordering. <0, 0 or >0.
int compareByOrder(
    const QList<Order>& order, const QString& idA, const FieldMap& a, const QString& idB, const FieldMap& b);

} // namespace tendaro::cloud
