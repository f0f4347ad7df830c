/*
 * Collects the sale lines of one product and shows them as a summary card and as a full list.
 * linesFor picks the lines out of the sales, newest first; that order matters, since the section
 * reads its latest sale from the first line. setLines rebuilds the card from them: totals from
 * salesFigures, a few tiles and, when there are more, a button that pushes the list page with its
 * own copy. Tiles and list rows both get their wording from saleLineTexts and their drawing from
 * paintLine, so they look alike.
 */
#include "features/inventory/product_sales.h"

#include "core/documents/text_format.h"
#include "core/state/detached.h"
#include "core/state/refund_shares.h"
#include "core/theme/colors.h"
#include "core/theme/theme.h"
#include "core/widgets/buttons.h"
#include "core/widgets/icon_view.h"
#include "core/widgets/labels.h"
#include "core/widgets/navigator.h"
#include "features/inventory/detail_parts.h"
#include "widgets/top_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QSet>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>

namespace tendaro::inventory {

using namespace tendaro::ui;

namespace {

// The id decides whenever the line has one: a renamed product keeps its sales, and another product
// of the same name does not claim them. The name, compared exactly, is used just for lines without
// an id.
bool concerns(const SaleItemEntry& item, const QString& productId, const QString& productName)
{
    return item.productId.isEmpty() ? item.productName == productName : item.productId == productId;
}

QString twoDigits(int value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

} // namespace

// Takes two routes. A sale that carries its items is matched line by line, with returned units
// worked out from the refunds. A sale without items is first matched by its own product name, and
// its lines are then fetched through `linesOf`. One sale can yield several lines.
QList<ProductSaleLine> linesFor(const QList<std::shared_ptr<SaleEntry>>& sales, const QString& productId,
    const QString& productName, const SaleLinesOf& linesOf, const QList<RefundEntry>& refunds)
{
    QList<ProductSaleLine> out;
    QString nameKey; // made on the first old sale
    bool keyMade = false;
    for (const auto& sale : sales) {
        if (!sale->items.isEmpty()) {
            // Read only for a sale that has a line of this product.
            std::optional<QList<qint64>> returned;
            for (qsizetype i = 0; i < sale->items.size(); ++i) {
                const SaleItemEntry& item = sale->items[i];
                if (!concerns(item, productId, productName)) {
                    continue;
                }
                // Worked out at most once per sale, however many of its lines match.
                if (!returned) {
                    returned = returnedUnitsForFigures(*sale, refunds);
                }
                // The returned units are matched to the items by position, so `i` must index the
                // sale's full item list, not the matches. An item past the end of the returned
                // list counts as having none back.
                const qint64 back = i < returned->size() ? (*returned)[i] : 0;
                out.append(ProductSaleLine{sale, item.quantity, item.sellingPrice, back});
            }
            continue;
        }
        // With no reader given, sales without items are left out.
        if (!linesOf) {
            continue;
        }
        if (!keyMade) {
            nameKey = productName.trimmed().toLower();
            keyMade = true;
        }
        // This loose comparison, blind to case and outer spaces, spares a `linesOf` call for sales
        // of other products. The fetched lines must still pass concerns().
        if (sale->productName.trimmed().toLower() != nameKey) {
            continue;
        }
        // A sale stored without lines has none a refund could take units from.
        for (const SaleItemEntry& item : linesOf(*sale)) {
            if (concerns(item, productId, productName)) {
                out.append(ProductSaleLine{sale, item.quantity, item.sellingPrice});
            }
        }
    }
    // Newest first. The sort is stable, so lines of one sale, which share a date, keep their order
    // within it.
    std::stable_sort(out.begin(), out.end(),
        [](const ProductSaleLine& a, const ProductSaleLine& b) { return b.sale->date < a.sale->date; });
    return out;
}

// Local time, with day and month unpadded but hour and minute at two digits: "5/3/2025 · 09:07".
QString saleDateTimeText(const DateTime& date)
{
    const DateTime::Fields f = date.toLocal().fields();
    return QStringLiteral("%1/%2/%3 · %4:%5")
        .arg(f.day)
        .arg(f.month)
        .arg(f.year)
        .arg(twoDigits(f.hour), twoDigits(f.minute));
}

// Lines returned in full add nothing, not even their order. Order numbers go into a set, so
// several lines of one order count once: two lines of order 12 keeping 2 and 1 units, plus a
// wholly returned line of order 13, give quantity 3 and 1 order.
ProductSalesFigures salesFigures(const QList<ProductSaleLine>& lines)
{
    ProductSalesFigures figures;
    QSet<QString> orders;
    for (const auto& line : lines) {
        if (line.allReturned()) {
            continue;
        }
        figures.quantity = figureAdd(figures.quantity, line.kept());
        figures.revenue = figureAdd(figures.revenue, line.amount());
        orders.insert(line.sale->orderNumber);
    }
    figures.orders = orders.size();
    return figures;
}

// Needs a line whose sale pointer is set. A missing or blank customer name becomes "Mteja wa
// kawaida".
SaleLineTexts saleLineTexts(const ProductSaleLine& line)
{
    const SaleEntry& sale = *line.sale;
    SaleLineTexts t;
    t.when = saleDateTimeText(sale.date);
    const QString customer = sale.customerName ? sale.customerName->trimmed() : QString();
    t.who = (customer.isEmpty() ? QStringLiteral("Mteja wa kawaida") : customer) + QStringLiteral(" · ")
        + sale.sellerName;
    t.order = QStringLiteral("#") + sale.orderNumber;
    // A line with every unit back is struck through at what was sold.
    t.refunded = line.allReturned();
    // For 5 units sold at 500 with 2 back, this is 3, giving "3 × 500" and an amount of 1500. With
    // all 5 back it is 5 again, so the struck-out amount is 2500 and not zero.
    const qint64 units = t.refunded ? line.quantity : line.kept();
    t.amount = tzsText(figureMul(units, line.unitPrice));
    t.quantity = QString::number(units) + QStringLiteral(" × ") + docs::groupThousands(line.unitPrice);
    // A full return outranks a debt, as there is room for one badge. The debt is that of the whole
    // sale, so its other lines show it too.
    if (t.refunded) {
        t.badge = QStringLiteral("Imerudishwa");
    } else if (sale.remainingAmount() > 0) {
        t.badge = QStringLiteral("Deni");
    }
    return t;
}

// ---- the tile ---------------------------------------------------------------

SaleLineTile::SaleLineTile(ProductSaleLine line, QWidget* parent)
    : QWidget(parent)
    , m_texts(saleLineTexts(line))
{
    // The texts were made in the initializer list, so a later change to the sale does not reach
    // this tile; setLines makes new tiles instead.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize SaleLineTile::sizeHint() const
{
    return {320, kHeight};
}

// Draws into any rectangle with any painter, which lets the list delegate use it without creating
// a widget per row. The painter's state is restored at the end.
void SaleLineTile::paintLine(QPainter& painter, const QRect& rect, const SaleLineTexts& t)
{
    painter.save();
    const QRect area = rect.adjusted(0, 8, 0, -8);
    const QFont bold = styleFont(13, QFont::Bold);
    const QFont small = styleFont(12, QFont::Normal);
    const QFont tiny = styleFont(11, QFont::Normal);
    const QFont badge = styleFont(11, QFont::DemiBold);

    // Right column first: the left one takes what it leaves.
    QFont amountFont = bold;
    amountFont.setStrikeOut(t.refunded);
    // The widest of the three texts sets the column's width, each measured in the font it is drawn
    // with. An empty badge adds no width.
    const int rightWidth = std::max({QFontMetrics(amountFont).horizontalAdvance(t.amount),
        QFontMetrics(small).horizontalAdvance(t.quantity), QFontMetrics(badge).horizontalAdvance(t.badge)});
    // QRect::right() is the last pixel inside, hence the + 1: in an area from 0 to 319 a column 80
    // wide starts at 240 and ends at 319.
    const QRect right(area.right() - rightWidth + 1, area.top(), rightWidth, area.height());
    const int third = area.height() / 3;
    painter.setFont(amountFont);
    painter.setPen(color::of(t.refunded ? color::kFaintInk : color::kNavy));
    painter.drawText(
        QRect(right.left(), right.top(), right.width(), third), Qt::AlignRight | Qt::AlignVCenter, t.amount);
    painter.setFont(small);
    painter.setPen(color::of(color::kMutedInk));
    painter.drawText(QRect(right.left(), right.top() + third, right.width(), third),
        Qt::AlignRight | Qt::AlignVCenter, t.quantity);
    if (!t.badge.isEmpty()) {
        painter.setFont(badge);
        painter.setPen(color::of(t.refunded ? color::kRed : color::kDarkAmber));
        painter.drawText(QRect(right.left(), right.top() + 2 * third, right.width(), third),
            Qt::AlignRight | Qt::AlignVCenter, t.badge);
    }

    // Leaves a 12 pixel gap before the right column: with that column at 240 the left one is 228
    // wide. The clamp keeps the width from going negative in a very narrow tile.
    const QRect left(area.left(), area.top(), std::max(0, right.left() - 12 - area.left()), area.height());
    painter.setFont(bold);
    painter.setPen(color::of(color::kInk));
    painter.drawText(
        QRect(left.left(), left.top(), left.width(), third), Qt::AlignLeft | Qt::AlignVCenter, t.when);
    painter.setFont(small);
    painter.setPen(color::of(color::kMutedInk));
    // Customer and seller names can be of any length, so this row is cut with an ellipsis to stay
    // clear of the quantity.
    painter.drawText(QRect(left.left(), left.top() + third, left.width(), third),
        Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(small).elidedText(t.who, Qt::ElideRight, left.width()));
    painter.setFont(tiny);
    painter.setPen(color::of(color::kFaintInk));
    painter.drawText(QRect(left.left(), left.top() + 2 * third, left.width(), third),
        Qt::AlignLeft | Qt::AlignVCenter, t.order);
    painter.restore();
}

void SaleLineTile::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintLine(painter, rect(), m_texts);
}

// ---- the section ------------------------------------------------------------

ProductSalesSection::ProductSalesSection(QWidget* parent)
    : QWidget(parent)
{
    // The heading and the card are built once; the card stays empty until setLines fills its
    // layout.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(sectionHeading(QStringLiteral("Mauzo ya bidhaa hii")));
    m_card = new DetailCard;
    m_card->setObjectName(QStringLiteral("salesCard"));
    m_cardLayout = new QVBoxLayout(m_card);
    m_cardLayout->setContentsMargins(16, 14, 16, 10);
    m_cardLayout->setSpacing(6);
    layout->addWidget(m_card);
}

namespace {

// Returns the box and hands the value label back through `value` so the caller can set its text.
// The label belongs to the box and goes when the box does.
QWidget* stat(const QString& label, QLabel** value)
{
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(textLabel(label, 12, QFont::Normal, color::kMutedInk));
    *value = textLabel(QString(), 16, QFont::Bold, color::kNavy);
    layout->addWidget(*value);
    return box;
}

} // namespace

// Expects the lines newest first, as linesFor returns them. May be called repeatedly; each call
// replaces the former content.
void ProductSalesSection::setLines(
    QList<ProductSaleLine> lines, const QString& unitLabel, const QString& productName)
{
    m_lines = std::move(lines);
    m_productName = productName;
    // The card's content is made again: it is a handful of widgets.
    while (QLayoutItem* item = m_cardLayout->takeAt(0)) {
        // takeAt gives up the layout item but not its widget, so both need removing. Hiding acts
        // at once, while deleteLater waits for the event loop, which keeps a widget alive if one
        // of its own signals led here.
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    // The old widgets are about to go, so no pointer to them may remain. Those not built again
    // below stay null, such as the figures of a product without sales.
    m_empty = m_sold = m_revenue = m_orders = m_last = nullptr;
    m_tiles.clear();
    m_all = nullptr;

    if (m_lines.isEmpty()) {
        auto* row = new QWidget;
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 10, 0, 10);
        rowLayout->addStretch(1);
        rowLayout->addWidget(new IconView(QStringLiteral("receipt_long"), 22, color::of(color::kFaintInk)));
        m_empty = textLabel(QStringLiteral("Bado haijauzwa"), 13.5, QFont::Normal, color::kMutedInk);
        m_empty->setObjectName(QStringLiteral("neverSold"));
        rowLayout->addWidget(m_empty);
        rowLayout->addStretch(1);
        m_cardLayout->addWidget(row);
        return;
    }

    const ProductSalesFigures figures = salesFigures(m_lines);
    auto* stats = new QWidget;
    auto* statsLayout = new QHBoxLayout(stats);
    statsLayout->setContentsMargins(0, 0, 0, 0);
    statsLayout->addWidget(stat(QStringLiteral("Imeuzwa"), &m_sold), 1);
    statsLayout->addWidget(stat(QStringLiteral("Mapato"), &m_revenue), 1);
    statsLayout->addWidget(stat(QStringLiteral("Oda"), &m_orders), 1);
    m_sold->setText(QString::number(figures.quantity)
        + (unitLabel.isEmpty() ? QString() : QStringLiteral(" ") + unitLabel));
    m_revenue->setText(tzsText(figures.revenue));
    m_orders->setText(QString::number(figures.orders));
    m_cardLayout->addWidget(stats);

    // The list is not empty here, so first() is valid. It may be a fully returned line: then this
    // date still shows although the figures leave that line out.
    m_last = textLabel(QStringLiteral("Mara ya mwisho: ") + saleDateTimeText(m_lines.first().sale->date), 12,
        QFont::Normal, color::kMutedInk);
    m_cardLayout->addWidget(m_last);
    m_cardLayout->addWidget(divider());

    const qsizetype shown = std::min<qsizetype>(m_lines.size(), kTilesShown);
    for (qsizetype i = 0; i < shown; ++i) {
        auto* tile = new SaleLineTile(m_lines.at(i));
        m_tiles.append(tile);
        m_cardLayout->addWidget(tile);
    }
    // The number counts lines, not orders, so it can be higher than the "Oda" figure.
    if (m_lines.size() > kTilesShown) {
        m_all = makeButton(QStringLiteral("Ona mauzo yote (%1)").arg(m_lines.size()), ButtonVariant::Text);
        m_all->setObjectName(QStringLiteral("allSales"));
        connect(m_all, &QPushButton::clicked, this, &ProductSalesSection::openAll);
        m_cardLayout->addWidget(m_all, 0, Qt::AlignHCenter);
    }
}

void ProductSalesSection::openAll()
{
    Navigator* nav = Navigator::of(this);
    if (nav == nullptr) {
        return;
    }
    // The page receives a copy of the lines, so a later setLines does not alter a list that is
    // already open. Its result is of no use here and is dropped.
    launchDetached(
        nav->push(new ProductSalesListPage(m_productName, m_lines)), [](const RouteResult&) {},
        QStringLiteral("ProductSalesSection list"));
}

// ---- the full list ------------------------------------------------------------

SaleLinesModel::SaleLinesModel(QList<ProductSaleLine> lines, QObject* parent)
    : QAbstractListModel(parent)
    , m_lines(std::move(lines))
{ }

int SaleLinesModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : static_cast<int>(m_lines.size());
}

QVariant SaleLinesModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_lines.size()) {
        return {};
    }
    if (role == Qt::DisplayRole) {
        // Plain text for whatever reads the model by role, such as the view's keyboard search. The
        // delegate does not use it; it calls textsAt.
        const SaleLineTexts t = textsAt(index.row());
        return t.when + QStringLiteral(" ") + t.amount;
    }
    return {};
}

