/*
 * Registers font files with Qt and turns icon names into glyphs, pixmaps and icons. A name is
 * looked up in a sorted table, its code point becomes a one-character string, and that string is
 * painted with the icon font, so drawing needs loadBundledFonts() to have run or the font to be
 * installed. The set of registered files is shared by the whole process and has no lock.
 */
#include "core/theme/fonts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QtMath>

#include <algorithm>
#include <array>
#include <set>
#include <string_view>

namespace tendaro::ui {

namespace {

struct IconEntry
{
    std::string_view name;
    char32_t codepoint;
};

// lookup() searches this by halving, so the entries must stay sorted by name in byte order; one
// out of place may not be found.
constexpr IconEntry kIcons[] = {
#include "icon_codepoints.inc"
};

struct BundledFont
{
    const char* file;
    const char* systemDir;
};

constexpr std::array kBundledFonts{
    BundledFont{"Inter-Regular.otf", "/usr/share/fonts/opentype/inter"},
    BundledFont{"Inter-Medium.otf", "/usr/share/fonts/opentype/inter"},
    BundledFont{"Inter-SemiBold.otf", "/usr/share/fonts/opentype/inter"},
    BundledFont{"Inter-Bold.otf", "/usr/share/fonts/opentype/inter"},
    BundledFont{"Inter-ExtraBold.otf", "/usr/share/fonts/opentype/inter"},
    BundledFont{"Inter-Black.otf", "/usr/share/fonts/opentype/inter"},
    BundledFont{"MaterialIcons-Regular.ttf", "/usr/share/fonts/truetype/material-design-icons-iconfont"},
    BundledFont{"NotoColorEmoji.ttf", "/usr/share/fonts/truetype/noto"},
};

// Keyed by bare file name, not path, so a font registered from one folder is not added again from
// another.
std::set<QString>& registeredFiles()
{
    static std::set<QString> files;
    return files;
}

// Returns 0 for an unknown name; lower_bound gives the first entry not less than `name`, hence the
// equality check.
char32_t lookup(std::string_view name)
{
    const auto* end = std::end(kIcons);
    const auto* it = std::lower_bound(
        std::begin(kIcons), end, name, [](const IconEntry& e, std::string_view n) { return e.name < n; });
    return (it != end && it->name == name) ? it->codepoint : 0;
}

char32_t codepointOf(QStringView name)
{
    if (name.isEmpty() || name.size() > 64) {
        return 0;
    }
    // `key` views this array's bytes, so the array must outlive it.
    const QByteArray latin = name.toLatin1();
    std::string_view key(latin.constData(), static_cast<std::size_t>(latin.size()));
    if (const char32_t cp = lookup(key)) {
        return cp;
    }
    // Reached only when the full name is unknown. One suffix is cut, so "home_outlined" is looked
    // up as "home"; the strict size test leaves a name that is just a suffix alone.
    for (std::string_view suffix :
        {std::string_view("_outlined"), std::string_view("_rounded"), std::string_view("_sharp")}) {
        if (key.size() > suffix.size() && key.substr(key.size() - suffix.size()) == suffix) {
            return lookup(key.substr(0, key.size() - suffix.size()));
        }
    }
    return 0;
}

} // namespace

QStringList defaultFontDirs()
{
    if (!QCoreApplication::instance()) {
        return {};
    }
    return {QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("data/fonts"))};
}

FontLoadReport loadBundledFonts(const QStringList& searchDirs)
{
    FontLoadReport report;
    for (const BundledFont& font : kBundledFonts) {
        const QString file = QString::fromLatin1(font.file);
        QStringList candidates;
        for (const QString& dir : searchDirs) {
            candidates << QDir(dir).filePath(file);
        }
        candidates << QDir(QString::fromLatin1(font.systemDir)).filePath(file);
        bool found = false;
        for (const QString& path : candidates) {
            if (!QFileInfo::exists(path)) {
                continue;
            }
            if (registeredFiles().count(file) > 0) {
                found = true;
                break;
            }
            // A negative id means Qt could not load the file; the next candidate is then tried.
            if (QFontDatabase::addApplicationFont(path) >= 0) {
                registeredFiles().insert(file);
                report.loaded << path;
                found = true;
                break;
            }
        }
        if (!found) {
            report.missing << file;
        }
    }
    // Asked of the font database, so a family installed on the system counts even when no file was
    // registered here.
    const QStringList families = QFontDatabase::families();
    report.text = families.contains(QString::fromLatin1(kTextFamily));
    report.icons = families.contains(QString::fromLatin1(kIconFamily));
    report.emoji = families.contains(QString::fromLatin1(kEmojiFamily));
    return report;
}

QStringList textFamilies()
{
    return {QString::fromLatin1(kTextFamily), QString::fromLatin1(kEmojiFamily)};
}

QString iconGlyph(QStringView name)
{
    const char32_t cp = codepointOf(name);
    if (cp == 0) {
        return {};
    }
    return QString::fromUcs4(&cp, 1);
}

bool hasIcon(QStringView name)
{
    return codepointOf(name) != 0;
}

QFont iconFont(qreal pixelSize)
{
    QFont font(QString::fromLatin1(kIconFamily));
    // Qt rejects pixel sizes of zero or less, hence the floor of 1.
    font.setPixelSize(std::max(1, qRound(pixelSize)));
    // Keeps Qt from taking a glyph from another font when the icon font lacks it.
    font.setStyleStrategy(QFont::NoFontMerging);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

QPixmap iconPixmap(QStringView name, int pixelSize, const QColor& color, qreal devicePixelRatio)
{
    const QString glyph = iconGlyph(name);
    if (glyph.isEmpty() || pixelSize <= 0) {
        return {};
    }
    qreal dpr = devicePixelRatio;
    if (dpr <= 0) {
        dpr = qGuiApp && qGuiApp->primaryScreen() ? qGuiApp->primaryScreen()->devicePixelRatio() : 1.0;
    }
    // Rounded up so the edge is not cut: 18 logical pixels at a ratio of 1.25 make 22.5, so 23
    // device pixels.
    const int side = qCeil(pixelSize * dpr);
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    // Set before the painter opens, so that the drawing below is in logical pixels.
    pixmap.setDevicePixelRatio(dpr);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(iconFont(pixelSize));
    painter.setPen(color);
    painter.drawText(QRectF(0, 0, pixelSize, pixelSize), Qt::AlignCenter, glyph);
    return pixmap;
}

QIcon icon(QStringView name, const QColor& color, int pixelSize)
{
    const QPixmap pixmap = iconPixmap(name, pixelSize, color);
    return pixmap.isNull() ? QIcon() : QIcon(pixmap);
}

} // namespace tendaro::ui
