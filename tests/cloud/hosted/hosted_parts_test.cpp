// The hosted backend's pure parts: ID tokens, and how values, writes and
// queries become the API's messages.

#include "cloud/hosted/document_cache.h"
#include "cloud/hosted/hosted_cloud.h"
#include "cloud/hosted/id_token.h"
#include "cloud/hosted/proto_convert.h"
#include "cloud/sqlite_db.h"
#include "cloud/value_codec.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QFile>
#include <QFileInfo>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tendaro::cloud::hosted {
namespace {

// Round trip: emulatorIdToken builds the token and readIdToken takes it apart again, so a change
// to the format has to be made in both. The claims mix a string, an integer and a list, because
// the comparison below covers nested values as well as plain ones.
TEST(HostedPartsIdToken, TheEmulatorTokenNamesTheUserAndCarriesTheClaims)
{
    const FieldMap claims{{"role", "seller"}, {"shopId", "owner1"}, {"level", 2}, {"tags", FieldList{"a"}}};
    const QString token = emulatorIdToken("demo-x", "seller-1", claims);
    // The signature is the part after the last dot. It is empty here, so the token has to end in
    // that dot and still be read.
    EXPECT_TRUE(token.endsWith(QLatin1Char('.'))) << "unsigned";
    const auto info = readIdToken(token);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->uid, "seller-1");
    EXPECT_EQ(info->claims, claims) << "standard fields are not claims";
    EXPECT_GT(info->expiresAtSeconds, 0);

    // A token that cannot be read must yield no value at all, not a half-filled result. The list
    // runs from too few parts ("" and "a.b") to three-part strings whose middle part does not give
    // a usable payload.
    for (const char* bad : {"", "a.b", "a.!!!.c", "a.bm90IGpzb24.c", "a.e30.c"}) {
        EXPECT_FALSE(readIdToken(QString::fromLatin1(bad)).has_value()) << bad;
    }
}

