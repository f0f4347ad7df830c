/*
 * Builds WhatsApp and SMS links from a phone number and a message and, for the support chat, hands
 * them to whatever opens addresses. The link builders are pure text functions: each puts the phone
 * through phoneDigits and the message through an encoder before joining them. open() reads the
 * shared configuration, makes the app link and the web link, and offers them in that order to
 * launch() until one is accepted. The configuration and the registered launcher live in
 * function-local statics that are read at each launch, so a change takes effect from the next one.
 */
#include "core/services/whatsapp_service.h"

#include "core/services/settings.h"
#include "platform/platform_services.h"

#include <QDebug>
#include <QDesktopServices>

#include <exception>

namespace tendaro {

namespace {

WhatsAppService::Config& state()
{
    // Filled from the default settings on first use, so links can be built even when configure()
    // was never called.
    static WhatsAppService::Config config = [] {
        const Settings defaults = Settings::defaults();
        WhatsAppService::Config c;
        c.supportNumber = defaults.supportWhatsAppNumber();
        c.webChatUrl = defaults.whatsAppWebUrl();
        return c;
    }();
    return config;
}

platform::UrlLauncher*& registeredLauncher()
{
    static platform::UrlLauncher* launcher = nullptr;
    return launcher;
}

bool launch(const QUrl& url)
{
    const WhatsAppService::Config& config = state();
    if (config.launcher) {
        return config.launcher(url);
    }
    if (platform::UrlLauncher* registered = registeredLauncher()) {
        return registered->launch(url);
    }
    // The two launchers above get the URL as parsed, valid or not; only the desktop path tests it
    // first.
    return url.isValid() && QDesktopServices::openUrl(url);
}

} // namespace

// Replaces the whole configuration, launcher included: a field left empty in config ends up empty,
// not at its default.
void WhatsAppService::configure(Config config)
{
    state() = std::move(config);
}

void WhatsAppService::setUrlLauncher(platform::UrlLauncher* launcher)
{
    registeredLauncher() = launcher;
}

const WhatsAppService::Config& WhatsAppService::config()
{
    return state();
}

QString WhatsAppService::encodeComponent(const QString& text)
{
    // toPercentEncoding keeps only A-Z a-z 0-9 - . _ ~ unencoded.
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QString WhatsAppService::phoneDigits(const QString& phone)
{
    QString digits;
    for (const QChar c : phone) {
        // QChar::isDigit would also accept digits of other scripts, hence the explicit range.
        // "+255 (0)7" gives "25507".
        if (c >= u'0' && c <= u'9') {
            digits += c;
        }
    }
    return digits;
}

QString WhatsAppService::appLink(const QString& number, const QString& message)
{
    QString link = QStringLiteral("whatsapp://send?phone=") + phoneDigits(number);
    if (!message.isEmpty()) {
        link += QStringLiteral("&text=") + encodeComponent(message);
    }
    return link;
}

QString WhatsAppService::webLink(const QString& webChatUrl, const QString& number, const QString& message)
{
    QString base = webChatUrl;
    // All trailing slashes go, so exactly one stands before the digits however the address was
    // configured.
    while (base.endsWith(u'/')) {
        base.chop(1);
    }
    QString link = base + u'/' + phoneDigits(number);
    if (!message.isEmpty()) {
        link += QStringLiteral("?text=") + encodeComponent(message);
    }
    return link;
}

QString WhatsAppService::smsLink(const QString& number, const QString& message)
{
    QString link = QStringLiteral("sms:") + phoneDigits(number);
    if (!message.isEmpty()) {
        link += QStringLiteral("?body=") + encodeComponent(message);
    }
    return link;
}

QString WhatsAppService::customerDigits(const QString& phone)
{
    QString digits = phoneDigits(phone);
    if (digits.isEmpty() || digits.startsWith(QLatin1String("255"))) {
        return digits;
    }
    if (digits.startsWith(u'0')) {
        // Only the first 0 is dropped: ten digits with a leading 0 become 3 + 9 = 12.
        return QStringLiteral("255") + digits.mid(1);
    }
    if (digits.size() == 9 || digits.size() == 10) {
        return QStringLiteral("255") + digits;
    }
    return digits;
}

QString WhatsAppService::encodeReminder(const QString& text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text, "!*'()"));
}

QString WhatsAppService::reminderAppLink(const QString& digits, const QString& message)
{
    return QStringLiteral("whatsapp://send?phone=") + phoneDigits(digits) + QStringLiteral("&text=")
        + encodeReminder(message);
}

QString WhatsAppService::reminderSmsLink(const QString& digits, const QString& message)
{
    // Reduced to digits first, because the plus sign is written only when a digit is left.
    const QString number = phoneDigits(digits);
    return QStringLiteral("sms:") + (number.isEmpty() ? QString() : QStringLiteral("+") + number)
        + QStringLiteral("?body=") + encodeReminder(message);
}

QCoro::Task<bool> WhatsAppService::open(QString message)
{
    const Config& config = state();
    const QStringList links{
        appLink(config.supportNumber, message), webLink(config.webChatUrl, config.supportNumber, message)};
    for (const QString& link : links) {
        // The try sits inside the loop so that a launcher throwing on the app link still leaves
        // the web link to be tried.
        try {
            // StrictMode makes QUrl report a malformed link as invalid instead of repairing it
            // into another address.
            if (launch(QUrl(link, QUrl::StrictMode))) {
                co_return true;
            }
        } catch (const std::exception& e) {
            qDebug().noquote() << QStringLiteral("WhatsApp launch (") + link + QStringLiteral("): ")
                    + QString::fromUtf8(e.what());
        }
    }
    co_return false;
}

} // namespace tendaro
