/*
 * Checks how a user record carries its role, permissions and PIN. The record tests cover the
 * defaults of withRole, the reading of the role from its stored text, and copyWith. The PIN tests
 * put different stored texts into a seller record and ask pinMatches and pinNeedsRehash about
 * them. They share one hash of "1234", made on first use, because each hashing runs at least
 * 100000 rounds.
 */
#include "models/account.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QPasswordDigestor>
#include <QRegularExpression>

using namespace tendaro;

namespace {

// The PIN goes into the record exactly as given and is not hashed here, so a test can plant a
// hash, a plain PIN or a damaged text.
AppUser seller(QString pin)
{
    return AppUser::withRole({.id = QStringLiteral("u1"),
        .ownerName = QStringLiteral("Neema"),
        .phone = QStringLiteral("0712345678"),
        .username = QStringLiteral("neema"),
        .pin = std::move(pin),
        .role = UserRole::seller,
        .createdAt = DateTime::fromMillisecondsSinceEpoch(1741172589000)});
}

// One slow hash for the whole suite.
const QString& hashOf1234()
{
    // A function-local static is set up once, on the first call, so later tests see the same salt
    // and hash.
    static const QString stored = AppUser::hashPin(QStringLiteral("1234"));
    return stored;
}

// Builds a stored text from chosen parts, which allows round counts that hashPin would not
// produce. Salt and hash are written in base64, whose alphabet has no $, so the separators stay
// unambiguous.
QString storedForm(int iterations, const QByteArray& salt, const QByteArray& hash)
{
    return QStringLiteral("pbkdf2-sha256$%1$%2$%3")
        .arg(iterations)
        .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(hash.toBase64()));
}

} // namespace

TEST(AppUserRecord, WithRoleStoresTheRoleTextAndDefaults)
{
    const AppUser s = seller(QStringLiteral("x"));
    EXPECT_EQ(s.roleName, QStringLiteral("seller"));
    EXPECT_EQ(s.permissions, SellerPermissions::none());
    EXPECT_FALSE(s.mustChangePinOnFirstLogin);
    EXPECT_EQ(s.role(), UserRole::seller);

    const AppUser admin = AppUser::withRole({.id = QString(),
        .ownerName = QStringLiteral("Owner"),
        .username = QStringLiteral("admin"),
        .role = UserRole::admin,
        .mustChangePinOnFirstLogin = true});
    EXPECT_EQ(admin.roleName, QStringLiteral("admin"));
    EXPECT_TRUE(admin.isAdmin());
    EXPECT_TRUE(admin.mustChangePinOnFirstLogin);
    EXPECT_EQ(toString(UserRole::admin), QStringLiteral("UserRole.admin"));
    EXPECT_EQ(toString(UserRole::seller), QStringLiteral("UserRole.seller"));
}

// The comparison is exact in case and spacing. Other text, the empty one included, reads as seller
// instead of failing.
TEST(AppUserRecord, RoleIsAdminOnlyForTheExactText)
{
    struct Case
    {
        const char* text;
        bool admin;
    };
    const Case cases[]
        = {{"admin", true}, {"Admin", false}, {"", false}, {"seller", false}, {" admin", false}};
    for (const auto& c : cases) {
        AppUser u = seller(QString());
        u.roleName = QString::fromLatin1(c.text);
        EXPECT_EQ(u.isAdmin(), c.admin) << c.text;
        EXPECT_EQ(u.role(), c.admin ? UserRole::admin : UserRole::seller) << c.text;
    }
}

TEST(AppUserRecord, CopyWithReplacesOnlyWhatIsGiven)
{
    AppUser u = seller(QStringLiteral("old"));
    // One permission and the PIN flag are moved off their defaults first, so a copy that reset
    // them would not compare equal.
    u.permissions = u.permissions.copyWith({.canRecordSales = true});
    u.mustChangePinOnFirstLogin = true;
    EXPECT_EQ(u.copyWith(), u);

    const AppUser pinOnly = u.copyWith({.pin = QStringLiteral("new")});
    EXPECT_EQ(pinOnly.pin, QStringLiteral("new"));
    EXPECT_EQ(pinOnly.permissions, u.permissions);
    EXPECT_TRUE(pinOnly.mustChangePinOnFirstLogin);
    EXPECT_EQ(pinOnly.id, u.id);
    EXPECT_EQ(pinOnly.roleName, u.roleName);
    EXPECT_EQ(pinOnly.createdAt, u.createdAt);

    // A false flag and an empty permission set count as given values, so copyWith has to tell them
    // apart from arguments left out.
    const AppUser flags
        = u.copyWith({.permissions = SellerPermissions::none(), .mustChangePinOnFirstLogin = false});
    EXPECT_EQ(flags.pin, u.pin);
    EXPECT_EQ(flags.permissions, SellerPermissions::none());
    EXPECT_FALSE(flags.mustChangePinOnFirstLogin);
}

