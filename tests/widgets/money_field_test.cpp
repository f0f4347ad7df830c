/*
 * Checks how amounts are read from text and shown with commas, first through the plain functions
 * and then through the field that regroups while the user types. Reading separates three outcomes:
 * a number, empty text and text that is refused. Formatting is more lenient than reading, since it
 * still groups amounts too large to be saved.
 */
#include "widget_test_support.h"

#include "widgets/money_field.h"

#include <QApplication>
#include <QClipboard>

using namespace tendaro::ui;
using namespace tendaro::ui::test;

TEST(FormatCurrency, GroupsWholeNumbersAndLeavesUnreadableTextAlone)
{
    struct Case
    {
        const char* in;
        const char* out;
    };
    // The commas are dropped and the rest must be plain ASCII digits that fit a signed 64-bit
    // number; otherwise the text comes back unchanged. So "1,5,0,0" is read as 1500 and shown as
    // "1,500", and "0012" loses its leading zeros.
    const Case cases[] = {
        {"1500000", "1,500,000"}, {"1234567", "1,234,567"}, {"999", "999"}, {"1000", "1,000"}, {"0012", "12"},
        {"000", "0"}, {"1,5,0,0", "1,500"}, // commas are dropped before reading
        {"", ""}, {"9223372036854775807", "9,223,372,036,854,775,807"},
        {"9223372036854775808", "9223372036854775808"}, // beyond 64 bits: unchanged
        {"123456789012345678901234", "123456789012345678901234"}, {"-5", "-5"}, // no sign
        {"+5", "+5"}, {" 5", " 5"}, {"12a", "12a"}, {"١٢", "١٢"}, // other scripts' digits are not read
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formatCurrency(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
    }
    EXPECT_EQ(moneyValue(QStringLiteral("1,500,000")), 1500000);
    EXPECT_EQ(moneyValue(QString()), 0);
    EXPECT_FALSE(parseMoney(QStringLiteral("")).has_value());
    EXPECT_EQ(parseMoney(QStringLiteral("0")), 0);
}

TEST(ParseMoney, ReadsAmountsAndQuantitiesUpToTheShopsLimitsAndNeverAsZero)
{
    struct Case
    {
        const char* text;
        // The parse functions answer none both for empty and for refused text. The value functions
        // tell them apart: 0 for empty, none for refused, so a mistyped amount cannot pass as
        // zero.
        std::optional<qint64> money, moneyValue, quantity, quantityValue;
    };
    const std::nullopt_t none = std::nullopt;
    // The largest quantity accepted is 999,999,999 and the largest amount 999,999,999,999; one
    // more is refused in each case.
    const Case cases[] = {
        {"", none, 0, none, 0}, // empty: none typed, saved as 0
        {"12", 12, 12, 12, 12},
        {"999,999,999", 999'999'999, 999'999'999, 999'999'999, 999'999'999},
        {"1000000000", 1'000'000'000, 1'000'000'000, none, none},
        {"999999999999", 999'999'999'999, 999'999'999'999, none, none},
        {"1,000,000,000,000", none, none, none, none},
        {"99999999999999999999", none, none, none, none}, // beyond 64 bits
        {"12a", none, none, none, none},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(parseMoney(text), c.money) << c.text;
        EXPECT_EQ(moneyValue(text), c.moneyValue) << c.text;
        EXPECT_EQ(parseQuantity(text), c.quantity) << c.text;
        EXPECT_EQ(quantityValue(text), c.quantityValue) << c.text;
    }
    // Shown grouped even when too large to save, so the slip reads as typed.
    EXPECT_EQ(formatCurrency(QStringLiteral("1000000000000")), QStringLiteral("1,000,000,000,000"));
    EXPECT_EQ(tooBigText(), QStringLiteral("Namba ni kubwa mno"));
}

class MoneyFieldTest : public WidgetTest
{
};

TEST_F(MoneyFieldTest, TypingShowsCommasWithTheCursorAtTheEnd)
{
    MoneyField field;
    field.show();
    field.setFocus();
    QTest::keyClicks(&field, QStringLiteral("1500000"));
    EXPECT_EQ(field.text(), QStringLiteral("1,500,000"));
    // Regrouping changes the length, as when "150" becomes "1,500" with one key, so the cursor has
    // to follow or the next digit would land inside the number.
    EXPECT_EQ(field.cursorPosition(), field.text().size());
    EXPECT_EQ(field.value(), 1500000);

    // Letters and typed commas never reach the text.
    field.clear();
    QTest::keyClicks(&field, QStringLiteral("2x5,0a00"));
    EXPECT_EQ(field.text(), QStringLiteral("25,000"));

    // A paste is cleaned the same way.
    field.clear();
    QApplication::clipboard()->setText(QStringLiteral("TZS 12 345"));
    field.paste();
    EXPECT_EQ(field.text(), QStringLiteral("12,345"));

    // Removing a digit regroups.
    QTest::keyClick(&field, Qt::Key_Backspace);
    // Backspace leaves "12,34", which is read as 1234 and grouped anew.
    EXPECT_EQ(field.text(), QStringLiteral("1,234"));
    field.clear();
    EXPECT_EQ(field.value(), 0);
}
