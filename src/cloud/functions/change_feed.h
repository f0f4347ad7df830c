#pragma once
// The server's change feed. For a shop whose document has "syncV2" true,
// every committed write or delete of one of its products, sales, customers
// or expenses adds one row to businesses/<shop>/sync_changes:
//   "c"   the collection of the changed document
//   "id"  the changed document's id
//   "at"  the commit time of the change (a timestamp)
// Commit times never repeat and never go back, so "at" is strictly
// increasing per shop and the row id (the time, zero-padded, then the
// collection and document id) sorts in commit order. Devices only read the
// feed; the security rules let no client write it.
//
// Written against the admin access only, like the callable functions, so the
// hosted backend runs the same code from its document trigger.

#include "cloud/cloud_error.h"
#include "cloud/field_value.h"
#include "cloud/functions/admin_store.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <memory>

namespace tendaro::cloud {
class EmbeddedCloud;
}

namespace tendaro::server {

class ChangeFeedWriter
{
public:
    explicit ChangeFeedWriter(std::shared_ptr<AdminStore> store);

    // The collections whose changes the feed records.
    static const QStringList& followedCollections();
    // The row id of a change.
    static QString rowId(const QString& collection, const QString& id, cloud::Timestamp at);

    // Records one committed write or delete of the document at path. Paths
    // outside the followed collections, and shops without "syncV2" true,
    // add nothing.
    QCoro::Task<cloud::CloudResult<void>> record(QString path, cloud::Timestamp commitTime);

    // Runs a writer on every commit of the embedded backend; once per
    // backend (later calls do nothing). The backend keeps it alive.
    static void installEmbedded(cloud::EmbeddedCloud& cloud);

private:
    std::shared_ptr<AdminStore> store_;
};

} // namespace tendaro::server
