// Names are saved without the characters that hide or reverse them.
#include "models/name_text.h"

#include <gtest/gtest.h>

using namespace tendaro;

// Checks that cleanName drops control and direction characters, turns tabs and line breaks into
// spaces, and trims the ends.
TEST(NameText, ANameIsSavedWithoutControlAndDirectionCharacters)
{
    struct Case
    {
        const char* what;
        QString typed;
        QString saved;
    };
    // The carriage return and the line feed become one space each, and runs of spaces are not
    // collapsed, so "la" and "Juma" end up two spaces apart. The right-to-left mark U+200F is
    // kept, and so is the space before it, which is no longer at the end.
    const Case cases[] = {
        {"a plain name, trimmed", QStringLiteral("  Mama Neema  "), QStringLiteral("Mama Neema")},
        {"a right-to-left override", QStringLiteral("\u202EKalima"), QStringLiteral("Kalima")},
        {"embeddings, overrides and isolates",
            QStringLiteral("\u202AJ\u202Bu\u202Cm\u202Da\u2066 \u2067A\u2068s\u2069ha"),
            QStringLiteral("Juma Asha")},
        {"a bell and a nul", QStringLiteral("Ka\u0007li") + QChar(0) + QStringLiteral("ma"),
            QStringLiteral("Kalima")},
        {"a tab and a line break read as spaces", QStringLiteral("Duka\tla\r\nJuma"),
            QStringLiteral("Duka la  Juma")},
        {"controls alone leave nothing", QStringLiteral("\u0001\u202E\u0002"), QString()},
        {"letters, marks and emoji stay", QStringLiteral("Caf\u00e9 \u2615 \u0645\u062D\u0645\u062F \u200F"),
            QStringLiteral("Caf\u00e9 \u2615 \u0645\u062D\u0645\u062F \u200F")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cleanName(c.typed), c.saved) << c.what;
    }
}