// Quoting is decided for each segment between dots, not for the path as a whole: in the last case
// x stays bare while the segment after it gets backticks.
TEST(HostedPartsConvert, FieldPathsQuoteWhatIsNotAPlainName)
{
    // Digits and underscores are plain except that a digit may not come first, so b_2 stays bare
    // and 2024-03 is quoted. Inside quotes a backtick and a backslash each get a backslash in
    // front. The C++ literals double every backslash, so the last input ends in a single one and
    // its output has two before the closing backtick.
    const std::vector<std::pair<QString, std::string>> cases{
        {"stock", "stock"},
        {"a.b_2", "a.b_2"},
        {"2024-03", "`2024-03`"},
        {"prices.rejareja", "prices.rejareja"},
        {"x.we`ird\\", "x.`we\\`ird\\\\`"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(fieldPath(in), out) << in.toStdString();
    }
}

// One document holding each kind of value goes to the message form and back. The list and the map
// hold further containers, one of them empty, so the conversion has to recurse and must not drop
// an empty list.
TEST(HostedPartsConvert, ValuesKeepTheirKindsBothWays)
{
    const FieldMap doc{{"i", 7}, {"d", 7.0}, {"s", "Ñ"}, {"n", nullptr}, {"b", true},
        {"t", Timestamp{1700000000123456}}, {"l", FieldList{1, "x", FieldMap{{"k", 2.5}}}},
        {"m", FieldMap{{"z", 1}, {"a", FieldList{}}}}};
    const v1::Value value = toProto(FieldValue(doc));
    const FieldValue back = fromProto(value);
    EXPECT_EQ(back, FieldValue(doc));
    // 7 and 7.0 are equal as numbers, so their kinds are checked apart from the comparison above:
    // i has to come back as an integer and d as a double.
    EXPECT_TRUE(back.toMap().value("i").isInteger());
    EXPECT_TRUE(back.toMap().value("d").isDouble());
    // The fields went in as i, d, s, n, b, t, l, m. A protobuf map promises no iteration order, so
    // fromProto has to establish one itself for the result to be repeatable.
    EXPECT_EQ(back.toMap().keys(), (QList<QString>{"b", "d", "i", "l", "m", "n", "s", "t"}))
        << "fields come back in code-point order";
}

// setWrite splits the data in two. Plain leaves go into the document and the mask, while
// increments, server times and array unions become transforms listed by field path.
TEST(HostedPartsConvert, AMergeMasksItsLeavesAndTurnsOperationsIntoTransforms)
{
    const DatabaseNames names("demo-x");
    // The operations sit at the top level and inside prices, next to the plain leaf jumla, so one
    // nested map has to be divided between mask and transforms.
    const FieldMap data{{"name", "Chai"}, {"stock", FieldValue::increment(qint64{-2})},
        {"prices", FieldMap{{"jumla", 900}, {"seen", FieldValue::serverTimestamp()}}},
        {"tags", FieldValue::arrayUnion({"a", "b"})}, {"empty", FieldMap{}}};
    const v1::Write merge = setWrite(names, "businesses/o/products/p1", data, SetOptions::mergeFields());
    EXPECT_EQ(
        merge.update().name(), "projects/demo-x/databases/(default)/documents/businesses/o/products/p1");
    ASSERT_TRUE(merge.has_update_mask());
    const std::vector<std::string> mask(
        merge.update_mask().field_paths().begin(), merge.update_mask().field_paths().end());
    // prices is named by its leaf, since masking the whole map would replace its other entries in
    // the stored document. The empty map has no leaves and is therefore named itself, otherwise it
    // would not be written.
    EXPECT_EQ(mask, (std::vector<std::string>{"name", "prices.jumla", "empty"}));
    ASSERT_EQ(merge.update_transforms_size(), 3);
    EXPECT_EQ(merge.update_transforms(0).field_path(), "stock");
    EXPECT_EQ(merge.update_transforms(0).increment().integer_value(), -2);
    EXPECT_EQ(merge.update_transforms(1).field_path(), "prices.seen");
    EXPECT_EQ(
        merge.update_transforms(1).set_to_server_value(), v1::DocumentTransform_FieldTransform::REQUEST_TIME);
    EXPECT_EQ(merge.update_transforms(2).append_missing_elements().values_size(), 2);
    // An operation has no plain value to store, so stock may appear neither among the fields nor
    // in the mask. A field that is masked but absent from the document would be deleted by the
    // write.
    EXPECT_FALSE(merge.update().fields().contains("stock"));

    const v1::Write replace = setWrite(names, "businesses/o/products/p1", data, SetOptions::replace());
    EXPECT_FALSE(replace.has_update_mask()) << "a replacement sets the whole document";
    // The same three operations remain transforms without a mask, because the server still has to
    // work out their values.
    EXPECT_EQ(replace.update_transforms_size(), 3);
    // An empty merge still names a mask, so that it changes no field.
    EXPECT_TRUE(setWrite(names, "a/b", {}, SetOptions::mergeFields()).has_update_mask());
}

// Follows one query into its message: parent and collection, filters, order, cursor, limit. The
// cursor is positional, so its three values only make sense against an order of exactly three
// entries.
TEST(HostedPartsConvert, QueriesCarryTheFullOrderAndIdCursorsAsReferences)
{
    const DatabaseNames names("demo-x");
    // The cursor values match date, amount and document id in turn. Only date is ordered
    // explicitly; the other two entries come from effectiveOrder.
    const Query q = Query("businesses/o/expenses")
                        .where("amount", FilterOp::GreaterThan, 5)
                        .where("note", FilterOp::Equal, nullptr)
                        .orderBy("date", Direction::Descending)
                        .startAfter({"2024-03-03", 9, "e5"})
                        .limit(2);
    // The last path segment is the collection id and what precedes it is the parent document. For
    // a top-level collection nothing precedes it, so the parent is the documents root.
    EXPECT_EQ(
        names.queryParent(q.collectionPath()), "projects/demo-x/databases/(default)/documents/businesses/o");
    EXPECT_EQ(names.queryParent("businesses"), names.documentsRoot());
    const v1::StructuredQuery s = structuredQuery(names, q);
    ASSERT_EQ(s.from_size(), 1);
    EXPECT_EQ(s.from(0).collection_id(), "expenses");
    ASSERT_EQ(s.where().composite_filter().filters_size(), 2);
    // Comparison with null is a unary filter in the API, not a field filter with a null value, so
    // this Equal must change its form.
    EXPECT_EQ(s.where().composite_filter().filters(1).unary_filter().op(),
        v1::StructuredQuery::UnaryFilter::IS_NULL);
    // The order our own engine applies, spelled out, so that the cursor lines up.
    const QList<Order> order = q.effectiveOrder();
    ASSERT_EQ(order.size(), 3);
    ASSERT_EQ(s.order_by_size(), 3);
    for (int i = 0; i < 3; ++i) {
        // The document id has a name of its own in the API, __name__, and must bypass fieldPath,
        // which deals with ordinary fields.
        EXPECT_EQ(s.order_by(i).field().field_path(),
            order.at(i).field == documentIdField() ? std::string("__name__") : fieldPath(order.at(i).field));
        EXPECT_EQ(s.order_by(i).direction() == v1::StructuredQuery::DESCENDING,
            order.at(i).direction == Direction::Descending);
    }
    EXPECT_EQ(s.order_by(1).field().field_path(), "amount") << "the range field follows the explicit order";
    ASSERT_EQ(s.start_at().values_size(), 3);
    // before set to false places the start just after the cursor row, which is what startAfter
    // means; true would return that row again.
    EXPECT_FALSE(s.start_at().before());
    // Ordering by __name__ compares references, so the bare id e5 has to be expanded to the full
    // document name, collection included.
    EXPECT_EQ(s.start_at().values(2).reference_value(),
        "projects/demo-x/databases/(default)/documents/businesses/o/expenses/e5");
    EXPECT_EQ(s.limit().value(), 2);
}

// Callers compare these codes as strings, so each gRPC status must map to exactly the spelling in
// the table. The server's message is passed through unchanged, as the last check shows.
TEST(HostedPartsConvert, StatusCodesBecomeTheLayersCodes)
{
    const std::vector<std::pair<grpc::StatusCode, const char*>> cases{
        {grpc::StatusCode::PERMISSION_DENIED, "permission-denied"},
        {grpc::StatusCode::UNAVAILABLE, "unavailable"},
        {grpc::StatusCode::ALREADY_EXISTS, "already-exists"},
        {grpc::StatusCode::DEADLINE_EXCEEDED, "deadline-exceeded"},
        {grpc::StatusCode::UNAUTHENTICATED, "unauthenticated"},
        {grpc::StatusCode::ABORTED, "aborted"},
    };
    for (const auto& [status, code] : cases) {
        EXPECT_EQ(errorOf(grpc::Status(status, "why")).code, QLatin1String(code)) << code;
    }
    EXPECT_EQ(errorOf(grpc::Status(grpc::StatusCode::INTERNAL, "boom")).message, "boom");
}

// The inner block writes and then destroys the cache, so everything checked after it except the
// file permissions has been read back from disk by a second cache.
TEST(HostedPartsCache, KeepsDocumentsAndAnswersQueriesAcrossAReopen)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The cloud directory does not exist yet, so open has to create it along with the file.
    const QString path = dir.filePath("cloud/cache.db");
    auto doc = [](const QString& id, FieldMap data) {
        DocumentSnapshot s;
        s.path = "businesses/o/products/" + id;
        s.id = id;
        s.exists = true;
        s.data = std::move(data);
        s.createTime = Timestamp{1};
        s.updateTime = Timestamp{2};
        return s;
    };
    {
        auto cache = DocumentCache::open(path);
        ASSERT_TRUE(cache.has_value()) << cache.error().toString().toStdString();
        (*cache)->put(doc("a", {{"name", "Chai"}, {"stock", 3}}));
        (*cache)->put(doc("b", {{"name", "Bia"}, {"stock", 1.5}}));
        (*cache)->put(doc("c", {{"name", "Asali"}}));
        (*cache)->put(doc("b", {{"name", "Bia"}, {"stock", 0}})); // replaces
        (*cache)->remove("businesses/o/products/c");
        // A document known to be missing is stored as such. Later, get returns a snapshot with
        // exists false for d, whereas the removed c returns no value: the cache knows nothing
        // about it.
        DocumentSnapshot gone = doc("d", {});
        gone.exists = false;
        (*cache)->put(gone);
    }
    // The file holds the user's documents, so neither the group nor others may read it.
    EXPECT_EQ(QFileInfo(path).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
    auto cache = DocumentCache::open(path);
    ASSERT_TRUE(cache.has_value());
    const auto a = (*cache)->get("businesses/o/products/a");
    ASSERT_TRUE(a.has_value());
    EXPECT_TRUE(a->fromCache);
    EXPECT_EQ(a->data, (FieldMap{{"name", "Chai"}, {"stock", 3}}));
    EXPECT_EQ(a->updateTime, Timestamp{2});
    EXPECT_FALSE((*cache)->get("businesses/o/products/c").has_value());
    const auto d = (*cache)->get("businesses/o/products/d");
    ASSERT_TRUE(d.has_value()) << "known to be missing";
    EXPECT_FALSE(d->exists);

    // Bia sorts before Chai, hence b before a. The missing d is on record but must not show up in
    // query results.
    const QList<DocumentSnapshot> byName = (*cache)->query(Query("businesses/o/products").orderBy("name"));
    ASSERT_EQ(byName.size(), 2);
    EXPECT_EQ(byName[0].id, "b");
    EXPECT_EQ(byName[1].id, "a");
    // Only a matches, with stock 3. The first version of b had 1.5 and would match too, so a
    // result of two would mean that its replacement with 0 was not stored.
    EXPECT_EQ(
        (*cache)->query(Query("businesses/o/products").where("stock", FilterOp::GreaterThan, 1)).size(), 1);
    EXPECT_TRUE((*cache)->query(Query("businesses/x/products")).isEmpty());
}

// About 100 KB each, so that a 1 MiB cache holds ten of them and not eleven.
constexpr qint64 kLimit = 1048576;
const QString kProducts = QStringLiteral("businesses/o/products");

// At the default size the blob is 102400 characters. Ten blobs make 1024000 bytes, which leaves
// 24576 below kLimit for everything else stored with them; eleven make 1126400 and go over. A
// change to the size or the fields can upset the eviction counts expected below.
DocumentSnapshot bigDoc(const QString& id, const QString& tag = {}, qsizetype size = 100 * 1024)
{
    DocumentSnapshot s;
    s.path = kProducts + "/" + id;
    s.id = id;
    s.exists = true;
    s.data = FieldMap{{"blob", QString(size, QLatin1Char('x'))}, {"tag", tag}};
    s.createTime = Timestamp{1};
    s.updateTime = Timestamp{2};
    return s;
}

// Padded to two digits, so 3 gives d03 and 10 gives d10, and the ids sort in the order of their
// numbers.
QString docId(int i)
{
    return QStringLiteral("d%1").arg(i, 2, 10, QLatin1Char('0'));
}

// Which of d00..d(n-1) the cache still holds.
QList<int> keptOf(const DocumentCache& cache, int n)
{
    QList<int> kept;
    for (int i = 0; i < n; ++i) {
        // get counts as a use, so this check itself changes the eviction order. The tests call it
        // after their last write, or use the documents again before they rely on the order.
        if (cache.get(kProducts + "/" + docId(i)).has_value()) {
            kept.append(i);
        }
    }
    return kept;
}

// The upper end is left out: range(2, 11) is 2 to 10, nine numbers.
QList<int> range(int from, int to)
{
    QList<int> out;
    for (int i = from; i < to; ++i) {
        out.append(i);
    }
    return out;
}

// Ten documents fill the cache, three of the oldest are then used in different ways, and an
// eleventh forces an eviction. Those three must outlast d03 and d04, although two of them were
// used before the reopen.
TEST(HostedPartsCache, TheLeastRecentlyUsedGoFirstAndTheOrderSurvivesAReopen)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("cache.db");
    qint64 totalBeforeReopen = 0;
    {
        auto cache = DocumentCache::open(path, kLimit);
        ASSERT_TRUE(cache.has_value()) << cache.error().toString().toStdString();
        for (int i = 0; i < 10; ++i) {
            (*cache)->put(bigDoc(docId(i), i == 1 ? "hot" : ""));
        }
        EXPECT_LE((*cache)->totalBytes(), kLimit);
        EXPECT_GT((*cache)->totalBytes(), 10 * 100 * 1024);
        EXPECT_TRUE((*cache)->get(kProducts + "/d00").has_value()); // read: used
        // Only d01 carries the tag, so it is the one document the query returns and thereby uses.
        const auto hot = (*cache)->query(Query(kProducts).where("tag", FilterOp::Equal, "hot"));
        ASSERT_EQ(hot.size(), 1);
        EXPECT_EQ(hot[0].id, "d01"); // returned by a query: used
        totalBeforeReopen = (*cache)->totalBytes();
    }
    auto cache = DocumentCache::open(path, kLimit);
    ASSERT_TRUE(cache.has_value());
    EXPECT_EQ((*cache)->totalBytes(), totalBeforeReopen) << "the running total matches the rows";
    // A use after the reopen counts as later than those before it.
    ASSERT_TRUE((*cache)->get(kProducts + "/d02").has_value());

    (*cache)->put(bigDoc(docId(10)));
    // This is nine tenths of the limit in integers: 104857 * 9 + 6 = 943719. Nine blobs take
    // 921600 and fit, ten would not, so going from eleven documents to this mark removes two.
    EXPECT_LE((*cache)->totalBytes(), kLimit / 10 * 9 + kLimit % 10);
    EXPECT_EQ(keptOf(**cache, 11), (QList<int>{0, 1, 2, 5, 6, 7, 8, 9, 10}))
        << "d03 and d04 were the least recently used";

    // The first cache is still open here, so the second sees the eviction only if it has already
    // been committed to the file.
    auto again = DocumentCache::open(path, kLimit);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ((*again)->totalBytes(), (*cache)->totalBytes());
}

