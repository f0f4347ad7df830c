/*
 * Draws one selectable row of a choice sheet by hand and builds the sheet's title label. The base
 * button supplies clicks, keyboard focus and the text; paintEvent lays out icon, text and check
 * mark from the current width.
 */
#include "features/inventory/option_list.h"

#include "core/theme/colors.h"
#include "core/theme/theme.h"
#include "core/widgets/icon_view.h"

#include <QLabel>
#include <QPainter>

namespace tendaro::inventory {

using namespace tendaro::ui;

namespace {
constexpr int kEntryHeight = 48;
constexpr int kPadding = 8;
constexpr int kIcon = 20;
} // namespace

OptionEntry::OptionEntry(const QString& icon, const QString& text, bool current, QWidget* parent)
    : QAbstractButton(parent)
    , m_icon(icon)
    , m_current(current)
{
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumHeight(kEntryHeight);
}

QSize OptionEntry::sizeHint() const
{
    return {280, kEntryHeight};
}

void OptionEntry::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (underMouse() || hasFocus() || m_current) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color::of(color::kNavyTint));
        painter.drawRoundedRect(QRectF(rect()), 8, 8);
    }
    const QColor navy = color::of(color::kNavy);
    const QRectF iconRect(kPadding, 0, kIcon, height());
    paintIcon(painter, iconRect, m_icon, kIcon, m_current ? navy : color::of(color::kMutedInk));
    // Worked out even when no check is drawn, because the text ends before it: entries elide at
    // the same place whether current or not.
    const QRectF checkRect(width() - kPadding - kIcon, 0, kIcon, height());
    if (m_current) {
        paintIcon(painter, checkRect, QStringLiteral("check"), kIcon, navy);
    }
    painter.setFont(styleFont(m_current ? TextStyle::BodyStrong : TextStyle::Body));
    painter.setPen(m_current ? navy : color::of(color::kInk));
    // The 20 is the 12 px gap after the icon plus 8 px before the check. At width 280 the icon
    // ends at 28 and the check starts at 252, so the text runs from 40 to 244.
    const QRectF textRect(iconRect.right() + 12, 0, checkRect.left() - iconRect.right() - 20, height());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
        painter.fontMetrics().elidedText(text(), Qt::ElideRight, static_cast<int>(textRect.width())));
}

QWidget* makeSheetTitle(const QString& text)
{
    auto* label = new QLabel(text);
    // Plain text keeps a title that contains markup characters from being read as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setFont(styleFont(TextStyle::Title));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color::of(color::kNavy));
    label->setPalette(palette);
    return label;
}

} // namespace tendaro::inventory
