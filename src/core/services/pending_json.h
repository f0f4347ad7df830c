#pragma once
// The JSON form of queued writes in the box "pending_ops", and the field
// values it can hold. Numbers keep their kind: 2 stays an integer and 2.0 a
// decimal, both ways.

#include "cloud/field_value.h"
#include "core/services/pending_write_queue.h"

#include <QString>
#include <tl/expected.hpp>

#include <string>

namespace tendaro::pending_json {

// A queued entry as stored: the write and its bookkeeping.
struct StoredOp
{
    PendingOp op;
    // The write id that the backend applies at most once.
    QString writeId;
    // The entry has been handed to the cloud at least once; its data and id
    // no longer change.
    bool sent = false;
};

// {"c", "id", "d", "del"[, "s"], "w"[, "sent"][, "a"]} in that order. Fails for a
// value JSON cannot hold (a timestamp, a server operation, NaN or infinity).
tl::expected<std::string, QString> encode(const StoredOp& entry);

// The reverse; fails with a short reason for text that is not such an entry.
// An entry without a write id gets an empty one.
tl::expected<StoredOp, QString> decode(const std::string& text);

} // namespace tendaro::pending_json
