// The senders that make messages leave the computer: e-mail to a real SMTP
// server on this machine (aiosmtpd, started per test), text messages to a
// local HTTP stand-in for an SMS gateway, the set-up that picks them from
// the settings file, and the secrets kept out of every log line.

#include "../../support/files_cannot_grow.h"
#include "../../support/owner_only_files.h"
#include "functions_test_support.h"
#include "log_capture.h"

#include "cloud/functions/admin_store.h"
#include "cloud/functions/http_sms_sender.h"
#include "cloud/functions/sender_setup.h"
#include "cloud/functions/smtp_sender.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <csignal>
#include <sys/types.h>

namespace tendaro::server::test {
namespace {

const QString kPassword = QStringLiteral("Siri-Ya-Barua-42");
const QString kAuthValue = QStringLiteral("Bearer tok-ABCDEF-9876");
const QByteArray kPdf = QByteArray("%PDF-1.4\n%\xE2\xE3\xCF\xD3\nripoti\x00\x01\x02\xFF", 26);

using tendaro::test::LogCapture;

// aiosmtpd on a free port of host, stopped by its pid when the test ends.
class SmtpStandIn
{
public:
    bool start(const QString& host, const QString& mode, const QStringList& credentials = {})
    {
        if (!folder_.isValid()) {
            return false;
        }
        process_.setProgram(QStringLiteral(TENDARO_SYSTEM_PYTHON));
        process_.setArguments(
            QStringList{QStringLiteral(TENDARO_SMTP_STAND_IN), host, mode, folder_.path()} + credentials);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start();
        QElapsedTimer waited;
        waited.start();
        while (!process_.canReadLine() && waited.elapsed() < 15000) {
            if (!process_.waitForReadyRead(15000 - static_cast<int>(waited.elapsed()))) {
                break;
            }
        }
        const QByteArray line = process_.readLine().trimmed();
        if (!line.startsWith("PORT ")) {
            return false;
        }
        port_ = line.mid(5).toInt();
        return port_ > 0;
    }

    ~SmtpStandIn()
    {
        if (const qint64 pid = process_.processId(); pid > 0) {
            ::kill(static_cast<pid_t>(pid), SIGTERM);
            process_.waitForFinished(5000);
        }
    }

    int port() const { return port_; }

    // The messages it took, in order.
    QList<QJsonObject> messages() const
    {
        QList<QJsonObject> out;
        for (int i = 1;; ++i) {
            QFile f(QDir(folder_.path()).filePath(QStringLiteral("%1.json").arg(i)));
            if (!f.open(QIODevice::ReadOnly)) {
                return out;
            }
            out.append(QJsonDocument::fromJson(f.readAll()).object());
        }
    }

    // "MAIL" and "AUTH", one per command it saw.
    QStringList commands() const
    {
        QFile f(QDir(folder_.path()).filePath(QStringLiteral("commands.txt")));
        if (!f.open(QIODevice::ReadOnly)) {
            return {};
        }
        return QString::fromLatin1(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    QTemporaryDir folder_;
    QProcess process_;
    int port_ = 0;
};

// A local stand-in for an SMS gateway: records each request and answers
// with the status given, or never answers.
class GatewayStandIn
{
public:
    struct Request
    {
        QByteArray method;
        QByteArray target;
        QHash<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
    };

    GatewayStandIn()
    {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { read(socket); });
            }
        });
    }

    QString url(const QString& path = QStringLiteral("/api/sms?account=duka")) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path);
    }

    int status = 200;
    bool silent = false;
    QList<Request> requests;

private:
    void read(QTcpSocket* socket)
    {
        QByteArray& buffer = buffers_[socket];
        buffer += socket->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0) {
            return;
        }
        Request r;
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        r.method = first.value(0);
        r.target = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines.at(i).indexOf(':');
            if (colon > 0) {
                r.headers.insert(
                    lines.at(i).left(colon).trimmed().toLower(), lines.at(i).mid(colon + 1).trimmed());
            }
        }
        const qsizetype length = r.headers.value("content-length").toLongLong();
        if (buffer.size() < end + 4 + length) {
            return;
        }
        r.body = buffer.mid(end + 4, length);
        buffers_.remove(socket);
        requests.append(r);
        if (silent) {
            return;
        }
        socket->write(QStringLiteral("HTTP/1.1 %1 Answer\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok")
                          .arg(status)
                          .toLatin1());
        socket->disconnectFromHost();
    }

    QTcpServer server_;
    QHash<QTcpSocket*, QByteArray> buffers_;
};

