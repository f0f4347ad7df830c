// Writes with a write id on the embedded backend: applied at most once also
// across a restart, and the fault hook that loses a reply. (The behaviour
// every backend shares is in write_once_conformance_test.cpp.)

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

// Reads the backend directly, so it shows what was committed whatever the device was told. -999
// marks a missing document.
qint64 stockOf(EmbeddedCloud& cloud, const QString& path = kStock)
{
    const auto snap = cloud.serverGet(path);
    return snap ? snap->data.value("stock").toInteger() : -999;
}

// Separates what is stored from what the caller hears: the first call commits but reports a
// failure, and the retry with the same id must succeed without taking the stock down again.
TEST(WriteOnceTest, ALostReplyCommitsTheWriteAndTheRetryIsConfirmedWithoutApplyingIt)
{
    auto cloud = test::memoryCloud();
    auto device = cloud->attachClient();
    ASSERT_TRUE(test::signIn(*cloud, *device, "owner1"));
    ASSERT_TRUE(cloud->serverSet(kStock, {{"stock", 10}}, SetOptions{}));

    // Armed for one reply, so the retry below gets its answer.
    cloud->loseWriteRepliesForTesting(1);
    EXPECT_EQ(errorCode(QCoro::waitFor(
                  device->setDocumentOnce(kStock, decrement(4), SetOptions::mergeFields(), "lost-1"))),
        "unavailable");
    // 10 - 4 = 6 after the failed call. If the retry were applied as well, the next check would
    // find 2.
    EXPECT_EQ(stockOf(*cloud), 6) << "committed although the caller heard a failure";
    ok(QCoro::waitFor(device->setDocumentOnce(kStock, decrement(4), SetOptions::mergeFields(), "lost-1")));
    EXPECT_EQ(stockOf(*cloud), 6);
}

// Opens the same database file twice and sends the same id each time. The backend is released at
// the end of each pass, so the second one can know the id just from the file.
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
        // No stock is seeded, so the first decrement creates the field as 0 - 1 = -1. A forgotten
        // id would make it -2 in the second run.
        EXPECT_EQ(stockOf(**cloud), -1) << "run " << run;
    }
}

} // namespace
} // namespace tendaro::cloud
