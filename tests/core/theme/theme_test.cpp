/*
 * Checks the look of the UI from its smallest parts up: initials made from a name, fonts and icon
 * glyphs, the theme a widget finds for itself, and colour values. Fonts are loaded from a folder
 * given by the build, and icon names are then followed to a code point and on to drawn pixels. The
 * theme test builds a small widget tree, since a widget's theme depends on where it sits. Cases
 * that differ only in data are kept in tables, with the input added to the failure message.
 */
#include "core/theme/colors.h"
#include "core/theme/dui.h"
#include "core/theme/fonts.h"
#include "core/theme/theme.h"

#include <QDir>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QLabel>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace tendaro::ui;

// Two or more words give the first character of the first two; a single word gives its first two
// characters, or one if that is all it has. The result is in capitals, blanks around and between
// words do not count, and a name with no words gives a question mark.
TEST(DuiInitialsTest, FollowsTheInitialsRule)
{
    struct Case
    {
        const char* name;
        const char* initials;
    };
    // In the third-last group of rows, small words count too: "duka la Juma" gives DL, and a third
    // word is ignored. An e with two accents is one character, so it comes back alone. The U+10428
    // rows need capitals worked out on whole code points, as one UTF-16 unit of a pair has no
    // capital form.
    const Case cases[] = {
        {"", "?"},
        {"    ", "?"},
        {"\t \n", "?"},
        {"Abcd", "AB"},
        {"a", "A"},
        {"  mama   ntilie   shop ", "MN"},
        {"duka la Juma", "DL"},
        {"juma", "JU"},
        {"  x  y", "XY"},
        // Whole characters: an emoji (a pair of UTF-16 units), a letter with
        // a combining accent, a pair as the first letter, joined emoji.
        {"Embe \U0001F96D Tamu", "E\U0001F96D"},
        {"\U0001F96D Embe", "\U0001F96DE"},
        {"\U0001F96D\U0001F34C", "\U0001F96D\U0001F34C"},
        {"e\u0301mbe tamu", "E\u0301T"},
        {"e\u0301\u0301", "E\u0301\u0301"},
        {"\U00010428\U00010429\U0001042A", "\U00010400\U00010401"},
        {"\U00010428 x", "\U00010400X"},
        {"\U0001F468\u200D\U0001F469\u200D\U0001F467 Familia", "\U0001F468\u200D\U0001F469\u200D\U0001F467F"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DUI::initials(QString::fromUtf8(c.name)), QString::fromUtf8(c.initials))
            << '"' << c.name << '"';
    }
}

TEST(FontsTest, BundledFontsLoadFromTheDataFolder)
{
    const QString fonts = QDir(QStringLiteral(TENDARO_TEST_DATA_DIR)).filePath(QStringLiteral("fonts"));
    // The report lists what was not found and has one flag for each kind of font, so a failure
    // shows which kind is absent.
    const FontLoadReport report = loadBundledFonts({fonts});
    EXPECT_TRUE(report.missing.isEmpty()) << report.missing.join(u',').toStdString();
    EXPECT_TRUE(report.text);
    EXPECT_TRUE(report.icons);
    EXPECT_TRUE(report.emoji);
    // Each loaded path must lie in the given folder; a font picked up from elsewhere would hide
    // one that is absent here.
    for (const QString& path : report.loaded) {
        EXPECT_TRUE(path.startsWith(fonts)) << path.toStdString();
    }
    // Idempotent.
    EXPECT_TRUE(loadBundledFonts({fonts}).missing.isEmpty());

    QFont inter;
    inter.setFamilies(textFamilies());
    // QFontInfo tells which font was really matched, not the one asked for, so this fails if Inter
    // was not registered.
    EXPECT_EQ(QFontInfo(inter).family(), QStringLiteral("Inter"));
}

