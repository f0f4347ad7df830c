/*
 * Shows the stock figures and cards as a snapshot that is rebuilt whole whenever the ledger
 * changes. The constructor makes the scroll area and builds once at once; later change signals go
 * through `scheduleRebuild`, which folds them into one deferred `rebuild`. Each rebuild makes a
 * new content widget and hands it to the scroll area in place of the old one. `m_goods` and
 * `m_services` point into the current content, and are null when that list is not shown.
 */
#include "features/more/stock_tab.h"

#include "core/reports/report_data.h"
#include "core/state/business_state.h"
#include "core/theme/colors.h"
#include "core/theme/report_colors.h"
#include "core/widgets/icon_view.h"
#include "features/more/report_pieces.h"
#include "features/more/stock_rows.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace tendaro::more {

namespace c = ui::color;
namespace rc = ui::color::report;

namespace {

QColor of(QRgb rgba)
{
    return QColor::fromRgba(rgba);
}

QColor alpha(QRgb rgba, qreal a)
{
    QColor color = of(rgba);
    color.setAlphaF(a);
    return color;
}

// One colour serves the whole card: 8% for the fill, 20% for the border, full strength for the
// value. The value label has the same object name on each card, so it must be looked up through
// the card, whose `name` differs.
QWidget* miniCard(const QString& title, const QString& value, QRgb color, const QString& name)
{
    auto* card = new RoundedBox(alpha(color, 0.08), alpha(color, 0.2), 14);
    card->setObjectName(name);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(4);
    column->addWidget(new ElidedText(title, 12, QFont::Medium, of(rc::kStockTitleGrey)));
    auto* v = new FitText(value, 17, QFont::Bold, of(color));
    v->setObjectName(QStringLiteral("miniValue"));
    column->addWidget(v);
    return card;
}

QString tzs(qint64 amount)
{
    return fmtTzs(amount) + QStringLiteral(" TZS");
}

QLabel* heading(const QString& text)
{
    auto* l = makeText(text, 15, QFont::Bold, of(c::kNavy));
    l->setObjectName(QStringLiteral("stockHeading"));
    return l;
}

} // namespace

