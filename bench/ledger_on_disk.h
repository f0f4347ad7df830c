// A shop's ledger as the app runs it: the durable record store (every box
// write synced) in a temporary folder and a signed-in embedded cloud (in
// memory, or on disk where cloudOptions says).
#pragma once

#include "cloud/embedded_client.h"
#include "cloud/embedded_cloud.h"
#include "core/services/firestore_service.h"
#include "core/state/business_state.h"
#include "models/record_adapters.h"
#include "store/morv.h"

#include <QCoroTask>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>
#include <optional>

namespace tendaro::bench {

class LedgerOnDisk
{
public:
    // Opens the store in `folder` (whatever a caller seeded there) and loads
    // the ledger for `userId`; false when the ledger did not load.
    bool open(const QString& userId)
    {
        // As the app starts: the boxes open on a worker thread while this
        // one opens the cloud.
        QFuture<void> boxes = QtConcurrent::run([this] {
            store = std::make_unique<morv::MorvImpl>();
            store->init(folder.toStdString(), morv::MorvOptions{.durable = true, .fileSystem = nullptr});
            registerRecordAdapters(*store);
            (void)QCoro::waitFor(BusinessState::openShopBoxes(*store, std::nullopt));
            store->openBox<morv::Value>("auth");
            store->openBox<std::string>(FirestoreService::kPendingBoxName);
        });
        auto opened = cloud::EmbeddedCloud::open(cloudOptions);
        boxes.waitForFinished();
        if (!opened) {
            return false;
        }
        backend = std::move(*opened);
        client = backend->attachClient();
        (void)QCoro::waitFor(client->signInWithCustomToken(backend->mintCustomToken(userId, {})));
        FirestoreService::Dependencies deps;
        deps.cloud = client.get();
        deps.cloudReady = [] { return true; };
        deps.pendingBox = FirestoreService::pendingBoxOf(*store);
        // As the app runs the embedded cloud.
        deps.cloudHostedHere = true;
        service = std::make_unique<FirestoreService>(std::move(deps));
        ledger = std::make_unique<BusinessState>(*service, *store);
        return QCoro::waitFor(ledger->init()).has_value();
    }

    // First, so that it goes last: the store closes before its folder does.
    QTemporaryDir dir;
    // Where the store lives: the temporary folder unless a caller names one.
    QString folder = dir.path();
    // The cloud in memory unless a caller names a file.
    cloud::EmbeddedCloud::Options cloudOptions;
    std::unique_ptr<morv::MorvImpl> store;
    std::unique_ptr<cloud::EmbeddedCloud> backend;
    std::unique_ptr<cloud::EmbeddedClient> client;
    std::unique_ptr<FirestoreService> service;
    std::unique_ptr<BusinessState> ledger;
};

} // namespace tendaro::bench
