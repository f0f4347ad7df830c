/*
 * Builds labels that show text as typed, and cuts a line that is too wide with an ellipsis at
 * paint time. text() stays whole; shownText() works out the cut from the current contents width,
 * so a resize leaves nothing stale. With word wrap on, ElidedLabel leaves sizes and painting to
 * QLabel.
 */
#include "core/widgets/labels.h"

#include "core/theme/colors.h"
#include "core/theme/theme.h"

#include <QPainter>
#include <QPalette>
#include <QStyle>

namespace tendaro::ui {

namespace {

// About a long name's width: a plain label asks for its whole text.
constexpr int kHintCharacters = 20;

void paintIn(QLabel* label, QRgb ink, qreal pixelSize, QFont::Weight weight)
{
    label->setFont(styleFont(pixelSize, weight));
    QPalette palette = label->palette();
    // Only the text colour changes; the label's other palette colours stay as they were.
    palette.setColor(QPalette::WindowText, color::of(ink));
    label->setPalette(palette);
}

} // namespace

QLabel* textLabel(const QString& text, qreal pixelSize, QFont::Weight weight, QRgb ink, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Shown as given: a user's "<b>" is text, not markup.
    label->setTextFormat(Qt::PlainText);
    paintIn(label, ink, pixelSize, weight);
    return label;
}

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent)
    : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

QString ElidedLabel::shownText() const
{
    if (wordWrap()) {
        return text();
    }
    return fontMetrics().elidedText(text(), Qt::ElideRight, std::max(0, contentsRect().width()));
}

QSize ElidedLabel::sizeHint() const
{
    const QSize whole = QLabel::sizeHint();
    if (wordWrap()) {
        return whole;
    }
    const QMargins m = contentsMargins();
    // With an average character of 7 the cap is 140 plus margins: a text 90 wide asks for 90, one
    // of 300 for 140. A layout with room to spare may still give more.
    const int cap = fontMetrics().averageCharWidth() * kHintCharacters + m.left() + m.right();
    return QSize(std::min(whole.width(), cap), whole.height());
}

QSize ElidedLabel::minimumSizeHint() const
{
    if (wordWrap()) {
        return QLabel::minimumSizeHint();
    }
    // Room for the ellipsis alone; the height of one line.
    const QMargins m = contentsMargins();
    // A QLabel without wrapping takes its whole text as its minimum, which would keep a layout
    // from making it narrow enough to be cut.
    return QSize(fontMetrics().horizontalAdvance(QStringLiteral("\u2026")) + m.left() + m.right(),
        QLabel::minimumSizeHint().height());
}

void ElidedLabel::paintEvent(QPaintEvent* event)
{
    if (wordWrap()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    // Drawn through the style, so a disabled label gets the style's disabled look.
    style()->drawItemText(&painter, contentsRect(), QStyle::visualAlignment(layoutDirection(), alignment()),
        palette(), isEnabled(), shownText(), foregroundRole());
}

ElidedLabel* elidedLabel(
    const QString& text, qreal pixelSize, QFont::Weight weight, QRgb ink, QWidget* parent)
{
    auto* label = new ElidedLabel(text, parent);
    paintIn(label, ink, pixelSize, weight);
    return label;
}

} // namespace tendaro::ui
