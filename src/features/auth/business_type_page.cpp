/*
 * Shows the business types as a scrolling list of tiles and lets the owner pick one before the PIN
 * step. A tap, or a call from code, goes through select, which records the index; refresh then
 * derives the tile checks, the bottom strip and the button from that one value. The button pushes
 * the PIN page with the details this page was given and the stored name of the chosen type. One
 * animated number, shared by pointer, drives the entrance of all tiles, and each tile works out
 * its own delay from its index.
 */
#include "features/auth/business_type_page.h"

#include "core/theme/colors.h"
#include "core/widgets/animation.h"
#include "core/widgets/buttons.h"
#include "core/widgets/icon_view.h"
#include "core/widgets/navigator.h"
#include "features/auth/create_pin_page.h"
#include "features/auth/registration_parts.h"

#include <QAbstractButton>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace tendaro::auth {

using namespace ui;

namespace {

constexpr int kTileHeight = 72;
constexpr int kEntranceMs = 500;
constexpr qreal kStagger = 0.03;
constexpr qreal kRise = 20;

QColor tint(QRgb accent, int alpha)
{
    QColor c = QColor::fromRgba(accent);
    c.setAlpha(alpha);
    return c;
}

// One tile: emoji box, name and description, check box. Paints its own
// entrance (fade and rise) from the page's shared progress.
class TypeTile : public QAbstractButton
{
public:
    // entrance is not owned: the tile reads through the pointer on each paint, so the number must
    // stay valid as long as the tile can be painted.
    TypeTile(const TdrTypeRecord& type, int index, const qreal* entrance, QWidget* parent)
        : QAbstractButton(parent)
        , m_type(type)
        , m_index(index)
        , m_entrance(entrance)
    {
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setObjectName(QStringLiteral("typeTile%1").arg(index + 1));
        setText(type.storedName());
        setFixedHeight(kTileHeight);
        m_look = new AnimatedValue(0, this);
        connect(m_look, &AnimatedValue::changed, this, [this] { update(); });
        // Bound to toggled rather than clicked, so a check set by the page's refresh animates as
        // well as one from a tap.
        connect(this, &QAbstractButton::toggled, this,
            [this](bool on) { m_look->animateTo(on ? 1.0 : 0.0, std::chrono::milliseconds(200)); });
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // Every tile ends fully shown: the stagger only delays its start.
        const qreal span = 1.0 - kStagger * 18;
        // With a step of 0.03, span is 1 - 0.54 = 0.46: index 0 runs from 0 to 0.46 of the shared
        // progress and index 18, the last of 19 tiles, from 0.54 to 1. The 18 must follow the
        // length of the list: an index 19 would start at 0.57 and stop at 0.43 / 0.46, short of
        // fully shown.
        const qreal raw = std::clamp((*m_entrance - kStagger * m_index) / span, 0.0, 1.0);
        const qreal shown = QEasingCurve(QEasingCurve::OutCubic).valueForProgress(raw);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setOpacity(shown);
        // At raw 0.5 the curve gives 0.875, so the tile is drawn at 87.5 percent opacity and 2.5
        // pixels below its place. Only the painting moves; the widget's geometry and click area
        // stay put.
        p.translate(0, (1 - shown) * kRise);
        const qreal on = m_look->value();
        // The inset of 1 leaves room for the outer half of the border, which grows from 1 to 2
        // pixels as the tile is checked.
        const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
        QPainterPath shape;
        shape.addRoundedRect(r, 14, 14);
        p.fillPath(shape, Qt::white);
        p.fillPath(shape, tint(m_type.accent, qRound(18 * on)));
        // The tint and the border width follow the animation smoothly, but the border colour, the
        // name colour and the check box flip at its midpoint.
        p.setPen(QPen(on > 0.5 ? QColor::fromRgba(m_type.accent) : color::of(color::kDivider), 1 + on));
        p.drawRoundedRect(r, 14, 14);

        // Emoji box.
        const QRectF box(14, (height() - 44) / 2.0, 44, 44);
        p.setPen(Qt::NoPen);
        p.setBrush(tint(m_type.accent, 26));
        p.drawRoundedRect(box, 12, 12);
        QFont emojiFont = font();
        emojiFont.setPixelSize(22);
        p.setFont(emojiFont);
        p.setPen(Qt::black);
        p.drawText(box, Qt::AlignCenter, m_type.emoji);

        // Name and description.
        const qreal textLeft = box.right() + 14;
        const qreal textRight = width() - 52;
        QFont nameFont = font();
        nameFont.setPixelSize(15);
        nameFont.setWeight(QFont::Bold);
        p.setFont(nameFont);
        p.setPen(on > 0.5 ? QColor::fromRgba(m_type.accent) : color::of(color::kInk));
        const QRectF nameRect(textLeft, 14, textRight - textLeft, 22);
        p.drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetrics(nameFont).elidedText(m_type.storedName(), Qt::ElideRight, qRound(nameRect.width())));
        QFont descFont = font();
        descFont.setPixelSize(12);
        p.setFont(descFont);
        p.setPen(color::of(color::kMutedInk));
        const QRectF descRect(textLeft, 38, textRight - textLeft, 20);
        p.drawText(descRect, Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetrics(descFont).elidedText(m_type.description, Qt::ElideRight, qRound(descRect.width())));

