/*
 * Builds the cart column of the desktop sales page and turns taps on it into calls on that page.
 * The page holds the cart, customer, day, payment choice and saving flag; the panel holds widgets
 * and the key of the rows it last built. The constructor creates the fixed parts once, then
 * render() copies the page's state into them and renderRows() rebuilds the cart lines when their
 * content changed. A tap goes the other way, through page methods such as setQty() or setPay(),
 * and its result shows at the next render(). So render() has to run after a change of the page's
 * state.
 */
#include "features/sales/pos_cart_panel.h"

#include "core/state/detached.h"
#include "core/theme/colors.h"
#include "core/theme/fonts.h"
#include "core/theme/theme.h"
#include "core/widgets/buttons.h"
#include "core/widgets/fitted_text.h"
#include "core/widgets/labels.h"
#include "core/widgets/progress_ring.h"
#include "core/widgets/text_fit.h"
#include "features/sales/desktop_pos_page.h"
#include "widgets/empty_illustration.h"
#include "widgets/money_field.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tendaro::sales {

namespace {

namespace color = ui::color;

// The ink goes into the palette and not into a style sheet, so setInk() can change it later
// without touching other styling.
QLabel* makeLabel(const QString& text, qreal size, QFont::Weight weight, QRgb ink, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Plain text keeps a customer's name that contains something like "<b>" from being drawn as
    // markup.
    label->setTextFormat(Qt::PlainText);
    label->setFont(ui::styleFont(size, weight));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color::of(ink));
    label->setPalette(palette);
    return label;
}

// Works on a copy of the label's palette and replaces one role, so its other colours stay. A style
// sheet that sets "color" on the label would win over this, so labels recoloured here must not
// have one.
void setInk(QLabel* label, QRgb ink)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color::of(ink));
    label->setPalette(palette);
}

// A compact field with a hint and an optional suffix after the text.
QWidget* smallField(
    QLineEdit*& field, const QString& hint, const QString& suffix, bool numeric, QWidget* parent)
{
    // The edit is handed out through field and the frame around it is returned, so the caller lays
    // out the frame but reads and connects the edit. field is overwritten and may be unset before
    // the call.
    auto* box = new QFrame(parent);
    box->setObjectName(QStringLiteral("smallField"));
    // The selector names the object because QLabel is a QFrame too: a bare "QFrame" rule would
    // also draw the border around the suffix label inside.
    box->setStyleSheet(QStringLiteral("QFrame#smallField { background: %1; border: 1px solid %2;"
                                      " border-radius: 10px; }")
                           .arg(color::css(color::kPageBackground), color::css(color::kDivider)));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(4);
    field = new QLineEdit(box);
    field->setPlaceholderText(hint);
    field->setFrame(false);
    field->setFont(ui::styleFont(13, QFont::Normal));
    field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
    field->setMinimumHeight(40);
    if (numeric) {
        ui::makeDigitsOnly(field);
    }
    row->addWidget(field, 1);
    if (!suffix.isEmpty()) {
        row->addWidget(makeLabel(suffix, 11, QFont::DemiBold, color::kFaintInk, box));
    }
    return box;
}

// value receives the amount label, which starts empty and is filled by render(). The whole row is
// returned, so a caller can hide caption and amount together, as is done with the discount.
QWidget* sumRow(const QString& label, QLabel*& value, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(makeLabel(label, 13, QFont::Normal, color::kMutedInk, row));
    layout->addStretch(1);
    value = ui::amountLabel(QString(), 13, QFont::DemiBold, color::kNavy, row);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(value);
    return row;
}

// fill is the colour of the chosen state. White serves twice, as %2: background while unchecked
// and text while checked, so fill has to be dark enough for white text and icons.
QString segStyle(const QColor& fill)
{
    return QStringLiteral(
        "QPushButton { background: %2; color: %3; border: 1px solid %4; border-radius: 10px;"
        " padding: 8px; font-weight: 600; }"
        "QPushButton:checked { background: %1; color: %2; border-color: %1; }")
        .arg(fill.name(), color::css(color::kWhite), color::css(color::kMutedInk),
            color::css(color::kDivider));
}

