// Document values: kinds kept apart, the query order, the stored form.

#include "cloud/field_value.h"
#include "cloud/value_codec.h"
#include "cloud_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tendaro::cloud {
namespace {

// Pins down how document values compare, how maps keep and share their fields, and how both
// survive encoding to bytes. The value tests separate strict equality from the looser order used
// by queries. The codec tests encode a map, decode it and compare; several pass one FieldNames
// object through many decodes, so that later documents can reuse the names met in earlier ones.
// Sharing is checked through addresses, since equal contents alone would not show it.
TEST(FieldValue, IntegersAndDoublesStayDistinct)
{
    const FieldValue two(qint64{2});
    const FieldValue twoPointZero(2.0);
    EXPECT_TRUE(two.isInteger());
    EXPECT_TRUE(twoPointZero.isDouble());
    EXPECT_FALSE(two == twoPointZero);
    EXPECT_EQ(compareValues(two, twoPointZero), 0) << "queries compare numbers by value";
    EXPECT_EQ(two.debugText(), "2");
    EXPECT_EQ(twoPointZero.debugText(), "2.0");
    // A plain pointer converts to bool more readily than to a class such as QString, so a literal
    // needs its own handling to stay text.
    EXPECT_TRUE(FieldValue("x").isString()) << "a literal text must not become a bool";
}

TEST(FieldValue, MapsCompareRegardlessOfOrderAndCopyOnWrite)
{
    FieldMap a{{"x", 1}, {"y", "b"}};
    const FieldMap b{{"y", "b"}, {"x", 1}};
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.keys(), (QList<QString>{"x", "y"}));

    // The copy is taken before the changes, so it must still hold x = 1 and lack z after them.
    const FieldMap copy = a;
    a.insert("x", 2);
    a.insert("z", true);
    EXPECT_EQ(copy.value("x"), FieldValue(1));
    EXPECT_FALSE(copy.contains("z"));
    EXPECT_EQ(a.keys(), (QList<QString>{"x", "y", "z"})) << "replacing keeps the field's place";
    EXPECT_TRUE(a.remove("y"));
    // The second removal finds nothing and reports false.
    EXPECT_FALSE(a.remove("y"));
}

TEST(FieldValue, TimestampsKeepMicroseconds)
{
    // The value counts microseconds: 1714557600 whole seconds plus 1 microsecond, which is 1000
    // nanoseconds.
    const Timestamp t{1714557600000001};
    EXPECT_EQ(t.toIsoText(), "2024-05-01T10:00:00.000001Z");
    EXPECT_EQ(t.seconds(), 1714557600);
    EXPECT_EQ(t.nanos(), 1000);
    const Timestamp before{-1}; // one microsecond before the epoch
    // Seconds round down, not towards zero, so nanos stay non-negative: -1 microsecond is -1 s
    // plus 999999000 ns. Milliseconds round down too, giving -1 where truncation would give 0.
    EXPECT_EQ(before.seconds(), -1);
    EXPECT_EQ(before.nanos(), 999999000);
    EXPECT_EQ(before.toMillis(), -1);
}

