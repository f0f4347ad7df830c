/*
 * Builds error values and their log form, in which an empty message leaves the bare code, as in
 * "[unavailable]".
 */
#include "cloud/cloud_error.h"

namespace tendaro::cloud {

QString CloudError::toString() const
{
    if (message.isEmpty()) {
        return QLatin1Char('[') + code + QLatin1Char(']');
    }
    return QLatin1Char('[') + code + QLatin1String("] ") + message;
}

bool CloudError::storeFull() const
{
    // SQLite's own words for SQLITE_FULL.
    return message.contains(QLatin1String("database or disk is full"));
}

// The code is read as Latin-1, which matches the comparison in is().
CloudError makeError(const char* code, QString message, FieldValue details)
{
    return CloudError{QString::fromLatin1(code), std::move(message), std::move(details)};
}

} // namespace tendaro::cloud