// No button group ties these together, so a click toggles just the clicked button, even one that
// was already chosen. The right checks come from render(), which sets them from the page and also
// replaces the white icon given here with one that suits the state.
QPushButton* choiceButton(const QString& label, const QString& icon, const QString& name, QWidget* parent)
{
    auto* button = new QPushButton(label, parent);
    button->setObjectName(name);
    button->setCheckable(true);
    button->setCursor(Qt::PointingHandCursor);
    // Without focus a tap leaves the cursor in the field being typed in, such as the discount or
    // the note.
    button->setFocusPolicy(Qt::NoFocus);
    button->setFont(ui::styleFont(13, QFont::DemiBold));
    if (!icon.isEmpty()) {
        button->setIcon(ui::icon(icon, Qt::white, 18));
    }
    button->setMinimumHeight(40);
    return button;
}

// The line's price and quantity as a flat button: cut at its end with "…"
// when the line is too narrow for it, the full text kept as its tool tip.
class LinePriceButton : public QPushButton
{
public:
    // m_full holds the uncut text, since text() may return the shortened form after a resize.
    LinePriceButton(const QString& text, QWidget* parent)
        : QPushButton(text, parent)
        , m_full(text)
    {
        setToolTip(text);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    // Allows the layout to squeeze the button down to the width of its icon. With the stock hint,
    // a long price would set the least width of the whole cart row.
    QSize minimumSizeHint() const override
    {
        return QSize(iconSize().width(), QPushButton::minimumSizeHint().height());
    }
    // Measures m_full and not the text shown now; otherwise a button once cut would ask for its
    // cut width and never grow back. A text 100 px wide with an icon size of 16 asks for 100 + 16
    // + 8 = 124.
    QSize sizeHint() const override
    {
        const QSize hint = QPushButton::sizeHint();
        return QSize(fontMetrics().horizontalAdvance(m_full) + iconSize().width() + 8, hint.height());
    }

protected:
    // Cuts from the full text on each resize, so widening brings characters back. The 8 px must
    // match the one in sizeHint(): at the hinted 124 px, 124 - 16 - 8 leaves exactly the 100 px
    // the full text needs. Calling setText() here does not set off a chain of resizes, because the
    // hinted width does not depend on the shown text.
    void resizeEvent(QResizeEvent* event) override
    {
        QPushButton::resizeEvent(event);
        setText(ui::fittedText(fontMetrics(), m_full, width() - iconSize().width() - 8));
    }

private:
    QString m_full;
};

// One cart line: name and price (tap to change it), quantity box, total and
// the remove cross.
QWidget* cartRow(DesktopPosPage* page, int index, const OrderItem& item, QWidget* parent)
{
    // item.product must not be null. The click handlers below capture index by value, so a row is
    // right only while its line keeps that place in the cart; renderRows() replaces the rows when
    // the lines change.
    const Product& product = *item.product;
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("cartRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 8, 0, 8);
    layout->setSpacing(8);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* name = new ui::ElidedLabel(product.name, row);
    name->setFont(ui::styleFont(13, QFont::DemiBold));
    setInk(name, color::kInk);
    name->setObjectName(QStringLiteral("lineName"));
    // Tool tips draw text that looks like markup as rich text, so the product's name goes through
    // plainToolTip() first.
    name->setToolTip(ui::plainToolTip(product.name));
    name->setMinimumWidth(40);
    // Ignored makes the name take the width left over instead of asking for its full length, so a
    // long name is cut rather than pushing the quantity box and total out of the row.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(name);

    // The line's own price wins over the product's. With a selling price of 5000, a line price of
    // 4500 shows 4500 and is marked as different; a line price of 5000, or none, shows 5000
    // unmarked.
    const qint64 unitPrice = item.price.value_or(product.sellingPrice);
    const bool otherPrice = item.price && *item.price != product.sellingPrice;
    auto* price = new LinePriceButton(
        DesktopPosPage::fmt(unitPrice) + QStringLiteral(" × ") + QString::number(item.quantity), row);
    price->setObjectName(QStringLiteral("linePrice"));
    price->setFlat(true);
    price->setCursor(Qt::PointingHandCursor);
    price->setFocusPolicy(Qt::NoFocus);
    const QColor priceInk = color::of(otherPrice ? color::kDarkAmber : color::kMutedInk);
    price->setIcon(ui::icon(QStringLiteral("edit"), priceInk, 12));
    // Mirrors the button so that the pencil stands after the text instead of before it.
    price->setLayoutDirection(Qt::RightToLeft);
    price->setFont(ui::styleFont(12, otherPrice ? QFont::DemiBold : QFont::Normal));
    price->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; border: none; padding: 0; text-align: left; }")
            .arg(priceInk.name()));
    // Keeps the flag readable from the widget through property(); the style above does not depend
    // on it.
    price->setProperty("otherPrice", otherPrice);
    // Captures the page and the index but not the row, because a render may replace the row while
    // the price is still being edited. Having page as context ends the connection when the page is
    // destroyed.
    QObject::connect(price, &QPushButton::clicked, page, [page, index] {
        launchDetached(
            page->editPrice(index), [] {}, QStringLiteral("editPrice"));
    });
    // The stretch takes the spare width, so the tappable area ends with the price text and does
    // not fill the column.
    auto* priceRow = new QHBoxLayout;
    priceRow->addWidget(price);
    priceRow->addStretch(1);
    texts->addLayout(priceRow);
    layout->addLayout(texts, 1);