TEST(FieldValue, QueryOrderFollowsKindsThenValues)
{
    // NaN has a fixed place before all other numbers, even minus infinity. Integers and doubles
    // are interleaved by value. U+1F600 starts with the surrogate 0xD83D in UTF-16, so comparing
    // raw units would wrongly put it before U+FFFD. For the one-field maps the name decides first:
    // a = 2 sorts before b = 1.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Each value sorts strictly before the next one.
    const QList<FieldValue> ascending{
        FieldValue(),
        FieldValue(false),
        FieldValue(true),
        FieldValue(nan),
        FieldValue(-std::numeric_limits<double>::infinity()),
        FieldValue(std::numeric_limits<qint64>::min()),
        FieldValue(-1.5),
        FieldValue(qint64{-1}),
        FieldValue(0.5),
        FieldValue(qint64{1}),
        FieldValue(9007199254740993LL), // not exactly a double
        FieldValue(9007199254740994.0),
        FieldValue(Timestamp{-5}),
        FieldValue(Timestamp{5}),
        FieldValue(""),
        FieldValue("A"),
        FieldValue("a"),
        FieldValue(QString::fromUtf16(u"\uFFFD")),
        FieldValue(QString::fromUtf16(u"\U0001F600")), // above the BMP sorts after U+FFFD
        FieldValue(FieldList{}),
        FieldValue(FieldList{1, 2}),
        FieldValue(FieldList{1, 3}),
        FieldValue(FieldMap{}),
        FieldValue(FieldMap{{"a", 2}}),
        FieldValue(FieldMap{{"b", 1}}),
    };
    for (qsizetype i = 0; i + 1 < ascending.size(); ++i) {
        EXPECT_LT(compareValues(ascending[i], ascending[i + 1]), 0)
            << ascending[i].debugText().toStdString() << " vs " << ascending[i + 1].debugText().toStdString();
        EXPECT_GT(compareValues(ascending[i + 1], ascending[i]), 0);
        // This holds for NaN as well, although NaN == NaN is false for plain doubles.
        EXPECT_EQ(compareValues(ascending[i], ascending[i]), 0);
    }
}

TEST(ValueCodec, RoundTripsEveryKindExactly)
{
    const FieldMap doc{
        {"null", nullptr},
        {"yes", true},
        {"no", false},
        {"int", std::numeric_limits<qint64>::min()},
        {"double", 2.0},
        {"negZero", -0.0},
        {"nan", std::numeric_limits<double>::quiet_NaN()},
        {"text", QString::fromUtf16(u"Habari \U0001F600 dunia")},
        {"time", Timestamp{-1234567}},
        {"list", FieldList{1, "a", FieldList{}, FieldMap{{"k", 1.5}}}},
        {"map", FieldMap{{"nested", FieldMap{{"deep", Timestamp{7}}}}, {"__op", "inc"}}},
    };
    const auto back = decodeFieldMap(encodeFieldMap(doc));
    ASSERT_TRUE(back.has_value());
    // The NaN field makes this stricter than it looks: equality of values has to accept NaN
    // against NaN.
    EXPECT_EQ(*back, doc);
    EXPECT_EQ(back->keys(), doc.keys()) << "field order survives storage";
    // Plain doubles treat -0.0 and 0.0 as equal, so the sign is checked by itself.
    EXPECT_TRUE(std::signbit(back->value("negZero").toDouble()));
}

TEST(ValueCodec, DocumentsDecodedTogetherShareTheirFieldNames)
{
    const QString longName(100, u'n');
    // Three of the names repeat in each document, while "only0", "only1" and so on are new each
    // time and keep adding distinct names to the shared set.
    auto doc = [&](int i) {
        return FieldMap{{"name", QStringLiteral("Bidhaa %1").arg(i)}, {longName, i},
            {"batches", FieldList{FieldMap{{"quantity", i}}}}, {QStringLiteral("only%1").arg(i), true}};
    };
    // Fills the names past their bound: later documents still decode whole.
    FieldNames names;
    std::vector<FieldMap> decoded;
    for (int i = 0; i < 5000; ++i) {
        auto back = decodeFieldMap(encodeFieldMap(doc(i)), &names);
        ASSERT_TRUE(back.has_value());
        ASSERT_EQ(*back, doc(i));
        ASSERT_EQ(back->keys(), doc(i).keys());
        decoded.push_back(std::move(*back));
    }
    // Gives the address of the name's characters. QString shares its buffer between copies, so
    // equal addresses mean one stored name, not merely equal text.
    auto keyData = [](const FieldMap& m, qsizetype at) { return m.keys().at(at).constData(); };
    auto batchKeyData
        = [&](const FieldMap& m) { return keyData(m.value("batches").toList().front().toMap(), 0); };
    // The first and the last of the 5000 documents are compared, so names met early must stay
    // shared after the set has filled up.
    EXPECT_EQ(keyData(decoded.front(), 0), keyData(decoded.back(), 0));
    EXPECT_EQ(batchKeyData(decoded.front()), batchKeyData(decoded.back()));
    // A document decoded on its own keeps its own names.
    const auto alone = decodeFieldMap(encodeFieldMap(doc(0)));
    ASSERT_TRUE(alone.has_value());
    EXPECT_NE(keyData(*alone, 0), keyData(decoded.front(), 0));
}

