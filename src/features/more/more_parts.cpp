/*
 * Builds small widgets for the More layouts from plain values; they keep no link to the state they
 * were made from, so a changed value needs a new widget.
 */
#include "features/more/more_parts.h"

#include "core/insights/business_hints.h"
#include "core/theme/colors.h"
#include "core/widgets/icon_view.h"
#include "core/widgets/labels.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tendaro::more {

using namespace tendaro::ui;

QLabel* sectionLabel(const QString& text)
{
    QLabel* label = textLabel(text.toUpper(), 11, QFont::Bold, color::kFaintInk);
    // font() gives the label's font for reading only, so the spacing is set on a copy that must be
    // put back.
    QFont font = label->font();
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    label->setFont(font);
    label->setObjectName(QStringLiteral("sectionLabel"));
    return label;
}

// Callers have to test the result, since a type that is blank after trimming gives no widget.
QWidget* makeTdrTypeChip(const QString& businessType)
{
    const QString type = businessType.trimmed();
    if (type.isEmpty()) {
        return nullptr;
    }
    auto* chip = new QFrame;
    chip->setObjectName(QStringLiteral("tdrTypeChip"));
    chip->setStyleSheet(QStringLiteral("#tdrTypeChip { background: %1; border-radius: 12px; }")
                            .arg(color::css(color::kAmberTint)));
    auto* layout = new QHBoxLayout(chip);
    layout->setContentsMargins(10, 3, 10, 3);
    layout->setSpacing(4);
    QLabel* text
        = textLabel(tdrTypeEmoji(type) + QLatin1Char(' ') + type, 12, QFont::DemiBold, color::kDarkAmber);
    text->setObjectName(QStringLiteral("tdrTypeText"));
    text->setMinimumWidth(20);
    text->setMaximumWidth(260);
    // Measured with the label's own font, so the cut matches what is drawn. The text is cut to 250
    // px and the label may be 260 px wide, which leaves 10 px to spare.
    const QFontMetrics metrics(text->font());
    text->setText(metrics.elidedText(text->text(), Qt::ElideRight, 250));
    layout->addWidget(text);
    chip->setMaximumHeight(26);
    return chip;
}

// The square takes the tint at alpha 28 of 255, about 11 percent, whatever alpha the tint has. The
// icon keeps the tint's own alpha, so a tint of 0 would draw nothing. Side 40 gives corners of 10
// px and an icon of 20 px.
QWidget* tintedIcon(const QString& icon, QRgb tint, int side)
{
    auto* square = new QFrame;
    square->setObjectName(QStringLiteral("entryIcon"));
    square->setFixedSize(side, side);
    QColor fill = QColor::fromRgba(tint);
    fill.setAlpha(28);
    square->setStyleSheet(
        QStringLiteral("#entryIcon { background: rgba(%1, %2, %3, %4); border-radius: %5px; }")
            .arg(fill.red())
            .arg(fill.green())
            .arg(fill.blue())
            .arg(fill.alpha())
            .arg(side / 4));
    auto* layout = new QVBoxLayout(square);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new IconView(icon, side / 2, QColor::fromRgba(tint)), 0, Qt::AlignCenter);
    return square;
}

} // namespace tendaro::more