    auto* qtyBox = new QFrame(row);
    qtyBox->setObjectName(QStringLiteral("qtyBox"));
    qtyBox->setStyleSheet(QStringLiteral("QFrame#qtyBox { border: 1px solid %1; border-radius: 8px; }")
                              .arg(color::css(color::kDivider)));
    auto* qtyLayout = new QHBoxLayout(qtyBox);
    qtyLayout->setContentsMargins(2, 2, 2, 2);
    qtyLayout->setSpacing(0);
    auto* minus = new ui::IconButton(QStringLiteral("remove"), color::of(color::kNavy), 16, qtyBox);
    minus->setObjectName(QStringLiteral("qtyMinus"));
    minus->setFixedSize(26, 26);
    auto* qty = makeLabel(QString::number(item.quantity), 13, QFont::Bold, color::kNavy, qtyBox);
    qty->setObjectName(QStringLiteral("lineQty"));
    qty->setAlignment(Qt::AlignCenter);
    qty->setMinimumWidth(26);
    auto* plus = new ui::IconButton(QStringLiteral("add"), color::of(color::kNavy), 16, qtyBox);
    plus->setObjectName(QStringLiteral("qtyPlus"));
    plus->setFixedSize(26, 26);
    qtyLayout->addWidget(minus);
    qtyLayout->addWidget(qty);
    qtyLayout->addWidget(plus);
    // The handlers send the quantity the row was built with, plus or minus one: at 3, plus asks
    // for 4 and minus for 2. A changed quantity changes the rows' key, so the next render builds
    // handlers with the new number. At 1, minus asks for 0, and what that means is up to setQty().
    const qint64 quantity = item.quantity;
    QObject::connect(minus, &QAbstractButton::clicked, page,
        [page, index, quantity] { page->setQty(index, quantity - 1); });
    QObject::connect(plus, &QAbstractButton::clicked, page,
        [page, index, quantity] { page->setQty(index, quantity + 1); });
    layout->addWidget(qtyBox);

    auto* total = ui::amountLabel(DesktopPosPage::fmt(item.total()), 13, QFont::Bold, color::kNavy, row);
    total->setObjectName(QStringLiteral("lineTotal"));
    total->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Totals narrower than this still take 76 px, which keeps the quantity boxes of different rows
    // in line.
    total->setMinimumWidth(76);
    layout->addWidget(total);

    auto* remove = new ui::IconButton(QStringLiteral("close"), color::of(color::kFaintInk), 16, row);
    remove->setObjectName(QStringLiteral("lineRemove"));
    remove->setToolTip(QStringLiteral("Ondoa"));
    remove->setFixedSize(24, 24);
    QObject::connect(remove, &QAbstractButton::clicked, page, [page, index] { page->removeLine(index); });
    layout->addWidget(remove);
    return row;
}

} // namespace

// ---- PosPillButton ----------------------------------------------------------------------