// Eviction starts above the limit but stops only at nine tenths of it, so that a full cache does
// not have to evict at each write.
TEST(HostedPartsCache, EvictsOnlyPastTheLimitAndThenDownToNineTenths)
{
    struct Case
    {
        // A negative limit means no limit.
        qint64 limit;
        int puts;
        QList<int> kept;
    };
    // Eleven documents are over the limit and leave nine; a tenth fits again.
    const std::vector<Case> cases{
        {-1, 15, range(0, 15)},
        {kLimit, 10, range(0, 10)},
        {kLimit, 11, range(2, 11)},
        {kLimit, 12, range(2, 12)},
        {kLimit, 15, range(6, 15)},
    };
    // With 15 puts the cache is trimmed three times: d10 leaves 2 to 10, d12 leaves 4 to 12 and
    // d14 leaves 6 to 14. The puts in between bring it to ten documents, which still fit.
    for (const Case& c : cases) {
        auto cache = DocumentCache::open(":memory:", c.limit);
        ASSERT_TRUE(cache.has_value());
        for (int i = 0; i < c.puts; ++i) {
            (*cache)->put(bigDoc(docId(i)));
        }
        EXPECT_EQ(keptOf(**cache, c.puts), c.kept) << c.limit << " " << c.puts;
        if (c.limit >= 0) {
            EXPECT_LE((*cache)->totalBytes(), c.limit);
        }
    }

    // A document over nine tenths on its own stays when written, and is the
    // first to go at the next write.
    auto cache = DocumentCache::open(":memory:", kLimit);
    ASSERT_TRUE(cache.has_value());
    (*cache)->put(bigDoc("d00"));
    (*cache)->put(bigDoc("huge", {}, 1000 * 1000));
    // The huge blob of 1000000 and d00 together pass 1048576, so d00 goes. What is left is still
    // above the 943719 mark, but the document just written is spared.
    EXPECT_TRUE((*cache)->get(kProducts + "/huge").has_value());
    EXPECT_FALSE((*cache)->get(kProducts + "/d00").has_value());
    (*cache)->put(bigDoc("d01"));
    EXPECT_FALSE((*cache)->get(kProducts + "/huge").has_value());
    EXPECT_TRUE((*cache)->get(kProducts + "/d01").has_value());
}

