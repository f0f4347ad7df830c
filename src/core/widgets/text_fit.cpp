#include "core/widgets/text_fit.h"

#include "models/name_text.h"

#include <QFontMetrics>
#include <QLineEdit>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextOption>

namespace tendaro::ui {

namespace {

const QString kEllipsis = QStringLiteral("\u2026");

} // namespace

void limitToName(QLineEdit* field)
{
    field->setMaxLength(std::max(kNameLength, static_cast<int>(field->text().size())));
}

QString plainToolTip(const QString& text)
{
    return text.isEmpty() ? text : Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

QString cutText(const QString& text, int length)
{
    if (text.size() <= length) {
        return text;
    }
    qsizetype cut = std::max(0, length);
    if (cut > 0 && text.at(cut - 1).isHighSurrogate()) {
        --cut;
    }
    return text.left(cut) + kEllipsis;
}

QString elidedLines(const QString& text, const QFont& font, int width, int lines)
{
    width = std::max(1, width);
    lines = std::max(1, lines);
    // Every shown character but a zero-width one takes at least a pixel, so
    // the lines hold no more than this; the rest is never measured.
    const int bound = lines * (width + 1);
    QString shown = cutText(text, bound);
    const bool cut = shown.size() != text.size();
    if (cut) {
        shown.chop(1); // the ellipsis: the last line gets its own
    }
    shown.replace(QLatin1Char('\n'), QLatin1Char(' '));
    shown.replace(QChar::LineSeparator, QLatin1Char(' '));
    shown.replace(QChar::ParagraphSeparator, QLatin1Char(' '));

    QTextLayout layout(shown, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList out;
    layout.beginLayout();
    for (int i = 0; i < lines; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        if (i + 1 < lines) {
            line.setLineWidth(width);
            const QString part = shown.mid(line.textStart(), line.textLength()).trimmed();
            const bool more = line.textStart() + line.textLength() < shown.size();
            if (more || !cut) {
                out << part;
                continue;
            }
            // The shown part ends on this line, but the text goes on.
            out << QFontMetrics(font).elidedText(part + kEllipsis, Qt::ElideRight, width);
            break;
        }
        // The last line takes the rest, cut to the width.
        line.setLineWidth(width);
        const QString rest = shown.mid(line.textStart()).trimmed();
        const QFontMetrics metrics(font);
        QString last = metrics.elidedText(rest, Qt::ElideRight, width);
        if (cut && !last.endsWith(kEllipsis)) {
            last = metrics.elidedText(rest + kEllipsis, Qt::ElideRight, width);
        }
        out << last;
    }
    layout.endLayout();
    return out.join(QLatin1Char('\n'));
}

} // namespace tendaro::ui
