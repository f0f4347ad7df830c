/*
 * Keeps a header switch, a stack of two panes and a row of key hints in step with one process-wide
 * choice and the user's right to sell. A press on the switch only writes that choice; its change
 * signal, like the auth state's, leads to refresh(), which creates or deletes the point of sale,
 * picks the stack's page and moves the switch. The history is built once and stays, so the stack
 * has a page to show without a point of sale. refresh() uses the header, stack and history area
 * without null checks, so the constructor builds them before its first call.
 */
#include "features/sales/desktop_sales_hub.h"

#include "core/state/auth_state.h"
#include "core/theme/colors.h"
#include "core/theme/fonts.h"
#include "core/theme/theme.h"
#include "core/widgets/animation.h"
#include "core/widgets/surfaces.h"
#include "features/sales/desktop_pos_page.h"
#include "features/sales/pos_key_hint.h"
#include "features/sales/sales_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace tendaro::sales {

// Created on the first call and kept until the process ends, so a hub built later opens on the
// pane chosen last.
SalesHubView& SalesHubView::instance()
{
    static SalesHubView view;
    return view;
}

void SalesHubView::set(int value)
{
    if (value == m_value) {
        return;
    }
    // Stored before the signal goes out: refresh() takes no argument and reads the value back
    // through view().
    m_value = value;
    emit changed(value);
}

namespace {

namespace color = ui::color;

QPushButton* segmentItem(const QString& icon, const QString& label, const QString& name, QWidget* parent)
{
    auto* item = new QPushButton(label, parent);
    item->setObjectName(name);
    // styleSegments() draws the icon again in a new colour at each step and reads its name back
    // from this property.
    item->setProperty("segmentIcon", icon);
    item->setCursor(Qt::PointingHandCursor);
    item->setFocusPolicy(Qt::NoFocus);
    item->setFont(ui::styleFont(13, QFont::Bold));
    item->setMinimumHeight(36);
    return item;
}

QString rgba(const QColor& c)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

// The switch at `t` between its two looks: 0 = "Uza" selected (dark navy with
// an amber border), 1 = "Historia ya mauzo" selected (white); the other item
// plain and grey.
void styleSegments(QPushButton* sell, QPushButton* history, qreal t)
{
    // White with zero alpha: the history item fades between this and solid white, so its two ends
    // differ in alpha alone.
    const QColor clear(255, 255, 255, 0);
    const QColor grey = color::of(color::kMutedInk);
    QColor amber = color::of(color::kAmber);
    // The border fades out as the history takes over: full at t = 0, alpha 0.75 at t = 0.25, gone
    // at t = 1. Its width stays 1.5px, so the label does not shift.
    amber.setAlphaF(1 - t);
    sell->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: 1.5px solid %3;"
                                       " border-radius: 9px; padding: 0 14px; }")
                            .arg(rgba(ui::mixColors(color::of(color::kDeepNavy), clear, t)),
                                rgba(ui::mixColors(Qt::white, grey, t)), rgba(amber)));
    // The border repeats the fill colour, so it does not show but takes the same room as the other
    // item's amber one.
    history->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: 1.5px solid %1;"
                                          " border-radius: 9px; padding: 0 14px; }")
                               .arg(rgba(ui::mixColors(clear, Qt::white, t)),
                                   rgba(ui::mixColors(grey, color::of(color::kNavy), t))));
    // The icons do not blend; their colours flip halfway. At t = 0.49 the sell icon is white and
    // the history icon grey, at t = 0.5 they are grey and navy.
    sell->setIcon(ui::icon(sell->property("segmentIcon").toString(), t < 0.5 ? QColor(Qt::white) : grey, 18));
    history->setIcon(
        ui::icon(history->property("segmentIcon").toString(), t >= 0.5 ? color::of(color::kNavy) : grey, 18));
}