// The total has to be kept up to date without a limit too, through replacement and removal,
// because a later open may set a limit and evict by it.
TEST(HostedPartsCache, AnUnlimitedCacheKeepsItsTotalAndALowerLimitAppliesAtOpen)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("cache.db");
    qint64 total = 0;
    {
        auto cache = DocumentCache::open(path); // no limit
        ASSERT_TRUE(cache.has_value());
        for (int i = 0; i < 15; ++i) {
            (*cache)->put(bigDoc(docId(i)));
        }
        // d03 shrinks after d14 was written. That lowers the total by nearly a whole blob and also
        // makes d03 the most recently used.
        DocumentSnapshot small = bigDoc(docId(3));
        small.data = FieldMap{{"name", "Chai"}};
        (*cache)->put(small); // replaced by a smaller one
        (*cache)->remove(kProducts + "/" + docId(4));
        (*cache)->remove(kProducts + "/nothing");
        total = (*cache)->totalBytes();
        // Fifteen documents less the removed d04 and the shrunken d03 leave 13 big ones. The small
        // one must add less than a blob, and removing an id that was never stored must change
        // nothing.
        EXPECT_GT(total, 13 * 100 * 1024);
        EXPECT_LT(total, 14 * 100 * 1024);
    }
    {
        auto cache = DocumentCache::open(path, -1);
        ASSERT_TRUE(cache.has_value());
        EXPECT_EQ((*cache)->totalBytes(), total) << "the running total matches the rows";
    }
    auto cache = DocumentCache::open(path, kLimit);
    ASSERT_TRUE(cache.has_value());
    // No write has happened since this open, so the eviction must have been done by open itself.
    EXPECT_LE((*cache)->totalBytes(), kLimit / 10 * 9 + kLimit % 10);
    // The rewritten d03 is the most recent; nine big ones fit below nine
    // tenths beside it.
    EXPECT_EQ(keptOf(**cache, 15), (QList<int>{3, 6, 7, 8, 9, 10, 11, 12, 13, 14}));
}

