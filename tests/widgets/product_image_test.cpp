/*
 * Checks how a product picture picks its source from a reference and which state it ends in:
 * picture, placeholder, error or loading. Local files are made in a temporary directory for each
 * test, and network pictures come from a small HTTP server in the same process. That server
 * answers only while the event loop runs, so the tests wait for state changes instead of blocking.
 * Its request counter shows whether a picture was fetched or came from the cache.
 */
#include "widget_test_support.h"

#include "widgets/image_cache.h"
#include "widgets/product_image.h"

#include <QBuffer>
#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

using namespace tendaro::ui;
using namespace tendaro::ui::test;
using Rule = ProductImage::Rule;
using State = ProductImage::State;

namespace {

// Serves one PNG over HTTP and counts the requests.
class PictureServer : public QObject
{
public:
    // The PNG is encoded once, in memory, before the server listens. No port is given, so the
    // system picks a free one and parallel runs do not collide.
    PictureServer()
    {
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(QColor(0x22, 0xC5, 0x5E));
        QBuffer buffer(&m_png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this]() {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                // The socket is also the context object, so this connection ends with it.
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket]() {
                    if (!socket->readAll().contains("\r\n\r\n")) {
                        return;
                    }
                    // Counted only once the blank line that ends the request headers has arrived.
                    ++requests;
                    // The no-store header tells HTTP caches not to keep the picture, so a second
                    // display without a request points to the widget's own cache.
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nCache-Control: no-store\r\n"
                                  "Connection: close\r\nContent-Length: "
                        + QByteArray::number(m_png.size()) + "\r\n\r\n" + m_png);
                    // Closes only after the bytes still waiting have been written, so the answer
                    // is not cut short.
                    socket->disconnectFromHost();
                });
            }
        });
    }
    // The port is known only once the server listens, so addresses have to be asked of a living
    // server.
    QString url(const QString& path) const
    {
        return QStringLiteral("http://127.0.0.1:%1/%2").arg(m_server.serverPort()).arg(path);
    }
    int requests = 0;

private:
    QTcpServer m_server;
    QByteArray m_png;
};

// Waits only while loading, because a picture that has already settled would send no further
// signal and the wait would run its full 5 seconds. On a timeout the state is returned as it is,
// so the caller's comparison fails with Loading.
State settleOn(ProductImage& image)
{
    if (image.state() == State::Loading) {
        QSignalSpy spy(&image, &ProductImage::stateChanged);
        spy.wait(5000);
    }
    return image.state();
}

} // namespace

class ProductImageTest : public WidgetTest
{
protected:
    static void SetUpTestSuite()
    {
        // This function hides the one in the base class, so the theme is installed only if that
        // one is called here.
        WidgetTest::SetUpTestSuite();
        // Moves the standard locations to test folders, so files stored there do not mix with the
        // user's own.
        QStandardPaths::setTestModeEnabled(true);
    }
    // Runs before each test, so a test may delete these files without harm to the next. One is a
    // real red picture, the other has a picture's name but text inside.
    void SetUp() override
    {
        ASSERT_TRUE(files.isValid());
        existing = files.filePath(QStringLiteral("sukari.png"));
        QImage picture(20, 20, QImage::Format_RGB32);
        picture.fill(Qt::red);
        ASSERT_TRUE(picture.save(existing));
        broken = files.filePath(QStringLiteral("broken.jpg"));
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a picture at all");
    }
    // The box is 80 x 60, unlike the 20 x 20 picture, so scaling is part of what is tested.
    // Without the tile, a placeholder shows just the plain background.
    static ProductImageSpec spec(const QString& reference, bool tile)
    {
        ProductImageSpec s;
        s.reference = reference;
        s.width = 80;
        s.height = 60;
        if (tile) {
            s.placeholderTile = InitialsTile::Spec{QStringLiteral("Sukari"), false, std::nullopt, 8, 20};
        }
        return s;
    }

    QTemporaryDir files;
    QString existing;
    QString broken;
};

