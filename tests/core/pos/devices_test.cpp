// The display and the drawer against real system devices: a pseudo-terminal
// in place of the display's serial port, and a private CUPS server whose raw
// queue prints to a network receipt printer's socket played by this test.

#include "core/pos/cash_drawer.h"
#include "core/pos/customer_display.h"
#include "core/pos/pos_settings.h"
#include "core/pos/serial_port_posix.h"

#include "fakes.h"
#include "log_capture.h"
#include "private_cups.h"
#include "real_devices.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <cups/cups.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

using namespace tendaro;
using tendaro::test::LogCapture;
using tendaro::test::PrivateCups;
using tendaro::test::Pty;
using tendaro::test::ScopedPosStore;
using tendaro::test::SocketPrinter;

namespace {

// An explicit list can hold a zero byte in the middle, as the drawer command does, where a plain C
// string would end.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values) {
        out += static_cast<char>(v);
    }
    return out;
}

} // namespace

// Runs the real port code on a pseudo-terminal. The transport opens the terminal by its path,
// while the test keeps its own descriptors for both ends to read frames, inspect settings or fill
// the buffer.
class PseudoTerminalDisplay : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!pty.open()) {
            // Skipping in SetUp keeps the test body from running, so no test meets the null
            // transport left behind here.
            GTEST_SKIP() << "no pseudo-terminals here: openpty failed (" << std::strerror(errno) << ")";
        }
        // The path has to be handed in, because the port code refuses paths that are not serial
        // devices unless it was given them.
        api = std::make_shared<PosixSerialPortApi>(std::vector<std::string>{pty.path});
        transport = std::make_shared<SerialTransport>(api);
    }

    Pty pty;
    std::shared_ptr<PosixSerialPortApi> api;
    std::shared_ptr<SerialTransport> transport;
};

TEST_F(PseudoTerminalDisplay, TheFarEndReadsTheExactFramesAt8N1)
{
    ScopedPosStore box;
    PosSettings::setDisplayType("vfd");
    PosSettings::setDisplayPort(QString::fromStdString(pty.path));
    PosSettings::setDisplayBaud(9600);
    CustomerDisplay display(transport);

    ASSERT_TRUE(QCoro::waitFor(display.connect()));
    // Takes the reset frame off the line first; otherwise the next read would start with it.
    EXPECT_EQ(pty.read(2), bytes({0x1B, 0x40}));

    // Line settings belong to the terminal and not to one descriptor, so the test's own slave
    // descriptor shows what the port code applied.
    termios t{};
    ASSERT_EQ(::tcgetattr(pty.slave, &t), 0);
    // The character size is a field of several bits, so the whole masked value is compared; a test
    // for a set bit could also pass for a smaller size.
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_FALSE(t.c_cflag & PARENB);
    EXPECT_FALSE(t.c_cflag & CSTOPB);
    EXPECT_EQ(::cfgetospeed(&t), static_cast<speed_t>(B9600));

    tendaro::test::waitFuture(display.showCart("Sukari", 2500, 12345));
    const QByteArray expected = bytes({0x0C, 0x1B, 0x51, 0x41}) + "SUKARI         2,500"
        + bytes({0x0D, 0x1B, 0x51, 0x42}) + "JUMLA         12,345" + bytes({0x0D});
    EXPECT_EQ(pty.read(49), expected) << "no byte changed on the way (0D stays 0D)";

    // Switches the kind on an open connection: the next frame must already have the new form.
    PosSettings::setDisplayType("led8");
    tendaro::test::waitFuture(display.showPaid(123456789));
    // 15 bytes are 6 codes, 8 digits and the carriage return; the first digit of 123456789 is cut.
    EXPECT_EQ(pty.read(15), bytes({0x1B, 0x73, 0x33, 0x1B, 0x51, 0x41}) + "23456789" + bytes({0x0D}));
    EXPECT_TRUE(pty.nothingMore());

    QCoro::waitFor(display.disconnect());
    EXPECT_FALSE(display.connected());
}

