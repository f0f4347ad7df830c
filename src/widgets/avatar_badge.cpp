/*
 * Paints a round avatar with its letter straight from two stored values, the text and a fractional
 * size, without child widgets. The text is chosen beforehand by a free function, so the widget
 * draws whatever it is given. Ring, disc and font scale with the fractional size, while the widget
 * itself takes whole pixels.
 */
#include "widgets/avatar_badge.h"

#include "core/theme/colors.h"
#include "models/name_text.h"

#include <QPainter>
#include <QtMath>

namespace tendaro::ui {

QString avatarLetter(const QString& name, const QString& fallback)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) {
        return fallback;
    }
    return leadingCharacters(trimmed, 1).toUpper();
}

AvatarBadge::AvatarBadge(const QString& letter, qreal size, QWidget* parent)
    : QWidget(parent)
    , m_letter(letter)
    , m_size(size)
{
    // Rounded up so the drawing is not cut off: a size of 40.5 gives a 41 px widget.
    const int side = qCeil(size);
    setFixedSize(side, side);
    setAccessibleName(letter);
}

void AvatarBadge::setLetter(const QString& letter)
{
    if (letter == m_letter) {
        return;
    }
    m_letter = letter;
    setAccessibleName(letter);
    update();
}

QSize AvatarBadge::sizeHint() const
{
    const int side = qCeil(m_size);
    return {side, side};
}

void AvatarBadge::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF square(0, 0, m_size, m_size);

    const qreal ringInset = m_size * 0.07;
    QPen ring(QColor::fromRgba(color::kAvatarRing), 2);
    p.setPen(ring);
    p.setBrush(Qt::NoBrush);
    // The pen straddles the path: keep its 2 px inside the inset square.
    p.drawEllipse(square.adjusted(ringInset + 1, ringInset + 1, -ringInset - 1, -ringInset - 1));

    // At size 100 the ring covers 7 to 9 px from the edge and the disc starts at 16.
    const qreal discInset = m_size * 0.16;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(color::kNavy));
    p.drawEllipse(square.adjusted(discInset, discInset, -discInset, -discInset));

    QFont font = this->font();
    font.setBold(true);
    font.setPixelSize(qMax(1, qRound(m_size * 0.32)));
    p.setFont(font);
    p.setPen(QColor::fromRgba(color::kWhite));
    p.drawText(square, Qt::AlignCenter, m_letter);
}

} // namespace tendaro::ui
