/*
 * Builds the gallery page once, 1280 wide, with instant animations and a manual clock, and renders
 * it to an image while a log capture listens. The image, the places of two emoji labels and the
 * captured warnings are carried out of the inner scopes and judged afterwards. Fonts and theme
 * have to be installed before the page is built.
 */
#include "core/theme/fonts.h"
#include "core/theme/theme.h"
#include "core/util/clock.h"
#include "core/widgets/animation.h"
#include "log_capture.h"
#include "widgets/gallery/gallery_page.h"

#include "screenshots.h"

#include <QApplication>
#include <QDir>
#include <QLabel>

#include <gtest/gtest.h>

using namespace tendaro::ui;

namespace {

// What the offscreen platform says on its own, whatever the page does.
bool allowed(const QString& message)
{
    return message.startsWith(QLatin1String("This plugin does not support"))
        || message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set"));
}

// A pixel counts when its strongest and weakest channels differ by more than 60: (200, 150, 130)
// gives 70 and counts, a grey gives 0. Clipping to the image keeps pixelColor within range, and an
// empty overlap gives 0.
int colourful(const QImage& image, const QRect& rect)
{
    int count = 0;
    const QRect area = rect.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            count += std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}) > 60;
        }
    }
    return count;
}

} // namespace

TEST(GalleryTest, RendersEveryPieceOffscreenWithoutWarningsAndColourEmoji)
{
    const QString fonts = QDir(QStringLiteral(TENDARO_TEST_DATA_DIR)).filePath(QStringLiteral("fonts"));
    const FontLoadReport report = loadBundledFonts({fonts});
    ASSERT_TRUE(report.missing.isEmpty());
    installRootTheme(*qApp);

    // Declared out here because the page and the log capture are gone by the time these are
    // checked.
    QStringList warnings;
    QImage image;
    QRect cart;
    QRect flag;
    {
        // Opened before the page and closed after it, so messages from building, painting and
        // destroying the page are all caught.
        tendaro::test::LogCapture log;
        {
            ScopedInstantAnimations instant(true);
            tendaro::ManualClock clock;
            tendaro::ScopedClock scope(clock);
            GalleryPage page(GalleryOptions{true, 1280});
            page.show();
            // Handling one event can post others, so a single round may leave layout or paint work
            // undone.
            for (int i = 0; i < 10; ++i) {
                QApplication::processEvents();
            }
            image = page.render();
            const auto* cartLabel = page.findChild<QLabel*>(QStringLiteral("emojiCart"));
            const auto* flagLabel = page.findChild<QLabel*>(QStringLiteral("emojiFlag"));
            ASSERT_NE(cartLabel, nullptr);
            ASSERT_NE(flagLabel, nullptr);
            // A label's own position is relative to its parent, so it is mapped to the page, which
            // is what the image shows.
            cart = QRect(cartLabel->mapTo(&page, QPoint(0, 0)), cartLabel->size());
            flag = QRect(flagLabel->mapTo(&page, QPoint(0, 0)), flagLabel->size());
        }
        QApplication::processEvents();
        warnings = log.warnings();
    }

    QStringList unexpected;
    for (const QString& message : std::as_const(warnings)) {
        if (!allowed(message)) {
            unexpected << message;
        }
    }
    EXPECT_TRUE(unexpected.isEmpty()) << unexpected.join(u'\n').toStdString();

    ASSERT_FALSE(image.isNull());
    // The image is measured in device pixels: a ratio of 2 makes it 2560 wide.
    EXPECT_EQ(image.width(), 1280 * static_cast<int>(image.devicePixelRatio()));
    EXPECT_GT(image.height(), 2000);
    EXPECT_TRUE(tendaro::test::keepScreenshot(image, QStringLiteral("gallery.png")));

    // Not blank: many distinct colours over the page.
    EXPECT_GT(tendaro::test::distinctColours(image), 500);

    // The emoji are pictures in colour, not grey glyphs or empty boxes.
    EXPECT_GT(colourful(image, cart), 150) << "🛒";
    EXPECT_GT(colourful(image, flag), 400) << "🇹🇿";
}
