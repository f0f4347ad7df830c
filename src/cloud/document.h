#pragma once
// What reads and listeners hand back.

#include "cloud/field_value.h"

#include <QList>
#include <QString>

namespace tendaro::cloud {

// Where a read is answered from: the server (the default), or only this
// device's cache of what it last read or heard.
enum class Source {
    Server,
    Cache,
};

struct SetOptions
{
    // false: the document becomes exactly the given fields.
    // true: the given fields are merged in (nested maps too); fields not
    // given stay as they are.
    bool merge = false;

    static SetOptions replace() { return SetOptions{false}; }
    static SetOptions mergeFields() { return SetOptions{true}; }
};

struct DocumentSnapshot
{
    QString path; // "businesses/abc/products/p1"
    QString id; // "p1"
    bool exists = false;
    FieldMap data; // empty when the document does not exist
    Timestamp createTime;
    Timestamp updateTime;
    bool fromCache = false;
};

} // namespace tendaro::cloud

// Its texts and shared map move as their bytes do: a listener's list of a
// large collection grows in place.
Q_DECLARE_TYPEINFO(tendaro::cloud::DocumentSnapshot, Q_RELOCATABLE_TYPE);

namespace tendaro::cloud {

enum class ChangeType {
    Added,
    Modified,
    Removed,
};

struct DocumentChange
{
    ChangeType type = ChangeType::Added;
    DocumentSnapshot document; // a removed document as it was last seen
    int oldIndex = -1; // position in the previous snapshot; -1 for an addition
    int newIndex = -1; // position in this snapshot; -1 for a removal
};

struct QuerySnapshot
{
    QList<DocumentSnapshot> documents; // in query order
    // Removals first (in their old order), then additions and then
    // modifications (in their new order). The first snapshot of a listener
    // lists every document as added.
    QList<DocumentChange> changes;
    bool fromCache = false;
};

} // namespace tendaro::cloud
