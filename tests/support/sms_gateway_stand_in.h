#pragma once
// An SMS gateway on 127.0.0.1 that a till's settings can name: it takes
// every message (answering 200) and keeps it, so a test reads the code a
// user would read on the phone.

#include "http_stand_in.h"

#include <QByteArray>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QTcpServer>

namespace tendaro::test {

class SmsGatewayStandIn
{
public:
    SmsGatewayStandIn()
    {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            answerPendingConnections(m_server, &m_server, [this](const HttpRequest& request) {
                m_texts << QJsonDocument::fromJson(request.body)
                               .object()
                               .value(QStringLiteral("text"))
                               .toString();
                return QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            });
        });
    }

    bool listening() const { return m_server.isListening(); }
    // The "[sms]" section of settings.ini that sends through this gateway.
    QByteArray settings() const
    {
        return "[sms]\nurl=http://127.0.0.1:" + QByteArray::number(m_server.serverPort())
            + "/send\nsenderId=Tendaro\nformat=json\n";
    }
    // The texts sent so far, in order.
    const QList<QString>& texts() const { return m_texts; }
    // The six-digit code of the last text; empty when none came.
    QString lastCode() const
    {
        static const QRegularExpression code(QStringLiteral("\\b(\\d{6})\\b"));
        const QRegularExpressionMatch match = code.match(m_texts.isEmpty() ? QString() : m_texts.constLast());
        return match.hasMatch() ? match.captured(1) : QString();
    }

private:
    QTcpServer m_server;
    QList<QString> m_texts;
};

} // namespace tendaro::test
