#pragma once
// The sync engine's cloud side over the cloud database, for one shop. Every
// read goes to the server and is bounded in time: 60 seconds for listings,
// counts, feed reads and each run of document reads, 10 seconds for the
// wait that the device's writes are confirmed.

#include "cloud/cloud_api.h"
#include "core/services/sync_cloud.h"
#include "core/util/clock.h"

#include <QPointer>

namespace tendaro {

class FirestoreSyncCloud final : public SyncCloud
{
public:
    static constexpr int kPageSize = 500;
    static constexpr int kReadRun = 20;
    static constexpr Millis kReadTimeout{60000};
    static constexpr Millis kDrainTimeout{10000};

    // shopPath: "businesses/<shop>". The cloud is not owned; calls fail with
    // "unavailable" once it is gone. clock nullptr: Clock::current().
    FirestoreSyncCloud(cloud::CloudApi* api, QString shopPath, Clock* clock = nullptr);

    const QString& shopPath() const { return shop_; }

    QCoro::Task<cloud::CloudResult<SyncPage>> page(
        QString collection, std::optional<cloud::FieldList> after, bool byId) override;
    QCoro::Task<cloud::CloudResult<qint64>> count(QString collection) override;
    QCoro::Task<bool> drained() override;
    QCoro::Task<cloud::CloudResult<qint64>> latestChange() override;
    cloud::Subscription watchChanges(qint64 since, ChangeHandler onChange, ErrorHandler onError) override;
    QCoro::Task<cloud::CloudResult<QList<SyncChange>>> fetchChanges(qint64 since) override;
    QCoro::Task<cloud::CloudResult<QHash<QString, cloud::FieldMap>>> getDocs(
        QString collection, QStringList ids) override;

    // Whether a listing of the collection is ordered by "date" (newest first).
    static bool isDated(const QString& collection, bool byId);

private:
    QString collectionPath(const QString& collection) const;
    QString feedPath() const;
    QCoro::Task<cloud::CloudResult<cloud::QuerySnapshot>> query(cloud::Query query, QString what);

    QPointer<cloud::CloudApi> api_;
    QString shop_;
    Clock* clock_;
};

} // namespace tendaro
