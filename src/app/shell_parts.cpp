/*
 * Builds and paints the pieces of the navigation shell; none of them switches a page or signs
 * anyone out itself. The side items, the start-sale button and the bottom bar draw themselves in
 * paintEvent from their current state, so a change to that state has to be followed by a repaint.
 * Clicks leave as signals for the owner to act on. A side item's selection is fixed when it is
 * constructed, while the bottom bar is given its tabs and selection afresh through setTabs.
 */
#include "shell_parts.h"

#include "core/theme/colors.h"
#include "core/theme/theme.h"
#include "core/widgets/buttons.h"
#include "core/widgets/icon_view.h"
#include "core/widgets/labels.h"
#include "core/widgets/text_fit.h"
#include "widgets/avatar_badge.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace tendaro {

using ui::color::of;
namespace color = ui::color;

namespace {

constexpr int kSideIconSize = 21;
constexpr qreal kSideLabelSize = 14.5;
constexpr int kSideRadius = 10;
constexpr int kSelectedBarWidth = 3;
constexpr int kUserAvatar = 38;
constexpr int kBottomIconSize = 24;

QFont sized(const QWidget* widget, qreal pixelSize, QFont::Weight weight)
{
    // What styleFont sets wins, and attributes it leaves unset come from the widget's own font.
    // Turned round, a size set on the widget would override the one asked for here.
    return ui::styleFont(pixelSize, weight).resolve(widget->font());
}

} // namespace

// ---- SideItem ----------------------------------------------------------------------------

SideItem::SideItem(ShellTab tab, bool selected, QWidget* parent)
    : QAbstractButton(parent)
    , m_tab(std::move(tab))
    , m_selected(selected)
{
    setObjectName(QStringLiteral("sideItem_") + m_tab.key);
    setText(m_tab.label);
    setCursor(Qt::PointingHandCursor);
    // A click leaves the keyboard focus where it was, for example in a field being typed into.
    setFocusPolicy(Qt::NoFocus);
    setFixedHeight(kHeight);
    setAccessibleName(m_tab.label);
}

QSize SideItem::sizeHint() const
{
    // The width is a mere suggestion to the layout; the height is already fixed in the
    // constructor.
    return {200, kHeight};
}

void SideItem::enterEvent(QEnterEvent* event)
{
    // paintEvent reads this flag, so the repaint is asked for after it is set.
    m_hover = true;
    update();
    QAbstractButton::enterEvent(event);
}

void SideItem::leaveEvent(QEvent* event)
{
    m_hover = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void SideItem::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect());
    QPainterPath shape;
    shape.addRoundedRect(box, kSideRadius, kSideRadius);
    // Selection comes before hover: a selected item looks the same with the pointer over it.
    if (m_selected) {
        QColor tint = of(color::kNavy);
        tint.setAlphaF(0.08);
        painter.fillPath(shape, tint);
        // The clip makes the square-cornered amber bar follow the rounded corners. The save and
        // restore keep that clip from the icon and label drawn next.
        painter.save();
        painter.setClipPath(shape);
        painter.fillRect(QRectF(0, 0, kSelectedBarWidth, box.height()), of(color::kAmber));
        painter.restore();
    } else if (m_hover) {
        painter.fillPath(shape, of(color::kSideBarHover));
    }
    const QColor iconColor = m_selected ? of(color::kNavy) : of(color::kSideBarIdleIcon);
    const QColor labelColor = m_selected ? of(color::kNavy) : of(color::kSideBarIdleLabel);
    // At a height of 46 the 21-pixel icon starts at y 12.5 and ends at x 37.
    const QRectF iconRect(16, (box.height() - kSideIconSize) / 2, kSideIconSize, kSideIconSize);
    ui::paintIcon(painter, iconRect, m_selected ? m_tab.selectedIcon : m_tab.icon, kSideIconSize, iconColor);
    painter.setFont(sized(this, kSideLabelSize, m_selected ? QFont::Bold : QFont::Medium));
    painter.setPen(labelColor);
    // The label starts 14 pixels after the icon, at x 51. In a 200-pixel row it is 143 wide and
    // ends at 194, which leaves 6 pixels on the right.
    const QRectF labelRect(iconRect.right() + 14, 0, box.width() - iconRect.right() - 20, box.height());
    painter.drawText(labelRect, Qt::AlignVCenter | Qt::AlignLeft, m_tab.label);
}

