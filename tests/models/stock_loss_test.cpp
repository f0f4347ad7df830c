/*
 * Checks how a StockLoss is read from and written to JSON maps and text: defaults, member order,
 * number and text conversion, dates and refused input. The tests share a fixture that sets the
 * process time zone and holds "now" still, so local dates and the fall-back date compare exactly.
 * Some cases build a small map and compare what fromMap makes of it; others write a loss out with
 * toMap or toJsonText and check the text or read it back.
 */
#include "models/stock_loss.h"

#include "store/morv_error.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

using namespace tendaro;
using Json = nlohmann::ordered_json;

namespace {

// TZ belongs to the whole process, so each test puts back what it found; otherwise later tests in
// the same binary would run in this zone.
class StockLossTest : public testing::Test
{
protected:
    void SetUp() override
    {
        if (const char* old = std::getenv("TZ")) {
            // Copied before setenv runs, since the pointer from getenv may not stay valid once the
            // variable changes.
            previousTz_ = old;
            hadTz_ = true;
        }
        // POSIX offsets count westward, so -3 means three hours ahead of UTC: 14:03 here is
        // 11:03Z. The tzset call makes the C library take up the new value.
        setenv("TZ", "EAT-3", 1);
        tzset();
    }
    void TearDown() override
    {
        if (hadTz_) {
            setenv("TZ", previousTz_.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

    // Holds what JSON text must escape or carry through: quotes, a backslash, a non-ASCII letter,
    // a newline and a date with microseconds.
    static StockLoss sample()
    {
        return StockLoss{.id = QStringLiteral("1741172589123456"),
            .productId = QStringLiteral("p1"),
            .productName = QStringLiteral("Maziwa \"Fresh\" \\ ü"),
            .unit = QStringLiteral("LITA"),
            .quantity = 3,
            .costValue = 320,
            .sellingValue = 450,
            .reason = QString::fromUtf16(kLossReasonDamaged),
            .note = QStringLiteral("mstari\nmpya"),
            .recordedBy = QStringLiteral("Neema"),
            .date = *DateTime::local(2025, 3, 5, 14, 3, 9, 123, 456),
            .refundOrderNumber = std::nullopt};
    }

    // Fixed "now" for the defaults.
    const DateTime now_ = DateTime::fromMicrosecondsSinceEpoch(1700000000000000);
    // Must stay declared after now_: members are initialised in declaration order, and this one
    // reads now_.
    ScopedNow clock_{now_};

private:
    std::string previousTz_;
    // Tells an unset TZ from one set to empty text, which have to be restored differently.
    bool hadTz_ = false;
};

} // namespace

TEST_F(StockLossTest, EmptyMapReadsTheDefaults)
{
    const StockLoss loss = StockLoss::fromMap(Json::object());
    EXPECT_EQ(loss.id, QString());
    EXPECT_EQ(loss.productId, QString());
    EXPECT_EQ(loss.productName, QString());
    EXPECT_EQ(loss.unit, QStringLiteral("PCS"));
    EXPECT_EQ(loss.quantity, 0);
    EXPECT_EQ(loss.costValue, 0);
    EXPECT_EQ(loss.sellingValue, 0);
    EXPECT_EQ(loss.reason, QStringLiteral("Imeharibika"));
    EXPECT_FALSE(loss.note);
    EXPECT_EQ(loss.recordedBy, QStringLiteral("Admin"));
    EXPECT_EQ(loss.date, now_);
    EXPECT_FALSE(loss.refundOrderNumber);

    // Null members read like missing ones.
    Json nulls = Json::object();
    for (const char* key :
        {"id", "unit", "quantity", "reason", "note", "recordedBy", "date", "refundOrderNumber"}) {
        nulls[key] = nullptr;
    }
    // The whole values, dates included, can be equal only because both reads fall back to the same
    // fixed now_.
    EXPECT_EQ(StockLoss::fromMap(nulls), loss);
}

// Json is ordered_json, which keeps insertion order; plain nlohmann::json would sort the keys and
// fail the comparison.
TEST_F(StockLossTest, MapHasTwelveMembersInOrderAndCompactText)
{
    StockLoss loss = sample();
    loss.note.reset();
    loss.refundOrderNumber = QStringLiteral("TDR7KQ2M9X");
    const Json map = loss.toMap();
    std::vector<std::string> keys;
    for (const auto& [key, value] : map.items()) {
        keys.push_back(key);
    }
    const std::vector<std::string> expected = {"id", "productId", "productName", "unit", "quantity",
        "costValue", "sellingValue", "reason", "note", "recordedBy", "date", "refundOrderNumber"};
    EXPECT_EQ(keys, expected);
    EXPECT_TRUE(map["note"].is_null()); // present, null
    EXPECT_TRUE(map["quantity"].is_number_integer());
    EXPECT_EQ(map["date"], "2025-03-05T14:03:09.123456");

    EXPECT_EQ(loss.toJsonText(),
        QStringLiteral(
            R"({"id":"1741172589123456","productId":"p1","productName":"Maziwa \"Fresh\" \\ ü",)"
            R"("unit":"LITA","quantity":3,"costValue":320,"sellingValue":450,"reason":"Imeharibika",)"
            R"("note":null,"recordedBy":"Neema","date":"2025-03-05T14:03:09.123456",)"
            R"("refundOrderNumber":"TDR7KQ2M9X"})"));
}

TEST_F(StockLossTest, JsonRoundTripKeepsEveryFieldToTheMicrosecond)
{
    for (StockLoss loss : {sample(), StockLoss{}}) {
        // Moves the sample from .123456 to .123463 seconds, so a format that kept only
        // milliseconds would lose the change and fail.
        loss.date = loss.date.add(std::chrono::microseconds(7));
        const QString text = loss.toJsonText();
        EXPECT_EQ(StockLoss::fromJsonText(text), loss) << text.toStdString();
    }
    StockLoss noNote = sample();
    noNote.note.reset();
    // The missing note is written as null and must come back as no note, not as the text "null".
    EXPECT_FALSE(StockLoss::fromJsonText(noNote.toJsonText()).note);
    // A control character is escaped, and comes back.
    EXPECT_TRUE(sample().toJsonText().contains(QStringLiteral("mstari\\nmpya")));
}

TEST_F(StockLossTest, NumbersAreCutTowardZeroAndMustBeNumbers)
{
    struct Case
    {
        Json value;
        qint64 quantity;
    };
    // Cutting toward zero turns -2.9 into -2, where rounding down would give -3. The last two
    // values do not fit in qint64 and stop at its maximum; a plain cast of the unsigned one would
    // wrap to -1.
    const std::vector<Case> cases = {{Json(2.9), 2}, {Json(-2.9), -2}, {Json(7), 7}, {Json(-7), -7},
        {Json(std::uint64_t(18446744073709551615ULL)), std::numeric_limits<qint64>::max()},
        {Json(1e300), std::numeric_limits<qint64>::max()}};
    for (const auto& c : cases) {
        Json map = Json::object();
        map["quantity"] = c.value;
        map["costValue"] = c.value;
        map["sellingValue"] = c.value;
        const StockLoss loss = StockLoss::fromMap(map);
        EXPECT_EQ(loss.quantity, c.quantity) << c.value.dump();
        EXPECT_EQ(loss.costValue, c.quantity);
        EXPECT_EQ(loss.sellingValue, c.quantity);
    }
    for (const char* key : {"quantity", "costValue", "sellingValue"}) {
        // Null is left out of this list because it reads as the default instead of throwing. The
        // text "5" is refused, not parsed as a number.
        for (const Json& bad : {Json("5"), Json(true), Json::array(), Json::object()}) {
            Json map = Json::object();
            map[key] = bad;
            EXPECT_THROW(StockLoss::fromMap(map), morv::TypeError) << key << " " << bad.dump();
        }
    }
    // Caught by hand because the wording of the error is checked too, which EXPECT_THROW cannot
    // do; ADD_FAILURE covers the case where nothing is thrown.
    try {
        StockLoss::fromMap(Json::parse(R"({"quantity":"5"})"));
        ADD_FAILURE() << "a text quantity was accepted";
    } catch (const morv::TypeError& e) {
        EXPECT_STREQ(e.what(), "type 'String' is not a subtype of type 'num?'");
    }
}

TEST_F(StockLossTest, TextMembersTakeTheTextFormOfAnyValue)
{
    const StockLoss loss = StockLoss::fromMap(Json::parse(
        R"({"id":17,"productId":true,"productName":2.5,"unit":false,"note":-3,"recordedBy":"Asha","refundOrderNumber":4})"));
    EXPECT_EQ(loss.id, QStringLiteral("17"));
    EXPECT_EQ(loss.productId, QStringLiteral("true"));
    EXPECT_EQ(loss.productName, QStringLiteral("2.5"));
    EXPECT_EQ(loss.unit, QStringLiteral("false"));
    // The note is optional, so this also fails if the number was dropped instead of turned into
    // text.
    EXPECT_EQ(loss.note, QStringLiteral("-3"));
    EXPECT_EQ(loss.refundOrderNumber, QStringLiteral("4"));
}

TEST_F(StockLossTest, DatesParseLenientlyOrFallBackToNow)
{
    struct Case
    {
        Json date;
        std::optional<DateTime> expected; // nullopt: now
    };
    // Text without a zone is local time, a trailing "Z" makes it UTC, and a bare date means local
    // midnight. Anything unreadable or not text gives now_ without throwing, unlike the number
    // members.
    const std::vector<Case> cases = {
        {Json("2025-03-05T14:03:09.123456"), DateTime::local(2025, 3, 5, 14, 3, 9, 123, 456)},
        {Json("2025-03-05T11:03:09.123Z"), DateTime::utc(2025, 3, 5, 11, 3, 9, 123)},
        {Json("2025-03-05"), DateTime::local(2025, 3, 5)}, {Json("jana"), std::nullopt},
        {Json(""), std::nullopt}, {Json(1741172589000), std::nullopt}, // not text
        {Json::parse(R"({"seconds":1741172589,"nanoseconds":0})"), std::nullopt}, // a cloud timestamp
    };
    for (const auto& c : cases) {
        Json map = Json::object();
        map["date"] = c.date;
        EXPECT_EQ(StockLoss::fromMap(map).date, c.expected ? *c.expected : now_) << c.date.dump();
    }
    // A UTC date keeps its "Z" when written back.
    Json map = Json::object();
    map["date"] = "2025-03-05T11:03:09.123Z";
    EXPECT_EQ(StockLoss::fromMap(map).toMap()["date"], "2025-03-05T11:03:09.123Z");
}

// Two kinds of failure are kept apart: valid JSON of the wrong shape throws TypeError, while text
// that is not JSON, empty text included, throws the parser's own parse_error.
TEST_F(StockLossTest, TextThatIsNotAMapIsRefused)
{
    EXPECT_THROW(StockLoss::fromJsonText(QStringLiteral("[1,2]")), morv::TypeError);
    EXPECT_THROW(StockLoss::fromJsonText(QStringLiteral("{not json")), nlohmann::json::parse_error);
    EXPECT_THROW(StockLoss::fromJsonText(QString()), nlohmann::json::parse_error);
}
