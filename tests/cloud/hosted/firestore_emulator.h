#pragma once
// The official document-database emulator, started once per test process on
// 127.0.0.1 on a free port with our rules file, and stopped when the tests
// end. Tests that need it skip (with the reason) where Java or the emulator
// jar is missing; they fail when it is present but does not start.

#include "cloud/cloud_api.h"

#include <QString>

namespace tendaro::cloud::test {

class FirestoreEmulator
{
public:
    // Where the emulator jar and Java are looked for: TENDARO_FIRESTORE_EMULATOR_JAR
    // and JAVA when set, else the Google Cloud SDK's and the system's.
    static QString jarPath();
    static QString javaPath();

    // Why the emulator cannot run on this machine, or empty.
    static QString unavailableReason();

    // Starts the emulator on first use. Empty on success, else what went wrong.
    static QString ensureStarted();
    // "127.0.0.1:<port>" of the running emulator.
    static QString endpoint();
    static void stop();

private:
    static QString startOnce();
};

// A set or delete by the emulator's administrator (test set-up), sent once
// more when the emulator answers "cancelled": it can fail a valid commit so
// when the commit meets a listen stream a client has just closed. Clients
// get no such second chance; only the set-up works round the emulator.
CloudResult<void> adminSet(
    CloudApi& admin, const QString& path, const FieldMap& data, SetOptions options = {});
CloudResult<void> adminDelete(CloudApi& admin, const QString& path);

} // namespace tendaro::cloud::test
