/*
 * Mirrors the cloud's sessions into the books and hands them back to a rebuilt cloud. A keeper
 * first copies the sessions the cloud holds when it is constructed, then follows later changes
 * through the cloud's session observer. A change the books refuse waits in unkept_, keyed by the
 * credential's hash, and is tried again by the timer, after the next change and once more at
 * destruction. Reading back needs no keeper: it decodes the same entries straight from the box.
 */
#include "app/session_records.h"

#include "app/pin_records.h"
#include "cloud/value_codec.h"
#include "store/morv.h"

#include <QDebug>

#include <exception>

namespace tendaro {

namespace {

constexpr const char* kKeyPrefix = "session/";

std::string keyOf(const QByteArray& hash)
{
    // The box is shared with the PIN records, and the prefix is what tells a session from them. A
    // hash of the bytes AB 01 gives "session/ab01".
    return std::string(kKeyPrefix) + hash.toHex().toStdString();
}

std::shared_ptr<morv::Box<morv::Value>> recordsBox(morv::MorvImpl& store)
{
    return store.openBox<morv::Value>(PinRecordKeeper::kBoxName);
}

} // namespace

std::vector<SessionRecordKeeper::Session> SessionRecordKeeper::held(morv::MorvImpl& store)
{
    std::vector<Session> out;
    const std::string prefix(kKeyPrefix);
    try {
        const auto box = recordsBox(store);
        for (const morv::Key& key : box->keys().toVector()) {
            if (!key.isString() || !key.asString().starts_with(prefix)) {
                continue;
            }
            const QByteArray hash
                = QByteArray::fromHex(QByteArray::fromStdString(key.asString().substr(prefix.size())));
            const morv::Value v = box->get(key);
            const auto* bytes = v.getIf<morv::Bytes>();
            // A value of another type and bytes that do not decode both become nullopt, so the one
            // check below covers them.
            const std::optional<cloud::FieldMap> record = bytes == nullptr
                ? std::nullopt
                : cloud::decodeFieldMap(QByteArray(
                    reinterpret_cast<const char*>(bytes->data()), static_cast<qsizetype>(bytes->size())));
            const cloud::FieldValue claims
                = record ? record->value(QStringLiteral("claims")) : cloud::FieldValue();
            const QString uid = record ? record->value(QStringLiteral("uid")).toString() : QString();
            // A bad entry costs itself alone and the loop goes on. An empty claims map passes; a
            // missing one does not.
            if (hash.isEmpty() || uid.isEmpty() || !claims.isMap()) {
                qWarning().noquote() << "Session records: one cannot be read";
                continue;
            }
            out.push_back(Session{hash, uid, claims.toMap()});
        }
    } catch (const std::exception& e) {
        qWarning().noquote() << "Session records: cannot be read:" << e.what();
    }
    return out;
}

bool SessionRecordKeeper::takeBackInto(cloud::EmbeddedCloud& cloud, morv::MorvImpl& store)
{
    const std::vector<Session> sessions = held(store);
    // An unreadable box arrives here as an empty list, so false speaks of the cloud's refusal
    // alone.
    const cloud::CloudResult<int> taken = cloud.takeBackSessions(sessions);
    if (!taken) {
        qWarning().noquote() << "Cloud rebuild: the sessions of the tills cannot be taken back:"
                             << taken.error().toString();
        return false;
    }
    qInfo().noquote() << "Cloud rebuild:" << *taken << "sessions of this and linked tills taken back";
    return true;
}

SessionRecordKeeper::SessionRecordKeeper(cloud::EmbeddedCloud& cloud, morv::MorvImpl& store)
    : cloud_(cloud)
    , store_(store)
{
    // A sign-in the cloud committed may not have been kept before a kill.
    for (const Session& session : cloud_.keptSessions()) {
        if (!keep(session.credentialHash, session)) {
            unkept_.insert(session.credentialHash, session);
        }
    }
    if (!unkept_.isEmpty()) {
        retry_.arm();
    }
    cloud_.setSessionObserver([this](const QByteArray& hash, const std::optional<Session>& session) {
        // The newer change replaces one still waiting for the same hash. Otherwise a waiting
        // sign-in could be written back after its session had ended.
        unkept_.remove(hash);
        if (!keep(hash, session)) {
            unkept_.insert(hash, session);
        }
        // Older refused changes get another try now, and the timer is armed or settled to match
        // what is left.
        keepUnkept();
    });
}

SessionRecordKeeper::~SessionRecordKeeper()
{
    // The observer holds this object and the cloud outlives it, so it is detached before the final
    // try.
    cloud_.setSessionObserver({});
    retry_.stop();
    keepUnkept();
}

bool SessionRecordKeeper::keep(const QByteArray& hash, const std::optional<Session>& session)
{
    try {
        const auto box = recordsBox(store_);
        const std::string key = keyOf(hash);
        if (!session) {
            // Ending a session the books never held counts as kept, so a removal can be repeated
            // without harm.
            if (box->containsKey(key)) {
                box->deleteKey(key);
            }
            return true;
        }
        const QByteArray encoded = cloud::encodeFieldMap(cloud::FieldMap{
            {QStringLiteral("uid"), session->uid}, {QStringLiteral("claims"), session->claims}});
        morv::Bytes bytes(encoded.cbegin(), encoded.cend());
        if (const auto* heldBytes = box->get(key).getIf<morv::Bytes>();
            heldBytes != nullptr && *heldBytes == bytes) {
            return true;
        }
        box->put(key, morv::Value(std::move(bytes)));
        return true;
    } catch (const std::exception& e) {
        qWarning().noquote() << "Session records: a session of"
                             << (session ? session->uid : QStringLiteral("a till"))
                             << "is not kept:" << e.what();
        return false;
    }
}

void SessionRecordKeeper::keepUnkept()
{
    for (auto it = unkept_.begin(); it != unkept_.end();) {
        // erase already gives the next entry, so the iterator moves once either way; keep does not
        // touch unkept_, which leaves it valid.
        it = keep(it.key(), it.value()) ? unkept_.erase(it) : std::next(it);
    }
    if (unkept_.isEmpty()) {
        retry_.settled();
    } else {
        retry_.arm();
    }
}

} // namespace tendaro
