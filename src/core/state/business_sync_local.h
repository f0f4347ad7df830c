#pragma once
// The ledger's side of the sync engine for one shop. It keeps the engine's
// bookkeeping in the shop's own "profile" box, answers which records the
// shop's boxes hold and which ids still have queued writes, and hands the
// engine's documents and removals to the ledger's merges.
//
// It is bound for its whole life to the boxes of the shop that was active
// when it was built. Once the ledger binds another shop's boxes (or is
// gone), it is no longer current: its writes (setMeta, apply, remove) are
// dropped, while its reads still answer from the boxes it was built with.

#include "core/services/sync_cloud.h"
#include "store/box.h"
#include "store/value.h"

#include <QPointer>

#include <memory>
#include <utility>
#include <vector>

namespace tendaro {

class BusinessState;

class BusinessSyncLocal final : public SyncLocal
{
public:
    explicit BusinessSyncLocal(BusinessState& state);

    cloud::CloudResult<cloud::FieldValue> meta(const QString& key) override;
    cloud::CloudResult<void> setMeta(const QString& key, const cloud::FieldValue& value) override;
    cloud::CloudResult<QSet<QString>> ids(const QString& collection) override;
    QSet<QString> pendingIds(const QString& collection) override;
    void apply(const QString& collection, const QList<cloud::FieldMap>& docs) override;
    void remove(const QString& collection, const QSet<QString>& ids) override;
    void removeVanished(const QString& collection, const QSet<QString>& ids) override;
    cloud::CloudResult<void> flush() override;

    // The ledger still works on the boxes this side was built with.
    bool _current() const;

    // Box values <-> document values, for the bookkeeping keys.
    static cloud::FieldValue fromStored(const morv::Value& value);
    static morv::Value toStored(const cloud::FieldValue& value);

private:
    QPointer<BusinessState> state_;
    std::shared_ptr<morv::Box<morv::Value>> profileBox_;
    // products, sales, customers, expenses
    std::vector<std::pair<QString, std::shared_ptr<morv::BoxBaseImpl>>> boxes_;
};

} // namespace tendaro
