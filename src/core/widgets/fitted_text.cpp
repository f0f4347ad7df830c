/*
 * Measures, wraps and draws text that must stay inside a given width, either cut on one line or
 * broken over several. All wrapping goes through wrap(): the height measure, the drawing and
 * WrapLabel's hints use it, so with the same font and width the measured height is the height
 * painted. WrapLabel therefore paints through drawWrappedText and not through QLabel. No layout is
 * kept; each measure or paint makes it anew from the current font, text and width.
 */
#include "core/widgets/fitted_text.h"

#include "core/theme/colors.h"
#include "core/theme/theme.h"

#include <QPainter>
#include <QStyle>
#include <QTextLayout>
#include <QtMath>

#include <algorithm>
#include <memory>
#include <vector>

namespace tendaro::ui {

namespace {

// About the widest a wrapping label asks to be before it wraps.
constexpr int kHintCharacters = 80;
// About the narrowest it lets a layout make it.
constexpr int kMinimumCharacters = 10;

void paintIn(QLabel* label, QRgb ink, qreal pixelSize, QFont::Weight weight)
{
    label->setFont(styleFont(pixelSize, weight));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color::of(ink));
    label->setPalette(palette);
}

// One laid-out paragraph per line of the text.
struct Wrapped
{
    // QTextLayout can be neither copied nor moved, so the vector holds pointers; this also lets a
    // Wrapped be returned by value.
    std::vector<std::unique_ptr<QTextLayout>> paragraphs;
    qreal height = 0;
    qreal width = 0; // the widest line
};

Wrapped wrap(const QFont& font, const QString& text, qreal width, QTextOption::WrapMode mode)
{
    Wrapped out;
    QTextOption option;
    option.setWrapMode(mode);
    // QTextLayout does not break a line at '\n', hence one layout per paragraph. An empty
    // paragraph still yields one line, so blank lines keep their height.
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        auto layout = std::make_unique<QTextLayout>(paragraph, font);
        layout->setTextOption(option);
        layout->beginLayout();
        for (;;) {
            QTextLine line = layout->createLine();
            if (!line.isValid()) {
                break;
            }
            // Zero or negative room counts as one pixel, so callers may pass the width of a
            // collapsed box.
            line.setLineWidth(std::max<qreal>(1, width));
            line.setPosition(QPointF(0, out.height));
            out.height += line.height();
            out.width = std::max(out.width, line.naturalTextWidth());
        }
        layout->endLayout();
        out.paragraphs.push_back(std::move(layout));
    }
    return out;
}

Wrapped wrapAnywhere(const QFont& font, const QString& text, qreal width)
{
    return wrap(font, text, width, QTextOption::WrapAtWordBoundaryOrAnywhere);
}

qreal horizontalOffset(int alignment, qreal room, qreal used)
{
    if (alignment & Qt::AlignRight) {
        return room - used;
    }
    if (alignment & Qt::AlignHCenter) {
        return (room - used) / 2;
    }
    return 0;
}

// A block taller than its room gives a negative offset: 140 in 100, centred, starts at -20 and
// spills evenly over both edges. Top alignment spills at the bottom alone.
qreal verticalOffset(int alignment, qreal room, qreal used)
{
    if (alignment & Qt::AlignBottom) {
        return room - used;
    }
    if (alignment & Qt::AlignVCenter) {
        return (room - used) / 2;
    }
    return 0;
}

} // namespace

QString fittedText(const QFontMetrics& metrics, const QString& text, int width)
{
    if (metrics.horizontalAdvance(text) <= width) {
        return text;
    }
    return metrics.elidedText(text, Qt::ElideRight, std::max(0, width));
}

QString drawFittedText(QPainter& painter, const QRect& box, int alignment, const QString& text)
{
    const QString shown = fittedText(painter.fontMetrics(), text, box.width());
    // TextSingleLine keeps a line break inside the text from starting a second line.
    painter.drawText(box, alignment | Qt::TextSingleLine, shown);
    return shown;
}

AmountLabel::AmountLabel(const QString& text, QWidget* parent)
    : ElidedLabel(text, parent)
{ }

