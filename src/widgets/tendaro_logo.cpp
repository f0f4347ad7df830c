/*
 * Paints a picture with a two-coloured word mark beside it, and can also build a full logo from
 * one ready picture. sizeHint() and paintEvent() both measure with wordMarkFont(), so the space
 * asked for fits the text drawn. Either picture may fail to load: paintEvent() then draws a
 * rounded square with a letter, and makeFullLogo() falls back to a TendaroLogo sized from the
 * height.
 */
#include "widgets/tendaro_logo.h"

#include "core/theme/assets.h"
#include "core/theme/colors.h"
#include "widgets/image_cache.h"

#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QtMath>

namespace tendaro::ui {

TendaroLogo::TendaroLogo(Spec spec, QWidget* parent)
    : QWidget(parent)
    , m_spec(spec)
    , m_picture(ImageCache::instance().file(assetPath(QStringLiteral("assets/logo.png"))))
{
    setObjectName(QStringLiteral("tendaroLogo"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QFont TendaroLogo::wordMarkFont() const
{
    QFont f = font();
    // QFont takes only whole pixel sizes above zero, so the size is rounded and kept at 1 or more.
    f.setPixelSize(std::max(1, qRound(m_spec.textSize)));
    f.setWeight(QFont::Bold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    return f;
}

QSize TendaroLogo::sizeHint() const
{
    const QFontMetricsF metrics(wordMarkFont());
    const QString text = QString::fromLatin1(kWordMarkLead) + QString::fromLatin1(kWordMarkTail);
    const qreal width = m_spec.pictureSize + m_spec.gap + metrics.horizontalAdvance(text);
    const qreal height = std::max(m_spec.pictureSize, m_spec.textSize);
    // Rounding up keeps a part of a pixel from being cut off: 123.3 asks for 124.
    return QSize(qCeil(width), qCeil(height));
}

void TendaroLogo::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const qreal side = m_spec.pictureSize;
    const QRectF picture(0, (height() - side) / 2, side, side);
    if (!m_picture.isNull()) {
        // A picture of 200 x 100 in a 32-pixel square becomes 32 x 16 and, centred, leaves 8
        // pixels free above and below.
        const QSizeF fitted = QSizeF(m_picture.size()).scaled(picture.size(), Qt::KeepAspectRatio);
        painter.drawImage(
            QRectF(picture.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted), m_picture);
    } else {
        // Drawn stand-in until the logo picture is installed.
        painter.setPen(Qt::NoPen);
        // Square and letter swap their two colours on a dark ground, so the square stands out from
        // it and the letter from the square.
        painter.setBrush(color::of(m_spec.onDark ? color::kAmber : color::kNavy));
        painter.drawRoundedRect(picture, side * 0.24, side * 0.24);
        QFont mark = font();
        mark.setPixelSize(std::max(1, qRound(side * 0.62)));
        mark.setWeight(QFont::Black);
        painter.setFont(mark);
        painter.setPen(color::of(m_spec.onDark ? color::kNavy : color::kAmber));
        painter.drawText(picture, Qt::AlignCenter, QStringLiteral("T"));
    }
    const QFont f = wordMarkFont();
    const QFontMetricsF metrics(f);
    painter.setFont(f);
    const QString lead = QString::fromLatin1(kWordMarkLead);
    const QString tail = QString::fromLatin1(kWordMarkTail);
    // Line height 1: the text box is exactly the text size, centred on the row.
    const qreal baseline = height() / 2.0 + (metrics.ascent() - metrics.descent()) / 2.0;
    qreal x = side + m_spec.gap;
    painter.setPen(color::of(m_spec.onDark ? color::kWhite : color::kNavy));
    painter.drawText(QPointF(x, baseline), lead);
    // The tail starts where the measured lead ends, letter spacing included, so the two colours
    // read as one word.
    x += metrics.horizontalAdvance(lead);
    painter.setPen(color::of(color::kAmber));
    painter.drawText(QPointF(x, baseline), tail);
}

// The result is a QLabel or a TendaroLogo depending on the file, so callers get a plain QWidget.
QWidget* makeFullLogo(int height, QWidget* parent)
{
    const QPixmap picture(assetPath(QStringLiteral("assets/logo_full.png")));
    // The fallback keeps the proportions at other heights: 57 pixels give type of 57 * 20 / 38 =
    // 30 and a picture of 53.
    if (picture.isNull()) {
        // The side bar's proportions: 20-pt type at 38 px.
        return new TendaroLogo(
            {.textSize = height * 20.0 / 38.0, .pictureSize = height - 4.0, .gap = 10}, parent);
    }
    auto* logo = new QLabel(parent);
    logo->setObjectName(QStringLiteral("fullLogo"));
    const qreal ratio = logo->devicePixelRatioF();
    // Scaled in device pixels, then marked with the ratio: a height of 38 at ratio 2 makes 76 rows
    // that still take up 38, so the logo stays sharp.
    QPixmap scaled = picture.scaledToHeight(qRound(height * ratio), Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(ratio);
    logo->setPixmap(scaled);
    logo->setFixedHeight(height);
    return logo;
}

} // namespace tendaro::ui