PosPillButton::PosPillButton(const QString& icon, QWidget* parent)
    : QFrame(parent)
    , m_icon(new QLabel(this))
    , m_label(new QLabel(this))
    , m_clear(new ui::IconButton(QStringLiteral("close"), color::of(color::kNavy), 14, this))
{
    m_label->setTextFormat(Qt::PlainText);
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(38);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 8, 0);
    row->setSpacing(6);
    m_icon->setPixmap(ui::iconPixmap(icon, 18, color::of(color::kNavy)));
    // The label takes the width the icon and cross leave over and does not ask for more. elide()
    // then cuts the text to it, so a long customer name cannot widen the pill.
    m_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_label->setMinimumWidth(20);
    m_clear->setObjectName(QStringLiteral("pillClear"));
    m_clear->setFixedSize(22, 22);
    m_clear->hide();
    row->addWidget(m_icon);
    row->addWidget(m_label, 1);
    row->addWidget(m_clear);
    // The cross is a child button that handles its own clicks, so tapping it reports cleared and
    // not also tapped.
    connect(m_clear, &QAbstractButton::clicked, this, &PosPillButton::cleared);
    set(QString(), false, false);
}

// Keeps the whole label in m_text so that elide() can cut it afresh later. elide() must come after
// setFont(), as bold text is wider than the demi-bold and has to be measured in the font it is
// drawn with.
void PosPillButton::set(const QString& label, bool active, bool clearable)
{
    m_text = label;
    m_active = active;
    setStyleSheet(active ? QStringLiteral("PosPillButton { background: %1; border: 1.5px solid %2;"
                                          " border-radius: 19px; }")
                               .arg(color::css(color::kNavyTint), color::css(color::kNavy))
                         : QStringLiteral("PosPillButton { background: %1; border: 1px solid %2;"
                                          " border-radius: 19px; }")
                               .arg(color::css(color::kWhite), color::css(color::kFieldBorder)));
    m_label->setFont(ui::styleFont(13, active ? QFont::Bold : QFont::DemiBold));
    setInk(m_label, color::kNavy);
    m_clear->setVisible(clearable);
    elide();
}

// Cuts from m_text and not from the label's current text, so a widened pill gets its letters back.
// A width below 10 counts as 10.
void PosPillButton::elide()
{
    m_label->setText(
        m_label->fontMetrics().elidedText(m_text, Qt::ElideRight, std::max(10, m_label->width())));
}

// Qt lets the pill's layout handle the resize first, so m_label already has its new width when
// elide() measures it.
void PosPillButton::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    elide();
}

// Counts as a tap only when the left button is let go inside the pill; dragging off before letting
// go cancels it.
void PosPillButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit tapped();
    }
}

// ---- PosCartPanel --------------------------------------------------------------------------

PosCartPanel::PosCartPanel(DesktopPosPage* page, QWidget* parent)
    : QFrame(parent)
    , m_page(page)
{
    // page must not be null, as it is used from here on and is not owned. Nothing here calls
    // render(), so count, totals and rows stay blank until its first call.
    setObjectName(QStringLiteral("posCartPanel"));
    setFixedWidth(DesktopPosPage::kCartPanelWidth);
    setStyleSheet(QStringLiteral("QFrame#posCartPanel { background: %1; border-left: 1px solid %2; }")
                      .arg(color::css(color::kWhite), color::css(color::kDivider)));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);

    auto* pills = new QHBoxLayout;
    pills->setSpacing(8);
    m_customer = new PosPillButton(QStringLiteral("person"), this);
    m_customer->setObjectName(QStringLiteral("customerPill"));
    m_date = new PosPillButton(QStringLiteral("calendar_today"), this);
    m_date->setObjectName(QStringLiteral("datePill"));
    m_date->setFixedWidth(132);
    pills->addWidget(m_customer, 1);
    pills->addWidget(m_date);
    column->addLayout(pills);
    connect(m_customer, &PosPillButton::tapped, page, [page] {
        launchDetached(
            page->pickCustomer(), [] {}, QStringLiteral("pickCustomer"));
    });
    connect(m_customer, &PosPillButton::cleared, page, [page] { page->clearCustomer(); });
    connect(m_date, &PosPillButton::tapped, page, [page] {
        launchDetached(
            page->pickDate(), [] {}, QStringLiteral("pickDate"));
    });

    auto* title = new QHBoxLayout;
    title->setContentsMargins(0, 6, 0, 0);
    title->addWidget(makeLabel(QStringLiteral("Kikapu"), 17, QFont::Bold, color::kNavy, this));
    m_count = makeLabel(QString(), 12, QFont::Bold, color::kNavy, this);
    m_count->setObjectName(QStringLiteral("cartCount"));
    // Sets no text colour, so the palette ink given by makeLabel() stays in force.
    m_count->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 9px; padding: 1px 8px; }")
                               .arg(color::css(color::kNavyTint)));
    title->addWidget(m_count);
    title->addStretch(1);
    m_clearAll = new QPushButton(QStringLiteral("Futa vyote"), this);
    m_clearAll->setObjectName(QStringLiteral("clearCart"));
    m_clearAll->setFlat(true);
    m_clearAll->setCursor(Qt::PointingHandCursor);
    m_clearAll->setFocusPolicy(Qt::NoFocus);
    m_clearAll->setFont(ui::styleFont(13, QFont::DemiBold));
    m_clearAll->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; padding: 2px 4px; }")
                                  .arg(color::css(color::kRed)));
    connect(m_clearAll, &QPushButton::clicked, page, [page] { page->clearCart(); });
    title->addWidget(m_clearAll);
    column->addLayout(title);

    // The lines get the stretch and the checkout none: spare height goes to the list, and the
    // checkout stays at the bottom at its own height.
    column->addWidget(buildLines(), 1);
    column->addWidget(buildCheckout());
}

