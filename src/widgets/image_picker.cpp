/*
 * Turns a picture file chosen by the user into JPEG bytes that fit a given box. pickImage() waits
 * for a path from the installed chooser, or from a file dialog if none is installed, and hands it
 * to encodePickedImage(), which does its work in one blocking call. The outcome travels in the
 * result's status; a cancelled choice returns a default-constructed result.
 */
#include "widgets/image_picker.h"

#include <QBuffer>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QPointer>
#include <QStandardPaths>

#include <qcoro/qcorosignal.h>

namespace tendaro::ui {

namespace {

// The one answer of a file dialog, however it closed.
class DialogAnswer : public QObject
{
    Q_OBJECT
public:
    QStringList files;
    // Both closing and destroying the dialog call this, and only the first call counts: deleting
    // the dialog after an accepted choice does not turn it into a rejection.
    void give(int result)
    {
        if (!m_given) {
            m_given = true;
            emit given(result);
        }
    }

signals:
    void given(int result);

private:
    bool m_given = false;
};

// Empty until a chooser is set; setting an empty one brings the dialog back.
ImageFileChooser& chooserSlot()
{
    static ImageFileChooser chooser;
    return chooser;
}

QCoro::Task<std::optional<QString>> chooseWithDialog(QWidget* context, QString title)
{
    // Not deleted on close: a dialog deleted as it closes drops the queued
    // answer the wait below needs, and the pick never ends. The wait is
    // owned here, so it outlives the dialog, also when the window the
    // dialog belongs to goes away while it is open.
    QPointer<QFileDialog> dialog = new QFileDialog(context ? context->window() : nullptr, title);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setNameFilter(QStringLiteral("Picha (*.png *.jpg *.jpeg *.webp *.bmp *.gif)"));
    dialog->setDirectory(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation));
    dialog->setWindowModality(Qt::WindowModal);
    DialogAnswer answer;
    // The finished signal carries only a result code, so the paths are kept aside here.
    QObject::connect(dialog.data(), &QFileDialog::filesSelected, &answer,
        [&answer](const QStringList& files) { answer.files = files; });
    QObject::connect(dialog.data(), &QDialog::finished, &answer, &DialogAnswer::give);
    QObject::connect(
        dialog.data(), &QObject::destroyed, &answer, [&answer] { answer.give(QDialog::Rejected); });
    dialog->open();
    auto waiting = qCoro(&answer, &DialogAnswer::given);
    const int result = co_await std::move(waiting);
    // The pointer is already null if the dialog went away with its window, and deleting null does
    // nothing.
    delete dialog.data();
    if (result != QDialog::Accepted || answer.files.isEmpty()) {
        co_return std::nullopt;
    }
    co_return answer.files.first();
}

} // namespace

ImagePickResult encodePickedImage(const QString& path, const ImagePickOptions& options)
{
    ImagePickResult result;
    // Set first, so that every early return below reports a failure.
    result.status = ImagePickStatus::Failed;
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable() || info.size() > kMaxPickedFileBytes) {
        return result;
    }
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    const QSize box(options.maxWidth, options.maxHeight);
    if (size.isValid() && (size.width() > box.width() || size.height() > box.height())) {
        reader.setScaledSize(size.scaled(box, Qt::KeepAspectRatio));
    }
    QImage image = reader.read();
    if (image.isNull()) {
        return result;
    }
    // The box was applied before rotation, so a turned picture can still stick out. With a 1000 by
    // 500 box, a 4000 by 3000 photo is read at 666 by 500, turns into 500 by 666, and is reduced
    // here to 375 by 500.
    if (image.width() > box.width() || image.height() > box.height()) {
        image = image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    // JPEG has no transparency: transparent parts become white, not black.
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    {
        // The inner block ends the painter before the picture is written.
        QPainter painter(&flat);
        painter.drawImage(0, 0, image);
    }
    QBuffer buffer(&result.bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(options.quality);
    if (!writer.write(flat)) {
        // A failed write can leave part of a JPEG behind.
        result.bytes.clear();
        return result;
    }
    // No maxBytes means no limit. With a limit of 500000, exactly 500000 bytes is Picked and
    // 500001 is TooLarge; the bytes stay in the result either way.
    result.status = (options.maxBytes && result.bytes.size() > *options.maxBytes) ? ImagePickStatus::TooLarge
                                                                                  : ImagePickStatus::Picked;
    return result;
}

void setImageFileChooser(ImageFileChooser chooser)
{
    chooserSlot() = std::move(chooser);
}

QCoro::Task<ImagePickResult> pickImage(QWidget* context, ImagePickOptions options)
{
    // A copy held by the coroutine, so replacing the chooser during the wait does not destroy the
    // one in use.
    const ImageFileChooser chooser = chooserSlot() ? chooserSlot() : ImageFileChooser(chooseWithDialog);
    const std::optional<QString> path = co_await chooser(context, options.title);
    if (!path) {
        co_return ImagePickResult{};
    }
    co_return encodePickedImage(*path, options);
}

} // namespace tendaro::ui

#include "image_picker.moc"
