#pragma once
// The cloud data service: the one object through which the app reads and
// writes the shop's cloud documents and asks about the cloud sign-in. It
// knows the active shop, builds every document path, gates every operation
// on the cloud being ready and a user being signed in, and keeps every write
// in the pending-write queue (the device-wide text box "pending_ops") until
// the cloud has confirmed it.
//
// Write path. A write is stored in the pending-write queue first
// (PendingWriteQueue: persisting, ordering, the "#next" slot, confirming and
// dead-lettering), then sent when the gate is open; it leaves the queue only
// when the cloud confirms it. Refused entries are retried once after the
// next sign-in. The service does the sending, with a time-out per send.
//
// Markers. A top-level field value {"__op": "inc", "v": n} stands for a
// server-side increment and {"__op": "union", "v": [...]} for an array
// union (write_markers.h); they fold together while they wait (mergeData).
//
// Everything runs on the UI thread. Operations that talk to the cloud are
// tasks; failures come back as values, never as exceptions.

#include "cloud/cloud_api.h"
#include "cloud/cloud_error.h"
#include "cloud/field_value.h"
#include "cloud/subscription.h"
#include "core/services/pending_write_queue.h"
#include "core/services/shared_promise.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace morv {
class MorvImpl;
template <class E> class Box;
} // namespace morv

namespace tendaro {

class Clock;
class DateTime;

// One delivery of record documents of one collection to the ledger's merges.
struct CloudDelta
{
    // Every document of the delivery, in delivery order (the document id is
    // not added: each record document carries its own id field).
    QList<cloud::FieldMap> docs;
    // The documents added or modified by the delivery, in its order.
    QList<cloud::FieldMap> changed;
    // The delivery reported at least one removed document.
    bool hasRemovals = false;
    // False from streamDelta; true when the sync engine's local side builds
    // a delivery from a page (docs and changed are then the same list).
    bool partial = false;
    // Answered from the device's cache, not by the cloud: it says what the
    // cache holds, not what the cloud lacks, so it may add and update
    // records but never removes one.
    bool fromCache = false;
};

// A live listener that has not been started yet. listen() starts it; the
// returned subscription ends it (dropping it ends it too). Data and errors
// arrive on the UI thread; after an error no more events come.
template <class T> class CloudStream
{
public:
    using DataHandler = std::function<void(const T&)>;
    using ErrorHandler = std::function<void(const cloud::CloudError&)>;
    using Starter = std::function<cloud::Subscription(DataHandler, ErrorHandler)>;

    explicit CloudStream(Starter start)
        : start_(std::move(start))
    { }

    cloud::Subscription listen(DataHandler onData, ErrorHandler onError = {}) const
    {
        return start_(std::move(onData), std::move(onError));
    }

private:
    Starter start_;
};

// The cloud path of a shop's document, as the gate hands it out.
struct DocumentRef
{
    QString shopId;
    // "businesses/<shop>"
    QString path;

    // "businesses/<shop>/<collection>"
    QString collectionPath(const QString& collection) const;
    // "businesses/<shop>/<collection>/<id>"
    QString documentPath(const QString& collection, const QString& id) const;
};

namespace firestore_detail {
// A document id or collection name that stays one path segment: not empty,
// no "/", not "." or "..", not reserved ("__x__").
bool isPathSegment(const QString& s);
} // namespace firestore_detail

// Options of the write path.
struct WriteOptions
{
    // false: the write bypasses the queue: sent once when the gate is open,
    // its failure reported and nothing kept.
    bool queueOnFail = true;
    // The shop to write to when useShopId is set (absent = the main shop);
    // otherwise the active shop.
    std::optional<QString> shopId;
    bool useShopId = false;
};

class FirestoreService : public QObject, private PendingWriteQueue::Sender
{
    Q_OBJECT
public:
    using PendingBox = PendingWriteQueue::Box;
    using PendingBoxProvider = PendingWriteQueue::BoxProvider;

