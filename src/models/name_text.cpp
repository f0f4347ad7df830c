/*
 * Cleans names one UTF-16 unit at a time and cuts text at the grapheme boundaries Qt finds.
 */
#include "models/name_text.h"

#include <QTextBoundaryFinder>

namespace tendaro {

namespace {

bool isLineSpace(char16_t c)
{
    return c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
}

bool isDropped(char16_t c)
{
    return c < 0x20 || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

} // namespace

QString cleanName(const QString& name)
{
    QString out;
    out.reserve(name.size());
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        // Tested before isDropped, which also matches these characters (all below 0x20): "a\tb"
        // becomes "a b", not "ab".
        if (isLineSpace(u)) {
            out += QLatin1Char(' ');
        } else if (!isDropped(u)) {
            out += c;
        }
    }
    return out.trimmed();
}

QString leadingCharacters(const QString& text, int count)
{
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    // A count of 0 or less gives an empty string, one past the end the whole text.
    for (int i = 0; i < count && end < text.size(); ++i) {
        end = characters.toNextBoundary();
        if (end < 0) {
            return text;
        }
    }
    return text.left(end);
}

} // namespace tendaro
