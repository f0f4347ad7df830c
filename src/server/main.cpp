// tendaro-server: the hosted backend's server side, run next to the shop's
// hosted database. Reads one settings file (server_settings.h):
//   tendaro-server [--config /etc/tendaro/server.ini]

#include "cloud/functions/sender_setup.h"
#include "server/functions_host.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QFileInfo>
#include <QStringList>
#include <QTimer>

#include <cstdio>

using namespace tendaro;

namespace {

QString configPath(const QStringList& args)
{
    const qsizetype at = args.indexOf(QStringLiteral("--config"));
    if (at > 0 && at + 1 < args.size()) {
        return args.at(at + 1);
    }
    const QString env = qEnvironmentVariable("TENDARO_SERVER_CONFIG");
    return env.isEmpty() ? QStringLiteral("/etc/tendaro/server.ini") : env;
}

void fail(const QString& why)
{
    std::fprintf(stderr, "tendaro-server: %s\n", qPrintable(why));
    std::fflush(stderr);
    QCoreApplication::exit(1);
}

QCoro::Task<> run(server::FunctionsHost* host)
{
    auto starting = host->start();
    const auto started = co_await std::move(starting);
    if (!started) {
        fail(started.error().toString());
        co_return;
    }
    // The one line on standard output: where the functions are served.
    std::printf("tendaro-server: serving %s\n", qPrintable(host->baseUrl()));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tendaro-server"));
    const QStringList args = QCoreApplication::arguments();
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
        std::printf("usage: tendaro-server [--config <server.ini>]\n");
        return 0;
    }
    const auto settings = server::ServerSettings::read(configPath(args));
    if (!settings) {
        std::fprintf(stderr, "tendaro-server: %s\n", qPrintable(settings.error().message));
        return 2;
    }
    auto account = server::ServiceAccount::fromFile(settings->serviceAccountKey);
    if (!account) {
        std::fprintf(stderr, "tendaro-server: %s\n", qPrintable(account.error().message));
        return 2;
    }
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::ReadOther;
    if (QFileInfo(settings->serviceAccountKey).permissions() & others) {
        qWarning().noquote() << "The service-account key" << settings->serviceAccountKey
                             << "can be read by other users; allow only the server's user (chmod 600)";
    }
    auto sender = server::configuredSender(settings->iniPath, settings->outbox);
    server::FunctionsHost host(*settings, std::move(*account), std::move(sender), server::FunctionsConfig{});
    QTimer::singleShot(0, &app, [&host]() {
        auto running = run(&host);
        Q_UNUSED(running);
    });
    return QCoreApplication::exec();
}
