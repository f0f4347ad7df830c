#pragma once
// How the server turns a write into the stored document: whole replacement
// or deep merge, and the three write-only operations (commit time,
// increment, array union) resolved against the stored fields.

#include "cloud/cloud_error.h"
#include "cloud/document.h"
#include "cloud/field_value.h"

#include <optional>

namespace tendaro::cloud {

// Rejects what the server would: empty or reserved ("__x__") field names,
// write-only operations inside lists, nesting deeper than 20 maps or lists.
CloudResult<void> validateWriteData(const FieldMap& data);

// The document after the write. before is the stored document (absent when
// there is none). The data must have passed validateWriteData.
FieldMap applyWrite(
    const std::optional<FieldMap>& before, const FieldMap& data, SetOptions options, Timestamp commitTime);

} // namespace tendaro::cloud