TEST_F(PseudoTerminalDisplay, ThePortIsHeldExclusively)
{
    ASSERT_TRUE(QCoro::waitFor(transport->connect(QString::fromStdString(pty.path), 2400)));
    // A second API object, so the refusal can't come from one object's own record of its open
    // ports.
    PosixSerialPortApi other({pty.path});
    EXPECT_EQ(other.open(pty.path), kNoPort) << "a second opener is refused while the display holds the port";
    QCoro::waitFor(transport->disconnect());
    const PortHandle h = other.open(pty.path);
    EXPECT_NE(h, kNoPort) << "and admitted once it is released";
    // EXPECT lets the test go on after a failure, so an invalid handle must be kept away from
    // close().
    if (h != kNoPort) {
        other.close(h);
    }
}

TEST_F(PseudoTerminalDisplay, OnlySerialDevicePathsAreOpened)
{
    // Built without extra paths, so even the working pseudo-terminal is refused. The two fixed
    // paths exist as well, a character device and a regular file, so existing is not enough.
    PosixSerialPortApi plain;
    EXPECT_EQ(plain.open(pty.path), kNoPort) << "a path not handed in is not a serial port";
    EXPECT_EQ(plain.open("/dev/null"), kNoPort);
    EXPECT_EQ(plain.open("/etc/passwd"), kNoPort);
    // The temporary transport lives until the end of the full expression and so outlasts the wait.
    EXPECT_FALSE(
        QCoro::waitFor(SerialTransport(std::make_shared<PosixSerialPortApi>()).connect("/dev/null", 9600)));
}

TEST_F(PseudoTerminalDisplay, UnsupportedSpeedIsRefusedAndThePortClosed)
{
    // 12345 is not a speed termios has a constant for, so the port opens and then fails at its
    // settings.
    EXPECT_FALSE(QCoro::waitFor(transport->connect(QString::fromStdString(pty.path), 12345)));
    EXPECT_FALSE(transport->connected());
    // The port is held exclusively while open, so a second open succeeds only if the failed
    // connect closed it.
    const PortHandle h = api->open(pty.path);
    EXPECT_NE(h, kNoPort) << "the refused port was closed again";
    if (h != kNoPort) {
        api->close(h);
    }
}

