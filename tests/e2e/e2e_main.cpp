// The end-to-end program. Without arguments it is the coordinating test: it
// starts each till session as this program again (--session=<name>, one app
// per process like the real program), then reads the books from outside.
// With --session it plays that session's walk (the Till suite).
#include "platform/app_info.h"
#include "till.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Runs one session of a till on `home`; its output goes to ours.
void runSession(const QString& home, const QString& session, const QStringList& extra = {})
{
    QProcess till;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TENDARO_E2E_HOME"), home);
    env.insert(QStringLiteral("TENDARO_E2E_SESSION"), session);
    // Links the program hands to the system are kept in a file instead.
    env.insert(QStringLiteral("TENDARO_RECORD_LINKS"), home + QStringLiteral("/links.txt"));
    till.setProcessEnvironment(env);
    till.setProcessChannelMode(QProcess::MergedChannels);
    till.start(
        QStringLiteral(TENDARO_E2E_PROGRAM), QStringList{QStringLiteral("--session=") + session} + extra);
    ASSERT_TRUE(till.waitForStarted(10000));
    const bool ended = till.waitForFinished(500000);
    const QByteArray out = till.readAll();
    if (!ended) {
        till.kill();
        till.waitForFinished(5000);
    }
    ASSERT_TRUE(ended) << "session " << session.toStdString() << " did not end:\n" << out.constData();
    EXPECT_EQ(till.exitStatus(), QProcess::NormalExit) << out.constData();
    EXPECT_EQ(till.exitCode(), 0) << "session " << session.toStdString() << ":\n" << out.constData();
}

// The books checker on the till's data folder; its report goes to ours.
void checkBooks(const QStringList& appFolders)
{
    QProcess books;
    books.setProcessChannelMode(QProcess::MergedChannels);
    books.start(QStringLiteral(TENDARO_E2E_BOOKS), appFolders);
    ASSERT_TRUE(books.waitForFinished(120000));
    const QByteArray out = books.readAll();
    std::printf("%s", out.constData());
    EXPECT_EQ(books.exitCode(), 0) << out.constData();
}

QString appFolderOf(const QString& home)
{
    return home + QStringLiteral("/xdg/") + QString::fromUtf8(tendaro::app_info::kCompanyName) + u'/'
        + QString::fromUtf8(tendaro::app_info::kProductName);
}

} // namespace

TEST(ShopDay, OneTillThroughTheDayThenARestartWithEverythingStillThere)
{
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/tdr-e2e-XXXXXX"));
    ASSERT_TRUE(home.isValid());
    // This till lets the second till (its walk's own process) use its backend.
    ASSERT_TRUE(QDir().mkpath(appFolderOf(home.path())));
    QFile settings(appFolderOf(home.path()) + QStringLiteral("/settings.ini"));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write("[embedded]\ntillLink=on\n");
    settings.close();
    runSession(home.path(), QStringLiteral("day"));
    if (HasFailure()) {
        return;
    }
    runSession(home.path(), QStringLiteral("restart"));
    // Sukari: 50 opened, 3 sold at the till, 24 in on credit, 2 lost, 4 sold
    // on credit, 1 sold on the second till. Mchele: 40 imported, 2 sold, 1
    // back into stock. Unga: 30 imported, 3 sold and all back damaged.
    // Chumvi: 60 imported, 1 sold by the seller on the second till. Both
    // tills' books alike; the receipts of both add up to the day's money.
    checkBooks({appFolderOf(home.path()), appFolderOf(home.path() + QStringLiteral("/second")),
        QStringLiteral("--receipts=") + home.path() + QStringLiteral("/home/risiti"),
        QStringLiteral("--receipts=") + home.path() + QStringLiteral("/second/home/risiti"),
        QStringLiteral("--"), QStringLiteral("Sukari 1kg=64"), QStringLiteral("Mchele 1kg=39"),
        QStringLiteral("Unga wa Ngano 2kg=27"), QStringLiteral("Chumvi 500g=59")});
}

int main(int argc, char** argv)
{
    // The shop's own time zone, whatever the machine's.
    qputenv("TZ", "Africa/Dar_es_Salaam");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    std::string session;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--session=", 10) == 0) {
            session = argv[i] + 10;
        }
    }
    if (!session.empty()) {
        // The till's own folders: its data, its documents, its settings.
        const QByteArray home = qgetenv("TENDARO_E2E_HOME");
        qputenv("XDG_DATA_HOME", home + "/xdg");
        qputenv("XDG_CONFIG_HOME", home + "/config");
        qputenv("HOME", home + "/home");
        QDir().mkpath(QString::fromLocal8Bit(home + "/home"));
    }
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QString::fromUtf8(tendaro::app_info::kCompanyName));
    QApplication::setApplicationName(QString::fromUtf8(tendaro::app_info::kProductName));
    QApplication::setApplicationVersion(QString::fromUtf8(tendaro::app_info::kProductVersion));
    ::testing::InitGoogleTest(&argc, argv);
    // A session runs its own walk; the coordinating run never runs a walk in
    // its own process (one app per process).
    std::string filter = GTEST_FLAG_GET(filter);
    if (!session.empty()) {
        filter = "Till." + session;
    } else {
        filter += filter.find('-') == std::string::npos ? "-Till.*" : ":Till.*";
    }
    GTEST_FLAG_SET(filter, filter);
    return RUN_ALL_TESTS();
}
