/*
 * Sends e-mail over SMTP with libcurl, without blocking the thread that asks. A send checks the
 * settings and the recipient, builds the complete MIME message in memory and puts it with copies
 * of the settings into a job. A thread-pool worker runs that job as one blocking curl transfer,
 * and the coroutine resumes with its outcome. The sender and its jobs share only an atomic stop
 * flag, which the destructor sets and curl's progress callback polls. Failure details have the
 * user name and password removed before they are logged or returned.
 */
#include "cloud/functions/smtp_sender.h"

#include <QCoro/QCoroFuture>
#include <QDebug>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <curl/curl.h>

#include <mutex>
#include <string>

namespace tendaro::server {

namespace {

// The longest line MIME allows for base64 content, not counting the line break.
constexpr int kBase64LineLength = 76;
// 39 bytes make 52 base64 characters: with "=?UTF-8?B?", "?=" and the
// "Subject: " before the first, every line stays under 78 characters.
constexpr qsizetype kEncodedWordBytes = 39;

// A plain address: what SMTP's MAIL FROM and RCPT TO carry without quoting.
bool isPlainAddress(const QString& address)
{
    // Stricter than the mail standards: quoted local parts, non-ASCII characters and bracketed IP
    // addresses are refused, and the domain needs at least one dot.
    static const QRegularExpression plain(
        QStringLiteral("^[A-Za-z0-9.!#$%&'*+/=?^_`{|}~-]{1,64}@[A-Za-z0-9-]+(\\.[A-Za-z0-9-]+)+$"));
    return address.size() <= 254 && plain.match(address).hasMatch();
}

// The address inside "Name <address>", or the whole text.
QString envelopeAddress(const QString& from)
{
    static const QRegularExpression named(QStringLiteral("^[\\x20-\\x7E]*<([^<>]+)>$"));
    const QRegularExpressionMatch m = named.match(from.trimmed());
    return m.hasMatch() ? m.captured(1) : from.trimmed();
}

// Decides where mail may travel unencrypted, so only the literal loopback addresses count. The
// name "localhost" does not, as it would depend on how the machine resolves it.
bool isLocalHost(const QString& host)
{
    return host == QLatin1String("127.0.0.1") || host == QLatin1String("::1");
}

bool isPrintableAscii(const QString& text)
{
    for (QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7E) {
            return false;
        }
    }
    return true;
}

QByteArray base64Lines(const QByteArray& bytes)
{
    const QByteArray encoded = bytes.toBase64();
    QByteArray out;
    // Room for the text, two bytes of line break per full line and two more for a last short line.
    out.reserve(encoded.size() + encoded.size() / kBase64LineLength * 2 + 2);
    for (qsizetype i = 0; i < encoded.size(); i += kBase64LineLength) {
        out += encoded.mid(i, kBase64LineLength);
        out += "\r\n";
    }
    return out;
}

// "Subject: " and the value: as it is when it is short printable ASCII,
// otherwise as encoded words folded onto continuation lines. A code point
// is never split between two words.
QByteArray subjectHeader(const QString& subject)
{
    const QString value = oneHeaderLine(subject);
    // "Subject: " takes 9 characters, so 66 more make a line of 75. A value containing "=?" is
    // encoded even when it is ASCII, because a reader could take it for an encoded word.
    if (isPrintableAscii(value) && value.size() <= 66 && !value.contains(QLatin1String("=?"))) {
        return "Subject: " + value.toLatin1() + "\r\n";
    }
    const QByteArray utf8 = value.toUtf8();
    QList<QByteArray> words;
    qsizetype start = 0;
    while (start < utf8.size()) {
        qsizetype end = std::min(start + kEncodedWordBytes, utf8.size());
        // Back up to the first byte of a code point.
        while (
            end < utf8.size() && end > start && (static_cast<unsigned char>(utf8.at(end)) & 0xC0) == 0x80) {
            --end;
        }
        words.append("=?UTF-8?B?" + utf8.mid(start, end - start).toBase64() + "?=");
        start = end;
    }
    // The space after the line break marks a continuation of the header. Readers drop the white
    // space between neighbouring encoded words, so the pieces join up without gaps.
    return "Subject: " + words.join("\r\n ") + "\r\n";
}

// The attachment's name as the receiver sees it: no folders, one line, and
// an RFC 2231 form beside the ASCII one when it has other characters.
QByteArray fileNameParameters(const QString& fileName)
{
    QString name = oneHeaderLine(fileName);
    // Both kinds of slash count as folder separators. With neither present both searches give -1,
    // and the name is kept from position 0.
    name = name.mid(std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\'))) + 1);
    // A double quote would end the quoted parameter early.
    name.remove(QLatin1Char('"'));
    if (name.trimmed().isEmpty()) {
        name = QStringLiteral("attachment");
    }
    QString ascii;
    for (QChar c : name) {
        // Works on UTF-16 units, so a character outside the basic plane becomes two underscores.
        ascii += c.unicode() >= 0x20 && c.unicode() <= 0x7E ? c : QLatin1Char('_');
    }
    QByteArray out = "filename=\"" + ascii.toLatin1() + "\"";
    if (ascii != name) {
        out += ";\r\n filename*=UTF-8''" + QUrl::toPercentEncoding(name);
    }
    return out;
}

QByteArray mimeTypeOf(const Attachment& a)
{
    // A type with upper-case letters or parameters does not match and is sent as plain binary
    // data.
    static const QRegularExpression type(QStringLiteral("^[a-z0-9.+-]+/[a-z0-9.+-]+$"));
    return type.match(a.mimeType).hasMatch() ? a.mimeType.toLatin1() : QByteArray("application/octet-stream");
}

QByteArray randomToken(int length)
{
    static const char kChars[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    QByteArray out;
    for (int i = 0; i < length; ++i) {
        // bounded(36) gives 0 to 35, which covers the characters of kChars but not its closing
        // null.
        out += kChars[QRandomGenerator::system()->bounded(36)];
    }
    return out;
}

// What a worker needs, all copies.
struct SmtpJob
{
    std::string url;
    bool plainAllowed = false;
    std::string user;
    std::string password;
    std::string caFile;
    std::string mailFrom;
    std::string rcpt;
    QByteArray payload;
    long connectMs = 0;
    long totalMs = 0;
    // Shared with the sender, so the flag stays valid for a worker that outlives it.
    std::shared_ptr<std::atomic<bool>> stop;
};

struct SmtpOutcome
{
    bool sent = false;
    // The server's last reply code, or 0 when none arrived.
    long response = 0;
    QString detail;
};

struct Upload
{
    // Not owned: the payload must stay in place until the transfer has ended.
    const QByteArray* bytes;
    qsizetype offset = 0;
};

// curl calls this repeatedly for the next piece of the message. Once everything has been handed
// over, n is 0, which curl takes as the end of the upload.
size_t readPayload(char* buffer, size_t size, size_t count, void* data)
{
    auto* upload = static_cast<Upload*>(data);
    const qsizetype left = upload->bytes->size() - upload->offset;
    const qsizetype n = std::min<qsizetype>(left, static_cast<qsizetype>(size * count));
    std::memcpy(buffer, upload->bytes->constData() + upload->offset, static_cast<size_t>(n));
    upload->offset += n;
    return static_cast<size_t>(n);
}

// Any value but 0 makes curl abort the transfer, so a set flag ends it with an error. curl also
// calls this while the connection is idle.
int checkStop(void* data, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<std::atomic<bool>*>(data)->load() ? 1 : 0;
}

// Blocks until the transfer ends, so it belongs on a worker thread. curl keeps pointers to the
// error buffer, the upload state, the recipient list and the stop flag, so these have to live
// until curl_easy_perform returns.
SmtpOutcome runSmtp(const SmtpJob& job)
{
    SmtpOutcome outcome;
    CURL* curl = curl_easy_init();
    if (curl == nullptr) {
        outcome.detail = QStringLiteral("no curl handle");
        return outcome;
    }
    char error[CURL_ERROR_SIZE] = {};
    curl_slist* rcpt = curl_slist_append(nullptr, job.rcpt.c_str());
    Upload upload{&job.payload};

    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(curl, CURLOPT_URL, job.url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    curl_easy_setopt(
        curl, CURLOPT_USE_SSL, static_cast<long>(job.plainAllowed ? CURLUSESSL_NONE : CURLUSESSL_ALL));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 makes curl compare the certificate's name with the host.
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // Sets the lowest version accepted; newer ones may still be negotiated.
    curl_easy_setopt(curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    if (!job.caFile.empty()) {
        curl_easy_setopt(curl, CURLOPT_CAINFO, job.caFile.c_str());
    }
    if (!job.user.empty()) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, job.user.c_str());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, job.password.c_str());
    }
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, job.mailFrom.c_str());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpt);
    // Makes curl send a message read through the callback instead of only issuing SMTP commands.
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, readPayload);
    curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(job.payload.size()));
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, job.connectMs);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, job.totalMs);
    // Keeps curl from using signals for its timeouts, which would not work in a program with
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Progress reporting is off by default, and without it checkStop would not be called.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, checkStop);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, job.stop.get());

    const CURLcode code = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &outcome.response);
    outcome.sent = code == CURLE_OK;
    if (!outcome.sent) {
        // The error buffer usually says more than the general text for the code, but it can be
        // left empty.
        outcome.detail = QString::fromUtf8(error[0] != '\0' ? error : curl_easy_strerror(code));
    }
    curl_slist_free_all(rcpt);
    curl_easy_cleanup(curl);
    return outcome;
}

