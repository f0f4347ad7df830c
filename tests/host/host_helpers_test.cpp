/*
 * Checks the DPI scaling of window coordinates and the handling of command-line text: UTF-16 to
 * UTF-8, and the argument list without the program name.
 */
#include "host/host_helpers.h"

#include <gtest/gtest.h>

using namespace tendaro::host;

TEST(HostWindowScale, TruncatesLogicalPixelsAtTheMonitorsDpi)
{
    struct Case
    {
        unsigned dpi;
        int x, y, w, h;
    };
    // At 120 DPI the factor is 120/96 = 1.25, so 10 gives 12.5 and 1366 gives 1707.5; the fraction
    // is dropped, not rounded up.
    for (const auto& c :
        {Case{96, 10, 10, 1366, 768}, Case{144, 15, 15, 2049, 1152}, Case{120, 12, 12, 1707, 960}}) {
        EXPECT_EQ(scaleForDpi(10, c.dpi), c.x) << c.dpi;
        EXPECT_EQ(scaleForDpi(10, c.dpi), c.y) << c.dpi;
        EXPECT_EQ(scaleForDpi(1366, c.dpi), c.w) << c.dpi;
        EXPECT_EQ(scaleForDpi(768, c.dpi), c.h) << c.dpi;
    }
}

TEST(ProgramArguments, Utf16ToUtf8AndUnpairedSurrogates)
{
    EXPECT_EQ(toUtf8(u""), "");
    EXPECT_EQ(toUtf8(u"--duka"), "--duka");
    EXPECT_EQ(toUtf8(u"Bei \u00e9 \u20ac \U0001F6D2"), "Bei \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x9B\x92");
    // One unpaired surrogate empties the whole result, even with a valid letter beside it.
    EXPECT_EQ(toUtf8(std::u16string(u"a") + char16_t(0xD83D)), "");
    EXPECT_EQ(toUtf8(std::u16string(1, char16_t(0xDC00)) + u"b"), "");

    char prog[] = "tendaro";
    char a1[] = "one";
    char a2[] = "two words";
    char* argv[] = {prog, a1, a2};
    EXPECT_EQ(programArguments(3, argv), (std::vector<std::string>{"one", "two words"}));
    EXPECT_TRUE(programArguments(1, argv).empty());
}
