#pragma once
// WhatsAppService: opens a WhatsApp chat with the maker's support number,
// the message filled in. It tries the WhatsApp app's own link first, then
// the web chat link, each in an external application through the URL
// launcher. The phone part of a link carries digits only and the message is
// percent-encoded, so neither can add parameters of its own.

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <functional>

namespace tendaro::platform {
class UrlLauncher;
}

namespace tendaro {

class WhatsAppService
{
public:
    // Opens an address in an external application; true when it did. An
    // exception counts as a failure with an error (logged).
    using Launcher = std::function<bool(const QUrl&)>;

    struct Config
    {
        // The support number: digits only, from 255 on.
        QString supportNumber;
        // The web chat link's address, e.g. "https://wa.me".
        QString webChatUrl;
        // Empty: the registered URL launcher, else the desktop's.
        Launcher launcher;
    };

    WhatsAppService() = delete;

    // The deployment's values and the launcher, set by the app at start-up.
    static void configure(Config config);
    // The registered platform launcher (not owned; nullptr = the desktop's).
    static void setUrlLauncher(platform::UrlLauncher* launcher);
    static const Config& config();

    // True when a chat with the support number was opened.
    static QCoro::Task<bool> open(QString message);

    // The message as a URI component: UTF-8, everything outside the
    // unreserved characters percent-encoded (a space is "%20").
    static QString encodeComponent(const QString& text);
    // Digits only.
    static QString phoneDigits(const QString& phone);
    // "whatsapp://send?phone=<digits>[&text=<encoded>]".
    static QString appLink(const QString& number, const QString& message);
    // "<web>/<digits>[?text=<encoded>]".
    static QString webLink(const QString& webChatUrl, const QString& number, const QString& message);
    // "sms:<digits>[?body=<encoded>]", for the forms that offer a text message.
    static QString smsLink(const QString& number, const QString& message);

    // ---- debt reminders to customers ----
    // A customer's stored phone as the twelve digits of a link: ASCII digits
    // only (nothing else stored can reach the link), then "255…" kept, a
    // leading "0" replaced by "255", 9 or 10 digits prefixed with "255", any
    // other run kept. "" when the phone holds no digit.
    static QString customerDigits(const QString& phone);
    // UTF-8 percent-encoding that also keeps ! * ' ( ) (a URI component).
    static QString encodeReminder(const QString& text);
    // "whatsapp://send?phone=<digits>&text=<encoded>".
    static QString reminderAppLink(const QString& digits, const QString& message);
    // "sms:+<digits>?body=<encoded>", or "sms:?body=<encoded>" without digits.
    static QString reminderSmsLink(const QString& digits, const QString& message);
};

} // namespace tendaro
