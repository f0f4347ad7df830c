#include "features/more/report_pieces.h"

#include "core/reports/report_data.h"
#include "core/theme/metrics.h"
#include "core/theme/report_colors.h"
#include "core/theme/theme.h"
#include "core/widgets/buttons.h"
#include "core/widgets/icon_view.h"
#include "widgets/chips.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdlib>

namespace tendaro::more {

namespace c = ui::color;
namespace rc = ui::color::report;

namespace {

constexpr int kCardPadding = 14;
constexpr qreal kTileRadius = 12;
constexpr int kMaxListRows = 8;

QColor of(QRgb rgba)
{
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
    l->setFont(ui::styleFont(size, weight));
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, color);
    l->setPalette(p);
    return l;
}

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
    return QSize(10, QLabel::minimumSizeHint().height());
}

void ElidedText::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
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
    update();
}

void RoundedBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(r, m_radius, m_radius);
    p.fillPath(shape, m_fill);
    if (m_stripHeight > 0) {
        p.save();
        p.setClipPath(shape);
        p.fillRect(QRectF(0, 0, width(), m_stripHeight), m_strip);
        p.restore();
    }
    if (m_border.alpha() > 0) {
        p.setPen(QPen(m_border, 1));
        p.drawPath(shape);
    }
}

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
    titleLabel->setWordWrap(true);
    head->addWidget(titleLabel, 1);
    if (control) {
        head->addWidget(control, 0, Qt::AlignVCenter);
    }
    column->addLayout(head);
    column->addWidget(content);
    return card;
}

QString kpiChangeText(qint64 change)
{
    return (change >= 0 ? QStringLiteral("↑ ") : QStringLiteral("↓ ")) + QString::number(std::llabs(change))
        + QStringLiteral("% kuliko kilichopita");
}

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
    column->addStretch(1);
    return tile;
}

QString methodCountText(std::optional<qint64> count)
{
    if (!count) {
        return {};
    }
    return QString::number(*count) + QLatin1Char(' ')
        + (*count == 1 ? QStringLiteral("muamala") : QStringLiteral("miamala")) + QStringLiteral("   ");
}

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

qint64 mainValue(const ReportData& d, bool showProfit)
{
    return showProfit ? d.netProfit() : d.cashIn;
}

} // namespace

std::optional<HeroCompare> heroCompare(const ReportData& current, const ReportData& previous, bool showProfit)
{
    const qint64 v = mainValue(current, showProfit);
    const qint64 w = mainValue(previous, showProfit);
    const QString label = previous.period.label();
    if (w >= 1) {
        const qint64 change = pctChange(v, w).value_or(0);
        const QString lower
            = label == QStringView(ReportPeriod::kYesterday) || label == QStringView(ReportPeriod::kLastWeek)
            ? label.toLower()
            : label;
        return HeroCompare{QString::number(std::llabs(change)) + QStringLiteral("% ")
                + (change < 0 ? QStringLiteral("chini") : QStringLiteral("juu")) + QStringLiteral(" ya ")
                + lower + QStringLiteral(" (") + fmtTzs(w) + QStringLiteral(" TZS)"),
            change >= 0};
    }
    if (w != 0 || v != 0) {
        return HeroCompare{label + QStringLiteral(": ") + fmtTzs(w) + QStringLiteral(" TZS"), std::nullopt};
    }
    return std::nullopt;
}

QString heroAmountText(qint64 amount)
{
    return (amount < 0 ? QStringLiteral("\u2212") : QString()) + fmtTzs(std::llabs(amount))
        + QStringLiteral(" TZS");
}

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

QString itemProfitText(const ProductStat& item)
{
    const qint64 profit = item.revenue - item.cost;
    return (profit < 0 ? QStringLiteral("Hasara") : QStringLiteral("Faida")) + QLatin1Char(' ')
        + fmtTzs(std::llabs(profit)) + QStringLiteral(" · ") + QString::number(item.marginPct())
        + QLatin1Char('%');
}

QWidget* makeItemList(const QList<ProductStat>& items, bool showProfit, bool allShown,
    std::function<void()> onShowAll, const QColor& accent)
{
    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("itemList"));
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const qsizetype rows = allShown ? items.size() : std::min<qsizetype>(items.size(), kMaxListRows);
    for (qsizetype i = 0; i < rows; ++i) {
        const ProductStat& item = items.at(i);
        if (i > 0) {
            auto* hairline = new QWidget;
            hairline->setFixedHeight(1);
            hairline->setAutoFillBackground(true);
            QPalette p = hairline->palette();
            p.setColor(QPalette::Window, of(c::kDivider));
            hairline->setPalette(p);
            column->addWidget(hairline);
        }
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("itemRow"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 8, 0, 8);
        line->setSpacing(10);
        auto* rank = makeText(QString::number(i + 1), 13, QFont::Bold, i < 3 ? accent : of(c::kFaintInk));
        rank->setFixedWidth(22);
        line->addWidget(rank, 0, Qt::AlignTop);
        auto* left = new QVBoxLayout;
        left->setSpacing(2);
        left->addWidget(new ElidedText(item.name, 13, QFont::DemiBold, of(c::kNavy)));
        left->addWidget(makeText(item.isService ? QStringLiteral("Mara ") + QString::number(item.count)
                                                : QStringLiteral("Idadi ") + QString::number(item.qty)
                    + QStringLiteral(" · mara ") + QString::number(item.count),
            11.5, QFont::Normal, of(c::kMutedInk)));
        line->addLayout(left, 1);
        auto* right = new QVBoxLayout;
        right->setSpacing(2);
        auto* revenue
            = makeText(fmtTzs(item.revenue) + QStringLiteral(" TZS"), 13, QFont::Bold, of(c::kNavy));
        revenue->setAlignment(Qt::AlignRight);
        right->addWidget(revenue);
        if (showProfit && !item.isService) {
            const bool loss = item.revenue - item.cost < 0;
            auto* profit
                = makeText(itemProfitText(item), 11.5, QFont::DemiBold, of(loss ? c::kRed : c::kMoneyGreen));
            profit->setObjectName(QStringLiteral("itemProfit"));
            profit->setAlignment(Qt::AlignRight);
            right->addWidget(profit);
        }
        line->addLayout(right);
        column->addWidget(row);
    }
    if (!allShown && items.size() > kMaxListRows) {
        auto* more
            = ui::makeButton(QStringLiteral("Ona zote (") + QString::number(items.size()) + QLatin1Char(')'),
                ui::ButtonVariant::Text);
        more->setObjectName(QStringLiteral("showAll"));
        more->setProperty("tdrInk", accent);
        QObject::connect(more, &QPushButton::clicked, more, [onShowAll] {
            if (onShowAll) {
                onShowAll();
            }
        });
        column->addWidget(more, 0, Qt::AlignLeft);
    }
    return list;
}

ui::SegmentedControl* makeSortToggle(bool byProfit, std::function<void(bool)> onChange)
{
    auto* toggle = new ui::SegmentedControl({{QStringLiteral("Mauzo"), {}}, {QStringLiteral("Faida"), {}}});
    toggle->setObjectName(QStringLiteral("sortToggle"));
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
    return two(hour) + QStringLiteral(":00 – ") + two((hour + 1) % 24) + QStringLiteral(":00");
}

} // namespace tendaro::more
