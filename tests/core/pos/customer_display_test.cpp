/*
 * Checks the bytes a customer display sends and how it behaves when its port is missing, slow,
 * switched off or failing. The text helpers are tested alone: they lay out 20-character rows,
 * group amounts and build LED frames. The other tests mostly store the settings first, connect,
 * call the show functions and compare what a fake port under the real SerialTransport recorded.
 * Frames are written one after another in call order, so waiting for the last future also covers
 * the earlier ones. One test swaps in a transport whose writes throw.
 */
#include "core/pos/customer_display.h"

#include "fakes.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <stdexcept>

using namespace tendaro;
using tendaro::test::FakePortApi;
using tendaro::test::ScopedPosStore;

namespace {

// Takes ints and casts each one, so a frame can be written as hex codes mixed with character
// literals such as '1'.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values) {
        out += static_cast<char>(v);
    }
    return out;
}

QByteArray vfdFrame(const char* line1, const char* line2)
{
    return bytes({0x0C, 0x1B, 0x51, 0x41}) + QByteArray(line1) + bytes({0x0D, 0x1B, 0x51, 0x42})
        + QByteArray(line2) + bytes({0x0D});
}

// Drops the bool result; tests that use this look at the recorded frames or the connection state
// instead.
void wait(const QFuture<bool>& f)
{
    tendaro::test::waitFuture(f);
}

struct DisplayTest : ::testing::Test
{
    // Declaration order matters: the settings store is installed before the display is built and
    // removed only after the display is gone.
    ScopedPosStore box;
    std::shared_ptr<FakePortApi> api = std::make_shared<FakePortApi>();
    std::shared_ptr<SerialTransport> transport = std::make_shared<SerialTransport>(api);
    CustomerDisplay display{transport};

    // Connects a display of that kind on COM3 and forgets the reset frame.
    void connectAs(const char* kind)
    {
        // connect() takes no arguments and works from the stored settings, so these must be set
        // before it is called.
        PosSettings::setDisplayType(kind);
        PosSettings::setDisplayPort("COM3");
        PosSettings::setDisplayBaud(9600);
        // A failed ASSERT returns from this helper only; the calling test still runs on.
        ASSERT_TRUE(QCoro::waitFor(display.connect()));
        ASSERT_EQ(api->writtenFrames(), std::vector<QByteArray>{bytes({0x1B, 0x40})});
        // The reset write has finished by now, so nothing else touches the list. Only the frames
        // are forgotten: writesStarted still counts the reset, which is why later tests expect one
        // more write than they asked for.
        api->frames.clear();
    }
};

} // namespace

TEST(DisplayText, RowsAndMoney)
{
    // The amount is set flush right in 20 columns: 6 letters, 9 spaces and 5 characters for the
    // price.
    EXPECT_EQ(CustomerDisplay::row("Sukari", "2,500"), "SUKARI         2,500");
    // A long name gives way to the amount: 20 minus 6 for "25,000" minus 1 for a space leaves 13
    // characters, "MAFUTA YA KUP".
    EXPECT_EQ(CustomerDisplay::row("Mafuta ya kupikia 5 lita", "25,000"), "MAFUTA YA KUP 25,000");
    EXPECT_EQ(CustomerDisplay::row("JUMLA", "12,345"), "JUMLA         12,345");
    EXPECT_EQ(CustomerDisplay::row("Maziwa mgando ya Tanga", ""), "MAZIWA MGANDO YA TAN");
    EXPECT_EQ(CustomerDisplay::row("Unga", ""), "UNGA");
    // An amount wider than the row is not cut here. The name shrinks to nothing and the result is
    // 26 characters, a space and 25 for the amount; cutting to 20 is asciiLine's job.
    EXPECT_EQ(CustomerDisplay::row("Unga", "1,234,567,890,123,456,789"), " 1,234,567,890,123,456,789");

    // -999 shows that the sign doesn't count as a digit when commas are placed. The smallest
    // qint64 has no positive counterpart, so simply negating it would overflow.
    const std::vector<std::pair<qint64, const char*>> money{{0, "0"}, {999, "999"}, {1000, "1,000"},
        {12345, "12,345"}, {1234567, "1,234,567"}, {-1234, "-1,234"}, {-999, "-999"},
        {std::numeric_limits<qint64>::min(), "-9,223,372,036,854,775,808"}};
    for (const auto& [amount, text] : money) {
        EXPECT_EQ(CustomerDisplay::money(amount), text) << amount;
    }
}

