#pragma once
// The app started on a folder with its embedded cloud on disk, as a till
// runs it: started, stopped and started again over the same folder, with
// the cloud folder copied or put back in between.

#include "app/app_services.h"
#include "cloud/cloud_api.h"
#include "cloud/embedded_cloud.h"
#include "core/services/firebase_init.h"
#include "core/services/firestore_service.h"
#include "core/state/auth_state.h"
#include "core/state/business_state.h"
#include "event_loop.h"
#include "models/date_time.h"
#include "models/product.h"
#include "store/morv.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tendaro::test {

using cloud::EmbeddedCloud;

inline const QString kTillOwnerUid = QStringLiteral("uid-owner");

// The app started on a folder with its cloud on disk, as the till runs.
struct Till
{
    // `cloudReached`: whether the cloud answers at start (a linked till
    // whose main till is off does not).
    explicit Till(const QString& folder, std::function<void(EmbeddedCloud&)> onCloudOpened = {},
        std::shared_ptr<morv::FileSystem> fileSystem = nullptr, bool cloudReached = true)
    {
        services = std::make_unique<AppServices>(store);
        AppServices::Options options;
        options.appFolder = folder;
        options.onCloudOpened = std::move(onCloudOpened);
        options.fileSystem = std::move(fileSystem);
        const auto result = QCoro::waitFor(services->start(options));
        started = result.has_value();
        EXPECT_TRUE(started) << (result ? std::string() : result.error().toStdString());
        if (started) {
            EXPECT_EQ(QCoro::waitFor(FirebaseInit::ensureReady()), cloudReached);
        }
    }
    ~Till()
    {
        if (started) {
            business()->stopCloudListeners();
            settle();
        }
        FirebaseInit::resetForTesting();
        services.reset();
    }
    BusinessState* business() const { return services->business(); }
    AuthState* auth() const { return services->auth(); }
    EmbeddedCloud& cloud() const { return *services->embeddedCloud(); }

    // The owner signed in to the cloud and registered on the device, with
    // the ledger listening.
    void registerOwner()
    {
        const auto signedIn = QCoro::waitFor(
            services->cloud()->signInWithCustomToken(cloud().mintCustomToken(kTillOwnerUid, {})));
        ASSERT_TRUE(signedIn.has_value()) << signedIn.error().toString().toStdString();
        QCoro::waitFor(auth()->registerAdmin(QStringLiteral("Mama Neema"), QStringLiteral("0712345678"),
            QStringLiteral("1234"), kTillOwnerUid));
        ASSERT_TRUE(auth()->isAdmin());
        business()->startCloudListeners();
    }
    void sync()
    {
        settle();
        EXPECT_TRUE(QCoro::waitFor(services->firestore()->waitForCloudSync()));
        settle();
    }

    void addGoods(const QString& id, const QString& name, qint64 stock)
    {
        Product p;
        p.id = id;
        p.name = name;
        p.category = QStringLiteral("Vyakula");
        p.unit = QStringLiteral("PCS");
        p.stock = stock;
        p.buyingPrice = 800;
        p.sellingPrice = 1000;
        p.trackStock = true;
        business()->addProduct(p);
        ASSERT_FALSE(business()->lastWriteFailed());
    }
    std::shared_ptr<Product> product(const QString& id) const
    {
        for (const auto& p : business()->products()) {
            if (p->id == id) {
                return p;
            }
        }
        return nullptr;
    }
    // The order number of a new sale of `quantity` of the product.
    QString sell(const QString& productId, qint64 quantity)
    {
        const auto p = product(productId);
        EXPECT_NE(p, nullptr);
        if (!p
            || !business()->recordOrder(std::nullopt, std::nullopt, DateTime::now(), 0,
                {OrderItem{p, quantity}}, std::nullopt, true, QStringLiteral("cash"),
                QStringLiteral("Admin"))) {
            return {};
        }
        return business()->lastRecordedSale()->orderNumber;
    }
    QStringList saleIds() const
    {
        QStringList out;
        for (const auto& s : business()->salesHistory()) {
            out << s->orderNumber;
        }
        out.sort();
        return out;
    }

    // The shop's cloud document, if it exists.
    std::optional<tendaro::cloud::FieldMap> doc(const QString& collection, const QString& id) const
    {
        auto snap = services->embeddedCloud()->serverGet(
            QStringLiteral("businesses/%1/%2/%3").arg(owner, collection, id));
        return snap ? std::optional(snap->data) : std::nullopt;
    }
    QStringList cloudSaleIds() const
    {
        auto docs
            = cloud().serverQuery(tendaro::cloud::Query(QStringLiteral("businesses/%1/sales").arg(owner)));
        QStringList out;
        for (const auto& d : docs.value_or(QList<tendaro::cloud::DocumentSnapshot>{})) {
            out << d.id;
        }
        out.sort();
        return out;
    }

    morv::MorvImpl store;
    std::unique_ptr<AppServices> services;
    bool started = false;
    // The shop whose documents doc() and cloudSaleIds() read.
    QString owner = kTillOwnerUid;
};

// The folder of the cloud database of the app folder.
inline QString cloudFolder(const QTemporaryDir& folder)
{
    return QFileInfo(EmbeddedCloud::defaultDatabasePath(folder.path())).absolutePath();
}

// Copies every file of one folder into another (emptied first).
inline void copyFolder(const QString& from, const QString& to)
{
    QDir(to).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(to));
    for (const QString& name : QDir(from).entryList(QDir::Files)) {
        ASSERT_TRUE(QFile::copy(from + QLatin1Char('/') + name, to + QLatin1Char('/') + name))
            << name.toStdString();
    }
}

// Puts `to` back as a copy of `from`, every file and folder of it, as a
// backup of a till's whole data folder is put back.
inline void copyTree(const QString& from, const QString& to)
{
    QDir(to).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(to));
    for (const QFileInfo& entry : QDir(from).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString target = to + QLatin1Char('/') + entry.fileName();
        if (entry.isDir()) {
            copyTree(entry.filePath(), target);
        } else {
            ASSERT_TRUE(QFile::copy(entry.filePath(), target)) << entry.filePath().toStdString();
        }
    }
}

} // namespace tendaro::test