// ---- StartSaleButton -------------------------------------------------------------------------

StartSaleButton::StartSaleButton(QWidget* parent)
    : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("startSale"));
    setText(QStringLiteral("Uza Sasa"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setFixedHeight(kHeight);
    auto* shadow = new QGraphicsDropShadowEffect(this);
    QColor glow = of(color::kAmber);
    glow.setAlphaF(0.35);
    shadow->setColor(glow);
    // The glow is blurred and moved 5 pixels down, so it shows mostly below the button.
    // setGraphicsEffect hands the effect to the button, which deletes it.
    shadow->setBlurRadius(18);
    shadow->setOffset(0, 5);
    setGraphicsEffect(shadow);
}

QSize StartSaleButton::sizeHint() const
{
    return {200, kHeight};
}

void StartSaleButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect());
    // The gradient runs from corner to corner of the current size, so it stretches with the
    // button.
    QLinearGradient gradient(box.topLeft(), box.bottomRight());
    gradient.setColorAt(0, of(color::kAmberLight));
    gradient.setColorAt(1, of(color::kAmberDeep));
    QPainterPath shape;
    shape.addRoundedRect(box, 12, 12);
    painter.fillPath(shape, gradient);
    // The pressed shade goes over the gradient but under the icon and text, which keep their full
    // colour. The base class asks for the repaint when the button goes down or up.
    if (isDown()) {
        painter.fillPath(shape, of(color::kBlack, 24));
    }

    const QColor ink = of(color::kNavy);
    const QRectF iconRect(16, (box.height() - 22) / 2, 22, 22);
    ui::paintIcon(painter, iconRect, QStringLiteral("shopping_cart"), 22, ink);
    painter.setFont(sized(this, 15.5, QFont::ExtraBold));
    painter.setPen(ink);
    painter.drawText(QRectF(iconRect.right() + 10, 0, box.width(), box.height()),
        Qt::AlignVCenter | Qt::AlignLeft, text());

    // The key-cap badge.
    const QFont badgeFont = sized(this, 11, QFont::Bold);
    const QFontMetricsF metrics(badgeFont);
    // The badge is as wide as its measured text plus 6 pixels on each side. If "F2" measures 14,
    // the badge is 26 wide and starts at x 160 in a 200-pixel button, 14 from the right edge.
    const qreal badgeWidth = metrics.horizontalAdvance(QStringLiteral("F2")) + 12;
    const QRectF badge(box.width() - badgeWidth - 14, (box.height() - 20) / 2, badgeWidth, 20);
    QPainterPath badgeShape;
    badgeShape.addRoundedRect(badge, 5, 5);
    painter.fillPath(badgeShape, of(color::kWhite, 150));
    painter.setFont(badgeFont);
    // The pen is still the navy one set for the label.
    painter.drawText(badge, Qt::AlignCenter, QStringLiteral("F2"));
}

// ---- user card ---------------------------------------------------------------------------------

QString userCardLetter(const QString& name)
{
    return ui::avatarLetter(name, QStringLiteral("?"));
}

namespace {

// Paints one letter on a filled disc. The fixed square size is what makes the ellipse a circle.
class Avatar : public QWidget
{
public:
    Avatar(QString letter, QWidget* parent)
        : QWidget(parent)
        , m_letter(std::move(letter))
    {
        setFixedSize(kUserAvatar, kUserAvatar);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Without a pen the disc has no outline. The pen must be set again before the letter, or
        // no text would be drawn.
        painter.setPen(Qt::NoPen);
        painter.setBrush(of(color::kNavy));
        painter.drawEllipse(QRectF(rect()));
        painter.setPen(of(color::kWhite));
        painter.setFont(sized(this, 16, QFont::Bold));
        painter.drawText(rect(), Qt::AlignCenter, m_letter);
    }

private:
    QString m_letter;
};

} // namespace

