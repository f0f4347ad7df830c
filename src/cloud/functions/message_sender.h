#pragma once
// How the server functions reach people: text messages (one-time codes) and
// e-mails (reports). A real deployment plugs in an SMS gateway and a mail
// service; the default writes every message into an "outbox" folder on this
// computer instead, where the person at the till can read it.

#include "cloud/cloud_error.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

namespace tendaro::server {

struct Attachment
{
    QString fileName; // as the receiver sees it
    QString mimeType;
    QByteArray bytes;
};

struct OutgoingMessage
{
    enum class Channel {
        Sms,
        Email,
    };
    Channel channel = Channel::Sms;
    QString to; // "+255..." for SMS, an address for e-mail
    QString subject; // e-mail only
    QString body;
    QList<Attachment> attachments; // e-mail only
};

class MessageSender
{
public:
    virtual ~MessageSender() = default;

    // Hands the message on; fails when it could not be.
    virtual cloud::CloudResult<void> send(const OutgoingMessage& message) = 0;
    // True when messages reach the addressee's own phone or mailbox. The
    // outbox does not: anyone at this computer can read it, so it must not
    // carry codes that reset a PIN.
    virtual bool reachesAddressee() const = 0;
};

// Writes each message as "<id>.txt" (headers and body) into the folder, with
// each attachment beside it as "<id>-<n>.<ext>". The id is made here (time
// and a random part); nothing the caller sends ever names a file. Files are
// readable by their owner only. Logs where each message went.
class OutboxSender final : public MessageSender
{
public:
    explicit OutboxSender(QString folder);

    // "<appFolder>/outbox", beside the app's "data" folder.
    static QString defaultFolder(const QString& appFolder);

    cloud::CloudResult<void> send(const OutgoingMessage& message) override;
    bool reachesAddressee() const override { return false; }

    const QString& folder() const { return folder_; }

private:
    QString folder_;
};

} // namespace tendaro::server
