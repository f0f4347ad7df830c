// BusinessState: starting and stopping the cloud listeners and data sync of
// the four large collections (the change-feed engine or live listeners), the
// wait for the cloud, and pull to refresh.

#include "core/services/firebase_init.h"
#include "core/services/firestore_service.h"
#include "core/services/firestore_sync_cloud.h"
#include "core/services/sync_engine.h"
#include "core/services/write_markers.h"
#include "core/state/books_shop.h"
#include "core/state/business_state.h"
#include "core/state/business_state_writes.h"
#include "core/state/business_sync_local.h"
#include "core/state/detached.h"
#include "core/util/clock.h"
#include "store/morv.h"

#include <QPointer>

#include <tuple>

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
    if (!_reachabilityWatch && _cloud.cloud() != nullptr) {
        // A lost link ends the hearing; a link back may find a rebuilt
        // cloud the books could not be sent to before.
        cloud::CloudApi* api = _cloud.cloud();
        _reachabilityWatch = connect(api, &cloud::CloudApi::reachabilityChanged, this, [this, api]() {
            if (api->cloudUnreachable()) {
                _stopHearing();
            } else {
                _takeRebuiltCloud();
            }
        });
    }
    _hearing = false;
    _restartDataSync = [this]() {
        _stopDataSync();
        launchDetached(
            _startDataSync(), []() {}, QStringLiteral("startDataSync"));
    };
    launchDetached(
        _startDataSync(), []() {}, QStringLiteral("startDataSync"));

    QPointer<BusinessState> self(this);
    // A listener refused (a lost session) no longer hears the cloud.
    const auto unheard = [](QPointer<BusinessState> ledger, QString what) {
        return [ledger, log = streamErrorLogger(std::move(what))](const CloudError& e) {
            log(e);
            if (ledger) {
                ledger->_stopHearing();
            }
        };
    };
    if (auto stream = _cloud.streamNotes()) {
        _notesSub = stream->listen(
            [self](const CloudDelta& delta) {
                if (self) {
                    self->_heard(delta.fromCache);
                    self->_mergeCloudNotes(delta.docs, delta.fromCache);
                }
            },
            unheard(self, QStringLiteral("notes stream error: ")));
    }
    if (auto stream = _cloud.streamSuppliers()) {
        _suppliersSub = stream->listen(
            [self](const CloudDelta& delta) {
                if (self) {
                    self->_heard(delta.fromCache);
                    self->_mergeCloudSuppliers(delta.docs, delta.fromCache);
                }
            },
            unheard(self, QStringLiteral("suppliers stream error: ")));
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
                    self->_heard(delta.fromCache);
                    self->_mergeCloudStockLosses(delta.docs, delta.fromCache);
                }
            },
            unheard(self, QStringLiteral("stock losses stream error: ")));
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

std::string hearingKey(const std::optional<QString>& shopId)
{
    return "hearing/" + shopId.value_or(QString()).toStdString();
}

} // namespace

std::optional<qint64> BusinessState::heardUntil(morv::MorvImpl& store, const std::optional<QString>& shopId)
{
    try {
        const morv::Value v = store.box<morv::Value>("auth")->get(heardUntilKey(booksShopId(store, shopId)));
        if (const auto* micros = v.getIf<std::int64_t>()) {
            return *micros;
        }
    } catch (const std::exception& e) {
        debugLog(QStringLiteral("heardUntil: ") + QString::fromUtf8(e.what()));
    }
    return std::nullopt;
}

bool BusinessState::wasHearing(morv::MorvImpl& store, const std::optional<QString>& shopId)
{
    try {
        const morv::Value v = store.box<morv::Value>("auth")->get(hearingKey(booksShopId(store, shopId)));
        return v.is<bool>() && v.as<bool>();
    } catch (const std::exception& e) {
        debugLog(QStringLiteral("hearing: ") + QString::fromUtf8(e.what()));
    }
    return false;
}

void BusinessState::_heard(bool fromCache)
{
    if (fromCache || !_listening || std::exchange(_hearing, true)) {
        return;
    }
    _hearingToNote = true;
    _noteHearing();
}

void BusinessState::_noteHearing()
{
    // Hearing now: a rebuild takes these books as the newest there are.
    // Not noted (a full disk), the rebuild goes by when they last stopped,
    // which favours the cloud: tried again at the next change.
    if (!_hearing) {
        _hearingToNote = false;
        return;
    }
    try {
        _authBox()->put(hearingKey(booksShopId(m_store, m_activeShopId)), morv::Value(true));
        _hearingToNote = false;
    } catch (const std::exception& e) {
        debugLog(QStringLiteral("hearing not noted: ") + QString::fromUtf8(e.what()));
    }
}