// The labels, the avatar and the layouts all belong to the card, so deleting it frees them; with
// no parent given, the card itself is the caller's to place or delete.
QWidget* makeUserCard(const QString& name, bool isOwner, QWidget* parent)
{
    auto* card = new QWidget(parent);
    card->setObjectName(QStringLiteral("userCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    // The rule selects by the object name set above, so the background and the rounding do not
    // spread to the labels inside. Renaming the card means changing the selector too.
    card->setStyleSheet(QStringLiteral("#userCard { background: %1; border-radius: 12px; }")
                            .arg(color::css(color::kPageBackground)));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(10);
    row->addWidget(new Avatar(userCardLetter(name), card));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    auto* nameLabel = new ui::ElidedLabel(name, card);
    // The whole name stays readable here when the label has no room for it.
    nameLabel->setToolTip(ui::plainToolTip(name));
    nameLabel->setObjectName(QStringLiteral("userName"));
    nameLabel->setFont(ui::styleFont(14, QFont::Bold));
    // The palette is copied, changed in one role and set back. WindowText is the role a label
    // draws its text with.
    QPalette namePalette = nameLabel->palette();
    namePalette.setColor(QPalette::WindowText, of(color::kInk));
    nameLabel->setPalette(namePalette);
    auto* roleLabel = new QLabel(isOwner ? QStringLiteral("Mmiliki") : QStringLiteral("Muuzaji"), card);
    roleLabel->setTextFormat(Qt::PlainText);
    roleLabel->setObjectName(QStringLiteral("userRole"));
    roleLabel->setFont(ui::styleFont(12, QFont::Medium));
    QPalette rolePalette = roleLabel->palette();
    rolePalette.setColor(QPalette::WindowText, of(color::kMutedInk));
    roleLabel->setPalette(rolePalette);
    texts->addWidget(nameLabel);
    texts->addWidget(roleLabel);
    // The stretch gives the texts the width left beside the fixed avatar. Adding the layout also
    // gives it its owner, as it was created without one.
    row->addLayout(texts, 1);
    return card;
}

// ---- BottomNavBar ---------------------------------------------------------------------------

BottomNavBar::BottomNavBar(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("bottomBar"));
    setFixedHeight(kHeight);
    // paintEvent covers the whole bar in white itself, so Qt need not fill it first.
    setAutoFillBackground(false);
}

void BottomNavBar::setTabs(std::vector<ShellTab> tabs, int shown)
{
    m_tabs = std::move(tabs);
    // The index is not checked against the tabs; one that matches none, such as -1, leaves every
    // item unselected.
    m_shown = shown;
    update();
}

QSize BottomNavBar::sizeHint() const
{
    return {400, kHeight};
}

QRect BottomNavBar::itemRect(int index) const
{
    // Guards the divisions below against a count of zero.
    if (m_tabs.empty()) {
        return {};
    }
    const int n = count();
    // Multiplying before dividing spreads the leftover pixels and leaves no gaps. A 400-pixel bar
    // with three tabs has its edges at 0, 133, 266 and 400, so the items are 133, 133 and 134
    // wide. The index is expected to be from 0 to count() - 1.
    const int left = width() * index / n;
    const int right = width() * (index + 1) / n;
    return {left, 0, right - left, height()};
}

QPoint BottomNavBar::itemCentre(int index) const
{
    // For the first of three tabs in a 400-pixel bar this is (66, 31).
    return itemRect(index).center();
}

void BottomNavBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), of(color::kWhite));
    // The one-pixel line on top is drawn after the white fill, which would otherwise cover it.
    painter.fillRect(QRect(0, 0, width(), 1), of(color::kDivider));
    for (int i = 0; i < count(); ++i) {
        const ShellTab& tab = m_tabs[static_cast<std::size_t>(i)];
        const bool selected = i == m_shown;
        const QRect item = itemRect(i);
        const QColor ink = selected ? of(color::kNavy) : of(color::kMutedInk);
        if (selected) {
            QColor pill = of(color::kNavy);
            pill.setAlphaF(0.1);
            // The pill spans y 8 to 38 and the icon 11 to 35, so both centre on 23. The label's
            // band runs from 40 to 58 within the height of 64. Moving one of these means moving
            // the others.
            const QRectF pillRect(item.center().x() - 30, 8, 60, 30);
            QPainterPath path;
            path.addRoundedRect(pillRect, 15, 15);
            painter.fillPath(path, pill);
        }
        const QRectF iconRect(
            item.center().x() - kBottomIconSize / 2.0, 11, kBottomIconSize, kBottomIconSize);
        ui::paintIcon(painter, iconRect, selected ? tab.selectedIcon : tab.icon, kBottomIconSize, ink);
        painter.setPen(ink);
        painter.setFont(sized(this, 12, selected ? QFont::Bold : QFont::Medium));
        painter.drawText(
            QRect(item.left(), 40, item.width(), 18), Qt::AlignHCenter | Qt::AlignTop, tab.label);
    }
}