QWidget* PosCartPanel::buildLines()
{
    // Two pages share one place, the scrolling lines and the empty-cart picture; renderRows()
    // picks which one shows.
    m_linesStack = new QStackedWidget(this);
    m_linesScroll = new QScrollArea(m_linesStack);
    m_linesScroll->setObjectName(QStringLiteral("cartLines"));
    m_linesScroll->setFrameShape(QFrame::NoFrame);
    // The host follows the width of the viewport. As sideways scrolling is off, rows have to fit
    // that width, which is why names and price buttons can shrink.
    m_linesScroll->setWidgetResizable(true);
    m_linesScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_linesHost = new QWidget;
    m_linesHost->setObjectName(QStringLiteral("cartLinesHost"));
    m_linesHost->setStyleSheet(
        QStringLiteral("QWidget#cartLinesHost { background: %1; }").arg(color::css(color::kWhite)));
    m_linesLayout = new QVBoxLayout(m_linesHost);
    m_linesLayout->setContentsMargins(0, 0, 4, 0);
    m_linesLayout->setSpacing(0);
    // This stretch keeps a short list at the top. It must stay the last item: renderRows() inserts
    // before it and leaves it in place when clearing.
    m_linesLayout->addStretch(1);
    // The host was made without a parent; the scroll area takes ownership of it here.
    m_linesScroll->setWidget(m_linesHost);

    ui::EmptyIllustrationSpec spec;
    spec.icon = QStringLiteral("shopping_cart");
    spec.title = QStringLiteral("Kikapu kiko tupu");
    spec.message = QStringLiteral("Bonyeza bidhaa upande wa kushoto, au scan barcode.");
    spec.size = 110;
    m_empty = new ui::EmptyIllustration(spec, m_linesStack);
    m_empty->setObjectName(QStringLiteral("cartEmpty"));

    m_linesStack->addWidget(m_linesScroll);
    m_linesStack->addWidget(m_empty);
    return m_linesStack;
}

