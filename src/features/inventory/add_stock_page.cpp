/*
 * Runs the form on which a delivery of an existing product is entered as a new batch, optionally
 * on a supplier's account. Each change to a number field or a supplier choice goes through
 * `refresh()`, which recomputes the price notice, the debt line and the summary from the fields.
 * `save()` checks the fields, looks up the supplier and the product again as they are stored now,
 * and writes the batch and the supplier's entries in one operation. The page's own copy of the
 * product serves for prefilling and comparison, so it may be older than what is stored.
 */
#include "features/inventory/add_stock_page.h"

#include "core/state/auth_state.h"
#include "core/state/business_state.h"
#include "core/theme/colors.h"
#include "core/theme/fonts.h"
#include "core/theme/metrics.h"
#include "core/theme/theme.h"
#include "core/widgets/buttons.h"
#include "core/widgets/icon_view.h"
#include "core/widgets/navigator.h"
#include "core/widgets/toast.h"
#include "features/common/storage_refusal.h"
#include "features/inventory/form_parts.h"
#include "models/customer.h"
#include "models/value_limits.h"
#include "widgets/money_field.h"
#include "widgets/top_bar.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace tendaro::inventory {

using namespace tendaro::ui;

namespace {

// Stands in for the part of the barcode that is not known until the save generates it.
const QString kBullets = QStringLiteral("••••••••");

// Adds one line with a label on the left and hands back the empty value label on the right, so
// that the caller can fill it now or keep it for `refresh()`.
QLabel* summaryRow(QVBoxLayout* layout, const QString& label, QRgb valueInk)
{
    auto* row = new QHBoxLayout;
    auto* name = new QLabel(label);
    name->setTextFormat(Qt::PlainText);
    name->setFont(styleFont(TextStyle::Small));
    setTextInk(name, color::kMutedInk);
    auto* value = new QLabel;
    value->setTextFormat(Qt::PlainText);
    value->setFont(styleFont(TextStyle::BodyStrong));
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setTextInk(value, valueInk);
    row->addWidget(name, 1);
    row->addWidget(value);
    layout->addLayout(row);
    return value;
}

// The business name is trimmed just for the test, so one made of blanks is left out and the
// supplier's own name stands alone.
QString supplierLabel(const Supplier& supplier)
{
    const QString business = supplier.businessName.trimmed();
    return business.isEmpty() ? supplier.name : supplier.name + QStringLiteral(" · ") + supplier.businessName;
}

} // namespace

// The number is the count of batches plus one, padded to two digits: no batches gives "TDRB01" and
// nine give "TDRB10", each followed by the bullets. Padding does not cut, so 99 batches give
// "TDRB100".
QString AddStockPage::barcodePreview(qsizetype batchCount)
{
    return QStringLiteral("TDRB") + QString::number(batchCount + 1).rightJustified(2, u'0') + kBullets;
}

// From 1000 to 1250 gives 25; a fall in price gives a negative figure. A product price below 1
// returns 0, which avoids dividing by zero.
double AddStockPage::priceChangePercent(qint64 newPrice, qint64 productPrice)
{
    if (productPrice < 1) {
        return 0;
    }
    return static_cast<double>(newPrice - productPrice) / static_cast<double>(productPrice) * 100.0;
}

// A total of 10000 with 4000 paid leaves 6000, and paying 12000 leaves 0 rather than a negative
// debt. The upper bound is raised to at least 0 because `std::clamp` needs its bounds in order.
qint64 AddStockPage::debtOf(qint64 total, qint64 paidNow, bool onCredit)
{
    if (!onCredit) {
        return 0;
    }
    return std::clamp(total - paidNow, qint64{0}, std::max(total, qint64{0}));
}

