// Text that keeps to its room: amounts on one line, whole or cut at their
// end with "…" (never at their start, never over two lines), and wrapping
// text that breaks a word anywhere when the word alone is longer than the
// line (a name typed without spaces).
#pragma once

#include "core/widgets/labels.h"

#include <QFont>
#include <QFontMetrics>
#include <QRgb>
#include <QString>

class QPainter;
class QRect;
class QWidget;

namespace tendaro::ui {

// `text` whole when it fits `width`, else as much of its start as fits,
// ending in "…".
QString fittedText(const QFontMetrics& metrics, const QString& text, int width);

// Draws `text` in `box` on one line with the painter's font and `alignment`,
// cut at its end with "…" where it is wider than the box. The shown text.
QString drawFittedText(QPainter& painter, const QRect& box, int alignment, const QString& text);

// A one-line label for an amount ("1,234,567 TZS"): it asks for the width of
// its whole text, takes less when the layout has no more (down to the "…"),
// and then shows the start of the text ending in "…". `text()` stays whole.
class AmountLabel : public ElidedLabel
{
    Q_OBJECT

public:
    explicit AmountLabel(const QString& text = QString(), QWidget* parent = nullptr);

    QSize sizeHint() const override;
};

// `textLabel` for an amount: an `AmountLabel` in the kit's type.
AmountLabel* amountLabel(
    const QString& text, qreal pixelSize, QFont::Weight weight, QRgb ink, QWidget* parent = nullptr);

// The height of `text` wrapped in `width` with `font`: at word boundaries,
// and inside a word only where the word alone is longer than the line.
int wrappedTextHeight(const QFont& font, const QString& text, int width);

// Draws `text` wrapped that way in `box` with the painter's font; each line
// placed by the horizontal part of `alignment`, the block by its vertical part.
void drawWrappedText(QPainter& painter, const QRect& box, int alignment, const QString& text);

// A plain-text label that wraps its words, and breaks a word only when the
// word alone is longer than its width: a 300-letter name never makes it
// wider than its dialog or sheet.
class WrapLabel : public QLabel
{
    Q_OBJECT

public:
    explicit WrapLabel(const QString& text = QString(), QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    // The text of each line as laid out at the label's width.
    QStringList shownLines() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// `textLabel` for text that wraps: a `WrapLabel` in the kit's type.
WrapLabel* wrapLabel(
    const QString& text, qreal pixelSize, QFont::Weight weight, QRgb ink, QWidget* parent = nullptr);

} // namespace tendaro::ui
