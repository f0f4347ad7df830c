#pragma once
// A private CUPS server for the printing tests: cupsd with its own
// configuration, spool, logs and socket in a temporary folder.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <cups/cups.h>

#include <sys/stat.h>

namespace tendaro::test {

// cupsd with its own configuration, spool, logs and socket in a temporary
// folder, reached only through that socket: the machine's CUPS is never used.
class PrivateCups
{
public:
    // Empty on success, else why the server could not be started.
    QString start()
    {
        const QString cupsd = QStandardPaths::findExecutable("cupsd", {"/usr/sbin", "/usr/local/sbin"});
        lpadmin_ = QStandardPaths::findExecutable("lpadmin", {"/usr/sbin", "/usr/local/sbin", "/usr/bin"});
        if (cupsd.isEmpty() || lpadmin_.isEmpty()) {
            return "cupsd or lpadmin is not installed";
        }
        if (!dir_.isValid()) {
            return "no temporary folder";
        }
        const QString root = dir_.path();
        // The backend runs as another user when the server runs as root: it must reach the spool.
        ::chmod(QFile::encodeName(root).constData(), 0755);
        for (const char* sub : {"conf", "spool", "spool/tmp", "cache", "state", "log"}) {
            QDir(root).mkpath(sub);
        }
        ::chmod(QFile::encodeName(root + "/spool").constData(), 0755);
        socket_ = root + "/cups.sock";
        writeFile(root + "/conf/cupsd.conf",
            "Listen " + socket_
                + "\nLogLevel warn\nBrowsing No\nWebInterface No\nDefaultAuthType None\n"
                  "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                  "<Policy default>\n  <Limit All>\n    Order deny,allow\n    Allow all\n  "
                  "</Limit>\n</Policy>\n");
        writeFile(root + "/conf/cups-files.conf",
            "ServerRoot " + root + "/conf\nRequestRoot " + root + "/spool\nTempDir " + root
                + "/spool/tmp\n"
                  "CacheDir "
                + root + "/cache\nStateDir " + root + "/state\nErrorLog " + root
                + "/log/error_log\n"
                  "AccessLog "
                + root + "/log/access_log\nPageLog " + root
                + "/log/page_log\n"
                  "ServerBin /usr/lib/cups\nDataDir /usr/share/cups\nFileDevice No\n");

        daemon_.setProcessChannelMode(QProcess::MergedChannels);
        daemon_.start(cupsd, {"-f", "-c", root + "/conf/cupsd.conf", "-s", root + "/conf/cups-files.conf"});
        if (!daemon_.waitForStarted(5000)) {
            return "cupsd did not start: " + daemon_.errorString();
        }
        const QByteArray path = QFile::encodeName(socket_);
        for (int i = 0; i < 100; ++i) {
            if (daemon_.state() != QProcess::Running) {
                return "cupsd stopped at once: " + QString::fromLocal8Bit(daemon_.readAll()) + log();
            }
            if (http_t* http = httpConnect2(
                    path.constData(), 0, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1, 200, nullptr)) {
                httpClose(http);
                return {};
            }
            QTest::qWait(50);
        }
        return "cupsd did not answer on its socket" + log();
    }

    // Makes a raw queue printing to socket://127.0.0.1:port. Empty on success.
    QString addRawQueue(const QString& name, quint16 port)
    {
        return addQueue(name, {"-v", QString("socket://127.0.0.1:%1").arg(port)});
    }

    // Makes an enabled queue with lpadmin's further arguments (its device
    // and driver). Empty on success.
    QString addQueue(const QString& name, const QStringList& arguments)
    {
        return admin(QStringList{"-p", name} + arguments + QStringList{"-E"});
    }

    // Makes the queue the server's default printer. Empty on success.
    QString setDefault(const QString& name) { return admin({"-d", name}); }

    // The server's process id (to stop, resume or kill it by pid).
    qint64 pid() const { return daemon_.processId(); }

    // The server's configuration folder (ServerRoot).
    QString configFolder() const { return dir_.path() + "/conf"; }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("CUPS_SERVER", socket_);
        return env;
    }
    const QString& socket() const { return socket_; }

    QString log() const
    {
        QFile f(dir_.path() + "/log/error_log");
        return f.open(QIODevice::ReadOnly) ? "\n" + QString::fromLocal8Bit(f.readAll().right(2000))
                                           : QString();
    }

    ~PrivateCups()
    {
        if (daemon_.state() != QProcess::NotRunning) {
            daemon_.terminate();
            if (!daemon_.waitForFinished(5000)) {
                daemon_.kill();
                daemon_.waitForFinished(2000);
            }
        }
    }

private:
    QString admin(const QStringList& arguments)
    {
        QProcess admin;
        admin.setProcessEnvironment(environment());
        admin.setProcessChannelMode(QProcess::MergedChannels);
        admin.start(lpadmin_, arguments);
        if (!admin.waitForFinished(10000) || admin.exitCode() != 0) {
            admin.kill();
            return "lpadmin failed: " + QString::fromLocal8Bit(admin.readAll()) + log();
        }
        return {};
    }

    static void writeFile(const QString& path, const QString& text)
    {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly)) {
            f.write(text.toUtf8());
        }
    }

    QTemporaryDir dir_{QDir::tempPath() + "/tdr-cups-XXXXXX"};
    QString socket_;
    QString lpadmin_;
    QProcess daemon_;
};

} // namespace tendaro::test
