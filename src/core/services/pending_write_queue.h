#pragma once
// The durable queue of writes waiting for the cloud, kept in the device-wide
// text box "pending_ops" until the cloud has confirmed them.
//
// A write is stored first (one box write per batch), then handed to the
// sender, and leaves the queue only when the sender reports it confirmed.
// Each entry carries a random write id that the backend applies at most
// once, so an entry whose reply was lost can be sent again safely. An entry
// that has been sent is frozen (same data, same id) until it is confirmed or
// refused; newer writes of the same document wait beside it in a second slot
// ("<key>#next"). A refusal ("permission-denied", "invalid-argument") moves
// the entry to a dead-letter part of the box ("<key>#dead"), where it is
// still counted and still reported by idsOf, and is retried once on
// reviveDead. Nothing is ever dropped to make room. Each entry names the
// account that made it and goes out only under that account's session
// (Sender::sessionOf); writes of two accounts to one document never fold.
//
// Beside the entries the box keeps a mark ("<key>#ok") for each record the
// cloud has confirmed, by a write of this device or by a delivery: only a
// record the cloud once held can have been deleted there, so only those
// may be removed from the books when a delivery no longer carries them.
// The marks speak for one database: the box names it ("#cloud") where the
// cloud tells its identity, and a database rebuilt from nothing (another
// identity) has its marks forgotten. With the marks the box keeps how far
// that database was heard to go ("#heard", stored with the marks made
// after it was heard), so that a copy put back from an older one is told
// apart too, and a mark ("<key>#gone") for each removal of this device the
// cloud confirmed (of a record or a seller), sent again to a copy that may
// lack it.
//
// Runs on the UI thread; the sending, its time-outs and its replies belong to
// the Sender.

#include "cloud/cloud_error.h"
#include "cloud/field_value.h"

#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace morv {
template <class E> class Box;
} // namespace morv

namespace tendaro {

namespace pending_queue {
enum class Staged;
} // namespace pending_queue

// One queued write.
struct PendingOp
{
    // The sub-collection ("products", "sales", ...); absent for the shop
    // document itself.
    std::optional<QString> collection;
    // The document id; for the shop document the queue id that saveProfile or
    // saveMainProfile gave.
    QString id;
    // The fields to merge, markers unresolved; absent for a delete.
    std::optional<cloud::FieldMap> data;
    bool isDelete = false;
    // The shop the write belongs to; absent for the main shop.
    std::optional<QString> shopId;
    // The account that made the write: only a session of that account sends
    // it. Absent for a write made with nobody signed in, and for one stored
    // before writes named their account: those go under any session.
    std::optional<QString> account;

    // "<collection or _profile>/<id>", with "<shop>::" in front when the entry
    // has a shop id.
    QString key() const;
    // "<collection or null>/<id>", for log lines.
    QString logName() const;
};

class PendingWriteQueue
{
public:
    using Box = morv::Box<std::string>;
    // The open box, or nullptr while it is not open; an empty provider keeps
    // the queue in memory only.
    using BoxProvider = std::function<std::shared_ptr<Box>()>;

    // What the queue needs from the one that sends its entries.
    class Sender
    {
    public:
        virtual ~Sender() = default;
        // Whether entries of the shop (absent: the main shop) can go out now.
        virtual bool canSend(const std::optional<QString>& shopId) const = 0;
        // Whether the session the cloud holds now is the account's (see
        // PendingOp::account; absent: any session).
        virtual bool sessionOf(const std::optional<QString>& account) const
        {
            (void)account;
            return true;
        }
        // Called at the end of every outermost batch, after its box write,
        // with the keys whose entries it asked to send (maybe none). Each
        // send started reports back through markSending and settle.
        virtual void startSends(const std::vector<QString>& keys) = 0;
        // The set of entries changed (an entry joined, changed slot or left).
        virtual void queueChanged() = 0;
        // A batch's box write failed. Its writes queued by callers were taken
        // back (lastBatchStored tells them); everything else waits in memory
        // until retryStore or the next batch stores the queue whole. `tell`:
        // the user has not heard of it (no caller's write was taken back and
        // the queue was stored before).
        virtual void storeFailed(bool tell) { (void)tell; }
    };

    // What goes out for the entry under a key.
    struct Outgoing
    {
        PendingOp op;
        QString writeId;
    };

    // The sender must outlive the queue.
    PendingWriteQueue(BoxProvider box, Sender& sender);
    ~PendingWriteQueue();
    PendingWriteQueue(const PendingWriteQueue&) = delete;
    PendingWriteQueue& operator=(const PendingWriteQueue&) = delete;

    // Reads the box into memory once it is open (later calls do nothing).
    // Entries that cannot be read stay in the box and are skipped with a log
    // line.
    void load();

    // Every change runs inside a batch; the outermost batch's end writes the
    // box once and then hands the requested sends to the sender.
    void beginBatch();
    void endBatch();
    int batchDepth() const;
    // Takes back every write queued since the outermost batch began: the
    // entries are as they were and nothing of them is stored or sent. Call
    // inside that batch, before its end.
    void abandonBatch();
    // Whether the last outermost batch stored the writes queued in it (true
    // when it had nothing to write). When it could not, they were taken back
    // as abandonBatch takes them back, and nothing was sent.
    bool lastBatchStored() const;
    // Whether changes wait in memory for a box write that failed.
    bool hasUnstored() const;
    // Stores what waits in memory (the whole queue, checked against the
    // box) and then sends what waits; does nothing when nothing waits.
    void retryStore();

