#pragma once
// The fonts of printed documents. They are bundled with the program (the
// "data/fonts" folder) and embedded into every PDF, so a receipt prints the
// same on every computer: Nimbus Sans Regular and Bold (Helvetica's metrics)
// for text, and DejaVu Sans for the characters Nimbus lacks ("★", "✦",
// non-Latin letters).

#include <QFont>
#include <QStringList>

namespace tendaro::docs {

inline constexpr auto kTextFamily = "Nimbus Sans";
inline constexpr auto kFallbackFamily = "DejaVu Sans";

struct FontRegistration
{
    QStringList loaded; // files registered by this call, with their folder
    QStringList missing; // bundled file names found nowhere
    bool ready = false; // both families come from registered files
};

// The font files, by name.
const QStringList& documentFontFiles();

// "<program folder>/data/fonts".
QStringList defaultDocumentFontDirs();

// Registers the bundled document fonts with the application (call once at
// start, after the QGuiApplication exists). Each file is looked for in
// `searchDirs` in order, then in the Debian package's folder. A file already
// registered is not registered twice. Needs the UI thread.
FontRegistration registerDocumentFonts(const QStringList& searchDirs = defaultDocumentFontDirs());

// Registers the fonts from the default places unless that was done already;
// the document builders call it, so a document never silently lacks them.
void ensureDocumentFonts();

} // namespace tendaro::docs
