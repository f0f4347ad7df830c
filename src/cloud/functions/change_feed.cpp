/*
 * Adds a row to a shop's sync_changes collection when a document in one of its followed
 * collections changes, provided the shop's syncV2 switch is on. installEmbedded hooks a writer
 * into the backend's write events; each event passes through recordAndLog to record, which tests
 * the path, reads the shop and stores the row. A failure is only logged, since the change itself
 * is already committed.
 */
#include "cloud/functions/change_feed.h"

#include "cloud/embedded_cloud.h"
#include "cloud/resource_path.h"

#include <QDebug>
#include <QVariant>

namespace tendaro::server {

using cloud::CloudResult;
using cloud::FieldMap;
using cloud::FieldValue;

namespace {

const QString kBusinesses = QStringLiteral("businesses");
const QString kFeed = QStringLiteral("sync_changes");
const QString kSwitch = QStringLiteral("syncV2");
const char* const kInstalledProperty = "tendaroChangeFeedInstalled";

QCoro::Task<> recordAndLog(std::shared_ptr<ChangeFeedWriter> writer, QString path, cloud::Timestamp at)
{
    auto recording = writer->record(path, at);
    auto result = co_await std::move(recording);
    if (!result) {
        qWarning().noquote() << QStringLiteral("changeFeed ") + path + QStringLiteral(" error: ")
                + result.error().toString();
    }
}

} // namespace

ChangeFeedWriter::ChangeFeedWriter(std::shared_ptr<AdminStore> store)
    : store_(std::move(store))
{ }

const QStringList& ChangeFeedWriter::followedCollections()
{
    static const QStringList kCollections{QStringLiteral("products"), QStringLiteral("sales"),
        QStringLiteral("customers"), QStringLiteral("expenses")};
    return kCollections;
}

QString ChangeFeedWriter::rowId(const QString& collection, const QString& id, cloud::Timestamp at)
{
    // Zero-padding to 17 digits makes ids sort by time as text: 1714557600000001 for sale "x"
    // gives "01714557600000001_sales_x".
    return QStringLiteral("%1_%2_%3").arg(at.micros, 17, 10, QLatin1Char('0')).arg(collection, id);
}

QCoro::Task<CloudResult<void>> ChangeFeedWriter::record(QString path, cloud::Timestamp commitTime)
{
    const QStringList parts = path.split(QLatin1Char('/'));
    // Only businesses/shop/collection/id passes. A feed row has four parts too, but sync_changes
    // is not followed, so writing a row does not lead to another.
    if (parts.size() != 4 || parts[0] != kBusinesses || !followedCollections().contains(parts[2])) {
        co_return CloudResult<void>{};
    }
    const QString shopPath = kBusinesses + QLatin1Char('/') + parts[1];
    auto reading = store_->get(shopPath);
    auto shop = co_await std::move(reading);
    if (!shop) {
        co_return tl::make_unexpected(shop.error());
    }
    if (!*shop) {
        co_return CloudResult<void>{};
    }
    const FieldValue* on = (*shop)->find(kSwitch);
    if (on == nullptr || !on->isBool() || !on->toBool()) {
        co_return CloudResult<void>{};
    }
    const FieldMap row{{QStringLiteral("c"), FieldValue(parts[2])},
        {QStringLiteral("id"), FieldValue(parts[3])}, {QStringLiteral("at"), FieldValue(commitTime)}};
    // The same document and commit time give the same row id, so recording a change twice replaces
    // the row and adds none.
    auto writing = store_->set(
        shopPath + QLatin1Char('/') + kFeed + QLatin1Char('/') + rowId(parts[2], parts[3], commitTime), row,
        cloud::SetOptions::replace());
    auto written = co_await std::move(writing);
    co_return written;
}

void ChangeFeedWriter::installEmbedded(cloud::EmbeddedCloud& cloud)
{
    // The mark sits on the backend itself, so a second call adds no second observer.
    if (cloud.property(kInstalledProperty).toBool()) {
        return;
    }
    cloud.setProperty(kInstalledProperty, true);
    auto writer = std::make_shared<ChangeFeedWriter>(std::make_shared<EmbeddedAdminStore>(cloud));
    // The embedded admin access completes every call before it returns, so
    // the row is committed inside the observer, right after its change.
    cloud.addWriteObserver([writer](const cloud::WriteEvent& event) {
        auto running = recordAndLog(writer, event.path, event.commitTime);
        Q_UNUSED(running);
    });
}

} // namespace tendaro::server