SmtpSender::Config mailConfig(int port, const QString& host = QStringLiteral("127.0.0.1"))
{
    SmtpSender::Config c;
    c.url = QStringLiteral("smtp://%1:%2").arg(host).arg(port);
    c.user = QStringLiteral("duka");
    c.password = kPassword;
    c.from = QStringLiteral("Duka la Mama <ripoti@duka.co.tz>");
    c.connectTimeout = std::chrono::milliseconds(2000);
    c.totalTimeout = std::chrono::milliseconds(5000);
    return c;
}

HttpSmsSender::Config smsConfig(const GatewayStandIn& gateway, HttpSmsSender::Format format)
{
    HttpSmsSender::Config c;
    c.url = gateway.url();
    c.authHeader = QStringLiteral("Authorization");
    c.authValue = kAuthValue;
    c.senderId = QStringLiteral("TENDARO");
    c.format = format;
    c.timeout = std::chrono::milliseconds(1500);
    return c;
}

OutgoingMessage sms(const QString& to, const QString& text)
{
    OutgoingMessage m;
    m.channel = OutgoingMessage::Channel::Sms;
    m.to = to;
    m.body = text;
    return m;
}

OutgoingMessage mail(const QString& to, const QString& subject)
{
    OutgoingMessage m;
    m.channel = OutgoingMessage::Channel::Email;
    m.to = to;
    m.subject = subject;
    m.body = QStringLiteral("Habari,\nripoti imeambatishwa.");
    m.attachments.append(
        Attachment{QStringLiteral("Ripoti-Leo.pdf"), QStringLiteral("application/pdf"), kPdf});
    return m;
}

// The server functions signed in as an owner, with the senders the test
// gives them.
class SendingFunctions : public FunctionsTest
{
protected:
    void useSenders(std::shared_ptr<MessageSender> smsSender, std::shared_ptr<MessageSender> mailSender)
    {
        FunctionsConfig config;
        config.pinHashRounds = 1000;
        ServerFunctions::registerWith(*cloud_,
            std::make_shared<ServerFunctions>(std::make_shared<EmbeddedAdminStore>(*cloud_),
                std::make_shared<ChannelRouter>(std::move(smsSender), std::move(mailSender)), config));
    }

    std::unique_ptr<EmbeddedClient> ownerDevice()
    {
        registerOwner("712345678", "1234");
        auto login = call("pinLogin", FieldMap{{"phone", "712345678"}, {"pin", "1234"}});
        EXPECT_TRUE(login.has_value());
        return login ? signedInClient(login->toMap().value("token").toString()) : nullptr;
    }

    static FieldMap report(const QString& period)
    {
        return FieldMap{{"to", " mmiliki@duka.co.tz "}, {"pdfBase64", QString::fromLatin1(kPdf.toBase64())},
            {"filename", "Ripoti-Leo.pdf"}, {"period", period},
            {"lines", FieldList{FieldMap{{"label", "Mauzo"}, {"amount", 1234567}}}}};
    }
};

