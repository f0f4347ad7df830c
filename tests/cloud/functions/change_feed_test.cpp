// The server's change feed inside the embedded backend: which commits add a
// row, the row's fields and time, the order of rows, the per-shop switch, and
// that devices may read the feed but not write it.

#include "cloud/functions/change_feed.h"

#include "cloud/embedded_client.h"
#include "cloud/embedded_cloud.h"
#include "cloud/functions/message_sender.h"
#include "cloud/functions/server_functions.h"

#include <QCoroTask>
#include <gtest/gtest.h>

namespace tendaro::server {
namespace {

using cloud::FieldMap;
using cloud::FieldValue;

const QString kShop = QStringLiteral("owner1");

class ChangeFeedTest : public ::testing::Test
{
protected:
    ChangeFeedTest()
    {
        backend = std::move(*cloud::EmbeddedCloud::open(cloud::EmbeddedCloud::Options{}));
        ChangeFeedWriter::installEmbedded(*backend);
    }

    QString path(const QString& shop, const QString& collection, const QString& id) const
    {
        return QStringLiteral("businesses/%1/%2/%3").arg(shop, collection, id);
    }
    void turnOn(const QString& shop, bool on = true)
    {
        ASSERT_TRUE(backend
                        ->serverSet(QStringLiteral("businesses/") + shop,
                            FieldMap{{QStringLiteral("syncV2"), on}}, cloud::SetOptions::mergeFields())
                        .has_value());
    }
    void write(const QString& shop, const QString& collection, const QString& id, int v = 1)
    {
        ASSERT_TRUE(backend
                        ->serverSet(path(shop, collection, id),
                            FieldMap{{QStringLiteral("v"), FieldValue(v)}}, cloud::SetOptions::mergeFields())
                        .has_value());
    }
    QList<cloud::DocumentSnapshot> rows(const QString& shop) const
    {
        auto r = backend->serverQuery(
            cloud::Query(QStringLiteral("businesses/") + shop + QStringLiteral("/sync_changes"))
                .orderBy(QStringLiteral("at")));
        EXPECT_TRUE(r.has_value());
        return r.value_or(QList<cloud::DocumentSnapshot>{});
    }

