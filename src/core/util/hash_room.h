#pragma once
// A QHash keeps the room it grew to when its entries are removed: a table
// that held a large import's 250,000 writes while they were sent held that
// room for the rest of the day.

namespace tendaro {

// Gives back most of the room once an eighth of it is in use: a table
// emptied one entry at a time is rebuilt a few times, not at every removal.
template <class Hash> void giveBackRoom(Hash& hash)
{
    if (hash.capacity() > 4096 && hash.size() * 8 < hash.capacity()) {
        hash.squeeze();
    }
}

} // namespace tendaro