TEST_F(SendingFunctions, AReportMailArrivesWholeAtTheMailServer)
{
    SmtpStandIn server;
    ASSERT_TRUE(server.start("127.0.0.1", "accept", {"duka", kPassword}));
    useSenders(sender_, std::make_shared<SmtpSender>(mailConfig(server.port())));
    auto owner = ownerDevice();
    ASSERT_TRUE(owner);
    // Long enough to need several encoded words, with letters beyond ASCII.
    const QString period
        = QStringLiteral("Wiki hii — Jumatatu hadi Jumapili, mauzo ya duka la Mama Ashura ✓");

    ASSERT_EQ(outcome(call(*owner, "emailReport", report(period))), "ok");

    const QList<QJsonObject> messages = server.messages();
    ASSERT_EQ(messages.size(), 1);
    const QJsonObject m = messages.first();
    EXPECT_TRUE(m.value("authenticated").toBool());
    EXPECT_EQ(m.value("mailFrom").toString(), "ripoti@duka.co.tz");
    EXPECT_EQ(m.value("rcptTos").toArray(), QJsonArray{"mmiliki@duka.co.tz"});
    EXPECT_EQ(m.value("from").toString(), "Duka la Mama <ripoti@duka.co.tz>");
    EXPECT_EQ(m.value("to").toString(), "mmiliki@duka.co.tz");
    EXPECT_EQ(m.value("subject").toString(), QStringLiteral("Ripoti ya Tendaro: ") + period);
    EXPECT_TRUE(m.value("body").toString().contains("Mauzo: TZS 1,234,567"));
    EXPECT_EQ(m.value("defects").toArray(), QJsonArray{});
    EXPECT_LE(m.value("longestLine").toInt(), 78);
    const QJsonArray attachments = m.value("attachments").toArray();
    ASSERT_EQ(attachments.size(), 1);
    EXPECT_EQ(attachments.at(0)["filename"].toString(), "Ripoti-Leo.pdf");
    EXPECT_EQ(attachments.at(0)["contentType"].toString(), "application/pdf");
    EXPECT_EQ(QByteArray::fromBase64(attachments.at(0)["base64"].toString().toLatin1()), kPdf);
}

TEST_F(SendingFunctions, AMailServerThatRefusesMeansNotSentAndTheCallerHearsIt)
{
    SmtpStandIn server;
    ASSERT_TRUE(server.start("127.0.0.1", "reject", {"duka", kPassword}));
    useSenders(sender_, std::make_shared<SmtpSender>(mailConfig(server.port())));
    auto owner = ownerDevice();
    ASSERT_TRUE(owner);
    EXPECT_EQ(outcome(call(*owner, "emailReport", report("Leo"))), "internal/email_failed");
    EXPECT_TRUE(server.messages().isEmpty());
}

TEST(SmtpSender, AServerThatNeverAnswersMeansNotSentWithinTheTimeOut)
{
    QTcpServer silent; // takes connections and never says a word
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    SmtpSender::Config config = mailConfig(silent.serverPort());
    config.connectTimeout = std::chrono::milliseconds(300);
    config.totalTimeout = std::chrono::milliseconds(1000);
    SmtpSender sender(config);
    QElapsedTimer took;
    took.start();
    const auto r = QCoro::waitFor(sender.send(mail("a@b.co", "Ripoti")));
    EXPECT_FALSE(r.has_value());
    // Bounded by the settings, far below the 60 s default.
    EXPECT_LT(took.elapsed(), 20000);
}

TEST(SmtpSender, ToAnotherComputerNothingLeavesWithoutTls)
{
    // 127.0.0.2 is another address as far as the TLS rule goes, and this
    // server offers no STARTTLS but takes AUTH in the clear.
    SmtpStandIn server;
    ASSERT_TRUE(server.start("127.0.0.2", "accept", {"duka", kPassword}));
    SmtpSender sender(mailConfig(server.port(), "127.0.0.2"));
    const auto r = QCoro::waitFor(sender.send(mail("a@b.co", "Ripoti")));
    EXPECT_FALSE(r.has_value());
    EXPECT_TRUE(server.commands().isEmpty()) << server.commands().join(' ').toStdString();
    EXPECT_TRUE(server.messages().isEmpty());
}

TEST(SmtpSender, UnusableSettingsAndAddressesAreRefusedBeforeConnecting)
{
    QTcpServer listening;
    ASSERT_TRUE(listening.listen(QHostAddress::LocalHost, 0));
    const QString port = QString::number(listening.serverPort());
    struct Case
    {
        QString url;
        QString from;
        QString to;
    };
    const Case cases[] = {
        {"http://127.0.0.1:" + port, "r@duka.co.tz", "a@b.co"},
        {"smtp://duka:" + kPassword + "@127.0.0.1:" + port, "r@duka.co.tz", "a@b.co"},
        {"smtp://127.0.0.1:" + port, "not an address", "a@b.co"},
        {"smtp://127.0.0.1:" + port, "r@duka.co.tz", "a@b.co>\r\nRCPT TO:<x@y.z"},
        {"smtp://127.0.0.1:" + port, "r@duka.co.tz", "a b@c.d"},
    };
    for (const Case& c : cases) {
        SmtpSender::Config config = mailConfig(0);
        config.url = c.url;
        config.from = c.from;
        SmtpSender sender(config);
        const auto r = QCoro::waitFor(sender.send(mail(c.to, "Ripoti")));
        EXPECT_FALSE(r.has_value()) << c.url.toStdString();
    }
    QCoreApplication::processEvents();
    EXPECT_FALSE(listening.hasPendingConnections());
}

