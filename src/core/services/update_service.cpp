/*
 * Fetches a JSON manifest over the network, turns its Windows entry into an offer, and decides
 * whether that offer is due now and which address its download opens. Control runs from
 * pendingUpdate through fetchLatest and checkLatest to parseManifest, and the failure text that
 * checkLatest returns becomes a plain nullopt on the way back up. snoozeFor writes two keys that
 * pendingUpdate reads later, so both must agree on the keys and on the form of the values.
 * Exceptions from the JSON parser and the record store are caught here and turned into results or
 * a log line.
 */
#include "core/services/update_service.h"

#include "core/services/settings.h"
#include "platform/app_info.h"
#include "platform/platform_services.h"
#include "store/box.h"
#include "store/morv.h"
#include "store/value.h"

#include <QCoroNetworkReply>
#include <QDebug>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTimer>
#include <QUrlQuery>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace tendaro {

namespace {

using Json = nlohmann::ordered_json;

// A plain pointer with no lock and no ownership: whoever installs a service must set this back to
// nullptr before destroying it.
UpdateService* g_instance = nullptr;

// snoozeFor writes under these names and pendingUpdate reads them back. Changing a spelling makes
// snoozes already on disk unreadable, and a put-off build is offered again at once.
const char* const kProfileBox = "profile";
const char* const kSnoozeBuildKey = "updateSnoozeBuild";
const char* const kSnoozeUntilKey = "updateSnoozeUntil";

// A check that learnt nothing; logged as the failure of the fetch.
UpdateService::LatestCheck failedCheck(const QString& error)
{
    qDebug().noquote() << QStringLiteral("UpdateService.fetchLatest: ") + error;
    return UpdateService::LatestCheck(tl::unexpect, error);
}

// A double as the manifest's readers print it: "1.0", "38.5", "1e+21".
QString doubleText(double d)
{
    if (std::isnan(d)) {
        return QStringLiteral("NaN");
    }
    if (std::isinf(d)) {
        return d > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    }
    QString s = QString::number(d, 'g', QLocale::FloatingPointShortest);
    // The shortest form of a whole number has neither a point nor an exponent, so 1 gives "1" and
    // becomes "1.0" here, while 38.5 and 1e+21 are left as they are.
    if (!s.contains(QLatin1Char('.')) && !s.contains(QLatin1Char('e'))) {
        s += QStringLiteral(".0");
    }
    return s;
}

// Any JSON value in text form: a text as itself, numbers and booleans as
// written, lists and objects as JSON.
QString textForm(const Json& v)
{
    // Texts are taken out first because dump() at the end would return them with quotes and
    // escapes.
    if (v.is_string()) {
        return QString::fromStdString(v.get<std::string>());
    }
    if (v.is_number_integer()) {
        return v.is_number_unsigned() ? QString::number(v.get<std::uint64_t>())
                                      : QString::number(v.get<std::int64_t>());
    }
    if (v.is_number_float()) {
        return doubleText(v.get<double>());
    }
    if (v.is_boolean()) {
        return v.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    }
    if (v.is_null()) {
        return QStringLiteral("null");
    }
    return QString::fromStdString(v.dump());
}

// A whole number from a JSON number, cut toward zero and held within the
// 64-bit range.
qint64 truncated(const Json& v)
{
    // The unsigned test must come first: the library's is_number_integer() is true for unsigned
    // values too, and reading one above the signed maximum as int64 would turn it negative.
    if (v.is_number_unsigned()) {
        const std::uint64_t u = v.get<std::uint64_t>();
        return u > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())
            ? std::numeric_limits<qint64>::max()
            : static_cast<qint64>(u);
    }
    if (v.is_number_integer()) {
        return v.get<std::int64_t>();
    }
    // 15.9 becomes 15 and -3.7 becomes -3. The limits of 9.2e18 lie just inside the 64-bit range
    // (about 9.223e18), so the final cast is defined; a value such as 9.21e18 already gives the
    // maximum. The negated comparisons also catch NaN, which would fail a plain one.
    const double d = std::trunc(v.get<double>());
    if (!(d > -9.2e18)) {
        return std::numeric_limits<qint64>::min();
    }
    if (!(d < 9.2e18)) {
        return std::numeric_limits<qint64>::max();
    }
    return static_cast<qint64>(d);
}

// The entry's value under key, or nullptr when it is missing or null.
const Json* present(const Json& entry, const char* key)
{
    const auto it = entry.find(key);
    if (it == entry.end() || it->is_null()) {
        return nullptr;
    }
    // Points into the entry itself, so it is valid only while the parsed document lives unchanged.
    return &*it;
}

