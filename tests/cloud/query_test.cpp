// The query engine: filters, ordering with ties, cursors, limits.

#include "cloud/query_engine.h"
#include "cloud_test_support.h"

#include <gtest/gtest.h>

namespace tendaro::cloud {
namespace {

// A small collection in memory. run() hands the documents to the engine as candidates and turns
// the indexes it returns back into ids, in result order.
struct Docs
{
    std::vector<std::pair<QString, FieldMap>> docs;

    void add(const QString& id, FieldMap data) { docs.emplace_back(id, std::move(data)); }

    QStringList run(const Query& q) const
    {
        // An EXPECT, because ASSERT cannot be used in a function that returns a value; a refused
        // query is reported and still run.
        EXPECT_TRUE(q.validate().has_value());
        std::vector<QueryCandidate> c;
        for (const auto& [id, data] : docs) {
            // The candidate points at the fields inside docs, so docs must not grow or change
            // while c is in use.
            c.push_back(QueryCandidate{id, &data});
        }
        QStringList out;
        for (std::size_t i : executeQuery(q, c)) {
            out << c[i].id;
        }
        return out;
    }
};

TEST(QueryEngine, FiltersMatchByValueWithinTheirKind)
{
    Docs d;
    d.add("i1", {{"n", 1}});
    d.add("i2", {{"n", 2}});
    d.add("d2", {{"n", 2.0}});
    d.add("d25", {{"n", 2.5}});
    d.add("s2", {{"n", "2"}});
    d.add("null", {{"n", nullptr}});
    d.add("none", {{"other", 2}});
    const Query base("c");
    struct Case
    {
        FilterOp op;
        FieldValue value;
        QStringList expected;
    };
    // The number 2 matches both the integer and 2.0 but not the text "2". The ranges likewise pass
    // over null, texts and the document without the field: above 2 leaves d25 alone.
    const std::vector<Case> cases{
        {FilterOp::Equal, 2, {"d2", "i2"}}, {FilterOp::Equal, "2", {"s2"}},
        {FilterOp::Equal, nullptr, {"null"}}, {FilterOp::GreaterThan, 2, {"d25"}},
        {FilterOp::GreaterThanOrEqual, 2, {"d2", "d25", "i2"}}, {FilterOp::LessThan, 2.5, {"d2", "i1", "i2"}},
        {FilterOp::LessThanOrEqual, 1, {"i1"}}, {FilterOp::GreaterThan, "1", {"s2"}}, // texts only
    };
    for (const Case& c : cases) {
        QStringList got = d.run(base.where("n", c.op, c.value));
        // The order of results is not tested here, so they are sorted to match the expected lists,
        // which are in id order.
        got.sort();
        EXPECT_EQ(got, c.expected) << c.value.debugText().toStdString();
    }
}

TEST(QueryEngine, OrderingBreaksTiesByIdAndLeavesOutMissingFields)
{
    Docs d;
    // Added before a on purpose for the tie: a result in insertion order would give b first and
    // fail.
    d.add("b", {{"date", "2024-01-02"}});
    d.add("a", {{"date", "2024-01-02"}});
    d.add("c", {{"date", "2024-01-01"}});
    d.add("nodate", {{"amount", 5}});
    EXPECT_EQ(d.run(Query("c").orderBy("date")), (QStringList{"c", "a", "b"}));
    EXPECT_EQ(d.run(Query("c").orderBy("date", Direction::Descending)), (QStringList{"b", "a", "c"}))
        << "the id follows the last order's direction";
    // An explicit id order replaces the implied one: the newer date still leads, but its tie now
    // runs a, b.
    EXPECT_EQ(d.run(Query("c").orderBy("date", Direction::Descending).orderBy(documentIdField())),
        (QStringList{"a", "b", "c"}));
    // Every document has an id, so nodate is listed here although ordering by date drops it.
    EXPECT_EQ(d.run(Query("c").orderBy(documentIdField(), Direction::Descending)),
        (QStringList{"nodate", "c", "b", "a"}));
    EXPECT_EQ(d.run(Query("c")), (QStringList{"a", "b", "c", "nodate"}));
}

TEST(QueryEngine, DatedPagesWithCursorsLoseNothingAcrossTies)
{
    Docs d;
    // Seven expenses, three sharing one date, so a page boundary falls inside a tie.
    d.add("e1", {{"date", "2024-03-01"}});
    d.add("e2", {{"date", "2024-03-02"}});
    d.add("e3", {{"date", "2024-03-02"}});
    d.add("e4", {{"date", "2024-03-02"}});
    d.add("e5", {{"date", "2024-03-04"}});
    d.add("e6", {{"date", "2024-03-05"}});
    d.add("e7", {{"date", "2024-03-06"}});
    // Ordering by id as well lets a cursor name one exact document within a date.
    const Query dated = Query("c")
                            .orderBy("date", Direction::Descending)
                            .orderBy(documentIdField(), Direction::Descending)
                            .limit(3);
    QStringList all;
    std::optional<FieldList> cursor;
    QList<int> pageSizes;
    // The seven documents need three rounds; the bound ends the loop if a cursor fails to move
    // forward.
    for (int guard = 0; guard < 10; ++guard) {
        const QStringList page = d.run(cursor ? dated.startAfter(*cursor) : dated);
        pageSizes << page.size();
        all << page;
        // A short page is the last. It also guards page.last() below, which needs a page that is
        // not empty.
        if (page.size() < 3) {
            break;
        }
        const QString last = page.last();
        const auto it
            = std::find_if(d.docs.begin(), d.docs.end(), [&](const auto& p) { return p.first == last; });
        // The values follow the order of the sort fields. After e7, e6, e5 the cursor is
        // 2024-03-04 with e5, and the next page is e4, e3, e2.
        cursor = FieldList{it->second.value("date"), last};
    }
    EXPECT_EQ(pageSizes, (QList<int>{3, 3, 1}));
    EXPECT_EQ(all, (QStringList{"e7", "e6", "e5", "e4", "e3", "e2", "e1"}));

    // A cursor on the date alone skips every document of that date.
    EXPECT_EQ(d.run(Query("c").orderBy("date", Direction::Descending).startAfter({"2024-03-02"})),
        (QStringList{"e1"}));
    // Listing by id: the cursor is the id text (a full path works too).
    EXPECT_EQ(d.run(Query("c").orderBy(documentIdField()).startAfter({"e5"})), (QStringList{"e6", "e7"}));
    EXPECT_EQ(
        d.run(Query("c").orderBy(documentIdField()).startAfter({"c/e6"}).limit(5)), (QStringList{"e7"}));
}

TEST(QueryEngine, RangeFiltersOrderByTheirField)
{
    Docs d;
    d.add("x", {{"at", Timestamp{30}}});
    d.add("y", {{"at", Timestamp{10}}});
    d.add("z", {{"at", Timestamp{20}}});
    d.add("w", {{"at", "not a time"}});
    // The bound is strict, so y at 10 is out, and the text in w is no timestamp. With no order
    // given, the results follow the filtered field: z at 20 before x at 30, not by id.
    EXPECT_EQ(d.run(Query("c").where("at", FilterOp::GreaterThan, Timestamp{10})), (QStringList{"z", "x"}));
    // The limit counts after sorting, so the one document left is the latest, x at 30.
    EXPECT_EQ(d.run(Query("c")
                        .where("at", FilterOp::GreaterThan, Timestamp{0})
                        .orderBy("at", Direction::Descending)
                        .limit(1)),
        (QStringList{"x"}));
    // A limit of zero is valid and gives nothing, whereas a negative one is refused in the next
    // test.
    EXPECT_EQ(d.run(Query("c").limit(0)), QStringList{});
}

TEST(QueryEngine, ValidationRefusesMalformedQueries)
{
    // Without an orderBy the id is the only position a cursor can fill, so the number 5 is refused
    // there. Ordering by a leaves room for two values, a and then the id, so a third is too many.
    const std::vector<std::pair<const char*, Query>> bad{
        {"range against null", Query("c").where("f", FilterOp::LessThan, nullptr)},
        {"negative limit", Query("c").limit(-1)},
        {"cursor longer than the order", Query("c").orderBy("a").startAfter({1, "id", 3})},
        {"id cursor not text", Query("c").startAfter({5})},
        {"id filter not text", Query("c").where(documentIdField(), FilterOp::Equal, 5)},
        {"operation as value", Query("c").where("f", FilterOp::Equal, FieldValue::serverTimestamp())},
    };
    for (const auto& [name, q] : bad) {
        const auto r = q.validate();
        // Stops the test here on a query that passes, since error() may be read only when there is
        // no value.
        ASSERT_FALSE(r.has_value()) << name;
        EXPECT_EQ(r.error().code, "invalid-argument") << name;
    }
}

} // namespace
} // namespace tendaro::cloud
