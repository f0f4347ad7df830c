#include "cloud/hosted/channel.h"

#include "cloud/hosted/proto_convert.h"

#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>

#include <QSslCertificate>
#include <QSslConfiguration>

#include <algorithm>

namespace tendaro::cloud::hosted {

CloudResult<std::shared_ptr<Channel>> Channel::open(const HostedCloud::Options& options)
{
    std::shared_ptr<grpc::ChannelCredentials> credentials;
    if (options.emulator) {
        credentials = grpc::InsecureChannelCredentials();
    } else {
        auto roots = tlsRootsPem(options.tlsRootsFile);
        if (!roots) {
            return tl::make_unexpected(roots.error());
        }
        grpc::SslCredentialsOptions ssl;
        ssl.pem_root_certs = std::move(*roots);
        credentials = grpc::SslCredentials(ssl);
    }
    auto c = std::make_shared<Channel>();
    grpc::ChannelArguments args;
    // A shop's connection comes back within seconds; do not wait minutes to
    // try again (the address is looked up again before a new attempt, and by
    // default no sooner than 30 s after the last look-up). Keep-alive pings
    // find a connection that died silently, so that listeners move on.
    const int maxDelay = static_cast<int>(options.maxRetryDelay.count());
    args.SetInt(GRPC_ARG_INITIAL_RECONNECT_BACKOFF_MS, std::min(1000, maxDelay));
    args.SetInt(GRPC_ARG_MAX_RECONNECT_BACKOFF_MS, maxDelay);
    args.SetInt(GRPC_ARG_DNS_MIN_TIME_BETWEEN_RESOLUTIONS_MS, std::min(1000, maxDelay));
    args.SetInt(GRPC_ARG_KEEPALIVE_TIME_MS, 30000);
    args.SetInt(GRPC_ARG_KEEPALIVE_TIMEOUT_MS, 10000);
    c->channel = grpc::CreateCustomChannel(options.endpoint.toStdString(), credentials, args);
    c->stub = v1::Firestore::NewStub(c->channel);
    return CloudResult<std::shared_ptr<Channel>>(std::move(c));
}

CloudResult<std::string> tlsRootsPem(const QString& file)
{
    const QList<QSslCertificate> certificates = file.isEmpty()
        ? QSslConfiguration::systemCaCertificates()
        : QSslCertificate::fromPath(file, QSsl::Pem, QSslCertificate::PatternSyntax::FixedString);
    std::string pem;
    for (const QSslCertificate& c : certificates) {
        if (!c.isNull()) {
            pem += c.toPem().toStdString();
        }
    }
    if (pem.empty()) {
        return tl::make_unexpected(makeError(code::kFailedPrecondition,
            file.isEmpty() ? QStringLiteral("The system has no TLS root certificates.")
                           : QStringLiteral("No TLS root certificates could be read from %1.").arg(file)));
    }
    return pem;
}

} // namespace tendaro::cloud::hosted
