#pragma once
// The command-line PDF and barcode tools the document tests read their
// output with: poppler-utils (pdftotext, pdffonts, pdfinfo, pdftoppm) and
// zbar-tools (zbarimg). Each answers nothing when its tool is missing, so the
// caller can skip with the reason.

#include <QByteArray>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QRectF>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>

namespace tendaro::test {

// The tool's standard output, or nothing when it is not installed or failed.
inline std::optional<QByteArray> runTool(const QString& tool, const QStringList& arguments)
{
    const QString program = QStandardPaths::findExecutable(tool);
    if (program.isEmpty()) {
        return std::nullopt;
    }
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        process.kill();
        return std::nullopt;
    }
    return process.readAllStandardOutput();
}

// A PDF in a temporary file for the tools.
class PdfFile
{
public:
    explicit PdfFile(const QByteArray& pdf)
    {
        QFile f(path());
        if (f.open(QIODevice::WriteOnly)) {
            f.write(pdf);
        }
    }
    QString path() const { return dir_.filePath(QStringLiteral("doc.pdf")); }
    QString folder() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
};

// pdftotext; `layout` keeps the physical layout (-layout).
inline std::optional<QString> pdfText(const QByteArray& pdf, bool layout = false)
{
    PdfFile file(pdf);
    QStringList args{QStringLiteral("-enc"), QStringLiteral("UTF-8")};
    if (layout) {
        args << QStringLiteral("-layout");
    }
    args << file.path() << QStringLiteral("-");
    const auto out = runTool(QStringLiteral("pdftotext"), args);
    return out ? std::optional<QString>(QString::fromUtf8(*out)) : std::nullopt;
}

inline std::optional<QString> pdfTool(const QString& tool, const QByteArray& pdf)
{
    PdfFile file(pdf);
    const auto out = runTool(tool, {file.path()});
    return out ? std::optional<QString>(QString::fromUtf8(*out)) : std::nullopt;
}

// The fonts pdffonts lists: name (without a subset prefix), type, embedded.
struct PdfFont
{
    QString name;
    bool embedded = false;
};
inline std::optional<QList<PdfFont>> pdfFonts(const QByteArray& pdf)
{
    const auto out = pdfTool(QStringLiteral("pdffonts"), pdf);
    if (!out) {
        return std::nullopt;
    }
    QList<PdfFont> fonts;
    const QStringList lines = out->split(u'\n', Qt::SkipEmptyParts);
    for (int i = 2; i < lines.size(); ++i) { // after the heading and its rule
        const QStringList cols = lines[i].split(u' ', Qt::SkipEmptyParts);
        if (cols.size() < 6) {
            continue;
        }
        QString name = cols[0];
        if (name.size() > 7 && name[6] == u'+') {
            name = name.mid(7);
        }
        // name, type words, encoding, emb, sub, uni, object, generation
        fonts.append({name, cols[cols.size() - 5] == QLatin1String("yes")});
    }
    return fonts;
}

// A word pdftotext finds, with its box in points (its height is the font's size).
struct PdfWord
{
    QString text;
    QRectF box;
};
inline std::optional<QList<PdfWord>> pdfWords(const QByteArray& pdf)
{
    PdfFile file(pdf);
    const auto out = runTool(QStringLiteral("pdftotext"),
        {QStringLiteral("-bbox"), QStringLiteral("-enc"), QStringLiteral("UTF-8"), file.path(),
            QStringLiteral("-")});
    if (!out) {
        return std::nullopt;
    }
    static const QRegularExpression word(QStringLiteral(
        R"re(<word xMin="([-0-9.]+)" yMin="([-0-9.]+)" xMax="([-0-9.]+)" yMax="([-0-9.]+)">([^<]*)</word>)re"));
    QList<PdfWord> words;
    for (auto it = word.globalMatch(QString::fromUtf8(*out)); it.hasNext();) {
        const auto m = it.next();
        const QPointF topLeft(m.captured(1).toDouble(), m.captured(2).toDouble());
        const QPointF bottomRight(m.captured(3).toDouble(), m.captured(4).toDouble());
        QString text = m.captured(5);
        text.replace(QStringLiteral("&amp;"), QStringLiteral("&"))
            .replace(QStringLiteral("&lt;"), QStringLiteral("<"))
            .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
            .replace(QStringLiteral("&quot;"), QStringLiteral("\""));
        words.append({text, QRectF(topLeft, bottomRight)});
    }
    return words;
}

// Page `page` (from 1) rendered by pdftoppm.
inline std::optional<QImage> pdfPageImage(const QByteArray& pdf, int dotsPerInch, int page = 1)
{
    PdfFile file(pdf);
    const QString base = QDir(file.folder()).filePath(QStringLiteral("page"));
    const auto ran = runTool(QStringLiteral("pdftoppm"),
        {QStringLiteral("-png"), QStringLiteral("-r"), QString::number(dotsPerInch), QStringLiteral("-f"),
            QString::number(page), QStringLiteral("-l"), QString::number(page), QStringLiteral("-singlefile"),
            file.path(), base});
    if (!ran) {
        return std::nullopt;
    }
    QImage image(base + QStringLiteral(".png"));
    return image.isNull() ? std::nullopt : std::optional<QImage>(image);
}

// The symbols zbarimg reads in the image, as "TYPE:data" lines.
inline std::optional<QStringList> decodeSymbols(const QImage& image)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("symbols.png"));
    if (!image.save(path)) {
        return std::nullopt;
    }
    if (QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty()) {
        return std::nullopt;
    }
    QProcess process;
    process.start(QStandardPaths::findExecutable(QStringLiteral("zbarimg")), {QStringLiteral("-q"), path});
    process.waitForFinished(30000);
    // zbarimg exits with 4 when it finds nothing: an empty list, not a failure.
    return QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace tendaro::test
