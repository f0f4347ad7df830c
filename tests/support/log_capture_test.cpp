/*
 * Logs through Qt's own calls while captures are alive, then compares what they stored, by exact
 * list, by search or by count. Each capture is a local, so its scope decides which lines it
 * records. The exact lists hold only if nothing else logs meanwhile.
 */
#include "log_capture.h"

#include <QThread>

#include <gtest/gtest.h>

namespace tendaro::test {
namespace {

TEST(LogCaptureTest, NestedCapturesBothSeeTheLinesOfTheInnerOne)
{
    LogCapture outer;
    qDebug("before");
    {
        LogCapture inner;
        qWarning("inside");
        EXPECT_EQ(inner.lines(), QStringList{QStringLiteral("inside")});
    }
    // The inner capture has left the chain by now, so this line reaches the outer one alone.
    qInfo("after");
    EXPECT_EQ(outer.lines(),
        (QStringList{QStringLiteral("before"), QStringLiteral("inside"), QStringLiteral("after")}));
}

TEST(LogCaptureTest, WarningsLeaveOutDebugAndInfoLines)
{
    LogCapture log;
    qDebug("debug");
    qInfo("info");
    qWarning("warning");
    qCritical("critical");
    EXPECT_EQ(log.warnings(), (QStringList{QStringLiteral("warning"), QStringLiteral("critical")}));
}

TEST(LogCaptureTest, LooksForStartsAndMentions)
{
    LogCapture log;
    qDebug("sync: [unavailable] later");
    qDebug("sync: [permission-denied]");
    EXPECT_TRUE(log.contains(QStringLiteral("sync: ")));
    // The text follows "sync: " in its line, so a search by start misses it and mentions() finds
    // it.
    EXPECT_FALSE(log.contains(QStringLiteral("[unavailable]")));
    EXPECT_TRUE(log.mentions(QStringLiteral("[unavailable]")));
    EXPECT_EQ(log.count(QStringLiteral("sync: [")), 2);
    log.clear();
    EXPECT_TRUE(log.lines().isEmpty());
}

TEST(LogCaptureTest, TakesLinesFromOtherThreads)
{
    LogCapture log;
    QThread* worker = QThread::create([] {
        for (int i = 0; i < 100; ++i) {
            qDebug("from the worker");
        }
    });
    worker->start();
    for (int i = 0; i < 100; ++i) {
        qDebug("from the test");
    }
    // Both counts need the worker finished, or some of its 100 lines might still be on their way.
    worker->wait();
    delete worker;
    EXPECT_EQ(log.count(QStringLiteral("from the worker")), 100);
    EXPECT_EQ(log.count(QStringLiteral("from the test")), 100);
}

TEST(LogCaptureTest, TheHandlerBeforeIsBackAfterwards)
{
    // Installing returns the handler it replaces, which is how the current one is read; the next
    // line puts it back.
    const QtMessageHandler before = qInstallMessageHandler(nullptr);
    qInstallMessageHandler(before);
    {
        LogCapture log;
    }
    EXPECT_EQ(qInstallMessageHandler(before), before);
}

} // namespace
} // namespace tendaro::test
