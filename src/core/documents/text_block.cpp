// Text blocks: shaping once for measuring, and drawing that same shaping.
#include "core/documents/blocks.h"

#include "core/documents/document_fonts.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QHash>
#include <QPainter>
#include <QRawFont>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>

namespace tendaro::docs {

namespace {

// Text is shaped for a device of 7200 dots per inch: a font of p points is
// then 100 p pixels there, and Qt, which rounds a font's pixel size to whole
// pixels, keeps sizes such as 9.1 points exact. Shaping lengths are divided
// by kShape into points, and text is drawn under a painter scaled by
// 1 / kShape, so the same shaping lands exactly where it was measured on any
// device.
constexpr qreal kShape = 100;

QPaintDevice* measureDevice()
{
    static QImage device = [] {
        QImage img(1, 1, QImage::Format_ARGB32_Premultiplied);
        const int dotsPerMeter = qRound(72.0 * kShape / 0.0254);
        img.setDotsPerMeterX(dotsPerMeter);
        img.setDotsPerMeterY(dotsPerMeter);
        return img;
    }();
    return &device;
}

constexpr qreal kUnlimited = 1.0e6; // points

// Lines are spaced by Helvetica's box (ascender 0.931, descender 0.225 of
// the size), the metrics the documents were drawn for; Nimbus Sans's own
// line gap is wider.
constexpr qreal kAscent = 0.931;
constexpr qreal kDescent = 0.225;

// A colour emoji font made of pictures only (Noto Color Emoji) has nothing
// a PDF can carry, so its characters print blank. Worse, embedding it
// resizes the FreeType face the screen shares with it, and the screen then
// lays those emoji out narrower than it draws them, over the next letter.
// Documents leave such characters out; a colour font with outlines as well
// prints them in black.
bool picturesOnly(const QRawFont& font)
{
    const auto has = [&font](const char* tag) { return !font.fontTable(tag).isEmpty(); };
    return (has("CBDT") || has("sbix")) && !has("glyf") && !has("CFF ") && !has("CFF2");
}

bool drawnInPictures(const QString& cluster)
{
    thread_local QHash<QString, bool> known;
    if (const auto it = known.constFind(cluster); it != known.cend()) {
        return *it;
    }
    // Shaping only measures: it never touches the face as embedding does.
    QTextLayout layout(cluster, documentFont(TextStyle{}), measureDevice());
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    const bool pictures = std::any_of(
        runs.cbegin(), runs.cend(), [](const QGlyphRun& run) { return picturesOnly(run.rawFont()); });
    known.insert(cluster, pictures);
    return pictures;
}

// The text without the characters such a font would draw. Below U+2000 it
// has nothing the bundled fonts lack (digits, "#", "©").
QString printable(const QString& text)
{
    const auto bundled = [](QChar c) { return c.unicode() < 0x2000; };
    if (std::all_of(text.cbegin(), text.cend(), bundled)) {
        return text;
    }
    QString out;
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype end = clusters.toNextBoundary(); end >= 0; end = clusters.toNextBoundary()) {
        const QString cluster = text.mid(start, end - start);
        if (std::all_of(cluster.cbegin(), cluster.cend(), bundled) || !drawnInPictures(cluster)) {
            out += cluster;
        }
        start = end;
    }
    return out;
}

struct ShapedLine
{
    int paragraph;
    int index;
    qreal width; // occupied by glyphs, points
    qreal height; // points
};

// The shaping of one text at one width; shared by the parts of a split text.
struct Shaped
{
    QList<std::shared_ptr<QTextLayout>> paragraphs;
    QList<ShapedLine> lines;
};

std::shared_ptr<Shaped> shape(const QString& content, const QFont& font, qreal width)
{
    const qreal lineHeight = (kAscent + kDescent) * font.pointSizeF();
    auto out = std::make_shared<Shaped>();
    QTextOption option;
    option.setUseDesignMetrics(true);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    const QStringList paragraphs = content.split(u'\n');
    for (int p = 0; p < paragraphs.size(); ++p) {
        auto layout = std::make_shared<QTextLayout>(paragraphs[p], font, measureDevice());
        layout->setTextOption(option);
        layout->setCacheEnabled(true);
        layout->beginLayout();
        qreal y = 0;
        for (;;) {
            QTextLine line = layout->createLine();
            if (!line.isValid()) {
                break;
            }
            line.setLineWidth(width * kShape);
            line.setPosition(QPointF(0, y));
            y += line.height();
            out->lines.append({p, line.lineNumber(), line.naturalTextWidth() / kShape, lineHeight});
        }
        layout->endLayout();
        out->paragraphs.append(std::move(layout));
    }
    return out;
}

class TextBlock final : public Block
{
public:
    TextBlock(const QString& content, TextStyle style, TextOptions options)
        : content_(printable(content))
        , style_(std::move(style))
        , options_(options)
        , font_(documentFont(style_))
    { }

    qreal layout(qreal width) override
    {
        if (shaped_ && (fixed_ || qFuzzyCompare(width_, width))) {
            return height_;
        }
        width_ = width;
        shaped_ = shape(content_, font_, width);
        if (options_.maxLines > 0 && shaped_->lines.size() > options_.maxLines) {
            shaped_ = shapeCut(width);
        }
        from_ = 0;
        to_ = static_cast<int>(shaped_->lines.size());
        measure();
        return height_;
    }