TEST(FontsTest, IconNamesMapToTheFontsCodePoints)
{
    EXPECT_EQ(iconGlyph(u"home"), QString(QChar(0xe88a)));
    EXPECT_EQ(iconGlyph(u"receipt_long"), QString(QChar(0xef6e)));
    // Only the filled style exists: outlined and rounded names fall back.
    EXPECT_EQ(iconGlyph(u"home_outlined"), iconGlyph(u"home"));
    // Only the style ending goes: the name left is warning_amber, not warning.
    EXPECT_EQ(iconGlyph(u"warning_amber_rounded"), iconGlyph(u"warning_amber"));
    // A real name that ends like a style is kept as it is.
    EXPECT_NE(iconGlyph(u"check_circle_outline"), iconGlyph(u"check_circle"));
    EXPECT_FALSE(iconGlyph(u"check_circle_outline").isEmpty());
    EXPECT_TRUE(iconGlyph(u"no_such_icon_name").isEmpty());
    EXPECT_TRUE(iconGlyph(u"").isEmpty());
    // Without its style ending this name is empty, and it must give no glyph, just as the empty
    // name does.
    EXPECT_TRUE(iconGlyph(u"_outlined").isEmpty());
    // Names the screens use.
    for (const char16_t* name : {u"inventory_2", u"forum", u"broken_image", u"account_balance_wallet",
             u"more_horiz", u"shopping_cart", u"backspace", u"admin_panel_settings", u"trending_up",
             u"notifications_active", u"storefront", u"date_range"}) {
        EXPECT_TRUE(hasIcon(QStringView(name))) << QString::fromUtf16(name).toStdString();
    }
    const QPixmap pixmap = iconPixmap(u"home", 24, Qt::red, 1.0);
    ASSERT_FALSE(pixmap.isNull());
    const QImage image = pixmap.toImage();
    int red = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Adds 1 for each pixel that is both strongly red and nearly opaque. The soft edges of
            // the glyph are part transparent and are left out.
            red += qRed(image.pixel(x, y)) > 200 && qAlpha(image.pixel(x, y)) > 200;
        }
    }
    EXPECT_GT(red, 40); // the glyph was drawn, not a missing box
}

TEST(ThemeTest, DuiWrapPutsTheDesktopThemeOverItsSubtree)
{
    QWidget window;
    // Stays outside the wrapper, to show that the desktop theme does not spread to the rest of the
    // window.
    auto* plain = new QLabel(QStringLiteral("root"), &window);
    auto* inner = new QLabel(QStringLiteral("desktop"));
    QWidget* wrapper = DUI::wrap(inner, &window);

    EXPECT_EQ(themeOf(plain)->name, QStringLiteral("root"));
    EXPECT_EQ(themeOf(plain)->pageTransitions, PageTransitionStyle::Zoom);
    const ThemePtr desktop = themeOf(inner);
    EXPECT_EQ(desktop->name, QStringLiteral("desktop"));
    EXPECT_EQ(desktop->pageTransitions, PageTransitionStyle::Desktop);
    EXPECT_EQ(desktop->pageBackground.rgba(), color::kPageBackground);
    EXPECT_EQ(desktop->headlineInk.rgba(), color::kNavy);
    EXPECT_EQ(desktop->sheetRadius, rootTheme()->sheetRadius); // sheets as in the base theme
    EXPECT_EQ(inner->font().families().value(0), QStringLiteral("Inter"));
    EXPECT_TRUE(DUI::isWrapper(wrapper));

    // Through a graphics proxy (the scale box) the theme still reaches.
    QGraphicsScene scene;
    auto* view = new QGraphicsView(&scene);
    wrapper->layout()->addWidget(view);
    auto* embedded = new QLabel(QStringLiteral("scaled"));
    // An embedded widget has no parent widget, so a search through parents alone would end at this
    // label. The theme has to be found by way of the proxy, its scene and the view that sits in
    // the wrapper.
    scene.addWidget(embedded);
    EXPECT_EQ(themeOf(embedded)->name, QStringLiteral("desktop"));
}

// Alpha has to survive the conversion. QColor's plain constructor from a QRgb ignores it and gives
// an opaque colour, which would fail the second and third rows: 0x80F5A623 must keep alpha 128,
// and all zeros must stay fully transparent.
TEST(ThemeTest, ColoursAreReadAsAlphaRedGreenBlue)
{
    struct Case
    {
        QRgb value;
        int alpha, red, green, blue;
    };
    const Case cases[] = {
        {0xFF1B2E6Bu, 255, 0x1B, 0x2E, 0x6B},
        {0x80F5A623u, 0x80, 0xF5, 0xA6, 0x23},
        {0x00000000u, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const QColor colour = color::of(c.value);
        EXPECT_EQ(colour.alpha(), c.alpha) << std::hex << c.value;
        EXPECT_EQ(colour.red(), c.red) << std::hex << c.value;
        EXPECT_EQ(colour.green(), c.green) << std::hex << c.value;
        EXPECT_EQ(colour.blue(), c.blue) << std::hex << c.value;
    }
    // The brand colours are opaque: text and fills on them show as designed.
    for (QRgb brand : {color::kNavy, color::kAmber, color::kPageBackground, color::kServiceInk}) {
        EXPECT_EQ(color::of(brand).alpha(), 255) << std::hex << brand;
    }
}
