#pragma once
// E-mail through a mail server with libcurl's SMTP client, configured in the
// "[mail]" section of settings.ini (sender_setup.h):
//
//   url       smtps://host:465 (TLS from the start) or smtp://host:587
//             (STARTTLS, required); plain SMTP only to 127.0.0.1 or ::1
//   user, password, from, caFile (optional, PEM certificates to trust)
//
// The server's certificate and host name are always verified. The transfer
// runs on a worker thread; send() resumes on the caller's thread. Log lines
// name the host and the outcome only, never the user, password or message.

#include "cloud/functions/message_sender.h"

#include <QDateTime>
#include <QString>

#include <atomic>
#include <chrono>
#include <memory>

namespace tendaro::server {

class SmtpSender final : public MessageSender
{
public:
    struct Config
    {
        QString url;
        QString user;
        QString password;
        QString from; // "shop@example.co.tz" or "Duka <shop@example.co.tz>"
        QString caFile;
        std::chrono::milliseconds connectTimeout{10000};
        std::chrono::milliseconds totalTimeout{60000};
    };

    explicit SmtpSender(Config config);
    // Stops a transfer under way (it ends as not sent).
    ~SmtpSender() override;
    SmtpSender(const SmtpSender&) = delete;
    SmtpSender& operator=(const SmtpSender&) = delete;

    // Why the settings cannot be used (an address, a URL without TLS to
    // another computer, ...); empty when they can. Never holds a secret.
    static QString configProblem(const Config& config);

    // The whole message as it goes over the wire: headers on one line each,
    // a UTF-8 subject as RFC 2047 encoded words, the body and every
    // attachment in base64, CRLF line ends.
    static QByteArray mimeMessage(const QString& from, const OutgoingMessage& message, const QDateTime& date,
        const QByteArray& boundary);

    // E-mail only; fails (without connecting) for a bad address or unusable
    // settings, and when the server does not take the message in time.
    QCoro::Task<cloud::CloudResult<void>> send(OutgoingMessage message) override;
    bool reachesAddressee(OutgoingMessage::Channel channel) const override
    {
        return channel == OutgoingMessage::Channel::Email;
    }

    // The server's host, for log lines.
    QString host() const;

private:
    Config config_;
    std::shared_ptr<std::atomic<bool>> stop_;
};

} // namespace tendaro::server
