#pragma once
// The till that hosts the embedded cloud keeps, in its books, which copy of
// that cloud it last saw and how far its committed changes went. The cloud
// cannot change while the app is off, so at the next start a database that
// lacks those changes (a restored folder, a lost write-ahead log) is an older
// copy: it is set aside and rebuilt from the books, as a damaged one is.
//
// The record lives in the device-wide "auth" box ("cloudGeneration"). It is
// written after each burst of the cloud's commits, on the next turn of the
// event loop, and when the record object ends. It never runs ahead of the
// database: it is read from what the database has committed.
//
// A rebuild is marked pending in the same box ("cloudRebuildPending", naming
// the set-aside copy) before the copy is moved aside, and the mark is
// cleared only once the restore committed and the new generation and the
// rebuild's notice are recorded: a start that finds the mark rebuilds
// again, from that copy.

#include "cloud/embedded_cloud.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <optional>

namespace morv {
class MorvImpl;
}

namespace tendaro {

class AuthState;
class BusinessState;
class FirestoreService;
class ShopService;

class EmbeddedCloudRecord
{
public:
    using Generation = cloud::EmbeddedCloud::Generation;
    static constexpr const char* kKey = "cloudGeneration";
    static constexpr const char* kPendingKey = "cloudRebuildPending";

    // The record in the open "auth" box; nullopt when there is none or it
    // cannot be read.
    static std::optional<Generation> read(morv::MorvImpl& store);
    // Whether the cloud lacks what the record says it committed: another
    // database or a smaller count. A generation that could not be read says
    // nothing of the copy (logged): false.
    static bool lacksRecorded(const Generation& recorded, const cloud::CloudResult<Generation>& current);

    // The set-aside copy of a rebuild not yet finished; nullopt when none is
    // pending or the mark cannot be read.
    static std::optional<QString> pendingRebuild(morv::MorvImpl& store);
    // False when the mark could not be written or cleared (logged).
    static bool markRebuildPending(morv::MorvImpl& store, const QString& setAsideCopy);
    static bool clearRebuildPending(morv::MorvImpl& store);

    // Records the cloud's generation now, and again after its commits. Both
    // must outlive the object.
    EmbeddedCloudRecord(cloud::EmbeddedCloud& cloud, morv::MorvImpl& store);
    ~EmbeddedCloudRecord();
    EmbeddedCloudRecord(const EmbeddedCloudRecord&) = delete;
    EmbeddedCloudRecord& operator=(const EmbeddedCloudRecord&) = delete;

    // False when the record could not be written (logged).
    bool recordNow();

private:
    cloud::EmbeddedCloud& cloud_;
    morv::MorvImpl& store_;
    int observer_ = 0;
    QTimer pending_;
};

// After the cloud was rebuilt from nothing (a damaged or older copy set
// aside as `setAsideCopy`, "" when none): puts back, server side and in one
// transaction, before any device reads it, the newest copy of every record
// the device's books and the readable part of the set-aside copy hold,
// whoever is signed in (the owner, a seller of his, or nobody). The books
// are the shop owner's (the device's owner record, else the shop a seller's
// sign-in named): the shops' documents and records (every branch of the
// device's shop list, its records from its boxes), the sellers of every
// shop with their permissions and suspension. The active shop's books win
// over the copy, a removal included; another shop's boxes are as old as its
// last visit here, so the copy wins there unless a queued write names the
// record, and a record such books hold that the copy lacks although it holds
// every change until that visit ended stays removed; whatever the books do
// not hold (another owner's shop, a record only a linked till sent) comes
// from the copy as it is. The PIN records come from the copy where it can
// be read, else from the device (the owner's always from the device's owner
// record when it has one; a seller's where the device holds its hash). The
// queued writes of those records count as applied: the books already hold
// what they carry. Returns what could not be restored, in Swahili, one
// entry each (also logged), a seller left without a PIN record by name; the
// till sells on either way.
QCoro::Task<QStringList> restoreFromBooks(cloud::EmbeddedCloud& cloud, morv::MorvImpl& store,
    FirestoreService& firestore, const BusinessState& ledger, const AuthState& auth, const ShopService& shops,
    QString setAsideCopy);

} // namespace tendaro
