#pragma once
// The hosted backend: the CloudApi over the hosted document database's gRPC
// API (google.firestore.v1.Firestore). One object per device.
//
// The gRPC calls run on a worker thread of this object's own, in call order;
// every result is handed back on the thread the object lives on (the UI
// thread) through its event loop, never inside the caller's own call. Every
// call names the database in the "google-cloud-resource-prefix" header and
// carries the signed-in user's ID token as its bearer.
//
// Reads from the cache serve what this device last read, heard or wrote
// (kept across restarts when the options name a cache file).

#include "cloud/cloud_api.h"
#include "cloud/hosted/identity_client.h"
#include "cloud/hosted/storage_client.h"

#include <QString>

#include <chrono>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tendaro::cloud::hosted {

class CallableClient;
class DocumentCache;
class SerialExecutor;
class CallHeaders;
class DatabaseNames;
struct Channel;

// The PEM text of the TLS roots: the file's certificates, or the system's
// when the file is empty. Fails with "failed-precondition" when there are
// none: the channel never falls back to roots of its own choosing.
CloudResult<std::string> tlsRootsPem(const QString& file);

class HostedCloud : public CloudApi
{
    Q_OBJECT
public:
    struct Options
    {
        // The project; may also come later from initializeApp.
        QString projectId;
        // "host:port" of the service.
        QString endpoint = QStringLiteral("firestore.googleapis.com:443");
        // The local emulator: a plain connection instead of TLS.
        bool emulator = false;
        // The roots the service's TLS certificate is checked against: a PEM
        // file, or empty for the system's as Qt finds them.
        QString tlsRootsFile;
        // How long one call may take before it fails with "deadline-exceeded".
        std::chrono::milliseconds callTimeout = std::chrono::seconds(30);
        // Where the device keeps its cache of documents (a SQLite file beside
        // the app's data); empty, or persistence turned off in the database
        // settings, keeps it in memory for this run only.
        QString cachePath;
        // The longest pause before a lost connection or listener is tried again.
        std::chrono::milliseconds maxRetryDelay = std::chrono::seconds(10);
        // Sign-in and token renewal (the API key may also come from initializeApp).
        IdentityClient::Options identity;
        // Where the signed-in session is kept between runs; none keeps it for this run only.
        SessionStore* sessionStore = nullptr;
        // Deleting stored files.
        StorageClient::Options storage;
        // The callable functions' base URL (the function's name is appended);
        // empty: the project's functions in us-central1 on the real service.
        QString functionsUrl;
    };

    explicit HostedCloud(Options options, QObject* parent = nullptr);
    ~HostedCloud() override;

    // Signs in with an ID token the identity service issued: it becomes the
    // bearer of every later call; the user and the claims are read from it.
    // Fails with "invalid-argument" for a text that is not an ID token.
    CloudResult<CloudUser> useIdToken(const QString& idToken);
    // The emulator's administrator, whom its rules do not bind (server-side
    // code and test set-up). Refused outside the emulator.
    CloudResult<void> useEmulatorAdmin();
    // A service account's access token as the bearer of every later call
    // (server-side code; no user is signed in). Given again after each
    // renewal. Fails with "invalid-argument" for an empty token.
    CloudResult<void> useAccessToken(const QString& accessToken);

    // Where the callable functions are called.
    QString functionsUrl() const;

    bool hasApp() const override { return appInitialized_; }
    QCoro::Task<CloudResult<void>> initializeApp(CloudOptions options) override;
    CloudResult<void> applyDatabaseSettings(DatabaseSettings settings) override;

    QCoro::Task<CloudResult<DocumentSnapshot>> getDocument(QString path, Source source) override;
    QCoro::Task<CloudResult<void>> setDocument(QString path, FieldMap data, SetOptions options) override;
    QCoro::Task<CloudResult<void>> deleteDocument(QString path) override;
    QCoro::Task<CloudResult<void>> setDocumentOnce(
        QString path, FieldMap data, SetOptions options, QString writeId) override;
    QCoro::Task<CloudResult<void>> deleteDocumentOnce(QString path, QString writeId) override;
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
    struct Session
    {
        QString idToken;
        std::optional<CloudUser> user; // none for the emulator's administrator
        FieldMap claims;
    };
    struct Write;
    struct Listener;

    // Checks that the calls can run; builds the channel on first use.
    CloudResult<void> ready();
    // Whether calls must wait for the session's next ID token (none yet
    // after a restart, or about to expire).
    bool needsBearer() const;
    // A call's turn to go out, in call order: at once while the bearer is
    // fresh and nobody waits before it, else once the token has been renewed.
    // Fails ("unavailable", "unauthenticated") when it cannot be renewed.
    QCoro::Task<CloudResult<void>> admit(bool needsToken);
    void pumpAdmissions();
    // Runs one gRPC call on the worker after its turn; a bearer the server
    // refuses as expired is renewed and the call sent once more.
    template <typename T, typename Call> QCoro::Task<CloudResult<T>> run(Call call);
    QCoro::Task<CloudResult<void>> commit(QList<Write> writes, QString alreadyAppliedMarker);
    void setSession(std::optional<Session> session);
    // The headers of every call: the database and the bearer.
    std::vector<std::pair<std::string, std::string>> metadata() const;
    // Shares the current headers with the listeners (which open their
    // streams again when the bearer changed).
    void publishHeaders();

    // Listeners: an update from a listener's stream, on this object's thread.
    Subscription addListener(std::unique_ptr<Listener> listener);
    void removeListener(quint64 id);
    // current: the server has said the documents are complete; until then
    // they are handed on as from the cache.
    void onListenUpdate(quint64 id, const std::vector<DocumentSnapshot>& documents, bool current,
        bool offline, const std::optional<CloudError>& error, const std::string& rejectedBearer);
    void deliverFromCache(Listener& listener);

    // The cache of what this device last saw: in the cache file when the
    // options name one and persistence is on, else in memory.
    DocumentCache& cache() const;
    void remember(const DocumentSnapshot& snapshot);
    void forget(const QString& path);
    std::optional<DocumentSnapshot> cached(const QString& path) const;
    QList<DocumentSnapshot> cachedQuery(const Query& query) const;

    Options options_;
    bool appInitialized_ = false;
    bool databaseUsed_ = false;
    DatabaseSettings settings_;
    std::unique_ptr<DatabaseNames> names_;
    std::shared_ptr<Channel> channel_;
    std::unique_ptr<SerialExecutor> executor_;
    std::shared_ptr<CallHeaders> headers_; // metadata(), for the listeners' threads
    std::optional<Session> session_;
    quint64 nextId_ = 1;
    std::map<quint64, AuthListener> authListeners_;
    std::map<quint64, std::unique_ptr<Listener>> listeners_;
    mutable std::unique_ptr<DocumentCache> cache_; // see cache()
    IdentityClient* identity_ = nullptr; // a child: the session and its ID token
    StorageClient* storage_ = nullptr; // a child
    std::unique_ptr<CallableClient> callable_; // made at the first call

    struct Admission;
    std::list<Admission> admissions_; // calls waiting for their turn, in call order
    int admitted_ = 0; // let through, not yet resumed: later calls queue behind them
    bool renewing_ = false;
};

} // namespace tendaro::cloud::hosted
