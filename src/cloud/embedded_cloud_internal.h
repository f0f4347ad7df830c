#pragma once
// What the files of EmbeddedCloud share; not for use outside them.

#include <QByteArray>
#include <QLoggingCategory>
#include <QString>

namespace tendaro::cloud::detail {

Q_DECLARE_LOGGING_CATEGORY(lcCloud)

// From the system's secure source.
QByteArray randomBytes(int count);
// randomBytes(bytes) as URL-safe base64 without padding.
QString randomToken(int bytes);

} // namespace tendaro::cloud::detail
