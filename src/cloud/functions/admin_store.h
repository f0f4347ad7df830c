#pragma once
// What the server functions may do with the cloud: read and write any
// document with no security rules in the way, mint sign-in tokens and read
// the server's clock. The functions are written against this interface
// only, so the same handlers run inside the embedded backend and against a
// hosted backend's admin access.
//
// Calls answer with the cloud's error values. The embedded implementation
// completes every call before it returns, so a handler's reads and writes are
// never interleaved with another call's.

#include "cloud/cloud_error.h"
#include "cloud/document.h"
#include "cloud/field_value.h"
#include "cloud/query.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <optional>

namespace tendaro::cloud {
class EmbeddedCloud;
}

namespace tendaro::server {

class AdminStore
{
public:
    virtual ~AdminStore() = default;

    // The document's fields, or nullopt when it does not exist.
    virtual QCoro::Task<cloud::CloudResult<std::optional<cloud::FieldMap>>> get(QString path) = 0;
    virtual QCoro::Task<cloud::CloudResult<void>> set(
        QString path, cloud::FieldMap data, cloud::SetOptions options)
        = 0;
    // Creates the document; fails with "already-exists" when it is there.
    virtual QCoro::Task<cloud::CloudResult<void>> create(QString path, cloud::FieldMap data) = 0;
    virtual QCoro::Task<cloud::CloudResult<void>> remove(QString path) = 0;
    virtual QCoro::Task<cloud::CloudResult<QList<cloud::DocumentSnapshot>>> query(cloud::Query query) = 0;

    // A custom token for uid with these claims, for signInWithCustomToken.
    virtual cloud::CloudResult<QString> mintCustomToken(const QString& uid, const cloud::FieldMap& claims)
        = 0;
    // The server's time, milliseconds since the epoch.
    virtual qint64 nowMs() const = 0;
};

// The embedded backend's admin access (server* calls). The backend must
// outlive it.
class EmbeddedAdminStore final : public AdminStore
{
public:
    explicit EmbeddedAdminStore(cloud::EmbeddedCloud& cloud);

    QCoro::Task<cloud::CloudResult<std::optional<cloud::FieldMap>>> get(QString path) override;
    QCoro::Task<cloud::CloudResult<void>> set(
        QString path, cloud::FieldMap data, cloud::SetOptions options) override;
    QCoro::Task<cloud::CloudResult<void>> create(QString path, cloud::FieldMap data) override;
    QCoro::Task<cloud::CloudResult<void>> remove(QString path) override;
    QCoro::Task<cloud::CloudResult<QList<cloud::DocumentSnapshot>>> query(cloud::Query query) override;
    cloud::CloudResult<QString> mintCustomToken(const QString& uid, const cloud::FieldMap& claims) override;
    qint64 nowMs() const override;

private:
    cloud::EmbeddedCloud* cloud_;
};

} // namespace tendaro::server
