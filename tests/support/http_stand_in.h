// The HTTP side of the tests' stand-ins for outside services on 127.0.0.1:
// one request per connection, read whole (headers, then a body of
// Content-Length bytes), answered, and the connection closed.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>
#include <memory>

namespace tendaro::test {

struct HttpRequest
{
    QByteArray method;
    QByteArray target;
    // By lower-case name.
    QHash<QByteArray, QByteArray> headers;
    QByteArray body;
};

// Takes `server`'s waiting connections: each gets `respond`'s bytes (the
// whole response) once its request is complete. Call it on newConnection;
// `context` owns the handlers.
inline void answerPendingConnections(
    QTcpServer& server, QObject* context, const std::function<QByteArray(const HttpRequest&)>& respond)
{
    while (QTcpSocket* socket = server.nextPendingConnection()) {
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, context, [socket, buffer, respond]() {
            buffer->append(socket->readAll());
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0) {
                return;
            }
            const QList<QByteArray> lines = buffer->left(end).split('\n');
            const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
            HttpRequest request;
            request.method = requestLine.value(0);
            request.target = requestLine.value(1);
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines.at(i).indexOf(':');
                if (colon > 0) {
                    request.headers.insert(
                        lines.at(i).left(colon).trimmed().toLower(), lines.at(i).mid(colon + 1).trimmed());
                }
            }
            const qsizetype length = request.headers.value("content-length", "0").toLongLong();
            if (buffer->size() < end + 4 + length) {
                return;
            }
            request.body = buffer->mid(end + 4, length);
            buffer->clear();
            socket->write(respond(request));
            socket->disconnectFromHost();
        });
    }
}

} // namespace tendaro::test
