#include "core/widgets/labels.h"

#include "core/theme/colors.h"
#include "core/theme/theme.h"

#include <QLabel>
#include <QPalette>

namespace tendaro::ui {

QLabel* textLabel(const QString& text, qreal pixelSize, QFont::Weight weight, QRgb ink, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(styleFont(pixelSize, weight));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color::of(ink));
    label->setPalette(palette);
    return label;
}

} // namespace tendaro::ui
