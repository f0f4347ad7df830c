/*
 * Registers a fixed list of font files with Qt and remembers what was registered, so repeated
 * calls cost little. registerDocumentFonts looks for the files in the caller's folders and then in
 * a system folder; ensureDocumentFonts runs it with the default folders if no call came before.
 * Both rely on function-local statics that last as long as the program: the file names done, the
 * families they brought, and whether a search was ever started.
 */
#include "core/documents/document_fonts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>

#include <set>

namespace tendaro::docs {

namespace {

struct FontFile
{
    const char* name;
    const char* debianDir; // where the Debian package installs it
};

constexpr FontFile kFiles[] = {
    {"NimbusSans-Regular.otf", "/usr/share/fonts/opentype/urw-base35"},
    {"NimbusSans-Bold.otf", "/usr/share/fonts/opentype/urw-base35"},
    {"DejaVuSans.ttf", "/usr/share/fonts/truetype/dejavu"},
    {"DejaVuSans-Bold.ttf", "/usr/share/fonts/truetype/dejavu"},
};

std::set<QString>& registered()
{
    static std::set<QString> names;
    return names;
}

// Families of the files registered so far.
std::set<QString>& families()
{
    static std::set<QString> names;
    return names;
}

bool& attempted()
{
    static bool once = false;
    return once;
}

} // namespace

const QStringList& documentFontFiles()
{
    static const QStringList names = [] {
        QStringList out;
        for (const FontFile& f : kFiles) {
            out << QString::fromLatin1(f.name);
        }
        return out;
    }();
    return names;
}

QStringList defaultDocumentFontDirs()
{
    // The program folder is only known once the application object exists; without it the list is
    // empty.
    if (!QCoreApplication::instance()) {
        return {};
    }
    return {QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("data/fonts"))};
}

FontRegistration registerDocumentFonts(const QStringList& searchDirs)
{
    // Set before the search and whatever its outcome, so ensureDocumentFonts does not search again
    // for missing files; a direct call still retries them.
    attempted() = true;
    FontRegistration report;
    for (const FontFile& font : kFiles) {
        const QString name = QString::fromLatin1(font.name);
        if (registered().count(name) > 0) {
            continue;
        }
        QStringList candidates;
        for (const QString& dir : searchDirs) {
            candidates << QDir(dir).filePath(name);
        }
        candidates << QDir(QString::fromLatin1(font.debianDir)).filePath(name);
        bool found = false;
        // A file that exists but that Qt cannot load gives -1 as well, so the search moves on to
        // the next folder; the first success ends it.
        for (const QString& path : candidates) {
            const int id = QFileInfo::exists(path) ? QFontDatabase::addApplicationFont(path) : -1;
            if (id >= 0) {
                registered().insert(name);
                for (const QString& family : QFontDatabase::applicationFontFamilies(id)) {
                    families().insert(family);
                }
                report.loaded << path;
                found = true;
                break;
            }
        }
        if (!found) {
            report.missing << name;
            qWarning("Document font %s not found; printed text may differ", font.name);
        }
    }
    // Judged over all calls so far: a repeated call that loads nothing still reports ready if
    // earlier ones brought both families.
    report.ready = families().count(QString::fromLatin1(kTextFamily)) > 0
        && families().count(QString::fromLatin1(kFallbackFamily)) > 0;
    return report;
}

void ensureDocumentFonts()
{
    if (!attempted()) {
        registerDocumentFonts();
    }
}

} // namespace tendaro::docs
