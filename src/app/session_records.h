#pragma once
// The till that hosts the embedded cloud keeps, beside the PIN records, every
// session its cloud issued and has not ended: a linked till's as well as its
// own. A rebuilt cloud takes them back, so the linked tills compare and send
// again under the sign-in they hold, with nobody typing a PIN.
//
// Kept as the cloud keeps them, in the "pinrecords" box (key "session/" and
// the hex of the credential's hash): the uid and the claims, never the
// credential, which only the till it was given to holds. A wipe of the
// shop's books leaves them, as it leaves the PIN records.

#include "cloud/embedded_cloud.h"
#include "core/util/retry_timer.h"

#include <QByteArray>
#include <QHash>

#include <chrono>
#include <optional>
#include <vector>

namespace morv {
class MorvImpl;
}

namespace tendaro {

class SessionRecordKeeper
{
public:
    using Session = cloud::EmbeddedCloud::KeptSession;

    // Every session the books hold; empty when they cannot be read (logged).
    static std::vector<Session> held(morv::MorvImpl& store);
    // Puts the sessions the books hold back into a cloud rebuilt from
    // nothing. False when they could not be stored there (logged): the
    // tills that held them are then asked for their PIN.
    static bool takeBackInto(cloud::EmbeddedCloud& cloud, morv::MorvImpl& store);

    // Keeps each session the cloud holds now and issues or ends from now
    // on. Both must outlive the object; the cloud has one such keeper.
    SessionRecordKeeper(cloud::EmbeddedCloud& cloud, morv::MorvImpl& store);
    ~SessionRecordKeeper();
    SessionRecordKeeper(const SessionRecordKeeper&) = delete;
    SessionRecordKeeper& operator=(const SessionRecordKeeper&) = delete;

    // Whether changes the books refused wait for room on the disk.
    bool waitingForRoom() const { return !unkept_.isEmpty(); }

private:
    // False when the books refused it (logged without the hash).
    bool keep(const QByteArray& hash, const std::optional<Session>& session);
    void keepUnkept();

    cloud::EmbeddedCloud& cloud_;
    morv::MorvImpl& store_;
    QHash<QByteArray, std::optional<Session>> unkept_;
    RetryTimer retry_{std::chrono::milliseconds(500), std::chrono::seconds(16), [this] { keepUnkept(); }};
};

} // namespace tendaro
