#pragma once
// The entry lists of a record (a supplier's account entries, a sale's debt
// payments, the refunds): one entry per id. A list once sent with an entry's
// date at two precisions (microseconds, then milliseconds as the store keeps
// it) came back from the cloud holding that entry twice.

#include <QList>
#include <QSet>
#include <QString>

namespace tendaro {

// Whether some id appears twice in `list`. Entries without an id are never
// taken for one another.
template <class T> bool repeatsAnId(const QList<T>& list)
{
    if (list.size() < 2) {
        return false;
    }
    QSet<QString> seen;
    seen.reserve(list.size());
    for (const T& entry : list) {
        if (entry.id.isEmpty()) {
            continue;
        }
        if (seen.contains(entry.id)) {
            return true;
        }
        seen.insert(entry.id);
    }
    return false;
}

// Keeps the first entry of each id, in order; returns whether any went.
template <class T> bool keepOneEntryPerId(QList<T>& list)
{
    if (!repeatsAnId(list)) {
        return false;
    }
    QSet<QString> seen;
    list.removeIf([&](const T& entry) {
        if (entry.id.isEmpty()) {
            return false;
        }
        if (seen.contains(entry.id)) {
            return true;
        }
        seen.insert(entry.id);
        return false;
    });
    return true;
}

} // namespace tendaro
