#pragma once
// The embedded backend: a real document database, sign-in service, function
// host and file store inside the process, persisted in one SQLite file.
// Devices attach to it as EmbeddedClient objects (the CloudApi the app
// uses); each has its own sign-in, listeners and cache, so two app
// instances can share one cloud in a test.
//
// Every client call passes the security rules (security_rules.h). Server-side
// code (function handlers, write observers, tests setting up data) uses the
// server* calls, which the rules do not bind.
//
// Lives on the UI thread, like its clients, and needs that thread's Qt event
// loop (a QCoreApplication): calls and deliveries complete through it.

#include "cloud/cloud_api.h"
#include "cloud/cloud_error.h"
#include "cloud/document.h"
#include "cloud/query.h"
#include "cloud/query_engine.h"
#include "cloud/resource_path.h"
#include "cloud/security_rules.h"
#include "cloud/value_codec.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tendaro::cloud {

class EmbeddedClient;

namespace detail {
class SqliteDb;
} // namespace detail

// One committed change of a document, as server-side observers see it.
struct WriteEvent
{
    QString path; // the document's path
    std::optional<FieldMap> before; // absent: the document was created
    std::optional<FieldMap> after; // absent: the document was deleted
    Timestamp commitTime;
};

using WriteObserver = std::function<void(const WriteEvent&)>;
// A server function: the caller's identity (signedIn false for an anonymous
// call) and its data; returns any value, or an error the caller receives
// with its code, message and details.
using FunctionHandler
    = std::function<CloudResult<FieldValue>(const AuthContext& caller, const FieldMap& data)>;
using AsyncFunctionHandler
    = std::function<QCoro::Task<CloudResult<FieldValue>>(AuthContext caller, FieldMap data)>;

