/*
 * Builds the visual pieces of a report from figures that are already computed: section cards,
 * figure tiles, payment rows, a headline card and a ranked product list. Small text functions turn
 * amounts and changes into Swahili wording, and the make functions place that wording in labels
 * inside painted rounded boxes. The product list goes another way: itemRows prepares plain
 * strings, a list model holds them and a delegate paints them, so no widgets are created per row.
 * Most make functions return a widget without a parent, which the caller has to place in a layout
 * or otherwise own.
 */
#include "features/more/report_pieces.h"

#include "core/reports/report_data.h"
#include "core/theme/metrics.h"
#include "core/theme/report_colors.h"
#include "core/theme/theme.h"
#include "core/widgets/buttons.h"
#include "core/widgets/icon_view.h"
#include "widgets/chips.h"

#include <QAbstractListModel>
#include <QHBoxLayout>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <cstdlib>

namespace tendaro::more {

namespace c = ui::color;
namespace rc = ui::color::report;

namespace {

constexpr int kCardPadding = 14;
constexpr qreal kTileRadius = 12;
// Length of the shortened product list. itemRows cuts at this number and ItemListView tests the
// same one for its button, so the two stay in agreement.
constexpr int kMaxListRows = 8;

QColor of(QRgb rgba)
{
    // fromRgba keeps the alpha byte, which the QColor constructor taking a QRgb would ignore.
    return QColor::fromRgba(rgba);
}

QColor whiteAt(qreal alpha)
{
    QColor w(Qt::white);
    w.setAlphaF(alpha);
    return w;
}

} // namespace

QLabel* makeText(const QString& text, qreal size, QFont::Weight weight, const QColor& color, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    // Plain text keeps a label containing angle brackets from being read as markup.
    l->setTextFormat(Qt::PlainText);
    l->setFont(ui::styleFont(size, weight));
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, color);
    l->setPalette(p);
    return l;
}

// Keeps the full text beside the shortened one the label shows. The Ignored width policy lets the
// layout choose the width, so a long text cannot push its neighbours aside, and the accessible
// name stays whole when the visible text is cut.
ElidedText::ElidedText(const QString& text, qreal size, QFont::Weight weight, const QColor& color)
    : m_full(text)
{
    setFont(ui::styleFont(size, weight));
    QPalette p = palette();
    p.setColor(QPalette::WindowText, color);
    setPalette(p);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setAccessibleName(text);
    setText(text);
}

QSize ElidedText::minimumSizeHint() const
{
    // QLabel's own minimum would be as wide as the text and would stop the layout from narrowing
    // it; the height is still taken from QLabel.
    return QSize(10, QLabel::minimumSizeHint().height());
}

void ElidedText::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    // Shortens from m_full and not from text(), which may already be cut, so the missing words
    // come back when the label widens. Setting the text here does not start a resize loop, because
    // the width does not depend on the text.
    setText(fontMetrics().elidedText(m_full, Qt::ElideRight, width()));
}

FitText::FitText(const QString& text, qreal size, QFont::Weight weight, const QColor& color)
    : m_size(size)
{
    setFont(ui::styleFont(size, weight));
    QPalette p = palette();
    p.setColor(QPalette::WindowText, color);
    setPalette(p);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setText(text);
}

QSize FitText::minimumSizeHint() const
{
    return QSize(10, QLabel::minimumSizeHint().height());
}

// Shrinks the font until the text fits on one line. The search starts from m_size at each resize,
// so the text grows back when there is room. With a size of 18 it tries 18, 17, 16 and so on, and
// stops at 8 even if the text is still too wide.
void FitText::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    QFont f = font();
    qreal size = m_size;
    f.setPixelSize(static_cast<int>(size));
    while (size > 8 && QFontMetricsF(f).horizontalAdvance(text()) > width()) {
        size -= 1;
        f.setPixelSize(static_cast<int>(size));
    }
    // Setting a font invalidates the layout, so an unchanged one is not set again.
    if (f != font()) {
        setFont(f);
    }
}

RoundedBox::RoundedBox(const QColor& fill, const QColor& border, qreal radius, QWidget* parent)
    : QWidget(parent)
    , m_fill(fill)
    , m_border(border)
    , m_radius(radius)
{ }

void RoundedBox::setTopStrip(const QColor& color, int height)
{
    m_strip = color;
    m_stripHeight = height;
    // The strip is not part of the layout: it is painted over the fill, and the caller's margins
    // have to leave room for it.
    update();
}

void RoundedBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in on each side, so that the 1-pixel border falls on whole pixels.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(r, m_radius, m_radius);
    p.fillPath(shape, m_fill);
    if (m_stripHeight > 0) {
        p.save();
        // Clipping to the rounded shape makes the strip follow the upper corners; save and restore
        // lift the clip again before the border is drawn.
        p.setClipPath(shape);
        p.fillRect(QRectF(0, 0, width(), m_stripHeight), m_strip);
        p.restore();
    }
    // A fully transparent border colour means no border, which is how the small colour marks and
    // the headline card are made.
    if (m_border.alpha() > 0) {
        p.setPen(QPen(m_border, 1));
        p.drawPath(shape);
    }
}

// Frames content as a titled card. Adding content and control to the card's layouts makes them its
// children, so they are deleted with it. A null control is left out, but content must not be null.
QWidget* makeSection(const QString& title, QWidget* content, QWidget* control)
{
    auto* card = new RoundedBox(of(c::kWhite), of(c::kDivider), ui::radius::kCard);
    card->setObjectName(QStringLiteral("section"));
    card->setAccessibleName(title);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(kCardPadding, kCardPadding, kCardPadding, kCardPadding);
    column->setSpacing(12);
    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    auto* mark = new RoundedBox(of(c::kAmber), Qt::transparent, 2);
    mark->setFixedSize(4, 16);
    head->addWidget(mark, 0, Qt::AlignVCenter);
    auto* titleLabel = makeText(title, 14.5, QFont::Bold, of(c::kNavy));
    titleLabel->setObjectName(QStringLiteral("sectionTitle"));
    // A long title wraps instead of being cut, since it shares the line with the control.
    titleLabel->setWordWrap(true);
    head->addWidget(titleLabel, 1);
    if (control) {
        head->addWidget(control, 0, Qt::AlignVCenter);
    }
    column->addLayout(head);
    column->addWidget(content);
    return card;
}

// The arrow carries the sign, so the number is printed without one: -12 gives "↓ 12% kuliko
// kilichopita". No change counts as up and gives "↑ 0% kuliko kilichopita".
QString kpiChangeText(qint64 change)
{
    return (change >= 0 ? QStringLiteral("↑ ") : QStringLiteral("↓ ")) + QString::number(std::llabs(change))
        + QStringLiteral("% kuliko kilichopita");
}

// Builds a tile with the label over the amount and at most one line below. The amount shrinks to
// fit while the label is elided, so a narrow tile still tries to show the whole figure.
QWidget* makeKpi(const QString& label, qint64 amount, const QColor& color, const QString& icon,
    std::optional<qint64> change, std::optional<QString> note)
{
    auto* tile = new RoundedBox(of(c::kWhite), of(c::kDivider), kTileRadius);
    tile->setObjectName(QStringLiteral("kpi"));
    tile->setAccessibleName(label);
    auto* column = new QVBoxLayout(tile);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(6);
    auto* head = new QHBoxLayout;
    head->setSpacing(6);
    head->addWidget(new ui::IconView(icon, 18, color));
    head->addWidget(new ElidedText(label, 12, QFont::Medium, of(c::kMutedInk)), 1);
    column->addLayout(head);
    auto* value = new FitText(fmtTzs(amount) + QStringLiteral(" TZS"), 18, QFont::Bold, color);
    value->setObjectName(QStringLiteral("kpiValue"));
    column->addWidget(value);
    // A change takes precedence: the note appears when there is no change to show. A change of 0
    // gets the upward colour, matching the arrow from kpiChangeText.
    if (change) {
        auto* line = new ElidedText(
            kpiChangeText(*change), 11, QFont::DemiBold, of(*change >= 0 ? rc::kChangeUp : rc::kChangeDown));
        line->setObjectName(QStringLiteral("kpiChange"));
        column->addWidget(line);
    } else if (note) {
        auto* line = new ElidedText(*note, 11, QFont::Normal, of(c::kMutedInk));
        line->setObjectName(QStringLiteral("kpiNote"));
        column->addWidget(line);
    }
    // Takes up spare height at the bottom, so tiles with and without a third line keep their
    // labels level when a row stretches them.
    column->addStretch(1);
    return tile;
}