// Formed anew on each call, so the cost falls on the rows being painted and not on the whole list
// up front. `row` must be in range.
SaleLineTexts SaleLinesModel::textsAt(int row) const
{
    return saleLineTexts(m_lines.at(row));
}

namespace {

// Paints rows through the model's textsAt, so it holds the model by its concrete type. It does not
// own it; the page makes both children of the same list view.
class SaleLineDelegate : public QStyledItemDelegate
{
public:
    explicit SaleLineDelegate(const SaleLinesModel* model, QObject* parent)
        : QStyledItemDelegate(parent)
        , m_model(model)
    { }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->fillRect(option.rect, color::of(color::kWhite));
        // The divider takes the bottom pixel row, the one that sizeHint adds to the tile's height.
        painter->fillRect(QRect(option.rect.left(), option.rect.bottom(), option.rect.width(), 1),
            color::of(color::kDivider));
        SaleLineTile::paintLine(*painter, option.rect.adjusted(16, 0, -16, 0), m_model->textsAt(index.row()));
        painter->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem& /*option*/, const QModelIndex& /*index*/) const override
    {
        return {320, SaleLineTile::kHeight + 1};
    }

private:
    const SaleLinesModel* m_model;
};

} // namespace

ProductSalesListPage::ProductSalesListPage(
    const QString& productName, QList<ProductSaleLine> lines, QWidget* parent)
    : QWidget(parent)
    , m_title(QStringLiteral("Mauzo · ") + productName)
{
    setObjectName(QStringLiteral("productSalesList"));
    // Without this the widget would not fill itself with the Window colour set below.
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, color::of(color::kPageBackground));
    setPalette(palette);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new TopBar(m_title));
    m_list = new QListView;
    m_list->setObjectName(QStringLiteral("saleLines"));
    m_list->setFrameShape(QFrame::NoFrame);
    // Lets the view measure one row for the whole list; this holds because the delegate's sizeHint
    // is the same for every row.
    m_list->setUniformItemSizes(true);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_model = new SaleLinesModel(std::move(lines), m_list);
    m_list->setModel(m_model);
    m_list->setItemDelegate(new SaleLineDelegate(m_model, m_list));
    layout->addWidget(m_list, 1);
}

QString ProductSalesListPage::title() const
{
    return m_title;
}

} // namespace tendaro::inventory