    struct Dependencies
    {
        // The device's cloud (not owned; must outlive the service). Required.
        cloud::CloudApi* cloud = nullptr;
        // Whether the cloud app is up; empty means FirebaseInit::ready.
        std::function<bool()> cloudReady;
        // The open box "pending_ops", or nullptr while it is not open; empty
        // means the queue lives in memory only.
        PendingBoxProvider pendingBox;
        // Time for ISO texts and time-outs; nullptr means Clock::current().
        Clock* clock = nullptr;
        // A send with no reply by then counts as a transient failure (the
        // entry stays queued and is sent again, with the same write id).
        std::chrono::milliseconds sendTimeout{30000};
        // The cloud lives in this process and keeps its data beside the
        // books (the embedded backend): it cannot have changed while the
        // app was not running, so an older copy of it (restored, or rolled
        // back by a power cut) never removes records from the books.
        bool cloudHostedHere = false;
        // The books' naming of a shop: none for the main shop of the owner
        // whose books the device holds (a seller of it names it by its id).
        // The marks of what the cloud confirmed and removed follow it; empty:
        // a shop is named as the writes and deliveries name it.
        std::function<std::optional<QString>(const std::optional<QString>&)> booksShop;
    };

    static constexpr const char* kPendingBoxName = "pending_ops";
    // Above this many entries every flush logs a warning with the count.
    static constexpr int kQueueWarningSize = 500;
    static constexpr std::chrono::milliseconds kCloudSyncTimeout{20000};

    // A provider of the store's "pending_ops" box when it is open (the store
    // must outlive the service).
    static PendingBoxProvider pendingBoxOf(morv::MorvImpl& store);

    explicit FirestoreService(Dependencies deps, QObject* parent = nullptr);
    ~FirestoreService() override;

    // The process-wide service that the app's start-up installs (not owned);
    // nullptr until then. Tests build their own instances.
    static FirestoreService* instance();
    static void setInstance(FirestoreService* service);

    cloud::CloudApi* cloud() const { return cloud_; }
    // Whether the cloud lives in this process (the embedded backend of the
    // till that hosts it): its functions judge every PIN typed here.
    bool cloudHostedHere() const { return deps_.cloudHostedHere; }

    // ---- active shop and gate --------------------------------------------------
    // The active shop; absent means the main shop.
    const std::optional<QString>& shopId() const { return shopId_; }
    // An empty or absent id selects the main shop.
    void setActiveShop(std::optional<QString> id);
    // The signed-in cloud user's id.
    std::optional<QString> ownerUid() const;
    bool isSignedIn() const;
    // shopId(), else ownerUid().
    std::optional<QString> businessId() const;
    // businesses/<shop> when the cloud is ready, a user is signed in and the
    // shop (the given one, else the signed-in uid) is known; else absent.
    std::optional<DocumentRef> refForShop(const std::optional<QString>& shopId) const;
    // refForShop(shopId()) is present.
    bool canStream() const;

    // ---- write path --------------------------------------------------------------
    // Merge-writes the map into <collection>/<id> of the shop (the shop
    // document itself when collection is absent). The write is queued first;
    // with the gate closed the task then ends without a failure. Otherwise it
    // completes with the cloud's answer for the send it started (a refusal or
    // a transient failure reaches the caller; the entry stays queued either
    // way). Callers may drop the task: the write goes on.
    QCoro::Task<cloud::CloudResult<void>> setDoc(
        std::optional<QString> collection, QString id, cloud::FieldMap data, WriteOptions options = {});
    // The same for a delete of <collection>/<id>.
    QCoro::Task<cloud::CloudResult<void>> deleteDoc(
        QString collection, QString id, WriteOptions options = {});

    // The marker maps. (The array union cannot be called "union" in C++.)
    static cloud::FieldValue inc(qint64 n);
    static cloud::FieldValue inc(double n);
    template <typename T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool>) static cloud::FieldValue inc(T n)
    {
        return inc(static_cast<qint64>(n));
    }
    static cloud::FieldValue unionOf(cloud::FieldList elements);
    static bool isIncMarker(const cloud::FieldValue& v);
    static bool isUnionMarker(const cloud::FieldValue& v);

    // Collects the queue entries of every write started while it lives into
    // one box write, made when it ends; their sends start after that. Each
    // write's task still completes with its own send's answer, as outside a
    // batch. Use one per ledger operation. Nests: the outermost one writes.
    class Batch
    {
    public:
        explicit Batch(FirestoreService& service);
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

