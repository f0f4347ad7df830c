#pragma once
// The till that hosts the embedded cloud keeps, in its books, the newest
// copy of every PIN record its cloud's server functions write: the owners'
// and the sellers', with their hash, whether the PIN must be changed and the
// lock-out after wrong PINs. Every till's sign-in is checked by that one
// cloud, so a PIN set, or a lock-out started, from a linked till is heard
// here too. A rebuilt cloud takes them back from here, never an older one
// from a copy set aside.
//
// The records live in their own box ("pinrecords"), one per document path,
// as the cloud's stored form of the fields; so do the sellers' documents
// (a removed one as an empty value). A wipe of the shop's books
// leaves them: they are the cloud's, not the shop's.

#include "app/session_records.h"
#include "cloud/embedded_cloud.h"
#include "cloud/field_value.h"
#include "core/util/retry_timer.h"

#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <utility>
#include <vector>

namespace morv {
class MorvImpl;
}

namespace tendaro {

class PinRecordKeeper
{
public:
    static constexpr const char* kBoxName = "pinrecords";

    // Whether the document at `path` is a PIN record.
    static bool isPinRecord(const QString& path);
    // Whether it is a seller's document ("businesses/<shop>/sellers/<id>"),
    // kept as well: a seller added, changed or removed from any till is
    // heard here, whoever is signed in.
    static bool isSellerDocument(const QString& path);
    // Every seller's document the books kept, by path: nullopt for one the
    // cloud removed.
    static std::vector<std::pair<QString, std::optional<cloud::FieldMap>>> heldSellers(morv::MorvImpl& store);
    // Every PIN record the books hold, by path; empty when the box cannot
    // be read (logged).
    static std::vector<std::pair<QString, cloud::FieldMap>> held(morv::MorvImpl& store);

    // Keeps each PIN record the cloud commits from now on. Both must outlive
    // the object.
    PinRecordKeeper(cloud::EmbeddedCloud& cloud, morv::MorvImpl& store);
    ~PinRecordKeeper();
    PinRecordKeeper(const PinRecordKeeper&) = delete;
    PinRecordKeeper& operator=(const PinRecordKeeper&) = delete;

    // Told of each PIN record the cloud writes from now on (not of removals).
    std::function<void(const QString& path, const cloud::FieldMap& record)> onWritten;

    // Whether records the books refused wait for room on the disk.
    bool waitingForRoom() const { return !unkept_.isEmpty() || sessions_.waitingForRoom(); }

    // Keeps the record as the cloud holds it now (nullopt: removed). False
    // when the books refused it (logged).
    static bool keep(
        morv::MorvImpl& store, const QString& path, const std::optional<cloud::FieldMap>& record);

private:
    // Keeps it, or notes it for keepUnkept.
    void keepOrNote(const QString& path, const std::optional<cloud::FieldMap>& record);
    void keepUnkept();

    cloud::EmbeddedCloud& cloud_;
    morv::MorvImpl& store_;
    int observer_ = 0;
    QSet<QString> unkept_;
    // Tries the unkept ones again: soon, then less often while the disk
    // stays full.
    RetryTimer retry_{std::chrono::milliseconds(500), std::chrono::seconds(16), [this] { keepUnkept(); }};
    // The sessions the cloud issued, kept beside the PIN records.
    SessionRecordKeeper sessions_{cloud_, store_};
};

} // namespace tendaro
