/*
 * Builds queries by value and runs them over documents held in memory. executeQuery takes the
 * effective order, keeps the candidates that pass queryMatches and lie after the cursor, then
 * sorts and cuts their positions; the documents themselves are neither moved nor copied. One
 * ordering list drives the cursor test, the sort and the cursor checks in validate, so the cursor
 * value at position i belongs to order field i. Nothing here calls validate, so a caller has to do
 * so before executing.
 */
#include "cloud/query.h"
#include "cloud/query_engine.h"

#include <algorithm>
#include <cmath>

namespace tendaro::cloud {

namespace {

bool isRange(FilterOp op)
{
    return op != FilterOp::Equal;
}

// An id may be given bare or as a path: "abc" and "items/abc" both yield "abc". Text that ends in
// a slash yields an empty id.
QString idFromCursorText(const QString& text)
{
    const qsizetype slash = text.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? text : text.mid(slash + 1);
}

// The value a document has for an order or filter field; nullptr when absent.
// For the id, the text is put into holder.
const FieldValue* fieldOf(const QString& field, const QString& id, const FieldMap& data, FieldValue& holder)
{
    if (field == documentIdField()) {
        holder = FieldValue(id);
        return &holder;
    }
    return lookupField(data, field);
}

bool filterPasses(const Filter& f, const QString& id, const FieldMap& data)
{
    FieldValue holder;
    const FieldValue* v = fieldOf(f.field, id, data, holder);
    // An absent field fails the filter whatever the operator, so Equal with null needs a document
    // that has the field.
    if (v == nullptr) {
        return false;
    }
    FieldValue target = f.value;
    if (f.field == documentIdField() && target.isString()) {
        target = FieldValue(idFromCursorText(target.toString()));
    }
    if (!isRange(f.op)) {
        return typeRank(*v) == typeRank(target) && compareValues(*v, target) == 0;
    }
    // A range only ever matches values of its own kind; NaN matches no range.
    if (typeRank(*v) != typeRank(target)) {
        return false;
    }
    if ((v->isDouble() && std::isnan(v->toDouble()))
        || (target.isDouble() && std::isnan(target.toDouble()))) {
        return false;
    }
    const int c = compareValues(*v, target);
    switch (f.op) {
    case FilterOp::LessThan:
        return c < 0;
    case FilterOp::LessThanOrEqual:
        return c <= 0;
    case FilterOp::GreaterThan:
        return c > 0;
    case FilterOp::GreaterThanOrEqual:
        return c >= 0;
    // Equal was answered before the switch; the case is here so that every operator is named.
    case FilterOp::Equal:
        break;
    }
    return false;
}

int compareOne(const Order& o, const QString& idA, const FieldMap& a, const QString& idB, const FieldMap& b)
{
    int c = 0;
    if (o.field == documentIdField()) {
        c = compareCodePoints(idA, idB);
    } else {
        const FieldValue* va = lookupField(a, o.field);
        const FieldValue* vb = lookupField(b, o.field);
        // queryMatches drops documents that lack an explicitly ordered field. For other callers
        // two absent values tie, and an absent one sorts before a present one until Descending
        // turns that round.
        if (va == nullptr || vb == nullptr) {
            c = (va == nullptr) == (vb == nullptr) ? 0 : (va == nullptr ? -1 : 1);
        } else {
            c = compareValues(*va, *vb);
        }
    }
    return o.direction == Direction::Descending ? -c : c;
}

// Whether the document lies strictly after the cursor in the given order.
bool afterCursor(const QList<Order>& order, const FieldList& cursor, const QString& id, const FieldMap& data)
{
    // The first order field that differs decides. With order (name, id) ascending and cursor ("B",
    // "x2"), a document named "B" with id "x3" ties on name and then passes on id. With the cursor
    // ("B") alone, every document named "B" ties throughout and is left out.
    for (qsizetype i = 0; i < cursor.size() && i < order.size(); ++i) {
        const Order& o = order.at(i);
        int c = 0;
        if (o.field == documentIdField()) {
            c = compareCodePoints(id, idFromCursorText(cursor.at(i).toString()));
        } else {
            const FieldValue* v = lookupField(data, o.field);
            c = v == nullptr ? -1 : compareValues(*v, cursor.at(i));
        }
        if (o.direction == Direction::Descending) {
            c = -c;
        }
        if (c != 0) {
            return c > 0;
        }
    }
    return false; // equal on the whole cursor: not after it
}

} // namespace

Query::Query(QString collectionPath)
    : collection_(std::move(collectionPath))
{ }

Query Query::where(const QString& field, FilterOp op, FieldValue value) const
{
    Query q = *this;
    q.filters_.append(Filter{field, op, std::move(value)});
    return q;
}

Query Query::orderBy(const QString& field, Direction direction) const
{
    Query q = *this;
    q.orders_.append(Order{field, direction});
    return q;
}

Query Query::startAfter(FieldList values) const
{
    Query q = *this;
    q.cursor_ = std::move(values);
    return q;
}

Query Query::limit(qint64 n) const
{
    Query q = *this;
    q.limit_ = n;
    return q;
}

QList<Order> Query::effectiveOrder() const
{
    // An id order is added last so that documents with equal fields still have a fixed order. It
    // takes the direction of the entry before it, also when a range filter added that entry:
    // orderBy name descending with a range on price gives name descending, price ascending, id
    // ascending.
    QList<Order> out = orders_;
    auto ordered = [&](const QString& field) {
        return std::any_of(out.begin(), out.end(), [&](const Order& o) { return o.field == field; });
    };
    for (const Filter& f : filters_) {
        if (isRange(f.op) && !ordered(f.field)) {
            out.append(Order{f.field, Direction::Ascending});
        }
    }
    if (!ordered(documentIdField())) {
        const Direction last = out.isEmpty() ? Direction::Ascending : out.last().direction;
        out.append(Order{documentIdField(), last});
    }
    return out;
}

CloudResult<void> Query::validate() const
{
    auto bad = [](const QString& why) { return tl::make_unexpected(makeError(code::kInvalidArgument, why)); };
    for (const Filter& f : filters_) {
        if (f.field.isEmpty()) {
            return bad(QStringLiteral("A filter needs a field."));
        }
        if (f.value.isOperation()) {
            return bad(QStringLiteral("A filter value cannot be a write operation."));
        }
        if (isRange(f.op) && f.value.isNull()) {
            return bad(QStringLiteral("A range filter cannot compare with null."));
        }
        if (f.field == documentIdField() && !f.value.isString()) {
            return bad(QStringLiteral("A document-id filter needs a text value."));
        }
    }
    for (const Order& o : orders_) {
        if (o.field.isEmpty()) {
            return bad(QStringLiteral("An order needs a field."));
        }
    }
    if (limit_ && *limit_ < 0) {
        return bad(QStringLiteral("A limit cannot be negative."));
    }
    if (cursor_) {
        // The cursor is measured against the full ordering, not just the orderBy calls. A query
        // ordered by name has two entries, name and id, so it takes up to two cursor values, and
        // the second must be text.
        const QList<Order> order = effectiveOrder();
        if (cursor_->size() > order.size()) {
            return bad(QStringLiteral("The cursor has more values than the query has order fields."));
        }
        for (qsizetype i = 0; i < cursor_->size(); ++i) {
            if (cursor_->at(i).isOperation()) {
                return bad(QStringLiteral("A cursor value cannot be a write operation."));
            }
            if (order.at(i).field == documentIdField() && !cursor_->at(i).isString()) {
                return bad(QStringLiteral("A document-id cursor value must be text."));
            }
        }
    }
    return {};
}

bool queryMatches(const Query& query, const QString& id, const FieldMap& data)
{
    for (const Filter& f : query.filters()) {
        if (!filterPasses(f, id, data)) {
            return false;
        }
    }
    // Only the explicit orders need this check: a field that effectiveOrder adds comes from a
    // range filter, which has already failed any document without it.
    for (const Order& o : query.orders()) {
        if (o.field != documentIdField() && lookupField(data, o.field) == nullptr) {
            return false;
        }
    }
    return true;
}

int compareByOrder(
    const QList<Order>& order, const QString& idA, const FieldMap& a, const QString& idB, const FieldMap& b)
{
    for (const Order& o : order) {
        if (const int c = compareOne(o, idA, a, idB, b); c != 0) {
            return c;
        }
    }
    return 0;
}

std::vector<std::size_t> executeQuery(const Query& query, const std::vector<QueryCandidate>& docs)
{
    const QList<Order> order = query.effectiveOrder();
    std::vector<std::size_t> out;
    out.reserve(docs.size());
    for (std::size_t i = 0; i < docs.size(); ++i) {
        const QueryCandidate& d = docs[i];
        if (!queryMatches(query, d.id, *d.data)) {
            continue;
        }
        if (query.cursor() && !afterCursor(order, *query.cursor(), d.id, *d.data)) {
            continue;
        }
        out.push_back(i);
    }
    auto less = [&](std::size_t x, std::size_t y) {
        return compareByOrder(order, docs[x].id, *docs[x].data, docs[y].id, *docs[y].data) < 0;
    };
    // The cast relies on validate having refused negative limits; a negative one would turn into a
    // huge number and cut nothing. A limit of 0 gives an empty result.
    const std::size_t limit = query.limitValue() ? static_cast<std::size_t>(*query.limitValue()) : out.size();
    if (limit < out.size()) {
        // Only the part that is kept gets sorted: with 100 matches and a limit of 10, the first
        // ten come out in order and the rest are dropped unsorted.
        std::partial_sort(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(limit), out.end(), less);
        out.resize(limit);
    } else if (!std::is_sorted(out.begin(), out.end(), less)) {
        // The store keeps documents in id order, the most common ordering.
        std::sort(out.begin(), out.end(), less);
    }
    return out;
}

} // namespace tendaro::cloud
