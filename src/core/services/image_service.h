#pragma once
// ImageService: tells picture addresses apart and deletes a product's
// earlier picture from the cloud's file storage. Pictures chosen on this
// computer stay local file paths: uploads are not made here.

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace tendaro {

class FirestoreService;

class ImageService
{
public:
    struct Dependencies
    {
        // The cloud data service (not owned); nullptr means FirestoreService::instance().
        FirestoreService* cloud = nullptr;
        // Waits for the cloud app; empty means FirebaseInit::ensureReady.
        std::function<QCoro::Task<bool>()> ensureReady;
    };

    ImageService();
    explicit ImageService(Dependencies deps);

    // The shared instance, created on first use with the defaults.
    static ImageService& instance();

    // True for a present, non-empty text that begins with "http://",
    // "https://" or "gs://" (case matters).
    static bool isNetworkImage(const std::optional<QString>& reference);
    // True when the text is not a network address, is an absolute path on a
    // local drive (no network share or device path) and a file exists there
    // now; false when checking fails.
    static bool isLocalFile(const std::optional<QString>& reference);

    // Always none on this platform; onProgress is never called. Logs why.
    QCoro::Task<std::optional<QString>> uploadProductImage(
        QString productId, QString localPath, std::function<void(double)> onProgress = {});
    // True when the picture at that storage address was deleted; false for
    // anything else (logged, except a picture that is already gone).
    QCoro::Task<bool> deleteByUrl(QString address);

private:
    FirestoreService* cloud() const;

    Dependencies deps_;
};

} // namespace tendaro