AddStockPage::AddStockPage(
    const ScreenContext& context, Product product, std::optional<qint64> initialQuantity, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , m_product(std::move(product))
    , m_rights(StockRights::of(context.auth))
    , m_owner(context.auth && context.auth->isAdmin())
{
    setObjectName(QStringLiteral("addStockPage"));
    QVBoxLayout* body = makeFormScaffold(this, QStringLiteral("Ongeza Stock"));
    // Counted from the copy the page was opened with. Badge and barcode preview rest on it, so two
    // batches show "Awamu ya 3" and "TDRB03"; the save counts again and may give a higher number.
    const qsizetype batchCount = m_product.batches.size();

    // Product card with the number the new batch gets.
    auto* productLayout = new QHBoxLayout;
    productLayout->setContentsMargins(14, 12, 14, 12);
    productLayout->setSpacing(12);
    productLayout->addWidget(
        new IconView(QStringLiteral("inventory_2"), size::kIcon, color::of(color::kNavy)));
    auto* productText = new QVBoxLayout;
    productText->setSpacing(2);
    productText->addWidget(makeCaption(QStringLiteral("Bidhaa")));
    auto* name = new QLabel(m_product.name);
    name->setTextFormat(Qt::PlainText);
    name->setFont(styleFont(TextStyle::TitleSmall));
    setTextInk(name, color::kNavy);
    productText->addWidget(name);
    productLayout->addLayout(productText, 1);
    m_badge = new QLabel(QStringLiteral("Awamu ya %1").arg(batchCount + 1));
    m_badge->setObjectName(QStringLiteral("batchBadge"));
    m_badge->setFont(styleFont(TextStyle::Label));
    m_badge->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 8px; padding: 3px 10px;")
                               .arg(color::css(color::kNavy), color::css(color::kWhite)));
    productLayout->addWidget(m_badge);
    body->addWidget(makeFormCard(productLayout, color::kWhite, color::kFieldBorder));

    // The batch barcode to be made.
    auto* barcodeLayout = new QHBoxLayout;
    barcodeLayout->setContentsMargins(14, 12, 14, 12);
    barcodeLayout->setSpacing(12);
    barcodeLayout->addWidget(new IconView(QStringLiteral("qr_code"), size::kIcon, color::of(color::kNavy)));
    auto* barcodeText = new QVBoxLayout;
    barcodeText->setSpacing(2);
    barcodeText->addWidget(makeCaption(QStringLiteral("Barcode ya Batch Hii")));
    m_preview = new QLabel(barcodePreview(batchCount));
    m_preview->setTextFormat(Qt::PlainText);
    m_preview->setObjectName(QStringLiteral("batchPreview"));
    QFont mono(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    mono.setBold(true);
    mono.setPixelSize(static_cast<int>(textStyleSpec(TextStyle::Body).pixelSize));
    m_preview->setFont(mono);
    setTextInk(m_preview, color::kNavy);
    barcodeText->addWidget(m_preview);
    barcodeText->addWidget(makeCaption(QStringLiteral("Itatengenezwa auto baada ya kuhifadhi")));
    barcodeLayout->addLayout(barcodeText, 1);
    body->addWidget(makeFormCard(barcodeLayout, color::kSubtleFill, color::kFieldBorder));

    // Prices: without the right to see costs the delivery's price is typed.
    m_buying = new MoneyField;
    m_buying->setObjectName(QStringLiteral("buyingPrice"));
    m_buying->setPlaceholderText(QStringLiteral("Bei ya bidhaa moja"));
    if (m_rights.viewBuyingPrice) {
        m_buying->setValue(m_product.buyingPrice);
    }
    m_buyingError = makeErrorText();
    body->addWidget(labelled(QStringLiteral("Bei ya Kununua"), m_buying, m_buyingError));

    // `refresh()` writes its text and decides whether it shows.
    m_rise = new QLabel;
    m_rise->setTextFormat(Qt::PlainText);
    m_rise->setObjectName(QStringLiteral("riseNotice"));
    m_rise->setWordWrap(true);
    m_rise->setFont(styleFont(TextStyle::Small));
    m_rise->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: %3px; padding: 8px 12px;")
                              .arg(color::css(color::kAmberTint), color::css(color::kDarkAmber))
                              .arg(radius::kField));
    body->addWidget(m_rise);

    m_selling = new MoneyField;
    m_selling->setObjectName(QStringLiteral("sellingPrice"));
    m_selling->setPlaceholderText(QStringLiteral("Bei ya bidhaa moja"));
    m_selling->setValue(m_product.sellingPrice);
    m_sellingError = makeErrorText();
    body->addWidget(labelled(QStringLiteral("Bei ya Kuuza"), m_selling, m_sellingError));

    m_quantity = new QLineEdit;
    m_quantity->setObjectName(QStringLiteral("quantity"));
    m_quantity->setPlaceholderText(QStringLiteral("0"));
    makeDigitsOnly(m_quantity);
    // A start quantity of 0 or less is treated like none, which leaves the field empty with its
    // placeholder.
    if (initialQuantity && *initialQuantity > 0) {
        m_quantity->setText(QString::number(*initialQuantity));
    }
    m_quantityError = makeErrorText();
    body->addWidget(labelled(QStringLiteral("Idadi ya Stock Mpya"), m_quantity, m_quantityError));

    // Built for everyone and merely hidden from those who are not the owner. The save tests
    // `m_owner` again, so a supplier set from code has no effect for them.
    m_supplierSection = buildSupplierSection();
    m_supplierSection->setVisible(m_owner);
    body->addWidget(m_supplierSection);

    auto* summaryLayout = new QVBoxLayout;
    summaryLayout->setContentsMargins(14, 12, 14, 12);
    summaryLayout->setSpacing(8);
    auto* summaryTitle = new QLabel(QStringLiteral("Muhtasari wa Awamu Mpya"));
    summaryTitle->setFont(styleFont(TextStyle::BodyStrong));
    setTextInk(summaryTitle, color::kNavy);
    summaryLayout->addWidget(summaryTitle);
    m_summaryTotal = summaryRow(summaryLayout, QStringLiteral("Jumla ya manunuzi"), color::kInk);
    m_summaryProfit = summaryRow(summaryLayout, QStringLiteral("Faida inayotarajiwa"), color::kMoneyGreen);
    // This value never changes, so its label is filled here and not kept.
    summaryRow(summaryLayout, QStringLiteral("Barcode ya batch"), color::kMoneyGreen)
        ->setText(QStringLiteral("Itatengenezwa auto ✓"));
    m_summary = makeFormCard(summaryLayout, color::kNavyTint, color::kFieldBorder);
    m_summary->setObjectName(QStringLiteral("batchSummary"));
    body->addWidget(m_summary);

    m_save
        = makeButton(QStringLiteral("Hifadhi Stock"), ButtonVariant::Filled, QStringLiteral("check_circle"));
    m_save->setObjectName(QStringLiteral("saveStock"));
    m_save->setMinimumHeight(size::kButtonHeight);
    m_save->setAutoDefault(false);
    connect(m_save, &QPushButton::clicked, this, &AddStockPage::save);
    body->addSpacing(6);
    body->addWidget(m_save);
    body->addStretch(1);

    // Connected after the prefilled values are set and the widgets exist, because `refresh()`
    // writes to the notice and summary labels without testing them. The call after the loop sets
    // the first state.
    for (QLineEdit* field : {static_cast<QLineEdit*>(m_buying), static_cast<QLineEdit*>(m_selling),
             m_quantity, static_cast<QLineEdit*>(m_paidNow)}) {
        if (field) {
            connect(field, &QLineEdit::textChanged, this, &AddStockPage::refresh);
        }
    }
    refresh();
}

