#pragma once
// A device for the ledger tests: a record store in a temporary folder with the
// boxes the entry point opens, a cloud data service on an embedded cloud, and
// the ledger on top. Several devices may share one cloud.

#include "cloud/embedded_client.h"
#include "cloud/embedded_cloud.h"
#include "core/services/firestore_service.h"
#include "core/state/business_state.h"
#include "models/record_adapters.h"
#include "store/morv.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QSignalSpy>
#include <QStringList>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>

namespace tendaro::test {

class TempFolder
{
public:
    TempFolder()
    {
        std::random_device seed;
        path_ = std::filesystem::temp_directory_path() / ("tendaro-ledger-" + std::to_string(seed()));
        std::filesystem::create_directories(path_);
    }
    ~TempFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline std::unique_ptr<cloud::EmbeddedCloud> memoryCloud()
{
    auto cloud = cloud::EmbeddedCloud::open(cloud::EmbeddedCloud::Options{});
    EXPECT_TRUE(cloud.has_value());
    return cloud ? std::move(*cloud) : nullptr;
}

class Device
{
public:
    static constexpr const char* kOwner = "owner-1";

    explicit Device(cloud::EmbeddedCloud& backend, const QString& uid = QString::fromLatin1(kOwner),
        std::shared_ptr<morv::FileSystem> fs = nullptr, bool cloudHostedHere = false)
        : fileSystem(std::move(fs))
        , hostedHere(cloudHostedHere)
        , backend_(backend)
    {
        openStore();
        client = backend.attachClient();
        auto signedIn = QCoro::waitFor(client->signInWithCustomToken(backend.mintCustomToken(uid, {})));
        EXPECT_TRUE(signedIn.has_value());
        FirestoreService::Dependencies deps;
        deps.cloud = client.get();
        deps.cloudReady = [] { return true; };
        deps.pendingBox = FirestoreService::pendingBoxOf(*store);
        deps.cloudHostedHere = hostedHere;
        service = std::make_unique<FirestoreService>(std::move(deps));
        ledger = std::make_unique<BusinessState>(*service, *store);
    }

    // The store as the entry point leaves it: adapters, main shop boxes,
    // "auth", "pos" and "pending_ops" open.
    void openStore()
    {
        store = std::make_unique<morv::MorvImpl>();
        store->init(folder.path(), morv::MorvOptions{.durable = false, .fileSystem = fileSystem});
        registerRecordAdapters(*store);
        EXPECT_TRUE(QCoro::waitFor(BusinessState::openShopBoxes(*store, std::nullopt)).has_value());
        store->openBox<morv::Value>("auth");
        store->openBox<morv::Value>("pos");
        store->openBox<std::string>(FirestoreService::kPendingBoxName);
    }

    std::shared_ptr<morv::Box<morv::Value>> auth() { return store->box<morv::Value>("auth"); }
    template <class E> std::shared_ptr<morv::Box<E>> box(const std::string& name)
    {
        return store->box<E>(name);
    }

    void init()
    {
        auto r = QCoro::waitFor(ledger->init());
        ASSERT_TRUE(r.has_value()) << r.error().toStdString();
    }

    // The till closes and starts again over the same folder: a new store, a
    // cloud data service reading its queue back, a new ledger.
    void restart()
    {
        ledger->stopCloudListeners();
        QCoreApplication::processEvents();
        ledger.reset();
        service.reset();
        store.reset();
        openStore();
        FirestoreService::Dependencies deps;
        deps.cloud = client.get();
        deps.cloudReady = [] { return true; };
        deps.pendingBox = FirestoreService::pendingBoxOf(*store);
        deps.cloudHostedHere = hostedHere;
        service = std::make_unique<FirestoreService>(std::move(deps));
        service->ensurePendingLoaded();
        ledger = std::make_unique<BusinessState>(*service, *store);
        init();
    }

    // Lets every cloud write started so far reach the cloud.
    void sync()
    {
        QCoreApplication::processEvents();
        EXPECT_TRUE(QCoro::waitFor(service->waitForCloudSync()));
        QCoreApplication::processEvents();
    }

    // The shop's cloud document <collection>/<id>; empty when it does not exist.
    cloud::FieldMap doc(
        const QString& collection, const QString& id, const QString& shop = QString::fromLatin1(kOwner))
    {
        auto snap = backend_.serverGet(QStringLiteral("businesses/%1/%2/%3").arg(shop, collection, id));
        return snap && snap->exists ? snap->data : cloud::FieldMap{};
    }
    bool docExists(
        const QString& collection, const QString& id, const QString& shop = QString::fromLatin1(kOwner))
    {
        auto snap = backend_.serverGet(QStringLiteral("businesses/%1/%2/%3").arg(shop, collection, id));
        return snap && snap->exists;
    }
    void serverMerge(const QString& collection, const QString& id, const cloud::FieldMap& fields,
        const QString& shop = QString::fromLatin1(kOwner))
    {
        auto r = backend_.serverSet(QStringLiteral("businesses/%1/%2/%3").arg(shop, collection, id), fields,
            cloud::SetOptions::mergeFields());
        EXPECT_TRUE(r.has_value());
    }

    bool boxFileExists(const std::string& name) const
    {
        return std::filesystem::exists(folder.path() / (name + ".morv"));
    }

    // Before the store: the boxes write through it.
    std::shared_ptr<morv::FileSystem> fileSystem;
    bool hostedHere = false;
    TempFolder folder;
    std::unique_ptr<morv::MorvImpl> store;
    std::unique_ptr<cloud::EmbeddedClient> client;
    std::unique_ptr<FirestoreService> service;
    std::unique_ptr<BusinessState> ledger;

private:
    cloud::EmbeddedCloud& backend_;
};

} // namespace tendaro::test

namespace tendaro::cloud {
inline void PrintTo(const FieldValue& v, std::ostream* os)
{
    *os << v.debugText().toStdString();
}
inline void PrintTo(const FieldMap& m, std::ostream* os)
{
    *os << FieldValue(m).debugText().toStdString();
}
} // namespace tendaro::cloud

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE
