// The counter devices screen against real system devices: a pseudo-terminal
// as the display's port, a private CUPS server with raw socket queues, and a
// print server that never answers.

#include "../../core/pos/private_cups.h"
#include "pos_devices_test_support.h"
#include "real_devices.h"

#include "core/pos/serial_port_posix.h"
#include "host/printing.h"

#include <QScrollArea>
#include <QScrollBar>

#include <cups/cups.h>

#include <cerrno>
#include <cstring>

namespace tendaro::test {
namespace {

// Adds nothing to the fixture; it gives the tests on real devices a suite name of their own, by
// which they can be run or left out.
class PosDevicesRealDevices : public PosDevicesScreen
{
};

TEST_F(PosDevicesRealDevices, APseudoTerminalDisplayConnectsFromTheScreen)
{
    Pty pty;
    // A system without pseudo-terminals skips the test and does not fail it. Nothing may run
    // between open() and the message, or errno could change.
    if (!pty.open()) {
        GTEST_SKIP() << "no pseudo-terminals here: openpty failed (" << std::strerror(errno) << ")";
    }
    // The port calls are now the system's own and know a single port, the pseudo-terminal. This
    // must happen before open(), which connects to it.
    makeDisplay(std::make_shared<SerialTransport>(
        std::make_shared<PosixSerialPortApi>(std::vector<std::string>{pty.path})));
    printing.list = {{QStringLiteral("Epson TM-T20"), true}, {QStringLiteral("HP LaserJet"), false}};
    PosSettings::setDisplayType(QStringLiteral("vfd"));
    PosSettings::setDisplayPort(QString::fromStdString(pty.path));
    PosSettings::setDisplayBaud(9600);
    // With a sale in the ledger the test print button is active in the pictures.
    sell(QStringLiteral("Admin"), 5);
    open();
    waitSettled();
    const QByteArray reset("\x1B\x40", 2);
    // Reading the reset here also takes it off the line, so that the next read sees what the press
    // sends.
    EXPECT_EQ(pty.read(2), reset) << "opening connected the display";
    ASSERT_TRUE(QTest::qWaitFor([&] { return chip()->connected(); }));

    // A press while connected starts over: the reset comes again, then the test frame, in that
    // order.
    click(button("connectButton"));
    EXPECT_EQ(pty.read(2), reset);
    const QByteArray frame = CustomerDisplay::textFrame(
        CustomerDisplay::row(QStringLiteral("TENDARO"), QStringLiteral("12,345")),
        CustomerDisplay::row(QStringLiteral("JUMLA"), QStringLiteral("12,345")));
    EXPECT_EQ(pty.read(frame.size()), frame);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !snackBar().isEmpty(); }));
    EXPECT_EQ(snackBar(), QStringLiteral("Display imeunganishwa. Inapaswa kuonyesha 12345."));
    EXPECT_TRUE(chip()->connected());
    EXPECT_EQ(chip()->text(), QStringLiteral("Imeunganishwa"));
    // A blank or unpainted window has very few colours, so this guards the pictures below.
    EXPECT_GT(distinctColours(window->grab().toImage()), 8);
    EXPECT_TRUE(keepScreenshot(window->grab().toImage(), QStringLiteral("pos_devices_connected.png")));
    find<QScrollArea>("posDevicesScroll")->verticalScrollBar()->setValue(0);
    settleUi();
    EXPECT_TRUE(keepScreenshot(window->grab().toImage(), QStringLiteral("pos_devices_printers.png")));

    // The message would otherwise still cover part of the next picture.
    ui::hideCurrentSnackBar(window.get());
    tapSegment("displayKind", 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !transport->connected(); }));
    settleUi();
    EXPECT_TRUE(keepScreenshot(window->grab().toImage(), QStringLiteral("pos_devices_off.png")));
}

// Points CUPS at another server for as long as the object lives. cupsSetServer() works for the
// calling thread; the environment variable covers threads that set up CUPS later. The end clears
// both and does not bring back an earlier value, so scopes must not be nested.
class CupsServerScope
{
public:
    explicit CupsServerScope(const QByteArray& server)
    {
        qputenv("CUPS_SERVER", server);
        cupsSetServer(server.constData());
    }
    ~CupsServerScope()
    {
        qunsetenv("CUPS_SERVER");
        cupsSetServer(nullptr);
    }
};