class EmbeddedCloud : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        // ":memory:" keeps everything in memory (tests); otherwise a file,
        // created with its folder when missing and readable by its owner only.
        QString databasePath = QStringLiteral(":memory:");
        // The project this backend stands for; an app initialised with another
        // project id is refused.
        QString projectId = QStringLiteral("tendaro-app");
        QString storageBucket = QStringLiteral("tendaro-app.appspot.com");
        // Asked before a copy of the database is set aside, with the name it
        // is to get (so that a rebuild can be marked pending before the file
        // moves): false keeps the copy where it is and the open fails.
        std::function<bool(const QString& aside)> beforeSetAside = {};
    };

    // Fails when the database cannot be opened or was written by a newer
    // version of this backend. A damaged database file (not a database, or
    // truncated) is moved aside with its journal files and a new, empty one
    // is opened in its place (damagedCopy() names what was kept).
    static CloudResult<std::unique_ptr<EmbeddedCloud>> open(Options options);
    // Where the damaged database found at open was kept; empty when the
    // file opened whole.
    const QString& damagedCopy() const { return damagedCopy_; }
    // This database is the rebuild, begun at an earlier start and not
    // finished, of the copy set aside as `setAsideCopy`: it counts as
    // rebuilt, as on the start that set the copy aside.
    void resumeRebuild(const QString& setAsideCopy) { damagedCopy_ = setAsideCopy; }
    // The file held no database when it was opened (absent, empty, or
    // without the backend's tables): a start cut short made it, nothing
    // was ever written to it.
    bool openedUnwritten() const { return openedUnwritten_; }
    // "<appFolder>/cloud/cloud.db", beside the record store's "data" folder.
    static QString defaultDatabasePath(const QString& appFolder);

    // ---- which copy of the database this is (embedded_cloud_copies.cpp) -------
    // The database's identity (made with it) and how many changes of
    // documents it has committed. A copy that missed changes (restored from
    // a backup, or without its write-ahead log) shows a smaller count or,
    // rebuilt from nothing, another identity.
    struct Generation
    {
        QString cloudId;
        qint64 count = 0;
        friend bool operator==(const Generation&, const Generation&) = default;
    };
    // The committed generation, read from the database; an error when the
    // read fails (which says nothing of the copy's age).
    CloudResult<Generation> generation() const;
    // The count alone, without the identity; an error when it cannot be read.
    CloudResult<qint64> commitCount() const;
    // Each opening of the database begins a run of commits, kept in it with
    // the count it began at: a device that heard a count in a run can tell
    // a copy that did not get as far (put back from a backup, or without its
    // write-ahead log), which another run began at a smaller count, or which
    // never knew that run. A run is recorded with its first change, or once
    // it is told (an opening that changes nothing leaves the file as it
    // was); one the database could not record stays in memory only (a
    // device that heard it resends at the next run).
    using Run = CommitRun;
    const QString& runId() const { return run_.id; }
    // The latest `limit` runs, oldest first, this one last (recorded now).
    std::vector<Run> recentRuns(int limit);
    // Sets the database of `older` aside as "<file>.older-<local time>" with
    // its journal files and opens a new, empty one in its place, as a
    // damaged one is (damagedCopy() names what was kept). Closes `older`
    // first; fails for a database in memory or when the file cannot be moved.
    // `label` names what the copy was (".older-", or ".damaged-" for one
    // that held nothing).
    static CloudResult<std::unique_ptr<EmbeddedCloud>> replaceOlderCopy(
        std::unique_ptr<EmbeddedCloud> older, const QString& label = QStringLiteral(".older-"));
    // For a document the set-aside copy holds, which is newer: the books'
    // version (or their lack of it: the books removed it) or the copy's.
    enum class Newer {
        books,
        copy,
    };
    struct RestoreChoices
    {
        // The document's path, whether the books give it, and when the copy
        // last changed it (the server's microseconds). Unset: the books, for
        // every document.
        using NewerOf = std::function<Newer(const QString& path, bool booksGiveIt, qint64 copyUpdated)>;
        NewerOf newer;
        // Until when the books' version of a document was the newest there
        // was (the server's microseconds), kept as its update time so that
        // another till can tell whose version is newer; 0 or unset: the
        // restore's own time. A document kept as the copy held it keeps the
        // copy's update time.
        std::function<qint64(const QString& path)> booksAsOf;
        // Whether the books' version of a document that the copy, read
        // whole, lacks is older than its removal there: `copyReached` is
        // the time until which the copy holds every change committed (the
        // server's microseconds). Unset: never, the books' version is
        // written.
        std::function<bool(const QString& path, qint64 copyReached)> removedInCopy;
        // Written only where neither the books nor the copy gave the
        // document; an empty map names a record that is then reported
        // missing.
        std::vector<std::pair<QString, FieldMap>> whereMissing;
        // The commit count the books last saw of the cloud set aside: the
        // rebuilt one counts on from the larger of it and the copy's own.
        std::optional<qint64> countFrom;
    };
    // A rebuild from a device's books, server side, in one transaction (one
    // disk flush): records each (shop, write id) as applied (the books
    // already hold what those queued writes carry), then writes each
    // document. What the books cannot give comes from the set-aside copy
    // `setAsideCopy` where it can still be read (opened read-only, never
    // changed, closed before the writes): every applied write id, the
    // server-only account collections whole, the stored files, and its
    // documents as `choices.newer` decides: where the books are newer, the
    // books win for every field they hold and the rest stays as the copy
    // held it, and a document the books do not give is not brought back;
    // where the copy is newer, its document is kept as it is, and one it
    // lacks that `choices.removedInCopy` says was removed there after the
    // books' version is not brought back either. A document that cannot be
    // written is left out and its path is in the result, as is each empty
    // `whereMissing` record left without one; the whole fails only when the
    // transaction does.
    // The copies earlier rebuilds set aside beside the database are read as
    // well, newest first, each document as the newest of them holds it: a
    // cloud damaged after its rebuild took with it what it carried over. A
    // copy read whole vouches for the copies it was rebuilt from (the
    // rebuilt database names them), which are then not read again: what it
    // lacks of theirs was removed since.
    CloudResult<QStringList> serverRestore(const std::vector<std::pair<QString, QString>>& appliedWrites,
        const std::vector<std::pair<QString, FieldMap>>& documents, const QString& setAsideCopy,
        const RestoreChoices& choices = {});
    // How the last serverRestore ended: committed or not, and whether the
    // set-aside copy was read whole (else part or none of what only it
    // held is lost; logged). nullopt while none ran on this database.
    struct RestoreOutcome
    {
        bool committed = false;
        bool carriedOver = false;
    };
    const std::optional<RestoreOutcome>& lastRestore() const { return lastRestore_; }

    ~EmbeddedCloud() override;

    // Whose sign-in a client's session store holds: this device's own (kept
    // in its books), or one a linked till sent, which this cloud cannot
    // vouch for.
    enum class SessionOrigin {
        ThisDevice,
        LinkedTill,
    };
    // A new device. The session store (not owned, may be null) keeps its
    // sign-in across restarts; it must outlive the client. Only a sign-in
    // of this device is taken back into a rebuilt database (see
    // adoptLostSession); a linked till whose sign-in was lost signs in again.
    std::unique_ptr<EmbeddedClient> attachClient(
        SessionStore* sessionStore = nullptr, SessionOrigin origin = SessionOrigin::ThisDevice);

    // ---- the sessions it issued (embedded_cloud_services.cpp) ----------------
    // A session as the database keeps it: the hash of its credential, never
    // the credential itself, which only the device it was given to holds.
    struct KeptSession
    {
        QByteArray credentialHash;
        QString uid;
        FieldMap claims;
    };
    // Told of each session the database starts to keep (a sign-in) and of
    // each it ends (nullopt: signed out), once stored. One observer; unset
    // with an empty function.
    using SessionObserver
        = std::function<void(const QByteArray& credentialHash, const std::optional<KeptSession>&)>;
    void setSessionObserver(SessionObserver observer) { sessionObserver_ = std::move(observer); }
    std::vector<KeptSession> keptSessions() const;
    // Takes back sessions kept elsewhere into this database (a rebuilt one
    // lost them); one it holds stays as it is. How many it took; an error
    // when they could not be stored (none is then taken).
    CloudResult<int> takeBackSessions(const std::vector<KeptSession>& sessions);

    // While unreachable, every client's server reads, writes, sign-ins and
    // function calls fail with "unavailable" and listeners pause; they
    // resume when it is reachable again.
    void setReachable(bool reachable);
    bool isReachable() const { return reachable_; }

    // ---- server side ---------------------------------------------------------
    // A custom token for uid with these claims, valid for one hour.
    QString mintCustomToken(const QString& uid, const FieldMap& claims) const;

    void registerFunction(const QString& name, FunctionHandler handler);
    void registerAsyncFunction(const QString& name, AsyncFunctionHandler handler);
    bool hasFunction(const QString& name) const { return functions_.contains(name); }

    // Called after every committed change of any document (once the
    // database holds it), before listeners hear of it. An observer may
    // write (server side); such writes are observed too, up to a fixed
    // depth. The observers' writes for a group of changes commit together.
    int addWriteObserver(WriteObserver observer);
    void removeWriteObserver(int id);

    std::optional<DocumentSnapshot> serverGet(const QString& path) const;
    CloudResult<void> serverSet(const QString& path, const FieldMap& data, SetOptions options);
    CloudResult<void> serverDelete(const QString& path);
    CloudResult<QList<DocumentSnapshot>> serverQuery(const Query& query) const;

    // Stores an object for the given shop; returns its download address.
    CloudResult<QString> putStorageObject(
        const QString& shopId, const QString& objectPath, const QByteArray& bytes);
    bool hasStorageObject(const QString& objectPath) const;

    // Whether a write id has been applied for the shop (see
    // CloudApi::setDocumentOnce).
    bool hasAppliedWrite(const QString& shopId, const QString& writeId) const;

    // Fault hook: the next `count` client writes are committed, but their
    // callers are told "unavailable", as when a reply is lost on the way.
    void loseWriteRepliesForTesting(int count) { lostReplies_ = count; }
    // Fault hook: the next `count` commits of the database fail (and are
    // rolled back), as on a full disk.
    void failCommitsForTesting(int count);
    // Fault hook: the database cannot grow past its present size, as on a
    // full disk.
    void capGrowthForTesting();
    void uncapGrowthForTesting();

    // Copies every change the write-ahead log holds into the database file
    // and empties the log, so that the file alone is whole (a copy of the
    // folder that misses the log loses nothing). Done on destruction, and
    // within half a minute of a commit. Fails while a transaction is open
    // or the file cannot be written.
    CloudResult<void> checkpoint();

    // The commit time of the last change this database stored (a deletion
    // included), kept in the database itself; zero while none was kept (a
    // new database, or one written before it was). An older copy of the
    // file answers an earlier time.
    Timestamp lastCommitTime() const { return Timestamp{storedCommitMicros_}; }

    // The server's clock; commit times never repeat and never go back.
    Timestamp now() const;
    void setClockForTesting(std::function<qint64()> microsSinceEpoch);

    const Options& options() const { return options_; }

