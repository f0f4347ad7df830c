/*
 * Turns a PIN or one-time code into salted PBKDF2 text and later checks a typed value against such
 * text. Both directions go through derive(), and the salt and round count travel inside the text,
 * so entries made with different round counts still match.
 */
#include "cloud/functions/pin_hash.h"

#include "cloud/custom_token.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QList>
#include <QPasswordDigestor>
#include <QRandomGenerator>

#include <algorithm>
#include <array>

namespace tendaro::server {

namespace {

constexpr QLatin1StringView kScheme("pbkdf2-sha256");
constexpr qsizetype kSaltBytes = 16;
constexpr qsizetype kHashBytes = 32;
// Without the abort flag Qt skips invalid characters and would decode a damaged entry to other
// bytes.
constexpr auto kBase64 = QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors;

QByteArray derive(const QString& secret, const QByteArray& salt, int rounds)
{
    return QPasswordDigestor::deriveKeyPbkdf2(
        QCryptographicHash::Sha256, secret.toUtf8(), salt, rounds, static_cast<quint64>(kHashBytes));
}

} // namespace

QString hashSecret(const QString& secret, int rounds)
{
    // Keeps rounds within what secretMatches() accepts; an entry written outside that range could
    // never match.
    rounds = std::clamp(rounds, 1, kMaxHashRounds);
    // 16 / 4 gives four 32-bit words, exactly the bytes copied into the salt.
    std::array<quint32, kSaltBytes / 4> words{};
    QRandomGenerator::system()->fillRange(words.data(), static_cast<qsizetype>(words.size()));
    const QByteArray salt(reinterpret_cast<const char*>(words.data()), kSaltBytes);
    return QStringLiteral("%1$%2$%3$%4")
        .arg(kScheme)
        .arg(rounds)
        .arg(QString::fromLatin1(salt.toBase64()),
            QString::fromLatin1(derive(secret, salt, rounds).toBase64()));
}

bool secretMatches(const QString& stored, const QString& typed)
{
    const QList<QStringView> parts = QStringView(stored).split(u'$');
    // Base64 has no '$', so a well-formed entry splits into exactly four parts; empty text gives
    // one and is refused.
    if (parts.size() != 4 || parts[0] != kScheme) {
        return false;
    }
    bool ok = false;
    const int rounds = parts[1].toInt(&ok);
    if (!ok || rounds < 1 || rounds > kMaxHashRounds) {
        return false;
    }
    const auto salt = QByteArray::fromBase64Encoding(parts[2].toLatin1(), kBase64);
    const auto hash = QByteArray::fromBase64Encoding(parts[3].toLatin1(), kBase64);
    if (!salt || !hash || salt.decoded.size() < kSaltBytes || hash.decoded.size() != kHashBytes) {
        return false;
    }
    return cloud::constantTimeEquals(derive(typed, salt.decoded, rounds), hash.decoded);
}

} // namespace tendaro::server
