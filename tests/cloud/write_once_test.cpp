// Writes with a write id: applied at most once per shop, also across a
// restart of the backend, and the fault hook that loses a reply.

#include "cloud_test_support.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tendaro::cloud {
namespace {

using test::errorCode;
using test::ok;

const QString kStock = QStringLiteral("businesses/owner1/products/p1");

FieldMap decrement(qint64 by)
{
    return FieldMap{{"id", "p1"}, {"stock", FieldValue::increment(-by)}};
}

qint64 stockOf(EmbeddedCloud& cloud, const QString& path = kStock)
{
    const auto snap = cloud.serverGet(path);
    return snap ? snap->data.value("stock").toInteger() : -999;
}

TEST(WriteOnceTest, AWriteIdIsAppliedOncePerShopAndOtherIdsStillApply)
{
    auto cloud = test::memoryCloud();
    auto device = cloud->attachClient();
    ASSERT_TRUE(test::signIn(*cloud, *device, "owner1"));
    ASSERT_TRUE(cloud->serverSet(kStock, {{"stock", 10}}, SetOptions{}));

    ok(QCoro::waitFor(device->setDocumentOnce(kStock, decrement(2), SetOptions::mergeFields(), "w-1")));
    ok(QCoro::waitFor(device->setDocumentOnce(kStock, decrement(2), SetOptions::mergeFields(), "w-1")));
    EXPECT_EQ(stockOf(*cloud), 8) << "the repeated id was confirmed without applying it again";
    ok(QCoro::waitFor(device->setDocumentOnce(kStock, decrement(3), SetOptions::mergeFields(), "w-2")));
    EXPECT_EQ(stockOf(*cloud), 5);
    EXPECT_TRUE(cloud->hasAppliedWrite("owner1", "w-1"));
    EXPECT_FALSE(cloud->hasAppliedWrite("owner2", "w-1"));

    // The same id in another shop is another write.
    auto other = cloud->attachClient();
    ASSERT_TRUE(test::signIn(*cloud, *other, "owner2"));
    const QString otherStock = QStringLiteral("businesses/owner2/products/p1");
    ok(QCoro::waitFor(other->setDocumentOnce(otherStock, {{"stock", 4}}, SetOptions::mergeFields(), "w-1")));
    EXPECT_EQ(stockOf(*cloud, otherStock), 4);

    // Deletes too.
    ok(QCoro::waitFor(device->deleteDocumentOnce(kStock, "w-3")));
    ASSERT_TRUE(cloud->serverSet(kStock, {{"stock", 1}}, SetOptions{}));
    ok(QCoro::waitFor(device->deleteDocumentOnce(kStock, "w-3")));
    EXPECT_EQ(stockOf(*cloud), 1) << "the delete was not repeated";
}

TEST(WriteOnceTest, ARefusedOrInvalidWriteRecordsNoId)
{
    auto cloud = test::memoryCloud();
    auto device = cloud->attachClient();
    ASSERT_TRUE(test::signIn(*cloud, *device, "owner1"));
    const QString foreign = QStringLiteral("businesses/owner2/products/p1");
    EXPECT_EQ(errorCode(QCoro::waitFor(device->setDocumentOnce(foreign, {{"a", 1}}, SetOptions{}, "w-9"))),
        "permission-denied");
    EXPECT_FALSE(cloud->hasAppliedWrite("owner2", "w-9"));
    for (const char* bad : {"", "has space", "semi;colon"}) {
        EXPECT_EQ(errorCode(QCoro::waitFor(device->setDocumentOnce(kStock, {{"a", 1}}, SetOptions{}, bad))),
            "invalid-argument")
            << bad;
    }
    EXPECT_FALSE(cloud->serverGet(kStock).has_value());
}

TEST(WriteOnceTest, ALostReplyCommitsTheWriteAndTheRetryIsConfirmedWithoutApplyingIt)
{
    auto cloud = test::memoryCloud();
    auto device = cloud->attachClient();
    ASSERT_TRUE(test::signIn(*cloud, *device, "owner1"));
    ASSERT_TRUE(cloud->serverSet(kStock, {{"stock", 10}}, SetOptions{}));

    cloud->loseWriteRepliesForTesting(1);
    EXPECT_EQ(errorCode(QCoro::waitFor(
                  device->setDocumentOnce(kStock, decrement(4), SetOptions::mergeFields(), "lost-1"))),
        "unavailable");
    EXPECT_EQ(stockOf(*cloud), 6) << "committed although the caller heard a failure";
    ok(QCoro::waitFor(device->setDocumentOnce(kStock, decrement(4), SetOptions::mergeFields(), "lost-1")));
    EXPECT_EQ(stockOf(*cloud), 6);
}

TEST(WriteOnceTest, AppliedIdsSurviveARestartOfTheBackend)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = EmbeddedCloud::defaultDatabasePath(dir.path());
    for (int run = 0; run < 2; ++run) {
        auto cloud = EmbeddedCloud::open(EmbeddedCloud::Options{path});
        ASSERT_TRUE(cloud.has_value());
        auto device = (*cloud)->attachClient();
        ASSERT_TRUE(test::signIn(**cloud, *device, "owner1"));
        ok(QCoro::waitFor(device->setDocumentOnce(kStock, decrement(1), SetOptions::mergeFields(), "w-7")));
        EXPECT_EQ(stockOf(**cloud), -1) << "run " << run;
    }
}

} // namespace
} // namespace tendaro::cloud
