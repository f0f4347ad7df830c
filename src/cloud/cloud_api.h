#pragma once
// The cloud as the app sees it: a document database with live listeners,
// sign-in with custom tokens, callable server functions and file storage.
// One CloudApi object per device; which backend stands behind it is decided
// at start-up only.
//
// Every call is asynchronous and completes on the UI thread, never inside
// the caller's own call. Failures come back as CloudError values with the
// hosted service's codes ("unavailable", "permission-denied", ...).
// Listener callbacks run from the event loop, never inside a writer's call.

#include "cloud/cloud_error.h"
#include "cloud/document.h"
#include "cloud/field_value.h"
#include "cloud/query.h"
#include "cloud/subscription.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace tendaro::cloud {

// One opening of a database: its id and the commit count it began at.
struct CommitRun
{
    QString id;
    qint64 first = 0;
    friend bool operator==(const CommitRun&, const CommitRun&) = default;
};

// The cloud project's options, given when the app is initialised.
struct CloudOptions
{
    QString apiKey;
    QString appId;
    QString messagingSenderId;
    QString projectId;
    QString authDomain;
    QString storageBucket;
    QString measurementId;
};

// Settings of the document database, applied once after initialisation and
// before any other database call.
struct DatabaseSettings
{
    bool persistenceEnabled = true;
    qint64 cacheSizeBytes = 104857600;
};

// One write of CloudApi::writeEachOnce: a set (data present, merged by
// options) or a delete (data absent), applied at most once per write id.
struct OnceWrite
{
    QString path;
    std::optional<FieldMap> data;
    SetOptions options;
    QString writeId;
};

struct CloudUser
{
    QString uid;

    friend bool operator==(const CloudUser&, const CloudUser&) = default;
};

// Where the layer keeps the signed-in session between runs, so that a
// restart finds the user still signed in. The app backs it with its own
// device store. The text is opaque; it holds a refresh credential, never a
// PIN or password.
class SessionStore
{
public:
    virtual ~SessionStore() = default;
    virtual std::optional<QString> load() = 0;
    virtual void save(const QString& session) = 0;
    virtual void clear() = 0;
};

// A SessionStore in memory, for tests and for runs that keep no session.
class MemorySessionStore : public SessionStore
{
public:
    std::optional<QString> load() override { return value_; }
    void save(const QString& session) override { value_ = session; }
    void clear() override { value_.reset(); }

private:
    std::optional<QString> value_;
};

class CloudApi : public QObject
{
    Q_OBJECT
public:
    using DocumentListener = std::function<void(const CloudResult<DocumentSnapshot>&)>;
    using QueryListener = std::function<void(const CloudResult<QuerySnapshot>&)>;
    using AuthListener = std::function<void(const std::optional<CloudUser>&)>;

    explicit CloudApi(QObject* parent = nullptr)
        : QObject(parent)
    { }
    ~CloudApi() override = default;

    // ---- the app -------------------------------------------------------------
    // Whether the app has been initialised in this process.
    virtual bool hasApp() const = 0;
    // Initialises the app with the project's options. Fails with
    // "invalid-argument" for options the backend does not accept.
    virtual QCoro::Task<CloudResult<void>> initializeApp(CloudOptions options) = 0;
    // Applies the database settings; fails with "failed-precondition" once
    // the database has been used, "invalid-argument" for a cache below 1 MB.
    virtual CloudResult<void> applyDatabaseSettings(DatabaseSettings settings) = 0;

    // ---- documents -----------------------------------------------------------
    // A missing document is a snapshot with exists false, not a failure. A
    // cache read of a document this device has never seen fails with
    // "unavailable".
    virtual QCoro::Task<CloudResult<DocumentSnapshot>> getDocument(QString path, Source source) = 0;
    virtual QCoro::Task<CloudResult<void>> setDocument(QString path, FieldMap data, SetOptions options) = 0;
    virtual QCoro::Task<CloudResult<void>> deleteDocument(QString path) = 0;
    // The same writes, applied at most once per write id: a backend that has
    // already applied writeId for the document's shop (the {shop} of
    // businesses/{shop}/..., "" for other paths) answers success without
    // applying it again, so a write whose reply was lost can be sent again.
    // The embedded backend keeps the applied ids per shop; the hosted one
    // commits businesses/{shop}/applied_ops/{writeId} with a does-not-exist
    // precondition in the same commit and treats "already exists" as
    // confirmed. The id is 1 to 128 characters of [A-Za-z0-9_-]; others fail
    // with "invalid-argument".
    virtual QCoro::Task<CloudResult<void>> setDocumentOnce(
        QString path, FieldMap data, SetOptions options, QString writeId)
        = 0;
    virtual QCoro::Task<CloudResult<void>> deleteDocumentOnce(QString path, QString writeId) = 0;
    // Many such writes, each on its own: one refused does not stop the
    // others. report hears each write's outcome once, by its index, several
    // together when they were stored together; the task ends after the last.
    // The embedded backend stores them in one commit (one disk flush for
    // thousands of writes); this default sends them side by side.
    using OnceResults = std::function<void(std::vector<std::pair<std::size_t, CloudResult<void>>>)>;
    virtual QCoro::Task<void> writeEachOnce(std::vector<OnceWrite> writes, OnceResults report);
    virtual QCoro::Task<CloudResult<QuerySnapshot>> getQuery(Query query, Source source) = 0;
    // The number of documents the query matches, counted on the server.
    virtual QCoro::Task<CloudResult<qint64>> count(Query query) = 0;
    // Completes when every write this device has started is confirmed.
    virtual QCoro::Task<CloudResult<void>> waitForPendingWrites() = 0;