// Has two outcomes. Without suppliers it returns early with a hint, and the combo box, tiles and
// debt line are not made; `chooseSupplier()` and `refresh()` test for that. With suppliers it
// builds them all. The paid-now field is made in both cases.
QWidget* AddStockPage::buildSupplierSection()
{
    auto* section = new QWidget;
    section->setObjectName(QStringLiteral("supplierSection"));
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(makeFieldLabel(QStringLiteral("Msambazaji (si lazima)")));

    m_paidNow = new MoneyField;
    m_paidNow->setObjectName(QStringLiteral("paidNow"));
    m_paidNow->setPlaceholderText(QStringLiteral("Nimelipa sasa (si lazima)"));

    const auto& suppliers
        = m_context.business ? m_context.business->suppliers() : QList<std::shared_ptr<Supplier>>{};
    if (suppliers.isEmpty()) {
        auto* none
            = makeCaption(QStringLiteral("Hujaongeza msambazaji bado. Ongeza kupitia Zaidi → Wasambazaji."));
        none->setObjectName(QStringLiteral("noSuppliers"));
        layout->addWidget(none);
        // The field is in no layout here, so the section must be made its parent: that gives it an
        // owner and keeps it from being a window of its own.
        m_paidNow->setParent(section);
        m_paidNow->hide();
        return section;
    }
    m_supplierBox = new QComboBox;
    m_supplierBox->setObjectName(QStringLiteral("supplierBox"));
    // The entry for no supplier carries an invalid `QVariant` and must stay first: the handler
    // below reads it as no choice, and `chooseSupplier()` falls back to index 0.
    m_supplierBox->addItem(QStringLiteral("Bila msambazaji"), QVariant());
    m_supplierBox->setItemData(0, color::of(color::kMutedInk), Qt::ForegroundRole);
    for (const auto& supplier : suppliers) {
        m_supplierBox->addItem(supplierLabel(*supplier), supplier->id);
    }
    // `activated` fires on the user's choice and not on `setCurrentIndex`, so `chooseSupplier()`
    // can move the box without calling itself again.
    connect(m_supplierBox, &QComboBox::activated, this, [this](int index) {
        const QVariant id = m_supplierBox->itemData(index);
        chooseSupplier(id.isValid() ? std::optional<QString>(id.toString()) : std::nullopt);
    });
    layout->addWidget(m_supplierBox);

    m_supplierChoices = new QWidget;
    auto* choices = new QVBoxLayout(m_supplierChoices);
    choices->setContentsMargins(0, 0, 0, 0);
    choices->setSpacing(8);
    m_creditTile = makeChoiceTile(QStringLiteral("Deni (mkopo)"));
    m_creditTile->setObjectName(QStringLiteral("creditTile"));
    m_paidAllTile = makeChoiceTile(QStringLiteral("Nimelipa yote"));
    m_paidAllTile->setObjectName(QStringLiteral("paidAllTile"));
    // The tiles form no button group. Each click sets `m_onCredit`, and `refresh()` then sets the
    // checked state of both from it, so that exactly one is marked.
    connect(m_creditTile, &QPushButton::clicked, this, [this] { setOnCredit(true); });
    connect(m_paidAllTile, &QPushButton::clicked, this, [this] { setOnCredit(false); });
    choices->addWidget(sideBySide(m_creditTile, m_paidAllTile));
    choices->addWidget(m_paidNow);

    m_methods = new QWidget;
    auto* methods = new QHBoxLayout(m_methods);
    methods->setContentsMargins(0, 0, 0, 0);
    methods->setSpacing(8);
    // The first of each pair is the code kept in `m_payMethod` and passed on with the payment; the
    // second is just the text on the tile.
    const std::pair<QString, QString> kinds[] = {{QStringLiteral("cash"), QStringLiteral("Taslimu")},
        {QStringLiteral("mobile"), QStringLiteral("Simu")},
        {QStringLiteral("bank"), QStringLiteral("Benki")}};
    for (const auto& [method, label] : kinds) {
        QPushButton* tile = makeChoiceTile(label);
        tile->setObjectName(QStringLiteral("method_") + method);
        tile->setProperty("method", method);
        // The code is captured by value, since the array it comes from ends with this function.
        connect(tile, &QPushButton::clicked, this, [this, method] { setPayMethod(method); });
        methods->addWidget(tile, 1);
        m_methodTiles << tile;
    }
    choices->addWidget(m_methods);

    m_debtLine = new QLabel;
    m_debtLine->setTextFormat(Qt::PlainText);
    m_debtLine->setObjectName(QStringLiteral("debtLine"));
    m_debtLine->setWordWrap(true);
    m_debtLine->setFont(styleFont(TextStyle::BodyStrong));
    choices->addWidget(m_debtLine);
    layout->addWidget(m_supplierChoices);
    return section;
}

