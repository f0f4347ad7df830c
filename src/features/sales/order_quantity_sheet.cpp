/*
 * Asks how many of one product were sold and at what price, and closes its route with the two
 * numbers. The texts of the quantity and price fields are the entry itself: quantity(), price()
 * and the checks read them afresh each time, and the price field counts even while it is hidden.
 * Each change of text runs refresh(), which derives the labels, the warning and the button from
 * those texts, the product and m_editing. startPriceEdit() and endPriceEdit() swap the price
 * button and its field.
 */
#include "features/sales/order_quantity_sheet.h"

#include "core/theme/colors.h"
#include "core/theme/fonts.h"
#include "core/theme/metrics.h"
#include "core/theme/theme.h"
#include "core/widgets/buttons.h"
#include "core/widgets/labels.h"
#include "core/widgets/navigator.h"
#include "features/sales/pos_format.h"
#include "models/value_limits.h"
#include "widgets/money_field.h"
#include "widgets/product_image.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace tendaro::sales {

namespace {

namespace color = ui::color;

QString ink(QRgb rgb)
{
    return QStringLiteral("QLabel { color: %1; }").arg(color::of(rgb).name());
}

// A borderless field in an outlined box with a grey suffix at its end.
QWidget* fieldBox(QLineEdit* field, const QString& suffix, QWidget* parent)
{
    auto* box = new QFrame(parent);
    box->setObjectName(QStringLiteral("fieldBox"));
    // The selector names the box because QLabel is a QFrame too: a bare QFrame rule would also
    // draw the border around the suffix.
    box->setStyleSheet(
        QStringLiteral("QFrame#fieldBox { border: 1px solid %1; border-radius: %2px; background: %3; }")
            .arg(color::of(color::kFieldBorder).name())
            .arg(ui::radius::kField)
            .arg(color::of(color::kWhite).name()));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(12, 0, 12, 0);
    // The callers create the field without a parent; from here the box owns it.
    field->setParent(box);
    field->setFrame(false);
    field->setStyleSheet(QStringLiteral("QLineEdit { border: none; background: transparent; }"));
    row->addWidget(field, 1);
    if (!suffix.isEmpty()) {
        auto* label = new QLabel(suffix, box);
        // The unit is product data, so it must not be taken for rich text.
        label->setTextFormat(Qt::PlainText);
        label->setObjectName(QStringLiteral("fieldSuffix"));
        label->setStyleSheet(ink(color::kMutedInk));
        row->addWidget(label);
    }
    return box;
}

} // namespace

