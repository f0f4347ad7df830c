/*
 * Checks the path from the saved printer name to the raw bytes at the spooler. A settings store
 * supplies the name, openCashDrawer turns it into one print job, and a fake spooler records the
 * calls in order. The same job is then run with a failure at one step after another, to show that
 * it unwinds only what it had begun. The store and the fake are set up before the drawer is
 * opened, since both are reached through global setters.
 */
#include "core/pos/cash_drawer.h"

#include "fakes.h"

#include <QCoroTask>
#include <gtest/gtest.h>

#include <stdexcept>

using namespace tendaro;
using tendaro::test::FakeSpooler;
using tendaro::test::ScopedPosStore;

namespace {

const std::vector<std::uint8_t> kKick{0x1B, 0x70, 0x00, 0x19, 0xFA};

// Puts the fake in place for one test and takes it out again at the end, so no later test prints
// into it. The pointer is shared so that the test can read the recorded calls.
struct ScopedSpooler
{
    ScopedSpooler()
        : spooler(std::make_shared<FakeSpooler>())
    {
        setRawSpooler(spooler);
    }
    ~ScopedSpooler() { setRawSpooler(nullptr); }
    std::shared_ptr<FakeSpooler> spooler;
};

} // namespace

TEST(CashDrawer, KickSendsTheFiveBytesAsOneRawJobNamedTendaro)
{
    ScopedPosStore box;
    ScopedSpooler fake;
    PosSettings::setPrinterName("EPSON TM-T20 Receipt");

    EXPECT_TRUE(QCoro::waitFor(openCashDrawer()));

    const std::vector<std::string> expected{
        "open EPSON TM-T20 Receipt", "startDoc", "startPage", "write", "endPage", "endDoc", "close"};
    EXPECT_EQ(fake.spooler->calls, expected);
    EXPECT_EQ(fake.spooler->bytes, kKick);
    EXPECT_EQ(fake.spooler->doc.docName, "Tendaro");
    EXPECT_FALSE(fake.spooler->doc.outputFile.has_value());
    EXPECT_EQ(fake.spooler->doc.dataType, "RAW");
    EXPECT_FALSE(fake.spooler->foreignHandle);
}

TEST(CashDrawer, NoSavedPrinterMeansNoSpoolerCall)
{
    ScopedPosStore box;
    ScopedSpooler fake;
    EXPECT_FALSE(QCoro::waitFor(openCashDrawer()));
    EXPECT_FALSE(QCoro::waitFor(sendRaw(QString())));
    EXPECT_TRUE(fake.spooler->calls.empty());
}

TEST(CashDrawer, UnreadableSettingsGiveFalseWithoutSpooling)
{
    ScopedSpooler fake;
    // No store at all, unlike the test above, where there is one but without a printer name.
    PosSettings::setStore(nullptr);
    EXPECT_FALSE(QCoro::waitFor(openCashDrawer()));
    EXPECT_TRUE(fake.spooler->calls.empty());
}

struct FailureCase
{
    const char* name;
    FakeSpooler::Fail fail;
    std::vector<std::string> calls;
};

// Each case lists the exact calls. A refused document gets no endDoc, and a refused page gets
// endDoc but no endPage. From the write onwards both are ended, even when the write throws.
class CashDrawerFailure : public ::testing::TestWithParam<FailureCase>
{
};

// Whatever step fails, what was opened is closed and what was started is ended.
TEST_P(CashDrawerFailure, ClosesWhatItOpened)
{
    const FailureCase& c = GetParam();
    FakeSpooler spooler;
    spooler.fail = c.fail;
    // At this level the exception goes on to the caller after the clean-up. It is openCashDrawer
    // that turns it into false, as the last test shows.
    if (c.fail == FakeSpooler::Fail::WriteThrows) {
        EXPECT_THROW(sendRawJob(spooler, "P", kKick), std::runtime_error);
    } else {
        EXPECT_FALSE(sendRawJob(spooler, "P", kKick));
    }
    EXPECT_EQ(spooler.calls, c.calls);
    EXPECT_FALSE(spooler.foreignHandle);
}

INSTANTIATE_TEST_SUITE_P(EveryStep, CashDrawerFailure,
    ::testing::Values(FailureCase{"UnknownPrinter", FakeSpooler::Fail::Open, {"open P"}},
        FailureCase{"DocRefused", FakeSpooler::Fail::StartDoc, {"open P", "startDoc", "close"}},
        FailureCase{"PageRefused", FakeSpooler::Fail::StartPage,
            {"open P", "startDoc", "startPage", "endDoc", "close"}},
        FailureCase{"WriteFailed", FakeSpooler::Fail::Write,
            {"open P", "startDoc", "startPage", "write", "endPage", "endDoc", "close"}},
        FailureCase{"ShortWrite", FakeSpooler::Fail::ShortWrite,
            {"open P", "startDoc", "startPage", "write", "endPage", "endDoc", "close"}},
        FailureCase{"WriteThrew", FakeSpooler::Fail::WriteThrows,
            {"open P", "startDoc", "startPage", "write", "endPage", "endDoc", "close"}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(CashDrawer, ASpoolerErrorReadsAsFalseForTheCaller)
{
    ScopedPosStore box;
    ScopedSpooler fake;
    fake.spooler->fail = FakeSpooler::Fail::WriteThrows;
    PosSettings::setPrinterName("P");
    EXPECT_FALSE(QCoro::waitFor(openCashDrawer()));
    EXPECT_EQ(fake.spooler->calls.back(), "close");
}