// Two queues with a listening socket each, so the test can tell that the kick went to the default
// one and not to the other.
TEST_F(PosDevicesRealDevices, APrivateCupsDefaultIsSavedAndTheDrawerKickReachesIt)
{
    PrivateCups cups;
    // An empty text means that the server started; otherwise it is the reason for skipping.
    const QString why = cups.start();
    if (!why.isEmpty()) {
        GTEST_SKIP() << "CUPS cannot be started here: " << why.toStdString();
    }
    // The sockets must listen first, because each queue is created with its printer's port.
    SocketPrinter office;
    SocketPrinter counter;
    ASSERT_TRUE(office.listen() && counter.listen());
    ASSERT_EQ(cups.addRawQueue("tendaro-office", office.port()), QString());
    ASSERT_EQ(cups.addRawQueue("tendaro-counter", counter.port()), QString());
    ASSERT_EQ(cups.setDefault("tendaro-counter"), QString());
    // Declared after `cups`, so it is undone before the private server goes away.
    const CupsServerScope scope(QFile::encodeName(cups.socket()));
    setRawSpooler(nullptr); // the platform's own: CUPS
    host::SystemPrinting system(nullptr);

    // Built by hand, not with open(), to swap the fake printing service for the system's.
    page = new PosDevicesPage(context, [&] {
        auto d = devices();
        d.printing = &system;
        return d;
    }());
    auto task = root->push(page, ui::RouteSettings{QString(), ui::RouteTransition::None});
    Q_UNUSED(task);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->printerListings() > 0; }, 15000));
    settleUi();
    EXPECT_EQ(PosSettings::printerName(), QStringLiteral("tendaro-counter"));
    EXPECT_EQ(box("printerBox")->currentText(), QStringLiteral("tendaro-counter"));
    EXPECT_TRUE(entries("printerBox").contains(QStringLiteral("tendaro-office")));

    click(button("drawerTestButton"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !snackBar().isEmpty(); }, 15000));
    EXPECT_EQ(snackBar(), QStringLiteral("Amri imetumwa. Droo inapaswa kufunguka."));
    // The message only says that the job was handed over; CUPS delivers it later, so the printer's
    // side is waited for separately.
    EXPECT_TRUE(QTest::qWaitFor([&] { return counter.jobsEnded > 0; }, 15000)) << cups.log().toStdString();
    EXPECT_EQ(counter.received, kDrawerKick);
    EXPECT_TRUE(office.received.isEmpty());
    // The page holds a pointer to the local `system`, so the window is closed while that still
    // exists.
    window.reset();
    settleUi();
}

TEST_F(PosDevicesRealDevices, AHungPrintServerGivesAnEmptyPrinterList)
{
    // Accepts connections (the kernel does, on its backlog) and never answers.
    QTcpServer silent;
    // Port 0 lets the system pick a free one, which the server address below then uses.
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    const CupsServerScope scope(QString("127.0.0.1:%1").arg(silent.serverPort()).toLatin1());
    host::SystemPrinting system(nullptr);
    // One second each, well inside the 15 seconds waited below, so the listing gives up by itself.
    system.setBounds(platform::PrintBounds{std::chrono::milliseconds(1000), std::chrono::milliseconds(1000)});
    PosSettings::setDisplayType(QStringLiteral("vfd"));

    page = new PosDevicesPage(context, [&] {
        auto d = devices();
        d.printing = &system;
        return d;
    }());
    auto task = root->push(page, ui::RouteSettings{QString(), ui::RouteTransition::None});
    Q_UNUSED(task);
    settleUi();
    EXPECT_TRUE(page->isVisible()) << "the screen opened at once";
    // A listing that timed out counts as finished too, which is how an empty result differs from
    // one still pending.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->printerListings() > 0; }, 15000));
    EXPECT_TRUE(page->printers().isEmpty());
    EXPECT_EQ(box("printerBox")->count(), 0);
    EXPECT_EQ(PosSettings::printerName(), QString());
    // As above, the page must go before `system` does.
    window.reset();
    settleUi();
}

} // namespace
} // namespace tendaro::test