        // Takes back every write queued since the outermost batch began
        // (the operation could not store its records on the device):
        // nothing of them is stored or sent. Their tasks end as if queued.
        // Does nothing once the batch has ended.
        void abandon();
        // Ends the batch now. False when it was the outermost one and its
        // queue entries could not be stored: they were then taken back as
        // abandon() takes them back, nothing of them was sent, and their
        // tasks end with "resource-exhausted".
        bool end();

    private:
        FirestoreService* service_;
        bool ended_ = false;
    };
    // Whether the last outermost batch stored its queue entries (on a full
    // disk they are taken back; see Batch::end).
    bool lastBatchStored() const;
    // Whether queued writes wait in memory for a box write the disk refused.
    bool hasUnstoredWrites() const;

    // ---- the shop's records --------------------------------------------------------
    // Each is one setDoc / deleteDoc on the active shop. A map whose id field
    // ("id"; "orderNumber" for a sale) is missing or not text fails at once
    // with "invalid-argument", before anything is queued. A sale's
    // "orderNumber" and an activity entry's "id" may be numbers (written as
    // their text).
    QCoro::Task<cloud::CloudResult<void>> saveProduct(cloud::FieldMap data);
    // saveProduct for a caller that waits for no outcome (an import of
    // thousands): queued without a task to await; an invalid id is logged.
    void queueProduct(cloud::FieldMap data);
    QCoro::Task<cloud::CloudResult<void>> saveSale(cloud::FieldMap data);
    QCoro::Task<cloud::CloudResult<void>> saveCustomer(cloud::FieldMap data);
    QCoro::Task<cloud::CloudResult<void>> saveExpense(cloud::FieldMap data);
    QCoro::Task<cloud::CloudResult<void>> saveSupplier(cloud::FieldMap data);
    QCoro::Task<cloud::CloudResult<void>> saveNote(cloud::FieldMap data);
    QCoro::Task<cloud::CloudResult<void>> saveStockLoss(cloud::FieldMap data);
    QCoro::Task<cloud::CloudResult<void>> saveActivity(cloud::FieldMap data);
    QCoro::Task<cloud::CloudResult<void>> saveSeller(cloud::FieldMap data);
    QCoro::Task<cloud::CloudResult<void>> deleteProduct(QString id);
    QCoro::Task<cloud::CloudResult<void>> deleteSale(QString id);
    QCoro::Task<cloud::CloudResult<void>> deleteCustomer(QString id);
    QCoro::Task<cloud::CloudResult<void>> deleteExpense(QString id);
    QCoro::Task<cloud::CloudResult<void>> deleteSupplier(QString id);
    QCoro::Task<cloud::CloudResult<void>> deleteNote(QString id);
    QCoro::Task<cloud::CloudResult<void>> deleteStockLoss(QString id);
    QCoro::Task<cloud::CloudResult<void>> deleteSeller(QString id);

    // ---- shop document and phone lookup ------------------------------------------
    // Merge-writes into the active shop's document (queue id businessId(), or
    // "_" when that is absent).
    QCoro::Task<cloud::CloudResult<void>> saveProfile(cloud::FieldMap data);
    // Merge-writes into businesses/<signed-in uid> whatever shop is active
    // (queue id the uid or "_"; queued for the main shop).
    QCoro::Task<cloud::CloudResult<void>> saveMainProfile(cloud::FieldMap data);
    // With the cloud ready and a user signed in, writes
    // business_lookup/<normalizePhone(phone)> whole; failures are logged only.
    // Never queued.
    QCoro::Task<void> registerBusinessPhone(QString phone);
    // With the cloud ready, merges "isActive" and "updatedAt" (and, when
    // active, "failedAttempts" = 0 and "lockedUntil" = null) into the seller's
    // document; does nothing otherwise. Never queued; failures reach the caller.
    QCoro::Task<cloud::CloudResult<void>> setSellerActiveStatus(
        QString shopId, QString sellerId, bool active);
    // The national digits of a Tanzanian number: trimmed; blanks, "-", "("
    // and ")" removed; then one leading "+", a leading "255" and a leading "0"
    // dropped, in that order.
    static QString normalizePhone(const QString& phone);