// Finds the tile by the code stored in its "method" property; an unknown code gives null.
QPushButton* AddStockPage::methodTile(const QString& method) const
{
    for (QPushButton* tile : m_methodTiles) {
        if (tile->property("method").toString() == method) {
            return tile;
        }
    }
    return nullptr;
}

// A number too large to save counts as none while the screen follows the
// typing; the save refuses it.
qint64 AddStockPage::quantity() const
{
    return quantityValue(m_quantity->text()).value_or(0);
}

// An empty or unreadable price counts as 0 here, as it does for the selling price, so the figures
// can follow the typing. `checkFields()` looks at the field itself to tell those cases from a real
// 0.
qint64 AddStockPage::buyingPrice() const
{
    return m_buying->value().value_or(0);
}

qint64 AddStockPage::sellingPrice() const
{
    return m_selling->value().value_or(0);
}

// A figure too large to read also comes back as 0, which is why the save tests the field's value
// separately.
qint64 AddStockPage::paidNow() const
{
    return m_paidNow ? m_paidNow->value().value_or(0) : 0;
}

// The batch must fit at both prices. Unreadable numbers enter as 0 here, so `checkFields()`
// reports those first.
bool AddStockPage::totalsFit() const
{
    return fitsTotal(quantity(), buyingPrice()) && fitsTotal(quantity(), sellingPrice());
}

