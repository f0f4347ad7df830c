// How writes become stored documents: replacement, deep merge and the
// server-resolved operations.

#include "cloud/write_ops.h"
#include "cloud_test_support.h"

#include <gtest/gtest.h>

#include <limits>

namespace tendaro::cloud {
namespace {

// A fixed commit time makes the server-time result exact, so it can be compared like any other
// value.
const Timestamp kCommit{1700000000000123};

// Applies one write in both modes to the same stored document. Merging goes down into nested maps,
// so canRefund survives a write that names canAddStock alone.
TEST(WriteOps, MergeKeepsUntouchedFieldsAndMergesNestedMaps)
{
    const FieldMap stored{
        {"name", "Sukari"},
        {"stock", 10},
        {"permissions", FieldMap{{"canRefund", true}, {"canAddStock", false}}},
        {"tags", FieldList{"a"}},
    };
    const FieldMap write{
        {"stock", 12},
        {"permissions", FieldMap{{"canAddStock", true}}},
        {"tags", FieldList{"b"}},
    };
    const FieldMap after = applyWrite(stored, write, SetOptions::mergeFields(), kCommit);
    EXPECT_EQ(after,
        (FieldMap{
            {"name", "Sukari"}, {"stock", 12},
            {"permissions", FieldMap{{"canRefund", true}, {"canAddStock", true}}},
            {"tags", FieldList{"b"}}, // lists are replaced, not merged
        }));
    // Replacing gives back exactly the write: "name" and the nested canRefund are gone.
    EXPECT_EQ(applyWrite(stored, write, SetOptions::replace(), kCommit), write);
}

// One case writes a single field "f". An empty `stored` means there is no document at all, which
// differs from a document without the field.
struct OperationCase
{
    const char* name;
    std::optional<FieldMap> stored;
    FieldValue write;
    SetOptions options;
    FieldValue expected;
};

// Pins how increments, unions and server time treat stored values that are missing, of another
// type or at the limit of their range.
TEST(WriteOps, OperationsResolveAgainstTheStoredField)
{
    // The largest 64-bit integer: adding 1 would overflow, so the case below expects the value to
    // stay where it is.
    const qint64 big = std::numeric_limits<qint64>::max();
    // SetOptions{true} merges and SetOptions{false} replaces, so 10 plus 1 counts from nothing and
    // gives 1 in the replace case. The union keeps the stored order and appends what is new: ["a",
    // 1] with "b", "a", 1.0, "b" becomes ["a", 1, "b", 1.0]. The integer 1 and the double 1.0
    // count as different elements, and the second "b" is dropped.
    const std::vector<OperationCase> cases{
        {"int plus int stays int", FieldMap{{"f", 10}}, FieldValue::increment(qint64{-2}), SetOptions{true},
            FieldValue(8)},
        {"double operand gives double", FieldMap{{"f", 10}}, FieldValue::increment(0.5), SetOptions{true},
            FieldValue(10.5)},
        {"double field gives double", FieldMap{{"f", 1.5}}, FieldValue::increment(qint64{1}),
            SetOptions{true}, FieldValue(2.5)},
        {"missing field takes the operand", FieldMap{}, FieldValue::increment(qint64{3}), SetOptions{true},
            FieldValue(3)},
        {"missing document takes the operand", std::nullopt, FieldValue::increment(qint64{-5}),
            SetOptions{true}, FieldValue(-5)},
        {"text field is replaced", FieldMap{{"f", "x"}}, FieldValue::increment(qint64{4}), SetOptions{true},
            FieldValue(4)},
        {"replace ignores the stored value", FieldMap{{"f", 10}}, FieldValue::increment(qint64{1}),
            SetOptions{false}, FieldValue(1)},
        {"overflow saturates", FieldMap{{"f", big}}, FieldValue::increment(qint64{1}), SetOptions{true},
            FieldValue(big)},
        {"union appends new elements once", FieldMap{{"f", FieldList{"a", 1}}},
            FieldValue::arrayUnion({"b", "a", 1.0, "b"}), SetOptions{true},
            FieldValue(FieldList{"a", 1, "b", 1.0})},
        {"union on a missing document", std::nullopt, FieldValue::arrayUnion({"x", "x"}), SetOptions{true},
            FieldValue(FieldList{"x"})},
        {"union on a non-list", FieldMap{{"f", 5}}, FieldValue::arrayUnion({"x"}), SetOptions{true},
            FieldValue(FieldList{"x"})},
        {"server time", FieldMap{{"f", 1}}, FieldValue::serverTimestamp(), SetOptions{true},
            FieldValue(kCommit)},
    };
    for (const OperationCase& c : cases) {
        // The plain field "other" goes along to check that a value beside an operation is stored
        // as given, in both modes and also when there was no document.
        const FieldMap after
            = applyWrite(c.stored, FieldMap{{"f", c.write}, {"other", "kept"}}, c.options, kCommit);
        EXPECT_EQ(after.value("f"), c.expected) << c.name;
        EXPECT_EQ(after.value("other"), FieldValue("kept")) << c.name;
    }
}

// The increment finds its base by the path totals.cash: 100 + 50 = 150. Resolving it against the
// top level would find no such field and give 50, and "bank" must stay at 5.
TEST(WriteOps, OperationsInsideMapsResolveAgainstTheNestedField)
{
    const FieldMap stored{{"totals", FieldMap{{"cash", 100}, {"bank", 5}}}};
    const FieldMap after
        = applyWrite(stored, FieldMap{{"totals", FieldMap{{"cash", FieldValue::increment(qint64{50})}}}},
            SetOptions::mergeFields(), kCommit);
    EXPECT_EQ(after.value("totals"), FieldValue(FieldMap{{"cash", 150}, {"bank", 5}}));
}

// Covers names and values that must be refused before anything is stored, at the top level as well
// as inside maps and lists.
TEST(WriteOps, ValidationRejectsWhatTheServerWould)
{
    const std::vector<std::pair<const char*, FieldMap>> bad{
        {"empty field name", FieldMap{{"", 1}}},
        {"reserved field name", FieldMap{{"__name__", 1}}},
        {"operation in a list", FieldMap{{"f", FieldList{FieldValue::increment(qint64{1})}}}},
        {"nested reserved name", FieldMap{{"m", FieldMap{{"__x__", 1}}}}},
    };
    for (const auto& [name, data] : bad) {
        const auto r = validateWriteData(data);
        // Fatal, because the next line reads the error of a result that must not be a success.
        ASSERT_FALSE(r.has_value()) << name;
        EXPECT_EQ(r.error().code, "invalid-argument") << name;
    }
    FieldValue deep(1);
    // Wraps the number in 25 maps, and the call below adds one more around them. The test shows
    // that this depth is refused, not where the exact limit lies.
    for (int i = 0; i < 25; ++i) {
        deep = FieldValue(FieldMap{{"d", deep}});
    }
    EXPECT_FALSE(validateWriteData(FieldMap{{"deep", deep}}).has_value());
    // The pending queue's plain markers are ordinary maps.
    EXPECT_TRUE(
        validateWriteData(FieldMap{{"m", FieldList{FieldMap{{"__op", "inc"}, {"v", 1}}}}}).has_value());
}

} // namespace
} // namespace tendaro::cloud