QWidget* PosCartPanel::buildCheckout()
{
    auto* box = new QWidget(this);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(8);

    auto* fields = new QHBoxLayout;
    fields->setSpacing(8);
    // smallField() sets m_discount and m_note, so these calls must come before the names and the
    // connection below.
    fields->addWidget(smallField(m_discount, QStringLiteral("Punguzo"), QStringLiteral("TZS"), true, box), 1);
    fields->addWidget(smallField(m_note, QStringLiteral("Maelezo (hiari)"), QString(), false, box), 1);
    m_discount->setObjectName(QStringLiteral("discountField"));
    m_note->setObjectName(QStringLiteral("noteField"));
    // textChanged fires for typing and for text set by code alike. render() must therefore never
    // write into the discount field, or it would call itself again. The totals are redrawn first,
    // then the page's display is brought in line.
    connect(m_discount, &QLineEdit::textChanged, m_page, [this] {
        render();
        m_page->syncDisplay();
    });
    column->addLayout(fields);

    auto* line = new QFrame(box);
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color: %1;").arg(color::css(color::kDivider)));
    column->addWidget(line);

    column->addWidget(sumRow(QStringLiteral("Jumla ndogo"), m_subtotal, box));
    m_subtotal->setObjectName(QStringLiteral("subtotalValue"));
    m_discountRow = sumRow(QStringLiteral("Punguzo"), m_discountValue, box);
    m_discountRow->setObjectName(QStringLiteral("discountRow"));
    m_discountValue->setObjectName(QStringLiteral("discountValue"));
    setInk(m_discountValue, color::kRed);
    column->addWidget(m_discountRow);

    auto* totalRow = new QHBoxLayout;
    totalRow->addWidget(makeLabel(QStringLiteral("JUMLA"), 15, QFont::Bold, color::kNavy, box));
    totalRow->addStretch(1);
    m_total = ui::amountLabel(QString(), 22, QFont::ExtraBold, color::kNavy, box);
    m_total->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_total->setObjectName(QStringLiteral("totalValue"));
    totalRow->addWidget(m_total);
    column->addLayout(totalRow);

    auto* segs = new QHBoxLayout;
    segs->setSpacing(8);
    m_paid = choiceButton(
        QStringLiteral("Imelipwa"), QStringLiteral("check_circle"), QStringLiteral("segPaid"), box);
    m_credit
        = choiceButton(QStringLiteral("Deni"), QStringLiteral("schedule"), QStringLiteral("segCredit"), box);
    m_paid->setStyleSheet(segStyle(color::of(color::kGreen)));
    m_credit->setStyleSheet(segStyle(color::of(color::kAmber)));
    segs->addWidget(m_paid, 1);
    segs->addWidget(m_credit, 1);
    // Connected to clicked and not toggled: render() calls setChecked(), which emits toggled, and
    // would otherwise send the choice back to the page.
    connect(m_paid, &QPushButton::clicked, m_page, [this] { m_page->setPay(PosPay::paid); });
    connect(m_credit, &QPushButton::clicked, m_page, [this] { m_page->setPay(PosPay::credit); });
    column->addLayout(segs);

    // A container of its own lets render() hide the three chips in one step when the sale is on
    // credit.
    m_methods = new QWidget(box);
    auto* methods = new QHBoxLayout(m_methods);
    methods->setContentsMargins(0, 0, 0, 0);
    methods->setSpacing(8);
    // key is what setMethod() receives and what render() compares with page.method(), so it must
    // match the page's values; label is just the text shown. The strings are read as Latin-1.
    const struct
    {
        const char* key;
        const char* label;
        const char* icon;
    } table[] = {{"cash", "Cash", "payments"}, {"mobile", "Simu", "phone_android"},
        {"bank", "Benki", "account_balance"}};
    for (const auto& m : table) {
        auto* chip = choiceButton(QString::fromLatin1(m.label), QString::fromLatin1(m.icon),
            QStringLiteral("method_") + QLatin1String(m.key), m_methods);
        // render() reads both properties back: the key to find the chosen chip, the icon name to
        // redraw the icon in the colour of its state.
        chip->setProperty("methodKey", QString::fromLatin1(m.key));
        chip->setProperty("methodIcon", QString::fromLatin1(m.icon));
        chip->setStyleSheet(segStyle(color::of(color::kNavy)));
        const QString key = QString::fromLatin1(m.key);
        connect(chip, &QPushButton::clicked, m_page, [this, key] { m_page->setMethod(key); });
        methods->addWidget(chip, 1);
        m_methodChips.append(chip);
    }
    column->addWidget(m_methods);
    m_creditNote = makeLabel(QString(), 12, QFont::DemiBold, color::kDarkAmber, box);
    m_creditNote->setObjectName(QStringLiteral("creditNote"));
    // The same least height as a chip from choiceButton(). Note and chips take turns in this
    // place, so a one-line note does not make the parts around it jump.
    m_creditNote->setMinimumHeight(40);
    m_creditNote->setWordWrap(true);
    column->addWidget(m_creditNote);

    m_save = new QPushButton(box);
    m_save->setObjectName(QStringLiteral("saveButton"));
    m_save->setMinimumHeight(50);
    m_save->setCursor(Qt::PointingHandCursor);
    m_save->setFocusPolicy(Qt::NoFocus);
    m_save->setFont(ui::styleFont(15, QFont::Bold));
    m_save->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none;"
                                         " border-radius: 12px; }"
                                         "QPushButton:disabled { background: %3; color: %4; }")
                              .arg(color::css(color::kNavy), color::css(color::kWhite),
                                  color::css(color::kDisabledFill), color::css(color::kPageBackground)));
    // A layout inside the button centres the ring on it. The button's own text and icon are not
    // part of this layout, so render() has to empty them while the ring shows.
    auto* saveLayout = new QHBoxLayout(m_save);
    saveLayout->setAlignment(Qt::AlignCenter);
    m_saveRing = new ui::ProgressRing(20, 2.5, Qt::white, m_save);
    m_saveRing->hide();
    saveLayout->addWidget(m_saveRing);
    connect(m_save, &QPushButton::clicked, m_page, [this] { m_page->save(); });
    column->addWidget(m_save);
    return box;
}

