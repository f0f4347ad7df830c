#pragma once
// Deleting a stored file by its download address over the storage service's
// REST API. The request always goes to the configured service: the address
// only names the bucket and the object, so the user's token is never sent
// to a host an address happens to name.

#include "cloud/cloud_error.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <optional>

class QNetworkAccessManager;

namespace tendaro::cloud::hosted {

struct StorageObjectName
{
    QString bucket;
    QString path;
};

class StorageClient : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        // The service's address; its download addresses start with it.
        QString endpoint = QStringLiteral("https://firebasestorage.googleapis.com");
        std::chrono::milliseconds timeout = std::chrono::seconds(30);
    };

    explicit StorageClient(Options options, QObject* parent = nullptr);
    ~StorageClient() override;

    // The object a download address names: <endpoint>/v0/b/{bucket}/o/{object,
    // percent-encoded}[?...], or gs://{bucket}/{object}. None for any other.
    std::optional<StorageObjectName> parseDownloadUrl(const QString& downloadUrl) const;

    // Fails with "invalid-url", "unauthenticated" (no idToken),
    // "object-not-found", "unauthorized" or "unavailable".
    QCoro::Task<CloudResult<void>> deleteObject(QString downloadUrl, QString idToken);

private:
    Options options_;
    QNetworkAccessManager* network_;
};

} // namespace tendaro::cloud::hosted
