/*
 * Stores a chosen product picture as a JPEG file and hands its path to the form. choosePicture
 * waits for the picker, passes the bytes to storeProductPicture and sets the returned path on the
 * box. An unreadable picture or a failed write ends in a toast, with the box left as it was.
 */
#include "features/inventory/product_picture.h"

#include "cloud/private_files.h"
#include "core/widgets/lifetime_guard.h"
#include "core/widgets/toast.h"
#include "features/inventory/form_parts.h"
#include "models/date_time.h"
#include "widgets/image_picker.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>

namespace tendaro::inventory {

QString picturesFolder(const QString& appFolder)
{
    return QDir(appFolder).filePath(QStringLiteral("pictures"));
}

std::optional<QString> storeProductPicture(const QString& appFolder, const QByteArray& jpeg)
{
    if (appFolder.isEmpty() || jpeg.isEmpty()) {
        return std::nullopt;
    }
    const QString folder = picturesFolder(appFolder);
    if (!cloud::makePrivateFolder(folder)) {
        return std::nullopt;
    }
    const QDir dir(folder);
    const qint64 millis = DateTime::now().millisecondsSinceEpoch();
    QString path;
    // Two pictures saved in the same millisecond must not overwrite each other, so a taken name
    // gets a counter: product_1700.jpg, then product_1700_1.jpg.
    for (int n = 0;; ++n) {
        const QString name = n == 0 ? QStringLiteral("product_%1.jpg").arg(millis)
                                    : QStringLiteral("product_%1_%2.jpg").arg(millis).arg(n);
        path = dir.absoluteFilePath(name);
        if (!QFileInfo::exists(path)) {
            break;
        }
    }
    // Unbuffered: QSaveFile's commit does not see a failure of the flush
    // that closes it, and would keep an empty picture on a full disk.
    QSaveFile file(path);
    // This account's alone, as everything in the app folder.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)
        || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || file.write(jpeg) != jpeg.size() || !file.commit()) {
        // Without a successful commit QSaveFile drops its temporary file, so a failed write leaves
        // nothing under `path`.
        return std::nullopt;
    }
    return QFileInfo(path).absoluteFilePath();
}

QCoro::Task<> choosePicture(QWidget* page, QString appFolder, PictureBox* box)
{
    // The page or the box may be destroyed while the picker is open, so both are watched and
    // checked before either is touched.
    ui::LifetimeGuard guard(page);
    QPointer<PictureBox> target(box);
    const ui::ImagePickResult picked = co_await ui::pickImage(page);
    if (!guard || !target) {
        co_return;
    }
    switch (picked.status) {
    case ui::ImagePickStatus::Cancelled:
        co_return;
    case ui::ImagePickStatus::Failed:
        ui::showToast(page, QStringLiteral("Picha hii haiwezi kusomwa"), ui::ToastKind::Error);
        co_return;
    case ui::ImagePickStatus::Picked:
    // Stored like a normal pick; if the bytes are empty, storeProductPicture returns none and the
    // save toast shows.
    case ui::ImagePickStatus::TooLarge:
        break;
    }
    const auto path = storeProductPicture(appFolder, picked.bytes);
    if (!path) {
        ui::showToast(page, QStringLiteral("Picha haikuweza kuhifadhiwa"), ui::ToastKind::Error);
        co_return;
    }
    target->setPath(*path);
}

} // namespace tendaro::inventory