    // ---- live streams (absent while canStream() is false) --------------------------
    // Each stays on the shop that is active when it is made.
    // The shop document; nullopt while it does not exist.
    std::optional<CloudStream<std::optional<cloud::FieldMap>>> streamProfile();
    // The whole-list collections: every delivery carries the whole list
    // (docs; fromCache as in a delta).
    std::optional<CloudStream<CloudDelta>> streamStockLosses();
    // Activity entries whose "date" is at or after the local time 7 days
    // before the stream is made.
    std::optional<CloudStream<QList<cloud::FieldMap>>> streamActivity();
    std::optional<CloudStream<CloudDelta>> streamSuppliers();
    std::optional<CloudStream<CloudDelta>> streamNotes();
    std::optional<CloudStream<CloudDelta>> streamDelta(QString collection);
    // sellers/<sellerId>; absent also for an empty id.
    std::optional<CloudStream<std::optional<cloud::FieldMap>>> streamSeller(QString sellerId);

    // ---- one-off reads ------------------------------------------------------------------
    // The active shop's document; nullopt without a reference or when it does
    // not exist. Failures reach the caller.
    QCoro::Task<cloud::CloudResult<std::optional<cloud::FieldMap>>> fetchBusinessDoc();
    // The signed-in owner's main shop's document, whichever shop is active:
    // the one that names him (a branch's does not). As fetchBusinessDoc.
    QCoro::Task<cloud::CloudResult<std::optional<cloud::FieldMap>>> fetchOwnerDoc();
    // Every document of the active shop's "sellers"; empty without a
    // reference. Failures reach the caller.
    QCoro::Task<cloud::CloudResult<QList<cloud::FieldMap>>> fetchCollection();
    // The first seller of the shop whose "usernameLower" equals the name in
    // lower case; needs a ready cloud but no signed-in user. Failures are
    // logged and give nullopt.
    QCoro::Task<std::optional<cloud::FieldMap>> fetchSellerByUsername(QString shopId, QString username);

    // ---- cloud sign-in ----------------------------------------------------------------
    // Signs the cloud user out; failures are ignored.
    QCoro::Task<void> signOut();
    // nullopt when nobody is signed in; else the token's custom claims (an
    // empty map when they cannot be read, with a log line).
    QCoro::Task<std::optional<cloud::FieldMap>> sessionClaims();

    // ---- pending-write queue ---------------------------------------------------------
    // Reads "pending_ops" into memory once the box is open (later calls do
    // nothing). Entries that cannot be read stay in the box and are skipped
    // with a log line.
    void ensurePendingLoaded();
    // Sends every queued entry that is not already on its way; completes when
    // every send it started has settled. Does nothing while the gate for the
    // main shop is closed.
    QCoro::Task<void> flushPending();
    // Ids with queued entries (waiting, on their way or refused) for the
    // collection in the active shop.
    QSet<QString> pendingIds(const QString& collection);
    // Ids of the collection in the active shop whose queued write the cloud
    // refused; they wait among the refused writes.
    QSet<QString> refusedIds(const QString& collection);
    // The number of refused entries, of every shop.
    int refusedCount() const;
    // Records of the active shop the cloud's deliveries leave alone, as if a
    // write of them were queued (pendingIds, isPending), until released or
    // the active shop changes: the books are being compared with the cloud.
    void holdFromCloud(const QString& collection, const QSet<QString>& ids);
    void releaseHeld();
    // Whether a queued write names <collection>/<id> of the given shop
    // (absent = the main shop).
    bool isPendingIn(const QString& collection, const QString& id, const std::optional<QString>& shopId);
    // When the cloud last changed each document of a shop's collection (the
    // server's microseconds), by id; the cloud's error when it cannot be read.
    QCoro::Task<cloud::CloudResult<QHash<QString, qint64>>> updateTimesOf(
        std::optional<QString> shopId, QString collection);
    // Whether pendingIds(collection) holds id, in constant time.
    bool isPending(const QString& collection, const QString& id);
    // The number of queued entries, refused ones included.
    int pendingCount();