void BottomNavBar::mouseReleaseEvent(QMouseEvent* event)
{
    // The place of the release decides, so pressing on one tab and letting go over another reports
    // the second; outside the items nothing is sent. The selection does not move here: it changes
    // when the owner calls setTabs. A tap on the tab already shown is reported as well.
    for (int i = 0; i < count(); ++i) {
        if (itemRect(i).contains(event->position().toPoint())) {
            emit tapped(i);
            return;
        }
    }
}

// ---- AccessRevokedScreen -----------------------------------------------------------------------

AccessRevokedScreen::AccessRevokedScreen(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("accessRevoked"));
    // A plain child widget is see-through by default; this fills it with the Window colour set
    // below.
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, of(color::kWhite));
    setPalette(background);

    auto* outer = new QVBoxLayout(this);
    // This stretch and the equal one after the column keep the message in the middle at any window
    // height.
    outer->addStretch(1);
    auto* column = new QVBoxLayout;
    column->setSpacing(14);
    auto* lock = new ui::IconView(QStringLiteral("lock"), 64, of(color::kNavy), this);
    column->addWidget(lock, 0, Qt::AlignHCenter);
    auto* title = new QLabel(QStringLiteral("Akaunti yako imezimwa"), this);
    title->setObjectName(QStringLiteral("revokedTitle"));
    title->setFont(ui::styleFont(22, QFont::Bold));
    QPalette titlePalette = title->palette();
    titlePalette.setColor(QPalette::WindowText, of(color::kNavy));
    title->setPalette(titlePalette);
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    auto* text = new QLabel(
        QStringLiteral("Admin amezima au kuondoa akaunti yako ya muuzaji. Wasiliana na Admin wako."), this);
    text->setTextFormat(Qt::PlainText);
    text->setObjectName(QStringLiteral("revokedText"));
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    // A fixed width, and the height its wrapped lines need.
    text->setFixedWidth(420);
    // Word wrap has to be on before this measurement, or the text would be measured as unwrapped.
    // The 420 must match the fixed width above.
    text->setMinimumHeight(text->heightForWidth(420));
    QPalette textPalette = text->palette();
    textPalette.setColor(QPalette::WindowText, of(color::kMutedInk));
    text->setPalette(textPalette);
    column->addWidget(text, 0, Qt::AlignHCenter);
    column->addSpacing(10);
    m_signOut = ui::makeButton(QStringLiteral("Toka"), ui::ButtonVariant::Filled, {}, this);
    m_signOut->setObjectName(QStringLiteral("revokedSignOut"));
    m_signOut->setFixedSize(200, 48);
    column->addWidget(m_signOut, 0, Qt::AlignHCenter);
    outer->addLayout(column);
    outer->addStretch(1);
    // One signal is passed on as another, so whoever shows this screen carries out the sign-out.
    connect(m_signOut, &QPushButton::clicked, this, &AccessRevokedScreen::signOutRequested);
}

} // namespace tendaro
