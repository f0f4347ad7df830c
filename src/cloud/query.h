#pragma once
// Queries on one collection: filters, ordering, a start-after cursor, a limit.
// Built by value: each builder call returns a new query.

#include "cloud/cloud_error.h"
#include "cloud/field_value.h"

#include <QList>
#include <QString>

#include <optional>

namespace tendaro::cloud {

enum class FilterOp {
    Equal,
    LessThan,
    LessThanOrEqual,
    GreaterThan,
    GreaterThanOrEqual,
};

enum class Direction {
    Ascending,
    Descending,
};

// The field name that stands for the document id in orderBy, where and
// cursors (a cursor gives the id as text).
inline QString documentIdField()
{
    return QStringLiteral("__name__");
}

struct Filter
{
    QString field; // a field name, a dotted path into maps, or documentIdField()
    FilterOp op = FilterOp::Equal;
    FieldValue value;
};

struct Order
{
    QString field;
    Direction direction = Direction::Ascending;

    friend bool operator==(const Order&, const Order&) = default;
};

class Query
{
public:
    explicit Query(QString collectionPath);

    Query where(const QString& field, FilterOp op, FieldValue value) const;
    // Ordering by a field leaves out the documents that lack it.
    Query orderBy(const QString& field, Direction direction = Direction::Ascending) const;
    // Starts after the document whose order values (in the order of the
    // orderBy calls, then the document id) are these; fewer values than
    // order fields compare on that prefix.
    Query startAfter(FieldList values) const;
    Query limit(qint64 n) const;

    const QString& collectionPath() const { return collection_; }
    const QList<Filter>& filters() const { return filters_; }
    const QList<Order>& orders() const { return orders_; }
    const std::optional<FieldList>& cursor() const { return cursor_; }
    std::optional<qint64> limitValue() const { return limit_; }

    // The full ordering the engine applies: the explicit orders, then any
    // field with a range filter not yet ordered (ascending), then the
    // document id in the direction of the last explicit order.
    QList<Order> effectiveOrder() const;

    // Checks what the builder cannot: a range filter against null, a
    // negative limit, a cursor longer than the ordering, an id filter or
    // cursor that is not text.
    CloudResult<void> validate() const;

private:
    QString collection_;
    QList<Filter> filters_;
    QList<Order> orders_;
    std::optional<FieldList> cursor_;
    std::optional<qint64> limit_;
};

} // namespace tendaro::cloud