TEST(DisplayText, LinesAreTwentyPrintableAsciiBytes)
{
    // Even empty text gives a full line of spaces, which overwrites whatever stood there.
    EXPECT_EQ(CustomerDisplay::asciiLine(""), QByteArray(20, ' '));
    EXPECT_EQ(CustomerDisplay::asciiLine(CustomerDisplay::row(QString::fromUtf8("Café"), "")),
        "CAF?                ");
    // Replacement goes by UTF-16 unit: the tab becomes one question mark, the emoji is a surrogate
    // pair and becomes two.
    EXPECT_EQ(CustomerDisplay::asciiLine(QString::fromUtf8("Chai\tya 😀")), "Chai?ya ??          ");
    EXPECT_EQ(CustomerDisplay::asciiLine("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), "ABCDEFGHIJKLMNOPQRST");
    // The upper edge of printable ASCII: 0x7F is replaced while 0x7E, the tilde, is kept.
    EXPECT_EQ(CustomerDisplay::asciiLine(QString(QChar(0x7F)) + "~"), "?~                  ");
}

TEST(DisplayText, LedFrames)
{
    // The second argument goes out as the third byte, here '2' as 0x32; the digits follow without
    // commas or padding.
    EXPECT_EQ(CustomerDisplay::ledFrame(12345, '2'),
        bytes({0x1B, 0x73, 0x32, 0x1B, 0x51, 0x41, '1', '2', '3', '4', '5', 0x0D}));
    // Nine digits don't fit in eight places, so the leading 1 is dropped and the last eight
    // remain.
    EXPECT_EQ(CustomerDisplay::ledFrame(123456789, '3'),
        bytes({0x1B, 0x73, 0x33, 0x1B, 0x51, 0x41}) + "23456789\r");
    // The sign is dropped and only the digits are sent.
    EXPECT_EQ(CustomerDisplay::ledFrame(-450, '2'), bytes({0x1B, 0x73, 0x32, 0x1B, 0x51, 0x41}) + "450\r");
    // The magnitude is 9223372036854775808, whose last eight digits are 54775808; getting there
    // must not overflow.
    EXPECT_EQ(CustomerDisplay::ledFrame(std::numeric_limits<qint64>::min(), '2'),
        bytes({0x1B, 0x73, 0x32, 0x1B, 0x51, 0x41}) + "54775808\r");
}

// One row of the table below: the display kind to set, the call to make and the single frame it
// must produce. The name becomes part of the test's name, so it must be unique and made of letters
// and digits.
struct FrameCase
{
    const char* name;
    const char* kind;
    std::function<QFuture<bool>(CustomerDisplay&)> show;
    QByteArray frame;
};

class DisplayFrames : public DisplayTest, public ::testing::WithParamInterface<FrameCase>
{
};

// Comparing the whole list, not just its first entry, also catches an extra frame. Each case gets
// a new fixture and so a new fake port.
TEST_P(DisplayFrames, SendsExactlyThisFrame)
{
    const FrameCase& c = GetParam();
    connectAs(c.kind);
    wait(c.show(display));
    EXPECT_EQ(api->writtenFrames(), std::vector<QByteArray>{c.frame});
}

// Without a name the first line falls back to KARIBU, and without a price the name stands alone.
// On the LED kind the cart sends the total 12345 and not the item's price 2500, since there is
// room for one number.
INSTANTIATE_TEST_SUITE_P(BothKinds, DisplayFrames,
    ::testing::Values(FrameCase{"CartOnTwoLines", "vfd",
                          [](CustomerDisplay& d) { return d.showCart("Sukari", 2500, 12345); },
                          vfdFrame("SUKARI         2,500", "JUMLA         12,345")},
        FrameCase{"CartLongName", "vfd",
            [](CustomerDisplay& d) { return d.showCart("Mafuta ya kupikia 5 lita", 25000, 25000); },
            vfdFrame("MAFUTA YA KUP 25,000", "JUMLA         25,000")},
        FrameCase{"CartWithoutName", "vfd",
            [](CustomerDisplay& d) { return d.showCart(std::nullopt, std::nullopt, 0); },
            vfdFrame("KARIBU              ", "JUMLA              0")},
        FrameCase{"CartWithoutPrice", "vfd",
            [](CustomerDisplay& d) { return d.showCart("Kahawa", std::nullopt, 800); },
            vfdFrame("KAHAWA              ", "JUMLA            800")},
        FrameCase{"CartNonAscii", "vfd",
            [](CustomerDisplay& d) { return d.showCart(QString::fromUtf8("Café"), 1000, 1000); },
            vfdFrame("CAF?           1,000", "JUMLA          1,000")},
        FrameCase{"PaidOnTwoLines", "vfd", [](CustomerDisplay& d) { return d.showPaid(5000); },
            vfdFrame("ASANTE, KARIBU TENA ", "JUMLA          5,000")},
        FrameCase{"IdleOnTwoLines", "vfd", [](CustomerDisplay& d) { return d.showIdle(); },
            vfdFrame("KARIBU              ", "                    ")},
        FrameCase{"CartOnLed", "led8", [](CustomerDisplay& d) { return d.showCart("Sukari", 2500, 12345); },
            bytes({0x1B, 0x73, 0x32, 0x1B, 0x51, 0x41, 0x31, 0x32, 0x33, 0x34, 0x35, 0x0D})},
        FrameCase{"PaidOnLedKeepsTheLastEightDigits", "led8",
            [](CustomerDisplay& d) { return d.showPaid(123456789); },
            bytes({0x1B, 0x73, 0x33, 0x1B, 0x51, 0x41}) + "23456789" + bytes({0x0D})},
        FrameCase{"IdleOnLed", "led8", [](CustomerDisplay& d) { return d.showIdle(); },
            bytes({0x1B, 0x73, 0x30, 0x1B, 0x51, 0x41, 0x30, 0x0D})}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(DisplayTest, TheCartFrameOfTheTwoLineDisplayIs49Bytes)
{
    connectAs("vfd");
    wait(display.showCart("Sukari", 2500, 12345));
    ASSERT_EQ(api->writtenFrames().size(), 1u);
    EXPECT_EQ(api->writtenFrames()[0].size(), 49);
}

TEST_F(DisplayTest, ConnectResetsTheDisplayAndReportsTheState)
{
    // The spy must exist before connect(), or the first change would be missed.
    QSignalSpy changes(&display, &CustomerDisplay::connectedChanged);
    PosSettings::setDisplayType("vfd");
    PosSettings::setDisplayPort("COM4");
    PosSettings::setDisplayBaud(4800);
    EXPECT_TRUE(QCoro::waitFor(display.connect()));
    EXPECT_TRUE(display.connected());
    // 100 is the first handle the fake port gives out. Writes don't appear in this log, only in
    // the frames.
    EXPECT_EQ(api->eventLog(), (std::vector<std::string>{"open COM4", "configure 100 4800"}));
    EXPECT_EQ(api->writtenFrames(), std::vector<QByteArray>{bytes({0x1B, 0x40})});

    QCoro::waitFor(display.disconnect());
    EXPECT_FALSE(display.connected());
    ASSERT_EQ(changes.count(), 2);
    EXPECT_TRUE(changes[0][0].toBool());
    EXPECT_FALSE(changes[1][0].toBool());
}

TEST_F(DisplayTest, APortThatCannotOpenLeavesItDisconnected)
{
    PosSettings::setDisplayType("vfd");
    // COM9 is not among the names the fake port knows, so opening it fails; an empty name below
    // must fail as well.
    PosSettings::setDisplayPort("COM9");
    EXPECT_FALSE(QCoro::waitFor(display.connect()));
    EXPECT_FALSE(display.connected());
    PosSettings::setDisplayPort("");
    EXPECT_FALSE(QCoro::waitFor(display.connect()));
    EXPECT_TRUE(api->writtenFrames().empty());
}

TEST_F(DisplayTest, SwitchedOffItSendsNothingEvenWithThePortOpen)
{
    connectAs("vfd");
    // The type is changed after connecting and without a reconnect, so the show functions have to
    // look at the setting on each call.
    PosSettings::setDisplayType("off");
    EXPECT_FALSE(display.enabled());
    const QFuture<bool> shows[]
        = {display.showCart("Sukari", 2500, 12345), display.showPaid(100), display.showIdle()};
    for (const auto& f : shows) {
        // Nothing is queued, so the futures are already finished on return and no event loop is
        // needed.
        EXPECT_TRUE(f.isFinished());
    }
    EXPECT_TRUE(transport->connected());
    EXPECT_EQ(api->writesStarted, 1) << "only the reset frame";
}

TEST_F(DisplayTest, WithoutAnOpenPortNothingIsSent)
{
    PosSettings::setDisplayType("vfd");
    EXPECT_TRUE(display.showCart("Sukari", 2500, 12345).isFinished());
    // With no port open, test() reports false, while a show call simply comes back finished.
    EXPECT_FALSE(QCoro::waitFor(display.test()));
    EXPECT_EQ(api->writesStarted, 0);
}

TEST_F(DisplayTest, TestShowsTendaroAndTheTotal)
{
    connectAs("vfd");
    EXPECT_TRUE(QCoro::waitFor(display.test()));
    EXPECT_EQ(api->writtenFrames(),
        std::vector<QByteArray>{vfdFrame("TENDARO       12,345", "JUMLA         12,345")});
}

TEST_F(DisplayTest, FramesReachAslowPortInOrderOneAtATime)
{
    connectAs("vfd");
    // The delay keeps each write busy long enough that the next would overlap it if frames weren't
    // queued. It is a plain field, so it is set while no write is running.
    api->writeDelay = std::chrono::milliseconds(15);
    display.showCart("Sukari", 2500, 2500);
    display.showCart("Unga", 1800, 4300);
    display.showPaid(4300);
    wait(display.showIdle());
    const auto frames = api->writtenFrames();
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[0], vfdFrame("SUKARI         2,500", "JUMLA          2,500"));
    EXPECT_EQ(frames[1], vfdFrame("UNGA           1,800", "JUMLA          4,300"));
    EXPECT_EQ(frames[2], vfdFrame("ASANTE, KARIBU TENA ", "JUMLA          4,300"));
    EXPECT_EQ(frames[3], vfdFrame("KARIBU              ", "                    "));
    EXPECT_EQ(api->maxConcurrentWrites, 1);
}

TEST_F(DisplayTest, AFailedWriteDisconnectsAndLaterFramesAreRefused)
{
    connectAs("vfd");
    // Created after connecting, so the one change counted below is the loss of the connection; the
    // refused second frame must not signal again.
    QSignalSpy changes(&display, &CustomerDisplay::connectedChanged);
    api->failWrites = true;
    const QFuture<bool> first = display.showCart("Sukari", 2500, 2500);
    const QFuture<bool> second = display.showIdle();
    wait(second);
    EXPECT_TRUE(first.isFinished());
    EXPECT_FALSE(display.connected());
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(api->writesStarted, 2) << "the reset and the first frame; the second was refused while closed";
    EXPECT_TRUE(display.showPaid(1).isFinished());
}

TEST_F(DisplayTest, AutoConnectConnectsOnlyAnEnabledDisplay)
{
    PosSettings::setDisplayType("off");
    PosSettings::setDisplayPort("COM3");
    QCoro::waitFor(display.autoConnect());
    EXPECT_FALSE(display.connected());
    EXPECT_TRUE(api->eventLog().empty());

    PosSettings::setDisplayType("led8");
    QCoro::waitFor(display.autoConnect());
    EXPECT_TRUE(display.connected());
    QCoro::waitFor(display.autoConnect());
    // The two events are the open and the configure of the first automatic connect.
    EXPECT_EQ(api->eventLog().size(), 2u) << "an open port is not opened again";
}

namespace {

// A transport whose writes throw, as when its worker cannot start.
class ThrowingTransport final : public DisplayTransport
{
public:
    QCoro::Task<bool> connect(QString, qint64) override
    {
        open = true;
        co_return true;
    }
    QCoro::Task<bool> write(QByteArray frame) override
    {
        // Refused frames return before the counter, so writes counts only those tried on an open
        // port.
        if (!open) {
            co_return false;
        }
        ++writes;
        // The reset frame has to pass, or connect() would fail and the test would never reach a
        // queued frame.
        if (frame.startsWith("\x1B\x40")) {
            co_return true;
        }
        // Inside a coroutine the exception is kept in the task and comes out where the task is
        // awaited.
        throw std::runtime_error("cannot start a worker");
    }
    QCoro::Task<> disconnect() override
    {
        open = false;
        co_return;
    }
    bool connected() const override { return open; }
    QCoro::Task<QStringList> listPorts() override { co_return QStringList{}; }

    bool open = false;
    int writes = 0;
};

} // namespace

TEST(CustomerDisplayErrors, AThrowingWriteCountsAsFailedAndDoesNotPoisonTheQueue)
{
    ScopedPosStore box;
    PosSettings::setDisplayType("vfd");
    PosSettings::setDisplayPort("COM3");
    auto transport = std::make_shared<ThrowingTransport>();
    CustomerDisplay display(transport);
    ASSERT_TRUE(QCoro::waitFor(display.connect()));

    const QFuture<bool> first = display.showCart("Sukari", 2500, 2500);
    const QFuture<bool> second = display.showIdle();
    wait(second);
    EXPECT_TRUE(first.isFinished());
    // The throwing write leaves this transport open, so a closed one here proves that the display
    // called disconnect() itself.
    EXPECT_FALSE(transport->connected()) << "the port is dropped";
    EXPECT_FALSE(display.connected());
    // The two writes are the reset and the cart frame.
    EXPECT_EQ(transport->writes, 2) << "the frame queued behind is refused, not thrown";
    EXPECT_TRUE(display.showPaid(5).isFinished());
}

TEST(CustomerDisplayInstance, IsOneObjectForTheProcessStartingDisconnected)
{
    CustomerDisplay& display = CustomerDisplay::instance();
    EXPECT_EQ(&display, &CustomerDisplay::instance());
    EXPECT_FALSE(display.connected());
    // Compares the pointers: both calls must hand out the same transport, not two equal ones.
    EXPECT_EQ(displayTransport(), displayTransport());
    EXPECT_FALSE(displayTransport()->connected());
}