TEST_F(PseudoTerminalDisplay, AWriteThatCannotLeaveTimesOutAndClosesThePort)
{
    ASSERT_TRUE(QCoro::waitFor(transport->connect(QString::fromStdString(pty.path), 9600)));
    // Fill the terminal's buffer from the test's own end (after the port's
    // settings applied, as they are the terminal's) so nothing more fits. The
    // kernel moves bytes on in the background: fill until a pass after a
    // pause takes nothing more.
    ::fcntl(pty.slave, F_SETFL, ::fcntl(pty.slave, F_GETFL) | O_NONBLOCK);
    // The non-blocking flag was set on the test's own open file, so a full buffer ends the loop
    // below instead of hanging it. The port code opened the path separately and keeps its own
    // mode.
    const std::string chunk(4096, 'x');
    for (int pass = 0; pass < 100; ++pass) {
        std::size_t taken = 0;
        ssize_t n = 0;
        // Big chunks fill the buffer quickly; when one no longer goes in, single bytes use up what
        // is left, so that not even a two-byte frame finds room.
        while ((n = ::write(pty.slave, chunk.data(), chunk.size())) > 0
            || (n = ::write(pty.slave, chunk.data(), 1)) > 0) {
            taken += static_cast<std::size_t>(n);
        }
        // The first pass can't end the loop, since only a pass after a pause shows that the kernel
        // has made no more room. At 20 ms a pass, 100 passes bound the pauses to about 2 seconds.
        if (taken == 0 && pass > 0) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_FALSE(QCoro::waitFor(transport->write(QByteArray("\x1B\x40", 2))));
    EXPECT_FALSE(transport->connected());
}

// ---- a display that disappears ------------------------------------------------

namespace {

// The display's transport over the pseudo-terminal, with a hook run right
// after a successful open: the test pulls the plug there.
class VanishingTransport final : public DisplayTransport
{
public:
    // The hook may be empty; it is checked before it is called.
    VanishingTransport(std::shared_ptr<DisplayTransport> inner, std::function<void()> afterOpen)
        : inner_(std::move(inner))
        , afterOpen_(std::move(afterOpen))
    { }
    QCoro::Task<bool> connect(QString portName, qint64 baud) override
    {
        auto open = inner_->connect(portName, baud);
        const bool ok = co_await std::move(open);
        // The hook runs before the result is returned, so the caller is told true about a port
        // that has just gone.
        if (ok && afterOpen_) {
            afterOpen_();
        }
        co_return ok;
    }
    // Passes on the inner transport's task as it is, so results and failures reach the display
    // unchanged.
    QCoro::Task<bool> write(QByteArray bytes) override { return inner_->write(std::move(bytes)); }
    QCoro::Task<> disconnect() override { return inner_->disconnect(); }
    bool connected() const override { return inner_->connected(); }
    QCoro::Task<QStringList> listPorts() override { return inner_->listPorts(); }

private:
    std::shared_ptr<DisplayTransport> inner_;
    std::function<void()> afterOpen_;
};

// Closing the master end hangs up the slave end, where writes then fail as they do on an unplugged
// cable.
void hangUp(Pty& pty)
{
    ::close(pty.master);
    // Marks the descriptor as gone, because the number may soon be reused for another file.
    pty.master = -1;
}

} // namespace

TEST_F(PseudoTerminalDisplay, APortThatVanishesBeforeTheResetDoesNotConnect)
{
    ScopedPosStore box;
    PosSettings::setDisplayType("vfd");
    PosSettings::setDisplayPort(QString::fromStdString(pty.path));
    PosSettings::setDisplayBaud(9600);
    // Opening succeeds, the hook hangs up and the reset write fails. The display must then report
    // false and close the port that was already open.
    CustomerDisplay display(std::make_shared<VanishingTransport>(transport, [this] { hangUp(pty); }));
    EXPECT_FALSE(QCoro::waitFor(display.connect())) << "the reset frame was never written";
    EXPECT_FALSE(display.connected());
    EXPECT_FALSE(transport->connected()) << "the port was closed";
}

TEST_F(PseudoTerminalDisplay, UnpluggedMidWriteGivesFalseAndOneLogLine)
{
    ScopedPosStore box;
    PosSettings::setDisplayType("vfd");
    PosSettings::setDisplayPort(QString::fromStdString(pty.path));
    PosSettings::setDisplayBaud(9600);
    CustomerDisplay display(transport);
    ASSERT_TRUE(QCoro::waitFor(display.connect()));
    EXPECT_EQ(pty.read(2), bytes({0x1B, 0x40}));
    // Nothing more fits on the line, so the next frame is still being written
    // when the cable goes.
    ::fcntl(pty.slave, F_SETFL, ::fcntl(pty.slave, F_GETFL) | O_NONBLOCK);
    // The same fill as in the time-out test: chunks, then single bytes, until a pass after a pause
    // takes nothing.
    const std::string chunk(4096, 'x');
    for (int pass = 0; pass < 100; ++pass) {
        std::size_t taken = 0;
        ssize_t n = 0;
        while ((n = ::write(pty.slave, chunk.data(), chunk.size())) > 0
            || (n = ::write(pty.slave, chunk.data(), 1)) > 0) {
            taken += static_cast<std::size_t>(n);
        }
        if (taken == 0 && pass > 0) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Starts capturing only now, so messages from connecting don't count.
    LogCapture log;
    const QFuture<bool> cart = display.showCart("Sukari", 2500, 2500);
    const QFuture<bool> paid = display.showPaid(2500); // queued behind it
    // Runs the event loop so that the cart write starts and gets stuck before the cable goes.
    QTest::qWait(100);
    hangUp(pty);
    // Has to be an ASSERT: result() blocks until a future finishes, and without a running event
    // loop that might never happen.
    ASSERT_TRUE(QTest::qWaitFor([&] { return paid.isFinished(); }, 10000));
    EXPECT_FALSE(cart.result());
    EXPECT_FALSE(paid.result());
    EXPECT_FALSE(display.connected());
    EXPECT_FALSE(display.showIdle().result()) << "nothing is sent while unplugged";
    // Two frames fail but only one line is logged: the queued frame is refused quietly once the
    // port is closed.
    EXPECT_EQ(log.warnings().filter("CustomerDisplay").size(), 1) << log.warnings().join('\n').toStdString();
}

// ---- raw printing through a private CUPS server --------------------------------

TEST(CupsDrawer, ANetworkReceiptPrinterReceivesExactlyTheFiveDrawerBytes)
{
    PrivateCups cups;
    // start() returns the reason it failed, and an empty text means the server runs.
    const QString why = cups.start();
    if (!why.isEmpty()) {
        GTEST_SKIP() << "CUPS cannot be started here: " << why.toStdString();
    }
    SocketPrinter printer;
    ASSERT_TRUE(printer.listen());
    const QString queueProblem = cups.addRawQueue("tendaro-drawer", printer.port());
    ASSERT_TRUE(queueProblem.isEmpty()) << queueProblem.toStdString();

    const QByteArray server = QFile::encodeName(cups.socket());
    // CUPS keeps the server set by cupsSetServer separately for each thread. The environment
    // variable covers threads that look up the server later, the call below covers this one.
    qputenv("CUPS_SERVER", server);
    cupsSetServer(server.constData());
    ScopedPosStore box;
    setRawSpooler(nullptr); // the platform's own: CUPS

    // An unknown queue must fail and leave no job behind in the queue checked below.
    EXPECT_FALSE(QCoro::waitFor(sendRaw("tendaro-no-such-queue")));

    PosSettings::setPrinterName("tendaro-drawer");
    ASSERT_TRUE(QCoro::waitFor(openCashDrawer()));
    // A true result only means that the job was accepted. The bytes reach the printer later, so
    // the test waits up to 15 seconds for the job to end.
    EXPECT_TRUE(QTest::qWaitFor([&] { return printer.jobsEnded > 0; }, 15000)) << cups.log().toStdString();
    EXPECT_EQ(printer.received, bytes({0x1B, 0x70, 0x00, 0x19, 0xFA}));

    cups_job_t* jobs = nullptr;
    // Asks for jobs of all users and in all states, since the job may already be completed and
    // would be missing from a list of active ones.
    const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, "tendaro-drawer", 0, CUPS_WHICHJOBS_ALL);
    // An ASSERT, because the next lines read jobs[0].
    ASSERT_EQ(n, 1);
    EXPECT_STREQ(jobs[0].title, "Tendaro");
    EXPECT_STREQ(jobs[0].format, "application/vnd.cups-raw");
    cupsFreeJobs(n, jobs);
}

// Points CUPS at a server that takes connections but stays silent, then checks that opening the
// drawer gives up with false in bounded time.
TEST(CupsDrawer, AHungPrintServerCannotFreezeTheTill)
{
    // Accepts connections (the kernel does, on its backlog) and never answers.
    QTcpServer silent;
    // Port 0 lets the system pick a free port, so its number can be read only after listen().
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    const QByteArray server = QString("127.0.0.1:%1").arg(silent.serverPort()).toLatin1();
    qputenv("CUPS_SERVER", server);
    cupsSetServer(server.constData());
    ScopedPosStore box;
    setRawSpooler(nullptr);
    PosSettings::setPrinterName("Receipt");

    // A steady clock, so a change of the system time can't distort the measured wait.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(QCoro::waitFor(openCashDrawer()));
    const auto waited = std::chrono::steady_clock::now() - started;
    // Puts the measured time into the test report, so that a slow creep towards the limit can be
    // seen before it fails.
    RecordProperty(
        "waited_ms", static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(waited).count()));
    // The connection and the request each give up after 2 s; a till that
    // waited on CUPS's own time-outs would stand still for minutes.
    EXPECT_LT(waited, std::chrono::seconds(10));
}

TEST(SerialPorts, TheSystemListNamesOnlySerialDevicesInOrder)
{
    // The list depends on the machine and may be empty; both checks then pass without testing
    // anything.
    const std::vector<std::string> ports = PosixSerialPortApi().listPorts();
    for (const std::string& p : ports) {
        EXPECT_TRUE(isLinuxPortPath(p)) << p;
    }
    EXPECT_EQ(ports, [&] {
        std::vector<std::string> sorted = ports;
        std::sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
            // Shorter names come first, then alphabetical order. That puts /dev/ttyS2 before
            // /dev/ttyS10, which plain text order would reverse.
            return a.size() != b.size() ? a.size() < b.size() : a < b;
        });
        return sorted;
    }()) << "ordered by number";
}