// Picks the Swahili singular for exactly 1 and the plural for other counts, 0 included: "1
// muamala", "0 miamala". The trailing spaces widen the gap to the amount that follows in the row.
QString methodCountText(std::optional<qint64> count)
{
    if (!count) {
        return {};
    }
    return QString::number(*count) + QLatin1Char(' ')
        + (*count == 1 ? QStringLiteral("muamala") : QStringLiteral("miamala")) + QStringLiteral("   ");
}

// An absent count leaves its label out altogether, while a count of 0 is shown. The name takes the
// spare width and is elided, so the count and amount stay whole at the right.
QWidget* makeMethodRow(const QString& label, const QColor& color, std::optional<qint64> count, qint64 amount)
{
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("methodRow"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 4, 0, 4);
    line->setSpacing(8);
    auto* square = new RoundedBox(color, Qt::transparent, 2);
    square->setFixedSize(10, 10);
    line->addWidget(square, 0, Qt::AlignVCenter);
    line->addWidget(new ElidedText(label, 13, QFont::Medium, of(c::kNavy)), 1);
    if (count) {
        auto* counted = makeText(methodCountText(count), 12, QFont::Normal, of(c::kMutedInk));
        counted->setObjectName(QStringLiteral("methodCount"));
        line->addWidget(counted);
    }
    line->addWidget(makeText(fmtTzs(amount) + QStringLiteral(" TZS"), 13, QFont::Bold, of(c::kNavy)));
    return row;
}

namespace {

// The one place that chooses the headline figure. The headline and its comparison both read it, so
// the percentage refers to the same figure as the large number.
qint64 mainValue(const ReportData& d, bool showProfit)
{
    return showProfit ? d.netProfit() : d.cashIn;
}

} // namespace

// Words the comparison with the previous period in three ways: a percentage when that period was
// positive, its bare amount when a percentage would have no useful base, and nothing when both
// values are 0.
std::optional<HeroCompare> heroCompare(const ReportData& current, const ReportData& previous, bool showProfit)
{
    const qint64 v = mainValue(current, showProfit);
    const qint64 w = mainValue(previous, showProfit);
    const QString label = previous.period.label();
    if (w >= 1) {
        // With no percentage available the change counts as 0 and reads as "0% juu".
        const qint64 change = pctChange(v, w).value_or(0);
        // These two labels are ordinary words that now stand in mid-sentence, so they lose their
        // capital; other labels keep their spelling.
        const QString lower
            = label == QStringView(ReportPeriod::kYesterday) || label == QStringView(ReportPeriod::kLastWeek)
            ? label.toLower()
            : label;
        // The word gives the direction and the number has no sign: a change of -25 reads "25%
        // chini ya", followed by the earlier period and its amount in brackets. The second member
        // is true for a rise or no change and selects the icon in makeHeroCard.
        return HeroCompare{QString::number(std::llabs(change)) + QStringLiteral("% ")
                + (change < 0 ? QStringLiteral("chini") : QStringLiteral("juu")) + QStringLiteral(" ya ")
                + lower + QStringLiteral(" (") + fmtTzs(w) + QStringLiteral(" TZS)"),
            change >= 0};
    }
    // Reached when the earlier value is 0 or negative. With 0 before and 500 now, the text names
    // the earlier period and its amount, and the direction stays unset so that no arrow is drawn.
    if (w != 0 || v != 0) {
        return HeroCompare{label + QStringLiteral(": ") + fmtTzs(w) + QStringLiteral(" TZS"), std::nullopt};
    }
    return std::nullopt;
}

QString heroAmountText(qint64 amount)
{
    // Puts a real minus sign (U+2212) in front and formats the absolute value, so the sign cannot
    // appear twice: -500 is formatted as 500 behind the sign.
    return (amount < 0 ? QStringLiteral("\u2212") : QString()) + fmtTzs(std::llabs(amount))
        + QStringLiteral(" TZS");
}

