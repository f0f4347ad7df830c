// Leaving the program while print work it stopped waiting for still runs:
// the pages being painted are finished before Qt's teardown, and what is
// left behind after its bound touches nothing the teardown destroys.

#include "core/pos/cash_drawer.h"

#include "fakes.h"
#include "log_capture.h"

#include <QCoroTask>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <future>
#include <stdexcept>

using namespace tendaro;
using namespace std::chrono_literals;

namespace {

// A spooler whose write waits until it is let go, then fails with an exception.
class HeldSpooler final : public RawSpooler
{
public:
    bool openPrinter(const std::string&, Handle& handle) override
    {
        handle = 1;
        return true;
    }
    bool startDoc(Handle, const RawDocInfo&) override { return true; }
    bool startPage(Handle) override { return true; }
    bool writePrinter(Handle, const std::uint8_t*, std::uint32_t, std::uint32_t&) override
    {
        release.wait();
        throw std::runtime_error("spooler gone");
    }
    void endPage(Handle) override { }
    void endDoc(Handle) override { }
    void closePrinter(Handle) override { }

    std::promise<void> released;
    std::shared_future<void> release = released.get_future().share();
};

struct ScopedRawJob
{
    ~ScopedRawJob()
    {
        setRawSpooler(nullptr);
        setRawJobBound(bound);
    }
    std::chrono::milliseconds bound = rawJobBound();
};

} // namespace

// The till quits while a receipt's pages are still painted on the print
// worker, after the receipt's own wait gave up: the program ends cleanly.
TEST(LeavingWhilePrinting, ATillThatQuitsWhileAReceiptIsPaintedLeavesCleanly)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcess till;
    till.setProcessChannelMode(QProcess::MergedChannels);
    till.start(QStringLiteral(QUIT_WHILE_PAINTING), {dir.filePath(QStringLiteral("no-server.sock"))});
    ASSERT_TRUE(till.waitForStarted());
    ASSERT_TRUE(till.waitForFinished(120000));
    const QString output = QString::fromLocal8Bit(till.readAll());
    EXPECT_EQ(till.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(till.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("Printer haijibu"))) << output.toStdString();
}

// A drawer kick left at its bound may end while the program is torn down:
// its worker logs nothing; a spooler's failure is logged with an answer only.
TEST(LeavingWhilePrinting, ADrawerKickLeftAtItsBoundLogsNothingFromItsWorker)
{
    test::ScopedPosStore box;
    ScopedRawJob restore;
    test::LogCapture log;
    auto held = std::make_shared<HeldSpooler>();
    setRawSpooler(held);
    setRawJobBound(1ms);
    EXPECT_FALSE(QCoro::waitFor(sendRaw(QStringLiteral("P"))));
    EXPECT_EQ(log.count(QStringLiteral("sendRaw: P: Printer haijibu")), 1);

    held->released.set_value();
    // One worker sends raw jobs in turn: once the next one answers, the held one has ended.
    auto failing = std::make_shared<test::FakeSpooler>();
    failing->fail = test::FakeSpooler::Fail::WriteThrows;
    setRawSpooler(failing);
    setRawJobBound(restore.bound);
    EXPECT_FALSE(QCoro::waitFor(sendRaw(QStringLiteral("P"))));
    EXPECT_EQ(log.count(QStringLiteral("sendRaw error: spooler gone")), 1)
        << log.lines().join('\n').toStdString();
}