private:
    friend class EmbeddedClient;

    struct StoredDocument
    {
        FieldMap data;
        Timestamp createTime;
        Timestamp updateTime;
    };
    struct CodePointLess
    {
        bool operator()(const QString& a, const QString& b) const;
    };
    using Collection = std::map<QString, StoredDocument, CodePointLess>;

    struct SessionGrant
    {
        QString uid;
        FieldMap claims;
    };
    struct SignInGrant
    {
        QString uid;
        FieldMap claims;
        QString refreshCredential;
    };

    explicit EmbeddedCloud(Options options, std::unique_ptr<detail::SqliteDb> db);
    CloudResult<void> initialise();

    const StoredDocument* find(const QString& parent, const QString& id) const;
    const FieldMap* lookupFields(const QString& path) const;
    DocumentSnapshot snapshotOf(const QString& path) const;
    // The snapshot's id becomes the stored one: caches and listeners keep a
    // snapshot of every document, and a copy of each id adds up.
    void shareStoredId(DocumentSnapshot& snapshot) const;
    DocumentLookup lookup() const;
    qint64 nowMicros() const;

    // The write path shared by clients (with rules) and server code (without).
    CloudResult<DocumentSnapshot> write(const AuthContext* auth, const QString& path,
        const std::optional<FieldMap>& data, SetOptions options);
    // write() at most once per (shop, write id), in one transaction with the
    // record of the id. Nothing is written for an id already applied.
    CloudResult<DocumentSnapshot> writeOnce(const AuthContext* auth, const QString& path,
        const std::optional<FieldMap>& data, SetOptions options, const QString& writeId);
    // One write of writeOnce each, all in one transaction (one disk flush):
    // each in a savepoint of its own, so that a refused one is undone alone.
    // A failed commit fails every write the commit carried.
    std::vector<CloudResult<DocumentSnapshot>> writeEachOnce(
        const AuthContext* auth, const std::vector<OnceWrite>& writes);
    CloudResult<DocumentSnapshot> applyOnce(const AuthContext* auth, const OnceWrite& write);
    CloudResult<void> loadDocuments();
    // Counts down the fault hook; true when this reply is to be lost.
    bool takeLostReply();

    // A change the database holds and memory does not yet: memory, the
    // clients and the observers learn of it only once it is committed.
    struct Change
    {
        QString parent;
        QString id;
        QString path;
        bool rulesRelevant = false;
        std::optional<FieldMap> before;
        std::optional<StoredDocument> after; // absent: deleted
        Timestamp commitTime;
    };
    // Writes the change to the database. Outside a transaction the
    // statement is its own commit and the change is published at once;
    // inside one it waits for commitTransaction().
    CloudResult<void> store(const ResourcePath& path, const std::optional<FieldMap>& before,
        const std::optional<FieldMap>& after, Timestamp commitTime, const StoredDocument* old);
    CloudResult<void> beginTransaction();
    // COMMIT, then publish what the transaction changed. A failed commit is
    // rolled back and forgotten: memory, clients and observers never saw it.
    CloudResult<void> commitTransaction();
    void rollbackTransaction();
    // Forgets the changes staged after the first `count` (a savepoint undone).
    void dropStagedAfter(std::size_t count);
    // Committed changes into memory, to the clients, then to the observers.
    void publish(std::vector<Change> changes);
    CloudResult<void> recordCommitTime(qint64 micros);
    // The run this opening begins (embedded_cloud_copies.cpp), and its
    // record in the database when it was not yet made.
    CloudResult<void> beginRun();
    void recordRun();
    QList<DocumentSnapshot> runQuery(const Query& query) const;
    // Up to `count` documents of a collection after the id `after` (from
    // its first without one), in id order: a query of the whole collection,
    // read a piece at a time.
    QList<DocumentSnapshot> collectionPage(
        const QString& collectionPath, const std::optional<QString>& after, qsizetype count) const;
    qsizetype collectionSize(const QString& collectionPath) const;

    // For clients.
    CloudResult<DocumentSnapshot> clientGet(const AuthContext& auth, const QString& path) const;
    CloudResult<QList<DocumentSnapshot>> clientQuery(const AuthContext& auth, const Query& query) const;
    std::optional<CloudError> checkDocumentRead(const AuthContext& auth, const ResourcePath& path) const;
    std::optional<CloudError> checkQueryRead(const AuthContext& auth, const Query& query) const;
    CloudResult<SignInGrant> signIn(const QString& token);
    std::optional<SessionGrant> refreshSession(const QString& credential) const;
    // Takes back a sign-in that this very process kept when the database was
    // rebuilt after damage (it lost every session, none was revoked).
    // False otherwise, or when it cannot be stored.
    // Asked only for a sign-in this device kept itself (ThisDevice), never
    // for one a linked till presents.
    bool adoptLostSession(const QString& credential, const SessionGrant& grant);
    void revokeSession(const QString& credential);
    std::optional<AsyncFunctionHandler> function(const QString& name) const;
    CloudResult<void> deleteStorageObject(const AuthContext& auth, const QString& downloadUrl);
    void detach(EmbeddedClient* client);

    static CloudResult<std::unique_ptr<EmbeddedCloud>> openFile(const Options& options, bool& damaged);
    // Renames the database and its journal files to "<path><label><local
    // time>"; the new name of the database, or empty when one could not move.
    // Asks options.beforeSetAside first: empty when it refused.
    static QString setAside(const Options& options, const QString& label);
    QString damagedCopy_;
    bool openedUnwritten_ = false;
    std::optional<RestoreOutcome> lastRestore_;
    Options options_;
    std::unique_ptr<detail::SqliteDb> db_;
    QByteArray tokenSecret_;
    QHash<QString, Collection> collections_;
    FieldNames storedNames_; // of the documents written since the opening
    QHash<QByteArray, SessionGrant> sessions_; // by SHA-256 of the credential
    SessionObserver sessionObserver_;
    QHash<QString, AsyncFunctionHandler> functions_;
    std::map<int, WriteObserver> observers_;
    int nextObserverId_ = 1;
    int commitDepth_ = 0;
    // The open transaction's changes, in order, and the last of each path
    // (what reads inside the transaction see).
    bool inTransaction_ = false;
    std::vector<Change> staged_;
    std::unordered_map<QString, std::optional<StoredDocument>> stagedByPath_;
    std::vector<EmbeddedClient*> clients_;
    bool reachable_ = true;
    int lostReplies_ = 0;
    std::function<qint64()> clock_;
    mutable qint64 lastCommitMicros_ = 0;
    // Set while a restore writes a version older than now: its update time.
    qint64 restoredVersionMicros_ = 0;
    qint64 storedCommitMicros_ = 0;
    Run run_;
    QTimer checkpointTimer_;
};

} // namespace tendaro::cloud