    // ---- whose writes --------------------------------------------------------------------
    // Who makes writes now, as the accounts' state tells it.
    struct WriterAccount
    {
        // The account each write is marked with: only a session of it sends
        // the write. Absent: none (writes go under any session, as entries
        // stored before writes named their account do).
        std::optional<QString> id;
        // Whether the session the cloud holds now is that account's.
        bool holdsSession = false;
    };
    using WriterSource = std::function<WriterAccount()>;
    // Replaces the source (none: no account, as for nobody signed in).
    void setWriterSource(WriterSource source) { writer_ = std::move(source); }
    WriterAccount writer() const { return writer_ ? writer_() : WriterAccount{}; }
    // Queued entries (refused ones included) the writer's session sends
    // (those of no account included), and those waiting for another account.
    int ownPendingCount();
    int othersPendingCount();
    // The accounts with queued entries for <collection>/<id> of the shop
    // (absent = the main shop); "" for an entry that names none.
    QSet<QString> pendingAccountsOf(
        const QString& collection, const QString& id, const std::optional<QString>& shopId);
    // The newest queued write of <collection>/<id> of the shop not refused yet.
    std::optional<PendingOp> newestPendingOf(
        const QString& collection, const QString& id, const std::optional<QString>& shopId);
    // Forgets every queued entry, in memory and in the box, and which
    // records the cloud confirmed.
    void discardPending();

    // ---- what the cloud is known to hold ---------------------------------------------
    // Whether a record of the active shop that a whole delivery no longer
    // carries may be removed from the books: only when the cloud once
    // confirmed it (a write of it, or a delivery), so a record that never
    // reached the cloud is sent again instead. With the cloud hosted here,
    // never before the first delivery of the collection has been compared
    // with the books in this run (noteCompared).
    bool mayPrune(const QString& collection, const QString& id);
    // Whether the cloud once confirmed the record of the active shop: a
    // write of it, or a delivery that carried it.
    bool isConfirmed(const QString& collection, const QString& id)
    {
        return queue_->isConfirmed(collection, id, shopId_);
    }
    // ---- which copy of the cloud confirmed them ---------------------------------------
    // Another till's cloud told an identity other than the one the marks of
    // what it confirmed speak for (it was rebuilt from nothing), or the same
    // one but a copy that did not get as far as it was heard to go when the
    // marks were stored (put back from an older one): it may lack any of
    // them. The first identity ever told is recorded, not reported.
    std::optional<QString> replacedCloudCopy();
    // Forgets what the earlier copy confirmed, of every shop, in the open
    // batch (or one of its own): until the new copy carries a record or
    // confirms its write, nothing is removed because the copy lacks it and
    // the record counts as unsent. Tells olderCopyTold.
    void forgetConfirmed();
    // Queues again, named with `account`, the removal of each <collection>
    // record this device made and the cloud confirmed, where nothing else
    // of it waits: a copy of the cloud behind that confirmation may hold
    // the record again. False when the queue could not be stored (logged).
    bool queueRemovalsAgain(const QString& collection, const QString& account);
    // Records the copy the marks speak for from now on, and how far it went.
    void recordCloudCopy(const QString& identity);
    // The records of the shop (absent: the main shop) this device removed
    // and the cloud confirmed removed, as (collection, id): a copy that was
    // rebuilt or put back may have them again.
    std::vector<std::pair<QString, QString>> removalsOf(const std::optional<QString>& shopId);

    // The ids a delivery carried: the cloud holds them.
    void noteDelivered(const QString& collection, const QSet<QString>& ids);
    // The same for a shop's collection (absent: the main shop) that the
    // cloud itself answered it holds.
    void noteHeld(const std::optional<QString>& shopId, const QString& collection, const QSet<QString>& ids);
    // The first whole delivery of the collection has been compared with the
    // books in this run.
    void noteCompared(const QString& collection);
    // Whether everything written on this device has reached the cloud: with
    // the cloud not ready, whether the queue is empty; otherwise flushes until
    // the queue is empty, giving up after 20 seconds.
    QCoro::Task<bool> waitForCloudSync();

    // Folds a newer write of a document into an older one: increments add,
    // unions join, a number plus an increment gives the number, anything else
    // replaces; fields only in old stay.
    static cloud::FieldMap mergeData(
        const std::optional<cloud::FieldMap>& old, const cloud::FieldMap& incoming);

