// Product pictures kept on this computer: chosen with the kit's picker
// (scaled to fit 400 × 400, JPEG at quality 80) and written into the app's
// own "pictures" folder under the per-user folder. The record stores the
// file's absolute path.
#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

class QWidget;

namespace tendaro::inventory {

class PictureBox;

// "<appFolder>/pictures".
QString picturesFolder(const QString& appFolder);

// Writes the JPEG bytes to a new file in the pictures folder, named by the
// app ("product_<milliseconds>.jpg", never by anything the user typed), and
// returns its absolute path; none when the folder or file cannot be written.
std::optional<QString> storeProductPicture(const QString& appFolder, const QByteArray& jpeg);

// Lets the user choose a picture for `box`; a failure shows an error toast
// on `page`. Nothing changes when the choice is cancelled.
QCoro::Task<> choosePicture(QWidget* page, QString appFolder, PictureBox* box);

} // namespace tendaro::inventory
