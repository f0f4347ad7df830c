#include "cloud/functions/message_sender.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSaveFile>

namespace tendaro::server {

namespace {

constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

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
    if (mimeType == QLatin1String("application/pdf")) {
        return QStringLiteral("pdf");
    }
    if (mimeType == QLatin1String("text/plain")) {
        return QStringLiteral("txt");
    }
    return QStringLiteral("bin");
}

// One line of a header: line breaks in a value would let it forge others.
QString headerValue(const QString& value)
{
    QString out = value;
    out.replace(QLatin1Char('\r'), QLatin1Char(' '));
    out.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return out;
}

cloud::CloudResult<void> writeFile(const QString& path, const QByteArray& bytes)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        return tl::make_unexpected(cloud::makeError(cloud::code::kInternal, f.errorString()));
    }
    f.setPermissions(kOwnerOnly);
    f.write(bytes);
    if (!f.commit()) {
        return tl::make_unexpected(cloud::makeError(cloud::code::kInternal, f.errorString()));
    }
    return {};
}

} // namespace

OutboxSender::OutboxSender(QString folder)
    : folder_(std::move(folder))
{ }

QString OutboxSender::defaultFolder(const QString& appFolder)
{
    return QDir(appFolder).filePath(QStringLiteral("outbox"));
}

cloud::CloudResult<void> OutboxSender::send(const OutgoingMessage& message)
{
    QDir dir(folder_);
    if (!dir.mkpath(QStringLiteral("."))) {
        return tl::make_unexpected(
            cloud::makeError(cloud::code::kInternal, QStringLiteral("Cannot create the outbox ") + folder_));
    }
    QFile::setPermissions(folder_, kOwnerOnly | QFileDevice::ExeOwner);

    const QString id = newMessageId();
    QString text;
    text += QStringLiteral("Channel: ")
        + (message.channel == OutgoingMessage::Channel::Sms ? QStringLiteral("sms") : QStringLiteral("email"))
        + QLatin1Char('\n');
    text += QStringLiteral("To: ") + headerValue(message.to) + QLatin1Char('\n');
    if (!message.subject.isEmpty()) {
        text += QStringLiteral("Subject: ") + headerValue(message.subject) + QLatin1Char('\n');
    }
    for (qsizetype i = 0; i < message.attachments.size(); ++i) {
        const Attachment& a = message.attachments.at(i);
        const QString name = QStringLiteral("%1-%2.%3").arg(id).arg(i + 1).arg(extensionFor(a.mimeType));
        if (auto r = writeFile(dir.filePath(name), a.bytes); !r) {
            return r;
        }
        text += QStringLiteral("Attachment: ") + name + QStringLiteral(" (") + headerValue(a.fileName)
            + QStringLiteral(")\n");
    }
    text += QLatin1Char('\n') + message.body + QLatin1Char('\n');
    const QString path = dir.filePath(id + QStringLiteral(".txt"));
    if (auto r = writeFile(path, text.toUtf8()); !r) {
        return r;
    }
    qDebug().noquote() << "Outbox: message written to" << path;
    return {};
}

} // namespace tendaro::server
