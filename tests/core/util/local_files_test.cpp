/*
 * Checks which texts count as a path on a local drive and whether a usable file is there. The
 * first test looks at the text alone, with no file needed; the second makes a real file in a
 * temporary folder and then deletes it.
 */
#include "core/util/local_files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using tendaro::isLocalAbsolutePath;
using tendaro::localFileExists;

TEST(LocalFilesTest, OnlyAbsolutePathsOnALocalDriveCount)
{
    struct Case
    {
        const char* path;
        bool local;
    };
    // Either slash may follow the drive letter, but one must: C:picha.jpg depends on the current
    // folder of that drive. Network shares and device prefixes are refused in both spellings
    // shown.
    const Case cases[] = {
        {"C:\\Users\\duka\\Pictures\\sukari.jpg", true},
        {"d:/picha/unga.png", true},
        {"\\\\server\\share\\sukari.jpg", false},
        {"//server/share/sukari.jpg", false},
        {"\\\\?\\C:\\picha.jpg", false},
        {"\\\\.\\pipe\\x", false},
        {"picha/sukari.jpg", false},
        {"C:picha.jpg", false},
        {"https://example.com/a.jpg", false},
        {"file:///C:/a.jpg", false},
        {"", false},
#ifndef Q_OS_WIN
        {"/home/duka/sukari.jpg", true},
#endif
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isLocalAbsolutePath(QString::fromUtf8(c.path)), c.local) << c.path;
    }
    EXPECT_FALSE(isLocalAbsolutePath(QStringLiteral("C:\\a\nb.jpg")));
    // The length is given so that the text runs on past the null character; without it the string
    // would end at C:\a, which is a good path.
    EXPECT_FALSE(isLocalAbsolutePath(QString::fromUtf16(u"C:\\a\u0000.jpg", 8)));
}

TEST(LocalFilesTest, ExistsOnlyForARegularReadableFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("picha.jpg"));
    {
        // Closed at the end of this block, so the file is written out before it is looked for.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    EXPECT_TRUE(localFileExists(QDir::toNativeSeparators(file)) || localFileExists(file));
    EXPECT_FALSE(localFileExists(dir.path())); // a folder
    QFile::remove(file);
    EXPECT_FALSE(localFileExists(file)); // deleted
    EXPECT_FALSE(localFileExists(QStringLiteral("picha.jpg")));
}