        // Check box.
        const QRectF check(width() - 40, (height() - 24) / 2.0, 24, 24);
        if (on > 0.5) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor::fromRgba(m_type.accent));
            p.drawRoundedRect(check, 7, 7);
            paintIcon(p, check, QStringLiteral("check"), 18, Qt::white);
        } else {
            p.setPen(QPen(color::of(color::kFieldBorder), 1.5));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(check.adjusted(1, 1, -1, -1), 7, 7);
        }
    }

private:
    TdrTypeRecord m_type;
    int m_index;
    const qreal* m_entrance;
    AnimatedValue* m_look;
};

} // namespace

// Builds the page top to bottom: step row, title, scrolling tiles and a bottom panel that stays
// outside the scroll area. refresh runs once the widgets it touches exist, and the entrance starts
// last.
BusinessTypePage::BusinessTypePage(const ScreenContext& context, RegistrationDetails details, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , m_details(std::move(details))
{
    setObjectName(QStringLiteral("BusinessTypePage"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, color::of(color::kPageBackground));
    setPalette(pal);

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeStepRow(2, [this] { closeRoute(this); }));

    auto* header = makeTitleBlock(QStringLiteral("storefront"), QStringLiteral("Aina ya Biashara Yako"),
        QStringLiteral("Hatua 2 ya 3 — Chagua aina inayofanana na biashara yako"));
    header->setContentsMargins(20, 0, 20, 12);
    column->addWidget(header);

    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* list = new QWidget;
    list->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    auto* listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(20, 4, 20, 12);
    listLayout->setSpacing(10);

    auto* entrance = new QVariantAnimation(this);
    entrance->setStartValue(0.0);
    entrance->setEndValue(1.0);
    entrance->setDuration(kEntranceMs);
    // On the heap because the animation's handler and the tiles use it after this constructor has
    // returned; released when the page is destroyed.
    auto* progress = new qreal(0);
    connect(this, &QObject::destroyed, [progress] { delete progress; });
    connect(entrance, &QVariantAnimation::valueChanged, list, [progress, list](const QVariant& v) {
        *progress = v.toReal();
        // The number sends no signal of its own, so the tiles are told to repaint here. With list
        // as the context, the handler is dropped once list is gone.
        for (QWidget* tile : list->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            tile->update();
        }
    });
    const auto& types = tdrTypes();
    for (int i = 0; i < static_cast<int>(types.size()); ++i) {
        auto* tile = new TypeTile(types[static_cast<std::size_t>(i)], i, progress, list);
        // i is captured by value and is the tile's place both in m_tiles and in tdrTypes(); the
        // two must keep the same order.
        connect(tile, &QAbstractButton::clicked, this, [this, i] { select(i); });
        m_tiles.append(tile);
        listLayout->addWidget(tile);
    }
    listLayout->addStretch(1);
    scroll->setWidget(list);
    column->addWidget(scroll, 1);

    // Bottom panel: the chosen type and the button.
    auto* panel = new QWidget;
    panel->setObjectName(QStringLiteral("bottomPanel"));
    panel->setStyleSheet(QStringLiteral("#bottomPanel { background: %1; border-top: 1px solid %2; }")
                             .arg(color::css(color::kWhite), color::css(color::kDivider)));
    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(20, 12, 20, 16);
    panelLayout->setSpacing(10);
    m_strip = new QWidget;
    m_strip->setObjectName(QStringLiteral("selectionStrip"));
    auto* stripLayout = new QHBoxLayout(m_strip);
    stripLayout->setContentsMargins(12, 8, 12, 8);
    m_stripText = makeText({}, 14, QFont::DemiBold, color::kNavy);
    m_stripText->setObjectName(QStringLiteral("selectionText"));
    stripLayout->addWidget(m_stripText, 1);
    stripLayout->addWidget(new IconView(QStringLiteral("check_circle"), 20, color::of(color::kNavy)));
    m_strip->hide();
    panelLayout->addWidget(m_strip);
    m_next = makeButton(QStringLiteral("Endelea"), ButtonVariant::Filled, QStringLiteral("arrow_forward"));
    // Puts the icon on the far side of the label, after the text.
    m_next->setLayoutDirection(Qt::RightToLeft);
    // Kept before the first refresh, which replaces the icon with an empty one while nothing is
    // chosen.
    m_arrow = m_next->icon();
    m_next->setObjectName(QStringLiteral("nextButton"));
    m_next->setMinimumHeight(52);
    connect(m_next, &QPushButton::clicked, this, [this] { _onNext(); });
    panelLayout->addWidget(m_next);
    column->addWidget(panel);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(wrapInAuthBody(content, BodyOptions{}));

    refresh();
    entrance->start();
}

void BusinessTypePage::select(int index)
{
    if (index < 0 || index >= m_tiles.size()) {
        return;
    }
    m_selected = index;
    refresh();
}

QString BusinessTypePage::selectedType() const
{
    return m_selected ? tdrTypes()[static_cast<std::size_t>(*m_selected)].storedName() : QString();
}

void BusinessTypePage::refresh()
{
    for (int i = 0; i < m_tiles.size(); ++i) {
        // A click flips a checkable button before clicked arrives, so a second tap on the chosen
        // tile has already unchecked it; this sets it back. An empty m_selected equals no index,
        // which leaves all tiles unchecked.
        m_tiles[i]->setChecked(m_selected == i);
    }
    if (!m_selected) {
        m_strip->hide();
        m_next->setText(QStringLiteral("Chagua Aina ya Biashara"));
        m_next->setIcon(QIcon());
        m_next->setEnabled(false);
        return;
    }
    const TdrTypeRecord& type = tdrTypes()[static_cast<std::size_t>(*m_selected)];
    // HexArgb keeps the alpha in the colour string; the default form would drop it and give a
    // solid strip.
    m_strip->setStyleSheet(QStringLiteral("#selectionStrip { background: %1; border-radius: 10px; }")
                               .arg(tint(type.accent, 28).name(QColor::HexArgb)));
    m_stripText->setText(type.emoji + QStringLiteral("  ") + type.storedName());
    QPalette pal = m_stripText->palette();
    pal.setColor(QPalette::WindowText, QColor::fromRgba(type.accent));
    m_stripText->setPalette(pal);
    m_strip->show();
    m_next->setText(QStringLiteral("Endelea"));
    m_next->setIcon(m_arrow);
    m_next->setEnabled(true);
}

void BusinessTypePage::_onNext()
{
    if (!m_selected) {
        return;
    }
    Navigator* navigator = Navigator::of(this);
    // Checked before the page is made: without a navigator nothing would take over a new
    // CreatePinPage.
    if (!navigator) {
        return;
    }
    // The details are copied, so this page still has them if the owner comes back to change the
    // type.
    auto* page = new CreatePinPage(m_context, m_details, selectedType());
    auto opened = navigator->push(page);
    Q_UNUSED(opened);
}

} // namespace tendaro::auth
