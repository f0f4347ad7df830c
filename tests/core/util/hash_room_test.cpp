#include "core/util/hash_room.h"

#include <QHash>
#include <QString>
#include <gtest/gtest.h>

namespace tendaro {
namespace {

// Emptied one entry at a time, as sent writes leave their tables: the room
// goes back as the table empties, and what is left stays.
TEST(GiveBackRoom, ATableEmptiedOneByOneShrinksAndKeepsItsEntries)
{
    QHash<QString, int> table;
    for (int i = 0; i < 100'000; ++i) {
        table.insert(QString::number(i), i);
    }
    const qsizetype grown = table.capacity();
    int rebuilt = 0;
    for (int i = 0; i < 99'990; ++i) {
        table.remove(QString::number(i));
        const qsizetype before = table.capacity();
        giveBackRoom(table);
        rebuilt += table.capacity() < before ? 1 : 0;
    }
    EXPECT_LT(table.capacity(), 4096 * 2);
    EXPECT_LT(table.capacity(), grown / 8);
    EXPECT_LE(rebuilt, 6);
    ASSERT_EQ(table.size(), 10);
    for (int i = 99'990; i < 100'000; ++i) {
        EXPECT_EQ(table.value(QString::number(i)), i);
    }

    QHash<QString, int> small;
    small.insert(QStringLiteral("a"), 1);
    small.remove(QStringLiteral("a"));
    const qsizetype room = small.capacity();
    giveBackRoom(small);
    EXPECT_EQ(small.capacity(), room) << "a small table keeps its room";
}

} // namespace
} // namespace tendaro
