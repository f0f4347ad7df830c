/*
 * Sorts picture references into network addresses and local files, and deletes stored pictures
 * through the cloud service. Both asynchronous methods report trouble by their return value and a
 * log line, not by an error object. The cloud service and the readiness check come from the
 * dependencies when given, otherwise from the process-wide defaults.
 */
#include "core/services/image_service.h"

#include "core/io_compat/local_file_image.h"
#include "core/services/firebase_init.h"
#include "core/services/firestore_service.h"

#include <QDebug>

#include <exception>

namespace tendaro {

namespace {

void log(const QString& line)
{
    qDebug().noquote() << line;
}

} // namespace

ImageService::ImageService()
    : ImageService(Dependencies{})
{ }

ImageService::ImageService(Dependencies deps)
    : deps_(std::move(deps))
{ }

ImageService& ImageService::instance()
{
    static ImageService service;
    return service;
}

FirestoreService* ImageService::cloud() const
{
    // Looked up on each call and not stored, so a default service that appears later is still
    // found.
    return deps_.cloud != nullptr ? deps_.cloud : FirestoreService::instance();
}

bool ImageService::isNetworkImage(const std::optional<QString>& reference)
{
    if (!reference || reference->isEmpty()) {
        return false;
    }
    return reference->startsWith(QLatin1String("http://")) || reference->startsWith(QLatin1String("https://"))
        || reference->startsWith(QLatin1String("gs://"));
}

bool ImageService::isLocalFile(const std::optional<QString>& reference)
{
    // Network addresses are ruled out first, so they never reach the file check.
    if (!reference || reference->isEmpty() || isNetworkImage(reference)) {
        return false;
    }
    try {
        return localFileExistsCompatImpl(*reference);
    } catch (const std::exception&) {
        return false;
    }
}

QCoro::Task<std::optional<QString>> ImageService::uploadProductImage(
    QString productId, QString localPath, std::function<void(double)> onProgress)
{
    Q_UNUSED(productId);
    Q_UNUSED(localPath);
    Q_UNUSED(onProgress);
    // From here on the checks only decide which reason is logged; each path ends in none.
    auto waiting = deps_.ensureReady ? deps_.ensureReady() : FirebaseInit::ensureReady();
    const bool ready = co_await std::move(waiting);
    if (!ready) {
        log(QStringLiteral("ImageService: Firebase haiko tayari"));
        co_return std::nullopt;
    }
    FirestoreService* service = cloud();
    if (service == nullptr || !service->ownerUid()) {
        log(QStringLiteral("ImageService: No business ID (not signed in)"));
        co_return std::nullopt;
    }
    log(QStringLiteral("ImageService: upload local haifanyiki web-ni"));
    co_return std::nullopt;
}

QCoro::Task<bool> ImageService::deleteByUrl(QString address)
{
    // Local paths and empty texts stop here, before any cloud call.
    if (!isNetworkImage(address)) {
        co_return false;
    }
    FirestoreService* service = cloud();
    if (service == nullptr || service->cloud() == nullptr) {
        log(QStringLiteral("ImageService deleteByUrl error: no cloud"));
        co_return false;
    }
    auto deleting = service->cloud()->deleteStorageObject(address);
    const cloud::CloudResult<void> done = co_await std::move(deleting);
    if (done) {
        co_return true;
    }
    const cloud::CloudError& e = done.error();
    // The picture was already gone: false as for other failures, since nothing was deleted, but
    // without a log line.
    if (e.is("object-not-found")) {
        co_return false;
    }
    log(QStringLiteral("ImageService deleteByUrl error [") + e.code + QStringLiteral("]: ") + e.message);
    co_return false;
}

} // namespace tendaro
