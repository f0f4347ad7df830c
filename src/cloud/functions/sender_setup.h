#pragma once
// Which sender carries each channel, chosen once at start-up from the
// "[mail]" and "[sms]" sections of settings.ini (smtp_sender.h,
// http_sms_sender.h). A section with a url gives the real sender for its
// channel; without one, or when its settings cannot be used (a log line says
// why), the channel goes to the outbox.

#include "cloud/functions/http_sms_sender.h"
#include "cloud/functions/message_sender.h"
#include "cloud/functions/smtp_sender.h"

#include <QString>

#include <memory>
#include <optional>

namespace tendaro::server {

struct SenderSettings
{
    // Set when the section names a url.
    std::optional<SmtpSender::Config> mail;
    std::optional<HttpSmsSender::Config> sms;
    // A secret is set and the file can be read by other users.
    bool readableByOthers = false;
};

// The sections as written, checked: an unusable section is left out with a
// warning line naming the problem (never a secret).
SenderSettings readSenderSettings(const QString& iniPath);

// One sender for the server functions, routing by channel. Logs one line
// naming the sender of each channel, and a warning when the file holding
// the secrets can be read by other users of the computer.
std::shared_ptr<ChannelRouter> configuredSender(const QString& iniPath, const QString& outboxFolder);

} // namespace tendaro::server
