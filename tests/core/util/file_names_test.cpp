// File and print-job names made from typed text: what the text holds never
// makes a name that cannot be written, leaves its folder or reads as markup.
#include "core/util/file_names.h"

#include <gtest/gtest.h>

namespace tendaro {
namespace {

// Each refused character becomes a dash, but a run of them gives only one, and none is added
// beside a dash, an underscore or a blank. Dashes, dots and blanks at the ends are dropped. If
// nothing is left of the stem, a fixed name takes its place.
TEST(FileNamesTest, TypedTextMakesANameEverySystemCanWrite)
{
    const QString emoji = QStringLiteral("\U0001F600");
    const struct
    {
        // Labels the case in failure messages; it is not the file name under test.
        const char* name;
        QString stem;
        QString extension;
        QString expected;
    } cases[] = {
        {"plain", QStringLiteral("PriceTag_Soda Baridi"), QStringLiteral(".pdf"),
            QStringLiteral("PriceTag_Soda Baridi.pdf")},
        {"markup", QStringLiteral("PriceTag_<b>x</b> <img src=x>"), QStringLiteral(".pdf"),
            QStringLiteral("PriceTag_b-x-b img src=x.pdf")},
        {"a slash between digits", QStringLiteral("PriceTag_Chai 1/2 kg"), QStringLiteral(".pdf"),
            QStringLiteral("PriceTag_Chai 1-2 kg.pdf")},
        {"each refused character parts its neighbours", QStringLiteral("a:b\\c|d?e*f\"g"), {},
            QStringLiteral("a-b-c-d-e-f-g")},
        {"a run of refused characters", QStringLiteral("Sabuni<<>>Omo"), {}, QStringLiteral("Sabuni-Omo")},
        {"beside a separator already there", QStringLiteral("a-/b_/c/-d"), {}, QStringLiteral("a-b_c-d")},
        {"beside blanks", QStringLiteral("Soda / Maji\t?\tBaridi"), {}, QStringLiteral("Soda Maji Baridi")},
        {"at the ends", QStringLiteral("/?Chai?/"), {}, QStringLiteral("Chai")},
        {"300 characters", QString(300, u'x'), QStringLiteral(".pdf"),
            QString(116, u'x') + QStringLiteral(".pdf")},
        {"cut just after a replaced character", QString(115, u'x') + QStringLiteral("/yyyy"),
            QStringLiteral(".pdf"), QString(115, u'x') + QStringLiteral(".pdf")},
        {"long word of pairs", emoji.repeated(100), QStringLiteral(".png"),
            emoji.repeated(58) + QStringLiteral(".png")},
        {"control characters", QStringLiteral("a\u0001b\u007Fc\u0085d\u202Ee\tf\r\ng"), {},
            QStringLiteral("a-b-c de f g")},
        {"joiners inside an emoji", QStringLiteral("Familia \U0001F468\u200D\U0001F469"), {},
            QStringLiteral("Familia \U0001F468\U0001F469")},
        {"only refused characters", QStringLiteral("<>:\"/\\|?*"), QStringLiteral(".pdf"),
            QStringLiteral("Tendaro.pdf")},
        {"empty", QString(), {}, QStringLiteral("Tendaro")},
        {"dots and blanks", QStringLiteral(" ../.. "), QStringLiteral(".pdf"), QStringLiteral("Tendaro.pdf")},
        {"a folder path", QStringLiteral("../../etc/passwd"), {}, QStringLiteral("etc-passwd")},
        {"a device name", QStringLiteral("con"), QStringLiteral(".pdf"), QStringLiteral("con_.pdf")},
        {"a device name with its own extension", QStringLiteral("LPT1.txt"), {}, QStringLiteral("LPT1_.txt")},
        {"a name that only starts like a device", QStringLiteral("CONTRA"), {}, QStringLiteral("CONTRA")},
        {"a broken pair", QStringLiteral("a") + QChar(0xD83D) + QStringLiteral("b"), {},
            QStringLiteral("a-b")},
        {"swahili and accents kept", QStringLiteral("Café Ndogo 1.5kg"), QStringLiteral(".pdf"),
            QStringLiteral("Café Ndogo 1.5kg.pdf")},
    };
    // In the control character row, U+0001 and U+007F become dashes, U+0085, tabs and line ends
    // count as blanks, and U+202E vanishes, which joins d and e. A device name gets an underscore
    // before its extension, so LPT1.txt becomes LPT1_.txt.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The extension is part of the length limit: with .pdf the stem keeps 116 characters. In
        // the row of 115 letters and a slash, the cut falls just after the dash, which is then
        // dropped as an ending, leaving 115.
        const QString name = safeFileName(c.stem, c.extension);
        EXPECT_EQ(name, c.expected);
        // Counted in UTF-16 units, so an emoji takes two: 58 of them fill the same 116.
        EXPECT_LE(name.size(), kMaxFileNameLength);
        // A high surrogate at the end would be half of a pair that was cut in two.
        EXPECT_FALSE(name.back().isHighSurrogate());
    }
}

// Unlike safeFileName, this puts no fixed name in place of an empty result, so a caller can tell
// that the text gave nothing.
TEST(FileNamesTest, APartWithNothingUsableIsEmpty)
{
    for (const QString& text : {QString(), QStringLiteral(".."), QStringLiteral("//"),
             QStringLiteral("\t \n"), QStringLiteral("./-?")}) {
        // Qt treats a null and an empty string as equal, so either result passes.
        EXPECT_EQ(fileNamePart(text), QString()) << text.toStdString();
    }
}

} // namespace
} // namespace tendaro
