#include "server/server_settings.h"

#include <QFileInfo>
#include <QSettings>
#include <QStringList>

namespace tendaro::server {

using cloud::CloudResult;

namespace {

cloud::CloudError bad(const QString& key, const QString& why)
{
    return cloud::makeError(cloud::code::kInvalidArgument, QStringLiteral("server.ini: %1 %2").arg(key, why));
}

// A value with a comma reads as a list unless quoted; put it back together.
QString text(const QSettings& ini, const QString& key)
{
    const QVariant raw = ini.value(key);
    if (raw.typeId() == QMetaType::QStringList) {
        return raw.toStringList().join(QLatin1Char(',')).trimmed();
    }
    return raw.toString().trimmed();
}

std::optional<qint64> number(
    const QSettings& ini, const QString& key, qint64 fallback, qint64 low, qint64 high)
{
    const QString t = text(ini, key);
    if (t.isEmpty()) {
        return fallback;
    }
    bool ok = false;
    const qint64 v = t.toLongLong(&ok);
    if (!ok || v < low || v > high) {
        return std::nullopt;
    }
    return v;
}

std::optional<bool> flag(const QSettings& ini, const QString& key)
{
    const QString t = text(ini, key).toLower();
    if (t.isEmpty() || t == QLatin1String("false") || t == QLatin1String("0") || t == QLatin1String("no")) {
        return false;
    }
    if (t == QLatin1String("true") || t == QLatin1String("1") || t == QLatin1String("yes")) {
        return true;
    }
    return std::nullopt;
}

} // namespace

bool isLoopbackEndpoint(const QString& endpoint)
{
    const qsizetype colon = endpoint.lastIndexOf(QLatin1Char(':'));
    QString host = colon > 0 ? endpoint.left(colon) : endpoint;
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']'))) {
        host = host.mid(1, host.size() - 2);
    }
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

CloudResult<ServerSettings> ServerSettings::read(const QString& iniPath)
{
    if (!QFileInfo(iniPath).isReadable()) {
        return tl::make_unexpected(cloud::makeError(cloud::code::kInvalidArgument,
            QStringLiteral("The settings file %1 cannot be read.").arg(iniPath)));
    }
    const QSettings ini(iniPath, QSettings::IniFormat);
    ServerSettings s;
    s.iniPath = iniPath;
    s.projectId = text(ini, QStringLiteral("server/projectId"));
    if (const QString r = text(ini, QStringLiteral("server/region")); !r.isEmpty()) {
        s.region = r;
    }
    if (const QString a = text(ini, QStringLiteral("server/listenAddress")); !a.isEmpty()) {
        if (!s.listenAddress.setAddress(a)) {
            return tl::make_unexpected(
                bad(QStringLiteral("[server] listenAddress"), QStringLiteral("is not an IP address")));
        }
    }
    const auto port = number(ini, QStringLiteral("server/port"), 8080, 0, 65535);
    if (!port) {
        return tl::make_unexpected(
            bad(QStringLiteral("[server] port"), QStringLiteral("must be 0 to 65535")));
    }
    s.port = static_cast<quint16>(*port);
    s.serviceAccountKey = text(ini, QStringLiteral("server/serviceAccountKey"));
    if (s.serviceAccountKey.isEmpty()) {
        return tl::make_unexpected(
            bad(QStringLiteral("[server] serviceAccountKey"), QStringLiteral("is missing")));
    }
    s.outbox = text(ini, QStringLiteral("server/outbox"));
    if (s.outbox.isEmpty()) {
        s.outbox = QFileInfo(iniPath).absolutePath() + QStringLiteral("/outbox");
    }
    for (const QString& p :
        text(ini, QStringLiteral("server/trustedProxies")).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        QHostAddress a;
        if (!a.setAddress(p.trimmed())) {
            return tl::make_unexpected(bad(QStringLiteral("[server] trustedProxies"),
                QStringLiteral("holds a name that is not an IP address")));
        }
        s.http.trustedProxies.append(a);
    }

    if (const QString e = text(ini, QStringLiteral("database/endpoint")); !e.isEmpty()) {
        s.endpoint = e;
    }
    s.tlsRoots = text(ini, QStringLiteral("database/tlsRoots"));
    const auto emulator = flag(ini, QStringLiteral("database/emulator"));
    if (!emulator) {
        return tl::make_unexpected(
            bad(QStringLiteral("[database] emulator"), QStringLiteral("must be true or false")));
    }
    s.emulator = *emulator;
    if (s.emulator && !isLoopbackEndpoint(s.endpoint)) {
        return tl::make_unexpected(bad(QStringLiteral("[database] emulator"),
            QStringLiteral(
                "is allowed only with an endpoint on 127.0.0.1 (no checks are skipped elsewhere)")));
    }

    const QString keys = text(ini, QStringLiteral("identity/keysUrl"));
    if (!keys.isEmpty()) {
        s.keysUrl = QUrl(keys, QUrl::StrictMode);
        if (!s.keysUrl.isValid()
            || (s.keysUrl.scheme() != QLatin1String("https") && !s.emulator
                && !isLoopbackEndpoint(s.keysUrl.host()))) {
            return tl::make_unexpected(
                bad(QStringLiteral("[identity] keysUrl"), QStringLiteral("must be an https address")));
        }
    }
    const QString token = text(ini, QStringLiteral("identity/tokenUrl"));
    if (!token.isEmpty()) {
        s.tokenUrl = QUrl(token, QUrl::StrictMode);
        if (!s.tokenUrl.isValid()) {
            return tl::make_unexpected(
                bad(QStringLiteral("[identity] tokenUrl"), QStringLiteral("is not an address")));
        }
    }
    const auto codes = flag(ini, QStringLiteral("functions/phoneCodes"));
    if (!codes) {
        return tl::make_unexpected(
            bad(QStringLiteral("[functions] phoneCodes"), QStringLiteral("must be true or false")));
    }
    s.phoneCodes = *codes;

    struct Limit
    {
        const char* key;
        qint64 fallback;
        qint64 low;
        qint64 high;
    };
    const Limit limits[] = {
        {"limits/maxBodyBytes", s.http.maxBodyBytes, 1024, 256LL * 1024 * 1024},
        {"limits/requestTimeoutSeconds", 30, 1, 3600},
        {"limits/idleTimeoutSeconds", 60, 1, 3600},
        {"limits/maxConnections", s.http.maxConnections, 1, 100000},
        {"limits/codeCallsBurst", s.codeCallsBurst, 1, 100000},
        {"limits/codeCallsIntervalSeconds", 30, 1, 86400},
    };
    qint64 values[std::size(limits)] = {};
    for (size_t i = 0; i < std::size(limits); ++i) {
        const auto v = number(
            ini, QString::fromLatin1(limits[i].key), limits[i].fallback, limits[i].low, limits[i].high);
        if (!v) {
            return tl::make_unexpected(bad(QString::fromLatin1(limits[i].key),
                QStringLiteral("must be a whole number from %1 to %2")
                    .arg(limits[i].low)
                    .arg(limits[i].high)));
        }
        values[i] = *v;
    }
    s.http.maxBodyBytes = values[0];
    s.http.requestTimeout = std::chrono::seconds(values[1]);
    s.http.idleTimeout = std::chrono::seconds(values[2]);
    s.http.maxConnections = static_cast<int>(values[3]);
    s.codeCallsBurst = static_cast<int>(values[4]);
    s.codeCallsInterval = std::chrono::seconds(values[5]);
    return s;
}

} // namespace tendaro::server
