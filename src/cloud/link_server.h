#pragma once
// The first till's side of the till link (link_protocol.h): lets a second
// app process on the same machine use this process's embedded backend.
//
// Off unless started. Listens on 127.0.0.1 only, on a port the system picks,
// and writes the port with a fresh random secret into an owner-only link
// file; the file is removed when the server stops. A connection must present
// the secret in its first frame (within a few seconds) or it is closed. Each
// connection is a device of its own: an EmbeddedClient with its own sign-in,
// listeners and cache, dropped with the connection.

#include "cloud/cloud_error.h"
#include "cloud/link_protocol.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QTcpServer;

namespace tendaro::cloud {

class EmbeddedCloud;

class LinkServer : public QObject
{
    Q_OBJECT
public:
    // Writes the link file whole or leaves it as it was.
    using LinkFileWriter = std::function<CloudResult<void>(const QString& path, const link::LinkFile& link)>;

    // Fails when it cannot listen or write the link file (through `write`).
    // The backend must outlive the server.
    static CloudResult<std::unique_ptr<LinkServer>> start(EmbeddedCloud* backend, const QString& linkFilePath,
        const LinkFileWriter& write = link::writeLinkFile);
    // "<appFolder>/cloud/till-link.json", beside the backend's database.
    static QString defaultLinkFilePath(const QString& appFolder);

    ~LinkServer() override;

    quint16 port() const;
    int connectionCount() const;
    // Ends every connection at once, as when the process is gone (tests).
    void dropConnections();

    // At most this many devices at once; more are closed at once.
    static constexpr int kMaxConnections = 16;

private:
    LinkServer(EmbeddedCloud* backend, QString linkFilePath, QString secret);
    void accept();

    QPointer<EmbeddedCloud> backend_;
    QString linkFilePath_;
    QString secret_;
    QTcpServer* server_ = nullptr;
};

} // namespace tendaro::cloud
