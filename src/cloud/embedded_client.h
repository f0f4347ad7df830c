#pragma once
// One device attached to an EmbeddedCloud: the CloudApi the app uses when
// the embedded backend runs. Calls run in call order, each from the event
// loop. There is no offline write cache: a write that cannot reach the
// backend fails with "unavailable" (the app's own queue keeps it). Reads
// from the cache serve what this device last read, heard or wrote.

#include "cloud/cloud_api.h"
#include "cloud/embedded_cloud.h"

#include <QHash>
#include <QPointer>
#include <QSet>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace tendaro::cloud {

class EmbeddedClient : public CloudApi
{
    Q_OBJECT
public:
    ~EmbeddedClient() override;

    // This device's own network switch (the backend has one for all).
    void setReachable(bool reachable);
    bool isReachable() const { return reachable_; }
    // Both switches on and the backend still there.
    bool isOnline() const;

    bool hasApp() const override { return appInitialized_; }
    QCoro::Task<CloudResult<void>> initializeApp(CloudOptions options) override;
    CloudResult<void> applyDatabaseSettings(DatabaseSettings settings) override;
    DatabaseSettings databaseSettings() const { return settings_; }

    QCoro::Task<CloudResult<DocumentSnapshot>> getDocument(QString path, Source source) override;
    QCoro::Task<CloudResult<void>> setDocument(QString path, FieldMap data, SetOptions options) override;
    QCoro::Task<CloudResult<void>> deleteDocument(QString path) override;
    QCoro::Task<CloudResult<void>> setDocumentOnce(
        QString path, FieldMap data, SetOptions options, QString writeId) override;
    QCoro::Task<CloudResult<void>> deleteDocumentOnce(QString path, QString writeId) override;
    QCoro::Task<void> writeEachOnce(std::vector<OnceWrite> writes, OnceResults report) override;
    QCoro::Task<CloudResult<QuerySnapshot>> getQuery(Query query, Source source) override;
    QCoro::Task<CloudResult<qint64>> count(Query query) override;
    QCoro::Task<CloudResult<void>> waitForPendingWrites() override;
    Subscription listenDocument(QString path, DocumentListener listener) override;
    Subscription listenQuery(Query query, QueryListener listener) override;

    QCoro::Task<CloudResult<CloudUser>> signInWithCustomToken(QString token) override;
    std::optional<CloudUser> currentUser() const override;
    QCoro::Task<CloudResult<FieldMap>> idTokenClaims() override;
    Subscription onAuthStateChanged(AuthListener listener) override;
    QCoro::Task<CloudResult<void>> signOut() override;

    QCoro::Task<CloudResult<FieldValue>> callFunction(
        QString name, FieldMap data, std::chrono::milliseconds timeout) override;

    QCoro::Task<CloudResult<void>> deleteStorageObject(QString downloadUrl) override;

private:
    friend class EmbeddedCloud;

    struct Session
    {
        QString uid;
        FieldMap claims;
        QString refreshCredential;
        bool validated = false;
    };

    struct Listener
    {
        quint64 id = 0;
        bool isQuery = false;
        QString docPath;
        std::optional<Query> query;
        QList<Order> order;
        DocumentListener onDocument;
        QueryListener onQuery;
        bool delivered = false;
        bool lastFromCache = false;
        bool needsFull = true;
        bool dirty = true;
        QSet<QString> pendingIds;
        // Query: the last delivered list, in order, shared with that delivery.
        QList<DocumentSnapshot> docs;
        // Of each document in docs, what finds it there and tells a change.
        struct Seen
        {
            FieldMap data;
            Timestamp updateTime;
        };
        QHash<QString, Seen> byId;
        DocumentSnapshot lastDocument; // document listener
        // A first snapshot of a whole collection, read a piece a turn into
        // docs and byId before it is delivered; its changes, gathered while
        // each piece is at hand.
        bool staging = false;
        QList<DocumentChange> stagedChanges;
    };

    EmbeddedClient(EmbeddedCloud* backend, SessionStore* sessionStore, EmbeddedCloud::SessionOrigin origin);

    AuthContext authContext() const;
    void restoreSession();
    void ensureSessionValid();
    void endSession(bool revoke);
    void saveSession();
    void announceAuthState();

    // Synchronous bodies of the calls, run at their turn.
    CloudResult<DocumentSnapshot> getNow(const QString& path, Source source);
    CloudResult<void> writeNow(const QString& path, const std::optional<FieldMap>& data, SetOptions options,
        const QString& writeId = {});
    CloudResult<QuerySnapshot> queryNow(const Query& query, Source source);
    CloudResult<qint64> countNow(const Query& query);
    CloudResult<CloudUser> signInNow(const QString& token);

    // The cache of what this device last saw.
    void remember(const DocumentSnapshot& snapshot);
    // The same for every change a query listener delivers.
    void rememberChanges(const QList<DocumentChange>& changes);
    std::optional<DocumentSnapshot> cached(const QString& path) const;
    QList<DocumentSnapshot> cachedQuery(const Query& query) const;

    // Listeners.
    Subscription addListener(std::unique_ptr<Listener> listener);
    void removeListener(quint64 id);
    void scheduleFlush();
    void flushListeners();
    void processDocumentListener(quint64 id);
    void processQueryListener(quint64 id);
    void deliverFromCache(quint64 id);
    void failListener(quint64 id, const CloudError& error);
    // From the backend.
    void noteCommitted(const QString& collection, const QString& id, const QString& path, bool rulesRelevant);
    void noteReachabilityChanged();
    void noteBackendGone();

    QPointer<EmbeddedCloud> backend_;
    SessionStore* sessionStore_;
    // Whether the kept sign-in is this device's own, which a rebuilt
    // database may take back; a linked till's is never taken on its word.
    EmbeddedCloud::SessionOrigin sessionOrigin_;
    bool reachable_ = true;
    bool appInitialized_ = false;
    bool databaseUsed_ = false;
    DatabaseSettings settings_;
    std::optional<Session> session_;
    quint64 nextId_ = 1;
    std::map<quint64, std::unique_ptr<Listener>> listeners_;
    std::map<quint64, AuthListener> authListeners_;
    bool flushScheduled_ = false;
    // The listener the last turn answered; the next turn takes the one after.
    quint64 lastFlushed_ = 0;
    // What this device last read or heard of each document, by collection
    // and id.
    struct CachedDocument
    {
        FieldMap data;
        Timestamp createTime;
        Timestamp updateTime;
        bool exists = false;
    };
    QHash<QString, std::map<QString, CachedDocument>> cache_;
};

} // namespace tendaro::cloud
