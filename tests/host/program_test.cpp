// Starts the real program headless against a temporary home folder.
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace {

QProcessEnvironment environmentFor(const QString& dataHome)
{
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    return env;
}

bool waitForLine(QProcess& p, const QByteArray& prefix, QByteArray& seen, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        p.waitForReadyRead(200);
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
    EXPECT_TRUE(out.contains("window shown: Tendaro 1366\xC3\x97"
                             "768"))
        << out.constData();

    const QDir data(home.path() + QStringLiteral("/Tendaro/Tendaro/data"));
    for (const char* box : {"products", "sales", "expenses", "customers", "suppliers", "notes", "auth",
             "sellers", "profile", "pos", "pending_ops", "stock_losses"}) {
        EXPECT_TRUE(data.exists(QString::fromLatin1(box) + QStringLiteral(".morv"))) << box;
        EXPECT_TRUE(data.exists(QString::fromLatin1(box) + QStringLiteral(".lock"))) << box;
    }

    // A second copy on the same folder finds the boxes locked.
    QProcess second;
    second.setProcessEnvironment(environmentFor(home.path()));
    second.start(QStringLiteral(TENDARO_PROGRAM), {});
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitCode(), 1);
    const QString err = QString::fromUtf8(second.readAllStandardError());
    EXPECT_TRUE(err.contains(QStringLiteral("Tendaro haikuweza kuanza"))) << err.toStdString();

    ::kill(static_cast<pid_t>(first.processId()), SIGTERM);
    ASSERT_TRUE(first.waitForFinished(15000));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);
}
