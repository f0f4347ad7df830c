/*
 * Turns PINs into salted PBKDF2 hashes, checks typed PINs against the stored text, and builds and
 * edits user records. hashPin writes the text that parseStoredHash later takes apart, and
 * pinMatches repeats the derivation with the salt and round count found there. A stored plain
 * four-digit PIN is compared directly instead, and pinNeedsRehash reports it; replacing it is left
 * to the caller. The role is kept as text, which withRole writes and role reads back.
 */
#include "account.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QList>
#include <QPasswordDigestor>
#include <QRandomGenerator>

#include <array>

namespace tendaro {

namespace {

constexpr QLatin1StringView kHashScheme("pbkdf2-sha256");
constexpr qsizetype kSaltBytes = 16;
constexpr qsizetype kHashBytes = 32; // one SHA-256 block
// Without the abort flag, decoding would skip invalid characters and a damaged salt or hash could
// still yield bytes.
constexpr auto kBase64 = QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors;

struct StoredHash
{
    int iterations = 0;
    QByteArray salt;
    QByteArray hash;
};

// The parts of "pbkdf2-sha256$<iterations>$<salt>$<hash>", or nothing when
// the text is not in that form or its round count is outside the accepted
// range (a damaged record must not stall the sign-in for minutes).
std::optional<StoredHash> parseStoredHash(const QString& stored)
{
    const QList<QStringView> parts = QStringView(stored).split(u'$');
    if (parts.size() != 4 || parts[0] != kHashScheme) {
        return std::nullopt;
    }
    bool ok = false;
    const int iterations = parts[1].toInt(&ok);
    if (!ok || iterations < AppUser::kMinPinHashIterations || iterations > AppUser::kMaxPinHashIterations) {
        return std::nullopt;
    }
    const auto salt = QByteArray::fromBase64Encoding(parts[2].toLatin1(), kBase64);
    const auto hash = QByteArray::fromBase64Encoding(parts[3].toLatin1(), kBase64);
    // The salt may be longer than kSaltBytes, but the hash must be exactly the length derive
    // produces.
    if (!salt || !hash || salt.decoded.size() < kSaltBytes || hash.decoded.size() != kHashBytes) {
        return std::nullopt;
    }
    return StoredHash{iterations, salt.decoded, hash.decoded};
}

QByteArray derive(const QString& pin, const QByteArray& salt, int iterations)
{
    return QPasswordDigestor::deriveKeyPbkdf2(
        QCryptographicHash::Sha256, pin.toUtf8(), salt, iterations, static_cast<quint64>(kHashBytes));
}

// Equal length and content, in time that depends only on the length.
bool constantTimeEquals(const char* a, const char* b, qsizetype length)
{
    // Differing bits gather in diff with no early exit: '5' against '6' leaves 3. A length of 0
    // gives true and both buffers are read for the full length, so callers compare sizes first.
    unsigned char diff = 0;
    for (qsizetype i = 0; i < length; ++i) {
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return diff == 0;
}

bool isLegacyPin(const QString& stored)
{
    if (stored.size() != 4) {
        return false;
    }
    for (const QChar c : stored) {
        // Only ASCII digits count; QChar::isDigit would also accept digits of other scripts.
        if (c < u'0' || c > u'9') {
            return false;
        }
    }
    return true;
}

} // namespace

QString toString(UserRole role)
{
    return role == UserRole::admin ? QStringLiteral("UserRole.admin") : QStringLiteral("UserRole.seller");
}

const SellerPermissions& SellerPermissions::none()
{
    // Built on the first call, so it is ready even for a caller that runs during static
    // initialisation.
    static const SellerPermissions kNone{};
    return kNone;
}

SellerPermissions SellerPermissions::copyWith(const SellerPermissionChanges& changes) const
{
    SellerPermissions out = *this;
// Expands to one test per flag in the list. It asks whether a change is present, not whether it is
// true, so a change to false is applied as well.
#define TENDARO_X(number, name, rule)                                                                        \
    if (changes.name) {                                                                                      \
        out.name = *changes.name;                                                                            \
    }
    TENDARO_SELLER_PERMISSION_FLAGS(TENDARO_X)
#undef TENDARO_X
    return out;
}

AppUser AppUser::withRole(const RoleArgs& args)
{
    AppUser user;
    user.id = args.id;
    user.ownerName = args.ownerName;
    user.phone = args.phone;
    user.username = args.username;
    user.pin = args.pin;
    user.roleName = args.role == UserRole::admin ? QStringLiteral("admin") : QStringLiteral("seller");
    user.permissions = args.permissions;
    user.mustChangePinOnFirstLogin = args.mustChangePinOnFirstLogin;
    user.createdAt = args.createdAt;
    return user;
}

AppUser AppUser::copyWith(const Changes& changes) const
{
    AppUser out = *this;
    if (changes.pin) {
        out.pin = *changes.pin;
    }
    if (changes.permissions) {
        out.permissions = *changes.permissions;
    }
    if (changes.mustChangePinOnFirstLogin) {
        out.mustChangePinOnFirstLogin = *changes.mustChangePinOnFirstLogin;
    }
    return out;
}

UserRole AppUser::role() const
{
    // Any other text, even "Admin" or an empty one, reads as seller, so a damaged record does not
    // gain admin rights.
    return roleName == u"admin" ? UserRole::admin : UserRole::seller;
}

QString AppUser::hashPin(const QString& pin)
{
    // Four 32-bit words make the 16 bytes. kSaltBytes must stay a multiple of 4, or the copy below
    // would read past the array.
    std::array<quint32, kSaltBytes / 4> words{};
    QRandomGenerator::system()->fillRange(words.data(), static_cast<qsizetype>(words.size()));
    const QByteArray salt(reinterpret_cast<const char*>(words.data()), kSaltBytes);
    const QByteArray hash = derive(pin, salt, kPinHashIterations);
    return QStringLiteral("%1$%2$%3$%4")
        .arg(kHashScheme)
        .arg(kPinHashIterations)
        .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(hash.toBase64()));
}

bool AppUser::pinMatches(const QString& typed) const
{
    if (const auto stored = parseStoredHash(pin)) {
        // Uses the record's own round count, so hashes stay verifiable after kPinHashIterations
        // changes, as long as the count is within the accepted range.
        const QByteArray candidate = derive(typed, stored->salt, stored->iterations);
        return candidate.size() == stored->hash.size()
            && constantTimeEquals(candidate.constData(), stored->hash.constData(), candidate.size());
    }
    if (isLegacyPin(pin)) {
        if (typed.size() != pin.size()) {
            return false;
        }
        const QByteArray a = typed.toUtf8();
        const QByteArray b = pin.toUtf8();
        // Four typed characters may take more than four bytes: four Arabic-Indic digits take
        // eight. The byte sizes are therefore compared before the contents.
        return a.size() == b.size() && constantTimeEquals(a.constData(), b.constData(), a.size());
    }
    return false;
}

bool AppUser::pinNeedsRehash() const
{
    if (const auto stored = parseStoredHash(pin)) {
        // Raising kPinHashIterations alone lets older hashes still verify and be reported here.
        // Raising kMinPinHashIterations with it would make them unparsable, and those users could
        // no longer sign in.
        return stored->iterations < kPinHashIterations || stored->salt.size() < kSaltBytes;
    }
    return isLegacyPin(pin);
}

} // namespace tendaro
