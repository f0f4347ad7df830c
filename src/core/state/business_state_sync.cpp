// BusinessState: starting and stopping the cloud listeners and data sync of
// the four large collections (the change-feed engine or live listeners), the
// wait for the cloud, and pull to refresh.

#include "core/services/firebase_init.h"
#include "core/services/firestore_service.h"
#include "core/services/firestore_sync_cloud.h"
#include "core/services/sync_engine.h"
#include "core/state/business_state.h"
#include "core/state/business_state_writes.h"
#include "core/state/business_sync_local.h"
#include "core/state/detached.h"
#include "store/morv.h"

#include <QPointer>

#include <chrono>

namespace tendaro {

using cloud::CloudError;
using cloud::CloudResult;
using cloud::FieldMap;

namespace {

const QString kSyncFlag = QStringLiteral("syncV2");
// The bookkeeping that makes a later engine start download the shop again.
const char* const kEngineKeys[] = {"sync_cursor", "sync_boot", "sync_boot_done", "sync_boot_after"};

auto streamErrorLogger(QString what)
{
    return [what = std::move(what)](const CloudError& e) { debugLog(what + e.toString()); };
}

} // namespace

// ---- start ------------------------------------------------------------------------------------

void BusinessState::startCloudListeners()
{
    if (_listening) {
        return;
    }
    if (!_cloud.canStream()) {
        _waitForCloudThenStart();
        return;
    }
    if (!_cloudCopyWatch) {
        _cloudCopyWatch
            = connect(&_cloud, &FirestoreService::cloudCopyChanged, this, &BusinessState::_takeRebuiltCloud);
    }
    _restartDataSync = [this]() {
        _stopDataSync();
        launchDetached(
            _startDataSync(), []() {}, QStringLiteral("startDataSync"));
    };
    launchDetached(
        _startDataSync(), []() {}, QStringLiteral("startDataSync"));

    QPointer<BusinessState> self(this);
    if (auto stream = _cloud.streamNotes()) {
        _notesSub = stream->listen(
            [self](const CloudDelta& delta) {
                if (self) {
                    self->_mergeCloudNotes(delta.docs, delta.fromCache);
                }
            },
            streamErrorLogger(QStringLiteral("notes stream error: ")));
    }
    if (auto stream = _cloud.streamSuppliers()) {
        _suppliersSub = stream->listen(
            [self](const CloudDelta& delta) {
                if (self) {
                    self->_mergeCloudSuppliers(delta.docs, delta.fromCache);
                }
            },
            streamErrorLogger(QStringLiteral("suppliers stream error: ")));
    }
    if (auto stream = _cloud.streamActivity()) {
        _activitySub = stream->listen(
            [self](const QList<FieldMap>& docs) {
                if (self) {
                    self->m_activityLog = docs;
                    self->_notify();
                }
            },
            streamErrorLogger(QStringLiteral("activity stream error: ")));
    }
    if (auto stream = _cloud.streamStockLosses()) {
        _lossesSub = stream->listen(
            [self](const CloudDelta& delta) {
                if (self) {
                    self->_mergeCloudStockLosses(delta.docs, delta.fromCache);
                }
            },
            streamErrorLogger(QStringLiteral("stock losses stream error: ")));
    }
    if (auto stream = _cloud.streamProfile()) {
        _profileSub = stream->listen(
            [self](const std::optional<FieldMap>& data) {
                if (self) {
                    self->_mergeCloudProfile(data);
                }
            },
            streamErrorLogger(QStringLiteral("profile stream error: ")));
    }

    _listening = true;
    _waitingForCloud = false;
    debugLog(QStringLiteral("v11: Realtime cloud listeners started"));
    // The copy may have been told before the listeners started.
    _takeRebuiltCloud();
    launchDetached(
        _cloud.flushPending(), []() {}, QStringLiteral("flushPending (listeners start)"));
    launchDetached(
        uploadPendingImages(), []() {}, QStringLiteral("uploadPendingImages"));
}

QCoro::Task<> BusinessState::uploadPendingImages()
{
    co_return;
}

// ---- waiting for the cloud ---------------------------------------------------------------------

void BusinessState::_waitForCloudThenStart()
{
    if (_waitingForCloud) {
        return;
    }
    _waitingForCloud = true;
    debugLog(QStringLiteral("v27: cloud bado haiko tayari — listeners zitaanza zenyewe"));
    launchDetached(
        _cloudWaitLoop(), []() {}, QStringLiteral("waitForCloud"));
}

QCoro::Task<> BusinessState::_cloudWaitLoop()
{
    QPointer<BusinessState> self(this);
    while (self && self->_waitingForCloud && !FirebaseInit::ready()) {
        auto step = FirebaseInit::ensureReady(kCloudWaitStep);
        co_await std::move(step);
    }
    if (!self || !self->_waitingForCloud) {
        co_return;
    }
    self->_cloudWait.cancel();
    cloud::CloudApi* api = self->_cloud.cloud();
    if (api == nullptr) {
        co_return;
    }
    // Each sign-in while still waiting starts the listeners; once they run,
    // later events change nothing.
    self->_cloudWait = api->onAuthStateChanged([self](const std::optional<cloud::CloudUser>& user) {
        if (self && user && !self->_listening && self->_waitingForCloud) {
            self->startCloudListeners();
        }
    });
}

// ---- data sync ---------------------------------------------------------------------------------

QCoro::Task<> BusinessState::_startDataSync()
{
    const quint64 startNumber = ++_syncGeneration;
    QPointer<BusinessState> self(this);
    std::optional<bool> flag;
    {
        const morv::Value stored = _profileBox ? _profileBox->get(kSyncFlag.toStdString()) : morv::Value();
        if (const auto* b = stored.getIf<bool>()) {
            flag = *b;
        }
    }
    if (!flag) {
        auto reading = _cloud.fetchBusinessDoc();
        auto bounded = sync::withDeadline(std::move(reading), kSyncFlagTimeout, &Clock::current(),
            QStringLiteral("The shop document read"));
        auto doc = co_await std::move(bounded);
        if (!self || self->_syncGeneration != startNumber) {
            co_return;
        }
        if (!doc) {
            debugLog(QStringLiteral("syncV2 flag: ") + doc.error().toString());
        } else if (*doc) {
            const cloud::FieldValue* v = (*doc)->find(kSyncFlag);
            flag = v != nullptr && v->isBool() && v->toBool();
            _boxPutChanged(_profileBox, kSyncFlag, morv::Value(*flag));
        }
        if (_syncGeneration != startNumber) {
            co_return;
        }
    }
    if (!flag.value_or(false) || _engineFailed) {
        for (const char* key : kEngineKeys) {
            if (_profileBox && _profileBox->isOpen() && _profileBox->containsKey(key)) {
                _boxDelete(_profileBox, QString::fromLatin1(key));
            }
        }
        _startLegacyListeners();
        co_return;
    }
    _startEngine(startNumber);
}

void BusinessState::_startLegacyListeners()
{
    QPointer<BusinessState> self(this);
    const auto start = [&](const QString& collection, cloud::Subscription& sub,
                           void (BusinessState::*merge)(const CloudDelta&)) {
        auto stream = _cloud.streamDelta(collection);
        if (!stream) {
            return;
        }
        sub = stream->listen(
            [self, collection, merge](const CloudDelta& delta) {
                if (self) {
                    self->_mergeInTurn(collection, merge, delta);
                }
            },
            streamErrorLogger(collection + QStringLiteral(" stream error: ")));
    };
    start(QStringLiteral("products"), _productsSub, &BusinessState::_mergeCloudProducts);
    start(QStringLiteral("sales"), _salesSub, &BusinessState::_mergeCloudSales);
    start(QStringLiteral("customers"), _customersSub, &BusinessState::_mergeCloudCustomers);
    start(QStringLiteral("expenses"), _expensesSub, &BusinessState::_mergeCloudExpenses);
}

void BusinessState::_startEngine(quint64 startNumber)
{
    const std::optional<DocumentRef> ref = _cloud.refForShop(_cloud.shopId());
    if (!ref) {
        return;
    }
    QPointer<BusinessState> self(this);
    auto cloudSide = std::make_shared<FirestoreSyncCloud>(_cloud.cloud(), ref->path);
    auto localSide = std::make_shared<BusinessSyncLocal>(*this);
    _engine = std::make_unique<SyncEngine>(
        cloudSide, localSide,
        [self, startNumber](bool busy) {
            if (!self || self->_syncGeneration != startNumber) {
                return;
            }
            self->_bootstrapping = busy;
            self->_notify();
        },
        [self, startNumber](const CloudError&) {
            if (!self || self->_syncGeneration != startNumber) {
                return;
            }
            self->_engineFailed = true;
            if (self->_restartDataSync) {
                self->_restartDataSync();
            }
        },
        kSyncRetryInterval, &Clock::current());
    _engine->start();
}

void BusinessState::_stopDataSync()
{
    ++_syncGeneration;
    if (_engine) {
        _engine->stop();
        _engine.reset();
    }
    _bootstrapping = false;
    _productsSub.cancel();
    _salesSub.cancel();
    _customersSub.cancel();
    _expensesSub.cancel();
    _forgetMergeState();
}

// ---- stop ----------------------------------------------------------------------------------------

namespace {

std::string heardUntilKey(const std::optional<QString>& shopId)
{
    return "heardUntil/" + shopId.value_or(QString()).toStdString();
}

} // namespace

std::optional<qint64> BusinessState::heardUntil(morv::MorvImpl& store, const std::optional<QString>& shopId)
{
    try {
        const morv::Value v = store.box<morv::Value>("auth")->get(heardUntilKey(shopId));
        if (const auto* micros = v.getIf<std::int64_t>()) {
            return *micros;
        }
    } catch (const std::exception& e) {
        debugLog(QStringLiteral("heardUntil: ") + QString::fromUtf8(e.what()));
    }
    return std::nullopt;
}

void BusinessState::stopCloudListeners()
{
    if (_listening) {
        // From here the books of this shop fall behind the cloud: a rebuild
        // takes the copy's version of anything changed after now. Only a
        // note: a failed write leaves an earlier one, which favours the copy.
        using namespace std::chrono;
        const qint64 now = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
        try {
            _authBox()->put(heardUntilKey(m_activeShopId), morv::Value(static_cast<long long>(now)));
        } catch (const std::exception& e) {
            debugLog(
                QStringLiteral("stopCloudListeners: heardUntil not kept: ") + QString::fromUtf8(e.what()));
        }
    }
    _waitingForCloud = false;
    _cloudWait.cancel();
    _stopDataSync();
    _engineFailed = false;
    _suppliersSub.cancel();
    _profileSub.cancel();
    _notesSub.cancel();
    _lossesSub.cancel();
    _activitySub.cancel();
    _listening = false;
}

// ---- pull to refresh -------------------------------------------------------------------------

QCoro::Task<bool> BusinessState::syncNow()
{
    QPointer<BusinessState> self(this);
    if (!_cloud.canStream()) {
        debugLog(QStringLiteral("syncNow: no cloud session"));
        co_return false;
    }
    auto flushing = _cloud.flushPending();
    co_await std::move(flushing);
    if (!self) {
        co_return false;
    }
    if (const int left = _cloud.pendingCount(); left > 0) {
        debugLog(QStringLiteral("syncNow: %1 writes still queued").arg(left));
        co_return false;
    }
    CloudResult<void> pass;
    if (_engine) {
        auto passing = _engine->syncNow();
        auto bounded = sync::withDeadline(
            std::move(passing), kSyncNowTimeout, &Clock::current(), QStringLiteral("The sync pass"));
        pass = co_await std::move(bounded);
    } else if (_cloud.refForShop(_cloud.shopId())) {
        auto reading = _cloud.fetchBusinessDoc();
        auto bounded = sync::withDeadline(
            std::move(reading), kSyncNowTimeout, &Clock::current(), QStringLiteral("The shop document read"));
        auto doc = co_await std::move(bounded);
        if (!doc) {
            pass = tl::make_unexpected(doc.error());
        }
    }
    if (!pass) {
        debugLog(QStringLiteral("syncNow: ") + pass.error().toString());
        co_return false;
    }
    co_return true;
}

// ---- what the cloud never confirmed ---------------------------------------------------------

void BusinessState::_takeRebuiltCloud()
{
    if (!_listening) {
        return;
    }
    const std::optional<QString> copy = _cloud.replacedCloudCopy();
    if (!copy) {
        return;
    }
    debugLog(QStringLiteral("The cloud was rebuilt (") + *copy
        + QStringLiteral("): what the earlier copy confirmed counts as unsent; the books are sent again"));
    int sent = 0;
    {
        FirestoreService::Batch batch(_cloud);
        _cloud.forgetConfirmed();
        const auto resend = [&](const QString& collection, const auto& list, auto idOf) {
            for (const auto& record : list) {
                const QString id = idOf(record);
                if (_cloud.isPending(collection, id)) {
                    continue;
                }
                ++sent;
                _sendCloud(_cloud.setDoc(collection, id, _fullDocOf(*record)),
                    QStringLiteral("Firestore resend error: "));
            }
        };
        const auto byId = [](const auto& r) { return r->id; };
        resend(QStringLiteral("products"), m_products, byId);
        resend(QStringLiteral("sales"), m_salesHistory, [](const auto& r) { return r->orderNumber; });
        resend(QStringLiteral("customers"), m_customers, byId);
        resend(QStringLiteral("expenses"), m_expenses, byId);
        resend(QStringLiteral("suppliers"), m_suppliers, byId);
        resend(QStringLiteral("notes"), _notes, byId);
        for (const StockLoss& loss : std::as_const(m_stockLosses)) {
            if (!_cloud.isPending(QStringLiteral("stock_losses"), loss.id)) {
                ++sent;
                _sendCloud(_cloud.setDoc(QStringLiteral("stock_losses"), loss.id, _fullDocOf(loss)),
                    QStringLiteral("Firestore resend error: "));
            }
        }
    }
    if (!_cloud.lastBatchStored()) {
        // Not recorded: the next word from the cloud tries again.
        debugLog(QStringLiteral("The books could not be queued for the rebuilt cloud; tried again later"));
        return;
    }
    _cloud.recordCloudCopy(*copy);
    debugLog(QStringLiteral("%1 records sent again to the rebuilt cloud").arg(sent));
    // The next deliveries are compared with the books whole, and the engine
    // starts over: its place in the earlier copy's changes means nothing here.
    _prunedCollections.clear();
    if (_engine) {
        for (const char* key : kEngineKeys) {
            if (_profileBox && _profileBox->isOpen() && _profileBox->containsKey(key)) {
                _boxDelete(_profileBox, QString::fromLatin1(key));
            }
        }
        if (_restartDataSync) {
            _restartDataSync();
        }
    }
}

int BusinessState::unconfirmedRecordCount() const
{
    int count = 0;
    const auto countIn = [&](const QString& collection, const auto& list, auto idOf) {
        for (const auto& record : list) {
            const QString id = idOf(record);
            if (!_cloud.isConfirmed(collection, id) && !_cloud.isPending(collection, id)) {
                ++count;
            }
        }
    };
    const auto byId = [](const auto& r) { return r->id; };
    countIn(QStringLiteral("products"), m_products, byId);
    countIn(QStringLiteral("sales"), m_salesHistory, [](const auto& r) { return r->orderNumber; });
    countIn(QStringLiteral("customers"), m_customers, byId);
    countIn(QStringLiteral("expenses"), m_expenses, byId);
    countIn(QStringLiteral("suppliers"), m_suppliers, byId);
    countIn(QStringLiteral("notes"), _notes, byId);
    countIn(QStringLiteral("stock_losses"), m_stockLosses, [](const StockLoss& r) { return r.id; });
    return count;
}

} // namespace tendaro