// The table is built by hand with neither a size nor a last use in it. Opening it as a cache has
// to supply both without losing a document, even when one row cannot be decoded.
TEST(HostedPartsCache, AFileFromBeforeTheLimitKeepsItsDocumentsAndThenKeepsTheLimit)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("cache.db");
    {
        auto db = detail::SqliteDb::open(path);
        ASSERT_TRUE(db.has_value());
        ASSERT_TRUE((*db)
                        ->exec(R"(
CREATE TABLE IF NOT EXISTS documents(
  collection TEXT NOT NULL,
  id TEXT NOT NULL,
  present INTEGER NOT NULL,
  fields BLOB NOT NULL,
  created_us INTEGER NOT NULL,
  updated_us INTEGER NOT NULL,
  PRIMARY KEY(collection, id)
);)")
                        .has_value());
        detail::SqliteStatement* insert = (*db)->statement(
            "INSERT INTO documents(collection, id, present, fields, created_us, updated_us) "
            "VALUES(?1, ?2, 1, ?3, 1, 2)");
        ASSERT_NE(insert, nullptr);
        insert->bind(1, kProducts);
        insert->bind(2, QStringLiteral("damaged"));
        // These bytes do not decode as a field map. One such row must neither make open fail nor
        // hide the rows that are intact.
        insert->bind(3, QByteArray("\xff\xfenot a field map"));
        insert->step();
        ASSERT_TRUE(insert->ok());
        for (int i = 0; i < 8; ++i) {
            insert = (*db)->statement("INSERT INTO documents(collection, id, present, fields, created_us, "
                                      "updated_us) VALUES(?1, ?2, 1, ?3, 1, 2)");
            insert->bind(1, kProducts);
            insert->bind(2, docId(i));
            insert->bind(3, encodeFieldMap(bigDoc(docId(i)).data));
            insert->step();
            ASSERT_TRUE(insert->ok());
        }
    }
    qint64 total = 0;
    {
        auto cache = DocumentCache::open(path, kLimit);
        ASSERT_TRUE(cache.has_value()) << cache.error().toString().toStdString();
        EXPECT_EQ(keptOf(**cache, 8), range(0, 8));
        EXPECT_FALSE((*cache)->get(kProducts + "/damaged").has_value()) << "skipped, as before";
        // Eight blobs are 819200 bytes and nine are 921600, so the total must cover all the old
        // rows, and the few bytes of the damaged one cannot blur the result.
        EXPECT_GT((*cache)->totalBytes(), 8 * 100 * 1024);
        EXPECT_LT((*cache)->totalBytes(), 9 * 100 * 1024);
        EXPECT_EQ((*cache)->query(Query(kProducts)).size(), 8);
        total = (*cache)->totalBytes();
    }
    // Opened again, nothing more to add; the same rows and total.
    auto cache = DocumentCache::open(path, kLimit);
    ASSERT_TRUE(cache.has_value()) << cache.error().toString().toStdString();
    EXPECT_EQ((*cache)->totalBytes(), total);
    // Moves d00 past d01 to d07, which makes d01 and d02 the first intact documents to go.
    ASSERT_TRUE((*cache)->get(kProducts + "/d00").has_value());
    // d08 and d09 bring the big documents to ten, which fit. d10 is the eleventh and starts the
    // eviction: the damaged row, d01 and d02 go, and nine remain.
    for (int i = 8; i < 11; ++i) {
        (*cache)->put(bigDoc(docId(i)));
    }
    EXPECT_LE((*cache)->totalBytes(), kLimit);
    // The query above used d00..d07 together; then d00 alone. The damaged row
    // was never used.
    EXPECT_EQ(keptOf(**cache, 11), (QList<int>{0, 3, 4, 5, 6, 7, 8, 9, 10}));
}