QSize AmountLabel::sizeHint() const
{
    // The whole amount when there is room; ElidedLabel would ask for a name's width.
    return QLabel::sizeHint();
}

AmountLabel* amountLabel(
    const QString& text, qreal pixelSize, QFont::Weight weight, QRgb ink, QWidget* parent)
{
    auto* label = new AmountLabel(text, parent);
    paintIn(label, ink, pixelSize, weight);
    return label;
}

int wrappedTextHeight(const QFont& font, const QString& text, int width)
{
    // Rounded up, so 37.2 becomes 38 and the last line does not lose a fraction of a pixel.
    return qCeil(wrapAnywhere(font, text, width).height);
}

void drawWrappedText(QPainter& painter, const QRect& box, int alignment, const QString& text)
{
    const Wrapped wrapped = wrapAnywhere(painter.font(), text, box.width());
    const QPointF origin(box.left(), box.top() + verticalOffset(alignment, box.height(), wrapped.height));
    for (const auto& layout : wrapped.paragraphs) {
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            // Each line is shifted by its own width, so lines of one block can start at different
            // x. Their y is already in the line position set by wrap().
            const qreal x = horizontalOffset(alignment, box.width(), line.naturalTextWidth());
            line.draw(&painter, origin + QPointF(x, 0));
        }
    }
}

WrapLabel::WrapLabel(const QString& text, QWidget* parent)
    : QLabel(text, parent)
{
    // wrap() knows nothing of markup, so the label must treat its text as plain as well.
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
}

QSize WrapLabel::sizeHint() const
{
    const QMargins m = contentsMargins();
    const int cap = fontMetrics().averageCharWidth() * kHintCharacters;
    // Lays the text out at the cap and asks for the widest line that results. With an average
    // character of 8 the cap is 640: a 120 wide text asks for 120, a long one for 640 at most.
    // Rounding up keeps that widest line from wrapping again at the hinted width.
    const int natural = qCeil(wrapAnywhere(font(), text(), cap).width);
    const int width = std::min(natural, cap) + m.left() + m.right();
    return QSize(width, heightForWidth(width));
}

QSize WrapLabel::minimumSizeHint() const
{
    // The longest word, but never more than a few words' width: a longer one
    // is broken instead. The height of one line, as a wrapping QLabel has.
    const QMargins m = contentsMargins();
    // A width of 1 with WordWrap breaks at every word boundary but not inside a word, so the
    // widest line is the longest word. With an average character of 8, a word of 45 gives 45 and
    // one of 130 is held to 80.
    const qreal longestWord = wrap(font(), text(), 1, QTextOption::WordWrap).width;
    const int width = std::min(qCeil(longestWord), fontMetrics().averageCharWidth() * kMinimumCharacters);
    return QSize(width + m.left() + m.right(), fontMetrics().height() + m.top() + m.bottom());
}

int WrapLabel::heightForWidth(int width) const
{
    const QMargins m = contentsMargins();
    const int inner = std::max(1, width - m.left() - m.right());
    // Even an empty label is one line high. The margins come off before wrapping and are added
    // back to the height.
    return std::max(fontMetrics().height(), wrappedTextHeight(font(), text(), inner)) + m.top() + m.bottom();
}

QStringList WrapLabel::shownLines() const
{
    QStringList lines;
    // Wraps at the contents width, as paintEvent does, so these lines match the painted ones.
    const Wrapped wrapped = wrapAnywhere(font(), text(), std::max(1, contentsRect().width()));
    for (const auto& layout : wrapped.paragraphs) {
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            lines << layout->text().mid(line.textStart(), line.textLength());
        }
    }
    return lines;
}

void WrapLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    // visualAlignment swaps left and right in a right-to-left layout, since the offset helpers
    // know only physical sides.
    drawWrappedText(painter, contentsRect(), QStyle::visualAlignment(layoutDirection(), alignment()), text());
}

WrapLabel* wrapLabel(const QString& text, qreal pixelSize, QFont::Weight weight, QRgb ink, QWidget* parent)
{
    auto* label = new WrapLabel(text, parent);
    paintIn(label, ink, pixelSize, weight);
    return label;
}

} // namespace tendaro::ui
