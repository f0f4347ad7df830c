#include "core/util/file_names.h"

#include <QStringList>

#include <algorithm>

namespace tendaro {

namespace {

// What stands in for a character a name cannot hold, so that the text on
// either side stays apart ("1/2" is "1-2", never "12").
constexpr char16_t kSeparator = u'-';

// Path separators, the characters Windows refuses in a name, control
// characters and halves of a broken pair: each takes a place in the text, so
// it becomes the separator.
bool replaced(QChar c)
{
    static const QString windowsRefuses = QStringLiteral("<>:\"/\\|?*");
    return c.category() == QChar::Other_Control || c.isSurrogate() || windowsRefuses.contains(c);
}

// Invisible format characters (joiners, direction marks) take no place and
// may turn how the rest reads: dropped.
bool invisible(char32_t code)
{
    return QChar::category(code) == QChar::Other_Format;
}

bool separates(QChar c)
{
    return c == kSeparator || c == u'_' || c == u' ';
}

bool trimmed(QChar c)
{
    return c == u'.' || c == kSeparator || c.isSpace();
}

QString withoutEdges(QString name)
{
    qsizetype start = 0;
    while (start < name.size() && trimmed(name[start])) {
        ++start;
    }
    qsizetype end = name.size();
    while (end > start && trimmed(name[end - 1])) {
        --end;
    }
    return name.mid(start, end - start);
}

// Windows opens a device for these, whatever the extension.
bool deviceName(const QString& name)
{
    static const QStringList devices = [] {
        QStringList out
            = {QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"), QStringLiteral("NUL")};
        for (int i = 1; i <= 9; ++i) {
            out << QStringLiteral("COM%1").arg(i) << QStringLiteral("LPT%1").arg(i);
        }
        return out;
    }();
    const QString base = name.left(name.indexOf(u'.')).trimmed();
    return devices.contains(base, Qt::CaseInsensitive);
}

} // namespace

QString fileNamePart(const QString& text)
{
    QString name;
    name.reserve(text.size());
    // A run of blanks and replaced characters is one space when it holds a
    // blank, else one separator; none where the name is already separated.
    bool blank = false;
    bool gap = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const bool pair = c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        const char32_t code = pair ? QChar::surrogateToUcs4(c, text[i + 1]) : c.unicode();
        if (c.isSpace()) {
            blank = true;
            continue;
        }
        if (invisible(code)) {
            i += pair ? 1 : 0;
            continue;
        }
        if (!pair && replaced(c)) {
            gap = true;
            continue;
        }
        if (!name.isEmpty()) {
            if (blank) {
                name += u' ';
            } else if (gap && !separates(name.back()) && !separates(c)) {
                name += kSeparator;
            }
        }
        blank = false;
        gap = false;
        name += c;
        if (pair) {
            name += text[++i];
        }
    }
    name = withoutEdges(name);
    if (deviceName(name)) {
        const qsizetype dot = name.indexOf(u'.');
        name.insert(dot < 0 ? name.size() : dot, u'_');
    }
    return name;
}

QString safeFileName(const QString& stem, const QString& extension)
{
    QString name = fileNamePart(stem);
    const qsizetype room = std::max<qsizetype>(1, kMaxFileNameLength - extension.size());
    if (name.size() > room) {
        name.truncate(room);
        if (name.back().isHighSurrogate()) {
            name.chop(1);
        }
        name = withoutEdges(name);
    }
    if (name.isEmpty()) {
        name = QStringLiteral("Tendaro");
    }
    return name + extension;
}

} // namespace tendaro
