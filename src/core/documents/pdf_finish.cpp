/*
 * Patches a finished PDF as bytes: exact page boxes and new document information go in, and the
 * file's offsets are corrected to match. finishPdf first finds the cross-reference table, then has
 * mediaBoxEdits and infoEdit collect replacements against the untouched input, and applies them in
 * one pass from front to back. Positions in the edits and table entries therefore refer to the
 * input until they are shifted. A check that fails returns the input unchanged, so no half-patched
 * file gets out.
 */
#include "core/documents/pdf_finish.h"

#include <QList>
#include <QtDebug>

#include <algorithm>

namespace tendaro::docs {

namespace {

// Replaces `length` bytes at `pos` of the input with `text`, which may be longer or shorter.
struct Edit
{
    qsizetype pos;
    qsizetype length;
    QByteArray text;
};

// A hexadecimal string in big-endian UTF-16 with its byte order mark, so no character needs
// escaping: "Aé" becomes <FEFF004100E9>. A character above U+FFFF gives two groups of four digits,
// its surrogate pair.
QByteArray pdfTextString(const QString& text)
{
    QByteArray out = "<FEFF";
    for (const QChar c : text) {
        out += QByteArray::number(c.unicode(), 16).rightJustified(4, '0').toUpper();
    }
    return out + '>';
}

// Fixed notation, because PDF numbers have no exponent form.
QByteArray number(qreal value)
{
    return QByteArray::number(value, 'f', 6);
}

// Every "/MediaBox [0 0 w h]" gets the exact size.
bool mediaBoxEdits(const QByteArray& pdf, QSizeF size, QList<Edit>& edits)
{
    static const QByteArray key = "/MediaBox [0 0 ";
    const QByteArray exact = key + number(size.width()) + ' ' + number(size.height()) + ']';
    bool any = false;
    for (qsizetype at = pdf.indexOf(key); at >= 0; at = pdf.indexOf(key, at + 1)) {
        const qsizetype end = pdf.indexOf(']', at);
        if (end < 0 || end - at > 64) {
            return false;
        }
        edits.append({at, end + 1 - at, exact});
        any = true;
    }
    return any;
}

// The information dictionary without Qt's empty Title and Creator, with ours.
bool infoEdit(const QByteArray& pdf, const QString& title, const QString& author, QList<Edit>& edits)
{
    const qsizetype trailer = pdf.lastIndexOf("trailer");
    const qsizetype infoKey = trailer < 0 ? -1 : pdf.indexOf("/Info ", trailer);
    if (infoKey < 0) {
        return false;
    }
    const qsizetype numberEnd = pdf.indexOf(' ', infoKey + 6);
    bool ok = false;
    const int object = pdf.mid(infoKey + 6, numberEnd - infoKey - 6).toInt(&ok);
    if (!ok) {
        return false;
    }
    const QByteArray head = QByteArray::number(object) + " 0 obj\n<<\n";
    // The newline in front keeps "2 0 obj" from matching inside "12 0 obj"; it is then skipped so
    // that `start` is on the number.
    qsizetype start = pdf.startsWith(head) ? 0 : pdf.indexOf('\n' + head);
    if (start < 0) {
        return false;
    }
    if (start > 0) {
        ++start;
    }
    const qsizetype bodyStart = start + head.size();
    const qsizetype end = pdf.indexOf(">>\nendobj", bodyStart);
    if (end < 0) {
        return false;
    }
    QByteArray body = pdf.mid(bodyStart, end - bodyStart);
    body.replace("/Title ()\n", "");
    body.replace("/Creator ()\n", "");
    QByteArray added;
    if (!title.isEmpty()) {
        added += "/Title " + pdfTextString(title) + '\n';
    }
    if (!author.isEmpty()) {
        added += "/Author " + pdfTextString(author) + '\n';
    }
    edits.append({bodyStart, end - bodyStart, added + body});
    return true;
}

} // namespace

QByteArray finishPdf(const QByteArray& pdf, QSizeF pageSize, const QString& title, const QString& author)
{
    auto giveUp = [&](const char* why) {
        qWarning("PDF page size and information left as written: %s", why);
        return pdf;
    };

    const qsizetype startxref = pdf.lastIndexOf("startxref");
    if (startxref < 0) {
        return giveUp("no startxref");
    }
    bool ok = false;
    const qsizetype xrefAt = pdf.mid(startxref + 9).trimmed().split('\n').value(0).trimmed().toLongLong(&ok);
    if (!ok || xrefAt <= 0 || xrefAt >= startxref || !pdf.mid(xrefAt).startsWith("xref")) {
        return giveUp("no cross-reference table");
    }

    QList<Edit> edits;
    if (!mediaBoxEdits(pdf, pageSize, edits)) {
        return giveUp("no page box");
    }
    if (!infoEdit(pdf, title, author, edits)) {
        return giveUp("no information dictionary");
    }
    // Sorted by position for the copying below. Edits must not overlap and must end before the
    // table, or the single shift applied to the table would be wrong.
    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.pos < b.pos; });
    for (int i = 0; i < edits.size(); ++i) {
        const qsizetype end = edits[i].pos + edits[i].length;
        if (end > xrefAt || (i + 1 < edits.size() && end > edits[i + 1].pos)) {
            return giveUp("unexpected layout");
        }
    }
    // Where an offset of the input lands in the output. With 20 bytes at 100 replaced by 26,
    // offset 500 becomes 506, while offset 100 stays, since only edits starting before it count.
    auto moved = [&](qsizetype offset) {
        qsizetype shift = 0;
        for (const Edit& e : edits) {
            if (e.pos < offset) {
                shift += e.text.size() - e.length;
            }
        }
        return offset + shift;
    };

    // The cross-reference table: subsections "first count" of 20-byte entries.
    struct Entry
    {
        qsizetype field; // where the offset's ten digits are
        int object;
        qsizetype offset;
    };
    QList<Entry> entries;
    qsizetype at = pdf.indexOf('\n', xrefAt) + 1;
    while (at > 0 && at < startxref && !pdf.mid(at).startsWith("trailer")) {
        const qsizetype lineEnd = pdf.indexOf('\n', at);
        const QList<QByteArray> head = pdf.mid(at, lineEnd - at).trimmed().split(' ');
        bool okFirst = false;
        bool okCount = false;
        const int first = head.value(0).toInt(&okFirst);
        const int count = head.value(1).toInt(&okCount);
        if (head.size() != 2 || !okFirst || !okCount || count < 0) {
            return giveUp("unreadable cross-reference table");
        }
        at = lineEnd + 1;
        // An entry is ten digits of offset, a space, five of generation, a space, then 'n' or 'f'
        // and a two-byte line end. Only 'n' entries hold an object's offset; the others stay as
        // they are.
        for (int i = 0; i < count; ++i, at += 20) {
            const QByteArray entry = pdf.mid(at, 20);
            if (entry.size() != 20 || entry[10] != ' ' || entry[16] != ' ') {
                return giveUp("unreadable cross-reference entry");
            }
            if (entry[17] == 'n') {
                entries.append({at, first + i, entry.left(10).toLongLong()});
            }
        }
    }
    if (entries.isEmpty()) {
        return giveUp("empty cross-reference table");
    }

    QByteArray out;
    out.reserve(pdf.size() + 256);
    qsizetype copied = 0;
    for (const Edit& e : edits) {
        out += pdf.mid(copied, e.pos - copied);
        out += e.text;
        copied = e.pos + e.length;
    }
    out += pdf.mid(copied, startxref - copied);
    // The edits all lie before the table, so table and trailer move by this one amount, which
    // gives both the new startxref value and the place of each entry's digits.
    const qsizetype delta = out.size() - startxref;
    out += "startxref\n" + QByteArray::number(xrefAt + delta) + "\n%%EOF\n";
    for (const Entry& e : entries) {
        const qsizetype newOffset = moved(e.offset);
        out.replace(e.field + delta, 10, QByteArray::number(newOffset).rightJustified(10, '0'));
        // Each object must begin with its own number at the new offset; otherwise the patched copy
        // is dropped.
        if (!out.mid(newOffset).startsWith(QByteArray::number(e.object) + ' ')) {
            return giveUp("object not where the table says");
        }
    }
    return out;
}

} // namespace tendaro::docs
