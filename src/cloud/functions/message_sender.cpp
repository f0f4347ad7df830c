/*
 * Passes messages on to the sender of their channel, or writes them as files into an outbox
 * folder. ChannelRouter does the first and answers for reachability with the word of the chosen
 * sender. OutboxSender does the second: attachments are written first and the text last, under one
 * shared id, so a finished .txt means that the files it lists were written before it. A failed
 * write comes back as an error after the earlier pieces have been removed.
 */
#include "cloud/functions/message_sender.h"

#include "cloud/private_files.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSaveFile>

namespace tendaro::server {

namespace {

constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// The UTC time comes first, down to the millisecond, so names sort by age; the eight random
// characters keep messages of the same millisecond apart.
QString newMessageId()
{
    static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    QString random;
    for (int i = 0; i < 8; ++i) {
        random += QLatin1Char(kDigits[QRandomGenerator::system()->bounded(36)]);
    }
    return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz")) + QLatin1Char('-')
        + random;
}

// The file extension for an attachment, from its type only.
QString extensionFor(const QString& mimeType)
{
    // Types are compared whole, so one with parameters after it, such as "text/plain;
    // charset=utf-8", falls through to "bin".
    if (mimeType == QLatin1String("application/pdf")) {
        return QStringLiteral("pdf");
    }
    if (mimeType == QLatin1String("text/plain")) {
        return QStringLiteral("txt");
    }
    return QStringLiteral("bin");
}

// QSaveFile writes to a temporary file and renames it in commit, so the final name shows either
// the whole content or nothing new.
cloud::CloudResult<void> writeFile(const QString& path, const QByteArray& bytes)
{
    // Unbuffered: QSaveFile's commit does not see a failure of the flush
    // that closes it, and would leave an empty message on a full disk.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        return tl::make_unexpected(cloud::makeError(cloud::code::kInternal, f.errorString()));
    }
    // Set before the first byte is written, so the content is never in a file that others may
    // read.
    f.setPermissions(kOwnerOnly);
    // A short write counts as a failure too. The reason is read before cancelWriting, while it
    // still belongs to the failed step.
    if (f.write(bytes) != bytes.size() || !f.commit()) {
        const QString why = f.errorString();
        f.cancelWriting();
        return tl::make_unexpected(cloud::makeError(cloud::code::kInternal, why));
    }
    return {};
}

} // namespace

// Replaces one character by one blank, so the length stays and "a\r\nb" gets two blanks. A value
// without line ends comes back unchanged, which HttpSmsSender::configProblem relies on for its
// comparison.
QString oneHeaderLine(const QString& value)
{
    QString out = value;
    // Every character a reader may take for a line end.
    for (QChar& c : out) {
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QChar(0x0B) || c == QChar(0x0C)
            || c == QChar(0x85) || c == QChar(0x2028) || c == QChar(0x2029) || c == QChar(0)) {
            c = QLatin1Char(' ');
        }
    }
    return out;
}

// Both senders must be set, as they are later used without a test; one object may serve both
// channels.
ChannelRouter::ChannelRouter(std::shared_ptr<MessageSender> sms, std::shared_ptr<MessageSender> email)
    : sms_(std::move(sms))
    , email_(std::move(email))
{ }

const std::shared_ptr<MessageSender>& ChannelRouter::senderFor(OutgoingMessage::Channel channel) const
{
    // Whatever isn't Sms goes to the email sender, so a further channel would need its own case
    // here.
    return channel == OutgoingMessage::Channel::Sms ? sms_ : email_;
}

QCoro::Task<cloud::CloudResult<void>> ChannelRouter::send(OutgoingMessage message)
{
    // The sender is kept alive by this frame for as long as it works.
    const std::shared_ptr<MessageSender> sender = senderFor(message.channel);
    // The channel was read in the statement before, since the message is given away here.
    auto sending = sender->send(std::move(message));
    co_return co_await std::move(sending);
}

bool ChannelRouter::reachesAddressee(OutgoingMessage::Channel channel) const
{
    return senderFor(channel)->reachesAddressee(channel);
}

OutboxSender::OutboxSender(QString folder)
    : folder_(std::move(folder))
{ }

QString OutboxSender::defaultFolder(const QString& appFolder)
{
    return QDir(appFolder).filePath(QStringLiteral("outbox"));
}

// Nothing is awaited: the files are written on the calling thread and the result is ready when the
// task is returned.
QCoro::Task<cloud::CloudResult<void>> OutboxSender::send(OutgoingMessage message)
{
    co_return write(message);
}

// A message with a PDF and a picture becomes <id>-1.pdf, <id>-2.bin and <id>.txt. The text file
// holds header lines, an empty line and then the body.
cloud::CloudResult<void> OutboxSender::write(const OutgoingMessage& message) const
{
    if (!cloud::makePrivateFolder(folder_)) {
        return tl::make_unexpected(
            cloud::makeError(cloud::code::kInternal, QStringLiteral("Cannot create the outbox ") + folder_));
    }
    QDir dir(folder_);

    const QString id = newMessageId();
    QString text;
    text += QStringLiteral("Channel: ")
        + (message.channel == OutgoingMessage::Channel::Sms ? QStringLiteral("sms") : QStringLiteral("email"))
        + QLatin1Char('\n');
    // Kept to one line so that an address can't start a header line of its own; the subject and
    // the attachment names get the same treatment.
    text += QStringLiteral("To: ") + oneHeaderLine(message.to) + QLatin1Char('\n');
    if (!message.subject.isEmpty()) {
        text += QStringLiteral("Subject: ") + oneHeaderLine(message.subject) + QLatin1Char('\n');
    }
    // A message is its text: attachments written before a text that could
    // not be are removed, so no piece of a message is left without it.
    QStringList written;
    // Holds the list by reference, so it also removes files added after this point.
    const auto dropWritten = [&written] {
        for (const QString& path : written) {
            QFile::remove(path);
        }
    };
    for (qsizetype i = 0; i < message.attachments.size(); ++i) {
        const Attachment& a = message.attachments.at(i);
        // The id has only letters, digits and "-", so the later arg calls find no place mark in
        // it. Numbering starts at 1.
        const QString name = QStringLiteral("%1-%2.%3").arg(id).arg(i + 1).arg(extensionFor(a.mimeType));
        // The failed file isn't in the list yet; writeFile has already discarded it, and only its
        // predecessors need removing.
        if (auto r = writeFile(dir.filePath(name), a.bytes); !r) {
            dropWritten();
            return r;
        }
        written << dir.filePath(name);
        // The attachment's own name appears only as information in the text and never becomes part
        // of a path.
        text += QStringLiteral("Attachment: ") + name + QStringLiteral(" (") + oneHeaderLine(a.fileName)
            + QStringLiteral(")\n");
    }
    // The empty line ends the headers. The body keeps its line breaks, as nothing after it is read
    // as a header.
    text += QLatin1Char('\n') + message.body + QLatin1Char('\n');
    const QString path = dir.filePath(id + QStringLiteral(".txt"));
    if (auto r = writeFile(path, text.toUtf8()); !r) {
        dropWritten();
        return r;
    }
    qDebug().noquote() << "Outbox: message written to" << path;
    return {};
}

} // namespace tendaro::server