// Judges the stock as it would be after the delivery: 40 held and 10 new are tested as 50, once at
// the prices typed and once at those the product has. It uses the product as stored now, or the
// page's copy if that is gone.
bool AddStockPage::stockAfterFits() const
{
    const std::shared_ptr<const Product> stored = heldProduct(m_context.business, m_product.id);
    const Product& held = stored ? *stored : m_product;
    // Must come before the addition below, which relies on the sum being within range.
    if (!sumFitsQuantity(held.stock, quantity())) {
        return false;
    }
    const qint64 after = held.stock + quantity();
    return fitsStock(after, buyingPrice(), sellingPrice())
        && fitsStock(after, held.buyingPrice, held.sellingPrice);
}

// Amounts too large to record give 0 instead of being multiplied; the summary is hidden in that
// case.
qint64 AddStockPage::total() const
{
    return totalsFit() ? figureMul(quantity(), buyingPrice()) : 0;
}

// Also keeps the box in step when the choice comes from code. `findData` gives -1 for an id not in
// the list, and the box then shows its first entry.
void AddStockPage::chooseSupplier(const std::optional<QString>& supplierId)
{
    m_supplierId = supplierId;
    if (m_supplierBox) {
        const int index = supplierId ? m_supplierBox->findData(*supplierId) : 0;
        m_supplierBox->setCurrentIndex(std::max(index, 0));
    }
    refresh();
}

// False means the whole delivery is paid now, not that the payment is undecided.
void AddStockPage::setOnCredit(bool onCredit)
{
    m_onCredit = onCredit;
    refresh();
}

void AddStockPage::setPayMethod(const QString& method)
{
    m_payMethod = method;
    refresh();
}

