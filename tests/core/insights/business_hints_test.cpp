// The business-type hints and emoji.

#include "core/insights/business_hints.h"

#include <gtest/gtest.h>

using namespace tendaro;

// The match is on the whole string with its case: "pharmacy & dawa" in lower case gets the same
// general hints as an empty or unknown type. The two hints fall back separately, so "Wakala &
// Pesa" has its own product hint but the general category hint.
TEST(BusinessHints, ProductAndCategoryExamplesByExactType)
{
    const struct
    {
        const char* type;
        const char* product;
        const char* category;
    } cases[] = {
        {"Duka la Mangi & Supermarket", "Mf. Mchele, Unga, Sukari...", "Mf. Nafaka, Vinywaji, Sabuni..."},
        {"Pharmacy & Dawa", "Mf. Panadol, Amoxicillin...", "Mf. Vidonge, Sindano, Vifaa tiba..."},
        {"pharmacy & dawa", "Mf. Bidhaa yako...", "Mf. Nafaka, Vinywaji..."},
        {"Saluni & Kinyozi", "Mf. Mafuta ya nywele, Wigi, Shampoo...", "Mf. Huduma, Bidhaa za nywele..."},
        {"Huduma & Services", "Mf. Ushonaji, Ukarabati...", "Mf. Ushonaji, Ukarabati..."},
        {"Wakala & Pesa", "Mf. Lipa Bili, Tuma Pesa...", "Mf. Nafaka, Vinywaji..."},
        {"Microfinance & Fedha", "Mf. Mkopo, Akiba...", "Mf. Nafaka, Vinywaji..."},
        {"Biashara Nyingine", "Mf. Bidhaa yako...", "Mf. Nafaka, Vinywaji..."},
        {"", "Mf. Bidhaa yako...", "Mf. Nafaka, Vinywaji..."},
    };
    for (const auto& c : cases) {
        // EXPECT lets the remaining rows run after a mismatch, and the streamed type tells which
        // row failed.
        EXPECT_EQ(getProductHint(QString::fromUtf8(c.type)), QString::fromUtf8(c.product)) << c.type;
        EXPECT_EQ(getCategoryHint(QString::fromUtf8(c.type)), QString::fromUtf8(c.category)) << c.type;
    }
}

// "Jumla SUPERMARKET" pins that the capitalised word wins over the Jumla in front of it.
TEST(BusinessHints, EmojiByTheFirstKeywordFound)
{
    const struct
    {
        const char* type;
        // UTF-16 text ending in a null, as fromUtf16 needs without a length. A trailing U+FE0F is
        // part of the expected value, so an emoji returned without it fails.
        const char16_t* emoji;
    } cases[] = {
        {"Bidhaa za Jumla & Wholesale", u"\U0001F4E6"},
        {"Jumla SUPERMARKET", u"\U0001F6D2"},
        {"Chakula & Bakery", u"\U0001F37D\uFE0F"},
        {"Furniture & Samani", u"\U0001F6CB\uFE0F"},
        {"Spare Parts & Mashine", u"\U0001F529"},
        {"Wakala & Pesa", u"\U0001F4B8"},
        {"Huduma & Services", u"\U0001F50C"},
        {"", u"\U0001F3F7\uFE0F"},
        {"Kitu kingine", u"\U0001F3F7\uFE0F"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tdrTypeEmoji(QString::fromUtf8(c.type)), QString::fromUtf16(c.emoji)) << c.type;
    }
}
