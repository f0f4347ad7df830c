// Documents, queries and counts through a device: the same behaviour from
// every backend.

#include "cloud_conformance.h"

#include <gtest/gtest.h>

namespace tendaro::cloud::test {
namespace {

// Checks how documents, queries and counts behave when reached through a device, once for each
// backend the test binary supplies. The tests act through owner_, a device signed in for the shop
// owner1, and use backend_ to seed data or look at what was really stored, past the security
// rules. Calls return tasks that are waited for one by one; ok() then unwraps a success, while
// errorCode() turns a result into text so that a refusal can be compared. Since ok() reports a
// failure without stopping the test, later checks may run on a default value.
const QString kShop = QStringLiteral("owner1");
const QString kProducts = QStringLiteral("businesses/owner1/products");

// Adds a fourth segment to the three of kProducts, which turns a collection path into a document
// path: "p1" gives "businesses/owner1/products/p1".
QString product(const QString& id)
{
    return kProducts + QLatin1Char('/') + id;
}

// Keeps the order of the result, so comparing the lists checks the sorting as well as the matches.
QStringList ids(const QuerySnapshot& s)
{
    QStringList out;
    for (const DocumentSnapshot& d : s.documents) {
        out << d.id;
    }
    return out;
}

} // namespace

void DocumentConformance::SetUp()
{
    ConformanceTest::SetUp();
    // A skip or fatal failure in the base only returns from the base's own SetUp, so it has to be
    // checked here; otherwise device() would use a null backend_.
    if (IsSkipped() || HasFatalFailure()) {
        return;
    }
    owner_ = device(kShop);
    // device() reports a failed sign-in without stopping, so this fatal check keeps the test body
    // from using a null owner_.
    ASSERT_NE(owner_, nullptr);
}

TEST_P(DocumentConformance, CallsCompleteLaterAndInCallOrder)
{
    // Both calls are started before either is waited for. Neither may be ready at once, and the
    // read must still see the write that was issued ahead of it.
    auto write = owner_->setDocument(product("p1"), {{"id", "p1"}, {"name", "Soda"}}, SetOptions::replace());
    auto read = owner_->getDocument(product("p1"), Source::Server);
    EXPECT_FALSE(write.isReady());
    EXPECT_FALSE(read.isReady());
    ok(QCoro::waitFor(write));
    const DocumentSnapshot snap = ok(QCoro::waitFor(read));
    EXPECT_TRUE(snap.exists);
    EXPECT_EQ(snap.id, "p1");
    EXPECT_EQ(snap.path, product("p1"));
    EXPECT_EQ(snap.data.value("name"), FieldValue("Soda"));
    EXPECT_FALSE(snap.fromCache);

    // A missing document is a successful read with exists unset, not an error.
    const DocumentSnapshot missing = ok(QCoro::waitFor(owner_->getDocument(product("nope"), Source::Server)));
    EXPECT_FALSE(missing.exists);
}

TEST_P(DocumentConformance, MergesApplyIncrementsAndUnionsAlsoToNewDocuments)
{
    // The document does not exist yet, so the increment counts from zero and leaves stock at -2,
    // and the union creates the list with "a".
    ok(QCoro::waitFor(owner_->setDocument(product("p1"),
        {{"id", "p1"}, {"stock", FieldValue::increment(qint64{-2})}, {"tags", FieldValue::arrayUnion({"a"})}},
        SetOptions::mergeFields())));
    ok(QCoro::waitFor(owner_->setDocument(product("p1"), {{"name", "Chai"}}, SetOptions::mergeFields())));
    // Stock goes from -2 to 3 and must stay an integer. The union adds only "b", because "a" is
    // already there, and keeps the existing order.
    ok(QCoro::waitFor(owner_->setDocument(product("p1"),
        {{"stock", FieldValue::increment(qint64{5})}, {"tags", FieldValue::arrayUnion({"b", "a"})},
            {"seenAt", FieldValue::serverTimestamp()}},
        SetOptions::mergeFields())));
    const DocumentSnapshot snap = ok(QCoro::waitFor(owner_->getDocument(product("p1"), Source::Server)));
    EXPECT_EQ(snap.data.value("id"), FieldValue("p1"));
    EXPECT_EQ(snap.data.value("name"), FieldValue("Chai"));
    EXPECT_EQ(snap.data.value("stock"), FieldValue(3));
    EXPECT_TRUE(snap.data.value("stock").isInteger());
    EXPECT_EQ(snap.data.value("tags"), FieldValue(FieldList{"a", "b"}));
    // The server's time of the last write (the emulator takes it a little
    // before its commit time, the real service and the embedded one at it).
    EXPECT_TRUE(snap.data.value("seenAt").isTimestamp());
    // The document was created two writes earlier, so its creation time lies strictly before the
    // last write, while the server timestamp may equal the update time.
    EXPECT_LT(snap.createTime, snap.data.value("seenAt").toTimestamp());
    EXPECT_LE(snap.data.value("seenAt").toTimestamp(), snap.updateTime);
    EXPECT_LT(snap.createTime, snap.updateTime);

    ok(QCoro::waitFor(owner_->deleteDocument(product("p1"))));
    EXPECT_FALSE(backend_->serverGet(product("p1")).has_value());
}

TEST_P(DocumentConformance, BadPathsAndOversizedDocumentsAreRefused)
{
    // A document path needs an even number of segments, and this one has three. The next two calls
    // try an empty segment and another path of three segments.
    EXPECT_EQ(errorCode(QCoro::waitFor(owner_->getDocument(kProducts, Source::Server))), "invalid-argument");
    EXPECT_EQ(
        errorCode(QCoro::waitFor(owner_->getDocument("businesses//x", Source::Server))), "invalid-argument");
    EXPECT_EQ(
        errorCode(QCoro::waitFor(owner_->setDocument("business_lookup/12/34", {{"a", 1}}, SetOptions{}))),
        "invalid-argument");
    // The reverse case: a query needs a collection, and this path of four segments names a
    // document.
    EXPECT_EQ(errorCode(QCoro::waitFor(owner_->getQuery(Query(product("p1")), Source::Server))),
        "invalid-argument");
    // The two fields together bring one document to 1,200,000 characters. The refusal must also
    // leave nothing stored.
    const QString big(600000, QLatin1Char('x'));
    EXPECT_EQ(errorCode(QCoro::waitFor(
                  owner_->setDocument(product("big"), {{"a", big}, {"b", big}}, SetOptions{}))),
        "invalid-argument");
    EXPECT_FALSE(backend_->serverGet(product("big")).has_value());
}

TEST_P(DocumentConformance, QueriesAndCountsComeFromTheStoredDocuments)
{
    for (int i = 1; i <= 6; ++i) {
        FieldMap doc{{"id", QStringLiteral("e%1").arg(i)}, {"amount", i * 100}};
        if (i != 4) {
            // The days come out as e1 02, e2 03, e3 01, e5 03 and e6 01, so e2 ties with e5 and e3
            // with e6. Only e4 has no date.
            doc.insert("date", QStringLiteral("2024-03-0%1").arg(i % 3 + 1)); // dates tie
        }
        ok(backend_->serverSet(
            "businesses/owner1/expenses/" + doc.value("id").toString(), doc, SetOptions{}));
    }
    const Query expenses("businesses/owner1/expenses");
    // The document id is the second key, which settles the ties: e5 comes before e2 and e6 before
    // e3.
    const Query dated
        = expenses.orderBy("date", Direction::Descending).orderBy(documentIdField(), Direction::Descending);
    EXPECT_EQ(ids(ok(QCoro::waitFor(owner_->getQuery(dated, Source::Server)))),
        (QStringList{"e5", "e2", "e1", "e6", "e3"}))
        << "the document without a date is left out";
    // The cursor gives one value per sort key, so it resumes inside the tie, right after e5. With
    // the date alone it could not tell e5 from e2.
    EXPECT_EQ(ids(ok(QCoro::waitFor(
                  owner_->getQuery(dated.startAfter({"2024-03-03", "e5"}).limit(2), Source::Server)))),
        (QStringList{"e2", "e1"}));
    // A count follows the same rules as its query: all 6 documents without an ordering, but 5 when
    // ordered by date, since e4 drops out. The amounts 300 to 600 give 4, e4 included, and a limit
    // of 2 caps the count at 2.
    EXPECT_EQ(ok(QCoro::waitFor(owner_->count(expenses))), 6);
    EXPECT_EQ(ok(QCoro::waitFor(owner_->count(dated))), 5);
    EXPECT_EQ(
        ok(QCoro::waitFor(owner_->count(expenses.where("amount", FilterOp::GreaterThanOrEqual, 300)))), 4);
    EXPECT_EQ(ok(QCoro::waitFor(owner_->count(expenses.limit(2)))), 2);
    // Counting is bound by the access rules too: the owner of another shop may not learn even the
    // number of documents.
    auto stranger = device("owner2");
    EXPECT_EQ(errorCode(QCoro::waitFor(stranger->count(expenses))), "permission-denied");
}

TEST_P(DocumentConformance, CacheReadsServeOnlyWhatTheDeviceHasSeen)
{
    ok(backend_->serverSet(product("p1"), {{"name", "Kalamu"}}, SetOptions{}));
    // The document exists on the server, but this device has not read it yet. The cache answers
    // with an error, not with a snapshot saying that the document is missing.
    EXPECT_EQ(errorCode(QCoro::waitFor(owner_->getDocument(product("p1"), Source::Cache))), "unavailable");
    (void)ok(QCoro::waitFor(owner_->getDocument(product("p1"), Source::Server)));
    // The server read in between is what put the document in the cache.
    const DocumentSnapshot cached = ok(QCoro::waitFor(owner_->getDocument(product("p1"), Source::Cache)));
    EXPECT_TRUE(cached.fromCache);
    EXPECT_EQ(cached.data.value("name"), FieldValue("Kalamu"));
}

TEST_P(DocumentConformance, TheAppIsInitialisedOnceAndSettingsComeFirst)
{
    // An empty uid gives a device without a sign-in, so the app can be set up before anyone signs
    // in.
    auto fresh = device(QString());
    ASSERT_NE(fresh, nullptr);
    EXPECT_FALSE(fresh->hasApp());
    CloudOptions options{"AIzaKey", "1:2:web:3", "2", "other-project", "", "", ""};
    // The options name a project other than the backend's. The refused call must not count as the
    // one initialisation, because the next one has to succeed.
    EXPECT_EQ(errorCode(QCoro::waitFor(fresh->initializeApp(options))), "invalid-argument");
    options.projectId = backend_->projectId();
    ok(QCoro::waitFor(fresh->initializeApp(options)));
    EXPECT_TRUE(fresh->hasApp());
    EXPECT_EQ(errorCode(QCoro::waitFor(fresh->initializeApp(options))), "failed-precondition");

    // A cache size of 1000 is refused and 104857600, which is 100 * 1024 * 1024, is accepted; the
    // refusal does not block the second attempt.
    EXPECT_EQ(errorCode(fresh->applyDatabaseSettings(DatabaseSettings{true, 1000})), "invalid-argument");
    EXPECT_EQ(errorCode(fresh->applyDatabaseSettings(DatabaseSettings{true, 104857600})), "ok");
    (void)QCoro::waitFor(fresh->getDocument(product("p1"), Source::Server));
    // The read before this has put the database to use, whatever its outcome, and from then on
    // even default settings are refused.
    EXPECT_EQ(errorCode(fresh->applyDatabaseSettings(DatabaseSettings{})), "failed-precondition");
}

TEST_P(DocumentConformance, NestedMapsMergeFieldByFieldAndOddFieldNamesRoundTrip)
{
    ok(backend_->serverSet(product("p1"),
        {{"prices", FieldMap{{"rejareja", 1000}, {"jumla", 800}}}, {"monthly", FieldMap{{"2024-03", 5}}}}));
    // Merging goes down into the maps: "jumla" changes and "rejareja" stays. The increment also
    // works inside a map, taking "2024-03" from 5 to 7, while "2024-04" is added beside it.
    ok(QCoro::waitFor(owner_->setDocument(product("p1"),
        {{"prices", FieldMap{{"jumla", 900}}},
            {"monthly", FieldMap{{"2024-03", FieldValue::increment(qint64{2})}, {"2024-04", 1}}},
            {"with space", "x"}, {"a`b.c", true}},
        SetOptions::mergeFields())));
    const FieldMap merged = ok(QCoro::waitFor(owner_->getDocument(product("p1"), Source::Server))).data;
    EXPECT_EQ(merged.value("prices"), FieldValue(FieldMap{{"rejareja", 1000}, {"jumla", 900}}));
    EXPECT_EQ(merged.value("monthly"), FieldValue(FieldMap{{"2024-03", 7}, {"2024-04", 1}}));
    EXPECT_EQ(merged.value("with space"), FieldValue("x"));
    EXPECT_EQ(merged.value("a`b.c"), FieldValue(true)) << "a name with a dot is one field, not a path";

    // A replacement leaves exactly the given fields.
    ok(QCoro::waitFor(
        owner_->setDocument(product("p1"), {{"prices", FieldMap{{"jumla", 1}}}}, SetOptions::replace())));
    // Comparing the whole map shows that "monthly", the oddly named fields and the nested
    // "rejareja" are gone: a replacement does not merge nested maps.
    EXPECT_EQ(ok(QCoro::waitFor(owner_->getDocument(product("p1"), Source::Server))).data,
        (FieldMap{{"prices", FieldMap{{"jumla", 1}}}}));
}

TEST_P(DocumentConformance, QueriesFilterAndPageByDocumentId)
{
    for (int i = 1; i <= 5; ++i) {
        ok(backend_->serverSet(product(QStringLiteral("e%1").arg(i)), {{"n", i}}));
    }
    const Query products(kProducts);
    // Two filters on the id form a half-open range, with e2 included and e5 left out.
    EXPECT_EQ(ids(ok(QCoro::waitFor(
                  owner_->getQuery(products.where(documentIdField(), FilterOp::GreaterThanOrEqual, "e2")
                                       .where(documentIdField(), FilterOp::LessThan, "e5"),
                      Source::Server)))),
        (QStringList{"e2", "e3", "e4"}));
    // (The hosted database scans ids in ascending order only, unless another
    // field is ordered first.)
    EXPECT_EQ(ids(ok(QCoro::waitFor(owner_->getQuery(
                  products.orderBy(documentIdField()).startAfter({"e2"}).limit(2), Source::Server)))),
        (QStringList{"e3", "e4"}));
    EXPECT_EQ(ids(ok(QCoro::waitFor(owner_->getQuery(
                  products.where(documentIdField(), FilterOp::Equal, "e5"), Source::Server)))),
        (QStringList{"e5"}));
}

} // namespace tendaro::cloud::test