// Derives all that follows the typing from the fields and the choice members, so each setter just
// stores its value and calls this.
void AddStockPage::refresh()
{
    const qint64 buying = buyingPrice();
    // Shown just to those who may see buying prices, since the percentage would let others work
    // out the old cost.
    const bool risen = m_rights.viewBuyingPrice && buying > m_product.buyingPrice && buying > 0;
    if (risen) {
        // Rounded to a whole percent: from 1200 to 1250 is about 4.17 and shows as 4.
        const double percent = std::round(priceChangePercent(buying, m_product.buyingPrice));
        m_rise->setText(QStringLiteral("⚠️ Bei imeongezeka kwa %1% kuliko awamu ya kwanza")
                            .arg(static_cast<qint64>(percent)));
    }
    m_rise->setVisible(risen);

    const qint64 sum = total();
    if (m_supplierChoices) {
        m_supplierChoices->setVisible(m_supplierId.has_value());
        m_creditTile->setChecked(m_onCredit);
        m_paidAllTile->setChecked(!m_onCredit);
        m_paidNow->setVisible(m_onCredit);
        // A payment method is asked for when money changes hands: on full payment, or on credit
        // with a part paid now.
        m_methods->setVisible(!m_onCredit || paidNow() > 0);
        for (QPushButton* tile : m_methodTiles) {
            tile->setChecked(tile->property("method").toString() == m_payMethod);
        }
        const qint64 debt = debtOf(sum, paidNow(), m_onCredit);
        if (debt < 1) {
            m_debtLine->setText(QStringLiteral("Hakuna deni — mzigo umelipwa wote"));
            setTextInk(m_debtLine, color::kMoneyGreen);
        } else {
            m_debtLine->setText(
                QStringLiteral("Deni la msambazaji litaongezeka: %1 TZS").arg(groupedMoney(debt)));
            setTextInk(m_debtLine, color::kDarkAmber);
        }
        // Without a total there is nothing to owe or to have paid, so the line stays away until
        // quantity and buying price give one.
        m_debtLine->setVisible(sum > 0);
    }

    const qint64 count = quantity();
    m_summary->setVisible(count > 0 && buying > 0 && totalsFit());
    m_summaryTotal->setText(groupedMoney(sum) + QStringLiteral(" TZS"));
    // 20 pieces bought at 1000 and sold at 1500 give 10000. Selling below cost shows a negative
    // figure.
    m_summaryProfit->setText(groupedMoney((sellingPrice() - buying) * count) + QStringLiteral(" TZS"));
    // Errors wait for the first attempt to save and then follow the typing. `checkFields()` must
    // not call `refresh()`, or the two would call each other without end.
    if (m_checked) {
        checkFields();
    }
}

// Sets all three errors in one pass, so that they show together, and returns true when none is
// left.
bool AddStockPage::checkFields()
{
    // Text that is present but gives no value is reported as too large.
    const auto priceError = [](const MoneyField* field) {
        if (QString(field->text()).remove(u',').isEmpty()) {
            return QStringLiteral("Bei inahitajika");
        }
        return field->value() ? QString() : tooBigText();
    };
    setErrorText(m_buyingError, priceError(m_buying));
    setErrorText(m_sellingError, priceError(m_selling));
    // The order matters: the tests of the totals read an unreadable quantity as 0 and would pass
    // it, so empty, unreadable and zero are dealt with first.
    QString quantityError;
    if (m_quantity->text().isEmpty()) {
        quantityError = QStringLiteral("Idadi inahitajika");
    } else if (!quantityValue(m_quantity->text())) {
        quantityError = tooBigText();
    } else if (quantity() <= 0) {
        quantityError = QStringLiteral("Idadi lazima iwe zaidi ya 0");
    } else if (!totalsFit()) {
        // The batch would be worth more than any amount the shop records.
        quantityError = tooBigText();
    } else if (!stockAfterFits()) {
        // So would the stock it joins, or it would pass what a shop holds.
        quantityError = tooBigText();
    }
    setErrorText(m_quantityError, quantityError);
    // Counts on `setErrorText` hiding the label when its text is empty. `isHidden` is used because
    // `isVisible` would also be false while the page itself is not on screen.
    return m_buyingError->isHidden() && m_sellingError->isHidden() && quantityError.isEmpty();
}