    // A delivery of a collection's listener as the ledger's merges take it:
    // removals set hasRemovals, additions and modifications go to changed,
    // an answer from the cache sets fromCache.
    static CloudDelta deltaOf(const cloud::QuerySnapshot& snapshot);

signals:
    // The set of queued entries changed (an entry joined, changed slot or left).
    void pendingChanged();
    // The cloud told which copy of it answers (see replacedCloudCopy).
    void cloudCopyChanged();
    // The copy answering may lack what an earlier one confirmed: what the
    // earlier one confirmed was forgotten (forgetConfirmed).
    void olderCopyTold();
    // The queue could not be stored on the device (a full disk) and no
    // caller was told: what waits is kept in memory, stored again every
    // few seconds or at the next write, and sent once stored. A write taken
    // back is told to its caller instead (Batch::end, the write's result).
    void storageFailed();
    // The cloud refused queued writes for want of rights ("permission-denied")
    // in one answer: the collection of each ("" for a shop document). They
    // wait among the refused writes; the account that made them must hear of
    // them: told when it is the writer, else held until it next is.
    void writesRefused(const QStringList& collections);

private:
    struct SendGroup;
    struct Flight;
    struct BatchRound;
    struct SendState;
    friend class Batch;

    Clock& clock() const;
    DateTime now() const;

    // Fills in the op's shop and checks its path; the error when invalid.
    std::optional<cloud::CloudError> prepare(PendingOp& op, const WriteOptions& options) const;
    // The write path shared by setDoc and deleteDoc.
    QCoro::Task<cloud::CloudResult<void>> write(PendingOp op, WriteOptions options);
    QCoro::Task<cloud::CloudResult<void>> writeDirect(PendingOp op);
    QCoro::Task<cloud::CloudResult<void>> saveRecord(
        QString collection, QString idField, cloud::FieldMap data);
    std::optional<CloudStream<CloudDelta>> collectionStream(const QString& collection);
    QCoro::Task<cloud::CloudResult<std::optional<cloud::FieldMap>>> fetchShopDoc(
        std::optional<QString> shopId);

    // PendingWriteQueue::Sender
    bool canSend(const std::optional<QString>& shopId) const override;
    bool sessionOf(const std::optional<QString>& account) const override;
    void startSends(const std::vector<QString>& keys) override;
    void queueChanged() override;
    void storeFailed(bool tell) override;
    // After a failed store or send: the queue is stored and its waiting
    // writes sent again in a while (once; the next failure arms it again).
    void armRetry();
    // Tells the refusals held for the writer, once its session is back.
    void tellHeldRefusals();

    // Sending. Each send of an entry is one attempt, in a group with one
    // time-out; a reply of an attempt given up on is ignored.
    void sendGroups();
    void settleGroup(
        const SendGroup& group, std::vector<std::pair<std::size_t, cloud::CloudResult<void>>> results);
    void endGroup(const std::shared_ptr<SendGroup>& group);
    void cancelTimer(SendGroup& group);
    void cancelFlights();
    std::vector<SharedPromise<cloud::CloudResult<void>>> inFlightSends();
    void beginBatch();
    void endBatch();

    Dependencies deps_;
    cloud::CloudApi* cloud_;
    std::optional<QString> shopId_;
    QHash<QString, QSet<QString>> held_; // of the active shop, by collection
    // The sends on their way and the open batch's round.
    std::unique_ptr<SendState> sends_;
    std::unique_ptr<PendingWriteQueue> queue_;
    // Dependencies::booksShop, by shop id, until the active shop changes.
    QHash<QString, std::optional<QString>> booksShops_;
    // "<shop>::<collection>" whose first whole delivery was compared with
    // the books in this run (see mayPrune).
    QSet<QString> compared_;
    // Writes whose refusal for want of rights was told: a retry of one
    // (after a sign-in) is not told twice.
    QSet<QString> refusalsTold_;
    // Refusals of writes whose account was not the writer when the answer
    // came, by account: told once that account writes again.
    QHash<QString, QStringList> refusalsHeld_;
    WriterSource writer_;
    cloud::Subscription authWatch_;
};

} // namespace tendaro
