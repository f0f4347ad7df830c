// Writes with a write id through a device: applied at most once per shop, on
// every backend.

#include "cloud_conformance.h"

#include <gtest/gtest.h>

#include <map>

namespace tendaro::cloud::test {
namespace {

// Lies under businesses/owner1, so ids used with it are recorded for the shop "owner1", the name
// later passed to hasAppliedWrite.
const QString kStock = QStringLiteral("businesses/owner1/products/p1");

// A relative change makes a repeat visible: from 10, decrement(2) leaves 8 when applied once and 6
// when applied twice. Writing a fixed number would give the same result both times.
FieldMap decrement(qint64 by)
{
    return FieldMap{{"id", "p1"}, {"stock", FieldValue::increment(-by)}};
}

} // namespace

// Follows the stock through repeated and new ids: 10, then 8 for "w-1", still 8 for its repeat,
// then 5 for "w-2". The repeat has to answer with success, as a caller that retries needs to hear
// that its write is in.
TEST_P(WriteOnceConformance, AWriteIdIsAppliedOncePerShopAndOtherIdsStillApply)
{
    // -999 stands for a missing document, a value none of the expectations use, so a lost document
    // cannot pass for a stock of 0.
    auto stockOf = [&](const QString& path = kStock) {
        const auto snap = backend_->serverGet(path);
        return snap ? snap->data.value("stock").toInteger() : -999;
    };
    auto owner = device("owner1");
    ASSERT_NE(owner, nullptr);
    ok(backend_->serverSet(kStock, {{"stock", 10}}, SetOptions{}));

    ok(QCoro::waitFor(owner->setDocumentOnce(kStock, decrement(2), SetOptions::mergeFields(), "w-1")));
    ok(QCoro::waitFor(owner->setDocumentOnce(kStock, decrement(2), SetOptions::mergeFields(), "w-1")));
    EXPECT_EQ(stockOf(), 8) << "the repeated id was confirmed without applying it again";
    ok(QCoro::waitFor(owner->setDocumentOnce(kStock, decrement(3), SetOptions::mergeFields(), "w-2")));
    EXPECT_EQ(stockOf(), 5);
    // The record is kept by shop and id together, which is why the same "w-1" is still unknown for
    // owner2.
    EXPECT_TRUE(backend_->hasAppliedWrite("owner1", "w-1"));
    EXPECT_FALSE(backend_->hasAppliedWrite("owner2", "w-1"));

    // The same id in another shop is another write.
    auto other = device("owner2");
    ASSERT_NE(other, nullptr);
    const QString otherStock = QStringLiteral("businesses/owner2/products/p1");
    // If ids were shared between shops, this write would be confirmed without being applied and
    // stockOf would give -999 instead of 4.
    ok(QCoro::waitFor(other->setDocumentOnce(otherStock, {{"stock", 4}}, SetOptions::mergeFields(), "w-1")));
    EXPECT_EQ(stockOf(otherStock), 4);

    // Deletes too.
    ok(QCoro::waitFor(owner->deleteDocumentOnce(kStock, "w-3")));
    // Puts the document back behind the device's back. A second delete that really ran would
    // remove it again and the stock would read -999.
    ok(backend_->serverSet(kStock, {{"stock", 1}}, SetOptions{}));
    ok(QCoro::waitFor(owner->deleteDocumentOnce(kStock, "w-3")));
    EXPECT_EQ(stockOf(), 1) << "the delete was not repeated";
}

// An id recorded for a write that did not happen would make a later valid retry look done, so both
// kinds of failure are checked for leaving nothing behind.
TEST_P(WriteOnceConformance, ARefusedOrInvalidWriteRecordsNoId)
{
    auto owner = device("owner1");
    ASSERT_NE(owner, nullptr);
    const QString foreign = QStringLiteral("businesses/owner2/products/p1");
    EXPECT_EQ(errorCode(QCoro::waitFor(owner->setDocumentOnce(foreign, {{"a", 1}}, SetOptions{}, "w-9"))),
        "permission-denied");
    // Looks under owner2, the shop in the path, because that is where an accepted write would have
    // been recorded.
    EXPECT_FALSE(backend_->hasAppliedWrite("owner2", "w-9"));
    for (const char* bad : {"", "has space", "semi;colon"}) {
        EXPECT_EQ(errorCode(QCoro::waitFor(owner->setDocumentOnce(kStock, {{"a", 1}}, SetOptions{}, bad))),
            "invalid-argument")
            << bad;
    }
    // Nothing was seeded in this test, so a document here could have come just from one of the
    // writes with a bad id.
    EXPECT_FALSE(backend_->serverGet(kStock).has_value());
}

// Mixes good, refused, repeated and malformed writes in one call to show that one failure neither
// stops nor undoes the others.
TEST_P(WriteOnceConformance, AGroupOfWritesAnswersEachOnItsOwn)
{
    auto owner = device("owner1");
    ASSERT_NE(owner, nullptr);
    ok(backend_->serverSet(kStock, {{"stock", 10}}, SetOptions{}));
    const QString kOther = QStringLiteral("businesses/owner1/products/p2");
    ok(backend_->serverSet(kOther, {{"stock", 1}}, SetOptions{}));
    // The position in this list is the index the answers carry. Entry 1 is in another owner's
    // shop, 2 repeats the id of 0, 3 has a malformed id, and 4 has no data, which makes it a
    // delete.
    std::vector<OnceWrite> writes{
        {kStock, decrement(2), SetOptions::mergeFields(), "g-1"},
        {QStringLiteral("businesses/owner2/products/p1"), FieldMap{{"a", 1}}, SetOptions{}, "g-2"},
        {kStock, decrement(2), SetOptions::mergeFields(), "g-1"},
        {kStock, decrement(1), SetOptions::mergeFields(), "has space"},
        {kOther, std::nullopt, SetOptions{}, "g-3"},
    };
    std::map<std::size_t, QString> codes;
    // Results may arrive in one report or in several, so the test collects them by index and asks
    // for at least one report, not an exact number.
    int reports = 0;
    QCoro::waitFor(
        owner->writeEachOnce(writes, [&](std::vector<std::pair<std::size_t, CloudResult<void>>> results) {
            ++reports;
            for (auto& [index, result] : results) {
                // Checked before the assignment below, which would otherwise overwrite a first
                // answer without a trace.
                EXPECT_FALSE(codes.contains(index)) << "answered twice: " << index;
                codes[index] = result ? QStringLiteral("ok") : result.error().code;
            }
        }));
    // Comes before the lookups by index, since codes[n] would quietly insert an empty text for an
    // unanswered write.
    ASSERT_EQ(codes.size(), writes.size());
    EXPECT_GE(reports, 1);
    EXPECT_EQ(codes[0], "ok");
    EXPECT_EQ(codes[1], "permission-denied");
    EXPECT_EQ(codes[2], "ok");
    EXPECT_EQ(codes[3], "invalid-argument");
    EXPECT_EQ(codes[4], "ok");
    const auto stock = backend_->serverGet(kStock);
    ASSERT_TRUE(stock.has_value());
    // 10 - 2 = 8. Applying the repeat too would give 6, and applying the one with the malformed id
    // would give 7.
    EXPECT_EQ(stock->data.value("stock").toInteger(), 8) << "applied once, the refused ones not at all";
    EXPECT_FALSE(backend_->serverGet(kOther).has_value());
    EXPECT_FALSE(backend_->hasAppliedWrite("owner2", "g-2"));
    EXPECT_TRUE(backend_->hasAppliedWrite("owner1", "g-3"));
}

} // namespace tendaro::cloud::test
