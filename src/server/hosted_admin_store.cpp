/*
 * Gives the server functions and the feed their document store by passing each operation to the
 * administrator's database connection. Reads ask the server rather than a local copy. A read,
 * write, delete or query that ends as cancelled is repeated once, and the second outcome is final;
 * other errors are returned at once. Custom tokens are signed by the service account held here.
 */
#include "server/hosted_admin_store.h"

#include "cloud/hosted/hosted_cloud.h"

#include <QDateTime>

namespace tendaro::server {

using cloud::CloudResult;
using cloud::FieldMap;
using cloud::hosted::HostedCloud;

// The connection is kept by reference, so it must outlive the store and any operation still
// waiting on it.
HostedAdminStore::HostedAdminStore(HostedCloud& admin, ServiceAccount account)
    : admin_(admin)
    , account_(std::move(account))
{ }

QCoro::Task<CloudResult<std::optional<FieldMap>>> HostedAdminStore::get(QString path)
{
    auto reading = admin_.getDocument(path, cloud::Source::Server);
    auto r = co_await std::move(reading);
    if (!r && r.error().is(cloud::code::kCancelled)) {
        auto again = admin_.getDocument(path, cloud::Source::Server);
        r = co_await std::move(again);
    }
    if (!r) {
        co_return tl::make_unexpected(r.error());
    }
    // A missing document is a success with an empty optional, so callers can tell it from a failed
    // read.
    if (!r->exists) {
        co_return std::optional<FieldMap>{};
    }
    FieldMap data = r->data;
    co_return std::optional<FieldMap>(std::move(data));
}

QCoro::Task<CloudResult<void>> HostedAdminStore::set(QString path, FieldMap data, cloud::SetOptions options)
{
    auto writing = admin_.setDocument(path, data, options);
    auto r = co_await std::move(writing);
    if (!r && r.error().is(cloud::code::kCancelled)) {
        // The path and data were passed without moving them so that this second attempt can send
        // them again.
        auto again = admin_.setDocument(path, data, options);
        r = co_await std::move(again);
    }
    co_return r;
}

QCoro::Task<CloudResult<void>> HostedAdminStore::create(QString path, FieldMap data)
{
    auto reading = get(path);
    auto existing = co_await std::move(reading);
    // A failed read ends here, before anything is written.
    if (!existing) {
        co_return tl::make_unexpected(existing.error());
    }
    // This tests the optional, not the fields: a document without any fields still counts as
    // existing.
    if (*existing) {
        co_return tl::make_unexpected(cloud::CloudError{QString::fromLatin1(cloud::code::kAlreadyExists),
            QStringLiteral("Document already exists: ") + path, {}});
    }
    auto writing = set(path, std::move(data), cloud::SetOptions::replace());
    auto r = co_await std::move(writing);
    co_return r;
}

QCoro::Task<CloudResult<void>> HostedAdminStore::remove(QString path)
{
    auto deleting = admin_.deleteDocument(path);
    auto r = co_await std::move(deleting);
    if (!r && r.error().is(cloud::code::kCancelled)) {
        auto again = admin_.deleteDocument(path);
        r = co_await std::move(again);
    }
    co_return r;
}

QCoro::Task<CloudResult<QList<cloud::DocumentSnapshot>>> HostedAdminStore::query(cloud::Query q)
{
    auto reading = admin_.getQuery(q, cloud::Source::Server);
    auto r = co_await std::move(reading);
    if (!r && r.error().is(cloud::code::kCancelled)) {
        auto again = admin_.getQuery(q, cloud::Source::Server);
        r = co_await std::move(again);
    }
    if (!r) {
        co_return tl::make_unexpected(r.error());
    }
    QList<cloud::DocumentSnapshot> docs = r->documents;
    co_return docs;
}

CloudResult<QString> HostedAdminStore::mintCustomToken(const QString& uid, const FieldMap& claims)
{
    // The token takes whole seconds, so 1,700,000,000,500 ms becomes 1,700,000,000.
    return account_.customToken(uid, claims, nowMs() / 1000);
}

qint64 HostedAdminStore::nowMs() const
{
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace tendaro::server
