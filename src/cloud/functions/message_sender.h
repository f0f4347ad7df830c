#pragma once
// How the server functions reach people: text messages (one-time codes) and
// e-mails (reports). A shop that configures them sends through an SMS
// gateway (http_sms_sender.h) and a mail server (smtp_sender.h); the default
// writes every message into an "outbox" folder on this computer instead,
// where the person at the till can read it. sender_setup.h picks per channel.

#include "cloud/cloud_error.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <memory>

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

    // Hands the message on; fails when it could not be. Senders that wait
    // on the network do so asynchronously or on a worker thread, bounded by
    // their time-outs, so the calling (UI) thread never blocks on them.
    virtual QCoro::Task<cloud::CloudResult<void>> send(OutgoingMessage message) = 0;
    // True when messages of the channel reach the addressee's own phone or
    // mailbox. The outbox does not: anyone at this computer can read it, so
    // it must not carry codes that reset a PIN.
    virtual bool reachesAddressee(OutgoingMessage::Channel channel) const = 0;
};

// A header value on one line: a line break in a value would let it forge
// other headers.
QString oneHeaderLine(const QString& value);

// One sender for the server functions that hands each message to the
// sender of its channel.
class ChannelRouter final : public MessageSender
{
public:
    // Neither may be null.
    ChannelRouter(std::shared_ptr<MessageSender> sms, std::shared_ptr<MessageSender> email);

    QCoro::Task<cloud::CloudResult<void>> send(OutgoingMessage message) override;
    bool reachesAddressee(OutgoingMessage::Channel channel) const override;

    const std::shared_ptr<MessageSender>& senderFor(OutgoingMessage::Channel channel) const;

private:
    std::shared_ptr<MessageSender> sms_;
    std::shared_ptr<MessageSender> email_;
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

    QCoro::Task<cloud::CloudResult<void>> send(OutgoingMessage message) override;
    bool reachesAddressee(OutgoingMessage::Channel) const override { return false; }

    const QString& folder() const { return folder_; }

private:
    cloud::CloudResult<void> write(const OutgoingMessage& message) const;

    QString folder_;
};

} // namespace tendaro::server