TEST(ValueCodec, DocumentsOfOneShapeShareOneListOfNamesUntilOneChanges)
{
    auto doc = [](int i) {
        return FieldMap{{"name", QStringLiteral("Bidhaa %1").arg(i)}, {"stock", i},
            {"batches", FieldList{FieldMap{{"quantity", i}, {"date", "2026-12-16"}}}}};
    };
    FieldNames names;
    std::vector<FieldMap> decoded;
    for (int i = 0; i < 4; ++i) {
        decoded.push_back(*decodeFieldMap(encodeFieldMap(doc(i)), &names));
    }
    auto batchOf = [](const FieldMap& m) { return m.value("batches").toList().front().toMap(); };
    // Two null lists would also compare equal, so this check gives the next ones their meaning.
    ASSERT_NE(decoded[0].names(), nullptr);
    EXPECT_EQ(decoded[0].names(), decoded[3].names());
    EXPECT_EQ(batchOf(decoded[0]).names(), batchOf(decoded[3]).names());
    EXPECT_NE(decoded[0].names(), batchOf(decoded[0]).names());
    EXPECT_NE(decoded[0], decoded[1]) << "same names, other values";
    auto textData = [](const FieldMap& m, const char* name) { return m.value(name).toString().constData(); };
    EXPECT_EQ(textData(batchOf(decoded[0]), "date"), textData(batchOf(decoded[3]), "date"))
        << "a short text repeats";
    // The names differ here, "Bidhaa 0" against "Bidhaa 3", so they cannot share a buffer.
    EXPECT_NE(textData(decoded[0], "name"), textData(decoded[3], "name"));

    // Each change leaves the other maps of the list as they were.
    decoded[0].insert("unit", "PCS");
    // Writing through the index operator adds a missing field at the end, as insert does.
    decoded[1]["barcodeId"] = "TDR1";
    EXPECT_TRUE(decoded[2].remove("name"));
    // Replacing a value leaves the field names, and so their order, untouched.
    decoded[3].insert("stock", 99);
    EXPECT_EQ(decoded[0].keys(), (QList<QString>{"name", "stock", "batches", "unit"}));
    EXPECT_EQ(decoded[1].keys(), (QList<QString>{"name", "stock", "batches", "barcodeId"}));
    EXPECT_EQ(decoded[2].keys(), (QList<QString>{"stock", "batches"}));
    EXPECT_EQ(decoded[3].keys(), (QList<QString>{"name", "stock", "batches"}));
    EXPECT_EQ(decoded[3].value("stock"), FieldValue(99));
    FieldMap expected1 = doc(1);
    expected1.insert("barcodeId", "TDR1");
    EXPECT_EQ(decoded[1], expected1);
    // Decoding once more with the same names would show damage if one of the changes above had
    // reached the shared list.
    EXPECT_EQ(*decodeFieldMap(encodeFieldMap(doc(2)), &names), doc(2)) << "the shared list kept its names";

    // Stored data that names a field twice: its first place, its last value.
    FieldMap twice;
    twice.insert("a", 1);
    twice.insert("b", 2);
    QByteArray bytes = encodeFieldMap(twice);
    // Renames the stored field b to a, leaving a = 1 followed by a = 2. The literals are split
    // because "\x01b" would be read as the single escape 0x1b.
    bytes.replace(QByteArray("\x01"
                             "b",
                      2),
        QByteArray("\x01"
                   "a",
            2));
    const auto back = decodeFieldMap(bytes, &names);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->keys(), (QList<QString>{"a"}));
    EXPECT_EQ(back->value("a"), FieldValue(2));
}