    // Live listeners. The first callback gives the current state; each later
    // one a change. An error (e.g. "permission-denied") is delivered once and
    // ends the listener.
    virtual Subscription listenDocument(QString path, DocumentListener listener) = 0;
    virtual Subscription listenQuery(Query query, QueryListener listener) = 0;

    // ---- authentication ------------------------------------------------------
    // Fails with "invalid-custom-token" for a token that is forged, expired or
    // not this backend's, "network-request-failed" when the server cannot be
    // reached.
    virtual QCoro::Task<CloudResult<CloudUser>> signInWithCustomToken(QString token) = 0;
    virtual std::optional<CloudUser> currentUser() const = 0;
    // The custom claims of the signed-in user's ID token (as cached, not
    // refreshed). Fails with "unauthenticated" when nobody is signed in.
    virtual QCoro::Task<CloudResult<FieldMap>> idTokenClaims() = 0;
    // Called with the current state first, then at every sign-in and sign-out.
    virtual Subscription onAuthStateChanged(AuthListener listener) = 0;
    virtual QCoro::Task<CloudResult<void>> signOut() = 0;

    // ---- server functions ----------------------------------------------------
    // Calls a named function. The result is any value (a map as a rule).
    // Fails with the function's own error, "not-found" for an unknown name,
    // "deadline-exceeded" after the time-out, "unavailable" offline.
    virtual QCoro::Task<CloudResult<FieldValue>> callFunction(
        QString name, FieldMap data, std::chrono::milliseconds timeout)
        = 0;

    // ---- storage -------------------------------------------------------------
    // Deletes the object that a download address names. Fails with
    // "object-not-found", "unauthorized", "invalid-url" or "unavailable".
    virtual QCoro::Task<CloudResult<void>> deleteStorageObject(QString downloadUrl) = 0;

    // ---- the sign-in the device kept --------------------------------------------
    // Whether a sign-in kept from an earlier run was refused by the cloud
    // (it no longer knows it) and the device was signed out by that, not by
    // a sign-out of its own. The screens tell the user.
    bool sessionLost() const { return sessionLost_; }
    // The device holds a user signed in for whom this cloud holds no session
    // at all (a stop between the two writes of a sign-in, or a sign-in made
    // while the cloud could not be reached, then a restart): nothing can
    // renew it without the PIN, so it counts as lost and the user is told.
    void noteSessionMissing()
    {
        if (!sessionLost_ && !currentUser()) {
            noteSessionLost();
        }
    }

    // ---- whether the cloud answers ------------------------------------------------
    // Whether the cloud was last found out of reach: another till's backend
    // that this device works through and that does not answer. Writes wait
    // in the queue meanwhile; the screens say so. Backends that answer from
    // their own cache while offline never set it.
    bool cloudUnreachable() const { return unreachable_; }

    // ---- which copy of the cloud answers -----------------------------------------
    // The identity of the database another till's backend runs on, as that
    // till last told it; nullopt where the backend tells none. Another
    // identity than before means the database was rebuilt from nothing: what
    // the earlier one confirmed it may lack.
    const std::optional<QString>& cloudCopy() const { return cloudCopy_; }
    // How far that database went, as "<run>:<count>" (embedded_cloud.h
    // tells what a run is): the latest count heard in the run answering now;
    // nullopt where the backend tells none.
    std::optional<QString> commitsHeard() const;
    // Whether the database answering now lacks commits that it, or an
    // earlier copy of it, told as `heard` (a commitsHeard() kept from
    // before): it is an older copy (put back from a backup). False while
    // nothing was told, or for a text that is no such mark.
    bool isBehind(const QString& heard) const;

signals:
    // sessionLost() turned true.
    void sessionWasLost();
    // cloudUnreachable() changed.
    void reachabilityChanged();
    // cloudCopy() changed, or the database began another run (it was
    // started again, maybe from an older copy: see isBehind).
    void cloudCopyChanged();

protected:
    void noteSessionLost()
    {
        sessionLost_ = true;
        emit sessionWasLost();
    }
    // A sign-in gave the device a session again.
    void noteSessionFound() { sessionLost_ = false; }
    void noteReachable(bool reachable)
    {
        if (unreachable_ != reachable) {
            return;
        }
        unreachable_ = !reachable;
        emit reachabilityChanged();
    }
    // The database's identity and, where it tells them, its latest runs
    // (oldest first, the one answering last) and its count, as it answers
    // a new connection. Another identity or a new run is news
    // (cloudCopyChanged): the copy may be older than the one heard before.
    void noteCloudCopy(const QString& identity, std::vector<CommitRun> runs = {}, qint64 count = 0);
    // A count the database told since.
    void noteCommitCount(qint64 count) { count_ = std::max(count_, count); }

private:
    bool sessionLost_ = false;
    bool unreachable_ = false;
    std::optional<QString> cloudCopy_;
    std::vector<CommitRun> runs_;
    qint64 count_ = 0;
};

} // namespace tendaro::cloud
