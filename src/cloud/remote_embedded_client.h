#pragma once
// A device of another till's embedded backend: the CloudApi a second app
// process on the same machine uses, over the till link (link_protocol.h) to
// the first till's LinkServer.
//
// It connects when first needed, reading the port and secret from the first
// till's link file each time, and again after a lost connection. Every call
// is one request, answered within its time-out ("deadline-exceeded"); a call
// that finds no first till, or whose connection drops, fails with
// "unavailable" ("network-request-failed" for a sign-in).
//
// Listeners outlive the connection: while the first till cannot be reached
// (cloudUnreachable()) they wait, and the client tries to connect again
// every reconnectInterval; on the new connection each is started again and
// its first delivery carries what changed since its last one (removals
// included), as a listener that never stopped would have heard. A listener
// ends only on an error from the first till itself, or when cancelled.
//
// The sign-in is kept in the given session store, so a restart of this till
// finds its user signed in again at the first till's backend.

#include "cloud/async_support.h"
#include "cloud/cloud_api.h"
#include "cloud/link_protocol.h"

#include <QByteArray>
#include <QJsonObject>
#include <QPointer>

#include <chrono>
#include <map>
#include <memory>
#include <optional>

class QTcpSocket;

namespace tendaro::cloud {

class RemoteEmbeddedClient : public CloudApi
{
    Q_OBJECT
public:
    struct Options
    {
        QString linkFile; // the first till's link file
        SessionStore* sessionStore = nullptr; // not owned, may be null; must outlive the client
        std::chrono::milliseconds connectTimeout{5000};
        std::chrono::milliseconds requestTimeout{30000};
        // How long to wait before trying again to reach a first till that
        // could not be reached while listeners wait for it.
        std::chrono::milliseconds reconnectInterval{2000};
    };

    explicit RemoteEmbeddedClient(Options options, QObject* parent = nullptr);
    ~RemoteEmbeddedClient() override;

    bool isConnected() const;
    // This device's own network switch, kept by the first till's side.
    QCoro::Task<CloudResult<void>> setReachable(bool reachable);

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
    struct Pending;
    struct Listener
    {
        bool isQuery = false;
        QJsonObject request; // sent again on each new connection
        DocumentListener onDocument;
        QueryListener onQuery;
        bool sent = false;
        // Sent again on a new connection: its next delivery is told as the
        // changes since the last one delivered.
        bool resumed = false;
        // The last delivery, kept to tell those changes.
        std::optional<QuerySnapshot> lastQuery;
        std::optional<DocumentSnapshot> lastDocument;
    };

    // Sends one request and waits for its answer (the "ok" value).
    QCoro::Task<CloudResult<QJsonValue>> request(QJsonObject message, std::chrono::milliseconds timeout);
    QCoro::Task<CloudResult<void>> ensureConnected();
    void onReadyRead();
    void onMessage(const QJsonObject& message);
    void onEvent(const QJsonObject& message);
    // The connection is gone: pending calls fail, listeners end.
    void dropConnection(const QString& why);
    void sendFrame(const QJsonObject& message);
    void sendListeners();
    // Tries to connect again later while listeners wait for the first till.
    void scheduleReconnect();
    Subscription addListener(Listener listener);
    void failListener(qint64 sub, const CloudError& error);
    void setUser(std::optional<CloudUser> user, bool announce);
    void saveSession(const std::optional<QString>& serverText);
    void announce();

    Options options_;
    QTcpSocket* socket_ = nullptr;
    bool connected_ = false; // greeted and welcomed
    // The connection attempt under way, which later calls wait for too.
    std::optional<detail::OnceValue<CloudResult<void>, true>> connecting_;
    QByteArray buffer_;
    qint64 nextId_ = 1;
    std::map<qint64, std::shared_ptr<Pending>> pending_;
    std::map<qint64, Listener> listeners_;
    std::map<qint64, AuthListener> authListeners_;
    std::optional<CloudUser> user_;
    std::optional<QString> serverSession_;
    bool reconnectScheduled_ = false;
    bool appInitialized_ = false;
    bool databaseUsed_ = false;
    DatabaseSettings settings_;
};

} // namespace tendaro::cloud