// Signing in needs no server here: the user and the claims are read from the token itself. The
// listener has to hear of the state at the start and then of each change of user.
TEST(HostedPartsAuth, TheIdTokenDecidesTheUserItsClaimsAndTheAuthEvents)
{
    HostedCloud::Options options;
    options.projectId = QStringLiteral("demo-x");
    HostedCloud device(options);
    // Declared before the subscription and so destroyed after it, since the callback writes into
    // this list.
    QList<std::optional<CloudUser>> changes;
    Subscription watch
        = device.onAuthStateChanged([&](const std::optional<CloudUser>& u) { changes.append(u); });
    EXPECT_TRUE(changes.isEmpty()) << "told from the event loop, not inside the call";
    QCoreApplication::processEvents();
    EXPECT_FALSE(QCoro::waitFor(device.idTokenClaims()).has_value());

    const auto user = device.useIdToken(emulatorIdToken("demo-x", "seller-1", {{"role", "seller"}}));
    ASSERT_TRUE(user.has_value());
    EXPECT_EQ(user->uid, "seller-1");
    EXPECT_EQ(device.currentUser(), CloudUser{"seller-1"});
    const auto claims = QCoro::waitFor(device.idTokenClaims());
    ASSERT_TRUE(claims.has_value());
    EXPECT_EQ(claims->value("role"), FieldValue("seller"));

    // The same user with a fresher token is no change of user.
    ASSERT_TRUE(device.useIdToken(emulatorIdToken("demo-x", "seller-1", {})).has_value());
    ASSERT_TRUE(QCoro::waitFor(device.signOut()).has_value());
    QCoreApplication::processEvents();
    EXPECT_FALSE(device.currentUser().has_value());
    // The three are the signed-out state at the start, the sign-in and the sign-out. The second
    // useIdToken call for seller-1 adds none, or there would be four.
    ASSERT_EQ(changes.size(), 3);
    EXPECT_FALSE(changes[0].has_value());
    EXPECT_EQ(changes[1], CloudUser{"seller-1"});
    EXPECT_FALSE(changes[2].has_value());
}