TEST(ValueCodec, MapsBuiltOneByOneComeOutEqualWithSharedNames)
{
    // Nests maps inside a list, inside a list within that list, and inside another map, so sharing
    // has to reach each of these depths.
    auto product = [](int i) {
        FieldMap m{{"id", QStringLiteral("p%1").arg(i)}, {"stock", i}};
        m.insert("batches", FieldList{FieldMap{{"quantity", i}}, FieldList{FieldMap{{"deep", i}}}, "text"});
        m.insert("meta", FieldMap{{"by", "owner"}});
        return m;
    };
    FieldNames names;
    const FieldMap a = withSharedNames(product(1), names);
    const FieldMap b = withSharedNames(product(2), names);
    EXPECT_EQ(a, product(1));
    EXPECT_EQ(b, product(2));
    EXPECT_EQ(a.names(), b.names());
    auto inner = [](const FieldMap& m, int at) { return m.value("batches").toList().at(at); };
    EXPECT_EQ(inner(a, 0).toMap().names(), inner(b, 0).toMap().names());
    EXPECT_EQ(inner(a, 1).toList().front().toMap().names(), inner(b, 1).toList().front().toMap().names());
    EXPECT_EQ(a.value("meta").toMap().names(), b.value("meta").toMap().names());

    const FieldMap other = withSharedNames(FieldMap{{"stock", 1}, {"id", "p"}}, names);
    EXPECT_NE(other.names(), a.names()) << "another order is another list";
    EXPECT_TRUE(withSharedNames(FieldMap(), names).isEmpty());

    // Maps whose lists are shared already (queued writes reaching the
    // cloud, which shares names of its own) are kept as they are, not copied.
    FieldNames cloud;
    // Equal addresses from find show that the kept map still uses the sender's storage. The loop
    // also makes these lists known to the second set of names, which the check on the third map
    // relies on.
    for (const FieldMap* sent : {&a, &b}) {
        const FieldMap kept = withSharedNames(*sent, cloud);
        EXPECT_EQ(kept.find("id"), sent->find("id"));
        EXPECT_EQ(&kept.find("batches")->toList(), &sent->find("batches")->toList());
    }
    // A map of its own lists is still given the shared ones.
    const FieldMap third = withSharedNames(product(3), cloud);
    EXPECT_EQ(third, product(3));
    // The third map never met the first set of names, so it can only have got this list from what
    // the loop left in the second one.
    EXPECT_EQ(third.names(), a.names());
    EXPECT_EQ(inner(third, 0).toMap().names(), inner(a, 0).toMap().names());
}

TEST(ValueCodec, RejectsDamagedDataWithoutReadingPastIt)
{
    const FieldMap doc{{"name", "Soda"}, {"stock", 12}, {"batches", FieldList{FieldMap{{"q", 1.0}}}}};
    const QByteArray bytes = encodeFieldMap(doc);
    // Tries each shorter length, from no bytes at all to one byte missing.
    for (qsizetype cut = 0; cut < bytes.size(); ++cut) {
        EXPECT_FALSE(decodeFieldMap(bytes.left(cut)).has_value()) << "cut at " << cut;
    }
    EXPECT_FALSE(decodeFieldMap(bytes + '\0').has_value()) << "trailing bytes";
    QByteArray wrongVersion = bytes;
    // The first byte carries the format version, and an unknown one is refused.
    wrongVersion[0] = 9;
    EXPECT_FALSE(decodeFieldMap(wrongVersion).has_value());
    // A count far beyond the data must not allocate or loop.
    EXPECT_FALSE(decodeFieldMap(QByteArray("\x01\xff\xff\xff\xff\x0f", 6)).has_value());
    // Every single-byte corruption either decodes or is refused; none crashes.
    for (qsizetype i = 1; i < bytes.size(); ++i) {
        QByteArray damaged = bytes;
        damaged[i] = static_cast<char>(damaged[i] ^ 0x5A);
        (void)decodeFieldMap(damaged);
    }
}

} // namespace
} // namespace tendaro::cloud
