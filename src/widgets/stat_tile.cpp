/*
 * Stacks two labels in a column and paints a rounded, faintly tinted background behind them.
 * setValue() carries text and colour together: the constructor ends with it, and later changes go
 * the same way. The colour it stores is the one paintEvent() tints, so figure and background stay
 * in step.
 */
#include "widgets/stat_tile.h"

#include "core/theme/colors.h"
#include "core/theme/theme.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace tendaro::ui {

namespace {
constexpr int kTintAlpha = 18; // 7 % of 255
constexpr int kRadius = 12;
} // namespace

StatTile::StatTile(const QString& label, const QString& value, const QColor& color, QWidget* parent)
    : QWidget(parent)
    , m_label(new QLabel(label, this))
    , m_value(new QLabel(value, this))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(4);
    // As plain text, a label or value such as "<b>5</b>" shows its characters instead of being
    // read as markup.
    m_label->setTextFormat(Qt::PlainText);
    m_value->setTextFormat(Qt::PlainText);
    m_label->setObjectName(QStringLiteral("statLabel"));
    m_label->setFont(styleFont(12, QFont::Normal));
    QPalette grey = m_label->palette();
    grey.setColor(QPalette::WindowText, color::of(color::kMutedInk));
    m_label->setPalette(grey);
    m_value->setObjectName(QStringLiteral("statValue"));
    m_value->setFont(styleFont(15, QFont::Bold));
    m_value->setWordWrap(true);
    column->addWidget(m_label);
    column->addWidget(m_value);
    setValue(value, color);
}

void StatTile::setValue(const QString& value, const QColor& color)
{
    m_color = color;
    m_value->setText(value);
    QPalette palette = m_value->palette();
    palette.setColor(QPalette::WindowText, color);
    m_value->setPalette(palette);
    // The label repaints itself for its new text and palette, but the tint is painted by the tile,
    // which needs its own update.
    update();
}

QString StatTile::label() const
{
    return m_label->text();
}

QString StatTile::value() const
{
    return m_value->text();
}

void StatTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // The alpha goes on a copy, so color() still returns the colour as it was given.
    QColor tint = m_color;
    tint.setAlpha(kTintAlpha);
    painter.setBrush(tint);
    painter.drawRoundedRect(QRectF(rect()), kRadius, kRadius);
}

} // namespace tendaro::ui
