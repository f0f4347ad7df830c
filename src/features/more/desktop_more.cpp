/*
 * Lays out the More tab for wide windows: a fixed left pane of entry tiles beside a navigator
 * whose first page shows the business entries as cards. A tap on a tile or a card ends in the same
 * `DesktopMore::open`, which runs an action and stops, or puts a page over the overview, records
 * the marked key and calls `rebuild`. `rebuild` makes the left pane anew from the current facts
 * and hands the same business items to the overview. Tiles and cards are therefore short-lived and
 * can be replaced during their own click.
 */
#include "features/more/desktop_more.h"

#include "core/state/auth_state.h"
#include "core/state/business_state.h"
#include "core/state/detached.h"
#include "core/theme/colors.h"
#include "core/theme/metrics.h"
#include "core/widgets/animation.h"
#include "core/widgets/buttons.h"
#include "core/widgets/icon_view.h"
#include "core/widgets/labels.h"
#include "core/widgets/navigator.h"
#include "core/widgets/surfaces.h"
#include "features/more/more_page.h"
#include "features/more/more_parts.h"

#include <QEnterEvent>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <chrono>
#include <cmath>

namespace tendaro::more {

using namespace tendaro::ui;
using namespace std::chrono_literals;

namespace {

// The pane's fixed width in pixels; `rebuild` also derives its text widths from it, so the two
// must change together.
constexpr int kLeftWidth = 300;

// An entry of the left pane.
class NavTile : public QWidget
{
public:
    // The mark is fixed at construction: a changed selection shows only because
    // `DesktopMore::rebuild` makes new tiles.
    NavTile(const MoreItem& item, bool selected, std::function<void()> onTap, QWidget* parent = nullptr)
        : QWidget(parent)
        , m_item(item)
        , m_selected(selected)
        , m_onTap(std::move(onTap))
    {
        setObjectName(QStringLiteral("navTile"));
        setAccessibleName(item.title);
        setProperty("entryKey", item.key);
        setProperty("selected", selected);
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(60);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(10, 8, 10, 8);
        layout->setSpacing(12);
        layout->addWidget(tintedIcon(item.icon, item.tint, 36));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(1);
        texts->addWidget(textLabel(item.title, 14, selected ? QFont::Bold : QFont::DemiBold, color::kNavy));
        // Left empty here because the text depends on the label's width; `resizeEvent` fills it
        // in.
        m_subtitle = textLabel(QString(), 12, QFont::Normal, color::kMutedInk);
        m_subtitle->setObjectName(QStringLiteral("entrySubtitle"));
        // Lets the layout shrink the label below its text's width; otherwise a long subtitle would
        // set the tile's minimum width.
        m_subtitle->setMinimumWidth(10);
        texts->addWidget(m_subtitle);
        layout->addLayout(texts, 1);
        // An item without a route runs an action instead of opening a page, and gets the other
        // icon.
        const bool page = !item.route.isEmpty();
        layout->addWidget(new IconView(page ? QStringLiteral("chevron_right") : QStringLiteral("open_in_new"),
            page ? 20 : 16, QColor::fromRgba(selected ? color::kAmber : color::kFaintInk)));
    }

    bool isSelected() const { return m_selected; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        // Shortens from the full subtitle in `m_item`, not from the label's present text, so a
        // wider tile gets its lost words back.
        m_subtitle->setText(m_subtitle->fontMetrics().elidedText(
            m_item.subtitle, Qt::ElideRight, qMax(10, m_subtitle->width())));
    }
    void paintEvent(QPaintEvent*) override
    {
        // A plain tile paints nothing and lets the pane's background show.
        if (!m_selected && !underMouse()) {
            return;
        }
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // The selected colour wins over the hover colour, so a marked tile looks the same under
        // the pointer.
        p.setBrush(QColor::fromRgba(m_selected ? color::kNavyTint : color::kSideBarHover));
        p.drawRoundedRect(rect().adjusted(0, 1, 0, -1), 12, 12);
    }
    // `paintEvent` reads `underMouse()`, so entering and leaving must each ask for a repaint.
    void enterEvent(QEnterEvent*) override { update(); }
    void leaveEvent(QEvent*) override { update(); }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Only a left release inside the tile counts: pressing, dragging off and letting go does
        // nothing.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap) {
            m_onTap();
        }
    }

private:
    MoreItem m_item;
    bool m_selected;
    std::function<void()> m_onTap;
    QLabel* m_subtitle = nullptr;
};