    // Queues op; true when it landed in the entry next to be sent. With
    // requestSend that entry is sent when the batch ends.
    bool add(PendingOp op, bool requestSend);
    // Asks for every entry in a first slot that is not on its way to be sent.
    void sendWaiting();

    // The entry under key (first slot), if any.
    std::optional<Outgoing> outgoing(const QString& key) const;
    // The entry under key is on its way until settle.
    void markSending(const QString& key);
    // The outcome of the send of the entry under key: confirmed, refused
    // (dead-lettered) or a transient failure (kept, sent again later).
    void settle(const QString& key, const cloud::CloudResult<void>& result);
    // Gives every refused entry its one more try.
    void reviveDead();

    // Ids with entries (waiting, on their way or refused) for the collection
    // in the shop (absent: the main shop).
    QSet<QString> idsOf(const QString& collection, const std::optional<QString>& shopId);
    // Ids whose entry the cloud refused (waiting among the dead letters)
    // for the collection in the shop (absent: the main shop).
    QSet<QString> refusedIdsOf(const QString& collection, const std::optional<QString>& shopId);
    // The number of refused entries.
    int refusedCount();
    // The accounts whose entries (as idsOf lists them) the record has; an
    // entry that names none counts as an empty name.
    QSet<QString> accountsOf(
        const QString& collection, const QString& id, const std::optional<QString>& shopId);
    // The newest entry of the record (waiting or on its way; refused ones
    // are not), if any.
    std::optional<PendingOp> newestOf(
        const QString& collection, const QString& id, const std::optional<QString>& shopId);
    // The number of entries, refused ones included, that a session of the
    // account may send (those of no account included), and of the others.
    int sizeFor(const std::optional<QString>& account);
    // Whether the record has an entry (as idsOf would list it), without
    // walking the queue.
    bool hasEntry(const QString& collection, const QString& id, const std::optional<QString>& shopId);
    // The number of entries, refused ones included.
    int size();
    // How many sends have been confirmed since the queue was made.
    quint64 confirmedCount() const;
    // Forgets every entry and every confirmed mark, in memory and in the box.
    void discard();

    // Confirmed marks of record documents (the collections of
    // kConfirmedCollections only).
    static bool tracksConfirmed(const QString& collection);
    bool isConfirmed(const QString& collection, const QString& id, const std::optional<QString>& shopId);
    // Marks records the cloud delivered; stored in the open batch (or in a
    // batch of their own).
    void markConfirmed(
        const QString& collection, const QSet<QString>& ids, const std::optional<QString>& shopId);
    // Forgets every confirmed mark, of every shop (stored in the open batch
    // or in a batch of its own): the cloud may lack any of them.
    void forgetConfirmed();
    // The database whose confirmations the marks are; nullopt when none was
    // ever told.
    std::optional<QString> cloudCopy();
    // Stores the database the marks speak for, in a batch of its own.
    void setCloudCopy(const QString& identity);

    // How far the database was heard to go (CloudApi::commitsHeard) when
    // the last marks were stored; nullopt when never told.
    std::optional<QString> commitsHeard();
    // Asked, with what is stored, each time a mark is made: the text to
    // store with it, or nullopt to keep what is stored (a copy behind it
    // was not yet compared with the books).
    using HeardSource = std::function<std::optional<QString>(const std::optional<QString>& stored)>;
    void setHeardSource(HeardSource source);
    // Stores how far the database went, in a batch of its own: the books
    // were compared with it.
    void setCommitsHeard(const QString& heard);
    // The records of the shop (absent: the main shop) whose removal by
    // this device the cloud confirmed, as (collection, id).
    std::vector<std::pair<QString, QString>> removalsOf(const std::optional<QString>& shopId);
    // The removals of <collection> records by this device that the cloud
    // confirmed, in every shop, as the deletes that made them (no account).
    std::vector<PendingOp> removalsIn(const QString& collection);
    // The shop the marks of a record name, from the shop a write or a
    // delivery names: the books' own naming, so that the owner (who names
    // his main shop by none) and a seller of it (who names it by its id)
    // share what the cloud confirmed and removed. Unset: as named.
    using MarksShop = std::function<std::optional<QString>(const std::optional<QString>& shopId)>;
    void setMarksShop(MarksShop naming);
    // The record (PendingOp::key) a key of the box marks as removed; nullopt
    // for any other key.
    static std::optional<QString> removedRecordKey(const std::string& boxKey);

private:
    struct Entry;
    struct State;

    // The key of a record's marks (see setMarksShop).
    QString markKey(const QString& collection, const QString& id, const std::optional<QString>& shopId) const;
    void stage(const QString& boxKey, const Entry* entry);
    void stageWhole(Box& box);
    void takeBack();
    void shareNames(PendingOp& op);
    const Entry* entryAt(const QString& boxKey) const;
    std::shared_ptr<Box> openBox() const;
    enum class Written { whole, putsOnly, nothing };
    Written writeStaged();
    void promoteNext(const QString& key);
    void addDead(const QString& key, Entry entry);
    void supersedeDead(const QString& key, const PendingOp& confirmed);
    void tryRevive(const QString& key);
    void remember(const QString& boxKey);
    void noteConfirmed(const PendingOp& op);
    // Whether the entry may go out under the session the cloud holds now.
    bool sessionMaySend(const Entry& entry) const;
    static bool sameAccount(const PendingOp& a, const PendingOp& b);
    void stageText(const QString& boxKey, pending_queue::Staged what);
    void noteHeard();

    BoxProvider box_;
    Sender& sender_;
    std::unique_ptr<State> s_;
};

} // namespace tendaro
