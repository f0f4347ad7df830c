#pragma once
// tendaro-server's settings, one INI file (server.ini; deploy/server.ini.example
// shows every key):
//   [server]    projectId, region, listenAddress, port, serviceAccountKey,
//               trustedProxies (comma-separated), outbox
//   [database]  endpoint ("host:port"), tlsRoots (a PEM file), emulator
//   [identity]  keysUrl, tokenUrl (instead of the key file's token_uri)
//   [functions] phoneCodes
//   [limits]    maxBodyBytes, requestTimeoutSeconds, idleTimeoutSeconds,
//               maxConnections, codeCallsBurst, codeCallsIntervalSeconds
//   [mail], [sms]  the message senders (cloud/functions/sender_setup.h)
//
// "emulator = true" (the database's local emulator: its administrator
// token, unsigned ID tokens) is accepted only with an endpoint on the
// loopback address.

#include "cloud/cloud_error.h"
#include "server/callable_http_server.h"

#include <QHostAddress>
#include <QString>
#include <QUrl>

#include <chrono>

namespace tendaro::server {

struct ServerSettings
{
    QString iniPath;
    QString projectId; // the key file's when not set
    QString region = QStringLiteral("us-central1");
    QHostAddress listenAddress = QHostAddress::LocalHost;
    quint16 port = 8080;
    QString serviceAccountKey;
    QString outbox;
    QString endpoint = QStringLiteral("firestore.googleapis.com:443");
    QString tlsRoots;
    bool emulator = false;
    QUrl keysUrl;
    QUrl tokenUrl;
    bool phoneCodes = false;
    CallableHttpServer::Limits http;
    int codeCallsBurst = 10;
    std::chrono::milliseconds codeCallsInterval = std::chrono::seconds(30);

    // Fails with "invalid-argument" naming the key that cannot be used.
    static cloud::CloudResult<ServerSettings> read(const QString& iniPath);
};

// Whether "host:port" names this computer's loopback address.
bool isLoopbackEndpoint(const QString& endpoint);

} // namespace tendaro::server
