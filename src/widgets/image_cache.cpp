/*
 * Serves decoded pictures from one memory cache, in which files and network pictures have separate
 * keys. A file is decoded during the call; a network picture missing from memory puts its callback
 * on a waiting list, and only the first one waiting for a URL starts a request. When the reply
 * ends, the picture is decoded and stored, and everyone on the list is answered. The cache and the
 * list have no lock, so calls belong on one thread.
 */
#include "widgets/image_cache.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QStandardPaths>

namespace tendaro::ui {

namespace {

// Counted in the bytes costOf() reports. A 4096 by 4096 picture at 4 bytes per pixel costs 64 MiB,
// so one fits but two do not, and the less recently used one is dropped.
constexpr int kMemoryBytes = 96 * 1024 * 1024;
constexpr int kMaxSide = 4096;

int costOf(const QImage& image)
{
    return std::max<qsizetype>(1, image.sizeInBytes());
}

QImage readLimited(QImageReader& reader)
{
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // The size is set before read(), so an 8000 by 2000 picture comes out as 4096 by 1024. The
    // limit is square, so it does not matter that reader.size() is the size before the automatic
    // rotation.
    if (size.isValid() && (size.width() > kMaxSide || size.height() > kMaxSide)) {
        reader.setScaledSize(size.scaled(kMaxSide, kMaxSide, Qt::KeepAspectRatio));
    }
    return reader.read();
}

} // namespace

QImage decodeImage(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return readLimited(reader);
}

QImage decodeImageFile(const QString& path)
{
    QImageReader reader(path);
    return readLimited(reader);
}

void drawImageCovering(QPainter& painter, const QImage& image, const QRectF& target, Qt::Alignment alignment)
{
    if (image.isNull() || target.isEmpty()) {
        return;
    }
    // The larger ratio fills both directions. A 400 by 200 picture on a 100 by 100 target gives
    // max(0.25, 0.5) = 0.5, so a 200 by 200 part is shown: from x = 100 when centred, 0 at the
    // left, 200 at the right.
    const qreal scale = std::max(target.width() / image.width(), target.height() / image.height());
    const QSizeF shown(target.width() / scale, target.height() / scale);
    qreal x = (image.width() - shown.width()) / 2;
    qreal y = (image.height() - shown.height()) / 2;
    if (alignment & Qt::AlignLeft) {
        x = 0;
    } else if (alignment & Qt::AlignRight) {
        x = image.width() - shown.width();
    }
    if (alignment & Qt::AlignTop) {
        y = 0;
    } else if (alignment & Qt::AlignBottom) {
        y = image.height() - shown.height();
    }
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image, QRectF(QPointF(x, y), shown));
    painter.restore();
}

// Made on the first call and owned by the application object, so the application must exist before
// that call and the cache must not be used after it is gone.
ImageCache& ImageCache::instance()
{
    static ImageCache* cache = [] {
        auto* c = new ImageCache;
        c->setParent(QCoreApplication::instance());
        return c;
    }();
    return *cache;
}

ImageCache::ImageCache()
    : m_memory(kMemoryBytes)
{ }

QNetworkAccessManager* ImageCache::network()
{
    if (!m_network) {
        m_network = new QNetworkAccessManager(this);
        const QString base = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
        // Without a cache location there is no disk cache, and a picture dropped from memory is
        // downloaded again.
        if (!base.isEmpty()) {
            auto* disk = new QNetworkDiskCache(m_network);
            disk->setCacheDirectory(QDir(base).filePath(QStringLiteral("images")));
            disk->setMaximumCacheSize(200LL * 1024 * 1024);
            m_network->setCache(disk);
        }
        // Redirects are followed, except from https to http.
        m_network->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    }
    return m_network;
}

// Failures are not remembered, so a missing file is looked for again on the next call. A decoded
// file is not checked for changes while it stays in memory.
QImage ImageCache::file(const QString& path)
{
    const QString key = QStringLiteral("file:") + path;
    if (const QImage* hit = m_memory.object(key)) {
        return *hit;
    }
    if (!QFileInfo(path).isFile()) {
        return {};
    }
    QImage image = decodeImageFile(path);
    if (!image.isNull()) {
        // The cache owns this copy, which shares its pixels with `image`. It may delete it at once
        // when the cost is over the limit, hence the return of the local picture.
        m_memory.insert(key, new QImage(image), costOf(image));
    }
    return image;
}

void ImageCache::preload(const QStringList& paths)
{
    for (const QString& path : paths) {
        file(path);
    }
}

QImage ImageCache::cached(const QString& url) const
{
    const QImage* hit = m_memory.object(url);
    return hit ? *hit : QImage();
}

void ImageCache::fetch(const QString& url, QObject* context, std::function<void(const QImage&)> done)
{
    if (const QImage* hit = m_memory.object(url)) {
        done(*hit);
        return;
    }
    auto& waiters = m_waiting[url];
    waiters.push_back(Waiter{context, std::move(done)});
    // An entry in m_waiting also marks a request under way, so later callers only join the list.
    if (waiters.size() > 1) {
        return; // already on its way
    }
    QNetworkRequest request{QUrl(url)};
    // Takes a disk copy even if it is stale, and goes to the network only when there is none.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferCache);
    request.setTransferTimeout(30000);
    QNetworkReply* reply = network()->get(request);
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
        // `total` is -1 while the length is unknown, so the received bytes are checked too.
        // abort() leads to finished() with an error, which answers the waiters with a null image.
        if (received > kMaxDownloadBytes || total > kMaxDownloadBytes) {
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, url]() { finished(reply, url); });
}

void ImageCache::finished(QNetworkReply* reply, const QString& url)
{
    reply->deleteLater();
    QImage image;
    if (reply->error() == QNetworkReply::NoError) {
        image = decodeImage(reply->readAll());
    }
    if (!image.isNull()) {
        m_memory.insert(url, new QImage(image), costOf(image));
    }
    // Taken out before the callbacks run, so one that calls fetch() for the same URL after a
    // failure starts a new request and does not touch the list being walked.
    const std::vector<Waiter> waiters = m_waiting.take(url);
    for (const Waiter& waiter : waiters) {
        // A null context counts as gone, so a caller passing none gets an answer only from memory.
        if (waiter.context && waiter.done) {
            waiter.done(image);
        }
    }
}

void ImageCache::clearMemory()
{
    m_memory.clear();
}

} // namespace tendaro::ui
