// Starts the real program headless against a temporary home folder.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace {

// Starts from the full system environment so the child still finds its libraries, then overrides
// two entries. The offscreen platform lets Qt run without a display, and XDG_DATA_HOME moves the
// program's data under the test's temporary folder, away from the real user's.
QProcessEnvironment environmentFor(const QString& dataHome)
{
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    return env;
}

// Gathers output in `seen` and searches all of it, because the text may arrive split over several
// reads. Gives up at the timeout, or early once the program has ended; either way `seen` keeps the
// output for the caller's failure message.
bool waitForLine(QProcess& p, const QByteArray& prefix, QByteArray& seen, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        p.waitForReadyRead(200);
        // Read before the state is tested, so that text printed just before an exit still counts.
        seen += p.readAllStandardOutput();
        if (seen.contains(prefix)) {
            return true;
        }
        if (p.state() == QProcess::NotRunning) {
            return false;
        }
    }
    return false;
}

} // namespace

TEST(Program, StartsShowsTheWindowCreatesTheBoxesAndQuitsCleanly)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcess first;
    first.setProcessEnvironment(environmentFor(home.path()));
    first.start(QStringLiteral(TENDARO_PROGRAM), {});
    ASSERT_TRUE(first.waitForStarted(10000));
    QByteArray out;
    ASSERT_TRUE(waitForLine(first, "window shown: ", out, 30000)) << out.constData();
    // The literal is split because a hex escape takes every hex digit that follows: unsplit, the
    // 7, 6 and 8 would become part of \x97.
    EXPECT_TRUE(out.contains("window shown: Tendaro 1366\xC3\x97"
                             "768"))
        << out.constData();

    // The boxes are checked without further waiting, so they must exist by the time the window
    // line is printed.
    const QDir data(home.path() + QStringLiteral("/Tendaro/Tendaro/data"));
    for (const char* box : {"products", "sales", "expenses", "customers", "suppliers", "notes", "auth",
             "sellers", "profile", "pos", "pending_ops", "stock_losses"}) {
        EXPECT_TRUE(data.exists(QString::fromLatin1(box) + QStringLiteral(".morv"))) << box;
        EXPECT_TRUE(data.exists(QString::fromLatin1(box) + QStringLiteral(".lock"))) << box;
    }

    // A second copy on the same folder finds the boxes locked.
    QProcess second;
    // Same data folder, while the first program is still running and holding its locks.
    second.setProcessEnvironment(environmentFor(home.path()));
    second.start(QStringLiteral(TENDARO_PROGRAM), {});
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitCode(), 1);
    const QString err = QString::fromUtf8(second.readAllStandardError());
    EXPECT_TRUE(err.contains(QStringLiteral("Tendaro haikuweza kuanza"))) << err.toStdString();

    ::kill(static_cast<pid_t>(first.processId()), SIGTERM);
    ASSERT_TRUE(first.waitForFinished(15000));
    // A process killed by an unhandled SIGTERM is reported as CrashExit, so the program has to
    // catch the signal and leave by itself.
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);
}

TEST(Program, HostedSettingsItCannotServeShowTheSettingsErrorInsteadOfTheShop)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QDir app(home.path() + QStringLiteral("/Tendaro/Tendaro"));
    ASSERT_TRUE(app.mkpath(QStringLiteral(".")));
    // With the hosted backend built the roots file is what cannot be served;
    // without it, the backend itself.
    QFile ini(app.filePath(QStringLiteral("settings.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[cloud]\nbackend=hosted\n[hosted]\ntlsRootsFile=/nonexistent/roots.pem\n");
    // Closing flushes the buffered text to disk before the program starts and reads it.
    ini.close();

    QProcess program;
    program.setProcessEnvironment(environmentFor(home.path()));
    program.start(QStringLiteral(TENDARO_PROGRAM), {});
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitCode(), 1);
    const QString out = QString::fromUtf8(program.readAllStandardOutput());
    const QString err = QString::fromUtf8(program.readAllStandardError());
    // The error screen's text, and the log line saying why.
    const QRegularExpression screen(
        QStringLiteral("^Mipangilio ya wingu si sahihi: (hosted/tlsRootsFile|cloud/backend)="),
        QRegularExpression::MultilineOption);
    // Other log lines may come first, so the multiline option lets ^ match at the start of any
    // line.
    EXPECT_TRUE(err.contains(screen)) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("Cloud: settings ask for the hosted backend, which cannot run:")))
        << err.toStdString();
    // No shop: the window never got its content.
    EXPECT_FALSE(out.contains(QStringLiteral("window shown:"))) << out.toStdString();
    // Nothing of the embedded backend, nor of the shop's data.
    for (const char* folder : {"cloud", "outbox", "data"}) {
        EXPECT_FALSE(app.exists(QString::fromLatin1(folder))) << folder;
    }
}