    void paint(QPainter& painter, QPointF origin) const override
    {
        if (!shaped_) {
            return;
        }
        painter.save();
        painter.setPen(style_.color);
        const qreal boxX = options_.placement ? alignOffset(*options_.placement, width_ - boxWidth_) : 0;
        const qreal boxW = options_.placement ? boxWidth_ : width_;
        qreal y = origin.y();
        for (int i = from_; i < to_; ++i) {
            const ShapedLine& l = shaped_->lines[i];
            const QTextLine line = shaped_->paragraphs[l.paragraph]->lineAt(l.index);
            const qreal x = origin.x() + boxX + alignOffset(options_.align, boxW - l.width);
            painter.save();
            painter.translate(x, y + kAscent * font_.pointSizeF());
            painter.scale(1 / kShape, 1 / kShape);
            // At the baseline; draw() adds the line's own position.
            line.draw(&painter, QPointF(-line.x(), -line.y() - line.ascent()));
            painter.restore();
            y += l.height;
        }
        painter.restore();
    }

    qreal naturalWidth() override
    {
        if (natural_ < 0) {
            natural_ = 0;
            const auto unwrapped = shape(content_, font_, kUnlimited);
            for (const ShapedLine& l : unwrapped->lines) {
                natural_ = std::max(natural_, l.width);
            }
        }
        return natural_;
    }

    std::optional<std::pair<BlockPtr, BlockPtr>> split(qreal height) override
    {
        if (!shaped_) {
            return std::nullopt;
        }
        qreal used = 0;
        int cut = from_;
        while (cut < to_ && used + shaped_->lines[cut].height <= height + 0.001) {
            used += shaped_->lines[cut].height;
            ++cut;
        }
        if (cut == from_ || cut == to_) {
            return std::nullopt;
        }
        return std::make_pair(slice(from_, cut), slice(cut, to_));
    }

    void collectText(QStringList& out) const override
    {
        if (!shaped_) {
            out << content_;
            return;
        }
        QStringList lines;
        for (int i = from_; i < to_; ++i) {
            const ShapedLine& l = shaped_->lines[i];
            const QTextLayout& layout = *shaped_->paragraphs[l.paragraph];
            const QTextLine line = layout.lineAt(l.index);
            lines << layout.text().mid(line.textStart(), line.textLength()).trimmed();
        }
        if (from_ == 0 && to_ == shaped_->lines.size() && options_.maxLines == 0) {
            out << content_; // the whole text as given, blanks and all
        } else {
            out << lines.join(u' ');
        }
    }

private:
    std::shared_ptr<Shaped> shapeCut(qreal width)
    {
        const auto& full = *shaped_;
        QStringList kept;
        for (int i = 0; i < options_.maxLines - 1; ++i) {
            const ShapedLine& l = full.lines[i];
            const QTextLayout& layout = *full.paragraphs[l.paragraph];
            const QTextLine line = layout.lineAt(l.index);
            kept << layout.text().mid(line.textStart(), line.textLength()).trimmed();
        }
        const ShapedLine& last = full.lines[options_.maxLines - 1];
        const QTextLayout& lastLayout = *full.paragraphs[last.paragraph];
        QString rest = lastLayout.text().mid(lastLayout.lineAt(last.index).textStart());
        for (int p = last.paragraph + 1; p < full.paragraphs.size(); ++p) {
            rest += u' ' + full.paragraphs[p]->text();
        }
        if (options_.elide) {
            rest = QFontMetricsF(font_, measureDevice())
                       .elidedText(rest.simplified(), Qt::ElideRight, width * kShape);
        } else {
            const QTextLine line = lastLayout.lineAt(last.index);
            rest = lastLayout.text().mid(line.textStart(), line.textLength()).trimmed();
        }
        kept << rest;
        auto cut = shape(kept.join(u'\n'), font_, kUnlimited);
        // Re-measured unwrapped; keep the width the block was given.
        return cut;
    }

    void measure()
    {
        height_ = 0;
        boxWidth_ = 0;
        for (int i = from_; i < to_; ++i) {
            height_ += shaped_->lines[i].height;
            boxWidth_ = std::max(boxWidth_, shaped_->lines[i].width);
        }
        boxWidth_ = std::min(boxWidth_, width_);
    }

    BlockPtr slice(int from, int to) const
    {
        auto part = std::make_shared<TextBlock>(*this);
        part->from_ = from;
        part->to_ = to;
        part->fixed_ = true;
        part->measure();
        return part;
    }

    QString content_;
    TextStyle style_;
    TextOptions options_;
    QFont font_;
    qreal width_ = -1;
    qreal height_ = 0;
    qreal boxWidth_ = 0;
    qreal natural_ = -1;
    std::shared_ptr<Shaped> shaped_;
    int from_ = 0;
    int to_ = 0;
    bool fixed_ = false; // a part of a split text keeps its lines
};

} // namespace

QFont documentFont(const TextStyle& style)
{
    ensureDocumentFonts();
    QFont font(QString::fromLatin1(kTextFamily));
    font.setFamilies({QString::fromLatin1(kTextFamily), QString::fromLatin1(kFallbackFamily)});
    // Points on the shaping device (see measureDevice).
    font.setPointSizeF(style.size > 0 ? style.size : 1);
    font.setWeight(style.bold ? QFont::Bold : QFont::Normal);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setKerning(true);
    if (style.letterSpacing != 0) {
        // Qt scales absolute spacing by the device's dots per inch over 96;
        // on the shaping device that alone turns points into device pixels.
        font.setLetterSpacing(QFont::AbsoluteSpacing, style.letterSpacing * 96.0 / 72.0);
    }
    return font;
}

qreal textWidth(const QString& content, const TextStyle& style)
{
    const QFontMetricsF metrics(documentFont(style), measureDevice());
    qreal widest = 0;
    for (const QString& line : printable(content).split(u'\n')) {
        widest = std::max(widest, metrics.horizontalAdvance(line));
    }
    return widest / kShape;
}

BlockPtr text(const QString& content, const TextStyle& style, TextOptions options)
{
    return std::make_shared<TextBlock>(content, style, options);
}

} // namespace tendaro::docs