TEST(SmtpSender, SettingsNeedTlsExceptOnTheLoopbackAddresses)
{
    const struct
    {
        const char* url;
        bool usable;
    } cases[] = {
        {"smtps://mail.example.co.tz:465", true},
        {"smtp://mail.example.co.tz:587", true}, // STARTTLS, required
        {"smtp://127.0.0.1:25", true},
        {"smtp://[::1]:25", true},
        {"http://mail.example.co.tz", false},
        {"smtp://user:pw@mail.example.co.tz:587", false},
        {"smtp://mail.example.co.tz:587?x=1", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SmtpSender::Config config = mailConfig(0);
        config.url = QString::fromLatin1(c.url);
        EXPECT_EQ(SmtpSender::configProblem(config).isEmpty(), c.usable) << c.url;
    }
}

TEST(SmtpSender, HeadersStayOnTheirLinesAndNamesKeepTheirLetters)
{
    OutgoingMessage m = mail("a@b.co\r\nBcc: x@y.z", "Ripoti\r\nBcc: spy@evil.example");
    m.attachments.first().fileName = QStringLiteral("../Ripoti ya Mwezi — Mei.pdf");
    const QByteArray bytes = SmtpSender::mimeMessage(
        QStringLiteral("r@duka.co.tz"), m, QDateTime(QDate(2024, 5, 1), QTime(10, 0)), "=_b");
    const QByteArray head = bytes.left(bytes.indexOf("\r\n\r\n"));
    for (const QByteArray& line : head.split('\n')) {
        EXPECT_FALSE(line.startsWith("Bcc")) << line.toStdString();
        EXPECT_LE(line.size(), 78) << line.toStdString();
    }
    EXPECT_FALSE(bytes.contains("\n\r\n\r\n")) << "no empty part from a line break";
    EXPECT_TRUE(bytes.contains("filename*=UTF-8''Ripoti%20ya%20Mwezi%20%E2%80%94%20Mei.pdf"));
    EXPECT_FALSE(bytes.contains("../"));
}

#ifndef _WIN32
// A message the disk cannot hold is not sent, and no piece of it is left
// for a reader of the outbox to take for a whole message.
TEST(OutboxSenderTest, AMessageTheDiskCannotHoldIsNotSentAndLeavesNoFile)
{
    QTemporaryDir dir;
    OutboxSender outbox(dir.filePath(QStringLiteral("outbox")));
    OutgoingMessage message{.channel = OutgoingMessage::Channel::Email,
        .to = QStringLiteral("mmiliki@duka.co.tz"),
        .subject = QStringLiteral("Ripoti"),
        .body = QStringLiteral("Mauzo: TZS 1,234,567"),
        .attachments = {Attachment{
            QStringLiteral("ripoti.pdf"), QStringLiteral("application/pdf"), QByteArray("%PDF-1.4 ripoti")}}};
    // Room for none of it, or for the attachment and not the text.
    for (const rlim_t room : {0, 64}) {
        cloud::CloudResult<void> sent;
        {
            tendaro::test::FilesCannotGrow full(room);
            sent = QCoro::waitFor(outbox.send(message));
        }
        EXPECT_FALSE(sent.has_value()) << room;
        EXPECT_EQ(QDir(outbox.folder()).entryList(QDir::Files | QDir::Hidden), QStringList{}) << room;
    }
    message.attachments.clear();
    ASSERT_TRUE(QCoro::waitFor(outbox.send(message)).has_value());
    EXPECT_EQ(QDir(outbox.folder()).entryList(QDir::Files).size(), 1);
}

// The outbox holds reset codes and reports: the folders it makes (the application
// folder above it included) and its messages are this account's alone,
// under the usual umask.
TEST(OutboxSenderTest, TheOutboxAndItsMessagesAreThisAccountsOnly)
{
    tendaro::test::UsualUmask umask;
    QTemporaryDir dir;
    OutboxSender outbox(dir.filePath(QStringLiteral("Tendaro/outbox")));
    OutgoingMessage message{.channel = OutgoingMessage::Channel::Email,
        .to = QStringLiteral("mmiliki@duka.co.tz"),
        .subject = QStringLiteral("Ripoti"),
        .body = QStringLiteral("Mauzo: TZS 1,234,567"),
        .attachments = {Attachment{
            QStringLiteral("ripoti.pdf"), QStringLiteral("application/pdf"), QByteArray("%PDF-1.4 ripoti")}}};
    ASSERT_TRUE(QCoro::waitFor(outbox.send(message)).has_value());
    const std::filesystem::path root(dir.filePath(QStringLiteral("Tendaro")).toStdString());
    EXPECT_EQ(tendaro::test::modesUnder(root).size(), 4u) << "the folders, the message and its attachment";
    EXPECT_EQ(tendaro::test::openToOthers(root), std::vector<std::string>{});
}
#endif

TEST(HttpSmsSender, SendsTheBodyItsGatewayAsksForWithTheHeader)
{
    struct Case
    {
        HttpSmsSender::Format format;
        QByteArray contentType;
    };
    const Case cases[] = {
        {HttpSmsSender::Format::Json, "application/json"},
        {HttpSmsSender::Format::Form, "application/x-www-form-urlencoded"},
    };
    const QString text = QStringLiteral("Tendaro: code yako ni 123456 & usiitoe kwa mtu + yeyote");
    for (const Case& c : cases) {
        GatewayStandIn gateway;
        HttpSmsSender sender(smsConfig(gateway, c.format));
        const auto r = QCoro::waitFor(sender.send(sms("+255712345678", text)));
        EXPECT_TRUE(r.has_value()) << (r ? std::string() : r.error().toString().toStdString());
        ASSERT_EQ(gateway.requests.size(), 1);
        const GatewayStandIn::Request& q = gateway.requests.first();
        EXPECT_EQ(q.method, "POST");
        EXPECT_EQ(q.target, "/api/sms?account=duka");
        EXPECT_EQ(q.headers.value("authorization"), kAuthValue.toLatin1());
        EXPECT_EQ(q.headers.value("content-type"), c.contentType);
        QString to, from, got;
        if (c.format == HttpSmsSender::Format::Json) {
            const QJsonObject o = QJsonDocument::fromJson(q.body).object();
            EXPECT_EQ(o.size(), 3);
            to = o.value("to").toString();
            from = o.value("from").toString();
            got = o.value("text").toString();
        } else {
            // As a form reader decodes it: "+" is a blank, %XX a byte.
            QByteArray body = q.body;
            body.replace('+', ' ');
            const QUrlQuery form(QString::fromLatin1(body));
            to = form.queryItemValue("to", QUrl::FullyDecoded);
            from = form.queryItemValue("from", QUrl::FullyDecoded);
            got = form.queryItemValue("text", QUrl::FullyDecoded);
        }
        EXPECT_EQ(to, "+255712345678");
        EXPECT_EQ(from, "TENDARO");
        EXPECT_EQ(got, text);
    }
}

TEST(HttpSmsSender, AnythingButA2xxAnswerInTimeIsNotSent)
{
    struct Case
    {
        int status;
        bool silent;
        bool sent;
    };
    const Case cases[] = {
        {200, false, true},
        {202, false, true},
        {500, false, false},
        {401, false, false},
        {302, false, false},
        {200, true, false},
    };
    for (const Case& c : cases) {
        GatewayStandIn gateway;
        gateway.status = c.status;
        gateway.silent = c.silent;
        HttpSmsSender sender(smsConfig(gateway, HttpSmsSender::Format::Json));
        const auto r = QCoro::waitFor(sender.send(sms("+255712345678", "Tendaro: 123456")));
        EXPECT_EQ(r.has_value(), c.sent) << c.status << (c.silent ? " silent" : "");
        EXPECT_EQ(gateway.requests.size(), 1);
    }
}

TEST(HttpSmsSender, SettingsNeedHttpsExceptOnTheLoopbackAddresses)
{
    const struct
    {
        const char* url;
        const char* header;
        bool usable;
    } cases[] = {
        {"https://sms.example.co.tz/send", "Authorization", true},
        {"http://127.0.0.1:8080/send", "X-Api-Key", true},
        {"http://sms.example.co.tz/send", "Authorization", false},
        {"https://user:pw@sms.example.co.tz/send", "Authorization", false},
        {"https://sms.example.co.tz/send", "Bad Header", false},
        {"ftp://sms.example.co.tz/send", "Authorization", false},
    };
    for (const auto& c : cases) {
        HttpSmsSender::Config config;
        config.url = QString::fromLatin1(c.url);
        config.authHeader = QString::fromLatin1(c.header);
        config.authValue = kAuthValue;
        config.senderId = QStringLiteral("TENDARO");
        EXPECT_EQ(HttpSmsSender::configProblem(config).isEmpty(), c.usable) << c.url;
    }
}

TEST_F(SendingFunctions, APinResetCodeGoesOutBySmsAndChangesThePin)
{
    GatewayStandIn gateway;
    auto outbox = std::make_shared<OutboxSender>(QDir::temp().filePath("unused-outbox"));
    useSenders(std::make_shared<HttpSmsSender>(smsConfig(gateway, HttpSmsSender::Format::Json)), outbox);
    registerOwner("712345678", "1234");

    ASSERT_EQ(outcome(call("requestPinReset", FieldMap{{"phone", "0712345678"}})), "ok");
    ASSERT_EQ(gateway.requests.size(), 1);
    const QJsonObject body = QJsonDocument::fromJson(gateway.requests.first().body).object();
    EXPECT_EQ(body.value("to").toString(), "+255712345678");
    static const QRegularExpression six(QStringLiteral("\\b([0-9]{6})\\b"));
    const QString code = six.match(body.value("text").toString()).captured(1);
    ASSERT_EQ(code.size(), 6);

    EXPECT_EQ(outcome(call(
                  "confirmPinReset", FieldMap{{"phone", "712345678"}, {"code", code}, {"newPin", "9876"}})),
        "ok");
    EXPECT_EQ(outcome(call("pinLogin", FieldMap{{"phone", "712345678"}, {"pin", "9876"}})), "ok");
    EXPECT_EQ(outcome(call("pinLogin", FieldMap{{"phone", "712345678"}, {"pin", "1234"}})),
        "permission-denied/wrong_pin");
}

TEST_F(SendingFunctions, AGatewayThatFailsLeavesNoUsableCode)
{
    GatewayStandIn gateway;
    gateway.status = 500;
    useSenders(std::make_shared<HttpSmsSender>(smsConfig(gateway, HttpSmsSender::Format::Form)), sender_);
    registerOwner("712345678", "1234");
    EXPECT_EQ(outcome(call("requestPinReset", FieldMap{{"phone", "712345678"}})), "internal/sms_failed");
    ASSERT_EQ(gateway.requests.size(), 1);
}

TEST(MessageSenders, SecretsAppearInNoLogLine)
{
    LogCapture log;
    {
        SmtpStandIn server;
        ASSERT_TRUE(server.start("127.0.0.1", "reject", {"duka", kPassword}));
        SmtpSender refused(mailConfig(server.port()));
        EXPECT_FALSE(QCoro::waitFor(refused.send(mail("a@b.co", "Ripoti"))).has_value());
        SmtpSender::Config wrongPassword = mailConfig(server.port());
        wrongPassword.password = kPassword + QStringLiteral("-old");
        SmtpSender denied(wrongPassword);
        EXPECT_FALSE(QCoro::waitFor(denied.send(mail("a@b.co", "Ripoti"))).has_value());
    }
    {
        GatewayStandIn gateway;
        gateway.status = 500;
        HttpSmsSender failing(smsConfig(gateway, HttpSmsSender::Format::Json));
        EXPECT_FALSE(QCoro::waitFor(failing.send(sms("+255712345678", "Tendaro: 123456"))).has_value());
    }
    const QStringList lines = log.lines();
    EXPECT_TRUE(lines.join('\n').contains("127.0.0.1")) << "the lines name the host";
    for (const QString& line : lines) {
        EXPECT_FALSE(line.contains(kPassword)) << line.toStdString();
        EXPECT_FALSE(line.contains(kAuthValue)) << line.toStdString();
        EXPECT_FALSE(line.contains("tok-ABCDEF")) << line.toStdString();
        EXPECT_FALSE(line.contains("123456")) << line.toStdString();
    }
}

class SenderSetup : public ::testing::Test
{
protected:
    QString writeSettings(const QByteArray& text, QFileDevice::Permissions permissions)
    {
        const QString path = dir_.filePath("settings.ini");
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
        f.close();
        f.setPermissions(permissions);
        return path;
    }

    QTemporaryDir dir_;
};

TEST_F(SenderSetup, EachChannelGetsItsConfiguredSenderOrTheOutbox)
{
    constexpr auto kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    struct Case
    {
        QByteArray ini;
        bool realSms;
        bool realMail;
    };
    const Case cases[] = {
        {"", false, false},
        {"[mail]\nurl=smtps://mail.example.co.tz:465\nuser=duka\npassword=\"a,b;c\"\nfrom=r@duka.co.tz\n"
         "[sms]\nurl=https://sms.example.co.tz/send\nauthHeader=Authorization\nauthValue=Bearer x\n"
         "senderId=TENDARO\nformat=form\n",
            true, true},
        {"[sms]\nurl=http://sms.example.co.tz/send\nsenderId=TENDARO\n", false, false},
        {"[sms]\nurl=https://sms.example.co.tz/send\nsenderId=TENDARO\nformat=xml\n", false, false},
        {"[mail]\nurl=smtp://mail.example.co.tz:587\nfrom=r@duka.co.tz\n", false, true},
    };
    for (const Case& c : cases) {
        LogCapture log;
        const auto router = configuredSender(writeSettings(c.ini, kOwnerOnly), dir_.filePath("outbox"));
        ASSERT_TRUE(router);
        EXPECT_EQ(router->reachesAddressee(OutgoingMessage::Channel::Sms), c.realSms) << c.ini.toStdString();
        EXPECT_EQ(router->reachesAddressee(OutgoingMessage::Channel::Email), c.realMail)
            << c.ini.toStdString();
        EXPECT_EQ(
            dynamic_cast<HttpSmsSender*>(router->senderFor(OutgoingMessage::Channel::Sms).get()) != nullptr,
            c.realSms);
        EXPECT_EQ(
            dynamic_cast<SmtpSender*>(router->senderFor(OutgoingMessage::Channel::Email).get()) != nullptr,
            c.realMail);
        const QStringList chosen = log.lines().filter("Messages:");
        ASSERT_EQ(chosen.size(), 1);
        EXPECT_EQ(chosen.first().contains("gateway at sms.example.co.tz"), c.realSms);
        EXPECT_EQ(chosen.first().contains("mail server at mail.example.co.tz"), c.realMail);
        for (const QString& line : log.lines()) {
            EXPECT_FALSE(line.contains("a,b;c") || line.contains("Bearer x")) << line.toStdString();
        }
    }
    const SenderSettings settings = readSenderSettings(writeSettings(cases[1].ini, kOwnerOnly));
    ASSERT_TRUE(settings.mail);
    EXPECT_EQ(settings.mail->password, "a,b;c");
    ASSERT_TRUE(settings.sms);
    EXPECT_EQ(settings.sms->format, HttpSmsSender::Format::Form);
}

TEST_F(SenderSetup, WarnsWhenOthersCanReadTheFileWithTheSecrets)
{
    const QByteArray ini = "[mail]\nurl=smtps://mail.example.co.tz:465\nuser=duka\npassword=siri\n"
                           "from=r@duka.co.tz\n";
    constexpr auto kOwner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    EXPECT_FALSE(readSenderSettings(writeSettings(ini, kOwner)).readableByOthers);
    EXPECT_TRUE(readSenderSettings(writeSettings(ini, kOwner | QFileDevice::ReadOther)).readableByOthers);
    EXPECT_TRUE(readSenderSettings(writeSettings(ini, kOwner | QFileDevice::ReadGroup)).readableByOthers);
    LogCapture log;
    (void)configuredSender(writeSettings(ini, kOwner | QFileDevice::ReadOther), dir_.filePath("outbox"));
    EXPECT_EQ(log.lines().filter("can be read by other users").size(), 1);
}

} // namespace
} // namespace tendaro::server::test