// The history's area: the page background with the history centred in it,
// at most `maxWidth` wide and the full height.
class CentredPane final : public QWidget
{
public:
    CentredPane(int maxWidth, QWidget* parent)
        : QWidget(parent)
        , m_maxWidth(maxWidth)
    { }
    void setPane(QWidget* pane)
    {
        m_pane = pane;
        pane->setParent(this);
        place();
    }
    // The area has no layout to report its child's sizes, so both hints are passed on by hand,
    // with QWidget's own until a pane is set.
    QSize sizeHint() const override { return m_pane ? m_pane->sizeHint() : QWidget::sizeHint(); }
    QSize minimumSizeHint() const override
    {
        return m_pane ? m_pane->minimumSizeHint() : QWidget::minimumSizeHint();
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        place();
    }

private:
    void place()
    {
        if (m_pane) {
            // With a limit of 980, a width of 1400 gives w = 980 and x = 210; a width of 700 gives
            // w = 700 and x = 0.
            const int w = std::min(width(), m_maxWidth);
            m_pane->setGeometry((width() - w) / 2, 0, w, height());
        }
    }

    int m_maxWidth;
    QWidget* m_pane = nullptr;
};

} // namespace

// `devices` is kept as a member because refresh() may build the point of sale more than once, each
// time the right to sell returns.
DesktopSalesHub::DesktopSalesHub(const ScreenContext& context, QWidget* parent, PosDevices devices)
    : QWidget(parent)
    , m_context(context)
    , m_devices(std::move(devices))
{
    setObjectName(QStringLiteral("desktopSalesHub"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_header = buildHeader();
    layout->addWidget(m_header);

    m_stack = new QStackedWidget(this);
    m_historyArea = buildHistoryPane();
    m_stack->addWidget(m_historyArea);
    layout->addWidget(m_stack, 1);

    connect(&view(), &SalesHubView::changed, this, &DesktopSalesHub::refresh);
    if (m_context.auth) {
        connect(m_context.auth, &AuthState::changed, this, &DesktopSalesHub::refresh);
    }
    // The signals report later changes only, so the first state is applied by hand.
    refresh();
}

QWidget* DesktopSalesHub::buildHeader()
{
    auto* header = new QFrame(this);
    header->setObjectName(QStringLiteral("hubHeader"));
    header->setFixedHeight(kHeaderHeight);
    // The id selector keeps the bottom border off the frames inside the header, such as the
    // switch's track.
    header->setStyleSheet(QStringLiteral("QFrame#hubHeader { background: %1; border-bottom: 1px solid %2; }")
                              .arg(color::css(color::kWhite), color::css(color::kDivider)));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(24, 0, 24, 0);
    row->setSpacing(16);

    auto* title = new QLabel(QStringLiteral("Mauzo"), header);
    title->setObjectName(QStringLiteral("hubTitle"));
    title->setFont(ui::styleFont(20, QFont::Bold));
    title->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(color::css(color::kNavy)));
    row->addWidget(title);

    auto* track = new QFrame(header);
    track->setObjectName(QStringLiteral("hubSegment"));
    track->setStyleSheet(QStringLiteral("QFrame#hubSegment { background: %1; border-radius: 12px; }")
                             .arg(color::css(color::kSubtleFill)));
    auto* trackRow = new QHBoxLayout(track);
    trackRow->setContentsMargins(4, 4, 4, 4);
    trackRow->setSpacing(4);
    m_sell = segmentItem(
        QStringLiteral("point_of_sale"), QStringLiteral("Uza"), QStringLiteral("hubSell"), track);
    m_historyButton = segmentItem(QStringLiteral("receipt_long"), QStringLiteral("Historia ya mauzo"),
        QStringLiteral("hubHistory"), track);
    trackRow->addWidget(m_sell);
    trackRow->addWidget(m_historyButton);
    track->setFixedHeight(44);
    row->addWidget(track, 0, Qt::AlignVCenter);
    row->addStretch(1);
    m_segmentLook = new ui::AnimatedValue(0, this);
    connect(m_segmentLook, &ui::AnimatedValue::changed, this,
        [this](qreal t) { styleSegments(m_sell, m_historyButton, t); });
    // A press on the item already chosen ends in set() without a signal.
    connect(m_sell, &QPushButton::clicked, this, [] { view().set(SalesHubView::kPointOfSale); });
    connect(m_historyButton, &QPushButton::clicked, this, [] { view().set(SalesHubView::kHistory); });

    m_hints = new QWidget(header);
    m_hints->setObjectName(QStringLiteral("hubKeyHints"));
    auto* hints = new QHBoxLayout(m_hints);
    hints->setContentsMargins(0, 0, 0, 0);
    hints->setSpacing(16);
    hints->addWidget(new PosKeyHint(QStringLiteral("Enter"), QStringLiteral("ongeza"), m_hints));
    hints->addWidget(new PosKeyHint(QStringLiteral("Ctrl + Enter"), QStringLiteral("hifadhi"), m_hints));
    hints->addWidget(new PosKeyHint(QStringLiteral("Esc"), QStringLiteral("futa utafutaji"), m_hints));
    row->addWidget(m_hints);
    return header;
}

QWidget* DesktopSalesHub::buildHistoryPane()
{
    // The history centred on the page background, no wider than a pushed
    // page: long lines of a very wide window are hard to read.
    auto* area = new CentredPane(kHistoryMaxWidth, this);
    area->setObjectName(QStringLiteral("hubHistoryArea"));
    ui::fillBackground(area, color::kPageBackground);
    m_history = new SalesPage(m_context, area);
    m_history->setObjectName(QStringLiteral("hubHistoryPane"));
    area->setPane(m_history);
    return area;
}

bool DesktopSalesHub::maySell() const
{
    return m_context.auth && m_context.auth->hasPermission(&SellerPermissions::canRecordSales);
}

int DesktopSalesHub::shownPane() const
{
    // The stored choice is left alone when the user may not sell: a value of 0 is shown as 1 for
    // that time, and the point of sale comes back with the permission.
    return maySell() ? view().value() : SalesHubView::kHistory;
}

DesktopPosPage* DesktopSalesHub::posPage() const
{
    return qobject_cast<DesktopPosPage*>(m_pos.data());
}

void DesktopSalesHub::refresh()
{
    const bool sell = maySell();
    // The point of sale exists only for a user who may sell: a hidden one
    // would still take the scanner's codes.
    if (sell && !m_pos) {
        m_pos = new DesktopPosPage(m_context, true, m_devices, m_stack);
        m_stack->insertWidget(0, m_pos);
    } else if (!sell && m_pos) {
        // removeWidget() does not delete the page, so that follows by hand. The delete also clears
        // the QPointer, which the `!m_pos` test above needs to build a new page later.
        m_stack->removeWidget(m_pos);
        delete m_pos.data();
    }
    m_header->setVisible(sell);
    const int pane = shownPane();
    // Pages are picked by widget, not by index, because the history area's index changes when the
    // point of sale is inserted before it.
    m_stack->setCurrentWidget(pane == SalesHubView::kPointOfSale && m_pos ? m_pos.data() : m_historyArea);
    const qreal target = pane == SalesHubView::kHistory ? 1.0 : 0.0;
    // The first run puts the switch straight at its end without animation. styleSegments() is
    // called directly, so the first look does not depend on a signal from setValue(): the value
    // starts at 0 and the target may be 0 too.
    if (!m_segmentStyled) {
        m_segmentStyled = true;
        m_segmentLook->setValue(target);
        styleSegments(m_sell, m_historyButton, target);
    } else if (m_segmentLook->target() != target || m_segmentLook->value() != target) {
        // Not reached when the switch already rests at its target, as on an auth change that
        // leaves the pane as it was.
        m_segmentLook->animateTo(target, kSwitchDuration, ui::Curve::EaseInOut);
    }
    m_hints->setVisible(sell && pane == SalesHubView::kPointOfSale);
}

} // namespace tendaro::sales