// A card of the overview; it rises a little under the pointer.
class OverviewCard : public QWidget
{
public:
    // `m_hover` runs from 0 (at rest) to 1 (pointer over the card), and `paintEvent` takes the
    // lift, shadow, border and arrow from that one value.
    OverviewCard(const MoreItem& item, std::function<void()> onTap, QWidget* parent)
        : QWidget(parent)
        , m_item(item)
        , m_onTap(std::move(onTap))
        , m_hover(new AnimatedValue(0, this))
    {
        setObjectName(QStringLiteral("overviewCard"));
        setAccessibleName(item.title);
        setProperty("entryKey", item.key);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        // Repaints on each change of the animated value; `qOverload<>` picks the `update()`
        // without arguments.
        connect(m_hover, &AnimatedValue::changed, this, qOverload<>(&QWidget::update));
    }

    // Reads the animation's target, not its value, so it turns true as soon as the pointer enters.
    bool isHovered() const { return m_hover->target() > 0.5; }

protected:
    void enterEvent(QEnterEvent*) override { m_hover->animateTo(1, 160ms); }
    void leaveEvent(QEvent*) override { m_hover->animateTo(0, 160ms); }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap) {
            m_onTap();
        }
    }
    void paintEvent(QPaintEvent*) override
    {
        const qreal t = m_hover->value();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The margins leave room for the shadow and the lift. In a widget 150 high the card spans
        // 6 to 147 at rest and 3 to 144 when fully hovered.
        const QRectF card = QRectF(rect()).adjusted(3, 6, -3, -3).translated(0, -3 * t);
        // A soft shadow that grows with the hover.
        for (int i = 3; i >= 1; --i) {
            QColor shade = QColor::fromRgba(color::kNavy);
            // Three stacked layers, the widest and faintest first. At rest their alphas are 1, 2
            // and 4; fully hovered they are 3, 5 and 10.
            shade.setAlpha(static_cast<int>((4 + 6 * t) / i));
            p.setPen(Qt::NoPen);
            p.setBrush(shade);
            // Each layer grows by `i` on every side and sits 2 px lower, so the shadow falls below
            // the card.
            p.drawRoundedRect(card.adjusted(-i, -i + 2, i, i + 2), 16 + i, 16 + i);
        }
        p.setBrush(QColor::fromRgba(color::kWhite));
        p.setPen(
            QPen(mixColors(QColor::fromRgba(color::kDivider), QColor::fromRgba(color::kFieldBorder), t), 1));
        p.drawRoundedRect(card, 16, 16);

        const QRectF icon(card.left() + 18, card.top() + 18, 44, 44);
        QColor tint = QColor::fromRgba(m_item.tint);
        tint.setAlpha(28);
        p.setPen(Qt::NoPen);
        p.setBrush(tint);
        p.drawRoundedRect(icon, 11, 11);
        paintIcon(p, icon, m_item.icon, 22, QColor::fromRgba(m_item.tint));

        QFont title = font();
        title.setPixelSize(16);
        title.setBold(true);
        p.setFont(title);
        p.setPen(QColor::fromRgba(color::kNavy));
        const QFontMetricsF titleMetrics(title);
        // Title and subtitle are placed from the card's bottom edge, the icon from its top, so a
        // change of card height alters only the space between them.
        const QRectF titleRect(card.left() + 18, card.bottom() - 62, card.width() - 36, 24);
        p.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter, m_item.title);
        // The arrow follows the end of the title after an 8 px gap and slides right by up to 3.6
        // px (18 * 0.2) as `t` reaches 1.
        const qreal arrowX
            = titleRect.left() + titleMetrics.horizontalAdvance(m_item.title) + 8 + 18 * 0.2 * t;
        paintIcon(p, QRectF(arrowX, titleRect.top(), 18, 24), QStringLiteral("arrow_forward"), 18,
            mixColors(QColor::fromRgba(color::kFaintInk), QColor::fromRgba(color::kAmber), t));

        QFont sub = font();
        sub.setPixelSize(12);
        p.setFont(sub);
        p.setPen(QColor::fromRgba(color::kMutedInk));
        const QRectF subRect(card.left() + 18, card.bottom() - 36, card.width() - 36, 20);
        p.drawText(subRect, Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetricsF(sub).elidedText(m_item.subtitle, Qt::ElideRight, subRect.width()));
    }

private:
    MoreItem m_item;
    std::function<void()> m_onTap;
    AnimatedValue* m_hover;
};

} // namespace

// ---- MoreOverview -------------------------------------------------------------------

