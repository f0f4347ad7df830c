#pragma once
// Touches up the PDF that Qt 6.4 writes: its page boxes are in whole points
// (a 58 mm roll is 164.41 points wide, not 164), and its document
// information always has an empty title and creator but never an author.
// Internal to the document layer; declared here for its tests.

#include <QByteArray>
#include <QSizeF>
#include <QString>

namespace tendaro::docs {

// Writes `pageSize` into every page's MediaBox and replaces the information
// dictionary's empty Title and Creator with the given title and author
// (either left out when empty); the cross-reference offsets are moved to
// match. A file not laid out the way Qt writes it is returned unchanged,
// with a log line.
QByteArray finishPdf(const QByteArray& pdf, QSizeF pageSize, const QString& title, const QString& author);

} // namespace tendaro::docs
