#pragma once
// Salted slow hashes of PINs and one-time codes as the server stores them:
// "pbkdf2-sha256$<rounds>$<salt base64>$<hash base64>". Nothing the server
// keeps lets anyone read a PIN back.

#include <QString>

namespace tendaro::server {

// The stored form of `secret` with a fresh 16-byte salt from the system's
// secure random source. rounds is clamped to [1, kMaxHashRounds].
QString hashSecret(const QString& secret, int rounds);

// Whether `typed` matches the stored form, compared in constant time. False
// for text that is not in the stored form or names more rounds than
// kMaxHashRounds (a damaged entry must not stall the server).
bool secretMatches(const QString& stored, const QString& typed);

inline constexpr int kMaxHashRounds = 10000000;

} // namespace tendaro::server