TEST(AppUserPin, HashFormIsSaltedSlowAndNeverThePin)
{
    const QString& stored = hashOf1234();
    // The pattern uses \A and \z because a plain $ would also accept a newline at the end.
    const QRegularExpression form(
        QStringLiteral(R"(\Apbkdf2-sha256\$(\d+)\$([A-Za-z0-9+/=]+)\$([A-Za-z0-9+/=]+)\z)"));
    const auto m = form.match(stored);
    ASSERT_TRUE(m.hasMatch()) << stored.toStdString();
    EXPECT_GE(m.captured(1).toInt(), 100000);
    const QByteArray salt = QByteArray::fromBase64(m.captured(2).toLatin1());
    const QByteArray hash = QByteArray::fromBase64(m.captured(3).toLatin1());
    EXPECT_EQ(salt.size(), 16);
    // The stored hash is PBKDF2-HMAC-SHA256 of the PIN with that salt.
    EXPECT_EQ(hash,
        QPasswordDigestor::deriveKeyPbkdf2(
            QCryptographicHash::Sha256, "1234", salt, m.captured(1).toInt(), 32));

    // The two texts differ, yet both match "1234", because matching derives the hash again with
    // the salt stored in the text itself.
    const QString again = AppUser::hashPin(QStringLiteral("1234"));
    EXPECT_NE(again, stored); // a fresh salt each time
    EXPECT_TRUE(seller(again).pinMatches(QStringLiteral("1234")));
    EXPECT_FALSE(seller(stored).pinNeedsRehash());
}

TEST(AppUserPin, MatchesRightPinsOnly)
{
    struct Case
    {
        QString stored;
        const char* typed;
        bool matches;
    };
    const QByteArray salt(16, 's');
    // This is a correct hash of "1234" at only 1000 rounds, so with that count in the text the
    // refusal can come only from the round limit.
    const auto weak = QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, "1234", salt, 1000, 32);
    // The damaged texts each break one rule: the round limits, valid base64, the length of the
    // hash, the number of $ parts or the algorithm name. For the last one, mid(13) cuts off
    // "pbkdf2-sha256", which is 13 characters long, and keeps the rest of a good hash.
    const Case cases[] = {
        {hashOf1234(), "1234", true},
        {hashOf1234(), "1235", false},
        {hashOf1234(), "", false},
        {hashOf1234(), "12345", false},
        {hashOf1234(), " 1234", false},
        // Records written before PINs were hashed.
        {QStringLiteral("1234"), "1234", true},
        {QStringLiteral("0007"), "0007", true},
        {QStringLiteral("1234"), "4321", false},
        {QStringLiteral("1234"), "12340", false},
        {QStringLiteral("1234"), "", false},
        // Neither form: never a match, not even for the same text.
        {QString(), "", false},
        {QStringLiteral("12345"), "12345", false},
        {QStringLiteral("123"), "123", false},
        {QStringLiteral("abcd"), "abcd", false},
        {QStringLiteral("12a4"), "12a4", false},
        {QString::fromUtf16(u"١٢٣٤"), "١٢٣٤", false},
        // Damaged or weak hash texts.
        {storedForm(1000, salt, weak), "1234", false}, // below the minimum round count
        {storedForm(100000000, salt, weak), "1234", false}, // above the maximum
        {QStringLiteral("pbkdf2-sha256$100000$!!!$AAAA"), "1234", false},
        {QStringLiteral("pbkdf2-sha256$100000$c2FsdHNhbHRzYWx0c2FsdA==$c2hvcnQ="), "1234", false},
        {hashOf1234() + QStringLiteral("$x"), "1234", false},
        {QStringLiteral("pbkdf2-sha1") + hashOf1234().mid(13), "1234", false},
    };
    for (const auto& c : cases) {
        // The typed text is read as UTF-8 because one case uses Arabic-Indic digits, which must
        // not pass as a four-digit PIN.
        EXPECT_EQ(seller(c.stored).pinMatches(QString::fromUtf8(c.typed)), c.matches)
            << c.stored.toStdString() << " / " << c.typed;
    }
}

TEST(AppUserPin, LegacyPlainPinsAskForARehash)
{
    // Only a plain PIN that could still log in asks for a rehash. An empty text or a word matches
    // nothing, so there is no PIN to convert.
    EXPECT_TRUE(seller(QStringLiteral("1234")).pinNeedsRehash());
    EXPECT_FALSE(seller(QString()).pinNeedsRehash());
    EXPECT_FALSE(seller(QStringLiteral("hello")).pinNeedsRehash());
}