// Shows the headline figure, the rows behind it and the comparison box. showProfit switches the
// headline from money received to net profit and adds the cost rows; showExpenses controls the
// expenses row in either mode.
QWidget* makeHeroCard(
    const ReportData& current, const ReportData& previous, bool showProfit, bool showExpenses)
{
    auto* card = new RoundedBox(of(c::kNavy), Qt::transparent, 18);
    card->setTopStrip(of(c::kAmber), 3);
    card->setObjectName(QStringLiteral("heroCard"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(18, 18, 18, 16);
    column->setSpacing(4);
    const qint64 value = mainValue(current, showProfit);
    auto* title = makeText(showProfit ? QStringLiteral("FAIDA HALISI") : QStringLiteral("PESA ILIYOINGIA"),
        11.5, QFont::Bold, whiteAt(0.7));
    // Starts from the label's own font, so the size and weight set by makeText survive the added
    // letter spacing.
    QFont spaced = title->font();
    spaced.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    title->setFont(spaced);
    title->setObjectName(QStringLiteral("heroTitle"));
    column->addWidget(title);
    auto* main = new FitText(fmtTzs(value) + QStringLiteral(" TZS"), 30, QFont::ExtraBold,
        showProfit && value < 0 ? of(rc::kOnNavyDown) : of(c::kWhite));
    main->setObjectName(QStringLiteral("heroValue"));
    column->addWidget(main);
    column->addSpacing(8);
    // Adds one line to the card. Callers pass deductions already negated, which is what gives them
    // the minus sign and the softer colour; a deduction of 0 stays white and unsigned.
    auto row = [&](const QString& label, qint64 amount) {
        auto* line = new QHBoxLayout;
        line->addWidget(makeText(label, 12.5, QFont::Normal, whiteAt(0.7)), 1);
        auto* a = makeText(
            heroAmountText(amount), 12.5, QFont::DemiBold, amount < 0 ? of(rc::kOnNavyMinus) : of(c::kWhite));
        a->setObjectName(QStringLiteral("heroRow"));
        a->setAccessibleName(label);
        line->addWidget(a);
        column->addLayout(line);
    };
    row(QStringLiteral("Pesa iliyoingia"), current.cashIn);
    if (showProfit) {
        row(QStringLiteral("Gharama ya bidhaa"), -current.cogs);
        if (showExpenses) {
            row(QStringLiteral("Matumizi"), -current.expensesTotal);
        }
        // Stock losses get a row when there are some, whereas the other deductions are listed even
        // at 0.
        if (current.stockLossTotal > 0) {
            row(QStringLiteral("Hasara ya stock"), -current.stockLossTotal);
        }
    } else if (showExpenses) {
        row(QStringLiteral("Matumizi"), -current.expensesTotal);
    }
    if (const auto compare = heroCompare(current, previous, showProfit)) {
        column->addSpacing(12);
        auto* box = new RoundedBox(whiteAt(0.1), Qt::transparent, 10);
        box->setObjectName(QStringLiteral("heroCompare"));
        auto* line = new QHBoxLayout(box);
        line->setContentsMargins(10, 8, 10, 8);
        line->setSpacing(6);
        // Tests whether a direction exists, not whether it is up; the value itself is read inside
        // with *compare->up.
        if (compare->up) {
            line->addWidget(new ui::IconView(
                *compare->up ? QStringLiteral("trending_up") : QStringLiteral("trending_down"), 16,
                of(*compare->up ? rc::kOnNavyUp : rc::kOnNavyDown)));
        }
        auto* text = new ElidedText(compare->text, 12, QFont::Medium, of(c::kWhite));
        text->setObjectName(QStringLiteral("heroCompareText"));
        line->addWidget(text, 1);
        column->addWidget(box);
    }
    return card;
}

// The word tells profit from loss, so the amount is shown without a sign: revenue 1000 and cost
// 1200 give "Hasara" with 200. A profit of exactly 0 counts as "Faida".
QString itemProfitText(const ProductStat& item)
{
    const qint64 profit = item.revenue - item.cost;
    return (profit < 0 ? QStringLiteral("Hasara") : QStringLiteral("Faida")) + QLatin1Char(' ')
        + fmtTzs(std::llabs(profit)) + QStringLiteral(" · ") + QString::number(item.marginPct())
        + QLatin1Char('%');
}

// Turns products into ready-made strings in the order received. Nothing is sorted here, so the
// caller must pass the list already in ranking order for the ranks to mean anything.
QList<ItemRow> itemRows(const QList<ProductStat>& items, bool showProfit, bool allShown)
{
    QList<ItemRow> rows;
    // The template argument is spelled out because size() and the constant have different integer
    // types. Nine items give 8 rows, or 9 when allShown is set.
    const qsizetype n = allShown ? items.size() : std::min<qsizetype>(items.size(), kMaxListRows);
    rows.reserve(n);
    for (qsizetype i = 0; i < n; ++i) {
        const ProductStat& item = items.at(i);
        ItemRow r;
        r.rank = static_cast<int>(i + 1);
        r.name = item.name;
        // The + operators bind tighter than the conditional, so the quantity and the "mara" part
        // both belong to goods; a service shows just its count.
        r.sub = item.isService ? QStringLiteral("Mara ") + QString::number(item.count)
                               : QStringLiteral("Idadi ") + QString::number(item.qty)
                + QStringLiteral(" · mara ") + QString::number(item.count);
        r.revenue = fmtTzs(item.revenue) + QStringLiteral(" TZS");
        // Services get no profit line. Their profit text stays empty, and the delegate takes that
        // as the signal to leave the space blank.
        if (showProfit && !item.isService) {
            r.profit = itemProfitText(item);
            r.loss = item.revenue - item.cost < 0;
        }
        rows.append(r);
    }
    return rows;
}

namespace {

// Used both for the delegate's size hint and for the list's fixed height, which must agree or rows
// would be cut off.
constexpr int kItemRowHeight = 56;

// A read-only flat list. Views and screen readers get the product name through data(), while the
// delegate reads the complete row through rows().
class ItemRowsModel : public QAbstractListModel
{
public:
    explicit ItemRowsModel(QList<ItemRow> rows, QObject* parent)
        : QAbstractListModel(parent)
        , m_rows(std::move(rows))
    { }
    const QList<ItemRow>& rows() const { return m_rows; }
    int rowCount(const QModelIndex& parent = {}) const override
    {
        // A valid parent is an item, and items in a flat list have no children.
        return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (index.isValid() && index.row() < m_rows.size()
            && (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)) {
            return m_rows.at(index.row()).name;
        }
        return {};
    }

private:
    QList<ItemRow> m_rows;
};

// Paints a whole row by hand: rank, name and revenue in the upper half, the quantity text and
// profit in the lower.
class ItemRowDelegate : public QStyledItemDelegate
{
public:
    ItemRowDelegate(const QColor& accent, QObject* parent)
        : QStyledItemDelegate(parent)
        , m_accent(accent)
    { }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        return QSize(option.rect.width(), kItemRowHeight);
    }
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The unchecked cast ties this delegate to ItemRowsModel; a proxy model placed between
        // them would break it.
        const auto* model = static_cast<const ItemRowsModel*>(index.model());
        const ItemRow& r = model->rows().at(index.row());
        // The view uses one painter for many rows, so the font and pen changed here are put back
        // at the end.
        p->save();
        const QRect box = option.rect;
        // The divider is drawn at the top of each row but the first, so none appears above or
        // below the list.
        if (r.rank > 1) {
            p->fillRect(QRect(box.left(), box.top(), box.width(), 1), of(c::kDivider));
        }
        // The 8-pixel margins leave 56 - 16 = 40, split into two halves of 20; with an odd height
        // the extra pixel goes to the lower half.
        const QRect inner = box.adjusted(0, 8, 0, -8);
        const int half = inner.height() / 2;
        const QRect top(inner.left(), inner.top(), inner.width(), half);
        const QRect bottom(inner.left(), inner.top() + half, inner.width(), inner.height() - half);
        p->setFont(ui::styleFont(13, QFont::Bold));
        p->setPen(r.rank <= 3 ? m_accent : of(c::kFaintInk));
        p->drawText(QRect(top.left(), top.top(), 22, top.height()), Qt::AlignLeft | Qt::AlignVCenter,
            QString::number(r.rank));
        const int left = 32;
        p->setPen(of(c::kNavy));
        // Measured with the bold font set for the rank, which is also the one the revenue is drawn
        // in, so this must stay ahead of the next setFont.
        const int revenueWidth = p->fontMetrics().horizontalAdvance(r.revenue);
        p->drawText(top, Qt::AlignRight | Qt::AlignVCenter, r.revenue);
        int rightWidth = revenueWidth;
        if (!r.profit.isEmpty()) {
            p->setFont(ui::styleFont(11.5, QFont::DemiBold));
            p->setPen(of(r.loss ? c::kRed : c::kMoneyGreen));
            // The wider of the two right-hand texts limits both lines on the left. In a row 400
            // wide with a revenue of 90 and a profit of 110, the name gets 400 - 32 - (110 + 12) =
            // 246.
            rightWidth = std::max(rightWidth, p->fontMetrics().horizontalAdvance(r.profit));
            p->drawText(bottom, Qt::AlignRight | Qt::AlignVCenter, r.profit);
        }
        rightWidth += 12;
        p->setFont(ui::styleFont(13, QFont::DemiBold));
        p->setPen(of(c::kNavy));
        const QRect name = top.adjusted(left, 0, -rightWidth, 0);
        p->drawText(name, Qt::AlignLeft | Qt::AlignVCenter,
            p->fontMetrics().elidedText(r.name, Qt::ElideRight, name.width()));
        p->setFont(ui::styleFont(11.5, QFont::Normal));
        p->setPen(of(c::kMutedInk));
        const QRect sub = bottom.adjusted(left, 0, -rightWidth, 0);
        p->drawText(sub, Qt::AlignLeft | Qt::AlignVCenter,
            p->fontMetrics().elidedText(r.sub, Qt::ElideRight, sub.width()));
        p->restore();
    }

private:
    QColor m_accent;
};

} // namespace

