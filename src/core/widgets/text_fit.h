// Bounds for text users give: name fields that take no more than a list can
// show, and a long text cut to a few lines at the cost of those lines only.
#pragma once

#include <QFont>
#include <QString>

class QLineEdit;

namespace tendaro::ui {

// Makes `field` a one-line name field: it takes at most `kNameLength`
// characters (a longer paste is cut where the user sees it). A name saved
// earlier that is longer stays whole in the field; it can only get shorter.
void limitToName(QLineEdit* field);

// `text` as a tool tip that shows it as typed (a tool tip that looks like
// markup is otherwise drawn as rich text).
QString plainToolTip(const QString& text);

// `text` cut after `length` UTF-16 units, ending in "…" when cut (never
// between the halves of a surrogate pair).
QString cutText(const QString& text, int length);

// `text` on at most `lines` lines of `width` pixels in `font`, broken between
// words (inside a word too long for a line), line breaks read as spaces, the
// last line ending in "…" when the text does not fit; the lines joined by
// '\n'. Only the part of the text those lines can hold is laid out, so a
// text of any length costs about as much as the lines shown.
QString elidedLines(const QString& text, const QFont& font, int width, int lines);

} // namespace tendaro::ui