// An empty name selects the system's roots. Any other name must give certificates from that very
// file or an error, since falling back to the system's roots would hide a wrong setting.
TEST(HostedPartsTls, TheRootsAreTheConfiguredFilesOrTheSystemsAndNeverSilentlyOthers)
{
    const QList<QSslCertificate> system = QSslConfiguration::systemCaCertificates();
    ASSERT_FALSE(system.isEmpty()) << "this machine has no TLS roots";
    const auto systemPem = tlsRootsPem(QString());
    ASSERT_TRUE(systemPem.has_value()) << systemPem.error().toString().toStdString();
    EXPECT_EQ(QSslCertificate::fromData(QByteArray::fromStdString(*systemPem)).size(), system.size());

    QTemporaryDir dir;
    // The file object is destroyed when the lambda returns, which flushes and closes it, so the
    // content is on disk before tlsRootsPem reads it.
    const auto write = [&dir](const char* name, const QByteArray& content) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return f.fileName();
    };
    // The space in the name is deliberate: the name has to be taken whole, as one path.
    const QString one = write("one root.pem", system.first().toPem());
    const auto configured = tlsRootsPem(one);
    ASSERT_TRUE(configured.has_value()) << configured.error().toString().toStdString();
    EXPECT_EQ(QSslCertificate::fromData(QByteArray::fromStdString(*configured)),
        QList<QSslCertificate>{system.first()});

    // The bad cases are an empty file, a file without a certificate, a missing file and a
    // wildcard. The wildcard would match the valid one root.pem in the same directory, so the name
    // must be taken literally and not as a pattern.
    for (const QString& bad : {write("empty.pem", {}), write("text.pem", "no certificate here"),
             dir.filePath(QStringLiteral("missing.pem")), dir.filePath(QStringLiteral("*.pem"))}) {
        const auto roots = tlsRootsPem(bad);
        ASSERT_FALSE(roots.has_value()) << bad.toStdString();
        EXPECT_EQ(roots.error().code, "failed-precondition");
        EXPECT_TRUE(roots.error().message.contains(bad)) << roots.error().message.toStdString();

        // A device set up with such a file makes no connection at all.
        HostedCloud::Options options;
        options.projectId = QStringLiteral("demo-x");
        options.endpoint = QStringLiteral("127.0.0.1:1");
        options.tlsRootsFile = bad;
        HostedCloud device(options);
        const auto read = QCoro::waitFor(device.getDocument(QStringLiteral("a/b"), Source::Server));
        ASSERT_FALSE(read.has_value());
        // The read must report the problem with the roots file. A connection error such as
        // unavailable would mean that the device had gone on to try the endpoint.
        EXPECT_EQ(read.error().code, "failed-precondition");
    }
}

} // namespace
} // namespace tendaro::cloud::hosted
