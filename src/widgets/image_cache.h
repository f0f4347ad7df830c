// Decoded pictures kept in memory: the app's own asset pictures, and network
// pictures fetched once through a disk-cached QNetworkAccessManager, so that
// rebuilding a list does not fetch or decode its pictures again.
#pragma once

#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <vector>

class QNetworkAccessManager;
class QNetworkReply;

namespace tendaro::ui {

class ImageCache : public QObject
{
    Q_OBJECT
public:
    static ImageCache& instance();

    // A picture file decoded once (e.g. assetPath("assets/business1.jpg")); a
    // null image when it is missing or cannot be decoded.
    QImage file(const QString& path);
    // Decodes the files ahead of their first use.
    void preload(const QStringList& paths);

    // Fetches a network picture ("http://", "https://"; "gs://" and anything
    // else fail) and calls `done` with it, or with a null image when it cannot
    // be fetched or decoded. A picture already in memory is handed over before
    // fetch() returns; otherwise `done` runs later, unless `context` is gone.
    void fetch(const QString& url, QObject* context, std::function<void(const QImage&)> done);
    // The picture if it is in memory already.
    QImage cached(const QString& url) const;

    // Pictures larger than this (bytes on the wire) are refused.
    static constexpr qint64 kMaxDownloadBytes = 15 * 1024 * 1024;

    void clearMemory();

private:
    ImageCache();
    QNetworkAccessManager* network();
    void finished(QNetworkReply* reply, const QString& url);

    struct Waiter
    {
        QPointer<QObject> context;
        std::function<void(const QImage&)> done;
    };
    QCache<QString, QImage> m_memory;
    QHash<QString, std::vector<Waiter>> m_waiting;
    QNetworkAccessManager* m_network = nullptr;
};

// Decodes picture bytes, refusing pictures of absurd size.
QImage decodeImage(const QByteArray& bytes);
QImage decodeImageFile(const QString& path);

// Draws `image` over `target`, scaled to cover it and cropped (the "cover"
// fit); `alignment` picks which part stays when cropping.
void drawImageCovering(
    QPainter& painter, const QImage& image, const QRectF& target, Qt::Alignment alignment = Qt::AlignCenter);

} // namespace tendaro::ui