// Tests everything that can be refused beforehand, then writes. Each refusal returns with the page
// still open and its entries kept.
void AddStockPage::save()
{
    m_checked = true;
    if (!checkFields() || !m_context.business) {
        return;
    }
    BusinessState* business = m_context.business;
    const qint64 sum = total();
    const bool withSupplier = m_owner && m_supplierId.has_value();
    // With a total of 20000, a part payment of 5000 on credit gives 5000; without credit it is the
    // full 20000.
    const qint64 paid = m_onCredit ? std::clamp(paidNow(), qint64{0}, std::max(sum, qint64{0})) : sum;
    // A paid-now figure too large to read is above any delivery's total.
    const bool paidReadable = !m_paidNow || m_paidNow->value().has_value();
    // An overpayment is refused rather than cut to the total by the clamp above. An unreadable
    // figure needs its own test because `paidNow()` gives 0 for it.
    if (withSupplier && m_onCredit && (!paidReadable || paidNow() > sum)) {
        showToast(this, QStringLiteral("Kiasi ulicholipa kinazidi jumla ya manunuzi."), ToastKind::Error);
        return;
    }
    if (withSupplier) {
        // The box was filled when the page opened, so the supplier is looked up again by id among
        // those held now.
        std::shared_ptr<const Supplier> held;
        for (const auto& supplier : business->suppliers()) {
            held = supplier->id == *m_supplierId ? supplier : held;
        }
        if (!held) {
            showToast(this, QStringLiteral("Msambazaji huyu hayupo tena."), ToastKind::Error);
            return;
        }
        // The goods are owed before anything is paid: that balance must be an amount.
        if (!sumFitsMoney(held->balance(), sum)) {
            showToast(this, tooBigText(), ToastKind::Error);
            return;
        }
    }
    // Numbered from the product as stored now: another delivery may have
    // been saved since the screen opened.
    const std::shared_ptr<const Product> stored = heldProduct(business, m_product.id);
    const QString gone = QStringLiteral("Bidhaa hii haipo tena. Stock haikuongezwa.");
    if (!stored) {
        showToast(this, gone, ToastKind::Error);
        return;
    }
    const DateTime now = DateTime::now();
    // Two stored batches make this number 3. It also goes into the barcode, so both agree.
    const qint64 number = stored->batches.size() + 1;
    // Nothing has been sold from a new batch, so what remains starts equal to the quantity.
    StockBatch batch{.batchNumber = number,
        .quantity = quantity(),
        .buyingPrice = buyingPrice(),
        .sellingPrice = sellingPrice(),
        .date = now,
        .remainingStock = quantity(),
        .batchBarcodeId = StockBatch::generateBatchBarcodeId(number)};
    // The batch and the supplier's account are stored together or not at all.
    BusinessState::Operation delivery(*business);
    // The operation is ended on this path too, before storage is asked. The message that the
    // product is gone is kept for a failure that storage did not cause.
    if (!business->addStockBatch(*stored, batch)) {
        delivery.commit();
        if (!refusedByStorage(this, *business)) {
            showToast(this, gone, ToastKind::Error);
        }
        return;
    }
    QString tail;
    // A delivery with a total of 0 leaves the supplier's account untouched.
    if (withSupplier && sum >= 1) {
        // The full total is entered as owed and the payment is then taken off it, so the account
        // shows both: 20000 owed and 5000 paid leave 15000. A payment of 0 is not entered.
        business->addSupplierCredit(sum, now, *m_supplierId);
        if (paid > 0) {
            business->paySupplier(paid, now, m_payMethod, *m_supplierId);
        }
        const qint64 left = sum - paid;
        tail = left < 1 ? QStringLiteral(" · Msambazaji amelipwa")
                        : QStringLiteral(" · Deni la msambazaji +%1 TZS").arg(groupedMoney(left));
    }
    // Committed before storage is asked, so that the answer covers the batch and the supplier's
    // entries alike.
    delivery.commit();
    if (refusedByStorage(this, *business)) {
        return;
    }
    showToast(this,
        QStringLiteral("Stock imeongezwa — %1 ya %2 (Barcode: %3)")
                .arg(batch.batchName(), stored->name, batch.batchBarcodeId)
            + tail,
        ToastKind::Success);
    // Comes last, after the message has been shown from this page.
    closeRoute(this);
}

} // namespace tendaro::inventory
