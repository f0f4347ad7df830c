#pragma once
// The server's functions on an embedded cloud in a test: messages go
// nowhere (one-time codes are off) and PIN hashes are quick to make.

#include "cloud/embedded_cloud.h"
#include "cloud/functions/message_sender.h"
#include "cloud/functions/server_functions.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace tendaro::test {

class NoMessages final : public server::MessageSender
{
public:
    QCoro::Task<cloud::CloudResult<void>> send(server::OutgoingMessage) override { co_return {}; }
    bool reachesAddressee(server::OutgoingMessage::Channel) const override { return false; }
};

inline std::shared_ptr<server::ServerFunctions> installFastFunctions(cloud::EmbeddedCloud& backend)
{
    server::FunctionsConfig config;
    config.pinHashRounds = 1000;
    config.codeHashRounds = 10;
    return server::ServerFunctions::installEmbedded(backend, config, std::make_shared<NoMessages>());
}

} // namespace tendaro::test
