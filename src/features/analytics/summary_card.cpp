/*
 * Lays out one figure card as a vertical stack of icon, amount and caption. The constructor does
 * all the styling; afterwards setValue() replaces the amount, while value() and label() read their
 * text back from the labels, so no second copy can drift.
 */
#include "features/analytics/summary_card.h"

#include "core/theme/colors.h"
#include "core/theme/fonts.h"
#include "core/theme/metrics.h"
#include "core/widgets/fitted_text.h"
#include "core/widgets/labels.h"

#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QVBoxLayout>

namespace tendaro::analytics {

using namespace tendaro::ui;

namespace {
constexpr int kIconSize = 20;
constexpr qreal kValueSize = 14;
constexpr qreal kLabelSize = 11.5;
constexpr int kShadowBlur = 10;
constexpr int kShadowAlpha = 20;
} // namespace

SummaryCard::SummaryCard(
    const QString& label, const QString& value, const QString& icon, QRgb colour, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("summaryCard"));
    // A plain QWidget subclass does not paint a stylesheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground, true);
    // The id selector keeps the background and radius on the card itself, off its child labels.
    setStyleSheet(QStringLiteral("#summaryCard { background: %1; border-radius: %2px; }")
                      .arg(color::css(color::kWhite))
                      .arg(radius::kCard - 2));
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(kShadowBlur);
    shadow->setOffset(0, 2);
    shadow->setColor(color::of(color::kBlack, kShadowAlpha));
    setGraphicsEffect(shadow);
    // Ignored drops the width hint, so a long amount cannot push its card wider than its
    // neighbours; the height stays at the layout's hint.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(4);
    auto* iconLabel = new QLabel(this);
    iconLabel->setPixmap(iconPixmap(icon, kIconSize, color::of(colour)));
    layout->addWidget(iconLabel);
    // One line: a large amount is cut at its end, never broken over two.
    m_value = amountLabel(value, kValueSize, QFont::Bold, colour, this);
    m_value->setObjectName(QStringLiteral("summaryValue"));
    layout->addWidget(m_value);
    m_label = textLabel(label, kLabelSize, QFont::Medium, color::kMutedInk, this);
    m_label->setObjectName(QStringLiteral("summaryLabel"));
    layout->addWidget(m_label);
}

void SummaryCard::setValue(const QString& value)
{
    m_value->setText(value);
}

QString SummaryCard::value() const
{
    return m_value->text();
}

QString SummaryCard::label() const
{
    return m_label->text();
}

} // namespace tendaro::analytics