// A list view that is always as tall as its rows, so it has nothing to scroll itself and moves
// with the page around it.
class ItemListView::Rows : public QListView
{
public:
    Rows(QList<ItemRow> rows, const QColor& accent)
        : m_model(new ItemRowsModel(std::move(rows), this))
    {
        setObjectName(QStringLiteral("itemRows"));
        setModel(m_model);
        setItemDelegate(new ItemRowDelegate(accent, this));
        // Lets the view measure one row for all of them, which holds because the delegate returns
        // the same height for each.
        setUniformItemSizes(true);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setSelectionMode(QAbstractItemView::NoSelection);
        setFocusPolicy(Qt::NoFocus);
        setStyleSheet(QStringLiteral("background: transparent;"));
        // Eight rows give 8 * 56 = 448. The height is set once here, so different rows need a new
        // view.
        setFixedHeight(static_cast<int>(m_model->rows().size()) * kItemRowHeight);
    }
    const QList<ItemRow>& rows() const { return m_model->rows(); }

private:
    ItemRowsModel* m_model;
};

ItemListView::ItemListView(const QList<ProductStat>& items, bool showProfit, bool allShown,
    std::function<void()> onShowAll, const QColor& accent)
{
    setObjectName(QStringLiteral("itemList"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_rows = new Rows(itemRows(items, showProfit, allShown), accent);
    column->addWidget(m_rows);
    // The button appears when itemRows has really cut the list: 9 items give "Ona zote (9)", while
    // 8 are all visible already.
    if (!allShown && items.size() > kMaxListRows) {
        auto* more
            = ui::makeButton(QStringLiteral("Ona zote (") + QString::number(items.size()) + QLatin1Char(')'),
                ui::ButtonVariant::Text);
        more->setObjectName(QStringLiteral("showAll"));
        more->setProperty("tdrInk", accent);
        // The callback is captured by value, so it outlives this constructor, and with the button
        // as context the connection ends when the button is destroyed. The view does not expand
        // itself; showing everything is left to the callback.
        QObject::connect(more, &QPushButton::clicked, more, [onShowAll] {
            if (onShowAll) {
                onShowAll();
            }
        });
        column->addWidget(more, 0, Qt::AlignLeft);
    }
}

const QList<ItemRow>& ItemListView::rows() const
{
    return m_rows->rows();
}

// Segment 0 stands for sales and segment 1 for profit, in the initial index as well as in the
// callback, so reordering the segments means changing both.
ui::SegmentedControl* makeSortToggle(bool byProfit, std::function<void(bool)> onChange)
{
    auto* toggle = new ui::SegmentedControl({{QStringLiteral("Mauzo"), {}}, {QStringLiteral("Faida"), {}}});
    toggle->setObjectName(QStringLiteral("sortToggle"));
    // Set before the signal is connected, so the initial choice does not reach onChange.
    toggle->setCurrentIndex(byProfit ? 1 : 0);
    QObject::connect(toggle, &ui::SegmentedControl::segmentTapped, toggle, [onChange](int index) {
        if (onChange) {
            onChange(index == 1);
        }
    });
    return toggle;
}

QString hourRangeText(int hour)
{
    auto two = [](int h) { return QStringLiteral("%1").arg(h, 2, 10, QLatin1Char('0')); };
    // The end hour wraps at midnight: 9 gives "09:00 – 10:00" and 23 gives "23:00 – 00:00". The
    // start hour is printed as given, so callers pass 0 to 23.
    return two(hour) + QStringLiteral(":00 – ") + two((hour + 1) % 24) + QStringLiteral(":00");
}

} // namespace tendaro::more