// Picks the cart rows out of the layout by object name. Dividers carry no such name and the
// stretch has no widget: three lines give three rows, two dividers and a stretch, and three of
// those six items are returned.
QList<QWidget*> PosCartPanel::rows() const
{
    QList<QWidget*> out;
    for (int i = 0; i < m_linesLayout->count(); ++i) {
        if (QWidget* w = m_linesLayout->itemAt(i)->widget();
            w && w->objectName() == QLatin1String("cartRow")) {
            out.append(w);
        }
    }
    return out;
}

void PosCartPanel::renderRows()
{
    const QList<OrderItem> cart = m_page->cart();
    m_linesStack->setCurrentWidget(cart.isEmpty() ? m_empty : static_cast<QWidget*>(m_linesScroll));
    // Rows are rebuilt only when a line, its quantity or its price changed.
    QString key;
    // A product "p7" named "Sabuni", quantity 2, no own price and selling at 1500 adds
    // "p7|Sabuni|2|-1|1500;". Anything new that a row shows must be added here, or a change to it
    // will not redraw the row.
    for (const OrderItem& item : cart) {
        key += item.product->id + QLatin1Char('|') + item.product->name + QLatin1Char('|')
            + QString::number(item.quantity) + QLatin1Char('|') + QString::number(item.price.value_or(-1))
            + QLatin1Char('|') + QString::number(item.product->sellingPrice) + QLatin1Char(';');
    }
    // Skipping the rebuild keeps the row widgets and the scroll position while, say, a discount is
    // typed. The count check forces a rebuild if the rows laid out do not match the cart although
    // the key does.
    if (key == m_rowsKey && rows().size() == cart.size()) {
        return;
    }
    m_rowsKey = key;
    // Takes items from the front until just the closing stretch is left.
    while (m_linesLayout->count() > 1) {
        QLayoutItem* item = m_linesLayout->takeAt(0);
        if (QWidget* w = item->widget()) {
            // A rebuild can start from a click on a button inside one of these rows, so the row
            // must outlive that click: deleteLater() waits for the event loop. Until then it is
            // out of the layout but still a child of the host, and hiding keeps it from being
            // painted over the new rows.
            w->hide();
            w->deleteLater();
        }
        // takeAt() hands over the layout item, and deleting it does not delete the widget.
        delete item;
    }
    // count() - 1 is the place just before the stretch. For two lines the first row goes in at 0,
    // the divider at 1 and the second row at 2, with the stretch moving to 3.
    for (int i = 0; i < cart.size(); ++i) {
        if (i > 0) {
            auto* divider = new QFrame(m_linesHost);
            divider->setFrameShape(QFrame::HLine);
            divider->setStyleSheet(QStringLiteral("color: %1;").arg(color::css(color::kSubtleFill)));
            m_linesLayout->insertWidget(m_linesLayout->count() - 1, divider);
        }
        m_linesLayout->insertWidget(m_linesLayout->count() - 1, cartRow(m_page, i, cart[i], m_linesHost));
    }
}

