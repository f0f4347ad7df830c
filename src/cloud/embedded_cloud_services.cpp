// EmbeddedCloud: sign-ins and sessions, server functions and the file
// store.
#include "cloud/embedded_cloud.h"

#include "cloud/custom_token.h"
#include "cloud/embedded_cloud_internal.h"
#include "cloud/sqlite_db.h"
#include "cloud/value_codec.h"

#include <QCryptographicHash>
#include <QUrl>

namespace tendaro::cloud {

namespace {

using detail::lcCloud;
using detail::randomToken;

// putStorageObject() builds addresses with this host and deleteStorageObject() accepts https
// addresses only on it, so the two must keep using the same value.
const QString kStorageHost = QStringLiteral("firebasestorage.googleapis.com");

// The sessions table and sessions_ are both keyed by this SHA-256 hash. The credential itself
// leaves only through the SignInGrant, so each later lookup has to hash what the client presents.
QByteArray credentialHash(const QString& credential)
{
    return QCryptographicHash::hash(credential.toUtf8(), QCryptographicHash::Sha256);
}

// The result is taken by value so that it lives in the coroutine frame; a reference could dangle
// by the time the task is awaited.
QCoro::Task<CloudResult<FieldValue>> readyResult(CloudResult<FieldValue> result)
{
    co_return result;
}

} // namespace

// The clock is handed over in milliseconds, the unit signIn() also uses when it verifies a token
// with the same secret. Changing one side alone would break the time comparison.
QString EmbeddedCloud::mintCustomToken(const QString& uid, const FieldMap& claims) const
{
    return cloud::mintCustomToken(tokenSecret_, uid, claims, nowMicros() / 1000);
}

// Wraps a plain handler as an asynchronous one, so functions_ holds a single kind. The handler
// runs to its end at the call itself; only its finished result is wrapped in a task.
void EmbeddedCloud::registerFunction(const QString& name, FunctionHandler handler)
{
    functions_.insert(name, [handler = std::move(handler)](AuthContext caller, FieldMap data) {
        return readyResult(handler(caller, data));
    });
}

void EmbeddedCloud::registerAsyncFunction(const QString& name, AsyncFunctionHandler handler)
{
    functions_.insert(name, std::move(handler));
}

// Hands out a copy of the handler, so a caller can go on using it while functions_ changes.
std::optional<AsyncFunctionHandler> EmbeddedCloud::function(const QString& name) const
{
    const auto it = functions_.constFind(name);
    if (it == functions_.constEnd()) {
        return std::nullopt;
    }
    return *it;
}
// ---- sessions ----------------------------------------------------------------------

CloudResult<EmbeddedCloud::SignInGrant> EmbeddedCloud::signIn(const QString& token)
{
    auto payload = verifyCustomToken(tokenSecret_, token, nowMicros() / 1000);
    if (!payload) {
        return tl::make_unexpected(payload.error());
    }
    // 32 random bytes give a credential of 43 base64 characters.
    const QString credential = randomToken(32);
    const QByteArray hash = credentialHash(credential);
    detail::SqliteStatement* s = db_->statement(
        "INSERT INTO sessions(credential_hash, uid, claims, created) VALUES(?1, ?2, ?3, ?4)");
    if (s == nullptr) {
        return tl::make_unexpected(db_->lastError(QStringLiteral("Sign-in")));
    }
    s->bind(1, hash);
    s->bind(2, payload->uid);
    s->bind(3, encodeFieldMap(payload->claims));
    s->bind(4, nowMicros());
    s->step();
    // The row must be stored before sessions_ learns of it. On failure memory is left as it was
    // and no credential is handed out.
    if (!s->ok()) {
        return tl::make_unexpected(db_->lastError(QStringLiteral("Sign-in")));
    }
    sessions_.insert(hash, SessionGrant{payload->uid, payload->claims});
    // The observer gets the hash, the uid and the claims, but not the credential.
    if (sessionObserver_) {
        sessionObserver_(hash, KeptSession{hash, payload->uid, payload->claims});
    }
    return SignInGrant{payload->uid, payload->claims, credential};
}

// Answers from sessions_ alone, without touching the database. An unknown or revoked credential
// gives nullopt, and a found session is left unchanged.
std::optional<EmbeddedCloud::SessionGrant> EmbeddedCloud::refreshSession(const QString& credential) const
{
    const auto it = sessions_.constFind(credentialHash(credential));
    if (it == sessions_.constEnd()) {
        return std::nullopt;
    }
    return *it;
}

bool EmbeddedCloud::adoptLostSession(const QString& credential, const SessionGrant& grant)
{
    // Only a cloud with a damagedCopy_ set takes a session back this way, and a grant without a
    // uid is refused.
    if (damagedCopy_.isEmpty() || grant.uid.isEmpty()) {
        return false;
    }
    const QByteArray hash = credentialHash(credential);
    // REPLACE lets the grant overwrite a row that already has this hash, where signIn() uses a
    // plain INSERT.
    detail::SqliteStatement* s = db_->statement(
        "INSERT OR REPLACE INTO sessions(credential_hash, uid, claims, created) VALUES(?1, ?2, ?3, ?4)");
    if (s == nullptr) {
        return false;
    }
    s->bind(1, hash);
    s->bind(2, grant.uid);
    s->bind(3, encodeFieldMap(grant.claims));
    s->bind(4, nowMicros());
    s->step();
    if (!s->ok()) {
        return false;
    }
    sessions_.insert(hash, grant);
    if (sessionObserver_) {
        sessionObserver_(hash, KeptSession{hash, grant.uid, grant.claims});
    }
    qCWarning(lcCloud).noquote()
        << "EmbeddedCloud: the sign-in kept on this device taken back into the rebuilt database";
    return true;
}

void EmbeddedCloud::revokeSession(const QString& credential)
{
    const QByteArray hash = credentialHash(credential);
    // Memory goes first: refreshSession() reads only sessions_, so the credential is refused from
    // here on, whatever the database step does.
    sessions_.remove(hash);
    if (detail::SqliteStatement* s = db_->statement("DELETE FROM sessions WHERE credential_hash = ?1")) {
        s->bind(1, hash);
        s->step();
    }
    // An empty optional tells the observer that the session is gone; signIn() and
    // adoptLostSession() pass a KeptSession instead.
    if (sessionObserver_) {
        sessionObserver_(hash, std::nullopt);
    }
}

// The list carries hashes instead of credentials, in the form takeBackSessions() accepts.
std::vector<EmbeddedCloud::KeptSession> EmbeddedCloud::keptSessions() const
{
    std::vector<KeptSession> out;
    out.reserve(static_cast<std::size_t>(sessions_.size()));
    for (auto it = sessions_.cbegin(); it != sessions_.cend(); ++it) {
        out.push_back(KeptSession{it.key(), it->uid, it->claims});
    }
    return out;
}

CloudResult<int> EmbeddedCloud::takeBackSessions(const std::vector<KeptSession>& sessions)
{
    // Points into the caller's vector, which stays unchanged throughout, so nothing is copied
    // before it is needed.
    std::vector<const KeptSession*> missing;
    for (const KeptSession& kept : sessions) {
        // Entries without a hash or uid are skipped, and a session already in sessions_ wins over
        // the kept one.
        if (!kept.credentialHash.isEmpty() && !kept.uid.isEmpty()
            && !sessions_.contains(kept.credentialHash)) {
            missing.push_back(&kept);
        }
    }
    if (missing.empty()) {
        return 0;
    }
    // One transaction for the group: either all the missing sessions are stored or none. It also
    // means this fails while another transaction is open.
    if (auto begun = beginTransaction(); !begun) {
        return tl::make_unexpected(begun.error());
    }
    detail::SqliteStatement* s = db_->statement(
        "INSERT OR IGNORE INTO sessions(credential_hash, uid, claims, created) VALUES(?1, ?2, ?3, ?4)");
    for (const KeptSession* kept : missing) {
        if (s == nullptr) {
            break;
        }
        s->reset();
        s->bind(1, kept->credentialHash);
        s->bind(2, kept->uid);
        s->bind(3, encodeFieldMap(kept->claims));
        s->bind(4, nowMicros());
        s->step();
        // A null statement marks failure from here on, so a failed prepare and a failed insert
        // share the exit below.
        if (!s->ok()) {
            s = nullptr;
        }
    }
    if (s == nullptr) {
        // Read before the rollback, whose own statement would replace the connection's last error.
        const CloudError error = db_->lastError(QStringLiteral("Sessions"));
        rollbackTransaction();
        return tl::make_unexpected(error);
    }
    if (auto committed = commitTransaction(); !committed) {
        return tl::make_unexpected(committed.error());
    }
    // Memory follows only after the commit, so a failed commit leaves sessions_ without sessions
    // the database lacks.
    for (const KeptSession* kept : missing) {
        sessions_.insert(kept->credentialHash, SessionGrant{kept->uid, kept->claims});
    }
    return static_cast<int>(missing.size());
}

// ---- storage -----------------------------------------------------------------------

CloudResult<QString> EmbeddedCloud::putStorageObject(
    const QString& shopId, const QString& objectPath, const QByteArray& bytes)
{
    if (objectPath.isEmpty() || objectPath.size() > 1024 || shopId.isEmpty()) {
        return tl::make_unexpected(
            makeError(code::kInvalidArgument, QStringLiteral("Invalid storage object.")));
    }
    // Each upload draws a new token of 22 characters. Replacing an object therefore changes its
    // address as well as its bytes.
    const QString token = randomToken(16);
    detail::SqliteStatement* s = db_->statement(
        "INSERT OR REPLACE INTO storage_objects(path, shop, bytes, token) VALUES(?1, ?2, ?3, ?4)");
    if (s == nullptr) {
        return tl::make_unexpected(db_->lastError(QStringLiteral("Storage")));
    }
    s->bind(1, objectPath);
    s->bind(2, shopId);
    s->bind(3, bytes);
    s->bind(4, token);
    s->step();
    if (!s->ok()) {
        return tl::make_unexpected(db_->lastError(QStringLiteral("Storage")));
    }
    // Encoding turns the slashes of the object path into %2F: "a/b.jpg" becomes "a%2Fb.jpg", a
    // single segment. deleteStorageObject() relies on that when it counts segments.
    return QStringLiteral("https://") + kStorageHost + QStringLiteral("/v0/b/") + options_.storageBucket
        + QStringLiteral("/o/") + QString::fromLatin1(QUrl::toPercentEncoding(objectPath))
        + QStringLiteral("?alt=media&token=") + token;
}

bool EmbeddedCloud::hasStorageObject(const QString& objectPath) const
{
    detail::SqliteStatement* s = db_->statement("SELECT 1 FROM storage_objects WHERE path = ?1");
    if (s == nullptr) {
        return false;
    }
    s->bind(1, objectPath);
    const bool found = s->step();
    // Ends the read; a SELECT left on its row would keep SQLite's read open.
    s->reset();
    return found;
}

CloudResult<void> EmbeddedCloud::deleteStorageObject(const AuthContext& auth, const QString& downloadUrl)
{
    const QUrl url(downloadUrl, QUrl::StrictMode);
    QString bucket;
    QString objectPath;
    if (url.isValid() && url.scheme() == QLatin1String("gs")) {
        bucket = url.host();
        // The path of a gs address starts with a slash that is not part of the object's name.
        objectPath = url.path().mid(1);
    } else if (url.isValid() && url.scheme() == QLatin1String("https") && url.host() == kStorageHost) {
        // /v0/b/{bucket}/o/{object, percent-encoded}
        const QStringList parts = url.path(QUrl::FullyEncoded).split(QLatin1Char('/'));
        // "/v0/b/bkt/o/a%2Fb.jpg" splits into six parts, the first one empty. Splitting the
        // encoded form keeps the object in one part; decoding first would turn its %2F into
        // separators.
        if (parts.size() == 6 && parts.at(1) == QLatin1String("v0") && parts.at(2) == QLatin1String("b")
            && parts.at(4) == QLatin1String("o")) {
            bucket = QUrl::fromPercentEncoding(parts.at(3).toLatin1());
            objectPath = QUrl::fromPercentEncoding(parts.at(5).toLatin1());
        }
    }
    if (bucket.isEmpty() || objectPath.isEmpty()) {
        return tl::make_unexpected(
            makeError(code::kInvalidUrl, QStringLiteral("The address does not name a storage object.")));
    }
    if (!auth.signedIn) {
        return tl::make_unexpected(
            makeError(code::kUnauthenticated, QStringLiteral("Sign in to delete storage objects.")));
    }
    // An address in another bucket and a path without a row get the same answer.
    auto notFound = [&]() {
        return tl::make_unexpected(
            makeError(code::kObjectNotFound, QStringLiteral("No object exists at ") + objectPath));
    };
    if (bucket != options_.storageBucket) {
        return notFound();
    }
    detail::SqliteStatement* s = db_->statement("SELECT shop FROM storage_objects WHERE path = ?1");
    if (s == nullptr) {
        return tl::make_unexpected(db_->lastError(QStringLiteral("Storage")));
    }
    s->bind(1, objectPath);
    if (!s->step()) {
        return notFound();
    }
    // The shop comes from the stored row, not from the path, and must be read before reset()
    // leaves the row.
    const QString shop = s->columnText(0);
    s->reset();
    if (!isShopMember(auth, shop, lookup())) {
        return tl::make_unexpected(makeError(
            code::kUnauthorized, QStringLiteral("The user is not allowed to delete ") + objectPath));
    }
    detail::SqliteStatement* d = db_->statement("DELETE FROM storage_objects WHERE path = ?1");
    if (d == nullptr) {
        return tl::make_unexpected(db_->lastError(QStringLiteral("Storage")));
    }
    d->bind(1, objectPath);
    d->step();
    if (!d->ok()) {
        return tl::make_unexpected(db_->lastError(QStringLiteral("Storage")));
    }
    return {};
}

} // namespace tendaro::cloud
