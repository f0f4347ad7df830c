#pragma once
// The server functions' admin access over the hosted backend: an
// administrator's HostedCloud, and custom tokens signed with the service
// account's key.
//
// The emulator may answer "cancelled" to a call that crossed a listener's
// closing; such a call is sent once more. Creating is a read and then a
// write: the server runs one function at a time and devices never write the
// server-only collections, so nothing comes between the two.

#include "cloud/functions/admin_store.h"
#include "server/service_account.h"

#include <functional>

namespace tendaro::cloud::hosted {
class HostedCloud;
}

namespace tendaro::server {

class HostedAdminStore final : public AdminStore
{
public:
    // admin must outlive this store.
    HostedAdminStore(cloud::hosted::HostedCloud& admin, ServiceAccount account);

    QCoro::Task<cloud::CloudResult<std::optional<cloud::FieldMap>>> get(QString path) override;
    QCoro::Task<cloud::CloudResult<void>> set(
        QString path, cloud::FieldMap data, cloud::SetOptions options) override;
    QCoro::Task<cloud::CloudResult<void>> create(QString path, cloud::FieldMap data) override;
    QCoro::Task<cloud::CloudResult<void>> remove(QString path) override;
    QCoro::Task<cloud::CloudResult<QList<cloud::DocumentSnapshot>>> query(cloud::Query query) override;
    cloud::CloudResult<QString> mintCustomToken(const QString& uid, const cloud::FieldMap& claims) override;
    qint64 nowMs() const override;

private:
    cloud::hosted::HostedCloud& admin_;
    ServiceAccount account_;
};

} // namespace tendaro::server
