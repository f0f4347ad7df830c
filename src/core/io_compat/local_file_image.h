#pragma once
// Pictures kept as local files (product pictures chosen on this computer).
// A path is used only when it is an absolute path on a local drive; anything
// else (a network share, a device path, a relative path) counts as no file.

#include <QImage>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace tendaro {

// Reads the picture of one local file when asked.
struct LocalImageSource
{
    QString path;
    // The decoded picture; a null image when it cannot be read.
    QImage load() const;
};

// A source for the path, or none for an absent or empty path. The file is
// not checked here.
std::optional<LocalImageSource> localFileProviderImpl(const std::optional<QString>& path);

// Whether a regular file exists at the path now; false on any error.
bool localFileExistsImpl(const QString& path);
bool localFileExistsCompatImpl(const QString& path);

struct LocalImageOptions
{
    // Builds the view for a file that cannot be decoded; none: an empty view.
    std::function<QWidget*()> errorBuilder;
    int width = 0; // 0: the picture's own
    int height = 0;
    // Shown (and owned by the caller until then) when no file exists.
    QWidget* placeholder = nullptr;
};

// A view of the file's picture at the given size when a file exists at the
// path now (the error view when it cannot be decoded), else the placeholder
// (an empty view when none was given). The caller owns the result.
QWidget* localFileImageImpl(const QString& path, const LocalImageOptions& options = {});

} // namespace tendaro
