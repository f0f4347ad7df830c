// Local file references (product pictures, logos) as stored on records.
#pragma once

#include <QString>

namespace tendaro {

// True for an absolute path on a local drive: "C:\..." or "C:/..." and, on
// other systems, "/...". Refused: network shares ("\\server\share",
// "//server/share"), device paths ("\\?\", "\\.\"), relative paths, URLs and
// texts with control characters. A reference that came from another device
// must never make this computer reach out to a share.
bool isLocalAbsolutePath(const QString& path);

// Whether a regular, readable file exists at a local absolute path; false for
// any other reference and on any error.
bool localFileExists(const QString& path);

} // namespace tendaro
