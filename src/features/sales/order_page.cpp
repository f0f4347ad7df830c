/*
 * Takes a new sale from an empty cart to the ledger. m_items, the customer fields and the discount
 * and note fields hold the draft; the cart and customer handlers change it and then call
 * rebuild(), which redraws the cards and totals and refreshes an open payment sheet. Choosing
 * steps are coroutines: they wait on another screen and check that this one still exists before
 * writing. saveOrder() runs its checks in order, records the sale and closes the sheet, then the
 * page. On a wide window a separate desktop page replaces the phone layout, which is hidden but
 * keeps its draft.
 */
#include "features/sales/order_page.h"

#include "core/services/notification_service.h"
#include "core/state/auth_state.h"
#include "core/state/business_state.h"
#include "core/state/detached.h"
#include "core/state/seller_name.h"
#include "core/theme/colors.h"
#include "core/theme/fonts.h"
#include "core/theme/metrics.h"
#include "core/theme/theme.h"
#include "core/widgets/bottom_sheet.h"
#include "core/widgets/buttons.h"
#include "core/widgets/labels.h"
#include "core/widgets/lifetime_guard.h"
#include "core/widgets/navigator.h"
#include "core/widgets/responsive.h"
#include "core/widgets/surfaces.h"
#include "core/widgets/tap_frame.h"
#include "features/common/main_till_notice.h"
#include "features/common/sale_date_choice.h"
#include "features/sales/desktop_pos_page.h"
#include "features/sales/order_payment_sheet.h"
#include "features/sales/order_quantity_sheet.h"
#include "features/sales/pos_format.h"
#include "features/sales/select_customer_page.h"
#include "features/sales/select_product_page.h"
#include "models/value_limits.h"
#include "widgets/money_field.h"
#include "widgets/product_image.h"
#include "widgets/top_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace tendaro::sales {

namespace {

namespace color = ui::color;

QString labelInk(QRgb rgb)
{
    return QStringLiteral("QLabel { color: %1; }").arg(color::of(rgb).name());
}

QLabel* iconLabel(const QString& icon, int size, QRgb rgb, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setPixmap(ui::iconPixmap(icon, size, color::of(rgb)));
    return label;
}

QString whiteCard()
{
    return QStringLiteral("background: %1; border-radius: %2px;")
        .arg(color::of(color::kWhite).name())
        .arg(ui::radius::kCard);
}

// The outlined toggle rows of the discount and the note.
void styleToggle(QPushButton* button, const QString& icon, bool open)
{
    const QColor ink = color::of(open ? color::kNavy : color::kMutedInk);
    button->setIcon(ui::icon(icon, ink, 20));
    button->setStyleSheet(
        QStringLiteral("QPushButton { text-align: left; padding: 12px 14px; border: 1px solid %1;"
                       " border-radius: %2px; background: %3; color: %4; }")
            .arg(color::of(open ? color::kNavy : color::kFieldBorder).name())
            .arg(ui::radius::kField)
            .arg(color::of(color::kWhite).name())
            .arg(ink.name()));
}

} // namespace

// The words passed to recordOrder() as the payment method; the order detail page matches the same
// three letter for letter to label a sale.
QString paymentKey(PaymentMethod method)
{
    switch (method) {
    case PaymentMethod::cash:
        return QStringLiteral("cash");
    case PaymentMethod::mobile:
        return QStringLiteral("mobile");
    case PaymentMethod::bank:
        return QStringLiteral("bank");
    }
    return QStringLiteral("cash");
}

