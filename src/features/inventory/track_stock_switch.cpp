/*
 * Shows two cards that work like a pair of radio buttons and hands their taps to a callback. A tap
 * alone changes nothing on screen: the callback gets true or false, and the cards move when
 * setValue() is called, which gives them opposite states. Each card keeps the choice itself
 * (m_chosen) apart from how strongly it is drawn (m_level), and the level follows a short
 * animation that is read while painting.
 */
#include "features/inventory/track_stock_switch.h"

#include "core/theme/colors.h"
#include "core/theme/metrics.h"
#include "core/theme/theme.h"
#include "core/widgets/icon_view.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QVariantAnimation>

namespace tendaro::inventory {

using namespace tendaro::ui;

namespace {

constexpr int kCardHeight = 96;
constexpr int kPadding = 12;
constexpr int kIconSize = 24;
constexpr std::chrono::milliseconds kChange{150};

// Mixes each channel, alpha included, in a straight line: t = 0 gives a, t = 1 gives b. Callers
// keep t between 0 and 1, so the channels stay in the range fromRgbF() accepts.
QColor blend(const QColor& a, const QColor& b, qreal t)
{
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
        a.blueF() + (b.blueF() - a.blueF()) * t, a.alphaF() + (b.alphaF() - a.alphaF()) * t);
}

// A button that paints itself and is not checkable. Its state comes only from setChosen() and
// showChosen(), so a click does not alter its look.
class OptionCard : public QAbstractButton
{
public:
    OptionCard(const QString& icon, const QString& title, const QString& subtitle, QWidget* parent)
        : QAbstractButton(parent)
        , m_icon(icon)
        , m_subtitle(subtitle)
    {
        setText(title);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setMinimumHeight(kCardHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        m_fade.setDuration(static_cast<int>(kChange.count()));
        // The animation only asks for a repaint; paintEvent() fetches the current value itself.
        connect(&m_fade, &QVariantAnimation::valueChanged, this, [this] { update(); });
    }

    void setChosen(bool chosen)
    {
        // Setting the same choice again lets a running fade go on instead of restarting it.
        if (chosen == m_chosen) {
            return;
        }
        m_chosen = chosen;
        m_fade.stop();
        // Starts from the level last painted, so a change of mind halfway does not jump: a card at
        // 0.4 on its way up fades from 0.4 back to 0.0.
        m_fade.setStartValue(m_level);
        m_fade.setEndValue(chosen ? 1.0 : 0.0);
        m_fade.start();
        // Covers a fade that is already over when start() returns, as happens with a duration of
        // 0.
        if (m_fade.state() != QAbstractAnimation::Running) {
            m_level = chosen ? 1.0 : 0.0;
        }
    }
    bool chosen() const { return m_chosen; }
    // Without the fade: the look a new switch opens with.
    void showChosen(bool chosen)
    {
        // Stopped first, since paintEvent() would otherwise take the level from the running fade.
        m_fade.stop();
        m_chosen = chosen;
        m_level = chosen ? 1.0 : 0.0;
        update();
    }

    QSize sizeHint() const override { return {220, kCardHeight}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (m_fade.state() == QAbstractAnimation::Running) {
            m_level = m_fade.currentValue().toReal();
        } else {
            // Once the fade has ended the level follows from the choice, so the card cannot rest
            // at a partial value.
            m_level = m_chosen ? 1.0 : 0.0;
        }
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor navy = color::of(color::kNavy);
        // The border grows from 1 to 2 pixels. Moving the rectangle in by half the pen width keeps
        // the whole stroke inside the widget.
        const qreal borderWidth = 1.0 + m_level;
        painter.setPen(QPen(blend(color::of(color::kFieldBorder), navy, m_level), borderWidth));
        painter.setBrush(blend(color::of(color::kWhite), color::of(color::kNavyTint), m_level));
        painter.drawRoundedRect(
            QRectF(rect()).adjusted(borderWidth / 2, borderWidth / 2, -borderWidth / 2, -borderWidth / 2),
            radius::kCard, radius::kCard);
        const QRectF iconRect(kPadding, kPadding, kIconSize, kIconSize);
        paintIcon(painter, iconRect, m_icon, kIconSize, navy);
        // Radio mark at the right, filled on the chosen card.
        const QRectF radio(width() - kPadding - 18, kPadding + 3, 18, 18);
        // The mark depends on m_chosen and not on m_level, so it switches at once while border and
        // background still fade.
        painter.setPen(QPen(m_chosen ? navy : color::of(color::kFaintInk), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(radio.adjusted(1, 1, -1, -1));
        if (m_chosen) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(navy);
            // Taking 5 pixels off each side of the 18 pixel square leaves a dot 8 pixels wide.
            painter.drawEllipse(radio.adjusted(5, 5, -5, -5));
        }
        const qreal textTop = iconRect.bottom() + 8;
        const qreal textWidth = width() - 2 * kPadding;
        painter.setFont(styleFont(TextStyle::BodyStrong));
        painter.setPen(color::of(color::kInk));
        const QRectF titleRect(kPadding, textTop, textWidth, painter.fontMetrics().height());
        painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter, text());
        painter.setFont(styleFont(TextStyle::Caption));
        painter.setPen(color::of(color::kMutedInk));
        painter.drawText(
            QRectF(kPadding, titleRect.bottom() + 2, textWidth, height() - titleRect.bottom() - 4),
            Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, m_subtitle);
    }

private:
    QString m_icon;
    QString m_subtitle;
    bool m_chosen = false;
    qreal m_level = 0.0;
    QVariantAnimation m_fade;
};

} // namespace

TrackStockSwitch::TrackStockSwitch(bool value, std::function<void(bool)> onChanged, QWidget* parent)
    : QWidget(parent)
    , m_value(value)
    , m_onChanged(std::move(onChanged))
{
    auto* tracked = new OptionCard(QStringLiteral("inventory"), QStringLiteral("Ina idadi"),
        QStringLiteral("Stock inahesabiwa na kupungua ukiuza"), this);
    auto* dish = new OptionCard(QStringLiteral("restaurant"), QStringLiteral("Sahani / chakula"),
        QStringLiteral("Hakuna idadi — unaweka Ipo au Imeisha"), this);
    tracked->setObjectName(QStringLiteral("trackStockCard"));
    dish->setObjectName(QStringLiteral("dishCard"));
    m_tracked = tracked;
    m_dish = dish;
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(tracked, 1);
    layout->addWidget(dish, 1);
    // Taps report the card's value, also when it is the one already chosen.
    connect(tracked, &QAbstractButton::clicked, this, [this] {
        // Calling an empty std::function would throw, so a switch without a callback ignores taps.
        if (m_onChanged) {
            m_onChanged(true);
        }
    });
    connect(dish, &QAbstractButton::clicked, this, [this] {
        if (m_onChanged) {
            m_onChanged(false);
        }
    });
    tracked->showChosen(value);
    dish->showChosen(!value);
}

// Does not call m_onChanged, so the callback may call this without starting a loop.
void TrackStockSwitch::setValue(bool value)
{
    m_value = value;
    // OptionCard is local to this .cpp, so the header holds the cards as QAbstractButton. The cast
    // is valid because the constructor stores nothing else there.
    static_cast<OptionCard*>(m_tracked)->setChosen(value);
    static_cast<OptionCard*>(m_dish)->setChosen(!value);
}

} // namespace tendaro::inventory