bool isLoopback(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) {
        return true;
    }
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace

UpdateService::UpdateService(Dependencies deps)
    : deps_(std::move(deps))
{ }

UpdateService* UpdateService::instance()
{
    return g_instance;
}

void UpdateService::setInstance(UpdateService* service)
{
    g_instance = service;
}

QString UpdateService::compiledProductVersion()
{
    return QString::fromLatin1(app_info::kProductVersion);
}

InstalledVersion UpdateService::parseProductVersion(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char('+'));
    InstalledVersion v;
    v.version = parts.value(0);
    if (parts.size() > 1) {
        const QString build = parts.at(1);
        bool ok = false;
        const qint64 n = build.toLongLong(&ok);
        // Decimal digits with an optional sign, as an integer text reads.
        static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
        // Both tests are needed: toLongLong reports overflow but accepts surrounding blanks, which
        // the pattern refuses. "1.12.2+ 14" therefore gives build 0, and "1.12.2+14+x" gives 14.
        v.build = ok && integer.match(build).hasMatch() ? n : 0;
    }
    return v;
}

tl::expected<std::optional<AppUpdateInfo>, QString> UpdateService::parseManifest(
    const QByteArray& json, const QString& defaultApkUrl)
{
    // Stateless makes a sequence cut off at the end count as an error instead of being held for a
    // next call. The decoding happens only on conversion to QString, so the discarded conversion
    // below must stay for hasError() to mean anything.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    (void)QString(utf8(json));
    if (utf8.hasError()) {
        return tl::make_unexpected(QStringLiteral("FormatException: the manifest is not valid UTF-8"));
    }
    Json doc;
    try {
        doc = Json::parse(json.constBegin(), json.constEnd());
    } catch (const Json::exception& e) {
        return tl::make_unexpected(QStringLiteral("FormatException: ") + QString::fromUtf8(e.what()));
    }
    // Well-formed JSON of another shape, such as [] or an object without "windows", is a
    // successful answer with no entry, not a failure.
    if (!doc.is_object()) {
        return std::optional<AppUpdateInfo>{};
    }
    const auto windows = doc.find("windows");
    if (windows == doc.end() || !windows->is_object()) {
        return std::optional<AppUpdateInfo>{};
    }
    const Json& entry = *windows;
    AppUpdateInfo info;
    // The kinds are checked before a field is read, because the conversions below run outside the
    // try block and get<double>() throws on a text. A null passes, since present() treats it as
    // missing, and the field keeps its default.
    for (const char* key : {"build", "sizeMb", "minBuild"}) {
        if (const Json* v = present(entry, key); v != nullptr && !v->is_number()) {
            return tl::make_unexpected(
                QStringLiteral("type '%1' is not a subtype of type 'num' for \"%2\"")
                    .arg(QString::fromStdString(v->type_name()), QString::fromLatin1(key)));
        }
    }
    if (const Json* v = present(entry, "notes"); v != nullptr && !v->is_array()) {
        return tl::make_unexpected(QStringLiteral("type '%1' is not a subtype of type 'List' for \"notes\"")
                                       .arg(QString::fromStdString(v->type_name())));
    }
    if (const Json* v = present(entry, "build")) {
        info.build = truncated(*v);
    }
    if (const Json* v = present(entry, "version")) {
        info.version = textForm(*v);
    }
    if (const Json* v = present(entry, "sizeMb")) {
        info.sizeMb = v->get<double>();
    }
    info.apkUrl = defaultApkUrl;
    if (const Json* v = present(entry, "apkUrl")) {
        info.apkUrl = textForm(*v);
    }
    if (const Json* v = present(entry, "notes")) {
        for (const Json& note : *v) {
            const QString text = textForm(note);
            // Trimming serves the test alone: blank notes are dropped, and the others keep their
            // own spacing.
            if (!text.trimmed().isEmpty()) {
                info.notes << text;
            }
        }
    }
    if (const Json* v = present(entry, "minBuild")) {
        info.minBuild = truncated(*v);
    }
    return info;
}

QUrl UpdateService::manifestUrl() const
{
    // checkLatest and installerUrlFor both take the address from here, so the host an installer is
    // compared with is the host the manifest was requested from.
    return deps_.manifestUrl.isEmpty() ? QUrl(Settings::defaults().updateManifestUrl()) : deps_.manifestUrl;
}