void PosCartPanel::render()
{
    // Redraws from the page's state alone and changes none of it, so it can be called as often as
    // needed.
    const DesktopPosPage& page = *m_page;
    const bool hasCustomer = page.customerName().has_value();
    m_customer->set(page.customerName().value_or(QStringLiteral("Mteja (hiari)")), hasCustomer, hasCustomer);
    // Day and month get no leading zero: 5 March 2024 reads "5/3/2024".
    m_date->set(QStringLiteral("%1/%2/%3")
                    .arg(page.shownDay().day())
                    .arg(page.shownDay().month())
                    .arg(page.shownDay().year()),
        false, false);

    m_count->setText(QString::number(page.count()));
    renderRows();
    const bool empty = page.cart().isEmpty();
    m_clearAll->setVisible(!empty);

    // A discount too large to read, or a cart worth more than any amount,
    // shows its refusal in the totals and on the save button at once.
    const qint64 discount = page.discount();
    const bool readable = ui::moneyValue(page.discountField()->text()).has_value();
    const bool fits = page.totalsFit();
    m_subtotal->setText(DesktopPosPage::fmt(page.subtotal()) + QStringLiteral(" TZS"));
    // An unreadable discount shows the row whatever discount() returns, so its refusal is seen; a
    // readable 0 hides it.
    m_discountRow->setVisible(!readable || discount > 0);
    m_discountValue->setText(readable
            ? QStringLiteral("- ") + DesktopPosPage::fmt(discount) + QStringLiteral(" TZS")
            : ui::tooBigText());
    // page.total() is asked for only when the totals fit, here and in the save button's text
    // below.
    m_total->setText(fits ? DesktopPosPage::fmt(page.total()) + QStringLiteral(" TZS") : ui::tooBigText());
    // The ink is set in both cases, since a red left from an earlier render would otherwise stay.
    setInk(m_total, fits ? color::kNavy : color::kRed);

    const bool paid = page.pay() == PosPay::paid;
    // Both buttons are set from one flag, which undoes the toggle of a click and leaves exactly
    // one checked.
    m_paid->setChecked(paid);
    m_credit->setChecked(!paid);
    m_paid->setIcon(
        ui::icon(QStringLiteral("check_circle"), paid ? Qt::white : color::of(color::kMutedInk), 18));
    m_credit->setIcon(
        ui::icon(QStringLiteral("schedule"), paid ? color::of(color::kMutedInk) : Qt::white, 18));
    m_methods->setVisible(paid);
    for (QPushButton* chip : m_methodChips) {
        // If page.method() equals none of the keys, no chip is checked.
        const bool selected = chip->property("methodKey").toString() == page.method();
        chip->setChecked(selected);
        chip->setIcon(ui::icon(
            chip->property("methodIcon").toString(), selected ? Qt::white : color::of(color::kMutedInk), 18));
    }
    m_creditNote->setVisible(!paid);
    // A name of nothing but spaces counts as no customer here, although the pill above treats it
    // as set and shows its cross.
    const QString name = page.customerName().value_or(QString());
    if (name.trimmed().isEmpty()) {
        m_creditNote->setText(QStringLiteral("Chagua mteja juu ili kurekodi deni"));
        setInk(m_creditNote, color::kRed);
    } else {
        m_creditNote->setText(QStringLiteral("Deni litarekodiwa kwa ") + name);
        setInk(m_creditNote, color::kDarkAmber);
    }

    // Only an empty cart or a running save disables the button. A total that does not fit or a
    // credit sale without a customer leaves it enabled, with the reason shown in the total or the
    // credit note.
    m_save->setEnabled(!empty && !page.saving());
    m_saveRing->setVisible(page.saving());
    if (page.saving()) {
        // Text and icon are emptied so the ring stands alone in the middle; the other branch puts
        // both back.
        m_save->setText(QString());
        m_save->setIcon(QIcon());
    } else {
        m_save->setIcon(ui::icon(QStringLiteral("check"), Qt::white, 20));
        // The amount is left off when there is nothing to sell or the total does not fit, so the
        // button never shows a sum that cannot be relied on.
        m_save->setText(empty || !fits
                ? QStringLiteral("Hifadhi Mauzo")
                : QStringLiteral("Hifadhi · ") + DesktopPosPage::fmt(page.total()) + QStringLiteral(" TZS"));
    }
}

} // namespace tendaro::sales
