#pragma once
// Folders and files of the cloud kept to this account of the computer: the
// database holds the token secret and every account's PIN record, the link
// file the link's secret, the outbox the reset codes.

#include <QString>

namespace tendaro::cloud {

// Makes the folder and every missing folder above it, each readable only by
// this account as it is made (0700 whatever the umask); on Windows they take
// the rights of the per-user folder they are made in. True when the folder
// is there.
bool makePrivateFolder(const QString& path);

// Creates the file empty when it is missing, readable and writable only by
// this account (0600 whatever the umask), so that a program that creates it
// with wider rights finds it made. On Windows nothing is done. False when it
// is missing and cannot be made.
bool makePrivateFile(const QString& path);

} // namespace tendaro::cloud
