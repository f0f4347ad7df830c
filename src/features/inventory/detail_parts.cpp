/*
 * Builds small shared widgets for detail screens: a painted card, a heading, a label-and-value row
 * and a divider. infoRow() and rowValue() work as a pair, the first tagging its value label with a
 * property and the second finding it by that tag.
 */
#include "features/inventory/detail_parts.h"

#include "core/documents/text_format.h"
#include "core/theme/colors.h"
#include "core/theme/metrics.h"
#include "core/widgets/labels.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVariant>

namespace tendaro::inventory {

using namespace tendaro::ui;

QString tzsText(qint64 amount)
{
    return docs::groupThousands(amount) + QStringLiteral(" TZS");
}

DetailCard::DetailCard(QWidget* parent)
    : QWidget(parent)
    , m_fill(color::kWhite)
    , m_border(color::kDivider)
{ }

void DetailCard::setColors(QRgb fill, QRgb border)
{
    m_fill = fill;
    m_border = border;
    update();
}

void DetailCard::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color::of(m_border), 1));
    painter.setBrush(color::of(m_fill));
    // The half pixel inset centres the 1 pixel pen inside the widget, so the outline is not cut at
    // the edges.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius::kCard, radius::kCard);
}

QLabel* sectionHeading(const QString& text, QWidget* parent)
{
    return textLabel(text, 16, QFont::Bold, color::kNavy, parent);
}

InfoRowStyle defaultRowStyle()
{
    // Only the ink is named; italic and weight keep the defaults of the struct.
    return InfoRowStyle{.valueInk = color::kNavy};
}

QWidget* infoRow(const QString& label, const QString& value, InfoRowStyle style, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(12);
    layout->addWidget(textLabel(label, 13, QFont::Normal, color::kMutedInk), 0);
    // Values are names too (the category): cut with "…", never wider than the row.
    QLabel* valueLabel = elidedLabel(value, 13.5, style.valueWeight, style.valueInk);
    if (style.italic) {
        QFont font = valueLabel->font();
        font.setItalic(true);
        valueLabel->setFont(font);
    }
    valueLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    valueLabel->setProperty("rowLabel", label);
    // The value takes all the spare width, the label only what it needs, so right alignment puts
    // the values at the row's edge.
    layout->addWidget(valueLabel, 1);
    return row;
}

QLabel* rowValue(const QWidget* container, const QString& label)
{
    // Searches nested children too and returns the first match, so labels should be unique within
    // the container.
    for (QLabel* l : container->findChildren<QLabel*>()) {
        if (l->property("rowLabel").toString() == label) {
            return l;
        }
    }
    return nullptr;
}

QWidget* divider(QWidget* parent)
{
    auto* line = new QWidget(parent);
    line->setFixedHeight(1);
    // A plain child widget does not paint its own background; without this the palette colour
    // below would not show.
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, color::of(color::kDivider));
    line->setPalette(palette);
    return line;
}

} // namespace tendaro::inventory