MoreOverview::MoreOverview(QList<MoreItem> items, std::function<void(const MoreItem&)> open, QWidget* parent)
    : QWidget(parent)
    , m_open(std::move(open))
{
    setObjectName(QStringLiteral("moreOverview"));
    fillBackground(this, color::kPageBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 28, 28, 28);
    layout->setSpacing(6);
    layout->addWidget(textLabel(QStringLiteral("Simamia biashara yako"), 24, QFont::Bold, color::kNavy));
    layout->addWidget(
        textLabel(QStringLiteral("Chagua sehemu unayotaka kufungua."), 14, QFont::Normal, color::kMutedInk));
    layout->addSpacing(14);
    m_area = new QWidget;
    layout->addWidget(m_area, 1);
    // Must come last: it parents the cards to `m_area` and reads that widget's width.
    setItems(std::move(items));
}

int MoreOverview::columnsFor(qreal width)
{
    return width >= breakpoint::kThreeColumns ? 3 : 2;
}

// Takes the gaps between columns off the width and shares out the rest: 600 px in two columns
// gives (600 - 16) / 2 = 292 px a card.
qreal MoreOverview::cardWidth(qreal width)
{
    const int c = columnsFor(width);
    return (width - (c - 1) * kGap) / c;
}

void MoreOverview::setItems(QList<MoreItem> items)
{
    for (QWidget* card : m_cards) {
        // Deletion is deferred because the click being handled may come from one of these cards,
        // by way of `m_open` and `DesktopMore::rebuild`. Hiding keeps the old cards from showing
        // among the new ones until then.
        card->hide();
        card->deleteLater();
    }
    m_cards.clear();
    for (const MoreItem& item : items) {
        // The lambda holds its own copy of the item, since `items` is gone by the time of a click.
        auto* card = new OverviewCard(
            item, [this, item] { m_open(item); }, m_area);
        // A child added to a parent that is already visible stays hidden until it is shown.
        card->show();
        m_cards.append(card);
    }
    placeCards();
}

void MoreOverview::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeCards();
}

// Fills the grid row by row, without a layout. With three columns, card 4 lands in row 1, column
// 1; its top is at 1 * (150 + 16) = 166 px.
void MoreOverview::placeCards()
{
    const qreal width = m_area->width();
    const int columns = columnsFor(width);
    const qreal cardW = cardWidth(width);
    for (int i = 0; i < m_cards.size(); ++i) {
        const int row = i / columns;
        const int column = i % columns;
        const qreal x = column * (cardW + kGap);
        const qreal y = row * (kCardHeight + kGap);
        m_cards[i]->setGeometry(QRectF(x, y, cardW, kCardHeight).toRect());
    }
    // Rounds up, so a part-filled row counts: 7 cards in 3 columns make (7 + 2) / 3 = 3 rows, and
    // 3 * 150 + 2 * 16 = 482 px. No cards give a height of 0.
    const int rows = (static_cast<int>(m_cards.size()) + columns - 1) / columns;
    m_area->setMinimumHeight(rows * kCardHeight + qMax(0, rows - 1) * kGap);
}

// ---- DesktopMore ---------------------------------------------------------------------