// The failure as the caller and the log see it: never the user's name or
// password, even where a server would echo them.
QString scrubbed(QString detail, const SmtpSender::Config& config)
{
    // The password goes first because it may contain the user name. With user "abc" and password
    // "abc1", the other order would leave "***1" and show the end of the password.
    for (const QString& secret : {config.password, config.user}) {
        if (!secret.isEmpty()) {
            detail.replace(secret, QStringLiteral("***"));
        }
    }
    return detail;
}

cloud::CloudError notSent(const QString& why)
{
    return cloud::makeError(cloud::code::kUnavailable, QStringLiteral("mail not sent: ") + why);
}

} // namespace

SmtpSender::SmtpSender(Config config)
    : config_(std::move(config))
    , stop_(std::make_shared<std::atomic<bool>>(false))
{
    // Before any worker runs a transfer: the global set-up is not safe to
    // race with one.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

SmtpSender::~SmtpSender()
{
    // Does not wait for running transfers. They see the flag at their next progress call and end
    // as failed.
    stop_->store(true);
}

QString SmtpSender::host() const
{
    return QUrl(config_.url).host();
}

// Answers an empty string when the settings can be used, otherwise the first problem found. It
// only looks at the values and the file system and does not contact the server.
QString SmtpSender::configProblem(const Config& config)
{
    const QUrl url(config.url, QUrl::StrictMode);
    const bool implicitTls = url.scheme() == QLatin1String("smtps");
    if (!url.isValid() || (!implicitTls && url.scheme() != QLatin1String("smtp")) || url.host().isEmpty()) {
        return QStringLiteral("the url must be smtps://host:465 or smtp://host:587");
    }
    // Credentials in the url would get past scrubbed(), which knows only the user and password
    // fields.
    if (!url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment()) {
        return QStringLiteral("the url must hold no user, password or query (use user= and password=)");
    }
    // The sender text goes into the From header without encoding, so its display name must be
    // printable ASCII as well.
    if (!isPlainAddress(envelopeAddress(config.from)) || !isPrintableAscii(config.from)) {
        return QStringLiteral("from must be an e-mail address");
    }
    if (config.user.isEmpty() != config.password.isEmpty()) {
        return QStringLiteral("user and password go together");
    }
    if (!config.caFile.isEmpty() && !QFileInfo(config.caFile).isReadable()) {
        return QStringLiteral("caFile cannot be read");
    }
    // The values reach curl as C strings, so a null character would cut them short.
    for (const QString& value : {config.user, config.password, config.caFile}) {
        if (value.contains(QLatin1Char('\r')) || value.contains(QLatin1Char('\n'))
            || value.contains(QChar(0))) {
            return QStringLiteral("a value holds a line break");
        }
    }
    return QString();
}

// Lays out the headers, the text part and one part per attachment, and is multipart even without
// attachments. The boundary cannot turn up inside a part's content, because that is base64, which
// has no hyphen and so no line starting with "--".
QByteArray SmtpSender::mimeMessage(
    const QString& from, const OutgoingMessage& message, const QDateTime& date, const QByteArray& boundary)
{
    QByteArray out;
    out += "From: " + oneHeaderLine(from).toUtf8() + "\r\n";
    out += "To: " + oneHeaderLine(message.to).toUtf8() + "\r\n";
    out += subjectHeader(message.subject);
    out += "Date: " + date.toString(Qt::RFC2822Date).toLatin1() + "\r\n";
    const QString domain = envelopeAddress(from).section(QLatin1Char('@'), 1);
    out += "Message-ID: <" + randomToken(24) + "@" + oneHeaderLine(domain).toLatin1() + ">\r\n";
    out += "MIME-Version: 1.0\r\n";
    out += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n";
    out += "\r\n";
    out += "--" + boundary + "\r\n";
    out += "Content-Type: text/plain; charset=UTF-8\r\n";
    out += "Content-Transfer-Encoding: base64\r\n\r\n";
    out += base64Lines(message.body.toUtf8());
    for (const Attachment& a : message.attachments) {
        out += "--" + boundary + "\r\n";
        out += "Content-Type: " + mimeTypeOf(a) + "\r\n";
        out += "Content-Disposition: attachment; " + fileNameParameters(a.fileName) + "\r\n";
        out += "Content-Transfer-Encoding: base64\r\n\r\n";
        out += base64Lines(a.bytes);
    }
    out += "--" + boundary + "--\r\n";
    return out;
}

// Settings and recipient are checked before any network work, and each failure comes back as an
// "unavailable" error. The result is known only after the transfer has ended.
QCoro::Task<cloud::CloudResult<void>> SmtpSender::send(OutgoingMessage message)
{
    const QString host = this->host();
    if (message.channel != OutgoingMessage::Channel::Email) {
        co_return tl::make_unexpected(notSent(QStringLiteral("not an e-mail")));
    }
    // The constructor accepts any settings, so unusable ones show up here, at each send.
    if (const QString problem = configProblem(config_); !problem.isEmpty()) {
        qWarning().noquote() << "Mail: not sent, settings unusable:" << problem;
        co_return tl::make_unexpected(notSent(problem));
    }
    if (!isPlainAddress(message.to)) {
        co_return tl::make_unexpected(notSent(QStringLiteral("the address cannot be used")));
    }

    const QUrl url(config_.url);
    SmtpJob job;
    job.url = url.toString(QUrl::FullyEncoded).toStdString();
    job.plainAllowed = url.scheme() == QLatin1String("smtp") && isLocalHost(url.host());
    job.user = config_.user.toStdString();
    job.password = config_.password.toStdString();
    job.caFile = config_.caFile.toStdString();
    job.mailFrom = QStringLiteral("<%1>").arg(envelopeAddress(config_.from)).toStdString();
    job.rcpt = QStringLiteral("<%1>").arg(message.to).toStdString();
    job.payload
        = mimeMessage(config_.from, message, QDateTime::currentDateTime(), "=_tendaro_" + randomToken(24));
    job.connectMs = static_cast<long>(config_.connectTimeout.count());
    job.totalMs = static_cast<long>(config_.totalTimeout.count());
    job.stop = stop_;
    // The sender may be destroyed while the transfer runs, so the code after the wait uses only
    // local copies, this one and host, and no members.
    const Config secrets = config_;

    // The job moves into the worker's function, which then owns the strings and the payload that
    // curl points to.
    QFuture<SmtpOutcome> running = QtConcurrent::run([job = std::move(job)]() { return runSmtp(job); });
    const SmtpOutcome outcome = co_await running;
    if (!outcome.sent) {
        const QString detail = scrubbed(outcome.detail, secrets);
        qWarning().noquote() << "Mail: not sent via" << host << "-" << detail
                             << (outcome.response != 0 ? QStringLiteral("(reply %1)").arg(outcome.response)
                                                       : QString());
        co_return tl::make_unexpected(notSent(detail));
    }
    qInfo().noquote() << "Mail: sent via" << host;
    // Success means the server accepted the message, not that it has reached the addressee.
    co_return {};
}

} // namespace tendaro::server