    std::unique_ptr<cloud::EmbeddedCloud> backend;
};

TEST_F(ChangeFeedTest, EveryCommittedWriteOrDeleteOfTheFourCollectionsAddsOneRowAtItsCommitTime)
{
    turnOn(kShop);
    const struct
    {
        const char* collection;
        const char* id;
        bool remove;
    } changes[] = {
        {"products", "p1", false},
        {"sales", "TDR0000001", false},
        {"customers", "c1", false},
        {"expenses", "e1", false},
        {"products", "p1", false},
        {"products", "p1", true},
    };
    QList<qint64> commitTimes;
    for (const auto& c : changes) {
        const QString p = path(kShop, QString::fromLatin1(c.collection), QString::fromLatin1(c.id));
        if (c.remove) {
            ASSERT_TRUE(backend->serverDelete(p).has_value());
            commitTimes.append(-1);
        } else {
            write(kShop, QString::fromLatin1(c.collection), QString::fromLatin1(c.id),
                static_cast<int>(commitTimes.size()));
            commitTimes.append(backend->serverGet(p)->updateTime.micros);
        }
    }
    const auto feed = rows(kShop);
    ASSERT_EQ(feed.size(), 6);
    qint64 previous = 0;
    for (qsizetype i = 0; i < feed.size(); ++i) {
        const FieldMap& row = feed[i].data;
        EXPECT_EQ(row.value(QStringLiteral("c")), FieldValue(QString::fromLatin1(changes[i].collection)));
        EXPECT_EQ(row.value(QStringLiteral("id")), FieldValue(QString::fromLatin1(changes[i].id)));
        ASSERT_TRUE(row.value(QStringLiteral("at")).isTimestamp());
        const qint64 at = row.value(QStringLiteral("at")).toTimestamp().micros;
        EXPECT_GT(at, previous);
        previous = at;
        if (commitTimes[i] >= 0) {
            EXPECT_EQ(at, commitTimes[i]);
        }
        EXPECT_EQ(feed[i].id,
            ChangeFeedWriter::rowId(QString::fromLatin1(changes[i].collection),
                QString::fromLatin1(changes[i].id), cloud::Timestamp::fromMicros(at)));
    }
}

TEST_F(ChangeFeedTest, OtherCollectionsOtherShopsAndUnchangedWritesAddNothing)
{
    turnOn(kShop);
    write(kShop, QStringLiteral("suppliers"), QStringLiteral("s1"));
    write(kShop, QStringLiteral("notes"), QStringLiteral("n1"));
    ASSERT_TRUE(backend
                    ->serverSet(QStringLiteral("businesses/owner1"),
                        FieldMap{{QStringLiteral("name"), "Duka"}}, cloud::SetOptions::mergeFields())
                    .has_value());
    write(QStringLiteral("other"), QStringLiteral("products"), QStringLiteral("p1"));
    write(kShop, QStringLiteral("products"), QStringLiteral("p1"), 7);
    write(kShop, QStringLiteral("products"), QStringLiteral("p1"), 7); // the same data: no commit
    EXPECT_EQ(rows(kShop).size(), 1);
    EXPECT_TRUE(rows(QStringLiteral("other")).isEmpty());
}

TEST_F(ChangeFeedTest, TheShopSwitchDecidesAtEachCommit)
{
    const struct
    {
        std::optional<bool> on;
        bool recorded;
    } cases[] = {{std::nullopt, false}, {false, false}, {true, true}};
    for (const auto& c : cases) {
        const QString shop = QStringLiteral("shop%1").arg(c.on ? (*c.on ? 1 : 0) : 2);
        if (c.on) {
            turnOn(shop, *c.on);
        }
        write(shop, QStringLiteral("sales"), QStringLiteral("TDR1"));
        EXPECT_EQ(rows(shop).size(), c.recorded ? 1 : 0) << shop.toStdString();
    }
    // A text "true" is not the switch.
    ASSERT_TRUE(backend
                    ->serverSet(QStringLiteral("businesses/textshop"),
                        FieldMap{{QStringLiteral("syncV2"), "true"}}, cloud::SetOptions::replace())
                    .has_value());
    write(QStringLiteral("textshop"), QStringLiteral("sales"), QStringLiteral("TDR1"));
    EXPECT_TRUE(rows(QStringLiteral("textshop")).isEmpty());
}

TEST_F(ChangeFeedTest, InstallingTwiceStillWritesOneRowPerChangeAndServerFunctionsInstallIt)
{
    ChangeFeedWriter::installEmbedded(*backend);
    turnOn(kShop);
    write(kShop, QStringLiteral("customers"), QStringLiteral("c1"));
    EXPECT_EQ(rows(kShop).size(), 1);

    auto other = std::move(*cloud::EmbeddedCloud::open(cloud::EmbeddedCloud::Options{}));
    FunctionsConfig config;
    config.pinHashRounds = 1;
    ServerFunctions::installEmbedded(*other, config, nullptr);
    ASSERT_TRUE(other
                    ->serverSet(QStringLiteral("businesses/owner1"),
                        FieldMap{{QStringLiteral("syncV2"), true}}, cloud::SetOptions::mergeFields())
                    .has_value());
    ASSERT_TRUE(other
                    ->serverSet(QStringLiteral("businesses/owner1/expenses/e1"),
                        FieldMap{{QStringLiteral("v"), 1}}, cloud::SetOptions::mergeFields())
                    .has_value());
    auto feed = other->serverQuery(cloud::Query(QStringLiteral("businesses/owner1/sync_changes")));
    ASSERT_TRUE(feed.has_value());
    EXPECT_EQ(feed->size(), 1);
}

TEST_F(ChangeFeedTest, DevicesWriteRecordsThatTheFeedRecordsButMayNotWriteTheFeed)
{
    turnOn(kShop);
    auto device = backend->attachClient();
    ASSERT_TRUE(
        QCoro::waitFor(device->signInWithCustomToken(backend->mintCustomToken(kShop, {}))).has_value());
    auto written
        = QCoro::waitFor(device->setDocument(path(kShop, QStringLiteral("products"), QStringLiteral("p9")),
            FieldMap{{QStringLiteral("id"), "p9"}}, cloud::SetOptions::mergeFields()));
    ASSERT_TRUE(written.has_value()) << written.error().toString().toStdString();
    auto read = QCoro::waitFor(device->getQuery(
        cloud::Query(QStringLiteral("businesses/owner1/sync_changes")), cloud::Source::Server));
    ASSERT_TRUE(read.has_value()) << read.error().toString().toStdString();
    ASSERT_EQ(read->documents.size(), 1);
    EXPECT_EQ(read->documents[0].data.value(QStringLiteral("id")), FieldValue("p9"));

    auto forged = QCoro::waitFor(device->setDocument(QStringLiteral("businesses/owner1/sync_changes/x"),
        FieldMap{{QStringLiteral("c"), "products"}}, cloud::SetOptions::replace()));
    ASSERT_FALSE(forged.has_value());
    EXPECT_TRUE(forged.error().is(cloud::code::kPermissionDenied));
}

} // namespace
} // namespace tendaro::server