TEST_F(ProductImageTest, TheFirstRuleThatAppliesIsChosen)
{
    struct Case
    {
        QString reference;
        bool fileExists;
        Rule rule;
    };
    // The network prefixes are tried first, so an http reference stays Network even when a file is
    // said to exist. A local path then needs an existing file, and everything else falls to the
    // placeholder, including an empty reference.
    const Case cases[] = {
        {QStringLiteral("https://cdn.example/a.jpg"), false, Rule::Network},
        {QStringLiteral("http://cdn.example/a.jpg"), true, Rule::Network},
        {QStringLiteral("gs://bucket/products/a.jpg"), false, Rule::Network},
        {QStringLiteral("C:\\picha\\a.jpg"), true, Rule::LocalFile},
        {QStringLiteral("C:\\picha\\a.jpg"), false, Rule::Placeholder}, {QString(), true, Rule::Placeholder},
        {QStringLiteral("ftp://host/a.jpg"), false, Rule::Placeholder},
        {QStringLiteral("HTTPS://cdn.example/a.jpg"), false, Rule::Placeholder}, // the prefixes are exact
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ProductImage::chooseRule(c.reference, c.fileExists), c.rule) << c.reference.toStdString();
    }
    EXPECT_TRUE(ProductImage::isNetworkImage(QStringLiteral("gs://x")));
    EXPECT_FALSE(ProductImage::isNetworkImage(QString()));
}

TEST_F(ProductImageTest, LocalFilesMissingFilesAndEmptyReferences)
{
    ProductImage local(spec(existing, true));
    EXPECT_EQ(local.rule(), Rule::LocalFile);
    EXPECT_EQ(local.state(), State::Picture);
    const QImage drawn = local.grab().toImage();
    // The centre of the 80 x 60 box, which the picture covers whichever way it is fitted.
    EXPECT_EQ(drawn.pixelColor(40, 30), QColor(Qt::red));

    ProductImage undecodable(spec(broken, true));
    // The file exists, so the local rule applies and the failure shows only on decoding. A file
    // that is missing never gets that far and ends as a placeholder.
    EXPECT_EQ(undecodable.state(), State::Error); // the error box, not the tile

    QFile::remove(existing);
    ProductImage deleted(spec(existing, true));
    EXPECT_EQ(deleted.rule(), Rule::Placeholder); // the tile, not the error box
    EXPECT_EQ(deleted.state(), State::Placeholder);

    ProductImage empty(spec(QString(), false));
    EXPECT_EQ(empty.state(), State::Placeholder);
    const QImage plain = empty.grab().toImage();
    EXPECT_EQ(plain.size(), QSize(80, 60));
    EXPECT_EQ(plain.pixelColor(2, 2), QColor::fromRgba(0xFFEDF2FC)); // the background colour

    // A share path is never looked at, even if it existed.
    ProductImage share(spec(QStringLiteral("\\\\server\\share\\a.jpg"), false));
    EXPECT_EQ(share.rule(), Rule::Placeholder);
}

TEST_F(ProductImageTest, TheExistenceCheckIsMadeOnceNotAtEveryPaint)
{
    QFile::copy(existing, files.filePath(QStringLiteral("copy.png")));
    const QString copy = files.filePath(QStringLiteral("copy.png"));
    ProductImage image(spec(copy, false));
    EXPECT_EQ(image.state(), State::Picture);
    QFile::remove(copy);
    image.grab();
    EXPECT_EQ(image.state(), State::Picture); // painting does not look again
    // Setting the same reference again is not skipped: it repeats the check and finds the file
    // gone.
    image.setReference(copy);
    EXPECT_EQ(image.state(), State::Placeholder);
}

TEST_F(ProductImageTest, NetworkPicturesGoThroughTheCacheAndFailuresShowTheErrorBox)
{
    ProductImage cloud(spec(QStringLiteral("gs://bucket/products/sukari.jpg"), true));
    EXPECT_EQ(cloud.rule(), Rule::Network);
    EXPECT_EQ(settleOn(cloud), State::Error); // not the placeholder tile

    PictureServer server;
    const QString url = server.url(QStringLiteral("sukari.png"));
    ProductImage first(spec(url, true));
    // No events have run since construction, so the reply cannot have arrived yet; settleOn runs
    // the loop that lets the server answer.
    EXPECT_EQ(first.state(), State::Loading);
    EXPECT_EQ(settleOn(first), State::Picture);
    EXPECT_EQ(server.requests, 1);
    ProductImage again(spec(url, true));
    // The state is right without any event being handled, so the picture was there during
    // construction.
    EXPECT_EQ(again.state(), State::Picture); // from memory, at once
    EXPECT_EQ(server.requests, 1);

    // Nothing is expected to listen on port 1, so the connection fails and the widget must leave
    // the loading state.
    ProductImage missing(spec(QStringLiteral("http://127.0.0.1:1/none.png"), true));
    EXPECT_EQ(settleOn(missing), State::Error);
}