// The order matters: rebuild() reads m_date and the labels made by buildPhone(), and applyBand()
// hides or shows m_phone. The watcher's signal is connected after the watcher exists, so the band
// it starts with is applied by hand.
OrderPage::OrderPage(const ScreenContext& context, PosDevices devices, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , m_devices(std::move(devices))
{
    setObjectName(QStringLiteral("orderPage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_date = new SaleDateChoice(this, m_context.auth);
    connect(m_date, &SaleDateChoice::changed, this, &OrderPage::rebuild);
    buildPhone();
    column->addWidget(m_phone);
    m_watcher = new ui::BreakpointWatcher(this, {ui::breakpoint::kSideBar});
    connect(m_watcher, &ui::BreakpointWatcher::bandChanged, this, &OrderPage::applyBand);
    applyBand(m_watcher->band());
    rebuild();
}

OrderPage::~OrderPage() = default;

DesktopPosPage* OrderPage::desktopPage() const
{
    return m_desktop;
}

OrderPaymentSheet* OrderPage::paymentSheet() const
{
    return m_sheet;
}

// With the single breakpoint given to the watcher, band 0 is the phone layout and 1 the desktop
// one. Both branches also test m_desktop, so the same band reported twice changes nothing. The
// desktop page is made on demand and discarded when the window narrows, while the phone layout is
// only hidden and keeps its cart and fields.
void OrderPage::applyBand(int band)
{
    const bool wide = band >= 1;
    if (wide && !m_desktop) {
        m_desktop = new DesktopPosPage(m_context, false, m_devices, this);
        layout()->addWidget(m_desktop);
        m_phone->hide();
        m_desktop->show();
    } else if (!wide && m_desktop) {
        DesktopPosPage* old = m_desktop;
        // Cleared first, so desktopPage() no longer returns a page that is on its way out. The
        // deletion waits for the event loop, because the page may still be handling an event.
        m_desktop = nullptr;
        old->hide();
        old->deleteLater();
        m_phone->show();
    }
}

// ---- layout ----------------------------------------------------------------------

void OrderPage::buildPhone()
{
    m_phone = new QWidget(this);
    m_phone->setObjectName(QStringLiteral("orderPhone"));
    ui::fillBackground(m_phone, color::kPageBackground);
    auto* outer = new QVBoxLayout(m_phone);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(new ui::TopBar(QStringLiteral("Oda Mpya"), true, m_phone));

    auto* scroll = new QScrollArea(m_phone);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    auto* body = new QWidget;
    body->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(16, 16, 16, 24);
    column->setSpacing(12);

    // Customer and date.
    auto* head = new QFrame(body);
    head->setObjectName(QStringLiteral("orderHead"));
    head->setStyleSheet(QStringLiteral("QFrame#orderHead { %1 }").arg(whiteCard()));
    auto* headColumn = new QVBoxLayout(head);
    headColumn->setContentsMargins(14, 4, 8, 4);
    headColumn->setSpacing(0);
    auto* customerRow = new ui::TapFrame(
        [this] {
            launchDetached(
                selectCustomer(), [] {}, QStringLiteral("selectCustomer"));
        },
        head);
    customerRow->setObjectName(QStringLiteral("customerRow"));
    customerRow->setMinimumHeight(52);
    auto* cr = new QHBoxLayout(customerRow);
    cr->setContentsMargins(0, 0, 0, 0);
    cr->setSpacing(10);
    cr->addWidget(iconLabel(QStringLiteral("person"), 22, color::kNavy, customerRow));
    m_customerLabel = new QLabel(customerRow);
    // Without PlainText, QLabel guesses the format and would render a customer name that contains
    // tags as rich text.
    m_customerLabel->setTextFormat(Qt::PlainText);
    m_customerLabel->setObjectName(QStringLiteral("customerLabel"));
    cr->addWidget(m_customerLabel, 1);
    m_customerClear
        = new ui::IconButton(QStringLiteral("close"), color::of(color::kMutedInk), 18, customerRow);
    m_customerClear->setObjectName(QStringLiteral("customerClear"));
    m_customerClear->setFixedSize(32, 32);
    connect(m_customerClear, &QAbstractButton::clicked, this, &OrderPage::clearCustomer);
    cr->addWidget(m_customerClear);
    m_customerArrow = iconLabel(QStringLiteral("keyboard_arrow_down"), 22, color::kMutedInk, customerRow);
    cr->addWidget(m_customerArrow);
    headColumn->addWidget(customerRow);
    auto* line = new QFrame(head);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1;").arg(color::of(color::kDivider).name()));
    headColumn->addWidget(line);
    auto* dateRow = new ui::TapFrame(
        [this] {
            launchDetached(
                pickDate(), [] {}, QStringLiteral("pickDate"));
        },
        head);
    dateRow->setObjectName(QStringLiteral("dateRow"));
    dateRow->setMinimumHeight(52);
    auto* dr = new QHBoxLayout(dateRow);
    dr->setContentsMargins(0, 0, 0, 0);
    dr->setSpacing(10);
    dr->addWidget(iconLabel(QStringLiteral("calendar_today"), 20, color::kNavy, dateRow));
    m_dateLabel = new QLabel(dateRow);
    m_dateLabel->setTextFormat(Qt::PlainText);
    m_dateLabel->setObjectName(QStringLiteral("dateLabel"));
    m_dateLabel->setFont(ui::styleFont(15, QFont::Medium));
    m_dateLabel->setStyleSheet(labelInk(color::kInk));
    dr->addWidget(m_dateLabel, 1);
    dr->addWidget(iconLabel(QStringLiteral("keyboard_arrow_down"), 22, color::kMutedInk, dateRow));
    headColumn->addWidget(dateRow);
    column->addWidget(head);

    // Cart.
    auto* heading = new QLabel(QStringLiteral("Bidhaa za Oda"), body);
    heading->setObjectName(QStringLiteral("cartHeading"));
    heading->setFont(ui::styleFont(16, QFont::Bold));
    heading->setStyleSheet(labelInk(color::kInk));
    m_cartHeading = heading;
    column->addWidget(heading);
    // Holds card widgets and nothing else. rebuild() and cards() call widget() on its items
    // without a test, so a spacer or nested layout added here would give them a null pointer.
    m_cards = new QVBoxLayout;
    m_cards->setSpacing(8);
    column->addLayout(m_cards);

    m_productButton = ui::makeButton(QStringLiteral("Chagua Bidhaa au Huduma Uliyouza"),
        ui::ButtonVariant::Filled, QStringLiteral("shopping_cart"), body);
    m_productButton->setObjectName(QStringLiteral("productButton"));
    m_productButton->setMinimumHeight(ui::size::kButtonHeight + 4);
    connect(m_productButton, &QPushButton::clicked, this, [this] {
        launchDetached(
            selectProduct(), [] {}, QStringLiteral("selectProduct"));
    });
    column->addWidget(m_productButton);

    // Discount, note, totals and save: only with a cart.
    m_extras = new QWidget(body);
    auto* extras = new QVBoxLayout(m_extras);
    extras->setContentsMargins(0, 0, 0, 0);
    extras->setSpacing(10);
    m_discountToggle = new QPushButton(m_extras);
    m_discountToggle->setObjectName(QStringLiteral("discountToggle"));
    m_discountToggle->setFont(ui::styleFont(14, QFont::Medium));
    connect(m_discountToggle, &QPushButton::clicked, this, &OrderPage::toggleDiscount);
    extras->addWidget(m_discountToggle);
    m_discount = new ui::MoneyField(m_extras);
    m_discount->setObjectName(QStringLiteral("discountField"));
    m_discount->setPlaceholderText(QStringLiteral("0"));
    m_discount->setMinimumHeight(46);
    // Redraws the totals while the seller types. rebuild() must not set this field's text, or the
    // signal would call it again from within.
    connect(m_discount, &QLineEdit::textChanged, this, &OrderPage::rebuild);
    extras->addWidget(m_discount);
    m_noteToggle = new QPushButton(QStringLiteral("Maelezo ya Ziada (hiari)"), m_extras);
    m_noteToggle->setObjectName(QStringLiteral("noteToggle"));
    m_noteToggle->setFont(ui::styleFont(14, QFont::Medium));
    connect(m_noteToggle, &QPushButton::clicked, this, &OrderPage::toggleNote);
    extras->addWidget(m_noteToggle);
    m_note = new QLineEdit(m_extras);
    m_note->setObjectName(QStringLiteral("noteField"));
    m_note->setPlaceholderText(QStringLiteral("Andika maelezo..."));
    m_note->setMinimumHeight(46);
    extras->addWidget(m_note);
    m_totalsHolder = new QVBoxLayout;
    m_totalsHolder->setContentsMargins(0, 0, 0, 0);
    extras->addLayout(m_totalsHolder);
    m_save = ui::makeButton(
        QStringLiteral("Hifadhi Mauzo"), ui::ButtonVariant::Filled, QStringLiteral("check"), m_extras);
    m_save->setObjectName(QStringLiteral("saveOrder"));
    m_save->setMinimumHeight(ui::size::kButtonHeight + 4);
    connect(m_save, &QPushButton::clicked, this, [this] {
        launchDetached(
            showPaymentSheet(), [] {}, QStringLiteral("paymentSheet"));
    });
    extras->addWidget(m_save);
    column->addWidget(m_extras);
    column->addStretch(1);

    scroll->setWidget(body);
    outer->addWidget(scroll, 1);
}

QWidget* OrderPage::summaryRow(
    const QString& label, const QString& value, bool bold, std::optional<QColor> valueColor, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 2);
    auto* left = new QLabel(label, row);
    left->setTextFormat(Qt::PlainText);
    left->setFont(ui::styleFont(13, QFont::Normal));
    left->setStyleSheet(labelInk(color::kMutedInk));
    auto* right = new QLabel(value, row);
    right->setTextFormat(Qt::PlainText);
    right->setObjectName(QStringLiteral("value:") + label);
    right->setFont(ui::styleFont(bold ? 19 : 15, bold ? QFont::Bold : QFont::DemiBold));
    right->setStyleSheet(
        QStringLiteral("QLabel { color: %1; }").arg(valueColor.value_or(color::of(color::kNavy)).name()));
    layout->addWidget(left);
    layout->addStretch(1);
    layout->addWidget(right);
    return row;
}

QWidget* OrderPage::makeTotalsBox(QWidget* parent) const
{
    auto* box = new QFrame(parent);
    box->setObjectName(QStringLiteral("totalsBox"));
    box->setStyleSheet(QStringLiteral("QFrame#totalsBox { background: %1; border-radius: 12px; }")
                           .arg(color::of(color::kNavyTint).name()));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(14, 10, 14, 10);
    column->setSpacing(2);
    const QString tzs = QStringLiteral(" TZS");
    column->addWidget(
        summaryRow(QStringLiteral("Jumla ndogo"), fmtMoney(subtotal()) + tzs, false, std::nullopt, box));
    // discount() turns an unreadable amount into 0, which alone would drop the row. Testing the
    // text as well keeps the row and puts the too-big message in it; a readable 0 leaves the row
    // out.
    const bool readable = ui::moneyValue(m_discount->text()).has_value();
    if (!readable || discount() > 0) {
        column->addWidget(summaryRow(QStringLiteral("Punguzo"),
            readable ? QStringLiteral("- ") + fmtMoney(discount()) + tzs : ui::tooBigText(), false,
            color::of(color::kRed), box));
    }
    auto* line = new QFrame(box);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1;").arg(color::of(color::kFieldBorder).name()));
    column->addWidget(line);
    // total() returns a number even when the discount cannot be read or the cart is too large, so
    // the fit is asked first and a red message takes the number's place.
    const bool fits = totalsFit();
    column->addWidget(summaryRow(QStringLiteral("JUMLA"), fits ? fmtMoney(total()) + tzs : ui::tooBigText(),
        true, fits ? std::nullopt : std::optional<QColor>(color::of(color::kRed)), box));
    return box;
}

QWidget* OrderPage::card(int index)
{
    const OrderItem& item = m_items[index];
    const Product& p = *item.product;
    auto* card = new QFrame(m_phone);
    card->setObjectName(QStringLiteral("orderCard"));
    card->setStyleSheet(QStringLiteral("QFrame#orderCard { %1 }").arg(whiteCard()));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(10);
    ui::ProductImageSpec spec;
    spec.reference = p.imagePath.value_or(QString());
    spec.width = 44;
    spec.height = 44;
    spec.radius = 10;
    ui::InitialsTile::Spec tile;
    tile.name = p.name;
    tile.isService = p.isService();
    tile.radius = 10;
    spec.placeholderTile = tile;
    auto* picture = new ui::ProductImage(spec, card);
    picture->setFixedSize(44, 44);
    row->addWidget(picture);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* name = new ui::ElidedLabel(p.name, card);
    name->setObjectName(QStringLiteral("cardName"));
    name->setFont(ui::styleFont(14, QFont::DemiBold));
    name->setStyleSheet(labelInk(color::kInk));
    texts->addWidget(name);
    // An unset price means the product's own selling price. The unit follows the quantity for
    // goods; a service gets none.
    QString detail = fmtMoney(item.price.value_or(p.sellingPrice)) + QStringLiteral(" TZS × ")
        + QString::number(item.quantity);
    if (!p.isService()) {
        detail += QLatin1Char(' ') + p.unit;
    }
    auto* detailLabel = new QLabel(detail, card);
    detailLabel->setTextFormat(Qt::PlainText);
    detailLabel->setObjectName(QStringLiteral("cardDetail"));
    detailLabel->setFont(ui::styleFont(12, QFont::Normal));
    detailLabel->setStyleSheet(labelInk(color::kMutedInk));
    texts->addWidget(detailLabel);
    row->addLayout(texts, 1);

    // At a quantity of 1 there is no minus; the delete button is then the way to take the line
    // out. decrement() keeps the same limit.
    if (item.quantity > 1) {
        auto* minus
            = new ui::IconButton(QStringLiteral("remove_circle_outline"), color::of(color::kNavy), 24, card);
        minus->setObjectName(QStringLiteral("minus"));
        minus->setFixedSize(32, 32);
        connect(minus, &QAbstractButton::clicked, this, [this, index] { decrement(index); });
        row->addWidget(minus);
    }
    auto* qty = new QLabel(QString::number(item.quantity), card);
    qty->setObjectName(QStringLiteral("qty"));
    qty->setFont(ui::styleFont(15, QFont::Bold));
    qty->setAlignment(Qt::AlignCenter);
    qty->setMinimumWidth(24);
    row->addWidget(qty);
    auto* plus = new ui::IconButton(QStringLiteral("add_circle_outline"), color::of(color::kNavy), 24, card);
    plus->setObjectName(QStringLiteral("plus"));
    plus->setFixedSize(32, 32);
    connect(plus, &QAbstractButton::clicked, this, [this, index] { increment(index); });
    row->addWidget(plus);

    auto* right = new QVBoxLayout;
    right->setSpacing(2);
    auto* lineTotal = new QLabel(fmtMoney(item.total()) + QStringLiteral(" TZS"), card);
    lineTotal->setObjectName(QStringLiteral("lineTotal"));
    lineTotal->setFont(ui::styleFont(14, QFont::Bold));
    lineTotal->setStyleSheet(labelInk(color::kNavy));
    lineTotal->setAlignment(Qt::AlignRight);
    right->addWidget(lineTotal);
    auto* remove = new ui::IconButton(QStringLiteral("delete_outline"), color::of(color::kRed), 20, card);
    remove->setObjectName(QStringLiteral("delete"));
    remove->setFixedSize(28, 28);
    connect(remove, &QAbstractButton::clicked, this, [this, index] { removeItem(index); });
    right->addWidget(remove, 0, Qt::AlignRight);
    row->addLayout(right);
    return card;
}

// Brings the screen in line with the draft without changing the draft, so handlers can call it
// freely, even from the discount field's own signal. The cards and the totals box are replaced;
// the other widgets are only updated.
void OrderPage::rebuild()
{
    const bool chosen = !m_customerName.isEmpty();
    m_customerLabel->setText(chosen ? m_customerName : QStringLiteral("Chagua Mteja (hiari)"));
    m_customerLabel->setFont(ui::styleFont(15, chosen ? QFont::DemiBold : QFont::Normal));
    m_customerLabel->setStyleSheet(labelInk(chosen ? color::kInk : color::kFaintInk));
    m_customerClear->setVisible(chosen);
    m_customerArrow->setVisible(!chosen);
    m_dateLabel->setText(QStringLiteral("Tarehe: ")
        + QStringLiteral("%1/%2/%3")
              .arg(m_date->shownDay().day())
              .arg(m_date->shownDay().month())
              .arg(m_date->shownDay().year()));

    // Later: a card's own button may be the one being handled.
    while (QLayoutItem* item = m_cards->takeAt(0)) {
        // takeAt() hands over the layout item but not its widget, so both are released. Hiding
        // comes first because the old card lives until the event loop runs and would otherwise
        // show among the new ones.
        item->widget()->hide();
        item->widget()->deleteLater();
        delete item;
    }
    for (int i = 0; i < m_items.size(); ++i) {
        m_cards->addWidget(card(i));
    }
    const bool any = !m_items.isEmpty();
    m_cartHeading->setVisible(any);
    m_extras->setVisible(any);

    // The toggle carries the amount, so a discount stays visible with its field folded away;
    // folding does not take it off the total. Below 1, also for unreadable text, the toggle offers
    // to add one.
    const qint64 off = discount();
    m_discountToggle->setText(off < 1 ? QStringLiteral("Ongeza Punguzo (hiari)")
                                      : QStringLiteral("Punguzo: ") + fmtMoney(off) + QStringLiteral(" TZS"));
    styleToggle(m_discountToggle, QStringLiteral("discount"), m_showDiscount);
    m_discount->setVisible(m_showDiscount);
    styleToggle(m_noteToggle, m_showNote ? QStringLiteral("notes") : QStringLiteral("add_circle_outline"),
        m_showNote);
    m_note->setVisible(m_showNote);
    if (m_totals) {
        m_totalsHolder->removeWidget(m_totals);
        m_totals->hide();
        m_totals->deleteLater();
    }
    m_totals = makeTotalsBox(m_extras);
    m_totalsHolder->addWidget(m_totals);
    if (m_sheet) {
        m_sheet->rebuild();
    }
}

QList<QWidget*> OrderPage::cards() const
{
    QList<QWidget*> out;
    for (int i = 0; i < m_cards->count(); ++i) {
        out.append(m_cards->itemAt(i)->widget());
    }
    return out;
}

// ---- derived values ------------------------------------------------------------------

qint64 OrderPage::subtotal() const
{
    qint64 sum = 0;
    for (const OrderItem& item : m_items) {
        sum = figureAdd(sum, item.total());
    }
    return sum;
}

qint64 OrderPage::discount() const
{
    // Too large to read counts as none on screen; the save refuses it.
    return ui::moneyValue(m_discount->text()).value_or(0);
}

qint64 OrderPage::total() const
{
    // Held at 0 for display: 5000 less a discount of 6000 gives 0 and not -1000. saveOrder()
    // compares the two figures itself and refuses such a sale.
    return std::max<qint64>(subtotal() - discount(), 0);
}

// subtotal(), discount() and total() have no way to report that a figure is unusable, so this must
// be asked before they are relied on.
bool OrderPage::totalsFit() const
{
    return ui::moneyValue(m_discount->text()).has_value() && cartFitsMoney(m_items);
}

// ---- what the seller does ------------------------------------------------------------

QCoro::Task<> OrderPage::selectCustomer()
{
    ui::LifetimeGuard guard(this);
    auto choosing = chooseCustomer(this, m_context);
    const std::optional<Customer> customer = co_await std::move(choosing);
    // A picker closed without a choice leaves the earlier customer in place.
    if (!guard || !customer) {
        co_return;
    }
    m_customerName = customer->name;
    m_customerPhone = customer->phone;
    rebuild();
}

// Name and phone go together; a phone left behind would be recorded with a sale that has no
// customer name.
void OrderPage::clearCustomer()
{
    m_customerName.clear();
    m_customerPhone.reset();
    rebuild();
}

QCoro::Task<> OrderPage::selectProduct()
{
    ui::Navigator* navigator = ui::Navigator::of(this);
    if (!navigator) {
        co_return;
    }
    ui::LifetimeGuard guard(this);
    auto push = navigator->push(new SelectProductPage(m_context));
    const ui::RouteResult result = co_await std::move(push);
    // Ends quietly if this page is gone, the route was closed without a product or the result is
    // of another type.
    if (!guard || !result || !result->canConvert<std::shared_ptr<Product>>()) {
        co_return;
    }
    auto sheet = showQuantityDialog(result->value<std::shared_ptr<Product>>());
    co_await std::move(sheet);
}

// Asks for quantity and price and adds the line. The product is taken as a shared pointer by
// value, so the coroutine keeps it alive while the sheet is open.
QCoro::Task<> OrderPage::showQuantityDialog(std::shared_ptr<Product> product)
{
    if (!product) {
        co_return;
    }
    ui::SheetOptions options;
    options.scrollControlled = true;
    options.showHandle = true;
    ui::LifetimeGuard guard(this);
    auto sheet = ui::showBottomSheet(this, new OrderQuantitySheet(product), options);
    const ui::RouteResult result = co_await std::move(sheet);
    if (!guard || !result) {
        co_return;
    }
    // The sheet answers with quantity, then price. A result that is not a list becomes an empty
    // one and stops at the size test; a value that is not a number becomes 0, and addItem()
    // refuses a quantity of 0.
    const QVariantList values = result->toList();
    if (values.size() != 2) {
        co_return;
    }
    addItem(product, values[0].toLongLong(), values[1].toLongLong());
}

// Adds to a line with the same product and price or appends a new one. Stock is not looked at
// here; saveOrder() asks about it with the whole cart.
void OrderPage::addItem(const std::shared_ptr<Product>& product, qint64 quantity, qint64 price)
{
    if (!product || quantity < 1) {
        return;
    }
    // The product's own price is stored as unset, so it compares equal to a line without a price.
    // With a selling price of 1000, 2 and then 3 at 1000 become one line of 5; 1 more at 900
    // starts a second line.
    const std::optional<qint64> override_
        = price == product->sellingPrice ? std::nullopt : std::optional<qint64>(price);
    for (OrderItem& item : m_items) {
        if (item.product->id == product->id && item.price == override_) {
            // Two lines that each fit may together make more than an amount.
            if (!fitsTotal(item.quantity + quantity, price)) {
                toast(this, ui::tooBigText(), true);
                return;
            }
            item.quantity += quantity;
            rebuild();
            return;
        }
    }
    m_items.append(OrderItem{product, quantity, override_});
    rebuild();
}

void OrderPage::increment(int line)
{
    if (line < 0 || line >= m_items.size()) {
        return;
    }
    OrderItem& item = m_items[line];
    // Stops without a message: with 5 in stock, a line of 5 stays at 5. A product whose noStock()
    // is true skips this limit.
    if (!item.product->noStock() && item.quantity >= item.product->stock) {
        return;
    }
    // Tested with the new quantity before it is stored, so a refused step leaves the line as it
    // was.
    if (!fitsTotal(item.quantity + 1, item.price.value_or(item.product->sellingPrice))) {
        toast(this, ui::tooBigText(), true);
        return;
    }
    ++item.quantity;
    rebuild();
}

void OrderPage::decrement(int line)
{
    // The index comes from a card's button. A line does not fall below 1 this way; removeItem()
    // takes it out.
    if (line < 0 || line >= m_items.size() || m_items[line].quantity <= 1) {
        return;
    }
    --m_items[line].quantity;
    rebuild();
}

void OrderPage::removeItem(int line)
{
    if (line < 0 || line >= m_items.size()) {
        return;
    }
    m_items.removeAt(line);
    rebuild();
}

QCoro::Task<> OrderPage::pickDate()
{
    // No rebuild() here: SaleDateChoice::changed is connected to it. Nothing is touched after the
    // wait, so no guard is needed.
    auto pick = m_date->pick();
    co_await std::move(pick);
}

void OrderPage::toggleDiscount()
{
    // Folding the field keeps its text, so the discount still counts; a folded note is likewise
    // still recorded. rebuild() makes the field visible before it gets the focus.
    m_showDiscount = !m_showDiscount;
    rebuild();
    if (m_showDiscount) {
        m_discount->setFocus();
    }
}

void OrderPage::toggleNote()
{
    m_showNote = !m_showNote;
    rebuild();
    if (m_showNote) {
        m_note->setFocus();
    }
}

// ---- payment and saving ---------------------------------------------------------------

QCoro::Task<> OrderPage::showPaymentSheet()
{
    if (m_items.isEmpty()) {
        co_return;
    }
    ui::LifetimeGuard guard(this);
    // A sheet that closes with customerResult() asks for the customer picker; the picker runs and
    // the loop opens a new sheet. The payment type survives this, as it is kept on the page.
    // Another result, or none, ends the loop.
    for (;;) {
        ui::SheetOptions options;
        options.scrollControlled = true;
        options.showHandle = true;
        auto* sheet = new OrderPaymentSheet(this);
        m_sheet = sheet;
        auto shown = ui::showBottomSheet(this, sheet, options);
        const ui::RouteResult result = co_await std::move(shown);
        // saveOrder() closes the page along with the sheet, so the wait may end after the page is
        // gone; this has to be tested before the result is acted on.
        if (!guard) {
            co_return;
        }
        // Whatever the picker gives back, the sheet opens again.
        if (!result || result->toString() != OrderPaymentSheet::customerResult()) {
            co_return;
        }
        auto pick = selectCustomer();
        co_await std::move(pick);
        if (!guard) {
            co_return;
        }
    }
}

void OrderPage::setPaymentType(PaymentType type)
{
    m_paymentType = type;
    if (m_sheet) {
        m_sheet->rebuild();
    }
}

void OrderPage::payAndSave(PaymentMethod method, QWidget* sheet)
{
    // Set first, because saveOrder() reads it and falls back on cash when it is unset.
    m_paymentMethod = method;
    saveOrder(sheet);
}

void OrderPage::toast(QWidget* context, const QString& message, bool error)
{
    NotificationService::show(context, message, error ? NotificationType::error : NotificationType::success);
}

// Checks the draft, records it and closes the screens. A refused check returns with the cart
// untouched and the sheet still open, so the seller can correct it and try again.
void OrderPage::saveOrder(QWidget* sheet)
{
    QWidget* context = sheet ? sheet : this;
    if (!m_context.business || m_items.isEmpty()) {
        return;
    }
    // Nothing is sold in the name of a seller the owner has shut out.
    if (m_context.auth != nullptr && m_context.auth->isKeptOut()) {
        toast(context, keptOutText(), true);
        return;
    }
    // Has to come before the figures are read: an unreadable discount would count as 0 and the
    // sale would be recorded at full price.
    if (!totalsFit()) {
        toast(context, ui::tooBigText(), true);
        return;
    }
    const qint64 sub = subtotal();
    const qint64 off = discount();
    // Compared here because total() would hide the excess by stopping at 0. With 5000 in the cart,
    // a discount of 6000 is refused and one of 5000 passes, giving a total of 0.
    if (off > sub) {
        toast(context,
            QStringLiteral("Punguzo (") + fmtMoney(off) + QStringLiteral(") haliwezi kuzidi jumla (")
                + fmtMoney(sub) + QStringLiteral(" TZS)"),
            true);
        return;
    }
    const QString customer = m_customerName.trimmed();
    // A debt needs a name. The name is trimmed first, so one made of spaces counts as none.
    if (m_paymentType == PaymentType::unpaid && customer.isEmpty()) {
        toast(context, QStringLiteral("Chagua mteja kwa mauzo ya mkopo"), true);
        return;
    }
    // increment() looks at one line at a time: with 5 in stock, lines of 4 and 3 at different
    // prices each pass there. The whole cart is therefore handed over here.
    if (const std::optional<QString> problem = m_context.business->stockProblem(m_items)) {
        toast(context, *problem, true);
        return;
    }
    if (!m_date->confirmAtSave()) {
        return;
    }
    if (m_saving) {
        return;
    }
    // Set only after the checks, so a refused draft needs no reset. A failed write clears it;
    // after a success it stays set while the page closes, so a second tap cannot record the sale
    // twice.
    m_saving = true;
    const bool paid = m_paymentType != PaymentType::unpaid;
    const qint64 t = total();
    // An unpaid sale is recorded without a payment method. The total is not passed; the ledger
    // gets the discount and the lines.
    const bool recorded = m_context.business->recordOrder(customer, m_customerPhone, m_date->dateAtSave(),
        off, m_items, m_note->text().trimmed(), paid,
        paid ? std::optional<QString>(paymentKey(m_paymentMethod.value_or(PaymentMethod::cash)))
             : std::nullopt,
        sellerName(m_context.auth));
    if (!ui::LifetimeGuard(this).isAlive()) {
        return;
    }
    if (!recorded) {
        m_saving = false;
        toast(context,
            m_context.business->lastWriteFailed()
                ? BusinessState::storageErrorText()
                : QStringLiteral("Imeshindwa kuhifadhi mauzo. Jaribu tena."),
            true);
        return;
    }
    // The toast goes to the window so that it outlives this screen.
    QWidget* window = this->window();
    // The sheet lies above the page, so it is closed first.
    if (m_sheet) {
        ui::closeRoute(m_sheet);
    }
    ui::closeRoute(this);
    // A paid sale is confirmed with its total, a debt with the customer's name; both are locals
    // taken before the page was closed.
    toast(window,
        paid ? QStringLiteral("Mauzo yamehifadhiwa — ") + fmtMoney(t) + QStringLiteral(" TZS")
             : QStringLiteral("Deni limehifadhiwa kwa ") + customer,
        false);
    remindMainTillUnreachable(window, m_context.cloud);
}

} // namespace tendaro::sales