// `product` must not be null. The parameter is moved from, so the body reads m_product instead.
OrderQuantitySheet::OrderQuantitySheet(std::shared_ptr<const Product> product, QWidget* parent)
    : QWidget(parent)
    , m_product(std::move(product))
{
    setObjectName(QStringLiteral("quantitySheet"));
    const Product& p = *m_product;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 8, 24, 24);
    column->setSpacing(12);

    // Header: picture, name, price with its pencil, stock note.
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    ui::ProductImageSpec spec;
    spec.reference = p.imagePath.value_or(QString());
    spec.width = 52;
    spec.height = 52;
    spec.radius = 10;
    ui::InitialsTile::Spec tile;
    tile.name = p.name;
    tile.isService = p.isService();
    tile.radius = 10;
    spec.placeholderTile = tile;
    auto* picture = new ui::ProductImage(spec, this);
    picture->setFixedSize(52, 52);
    header->addWidget(picture, 0, Qt::AlignTop);
    auto* info = new QVBoxLayout;
    info->setSpacing(4);
    auto* name = new ui::ElidedLabel(p.name, this);
    name->setObjectName(QStringLiteral("quantitySheetName"));
    name->setFont(ui::styleFont(17, QFont::Bold));
    info->addWidget(name);
    auto* priceRow = new QHBoxLayout;
    priceRow->setSpacing(6);
    m_priceButton = new QPushButton(this);
    m_priceButton->setObjectName(QStringLiteral("priceButton"));
    m_priceButton->setFlat(true);
    m_priceButton->setCursor(Qt::PointingHandCursor);
    m_priceButton->setFont(ui::styleFont(15, QFont::DemiBold));
    m_priceButton->setIcon(ui::icon(QStringLiteral("edit"), color::of(color::kAmber), 16));
    m_priceButton->setLayoutDirection(Qt::RightToLeft); // the pencil after the price
    m_priceButton->setStyleSheet(
        QStringLiteral("QPushButton { border: none; text-align: left; padding: 0; color: %1; }")
            .arg(color::of(color::kNavy).name()));
    connect(m_priceButton, &QPushButton::clicked, this, &OrderQuantitySheet::startPriceEdit);
    priceRow->addWidget(m_priceButton);
    // Starts at the selling price, so a price nobody edits is returned unchanged.
    m_priceField = new QLineEdit(QString::number(p.sellingPrice));
    m_priceField->setObjectName(QStringLiteral("priceField"));
    m_priceField->setFont(ui::styleFont(15, QFont::DemiBold));
    m_priceField->setMinimumHeight(36);
    ui::makeDigitsOnly(m_priceField);
    m_priceBox = fieldBox(m_priceField, QStringLiteral("TZS"), this);
    m_priceBox->setFixedWidth(150);
    m_priceBox->hide();
    priceRow->addWidget(m_priceBox);
    connect(m_priceField, &QLineEdit::returnPressed, this, &OrderQuantitySheet::endPriceEdit);
    // Connected after the first text is set: refresh() uses widgets that are created further down.
    connect(m_priceField, &QLineEdit::textChanged, this, &OrderQuantitySheet::refresh);
    m_stockNote = new QLabel(this);
    m_stockNote->setTextFormat(Qt::PlainText);
    m_stockNote->setObjectName(QStringLiteral("stockNote"));
    m_stockNote->setFont(ui::styleFont(14, QFont::Medium));
    m_stockNote->setVisible(tracked());
    priceRow->addWidget(m_stockNote);
    priceRow->addStretch(1);
    info->addLayout(priceRow);
    m_stockPrice = new QLabel(this);
    m_stockPrice->setTextFormat(Qt::PlainText);
    m_stockPrice->setObjectName(QStringLiteral("stockPriceNote"));
    m_stockPrice->setFont(ui::styleFont(12, QFont::Normal));
    m_stockPrice->setStyleSheet(ink(color::kMutedInk));
    info->addWidget(m_stockPrice);
    header->addLayout(info, 1);
    column->addLayout(header);

    auto* label = new QLabel(QStringLiteral("Idadi Uliyouza"), this);
    label->setFont(ui::styleFont(14, QFont::DemiBold));
    column->addWidget(label);
    m_quantity = new QLineEdit;
    m_quantity->setObjectName(QStringLiteral("quantityField"));
    m_quantity->setPlaceholderText(QStringLiteral("0"));
    m_quantity->setFont(ui::styleFont(18, QFont::DemiBold));
    m_quantity->setMinimumHeight(48);
    ui::makeDigitsOnly(m_quantity);
    // Lets a click into the quantity close an open price edit; see eventFilter().
    m_quantity->installEventFilter(this);
    column->addWidget(fieldBox(m_quantity, p.isService() ? QString() : p.unit, this));
    connect(m_quantity, &QLineEdit::textChanged, this, &OrderQuantitySheet::refresh);

    m_warning = new QLabel(this);
    m_warning->setTextFormat(Qt::PlainText);
    m_warning->setObjectName(QStringLiteral("stockWarning"));
    m_warning->setFont(ui::styleFont(13, QFont::DemiBold));
    QColor tint = color::of(color::kRed);
    // Alpha 26 of 255 is a tint of about a tenth. The channels are written one by one below
    // because name() leaves the alpha out.
    tint.setAlpha(26);
    m_warning->setStyleSheet(QStringLiteral(
        "QLabel { color: %1; background: rgba(%2,%3,%4,%5); border-radius: 8px; padding: 10px; }")
                                 .arg(color::of(color::kRed).name())
                                 .arg(tint.red())
                                 .arg(tint.green())
                                 .arg(tint.blue())
                                 .arg(tint.alpha()));
    m_warning->hide();
    column->addWidget(m_warning);

    m_add = ui::makeButton(QStringLiteral("Ongeza kwenye Oda"), ui::ButtonVariant::Filled,
        QStringLiteral("add_shopping_cart"), this);
    m_add->setObjectName(QStringLiteral("addToOrder"));
    m_add->setMinimumHeight(ui::size::kButtonHeight);
    connect(m_add, &QPushButton::clicked, this, [this] {
        if (valid()) {
            // The order is part of the result: quantity first, then price.
            ui::closeRoute(this, QVariant(QVariantList{quantity(), price()}));
        }
    });
    column->addWidget(m_add);
    // Enter in the quantity acts as the button, which is inert while the entry is invalid.
    connect(m_quantity, &QLineEdit::returnPressed, m_add, &QPushButton::click);

    // Waits for the event loop, so the focus is set after construction is over. With the field as
    // context, the call is dropped if the field is destroyed first.
    QTimer::singleShot(0, m_quantity, [field = m_quantity] { field->setFocus(Qt::OtherFocusReason); });
    refresh();
}