void BusinessState::_stopHearing()
{
    _hearingToNote = false;
    if (!std::exchange(_hearing, false)) {
        return;
    }
    // From here the books of this shop fall behind the cloud: a rebuild
    // takes the cloud's version of anything changed after now. Failed
    // writes leave the note of an earlier stop, which favours the cloud,
    // or a hearing note that only counts while someone is signed in.
    // The clock the app keeps (a cloud on this computer stamps its changes
    // by it too), so the stop compares with the cloud's update times.
    const qint64 now = Clock::current().now().time_since_epoch().count();
    const std::optional<QString> shop = booksShopId(m_store, m_activeShopId);
    try {
        _authBox()->put(heardUntilKey(shop), morv::Value(static_cast<long long>(now)));
    } catch (const std::exception& e) {
        debugLog(QStringLiteral("heardUntil not kept: ") + QString::fromUtf8(e.what()));
    }
    try {
        _authBox()->deleteKey(hearingKey(shop));
    } catch (const std::exception& e) {
        debugLog(QStringLiteral("hearing note not removed: ") + QString::fromUtf8(e.what()));
    }
}

void BusinessState::stopCloudListeners()
{
    // What the books heard is in them before they stop hearing.
    _storeUnstored();
    _stopHearing();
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
    if (!_listening || _resendingToRebuilt) {
        return;
    }
    const std::optional<QString> copy = _cloud.replacedCloudCopy();
    if (!copy) {
        return;
    }
    debugLog(QStringLiteral("The cloud was rebuilt (") + *copy
        + QStringLiteral(
            "): what the earlier copy confirmed counts as unsent; the books are compared with it"));
    // Before any delivery from the new copy: nothing goes because it lacks
    // it, and the books are taken as they are now.
    _cloud.forgetConfirmed();
    _prunedCollections.clear();
    QList<RebuiltShop> shops{RebuiltShop{m_activeShopId, booksDocuments()}};
    // Until they are compared, a delivery of the new copy's version does
    // not replace the books' (it may be the older).
    QHash<QString, QSet<QString>> held;
    for (const BooksDocument& doc : std::as_const(shops.front().docs)) {
        if (!doc.collection.isEmpty()) {
            held[doc.collection].insert(doc.id);
        }
    }
    // Nor does it bring back what this till removed.
    for (const auto& [collection, id] : _cloud.removalsOf(m_activeShopId)) {
        held[collection].insert(id);
    }
    for (auto it = held.cbegin(); it != held.cend(); ++it) {
        _cloud.holdFromCloud(it.key(), it.value());
    }
    if (_actorIsAdmin) {
        for (const QString& branch : _knownBranches()) {
            if (branch != m_activeShopId && booksShopId(m_store, branch)) {
                shops.append(RebuiltShop{branch, {}});
            }
        }
        if (booksShopId(m_store, m_activeShopId)) {
            shops.append(RebuiltShop{std::nullopt, {}});
        }
    }
    _resendingToRebuilt = true;
    launchDetached(
        _resendToRebuiltCloud(*copy, std::move(shops)), []() {}, QStringLiteral("resendToRebuiltCloud"));
}