DesktopMore::DesktopMore(MorePage* more, QWidget* parent)
    : QWidget(parent)
    , m_more(more)
{
    setObjectName(QStringLiteral("desktopMore"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* left = new QScrollArea;
    left->setObjectName(QStringLiteral("moreLeftPane"));
    left->setFixedWidth(kLeftWidth);
    left->setFrameShape(QFrame::NoFrame);
    left->setWidgetResizable(true);
    // With no sideways scrolling the entries have to fit the pane, hence the shortened texts.
    left->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* leftBody = new QWidget;
    fillBackground(leftBody, color::kWhite);
    m_left = new QVBoxLayout(leftBody);
    m_left->setContentsMargins(16, 20, 16, 20);
    m_left->setSpacing(4);
    left->setWidget(leftBody);
    layout->addWidget(left);
    auto* line = new QFrame;
    line->setFixedWidth(1);
    line->setStyleSheet(QStringLiteral("background: %1;").arg(color::css(color::kDivider)));
    layout->addWidget(line);

    m_pane = new Navigator;
    m_pane->setObjectName(QStringLiteral("moreRightPane"));
    layout->addWidget(m_pane, 1);
    const MoreFacts facts = m_more->facts();
    m_overview = new MoreOverview(
        desktopItems(DesktopSection::business, facts), [this](const MoreItem& item) { open(item); });
    m_pane->setInitialPage(m_overview);
    // Back at the overview, no entry is marked.
    connect(m_pane, &Navigator::routePopped, this, [this](QWidget*, const RouteResult&) {
        // Checking `m_selected` spares a rebuild when nothing is marked.
        if (m_pane->currentPage() == m_overview && m_pane->depth() == 1 && !m_selected.isEmpty()) {
            m_selected.clear();
            rebuild();
        }
    });
    // Needs `m_left` and `m_overview` to exist, as it fills both.
    rebuild();
}

void DesktopMore::open(const MoreItem& item)
{
    // An action leaves the right pane and the mark as they are.
    if (item.route.isEmpty()) {
        m_more->runAction(item.action, this);
        return;
    }
    if (m_pane == nullptr) {
        return;
    }
    // Popping comes before the new page is made, so a route without a page ends with the overview
    // showing.
    m_pane->popToFirst();
    QWidget* page = Navigator::createPage(item.route);
    if (page == nullptr) {
        debugLog(QStringLiteral("DesktopMore: no page for ") + item.route);
        return;
    }
    // Started detached, so `open` goes on to the marking at once; the page's result is ignored.
    launchDetached(
        m_pane->push(page, RouteSettings{.name = item.route, .transition = RouteTransition::None}),
        [](const RouteResult&) {}, QStringLiteral("DesktopMore open"));
    // Only business entries are marked; "vifaa" opens a page but marks nothing.
    const MoreFacts facts = m_more->facts();
    bool business = false;
    for (const MoreItem& b : desktopItems(DesktopSection::business, facts)) {
        business = business || b.key == item.key;
    }
    // Set after the pop and the push, so the clearing done by the constructor's pop handler can't
    // wipe the new mark. An empty key also drops an earlier mark, as no entry has an empty key.
    m_selected = business ? item.key : QString();
    rebuild();
}

void DesktopMore::rebuild()
{
    // `takeAt` hands the layout item over to the caller, and deleting it does not delete its
    // widget, so both are dealt with here. Spacers have no widget.
    while (QLayoutItem* entry = m_left->takeAt(0)) {
        if (QWidget* w = entry->widget()) {
            w->hide();
            // The tile whose click led here may still be running its handler, so it has to live
            // until control is back in the event loop.
            w->deleteLater();
        }
        delete entry;
    }
    const MoreFacts facts = m_more->facts();
    const BusinessState* business = m_more->context().business;
    m_left->addWidget(textLabel(QStringLiteral("Zaidi"), 24, QFont::Bold, color::kNavy));
    QLabel* name = textLabel(QString(), 13, QFont::Normal, color::kMutedInk);
    name->setObjectName(QStringLiteral("moreBusinessName"));
    // Shortened once, since the pane never changes width: 300 - 40 = 260 px, within the 268 px
    // left between the margins.
    name->setText(name->fontMetrics().elidedText(
        business ? business->businessName() : QString(), Qt::ElideRight, kLeftWidth - 40));
    m_left->addWidget(name);
    // A null chip adds no row.
    if (QWidget* chip = makeTdrTypeChip(business ? business->tdrType() : QString())) {
        m_left->addWidget(chip, 0, Qt::AlignLeft);
    }
    m_left->addSpacing(14);
    // Used for the tiles here and for the cards at the end, so both sides list the same entries.
    const QList<MoreItem> businessItems = desktopItems(DesktopSection::business, facts);
    m_left->addWidget(sectionLabel(QStringLiteral("Biashara")));
    for (const MoreItem& item : businessItems) {
        m_left->addWidget(new NavTile(item, item.key == m_selected, [this, item] { open(item); }));
    }
    m_left->addSpacing(12);
    m_left->addWidget(sectionLabel(QStringLiteral("Mipangilio")));
    for (const MoreItem& item : desktopItems(DesktopSection::settings, facts)) {
        // Never marked, in line with `open`, which records only business keys.
        m_left->addWidget(new NavTile(item, false, [this, item] { open(item); }));
    }
    m_left->addSpacing(16);
    QPushButton* out = makeButton(QString(), ButtonVariant::Outlined, QStringLiteral("logout"));
    out->setObjectName(QStringLiteral("desktopSignOut"));
    out->setFixedHeight(44);
    out->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: 1px solid %1; border-radius: 12px; }")
                           .arg(color::css(color::kRed)));
    // The accessible name keeps the whole label even when the visible text is cut to 220 px.
    const QString label = QStringLiteral("Toka (") + m_more->signOutName() + QLatin1Char(')');
    out->setText(out->fontMetrics().elidedText(label, Qt::ElideRight, kLeftWidth - 80));
    out->setAccessibleName(label);
    connect(out, &QPushButton::clicked, this, [this] {
        launchDetached(
            m_more->confirmLogout(this), [] {}, QStringLiteral("DesktopMore sign-out"));
    });
    m_left->addWidget(out);
    m_left->addStretch(1);
    // The overview belongs to the navigator's pages; the `QPointer` reads as null once it has been
    // destroyed.
    if (m_overview) {
        m_overview->setItems(businessItems);
    }
}

} // namespace tendaro::more
