/*
 * Small helpers for building and refreshing a sale's detail page. A page can ask currentSale() for
 * the latest record, build new content with fillSaleLine(), and swap it in with replaceScrolled().
 * SaleRowLabels keeps plain pointers to labels in that content, so it has to be cleared when the
 * content is replaced.
 */
#include "features/common/sale_detail_parts.h"

#include "core/state/business_state.h"
#include "core/theme/colors.h"
#include "core/theme/fonts.h"
#include "core/theme/theme.h"
#include "core/widgets/buttons.h"
#include "core/widgets/labels.h"
#include "models/date_time.h"
#include "widgets/top_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace tendaro {

namespace color = ui::color;

SaleEntry currentSale(const BusinessState* business, const SaleEntry& given)
{
    if (business) {
        if (auto sale = business->saleByOrderNumber(given.orderNumber)) {
            return *sale;
        }
    }
    return given;
}

QString clockText(const DateTime& date)
{
    // Both parts are padded to two digits: five past nine gives "09:05".
    const DateTime::Fields f = date.toLocal().fields();
    return QStringLiteral("%1:%2")
        .arg(f.hour, 2, 10, QLatin1Char('0'))
        .arg(f.minute, 2, 10, QLatin1Char('0'));
}

QScrollArea* saleDetailScroll(QWidget* parent)
{
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    return scroll;
}

void replaceScrolled(QScrollArea* scroll, QWidget* content)
{
    // Read before the swap, because setWidget() puts the scroll bars back to the start.
    const int position = scroll->verticalScrollBar()->value();
    // setWidget() deletes a widget still in place at once. Taking it out first and using
    // deleteLater() lets a handler of the old content, such as a button's click that caused this
    // rebuild, finish.
    QWidget* old = scroll->takeWidget();
    scroll->setWidget(content);
    if (old) {
        old->deleteLater();
    }
    // The scroll bar clamps the value to its range, so content that became shorter ends at its
    // bottom.
    scroll->verticalScrollBar()->setValue(position);
}

ui::IconButton* addTopBarDelete(ui::TopBar* bar, const QString& objectName)
{
    auto* button = new ui::IconButton(QStringLiteral("delete_outline"), color::of(color::kRed), 22, bar);
    button->setObjectName(objectName);
    button->setFixedSize(40, 40);
    bar->addAction(button);
    return button;
}

std::optional<QString> SaleRowLabels::value(const QString& label) const
{
    const auto it = m_rows.constFind(label);
    if (it == m_rows.constEnd()) {
        return std::nullopt;
    }
    return (*it)->text();
}

QLabel* fillSaleLine(QHBoxLayout* row, const QString& name, const QString& detail, const QString& total,
    const SaleLineLook& look, QWidget* parent)
{
    auto* symbol = new QLabel(parent);
    symbol->setPixmap(ui::iconPixmap(u"inventory_2", look.iconSize, color::of(color::kNavy)));
    row->addWidget(symbol);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(ui::elidedLabel(name, look.nameSize, look.nameWeight, color::kInk, parent));
    texts->addWidget(ui::textLabel(detail, look.detailSize, QFont::Normal, color::kMutedInk, parent));
    // The stretch gives the texts all spare width, which pushes the total to the right edge.
    row->addLayout(texts, 1);
    auto* shown = ui::textLabel(total, look.totalSize, look.totalWeight, color::kInk, parent);
    row->addWidget(shown);
    return shown;
}

} // namespace tendaro