QCoro::Task<> BusinessState::_resendToRebuiltCloud(QString copy, QList<RebuiltShop> shops)
{
    QPointer<BusinessState> self(this);
    FirestoreService& cloud = _cloud;
    morv::MorvImpl& store = m_store;
    const auto end = [self](bool done) {
        if (self) {
            self->_resendingToRebuilt = false;
            self->_cloud.releaseHeld();
            if (!done) {
                debugLog(QStringLiteral("The rebuilt cloud could not be compared with the books; "
                                        "tried again at the next start or reconnection"));
            }
        }
    };
    struct Send
    {
        std::optional<QString> shopId;
        BooksDocument doc;
        bool removal = false;
    };
    std::vector<Send> sends;
    // Of the books' records, those the new copy answered it holds (by shop
    // and collection): it confirms them as a delivery does.
    std::vector<std::tuple<std::optional<QString>, QString, QSet<QString>>> held;
    for (RebuiltShop& shop : shops) {
        if (shop.docs.isEmpty()) {
            // Another shop: read from its boxes.
            auto reading = booksDocumentsOf(cloud, store, shop.shopId);
            auto docs = co_await std::move(reading);
            if (!self) {
                co_return;
            }
            if (!docs) {
                debugLog(QStringLiteral("The books of a shop cannot be read to compare: ") + docs.error());
                continue;
            }
            shop.docs = std::move(*docs);
        }
        const qint64 heard = heardUntil(store, shop.shopId).value_or(0);
        QHash<QString, QHash<QString, qint64>> times;
        QHash<QString, QSet<QString>> shopHeld;
        // The removals this till made go as its records do: where the copy
        // holds a version no newer than what the till heard.
        QSet<QString> inBooks;
        for (const BooksDocument& doc : std::as_const(shop.docs)) {
            inBooks.insert(doc.collection + u'/' + doc.id);
        }
        QList<BooksDocument> docs = shop.docs;
        qsizetype removalsFrom = docs.size();
        for (const auto& [collection, id] : cloud.removalsOf(shop.shopId)) {
            // A seller's removal goes again under the owner's account
            // (AuthState), whoever works here now.
            if (collection == QLatin1String("sellers")) {
                continue;
            }
            if (!inBooks.contains(collection + u'/' + id)) {
                docs.append(BooksDocument{collection, id, {}});
            }
        }
        for (qsizetype i = 0; i < docs.size(); ++i) {
            const BooksDocument& doc = docs[i];
            if (doc.collection.isEmpty()) {
                continue;
            }
            if (!times.contains(doc.collection)) {
                auto reading = cloud.updateTimesOf(shop.shopId, doc.collection);
                auto read = co_await std::move(reading);
                if (!self) {
                    co_return;
                }
                if (!read) {
                    debugLog(QStringLiteral("The rebuilt cloud cannot be read: ") + read.error().toString());
                    end(false);
                    co_return;
                }
                times.insert(doc.collection, std::move(*read));
            }
            const auto changed = times[doc.collection].constFind(doc.id);
            if (i >= removalsFrom) {
                if (changed != times[doc.collection].cend() && *changed <= heard) {
                    sends.push_back(Send{shop.shopId, doc, true});
                }
                continue;
            }
            if (changed == times[doc.collection].cend() || *changed <= heard) {
                sends.push_back(Send{shop.shopId, doc});
            }
            if (changed != times[doc.collection].cend()) {
                shopHeld[doc.collection].insert(doc.id);
            }
        }
        for (auto it = shopHeld.cbegin(); it != shopHeld.cend(); ++it) {
            held.emplace_back(shop.shopId, it.key(), it.value());
        }
    }
    int sent = 0;
    {
        FirestoreService::Batch batch(cloud);
        for (Send& send : sends) {
            // A write made since is the newer.
            if (cloud.isPendingIn(send.doc.collection, send.doc.id, send.shopId)) {
                continue;
            }
            ++sent;
            WriteOptions options;
            options.shopId = send.shopId;
            options.useShopId = true;
            if (send.removal) {
                _sendCloud(cloud.deleteDoc(send.doc.collection, send.doc.id, options),
                    QStringLiteral("Firestore resend error: "));
                continue;
            }
            _sendCloud(
                cloud.setDoc(send.doc.collection, send.doc.id, write_markers::plain(send.doc.data), options),
                QStringLiteral("Firestore resend error: "));
        }
    }
    if (!cloud.lastBatchStored()) {
        // Not recorded: the next start or reconnection tries again.
        end(false);
        co_return;
    }
    // A record another till removes from it later then goes from these
    // books too, also those of a shop they open only later.
    for (const auto& [shopId, collection, ids] : held) {
        cloud.noteHeld(shopId, collection, ids);
    }
    // A seller's session compares the shop it may write; the owner's other
    // shops go, as before, where a delivery lacks them.
    cloud.recordCloudCopy(copy);
    debugLog(QStringLiteral("%1 records sent again to the rebuilt cloud").arg(sent));
    end(true);
    // The engine starts over (its place in the earlier copy's changes
    // means nothing here) and every listener hears the new copy whole: what
    // it holds newer than the books was held back until now.
    for (const char* key : kEngineKeys) {
        if (_profileBox && _profileBox->isOpen() && _profileBox->containsKey(key)) {
            _boxDelete(_profileBox, QString::fromLatin1(key));
        }
    }
    if (_listening) {
        stopCloudListeners();
        startCloudListeners();
    }
}

int BusinessState::unconfirmedRecordCount() const
{
    int count = 0;
    const auto countIn = [&](const QString& collection, const auto& list, auto idOf) {
        for (const auto& record : list) {
            const QString id = idOf(record);
            if (!_cloud.isConfirmed(collection, id) && !_cloud.isPendingIn(collection, id, _cloud.shopId())) {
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