bool OrderQuantitySheet::tracked() const
{
    return !m_product->noStock();
}

// Gives 0 for a text that cannot be read, which valid() refuses as below 1; price() works the same
// way.
qint64 OrderQuantitySheet::quantity() const
{
    return ui::quantityValue(m_quantity->text()).value_or(0);
}

qint64 OrderQuantitySheet::price() const
{
    return ui::moneyValue(m_priceField->text()).value_or(0);
}

bool OrderQuantitySheet::aboveStock() const
{
    // A quantity too large to read is above any stock.
    const auto q = ui::quantityValue(m_quantity->text());
    // With a stock of 5, 5 passes and 6 does not. The test for above 0 keeps a quantity of 0 from
    // warning when the stock is negative, as 0 > -2 would.
    return tracked() && (!q || (*q > 0 && *q > m_product->stock));
}

bool OrderQuantitySheet::tooBig() const
{
    const auto q = ui::quantityValue(m_quantity->text());
    const auto p = ui::moneyValue(m_priceField->text());
    // The order matters: both values are known to exist before they are dereferenced. For a good
    // without stock tracking, this is the check that reports an unreadable quantity.
    return !q || !p || !fitsTotal(*q, *p);
}

// Does not look at m_editing, so the sale can be added while the price field is still open, at the
// price typed there.
bool OrderQuantitySheet::valid() const
{
    const qint64 q = quantity();
    return q >= 1 && price() >= 1 && !aboveStock() && !tooBig();
}

void OrderQuantitySheet::startPriceEdit()
{
    m_editing = true;
    refresh();
    // Selecting the whole text lets the first digit typed replace the old price.
    QTimer::singleShot(0, m_priceField, [field = m_priceField] {
        field->setFocus(Qt::OtherFocusReason);
        field->selectAll();
    });
}

void OrderQuantitySheet::endPriceEdit()
{
    if (!m_editing) {
        return;
    }
    const std::optional<qint64> typed = ui::moneyValue(m_priceField->text());
    if (!typed) {
        // Too large to read: the field stays open with its refusal.
        refresh();
        return;
    }
    // A typed 0 goes back to the selling price, say 1500. If the selling price is itself below 1,
    // the price stays there and valid() keeps the button off.
    if (*typed < 1) {
        m_priceField->setText(QString::number(m_product->sellingPrice));
    }
    m_editing = false;
    refresh();
}

// The press is not swallowed, so it still places the cursor. Only mouse presses count: moving to
// the quantity with the keyboard leaves the price edit open.
bool OrderQuantitySheet::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_quantity && event->type() == QEvent::MouseButtonPress && m_editing) {
        endPriceEdit();
    }
    return QWidget::eventFilter(watched, event);
}

// Can run at any time once the widgets exist. It never writes to the two input fields, so it
// cannot set itself off again through textChanged.
void OrderQuantitySheet::refresh()
{
    const Product& p = *m_product;
    const std::optional<qint64> typed = ui::parseMoney(m_priceField->text());
    m_priceButton->setText(fmtMoney(typed.value_or(p.sellingPrice)) + QStringLiteral(" TZS "));
    m_priceButton->setVisible(!m_editing);
    m_priceBox->setVisible(m_editing);
    if (tracked()) {
        // The unit goes in last, so a percent sign followed by a digit inside it is not taken for
        // a placeholder.
        m_stockNote->setText(QStringLiteral(" • %1 %2").arg(p.stock).arg(p.unit));
        // A stock of exactly kLowStock already counts as low.
        m_stockNote->setStyleSheet(ink(p.stock > kLowStock ? color::kMutedInk : color::kDarkAmber));
    }
    // With a selling price of 1500 and 1200 typed, the button shows 1200 and this note the 1500;
    // at equal prices it is hidden.
    m_stockPrice->setVisible(typed && *typed != p.sellingPrice);
    m_stockPrice->setText(
        QStringLiteral("Bei ya stock: ") + fmtMoney(p.sellingPrice) + QStringLiteral(" TZS"));
    // When both refusals hold, as with an unreadable quantity of a tracked good, the stock message
    // wins.
    const bool short_ = aboveStock();
    m_warning->setVisible(short_ || tooBig());
    m_warning->setText(
        short_ ? QStringLiteral("Stock haitoshi! Iliyobaki: %1").arg(p.stock) : ui::tooBigText());
    m_add->setEnabled(valid());
}

} // namespace tendaro::sales
