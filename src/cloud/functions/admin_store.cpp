/*
 * Carries out the server functions' store calls directly on the embedded backend, whose calls
 * answer synchronously. No coroutine here suspends, so each result is ready when the call returns,
 * and create depends on this for its check and write. The store keeps only a plain pointer to the
 * backend, which must outlive it.
 */
#include "cloud/functions/admin_store.h"

#include "cloud/embedded_cloud.h"
#include "cloud/resource_path.h"

namespace tendaro::server {

using cloud::CloudResult;
using cloud::FieldMap;

EmbeddedAdminStore::EmbeddedAdminStore(cloud::EmbeddedCloud& cloud)
    : cloud_(&cloud)
{ }

QCoro::Task<CloudResult<std::optional<FieldMap>>> EmbeddedAdminStore::get(QString path)
{
    // A malformed path is answered with the parser's error, so it is not mistaken for a document
    // that does not exist, which gives nullopt.
    if (auto p = cloud::ResourcePath::parseDocument(path); !p) {
        co_return tl::make_unexpected(p.error());
    }
    const std::optional<cloud::DocumentSnapshot> s = cloud_->serverGet(path);
    co_return s ? std::optional<FieldMap>(s->data) : std::nullopt;
}

QCoro::Task<CloudResult<void>> EmbeddedAdminStore::set(QString path, FieldMap data, cloud::SetOptions options)
{
    co_return cloud_->serverSet(path, data, options);
}

QCoro::Task<CloudResult<void>> EmbeddedAdminStore::create(QString path, FieldMap data)
{
    // Check and write in one go: nothing else runs on this thread in between.
    if (cloud_->serverGet(path)) {
        co_return tl::make_unexpected(cloud::makeError(
            cloud::code::kAlreadyExists, QStringLiteral("Document already exists: ") + path));
    }
    co_return cloud_->serverSet(path, data, cloud::SetOptions::replace());
}

QCoro::Task<CloudResult<void>> EmbeddedAdminStore::remove(QString path)
{
    co_return cloud_->serverDelete(path);
}

QCoro::Task<CloudResult<QList<cloud::DocumentSnapshot>>> EmbeddedAdminStore::query(cloud::Query query)
{
    co_return cloud_->serverQuery(query);
}

CloudResult<QString> EmbeddedAdminStore::mintCustomToken(const QString& uid, const FieldMap& claims)
{
    return cloud_->mintCustomToken(uid, claims);
}

qint64 EmbeddedAdminStore::nowMs() const
{
    return cloud_->now().toMillis();
}

} // namespace tendaro::server
