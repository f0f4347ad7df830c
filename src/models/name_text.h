#pragma once
// What a one-line name (of a product, customer, supplier, seller, category,
// shop…) may hold.
//
// Lists show a name on one line, cut with "…" where it does not fit; a name
// field takes no more than `kNameLength` characters, so a longer paste is cut
// in front of the user rather than after the save. Notes and other free text
// keep what was typed.

#include <QString>

namespace tendaro {

// UTF-16 code units a name field takes.
inline constexpr int kNameLength = 60;

// `name` as it is saved: trimmed, tabs and line breaks as spaces, without the
// other C0 control characters and without the bidirectional embedding,
// override and isolate characters (U+202A–U+202E, U+2066–U+2069) that would
// show the name reversed or hide part of it.
QString cleanName(const QString& name);

// The first `count` characters of `text` as a reader sees them: an emoji, a
// letter with its accents or a pair of UTF-16 units is one, never cut.
QString leadingCharacters(const QString& text, int count);

} // namespace tendaro
