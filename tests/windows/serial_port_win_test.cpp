// Serial ports through the Windows kernel calls: names that are not ports are
// refused before any device is touched, a missing port fails at once.
#include "core/pos/serial_port.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

using namespace tendaro;

namespace {

// Opens on a worker so a hanging call fails the test instead of the run.
PortHandle openBounded(SerialPortApi& api, const std::string& name)
{
    // The async policy forces a real thread; a deferred call would never become ready in wait_for.
    // The name is copied, while the api is borrowed and must outlive the worker.
    auto result = std::async(std::launch::async, [&api, name] { return api.open(name); });
    // The future's destructor would wait for the worker, so merely returning after a timeout would
    // hang as well.
    if (result.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "opening " << name << " did not return";
        std::abort(); // the worker cannot be abandoned safely
    }
    return result.get();
}

} // namespace

TEST(SerialPortWin, OnlyComNamesWithOneToThreeDigitsAreAccepted)
{
    struct Case
    {
        const char* name;
        bool accepted;
    };
    // The digits are counted, not evaluated: COM007 passes with three despite its leading zeros,
    // while COM1000 fails with four. Case, surrounding spaces, a trailing colon and path prefixes
    // matter too.
    const Case cases[] = {
        {"COM1", true},
        {"COM9", true},
        {"COM10", true},
        {"COM255", true},
        {"COM007", true},
        {"COM", false},
        {"COM1000", false},
        {"com1", false},
        {"COM1:", false},
        {"COM1 ", false},
        {" COM1", false},
        {"\\\\.\\COM1", false},
        {"LPT1", false},
        {"CON", false},
        {"NUL", false},
        {"COM1\\..\\CON", false},
        {"C:\\COM1", false},
        {"COMx", false},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isWindowsPortName(c.name), c.accepted) << "'" << c.name << "'";
    }
}

TEST(SerialPortWin, NamesThatAreNotPortsAreRefusedWithoutOpeningAnything)
{
    auto api = makePlatformSerialPortApi();
    // NUL can normally be opened as a device, so getting kNoPort for it shows that the name itself
    // was refused.
    for (const char* name : {"CON", "NUL", "\\\\.\\NUL", "C:\\Windows\\win.ini", "com1", ""}) {
        EXPECT_EQ(openBounded(*api, name), kNoPort) << "'" << name << "'";
    }
}

TEST(SerialPortWin, APortThatDoesNotExistFailsCleanly)
{
    auto api = makePlatformSerialPortApi();
    // Both names have a valid form, so they pass the name rule and the failure has to come from
    // the open. The machine must have no ports with these numbers.
    for (const char* name : {"COM199", "COM250"}) {
        EXPECT_EQ(openBounded(*api, name), kNoPort) << name;
    }
}

TEST(SerialPortWin, TheListingNamesOnlyPortsInNumberOrder)
{
    auto api = makePlatformSerialPortApi();
    auto listed = std::async(std::launch::async, [&api] { return api->listPorts(); });
    ASSERT_EQ(listed.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    const auto ports = listed.get();
    // A machine without ports gives an empty list, which passes.
    for (std::size_t i = 0; i < ports.size(); ++i) {
        EXPECT_TRUE(isWindowsPortName(ports[i])) << ports[i];
        if (i > 0) {
            // Dropping the "COM" prefix compares numbers: COM9 must come before COM10, though text
            // order would reverse them. The strict comparison also rejects duplicates.
            EXPECT_LT(std::stoi(ports[i - 1].substr(3)), std::stoi(ports[i].substr(3)));
        }
    }
}