StockTab::StockTab(BusinessState* business, bool showBuyingValue, bool showSellingValue, QWidget* parent)
    : QWidget(parent)
    , m_business(business)
    , m_showBuying(showBuyingValue)
    , m_showSelling(showSellingValue)
{
    setObjectName(QStringLiteral("stockTab"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea;
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    layout->addWidget(m_scroll);
    // Without a ledger there is nothing to follow, and `rebuild` leaves the page blank.
    if (m_business) {
        connect(m_business, &BusinessState::changed, this, &StockTab::scheduleRebuild);
    }
    rebuild();
}

// Reads the list view's model, not the ledger, so while a rebuild is pending it still gives the
// rows of the last build.
QList<StockRow> StockTab::goodsShown() const
{
    return m_goods ? m_goods->rowsModel()->rows() : QList<StockRow>{};
}

QList<StockRow> StockTab::servicesShown() const
{
    return m_services ? m_services->rowsModel()->rows() : QList<StockRow>{};
}

void StockTab::scheduleRebuild()
{
    // Several notifications in one turn of the event loop: one rebuild.
    if (m_pending) {
        return;
    }
    m_pending = true;
    // Runs once control is back in the event loop. With `this` as context, the call is dropped if
    // the tab is destroyed first.
    QTimer::singleShot(0, this, [this] {
        // Cleared before the rebuild, so that a change signalled during it queues another one
        // instead of being lost.
        m_pending = false;
        rebuild();
    });
}

void StockTab::rebuild()
{
    // The old views die with the old content further down, so the pointers are dropped first; a
    // build that makes no such list leaves them null.
    m_goods = nullptr;
    m_services = nullptr;
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("stockContent"));
    content->setAutoFillBackground(true);
    QPalette page = content->palette();
    page.setColor(QPalette::Window, of(c::kRootPageBackground));
    content->setPalette(page);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(0);
    if (m_business) {
        const BusinessState& b = *m_business;
        if (m_showBuying || m_showSelling) {
            const qint64 buying = b.totalBuyingStockValue();
            const qint64 selling = b.totalSellingStockValue();
            auto* row = new QHBoxLayout;
            row->setSpacing(10);
            // Equal stretch lets two cards share the width evenly, while a single one fills it.
            if (m_showBuying) {
                row->addWidget(miniCard(QStringLiteral("Thamani ya Kununua"), tzs(buying), c::kNavy,
                                   QStringLiteral("buyingValue")),
                    1);
            }
            if (m_showSelling) {
                row->addWidget(miniCard(QStringLiteral("Thamani ya Kuuza"), tzs(selling), rc::kStockGreen,
                                   QStringLiteral("sellingValue")),
                    1);
            }
            column->addLayout(row);
            // Needs both permissions, since the profit next to one value gives away the other:
            // selling 500,000 with a profit of 120,000 means buying 380,000.
            if (m_showBuying && m_showSelling) {
                column->addSpacing(10);
                column->addWidget(miniCard(QStringLiteral("Faida Inayotarajiwa (Stock yote)"),
                    tzs(selling - buying), c::kAmber, QStringLiteral("expectedProfit")));
            }
            column->addSpacing(20);
        }
        // The count is the ledger's own, not a tally of the outlined rows below. At 0 the banner
        // is left out with its spacing.
        if (const qint64 low = b.lowStockCount(); low > 0) {
            auto* box = new RoundedBox(alpha(rc::kStockRed, 0.08), alpha(rc::kStockRed, 0.3), 12);
            box->setObjectName(QStringLiteral("lowStockWarning"));
            auto* line = new QHBoxLayout(box);
            line->setContentsMargins(14, 12, 14, 12);
            line->addWidget(new ui::IconView(QStringLiteral("warning_amber"), 20, of(rc::kStockRed)));
            auto* text = makeText(QString::number(low) + QStringLiteral(" bidhaa zinakaribia kuisha"), 13,
                QFont::DemiBold, of(rc::kStockRed));
            text->setObjectName(QStringLiteral("lowStockText"));
            line->addWidget(text, 1);
            column->addWidget(box);
            column->addSpacing(16);
        }
        column->addWidget(heading(QStringLiteral("Hali ya Stock")));
        column->addSpacing(12);
        QList<StockRow> goods = goodsRows(b);
        QList<StockRow> services = serviceRows(b);
        // Only tracked goods count here, so a shop with nothing but services shows this note and
        // then its service list.
        if (goods.isEmpty()) {
            auto* empty = new RoundedBox(of(c::kWhite), Qt::transparent, 12);
            empty->setObjectName(QStringLiteral("noGoods"));
            auto* line = new QVBoxLayout(empty);
            line->setContentsMargins(14, 18, 14, 18);
            auto* text
                = makeText(QStringLiteral("Hakuna bidhaa bado"), 13, QFont::Medium, of(rc::kStockEmpty));
            text->setAlignment(Qt::AlignCenter);
            line->addWidget(text);
            column->addWidget(empty);
        } else {
            m_goods = new StockRowsView;
            m_goods->setObjectName(QStringLiteral("goodsList"));
            m_goods->setRows(std::move(goods));
            column->addWidget(m_goods);
        }
        // The services heading goes away with its list, whereas the goods heading always stays.
        if (!services.isEmpty()) {
            column->addSpacing(16);
            column->addWidget(heading(QStringLiteral("Huduma")));
            column->addSpacing(12);
            m_services = new StockRowsView;
            m_services->setObjectName(QStringLiteral("serviceList"));
            m_services->setRows(std::move(services));
            column->addWidget(m_services);
        }
    }
    // Takes up the spare height, so that short content keeps to the top of the viewport.
    column->addStretch(1);
    // Must be read before `setWidget`, which deletes the old content and sends the scroll bar back
    // to 0. Setting it again afterwards keeps the reader's place; if the new content is shorter,
    // the bar limits the value to its new range.
    const int scrolled = m_scroll->verticalScrollBar() ? m_scroll->verticalScrollBar()->value() : 0;
    m_scroll->setWidget(content);
    m_scroll->verticalScrollBar()->setValue(scrolled);
}

} // namespace tendaro::more
