#pragma once
// Names of files and print jobs made from text someone typed (a product's
// name, an order number, a name that came from another device). Whatever the
// text holds, the name can be written on every system the app runs on,
// stays in its folder and reads as plain text wherever it is shown.

#include <QString>

namespace tendaro {

// The longest file name the app makes, in UTF-16 code units with its
// extension: well inside every file system's limit, with room for a folder.
inline constexpr qsizetype kMaxFileNameLength = 120;

// The text fit for a file name, of any length: each character a name cannot
// hold (path separators, the characters Windows refuses <>:"/\|?*, control
// characters, a broken surrogate) becomes a "-", so that the words on either
// side stay apart ("Chai 1/2 kg" is "Chai 1-2 kg"); invisible format
// characters dropped; each run of blanks (tabs and line breaks too) one
// space, and a run of blanks and such characters one space too; no "-" put
// beside a blank, a "_" or a "-" already there; no blanks, dots or "-" at
// either end; a name Windows keeps for a device ("CON", "lpt1.txt")
// with a "_" after it. "" when nothing is left.
QString fileNamePart(const QString& text);

// "<stem><extension>" (extension such as ".pdf", the caller's own text; may
// be empty): the stem through fileNamePart, cut (never inside a character)
// so that the whole name stays within kMaxFileNameLength. A stem with
// nothing left becomes "Tendaro": the name is never empty.
QString safeFileName(const QString& stem, const QString& extension = {});

} // namespace tendaro