QCoro::Task<UpdateService::LatestCheck> UpdateService::checkLatest()
{
    QUrl url = manifestUrl();
    // The address is judged before a request exists, so a refused one causes no network traffic.
    const bool allowed = url.isValid() && !url.host().isEmpty()
        && (url.scheme() == QLatin1String("https")
            || (url.scheme() == QLatin1String("http") && isLoopback(url.host())));
    if (!allowed) {
        co_return failedCheck(QStringLiteral("refused manifest address ") + url.toDisplayString());
    }
    QUrlQuery query(url);
    // The current time makes the address differ from check to check, so a cache keyed by address
    // has no old manifest to answer with. Removing an existing "t" first keeps the parameter
    // single; other parameters stay.
    query.removeAllQueryItems(QStringLiteral("t"));
    query.addQueryItem(QStringLiteral("t"), QString::number(DateTime::now().millisecondsSinceEpoch()));
    url.setQuery(query);

    // One client per check; it goes, with any connection still open, when
    // the check ends.
    QNetworkAccessManager client;
    QNetworkRequest request(url);
    // No bytes for this long (the connection included) ends the request.
    request.setTransferTimeout(static_cast<int>(kConnectTimeout.count()));
    // Redirects are followed unless they lead from https to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = client.get(request);
    // Both aborts below leave the same kind of cancelled reply, so these flags tell afterwards
    // which limit was hit.
    bool timedOut = false;
    bool tooLarge = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, reply, [reply, &timedOut]() {
        // Set before abort(), which emits finished(), the signal the awaiting coroutine continues
        // on before it reads the flag.
        timedOut = true;
        reply->abort();
    });
    QObject::connect(
        reply, &QNetworkReply::downloadProgress, reply, [reply, &tooLarge](qint64 received, qint64) {
            // Exactly 1048576 bytes still pass; one more aborts. Testing during the transfer stops
            // an oversized body early instead of after it has been received whole.
            if (received > kMaxManifestBytes && !tooLarge) {
                tooLarge = true;
                reply->abort();
            }
        });
    // Limits the whole exchange, whereas the transfer timeout starts again whenever bytes arrive.
    // A host sending a little every 5 seconds would not trip the 8-second limit, but this one ends
    // the request at 10.
    deadline.start(kResponseTimeout);
    co_await reply;
    deadline.stop();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // The two flags are tested before the status, because an aborted reply may already carry a 200
    // from its headers.
    if (timedOut) {
        co_return failedCheck(QStringLiteral("no response within 10 seconds"));
    }
    if (tooLarge) {
        co_return failedCheck(QStringLiteral("the response is larger than a manifest can be"));
    }
    // No status means that no HTTP answer came: a failed lookup or connection, or the transfer
    // timeout before the headers.
    if (!status.isValid()) {
        co_return failedCheck(QStringLiteral("ClientException: ") + reply->errorString());
    }
    if (status.toInt() != 200) {
        // The host answered, but not with the manifest: not worth a log
        // line, yet nothing was learnt either.
        co_return LatestCheck(tl::unexpect, QStringLiteral("HTTP status ") + QString::number(status.toInt()));
    }
    // A connection can break after a 200 has arrived. Without this test the part of the body
    // received so far would go to the parser.
    if (reply->error() != QNetworkReply::NoError) {
        co_return failedCheck(QStringLiteral("ClientException: ") + reply->errorString());
    }
    const QByteArray body = reply->readAll();
    auto parsed = parseManifest(body,
        deps_.defaultInstallerUrl.isEmpty() ? Settings::defaults().installerUrl()
                                            : deps_.defaultInstallerUrl.toString());
    if (!parsed) {
        co_return failedCheck(parsed.error());
    }
    const LatestCheck answered(*parsed);
    co_return answered;
}

QCoro::Task<std::optional<AppUpdateInfo>> UpdateService::fetchLatest()
{
    auto checking = checkLatest();
    const LatestCheck checked = co_await std::move(checking);
    // From here on a failed check and a manifest without a Windows entry look the same; a caller
    // that must tell them apart needs checkLatest.
    const std::optional<AppUpdateInfo> latest = checked ? *checked : std::nullopt;
    co_return latest;
}

QCoro::Task<QString> UpdateService::installedVersion()
{
    // Parsed on first use by this method or installedBuild, whichever runs first, and shared
    // through installed_ afterwards.
    if (!installed_) {
        installed_ = parseProductVersion(
            deps_.productVersion.isEmpty() ? compiledProductVersion() : deps_.productVersion);
    }
    // A copy: co_return of a member would move it out.
    const QString version = installed_->version;
    co_return version;
}

QCoro::Task<qint64> UpdateService::installedBuild()
{
    if (!installed_) {
        installed_ = parseProductVersion(
            deps_.productVersion.isEmpty() ? compiledProductVersion() : deps_.productVersion);
    }
    const qint64 build = installed_->build;
    co_return build;
}

