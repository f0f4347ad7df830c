// The file helpers: safe names, the private temporary file, the ways a file
// is offered on a desktop, and the view of a local picture.

#include "../../support/files_cannot_grow.h"
#include "core/io_compat/local_file_image.h"
#include "core/io_compat/share_bytes.h"
#include "platform/platform_services.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tendaro {
namespace {

// A file that can't be opened reads as empty. The tests compare with contents that are not empty,
// so a missing file fails them.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Backslashes and drive letters count as folder parts on every platform. A run of reserved
// characters gives a single dash, or nothing right before the extension, so "ripoti:<mwezi>?.pdf"
// becomes "ripoti-mwezi.pdf". Names made only of dots or slashes come out empty, and callers have
// to deal with that.
TEST(SafeBaseNameTest, NamesFromOutsideLoseTheirFolderPartAndReservedCharacters)
{
    const struct
    {
        const char* in;
        const char* out;
    } cases[] = {
        {"Bei-Sukari.pdf", "Bei-Sukari.pdf"},
        {"../../etc/passwd", "passwd"},
        {"..\\..\\Windows\\win.ini", "win.ini"},
        {"C:\\Users\\x\\lebo.png", "lebo.png"},
        {"..", ""},
        {".", ""},
        {"/", ""},
        {"", ""},
        {".hidden", "hidden"},
        {"ripoti:<mwezi>?.pdf", "ripoti-mwezi.pdf"},
        {"jina. ", "jina"},
        {"a\nb\tc.txt", "a b c.txt"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(safeBaseName(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
    }
    // The name has 304 characters. The cut to 120 is taken from the stem, leaving 116 and the four
    // of ".pdf", so the file still opens as its type.
    const QString longName = QString(300, u'x') + QStringLiteral(".pdf");
    EXPECT_EQ(safeBaseName(longName).size(), 120);
    EXPECT_TRUE(safeBaseName(longName).endsWith(QStringLiteral(".pdf")));
}

TEST(TempFileTest, BytesLandInsideTheFolderUnderTheSafeNameReplacingAnEarlierFile)
{
    QTemporaryDir dir;
    const auto first = writeTempFile("one", QStringLiteral("../outside.txt"), dir.path());
    ASSERT_TRUE(first.has_value()) << first.error().toStdString();
    EXPECT_EQ(*first, QDir(dir.path()).filePath(QStringLiteral("outside.txt")));
    EXPECT_FALSE(QFile::exists(QDir(dir.path()).filePath(QStringLiteral("../outside.txt"))));
    const auto second = writeTempFile("two", QStringLiteral("outside.txt"), dir.path());
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(readAll(*second), QByteArray("two"));
    // Nothing is left of ".." as a name, so the result is an error and not a file under some
    // made-up name.
    EXPECT_FALSE(writeTempFile("x", QStringLiteral(".."), dir.path()).has_value());
}

#ifndef _WIN32
TEST(TempFileTest, BytesTheDiskCannotHoldAreAnErrorAndLeaveNoFile)
{
    QTemporaryDir dir;
    // Declared outside the block so that the limit on file growth is gone again before the result
    // and the folder are looked at.
    tl::expected<QString, QString> written;
    {
        test::FilesCannotGrow full;
        written = writeTempFile(QByteArray(1000, 'x'), QStringLiteral("ripoti.pdf"), dir.path());
    }
    EXPECT_FALSE(written.has_value());
    // Hidden files are listed too, so a half-written file under a hidden name would also fail the
    // test.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{});
}
#endif

TEST(TempFileTest, TheAppsOwnTemporaryFolderIsPrivate)
{
    // Has to come before the folder is asked for, because test mode changes the places
    // QStandardPaths hands out.
    QStandardPaths::setTestModeEnabled(true);
    const QString folder = privateTempFolder();
    ASSERT_FALSE(folder.isEmpty());
    const QFile::Permissions p = QFile::permissions(folder);
    EXPECT_FALSE(p & (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup | QFile::WriteGroup));
}

// Stands in for the save dialog. The test sets the answer beforehand, where an empty one means the
// dialog was closed, and reads afterwards which name was suggested.
class FakeFiles final : public platform::FileSelector
{
public:
    std::optional<QString> openFile(const QString&, const QStringList&) override { return std::nullopt; }
    std::optional<QString> saveFile(const QString&, const QString& suggestedName) override
    {
        suggested = suggestedName;
        return answer;
    }
    std::optional<QString> answer;
    QString suggested;
};

// Notes each address even when it is set to fail, so a refused launch can be told from one that
// was never tried.
class FakeUrls final : public platform::UrlLauncher
{
public:
    bool launch(const QUrl& url) override
    {
        launched << url;
        return works;
    }
    QList<QUrl> launched;
    bool works = true;
};

TEST(ShareBytesTest, ASaveDialogGetsTheSafeNameAndTheChosenCopyIsTheResult)
{
    QTemporaryDir temp;
    QTemporaryDir chosen;
    FakeFiles files;
    ShareOptions options;
    options.files = &files;
    options.tempFolder = temp.path();

    // The target is outside the temporary folder, so the path in the result shows that it is the
    // chosen copy which is reported.
    files.answer = QDir(chosen.path()).filePath(QStringLiteral("bei.pdf"));
    auto saved = QCoro::waitFor(
        shareBytes("%PDF-1.4", QStringLiteral("../bei.pdf"), QStringLiteral("application/pdf"), options));
    ASSERT_TRUE(saved.has_value()) << saved.error().toStdString();
    EXPECT_EQ(files.suggested, QStringLiteral("bei.pdf"));
    EXPECT_EQ(saved->path, *files.answer);
    EXPECT_TRUE(saved->delivered);
    EXPECT_EQ(readAll(*files.answer), QByteArray("%PDF-1.4"));

    files.answer.reset(); // the dialog closed without saving
    auto cancelled = QCoro::waitFor(
        shareBytes("%PDF-1.4", QStringLiteral("bei.pdf"), QStringLiteral("application/pdf"), options));
    ASSERT_TRUE(cancelled.has_value());
    // Closing the dialog is not an error: there is a value, and only its delivered flag tells that
    // nothing was saved.
    EXPECT_FALSE(cancelled->delivered);
}

TEST(ShareBytesTest, WithoutADialogTheFileIsRevealedInItsFolderAndFailuresReachTheCaller)
{
    QTemporaryDir temp;
    FakeUrls urls;
    ShareOptions options;
    options.urls = &urls;
    options.tempFolder = temp.path();
    auto shown
        = QCoro::waitFor(shareBytes("png", QStringLiteral("lebo.png"), QStringLiteral("image/png"), options));
    ASSERT_TRUE(shown.has_value());
    ASSERT_EQ(urls.launched.size(), 1);
    // The folder is opened and not the file itself, so the picture isn't started in another
    // program.
    EXPECT_EQ(urls.launched[0], QUrl::fromLocalFile(QDir(temp.path()).absolutePath()));

    urls.works = false;
    EXPECT_FALSE(
        QCoro::waitFor(shareBytes("png", QStringLiteral("lebo.png"), QString(), options)).has_value());
    EXPECT_FALSE(QCoro::waitFor(shareBytes("png", QStringLiteral(".."), QString(), options)).has_value());
    // With neither a dialog nor a launcher there is no way to hand over the file, and that is an
    // error for the caller.
    ShareOptions nothing;
    nothing.tempFolder = temp.path();
    EXPECT_FALSE(
        QCoro::waitFor(shareBytes("png", QStringLiteral("lebo.png"), QString(), nothing)).has_value());
}

TEST(LocalImageTest, AnExistingPictureIsShownAtItsSizeElseThePlaceholderOrTheErrorView)
{
    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("p.png"));
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(picture));
    // Exists but can't be decoded, which leads to the error view. A path with no file leads to the
    // placeholder instead.
    const QString broken = dir.filePath(QStringLiteral("broken.png"));
    {
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a picture");
    }

    LocalImageOptions options;
    options.width = 80;
    options.height = 80;
    std::unique_ptr<QWidget> shown(localFileImageImpl(picture, options));
    auto* label = qobject_cast<QLabel*>(shown.get());
    ASSERT_NE(label, nullptr);
    // The label takes the size asked for, while the picture's own 40 x 20 is seen further down
    // through load().
    EXPECT_EQ(label->size(), QSize(80, 80));

    auto* placeholder = new QWidget;
    options.placeholder = placeholder;
    // The placeholder itself is returned, so from here on this pointer owns it. The options must
    // let go of it before the next call, or they would offer a widget that already has an owner.
    std::unique_ptr<QWidget> missing(localFileImageImpl(dir.filePath(QStringLiteral("gone.png")), options));
    EXPECT_EQ(missing.get(), placeholder);

    options.placeholder = nullptr;
    int built = 0;
    options.errorBuilder = [&] {
        ++built;
        return new QLabel(QStringLiteral("!"));
    };
    std::unique_ptr<QWidget> error(localFileImageImpl(broken, options));
    EXPECT_EQ(built, 1);
    // The name is set on the widget after the builder returns it, as the builder here gives none.
    EXPECT_EQ(error->objectName(), QStringLiteral("localImageError"));

    EXPECT_FALSE(localFileProviderImpl(std::nullopt).has_value());
    EXPECT_FALSE(localFileProviderImpl(QString()).has_value());
    EXPECT_EQ(localFileProviderImpl(picture)->load().size(), QSize(40, 20));
    EXPECT_TRUE(localFileExistsImpl(picture));
    // A bare file name gives false although a picture of that name exists in the temporary folder.
    EXPECT_FALSE(localFileExistsCompatImpl(QStringLiteral("p.png")));
}

} // namespace
} // namespace tendaro
