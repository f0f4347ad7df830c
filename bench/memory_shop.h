// A benchmark shop's ledger in memory: a record store that does not sync to
// disk in a temporary folder, and an embedded cloud that is never ready. The
// builder opens the store, puts its records in, then starts the ledger.
#pragma once

#include "cloud/embedded_client.h"
#include "cloud/embedded_cloud.h"
#include "core/services/firestore_service.h"
#include "core/state/business_state.h"
#include "models/record_adapters.h"
#include "store/morv.h"

#include <QCoroTask>
#include <QTemporaryDir>

#include <memory>

namespace tendaro::bench {

// The shops' product ids: a millisecond time of 2022 plus the product's number.
inline QString shopProductId(int i)
{
    return QString::number(1650000000000LL + i);
}

struct MemoryShop
{
    // The store with the shop's boxes and the accounts' and pending writes' boxes open.
    void openStore()
    {
        store = std::make_unique<morv::MorvImpl>();
        store->init(dir.path().toStdString(), morv::MorvOptions{.durable = false, .fileSystem = nullptr});
        registerRecordAdapters(*store);
        (void)QCoro::waitFor(BusinessState::openShopBoxes(*store, std::nullopt));
        store->openBox<morv::Value>("auth");
        store->openBox<std::string>(FirestoreService::kPendingBoxName);
    }

    // The cloud client, the data service and the ledger over what the store
    // holds; true when the ledger loaded.
    bool startLedger()
    {
        backend = std::move(*cloud::EmbeddedCloud::open({}));
        client = backend->attachClient();
        FirestoreService::Dependencies deps;
        deps.cloud = client.get();
        deps.cloudReady = [] { return false; };
        deps.pendingBox = FirestoreService::pendingBoxOf(*store);
        service = std::make_unique<FirestoreService>(std::move(deps));
        ledger = std::make_unique<BusinessState>(*service, *store);
        return QCoro::waitFor(ledger->init()).has_value();
    }

    QTemporaryDir dir;
    std::unique_ptr<morv::MorvImpl> store;
    std::unique_ptr<cloud::EmbeddedCloud> backend;
    std::unique_ptr<cloud::EmbeddedClient> client;
    std::unique_ptr<FirestoreService> service;
    std::unique_ptr<BusinessState> ledger;
};

} // namespace tendaro::bench