QCoro::Task<std::optional<AppUpdateInfo>> UpdateService::pendingUpdate()
{
    const std::optional<AppUpdateInfo> latest = co_await fetchLatest();
    if (!latest) {
        co_return std::nullopt;
    }
    const qint64 installed = co_await installedBuild();
    // Comes before the minBuild test, so an entry no newer than the installed build is not offered
    // even when its minBuild is higher.
    if (latest->build <= installed) {
        co_return std::nullopt;
    }
    // A required update skips the snooze. With build 14 installed and build 15 published, minBuild
    // 15 returns the entry at once, while minBuild 0 goes on to the snooze below.
    if (latest->minBuild >= 1 && installed < latest->minBuild) {
        co_return latest;
    }
    // Without a store no snooze can be known, so the entry is offered.
    if (deps_.store != nullptr) {
        try {
            const auto box = deps_.store->box<morv::Value>(kProfileBox);
            const morv::Value build = box->get(kSnoozeBuildKey);
            const morv::Value until = box->get(kSnoozeUntilKey);
            const auto* snoozedBuild = build.getIf<std::int64_t>();
            const auto* untilText = until.getIf<std::string>();
            // The snooze holds for one exact build: putting off 15 does not hide 16. A missing
            // value or one of another type gives a null pointer and counts as no snooze.
            if (snoozedBuild != nullptr && *snoozedBuild == latest->build && untilText != nullptr) {
                const std::optional<DateTime> end = DateTime::tryParse(QString::fromStdString(*untilText));
                // An end time that cannot be parsed counts as no snooze, and at the end instant
                // itself the entry is offered again.
                if (end && DateTime::now() < *end) {
                    co_return std::nullopt;
                }
            }
        } catch (const std::exception& e) {
            // A store failure is only logged; control falls through and the entry is offered.
            qDebug().noquote() << "UpdateService.pendingUpdate: snooze not read:" << e.what();
        }
    }
    co_return latest;
}

// Takes info by value, so the coroutine keeps its own copy whatever becomes of the caller's.
QCoro::Task<tl::expected<void, QString>> UpdateService::snoozeFor(AppUpdateInfo info)
{
    if (deps_.store == nullptr) {
        co_return tl::make_unexpected(
            QStringLiteral("MorvError: Box not found. Did you forget to call Morv.openBox()?"));
    }
    try {
        const auto box = deps_.store->box<morv::Value>(kProfileBox);
        // The box has room for one snooze, so putting off another build replaces the earlier one.
        box->put(kSnoozeBuildKey, morv::Value(static_cast<std::int64_t>(info.build)));
        const DateTime end
            = DateTime::now().add(std::chrono::duration_cast<std::chrono::microseconds>(kSnoozeLength));
        // Stored as text because pendingUpdate expects a string here and hands it to
        // DateTime::tryParse.
        box->put(kSnoozeUntilKey, morv::Value(end.toIso8601String().toStdString()));
    } catch (const std::exception& e) {
        co_return tl::make_unexpected(QString::fromUtf8(e.what()));
    }
    co_return {};
}

QUrl UpdateService::installerUrlFor(const AppUpdateInfo& info) const
{
    // Strict mode makes a malformed address invalid instead of repairing it.
    const QUrl offered(info.apkUrl, QUrl::StrictMode);
    const QUrl manifest = manifestUrl();
    // User info is refused because a name before "@" can look like the host while the real host
    // follows it. The whole host must match, so a subdomain of the manifest's host does not count.
    if (offered.isValid() && offered.scheme() == QLatin1String("https") && offered.userInfo().isEmpty()
        && !offered.host().isEmpty() && offered.host().compare(manifest.host(), Qt::CaseInsensitive) == 0) {
        return offered;
    }
    // parseManifest gives an entry without "apkUrl" this same default. If the default lies on
    // another host, the result is unchanged but the line below is still logged.
    const QUrl fallback = deps_.defaultInstallerUrl.isEmpty() ? QUrl(Settings::defaults().installerUrl())
                                                              : deps_.defaultInstallerUrl;
    qDebug().noquote() << "UpdateService: the installer address" << info.apkUrl
                       << "is not https on the manifest's host; opening" << fallback.toString() << "instead";
    return fallback;
}

bool UpdateService::openInstaller(const AppUpdateInfo& info, platform::UrlLauncher& launcher) const
{
    // Launches the address chosen by installerUrlFor rather than info.apkUrl, so the host rule
    // applies to this path too.
    return launcher.launch(installerUrlFor(info));
}

} // namespace tendaro
