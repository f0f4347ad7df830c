#pragma once
// Text messages through an SMS gateway's HTTP interface, configured in the
// "[sms]" section of settings.ini (sender_setup.h):
//
//   url         https://gateway/path (plain http only to 127.0.0.1 or ::1)
//   authHeader, authValue   one header the gateway authorises by
//   senderId    the name or number the message comes from
//   format      json: {"to": "+255...", "from": senderId, "text": ...}
//               form: the same fields URL-encoded
//
// A 2xx answer means sent; any other answer, a TLS error, a redirect or no
// answer within the time-out means not sent. The number and the text travel
// in the body only, never in the URL. Asynchronous on the thread that made
// the sender (which needs an event loop). Log lines name the host and the
// outcome only, never the header value, the number or the text.

#include "cloud/functions/message_sender.h"

#include <QString>

#include <chrono>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace tendaro::server {

class HttpSmsSender final : public MessageSender
{
public:
    enum class Format {
        Json,
        Form,
    };
    struct Config
    {
        QString url;
        QString authHeader;
        QString authValue;
        QString senderId;
        Format format = Format::Json;
        std::chrono::milliseconds timeout{30000};
    };

    explicit HttpSmsSender(Config config);
    ~HttpSmsSender() override;
    HttpSmsSender(const HttpSmsSender&) = delete;
    HttpSmsSender& operator=(const HttpSmsSender&) = delete;

    // Why the settings cannot be used; empty when they can. Never holds a
    // secret.
    static QString configProblem(const Config& config);
    // "json" or "form"; nullopt for anything else.
    static std::optional<Format> formatNamed(const QString& name);

    // The request body for a message to an E.164 number.
    static QByteArray body(const Config& config, const QString& to, const QString& text);

    QCoro::Task<cloud::CloudResult<void>> send(OutgoingMessage message) override;
    bool reachesAddressee(OutgoingMessage::Channel channel) const override
    {
        return channel == OutgoingMessage::Channel::Sms;
    }

    QString host() const;

private:
    Config config_;
    // Shared with the sends under way, which keep it alive to their end.
    std::shared_ptr<QNetworkAccessManager> network_;
};

} // namespace tendaro::server
