#pragma once
// Markers of queued writes. A top-level field value {"__op": "inc", "v": n}
// stands for a server-side increment and {"__op": "union", "v": [...]} for an
// array union; both are plain data so that they survive the queue's JSON and
// fold together while they wait (an entry of two joined unions once per id).

#include "cloud/field_value.h"

#include <QtGlobal>

#include <optional>

namespace tendaro::write_markers {

cloud::FieldValue inc(qint64 n);
cloud::FieldValue inc(double n);
cloud::FieldValue unionOf(cloud::FieldList elements);
bool isInc(const cloud::FieldValue& v);
bool isUnion(const cloud::FieldValue& v);

// The number or list a marker carries; null for anything else.
const cloud::FieldValue& carried(const cloud::FieldValue& marker);

// Number addition that keeps integers integral.
cloud::FieldValue addNumbers(const cloud::FieldValue& a, const cloud::FieldValue& b);

// Folds a newer write of a document into an older one: increments add,
// unions join, a number plus an increment gives the number, anything else
// replaces; fields only in old stay.
cloud::FieldMap merge(const std::optional<cloud::FieldMap>& old, const cloud::FieldMap& incoming);

// Top-level markers become the server's operations; everything else,
// nested markers included, is written as it is.
cloud::FieldMap resolve(const cloud::FieldMap& data);

// A whole document as it is stored, for a write that bypasses the queue (a
// rebuilt cloud): every marker, at any depth, replaced by what it carries (a
// union by its list, an increment by its number), so that none is stored.
// `found` is set when there was one.
cloud::FieldMap plain(const cloud::FieldMap& data, bool* found = nullptr);

} // namespace tendaro::write_markers
