#include "core/util/file_names.h"

#include <QStringList>

#include <algorithm>

namespace tendaro {

namespace {

// Path separators, the characters Windows refuses in a name, and control
// characters (a line break among them).
bool dropped(QChar c)
{
    static const QString windowsRefuses = QStringLiteral("<>:\"/\\|?*");
    return c.category() == QChar::Other_Control || c.category() == QChar::Other_Format || c.isSurrogate()
        || windowsRefuses.contains(c);
}

bool trimmed(QChar c)
{
    return c == u'.' || c.isSpace();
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
    bool blank = false; // a run of blanks (line breaks and tabs too) is one space
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isSpace()) {
            blank = true;
            continue;
        }
        const bool pair = c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        if (pair ? QChar::category(QChar::surrogateToUcs4(c, text[i + 1])) == QChar::Other_Format
                 : dropped(c)) {
            i += pair ? 1 : 0;
            continue;
        }
        if (blank && !name.isEmpty()) {
            name += u' ';
        }
        blank = false;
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
