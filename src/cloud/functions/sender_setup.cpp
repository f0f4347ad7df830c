/*
 * Reads the mail and SMS sections of an ini file and builds the router that carries messages.
 * readSenderSettings() fills one optional config per channel and leaves it empty when the section
 * has no url or fails its check; configuredSender() starts both channels on the outbox and
 * replaces each one whose config is present. A mistake in one section therefore leaves the other
 * channel as it was set up.
 */
#include "cloud/functions/sender_setup.h"

#include <QDebug>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>

namespace tendaro::server {

namespace {

// A value with a comma reads as a list unless quoted; put it back together.
QString textValue(const QSettings& ini, const QString& key)
{
    const QVariant raw = ini.value(key);
    if (raw.typeId() == QMetaType::QStringList) {
        // A password written as ab,cd arrives as the list "ab", "cd" and becomes "ab,cd" again.
        return raw.toStringList().join(QLatin1Char(','));
    }
    // A missing key gives an invalid QVariant, which turns into an empty string.
    return raw.toString();
}

} // namespace

SenderSettings readSenderSettings(const QString& iniPath)
{
    SenderSettings out;
    if (!QFileInfo::exists(iniPath)) {
        return out;
    }
    const QSettings ini(iniPath, QSettings::IniFormat);
    bool secrets = false;

    if (const QString url = textValue(ini, QStringLiteral("mail/url")).trimmed(); !url.isEmpty()) {
        SmtpSender::Config mail;
        mail.url = url;
        // User and password are taken untrimmed, unlike the other values here, because a space may
        // belong to them.
        mail.user = textValue(ini, QStringLiteral("mail/user"));
        mail.password = textValue(ini, QStringLiteral("mail/password"));
        mail.from = textValue(ini, QStringLiteral("mail/from")).trimmed();
        mail.caFile = textValue(ini, QStringLiteral("mail/caFile")).trimmed();
        // Noted before the check below, so a password in a section that is then rejected still
        // counts for the file permission warning.
        secrets = secrets || !mail.password.isEmpty();
        if (const QString problem = SmtpSender::configProblem(mail); !problem.isEmpty()) {
            qWarning().noquote() << "Settings: [mail] not used:" << problem;
        } else {
            out.mail = mail;
        }
    }

    if (const QString url = textValue(ini, QStringLiteral("sms/url")).trimmed(); !url.isEmpty()) {
        HttpSmsSender::Config sms;
        sms.url = url;
        sms.authHeader = textValue(ini, QStringLiteral("sms/authHeader")).trimmed();
        sms.authValue = textValue(ini, QStringLiteral("sms/authValue"));
        sms.senderId = textValue(ini, QStringLiteral("sms/senderId")).trimmed();
        const QString formatName = textValue(ini, QStringLiteral("sms/format")).trimmed();
        const auto format
            = HttpSmsSender::formatNamed(formatName.isEmpty() ? QStringLiteral("json") : formatName);
        secrets = secrets || !sms.authValue.isEmpty();
        // An unknown format name becomes a problem of its own, which guarantees that format holds
        // a value where it is dereferenced below.
        const QString problem
            = format ? HttpSmsSender::configProblem(sms) : QStringLiteral("format must be json or form");
        if (!problem.isEmpty()) {
            qWarning().noquote() << "Settings: [sms] not used:" << problem;
        } else {
            sms.format = *format;
            out.sms = sms;
        }
    }

#ifdef Q_OS_UNIX
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::ReadOther;
    // Read access for group or others is enough: mode 640 sets the flag when a secret is present,
    // mode 600 does not.
    out.readableByOthers = secrets && (QFileInfo(iniPath).permissions() & others);
#else
    // Windows keeps the per-user application folder private.
    Q_UNUSED(secrets);
#endif
    return out;
}

std::shared_ptr<ChannelRouter> configuredSender(const QString& iniPath, const QString& outboxFolder)
{
    const SenderSettings settings = readSenderSettings(iniPath);
    if (settings.readableByOthers) {
        qWarning().noquote() << "Settings:" << iniPath
                             << "holds mail or SMS passwords and can be read by other users of this computer;"
                                " allow only its owner to read it (chmod 600)";
    }
    // Both channels share this one outbox until a real sender takes over.
    auto outbox = std::make_shared<OutboxSender>(outboxFolder);
    std::shared_ptr<MessageSender> sms = outbox;
    std::shared_ptr<MessageSender> email = outbox;
    QString smsName = QStringLiteral("the outbox");
    QString emailName = QStringLiteral("the outbox");
    if (settings.sms) {
        auto sender = std::make_shared<HttpSmsSender>(*settings.sms);
        // The host must be read before sender is moved from on the next line.
        smsName = QStringLiteral("the gateway at ") + sender->host();
        sms = std::move(sender);
    }
    if (settings.mail) {
        auto sender = std::make_shared<SmtpSender>(*settings.mail);
        emailName = QStringLiteral("the mail server at ") + sender->host();
        email = std::move(sender);
    }
    qInfo().noquote() << "Messages: SMS by" << smsName << "- e-mail by" << emailName << "- outbox"
                      << outboxFolder;
    return std::make_shared<ChannelRouter>(std::move(sms), std::move(email));
}

} // namespace tendaro::server
