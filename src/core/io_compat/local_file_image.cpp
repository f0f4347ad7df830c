/*
 * Turns a local picture path into a widget. localFileImageImpl goes from the existence test to
 * decoding to scaling, and a failure ends in a widget too: the placeholder when there is no file,
 * the error view when decoding fails. Widgets made here have no parent, so the caller must take
 * them over.
 */
#include "core/io_compat/local_file_image.h"

#include "core/util/local_files.h"

#include <QImageReader>
#include <QLabel>
#include <QPixmap>
#include <QWidget>

namespace tendaro {

QImage LocalImageSource::load() const
{
    // localFileProviderImpl accepts any non-empty path, so the path is tested here before it is
    // opened.
    if (!isLocalAbsolutePath(path)) {
        return {};
    }
    QImageReader reader(path);
    reader.setAutoTransform(true);
    return reader.read();
}

std::optional<LocalImageSource> localFileProviderImpl(const std::optional<QString>& path)
{
    if (!path || path->isEmpty()) {
        return std::nullopt;
    }
    return LocalImageSource{*path};
}

bool localFileExistsImpl(const QString& path)
{
    return localFileExists(path);
}

bool localFileExistsCompatImpl(const QString& path)
{
    return localFileExists(path);
}

QWidget* localFileImageImpl(const QString& path, const LocalImageOptions& options)
{
    if (!localFileExistsImpl(path)) {
        return options.placeholder != nullptr ? options.placeholder : new QWidget;
    }
    const QImage image = LocalImageSource{path}.load();
    if (image.isNull()) {
        // The builder may be unset or return null; both fall back to an empty widget.
        QWidget* error = options.errorBuilder ? options.errorBuilder() : nullptr;
        if (error == nullptr) {
            error = new QWidget;
        }
        error->setObjectName(QStringLiteral("localImageError"));
        return error;
    }
    auto* view = new QLabel;
    view->setObjectName(QStringLiteral("localImage"));
    view->setAlignment(Qt::AlignCenter);
    QPixmap pixmap = QPixmap::fromImage(image);
    if (options.width > 0 && options.height > 0) {
        // Expanding covers both sides and cuts the excess: 400x200 into 100x100 scales to 200x100,
        // and the fixed label size shows its middle.
        pixmap = pixmap.scaled(
            options.width, options.height, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        view->setFixedSize(options.width, options.height);
    } else if (options.width > 0) {
        pixmap = pixmap.scaledToWidth(options.width, Qt::SmoothTransformation);
    } else if (options.height > 0) {
        pixmap = pixmap.scaledToHeight(options.height, Qt::SmoothTransformation);
    }
    view->setPixmap(pixmap);
    return view;
}

} // namespace tendaro
