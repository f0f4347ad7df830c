/*
 * Checks the ordering of store keys, the text form that big integers are parsed into, and how a
 * map treats a repeated key; the tests share no state.
 */
#include "store/value.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace morv;

TEST(KeyOrder, IntegersBeforeTextsAndTextsByUtf16CodeUnits)
{
    std::vector<Key> keys{Key("b"), Key(10), Key("B"), Key(2), Key("a")};
    std::sort(keys.begin(), keys.end(), KeyLess{});
    // 2 precedes 10 because integers compare by value, not as text; "B" (0x42) precedes "a" (0x61)
    // because case is not folded.
    EXPECT_EQ(keys, (std::vector<Key>{Key(2), Key(10), Key("B"), Key("a"), Key("b")}));
}

TEST(KeyOrder, Utf16OrderDiffersFromCodePointOrderAboveTheBmp)
{
    // U+FF21 (fullwidth A) is one code unit 0xFF21; U+1F600 starts with the
    // surrogate 0xD83D, so it sorts first by UTF-16 code units.
    const std::string fullwidthA = "\xEF\xBC\xA1";
    const std::string emoji = "\xF0\x9F\x98\x80";
    // Comparing the raw UTF-8 bytes would give the opposite result, since 0xF0 is above 0xEF.
    EXPECT_LT(compareUtf16(emoji, fullwidthA), 0);
    EXPECT_GT(compareUtf16(fullwidthA, emoji), 0);
    EXPECT_LT(compareUtf16("abc", "abd"), 0);
    EXPECT_LT(compareUtf16("ab", "abc"), 0);
    EXPECT_EQ(compareUtf16("\xC3\xA9", "\xC3\xA9"), 0);
    EXPECT_LT(compareUtf16("\xC3\xA9", "\xE2\x82\xAC"), 0); // é before €
}

TEST(BigIntParse, AcceptsSignedDecimalAndRejectsTheRest)
{
    EXPECT_EQ(BigInt::parse("-12345").decimal, "-12345");
    // Parsing normalises: the plus sign and leading zeros go, and zero below loses its minus.
    EXPECT_EQ(BigInt::parse("+007").decimal, "7");
    EXPECT_EQ(BigInt::parse("-0").decimal, "0");
    for (const char* bad : {"", "-", "12a", " 1", "1.0"}) {
        EXPECT_ANY_THROW(BigInt::parse(bad)) << bad;
    }
}

TEST(MapValue, KeepsInsertionOrderAndReplacesInPlace)
{
    Map m;
    m.set(1, "x");
    m.set("b", 2);
    // Key 1 already sits at index 0, so "y" replaces "x" there and the size stays 2.
    m.set(1, "y");
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m.entries[0].key, Value(1));
    EXPECT_EQ(m.entries[0].value, Value("y"));
    EXPECT_EQ(Value(m).toString(), "{1: y, b: 2}");
}
