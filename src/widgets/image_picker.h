// Choosing a picture from the computer: a file dialog, then the picture
// scaled to fit 400 × 400 (never enlarged), re-encoded as JPEG at quality
// 80, with a size check on the result.
#pragma once

#include <QByteArray>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace tendaro::ui {

struct ImagePickOptions
{
    int maxWidth = 400;
    int maxHeight = 400;
    int quality = 80;
    // Results larger than this many bytes come back as TooLarge.
    std::optional<qint64> maxBytes;
    QString title = QStringLiteral("Chagua picha");
};

enum class ImagePickStatus {
    Picked,
    Cancelled,
    TooLarge, // encoded, but above maxBytes; `bytes` holds it all the same
    Failed, // unreadable, not a picture, or too big a file to open
};

struct ImagePickResult
{
    ImagePickStatus status = ImagePickStatus::Cancelled;
    QByteArray bytes; // JPEG
};

// Source files above this size are not opened.
inline constexpr qint64 kMaxPickedFileBytes = 40LL * 1024 * 1024;

// The processing step on its own: reads the file, scales, encodes, checks.
ImagePickResult encodePickedImage(const QString& path, const ImagePickOptions& options);

// Asks for a file; none when the user cancels.
using ImageFileChooser = std::function<QCoro::Task<std::optional<QString>>(QWidget* context, QString title)>;
// Replaces the file dialog (tests); an empty chooser restores it.
void setImageFileChooser(ImageFileChooser chooser);

QCoro::Task<ImagePickResult> pickImage(QWidget* context, ImagePickOptions options = {});

} // namespace tendaro::ui
