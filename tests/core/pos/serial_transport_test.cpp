/*
 * Drives a serial port transport against a fake port API that logs every open, configure and close
 * and can be told to refuse, fail, throw or hold a write. The tests steer the fake, call the
 * transport and then compare the log, so the order of steps is checked as well as the answers. The
 * rule behind most of them is that a port in use by a running write is closed only after that
 * write ends. The last two tests check the parsing of port listings and the port names on their
 * own.
 */
#include "core/pos/display_transport.h"

#include "fakes.h"

#include <QCoroTask>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>

using namespace tendaro;
using tendaro::test::FakePortApi;

namespace {

struct TransportTest : ::testing::Test
{
    // Declared before the transport, because members are built in this order and the transport is
    // given this pointer.
    std::shared_ptr<FakePortApi> api = std::make_shared<FakePortApi>();
    SerialTransport transport{api};

    bool connect(const QString& port, qint64 baud = 9600)
    {
        return QCoro::waitFor(transport.connect(port, baud));
    }
    bool write(const QByteArray& bytes) { return QCoro::waitFor(transport.write(bytes)); }
    // Counts log entries that begin with the prefix; rfind from position 0 can match nowhere else.
    std::size_t countEvents(const std::string& prefix)
    {
        // One copy supplies both begin and end, so they belong to the same list.
        const auto log = api->eventLog();
        return std::count_if(
            log.begin(), log.end(), [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
    }
};

} // namespace

TEST_F(TransportTest, ConnectOpensConfiguresAndWritesReachThePort)
{
    EXPECT_FALSE(transport.connected());
    ASSERT_TRUE(connect("COM3", 4800));
    EXPECT_TRUE(transport.connected());
    // 100 is the handle the fake gives to the first port opened; the next one gets 101.
    EXPECT_EQ(api->eventLog(), (std::vector<std::string>{"open COM3", "configure 100 4800"}));
    EXPECT_TRUE(write(QByteArray("\x1B\x40", 2)));
    EXPECT_EQ(api->writtenFrames(), (std::vector<QByteArray>{QByteArray("\x1B\x40", 2)}));
}

TEST_F(TransportTest, AnEmptyPortNameIsRefusedAndLeavesTheOpenPortOpen)
{
    ASSERT_TRUE(connect("COM3"));
    // Refused before the old port is touched, unlike a connect to a named port, which closes it
    // first.
    EXPECT_FALSE(connect(""));
    EXPECT_TRUE(transport.connected());
    EXPECT_EQ(countEvents("close"), 0u);
}

TEST_F(TransportTest, ASecondConnectClosesTheFirstPortEvenWhenItFails)
{
    ASSERT_TRUE(connect("COM3"));
    EXPECT_FALSE(connect("COM9"));
    EXPECT_FALSE(transport.connected());
    // The old port is closed before the new one is opened, and the failed open is not followed by
    // a configure.
    EXPECT_EQ(api->eventLog(),
        (std::vector<std::string>{"open COM3", "configure 100 9600", "close 100", "open COM9"}));
    EXPECT_EQ(api->openCount(), 0u);
}

TEST_F(TransportTest, ReconnectingToTheSamePortWorksDespiteExclusiveOpens)
{
    ASSERT_TRUE(connect("COM3"));
    EXPECT_TRUE(connect("COM3", 2400));
    EXPECT_TRUE(transport.connected());
    // One open port, so the first handle was given back.
    EXPECT_EQ(api->openCount(), 1u);
}

TEST_F(TransportTest, APortWhoseDriverRefusesTheSettingsDoesNotCountAsOpen)
{
    api->refuseConfigure = true;
    EXPECT_FALSE(connect("COM3"));
    EXPECT_FALSE(transport.connected());
    // The port was opened before the settings were refused, so it has to be closed again or it
    // would stay taken.
    EXPECT_EQ(api->eventLog(), (std::vector<std::string>{"open COM3", "configure 100 9600", "close 100"}));
    EXPECT_EQ(api->openCount(), 0u);
}

TEST_F(TransportTest, WriteWhileClosedFailsWithoutStartingAWorker)
{
    EXPECT_FALSE(write("x"));
    EXPECT_EQ(api->writesStarted, 0);
}

TEST_F(TransportTest, AFailedWriteClosesThePort)
{
    ASSERT_TRUE(connect("COM3"));
    api->failWrites = true;
    EXPECT_FALSE(write("x"));
    EXPECT_FALSE(transport.connected());
    EXPECT_EQ(countEvents("close"), 1u);
    api->failWrites = false;
    EXPECT_FALSE(write("y")) << "later writes are refused while closed";
    // Still the one failed write: the second never got as far as the port.
    EXPECT_EQ(api->writesStarted, 1);
}

TEST_F(TransportTest, DisconnectNeverClosesThePortUnderARunningWrite)
{
    ASSERT_TRUE(connect("COM3"));
    api->blockWrites();
    auto pendingWrite = transport.write("frame");
    // Makes sure the write is really running; otherwise the disconnect could come first and the
    // test would prove nothing.
    ASSERT_TRUE(api->waitWritesStarted(1));

    QCoro::waitFor(transport.disconnect());
    EXPECT_FALSE(transport.connected()) << "out of use at once";
    EXPECT_EQ(countEvents("close"), 0u) << "but not closed while the write runs";

    api->releaseWrites();
    // The write that was under way still succeeds, and the close follows it.
    EXPECT_TRUE(QCoro::waitFor(pendingWrite));
    EXPECT_EQ(countEvents("close"), 1u);
    EXPECT_FALSE(api->closedUnderWrite);
    EXPECT_FALSE(api->writeOnClosedPort);
}

TEST_F(TransportTest, ReconnectWaitsForTheRunningWriteOnTheOldPort)
{
    ASSERT_TRUE(connect("COM3"));
    api->blockWrites();
    auto pendingWrite = transport.write("frame");
    ASSERT_TRUE(api->waitWritesStarted(1));

    auto reconnect = transport.connect("COM3", 2400);
    // Runs the event loop for a moment, giving a reconnect that does not wait the chance to open
    // the port too early.
    QTest::qWait(20);
    EXPECT_EQ(countEvents("open"), 1u) << "the old port is still in use";
    api->releaseWrites();
    EXPECT_TRUE(QCoro::waitFor(reconnect));
    EXPECT_TRUE(QCoro::waitFor(pendingWrite));
    EXPECT_TRUE(transport.connected());
    EXPECT_EQ(api->eventLog(),
        (std::vector<std::string>{
            "open COM3", "configure 100 9600", "close 100", "open COM3", "configure 101 2400"}));
    EXPECT_FALSE(api->closedUnderWrite);
}

TEST_F(TransportTest, AWriteErrorCountsAsAFailedWrite)
{
    ASSERT_TRUE(connect("COM3"));
    // An exception from the port must come back as a plain false and close the port, like a write
    // that fails.
    api->throwOnWrite = true;
    EXPECT_FALSE(write("x"));
    EXPECT_FALSE(transport.connected());
    EXPECT_EQ(countEvents("close"), 1u);
    EXPECT_FALSE(api->closedUnderWrite);
}

TEST_F(TransportTest, ListPortsGivesTheSortedNamesAndNothingOnError)
{
    api->listing = "\r\nHKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM\r\n"
                   "    \\Device\\Serial0    REG_SZ    COM10\r\n"
                   "    \\Device\\VCP0    REG_SZ    COM3\r\n"
                   "    \\Device\\VCP1    REG_SZ    COM3\r\n";
    // COM3 is listed for two devices but given once, and it comes before COM10 because the numbers
    // are compared, not the letters.
    EXPECT_EQ(QCoro::waitFor(transport.listPorts()), (QStringList{"COM3", "COM10"}));
    api->throwOnList = true;
    EXPECT_TRUE(QCoro::waitFor(transport.listPorts()).isEmpty());
}

TEST(SerialCommListing, ParsesDropsRepeatsAndSortsByNumber)
{
    struct Case
    {
        std::string output;
        std::vector<std::string> ports;
    };
    // A name needs capital letters and digits, so "com4", "COM" and "COMx" are dropped. The
    // longest number does not fit a 64-bit integer and must still be kept and sorted last.
    const std::vector<Case> cases{
        {"COM10 COM3 COM3", {"COM3", "COM10"}},
        {"", {}},
        {"ERROR: The system was unable to find the specified registry key or value.\r\n", {}},
        {"REG_SZ COM2\nREG_SZ COM1\nREG_SZ COM100\nREG_SZ COM20", {"COM1", "COM2", "COM20", "COM100"}},
        {"com4 COM COMx COM5", {"COM5"}},
        {"COM99999999999999999999999 COM7", {"COM7", "COM99999999999999999999999"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseSerialCommListing(c.output), c.ports) << c.output;
    }
}

TEST(SerialPortNames, OnlySerialPortsCanBeOpened)
{
    // One to three digits pass: COM255 is accepted and COM1234 refused. The whole text has to
    // match, so a trailing blank or path is refused too.
    for (const char* ok : {"COM1", "COM3", "COM10", "COM255"}) {
        EXPECT_TRUE(isWindowsPortName(ok)) << ok;
    }
    for (const char* bad : {"", "COM", "COM1234", "com3", "COM3 ", "LPT1", "COM3\\..\\PhysicalDrive0",
             "..\\COM3", "PhysicalDrive0", "COM-1"}) {
        EXPECT_FALSE(isWindowsPortName(bad)) << bad;
    }
    // The name has to be ttyS, ttyUSB or ttyACM under /dev/ with a number at its end. Anything
    // after the number, such as "/../sda", is refused, so the path cannot lead to another device.
    for (const char* ok : {"/dev/ttyS0", "/dev/ttyUSB0", "/dev/ttyACM12"}) {
        EXPECT_TRUE(isLinuxPortPath(ok)) << ok;
    }
    for (const char* bad : {"", "/dev/tty", "/dev/ttyS", "/dev/sda", "/dev/ttyUSB0/../sda", "/etc/passwd",
             "ttyUSB0", "/dev/ttyUSB0 ", "/dev/tty0", "/dev/pts/3"}) {
        EXPECT_FALSE(isLinuxPortPath(bad)) << bad;
    }
}
