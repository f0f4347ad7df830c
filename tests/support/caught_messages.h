#pragma once
// A stand-in for the server's message sender (an SMS gateway, a mail
// server): it keeps every message, and tells the functions whether codes
// reach the addressee.

#include "cloud/functions/message_sender.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QRegularExpression>
#include <QString>

namespace tendaro::test {

// Keeps every text message; codes reach the addressee only when `reach` is on.
class CaughtMessages final : public server::MessageSender
{
public:
    QCoro::Task<cloud::CloudResult<void>> send(server::OutgoingMessage message) override
    {
        sent.append(message);
        co_return {};
    }
    bool reachesAddressee(server::OutgoingMessage::Channel) const override { return reach; }

    // The six digits of the last message.
    QString lastCode() const
    {
        if (sent.isEmpty()) {
            return {};
        }
        const auto match = QRegularExpression(QStringLiteral("\\d{6}")).match(sent.constLast().body);
        return match.hasMatch() ? match.captured(0) : QString();
    }

    bool reach = false;
    QList<server::OutgoingMessage> sent;
};

} // namespace tendaro::test
