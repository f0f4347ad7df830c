/*
 * Builds the form that edits one stored product or service, then carries its edits back to the
 * business state. The constructor creates the widgets for goods and services alike, and refresh()
 * hides the ones that do not apply, running again on each business change. Choices such as
 * category, unit, tracking and expiry live in members, while names, prices and quantities stay in
 * their fields until save() reads them. save() runs checkFields() and checkNumbers() first, may
 * ask why stock was added, and only then lays the edits over the product as stored at that moment.
 * The dialogs are coroutines, so a LifetimeGuard is tested after a wait before the page is touched
 * again.
 */
#include "features/inventory/edit_product_page.h"

#include "core/insights/business_hints.h"
#include "core/services/image_service.h"
#include "core/state/business_state.h"
#include "core/theme/colors.h"
#include "core/theme/fonts.h"
#include "core/theme/metrics.h"
#include "core/theme/theme.h"
#include "core/widgets/buttons.h"
#include "core/widgets/date_picker.h"
#include "core/widgets/dialogs.h"
#include "core/widgets/icon_view.h"
#include "core/widgets/lifetime_guard.h"
#include "core/widgets/navigator.h"
#include "core/widgets/text_fit.h"
#include "core/widgets/toast.h"
#include "features/common/number_refusal.h"
#include "features/common/storage_refusal.h"
#include "features/inventory/add_stock_page.h"
#include "features/inventory/category_sheet.h"
#include "features/inventory/form_parts.h"
#include "features/inventory/product_picture.h"
#include "features/inventory/track_stock_switch.h"
#include "models/name_text.h"
#include "models/value_limits.h"
#include "widgets/money_field.h"
#include "widgets/top_bar.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tendaro::inventory {

using namespace tendaro::ui;

namespace {

// How far ahead an expiry date may lie: 157,680,000 seconds (1825 days).
constexpr qint64 kExpiryHorizonSeconds = 157'680'000;
constexpr int kPictureSide = 120;

// A frame that acts as one large button. It reports through a std::function and not a signal, so
// it needs no Q_OBJECT in this source file.
class ClickRow : public QFrame
{
public:
    std::function<void()> onClick;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // The release must still lie inside the frame, so pressing and then dragging off cancels
        // the click. An unset onClick is skipped, since calling an empty std::function throws.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onClick) {
            onClick();
        }
    }
};

// Dialog results travel as a QVariant, so the reason is sent as a short key. askStockReason()
// turns the same two keys back into the enum; change them in both places together.
QString reasonKey(EditProductPage::StockReason reason)
{
    return reason == EditProductPage::StockReason::Delivery ? QStringLiteral("new") : QStringLiteral("fix");
}

} // namespace

// The result always contains `current`, which lets refresh() find an index for it. With no dish
// options, "Sahani" gives 29 entries, the last being "Sahani"; "KG" gives 28. The comparison is
// case-sensitive, so "kg" would be added beside "KG".
QStringList EditProductPage::unitOptions(bool dishOptions, const QString& current)
{
    QStringList units{QStringLiteral("PCS"), QStringLiteral("KG"), QStringLiteral("BOX"),
        QStringLiteral("LTR"), QStringLiteral("Piece"), QStringLiteral("Pack"), QStringLiteral("Packet"),
        QStringLiteral("Bottle"), QStringLiteral("Can"), QStringLiteral("Bag"), QStringLiteral("Jar"),
        QStringLiteral("Tube"), QStringLiteral("Roll"), QStringLiteral("Bundle"), QStringLiteral("Set"),
        QStringLiteral("Dozen"), QStringLiteral("Tray"), QStringLiteral("Kipande"), QStringLiteral("Pakiti"),
        QStringLiteral("Chupa"), QStringLiteral("Mkebe"), QStringLiteral("Mfuko"), QStringLiteral("Gunia"),
        QStringLiteral("Karatasi"), QStringLiteral("Roli"), QStringLiteral("Seti"), QStringLiteral("Dazeni"),
        QStringLiteral("Trei")};
    if (dishOptions) {
        units << QStringLiteral("Sahani") << QStringLiteral("Nusu") << QStringLiteral("Kikombe");
    }
    if (!units.contains(current)) {
        units << current;
    }
    return units;
}

QString EditProductPage::untrackedNote(qint64 stock)
{
    return QStringLiteral("Stock iliyopo (%1) haitahesabiwa tena. Ukirudisha \"Ina idadi\", inarudi.")
        .arg(stock);
}

// The initialisers read m_product and not the parameter, which has been moved from by then. This
// relies on m_product being declared before m_category, m_trackStock and m_expiryDate in the
// class, because members are initialised in declaration order.
EditProductPage::EditProductPage(const ScreenContext& context, Product product, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , m_product(std::move(product))
    , m_rights(StockRights::of(context.auth))
    , m_category(m_product.category)
    , m_trackStock(m_product.trackStock)
    , m_expiryDate(m_product.expiryDate)
    , m_deletePicture([](QString address) { return ImageService::instance().deleteByUrl(address); })
{
    setObjectName(QStringLiteral("editProductPage"));
    const bool service = isService();
    if (service) {
        m_unit = QStringView(kServiceUnit).toString();
    } else {
        // A product stored with a blank unit starts on "PCS", and a save with the right to edit
        // details writes that unit back.
        m_unit = m_product.unit.trimmed().isEmpty() ? QStringLiteral("PCS") : m_product.unit;
    }
    // The scaffold also hands back the top bar through m_bar, which must be set before the delete
    // button is added to it below.
    QVBoxLayout* body = makeFormScaffold(
        this, service ? QStringLiteral("Hariri Huduma") : QStringLiteral("Hariri Bidhaa"), &m_bar);

    m_delete = makeButton(QStringLiteral("Futa"), ButtonVariant::Danger, QStringLiteral("delete"));
    m_delete->setObjectName(QStringLiteral("deleteProduct"));
    m_delete->setAutoDefault(false);
    m_delete->setVisible(m_rights.deleteProduct);
    // A QCoro task starts running at once and goes on after its Task object is dropped, so the
    // click handler need not keep it. The other buttons start their coroutines the same way.
    connect(m_delete, &QPushButton::clicked, this, [this] {
        auto task = confirmDelete();
        Q_UNUSED(task);
    });
    m_bar->addAction(m_delete);

    // Picture: the close mark removes it; a tap chooses a new local one.
    m_picture = new PictureBox(kPictureSide);
    m_picture->setObjectName(QStringLiteral("productPicture"));
    m_picture->setPath(m_product.imagePath);
    m_picture->setEnabled(m_rights.editInfo);
    // A new choice only changes the picture box. save() reads the path from there, so leaving the
    // page without saving keeps the stored picture path.
    connect(m_picture, &QAbstractButton::clicked, this, [this] {
        auto task = choosePicture();
        Q_UNUSED(task);
    });
    body->addWidget(m_picture, 0, Qt::AlignHCenter);

    // Barcode, read-only.
    auto* barcodeLayout = new QHBoxLayout;
    barcodeLayout->setContentsMargins(14, 10, 14, 10);
    barcodeLayout->setSpacing(10);
    barcodeLayout->addWidget(new IconView(QStringLiteral("qr_code"), size::kIcon, color::of(color::kNavy)));
    auto* barcodeText = new QVBoxLayout;
    barcodeText->setSpacing(2);
    barcodeText->addWidget(makeCaption(QStringLiteral("Barcode ya Bidhaa")));
    m_barcode = new QLabel(m_product.barcodeId);
    m_barcode->setTextFormat(Qt::PlainText);
    m_barcode->setObjectName(QStringLiteral("barcodeText"));
    QFont mono(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    mono.setBold(true);
    mono.setPixelSize(static_cast<int>(textStyleSpec(TextStyle::Body).pixelSize));
    m_barcode->setFont(mono);
    m_barcode->setTextInteractionFlags(Qt::TextSelectableByMouse);
    setTextInk(m_barcode, color::kNavy);
    barcodeText->addWidget(m_barcode);
    barcodeLayout->addLayout(barcodeText, 1);
    auto* lock = new IconView(QStringLiteral("lock"), 20, color::of(color::kMutedInk));
    lock->setObjectName(QStringLiteral("barcodeLock"));
    lock->setToolTip(QStringLiteral("Barcode haibadiliki baada ya kusajili"));
    m_lock = lock;
    barcodeLayout->addWidget(lock);
    body->addWidget(makeFormCard(barcodeLayout, color::kSubtleFill, color::kFieldBorder));

    // Name.
    m_name = new QLineEdit(m_product.name);
    m_name->setObjectName(QStringLiteral("productName"));
    m_name->setReadOnly(!m_rights.editInfo);
    limitToName(m_name);
    m_nameError = makeErrorText();
    body->addWidget(labelled(
        service ? QStringLiteral("Jina la Huduma") : QStringLiteral("Jina la Bidhaa"), m_name, m_nameError));

    // Category.
    m_categoryBox = new QComboBox;
    m_categoryBox->setObjectName(QStringLiteral("categoryBox"));
    m_categoryBox->setEnabled(m_rights.editInfo);
    // `activated` fires only when the user picks an entry. refresh() clears and refills this box,
    // and with currentIndexChanged that would overwrite m_category halfway through. The unit box
    // depends on the same rule.
    connect(m_categoryBox, &QComboBox::activated, this,
        [this](int index) { m_category = m_categoryBox->itemText(index); });
    m_newCategory = makeButton(QStringLiteral("Tengeneza Kundi Jipya"), ButtonVariant::Outlined,
        QStringLiteral("create_new_folder"));
    m_newCategory->setObjectName(QStringLiteral("newCategory"));
    m_newCategory->setAutoDefault(false);
    m_newCategory->setVisible(m_rights.editInfo);
    connect(m_newCategory, &QPushButton::clicked, this, [this] {
        auto task = createCategory();
        Q_UNUSED(task);
    });
    auto* categoryBlock = labelled(QStringLiteral("Kundi la Bidhaa"), m_categoryBox);
    body->addWidget(categoryBlock);
    body->addWidget(m_newCategory);

    // Goods: unit, switch, prices, stock to add, expiry.
    m_unitBox = new QComboBox;
    m_unitBox->setObjectName(QStringLiteral("unitBox"));
    m_unitBox->setEnabled(m_rights.editInfo);
    connect(
        m_unitBox, &QComboBox::activated, this, [this](int index) { m_unit = m_unitBox->itemText(index); });
    m_unitBlock = labelled(QStringLiteral("Unit / Packaging"), m_unitBox);
    body->addWidget(m_unitBlock);

    // The switch reports to setTrackStock(), which stores the value and runs refresh(), so the
    // stock field, the note and the cost label follow at once.
    m_trackSwitch = new TrackStockSwitch(m_trackStock, [this](bool value) { setTrackStock(value); });
    m_trackSwitch->setObjectName(QStringLiteral("trackStockSwitch"));
    m_trackSwitch->setEnabled(m_rights.editInfo);
    body->addWidget(m_trackSwitch);
    m_stockNote = new QLabel;
    m_stockNote->setTextFormat(Qt::PlainText);
    m_stockNote->setObjectName(QStringLiteral("stockNote"));
    m_stockNote->setWordWrap(true);
    m_stockNote->setFont(styleFont(TextStyle::Small));
    setTextInk(m_stockNote, color::kLowStockOrange);
    body->addWidget(m_stockNote);

    m_buying = new MoneyField;
    m_buying->setObjectName(QStringLiteral("buyingPrice"));
    m_buying->setPlaceholderText(QStringLiteral("0"));
    m_buying->setValue(m_product.buyingPrice);
    m_buying->setReadOnly(!m_rights.editPrice);
    m_selling = new MoneyField;
    m_selling->setObjectName(QStringLiteral("sellingPrice"));
    m_selling->setPlaceholderText(QStringLiteral("0"));
    m_selling->setValue(m_product.sellingPrice);
    m_selling->setReadOnly(!m_rights.editPrice);
    m_buyingBlock = new QWidget;
    auto* buyingLayout = new QVBoxLayout(m_buyingBlock);
    buyingLayout->setContentsMargins(0, 0, 0, 0);
    buyingLayout->setSpacing(6);
    m_buyingLabel = makeFieldLabel(QStringLiteral("Bei Kununua"));
    buyingLayout->addWidget(m_buyingLabel);
    buyingLayout->addWidget(m_buying);
    // Without the right to see costs the buying price is not shown at all.
    m_buyingBlock->setVisible(m_rights.viewBuyingPrice);
    // The selling price of goods sits in this row, while a service has its own price field further
    // down. Both are filled from sellingPrice, and save() reads just the one that matches the kind
    // of product.
    m_pricesRow = sideBySide(m_buyingBlock, labelled(QStringLiteral("Bei Kuuza"), m_selling));
    body->addWidget(m_pricesRow);

    m_stock = new QLineEdit;
    m_stock->setObjectName(QStringLiteral("addStock"));
    m_stock->setPlaceholderText(QStringLiteral("0"));
    makeDigitsOnly(m_stock);
    // Quantity and unit come from the product as it was when the form opened. refresh() does not
    // rewrite this line.
    m_currentStock
        = makeCaption(QStringLiteral("Stock ya sasa: %1 %2").arg(m_product.stock).arg(m_product.unit));
    m_currentStock->setObjectName(QStringLiteral("currentStock"));
    m_stockBlock = labelled(QStringLiteral("Ongeza Stock"), m_stock, m_currentStock);
    body->addWidget(m_stockBlock);

    m_expiryRow = buildExpiryRow();
    body->addWidget(m_expiryRow);

    // Service: its one price.
    m_servicePrice = new MoneyField;
    m_servicePrice->setObjectName(QStringLiteral("servicePrice"));
    m_servicePrice->setPlaceholderText(QStringLiteral("0"));
    m_servicePrice->setValue(m_product.sellingPrice);
    m_servicePrice->setReadOnly(!m_rights.editPrice);
    m_servicePriceError = makeErrorText();
    m_serviceBlock = labelled(QStringLiteral("Bei ya Huduma"), m_servicePrice, m_servicePriceError);
    body->addWidget(m_serviceBlock);

    // Description.
    const QString description = m_product.description.value_or(QString());
    m_descriptionToggle = new SectionToggle(QStringLiteral("add"), QStringLiteral("notes"));
    m_descriptionToggle->setObjectName(QStringLiteral("descriptionToggle"));
    m_descriptionToggle->setText(QStringLiteral("Maelezo ya Ziada (hiari)"));
    m_description = makeDescriptionField(QStringLiteral("Andika maelezo ya ziada..."));
    m_description->setObjectName(QStringLiteral("description"));
    m_description->setPlainText(description);
    m_description->setReadOnly(!m_rights.editInfo);
    connect(m_descriptionToggle, &QAbstractButton::toggled, m_description, &QWidget::setVisible);
    // setChecked() emits `toggled` only when the state changes. For an empty description nothing
    // may be emitted, so the visibility of the text field is also set directly on the next line.
    m_descriptionToggle->setChecked(!description.isEmpty());
    m_description->setVisible(!description.isEmpty());
    body->addWidget(m_descriptionToggle);
    body->addWidget(m_description);

    m_save = makeButton(QStringLiteral("Hifadhi Mabadiliko"), ButtonVariant::Filled, QStringLiteral("save"));
    m_save->setObjectName(QStringLiteral("saveProduct"));
    m_save->setMinimumHeight(size::kButtonHeight);
    m_save->setAutoDefault(false);
    connect(m_save, &QPushButton::clicked, this, [this] {
        auto task = save();
        Q_UNUSED(task);
    });
    body->addSpacing(6);
    body->addWidget(m_save);
    body->addStretch(1);

    // A change elsewhere in the business, such as a new category, reaches the open form here.
    // refresh() rewrites lists and visibility but leaves the typed name, prices, quantity and
    // description alone.
    if (m_context.business) {
        connect(m_context.business, &BusinessState::changed, this, &EditProductPage::refresh);
    }
    // Must stay last: refresh() uses widgets from nearly every section above without checking for
    // null.
    refresh();
}

QWidget* EditProductPage::buildExpiryRow()
{
    auto* row = new ClickRow;
    row->setObjectName(QStringLiteral("expiryRow"));
    row->setCursor(Qt::PointingHandCursor);
    // The id selector limits the border and background to the row itself, so the label and icons
    // inside it do not get a frame of their own.
    row->setStyleSheet(
        QStringLiteral("#expiryRow { background: %1; border: 1px solid %2; border-radius: %3px; }")
            .arg(color::css(color::kWhite), color::css(color::kFieldBorder))
            .arg(radius::kField));
    // The row stays clickable for users who may not edit details, so the right is checked at the
    // click and not by disabling the row.
    row->onClick = [this] {
        if (m_rights.editInfo) {
            auto task = pickExpiryDate();
            Q_UNUSED(task);
        }
    };
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(14, 10, 10, 10);
    layout->setSpacing(10);
    layout->addWidget(new IconView(QStringLiteral("calendar_today"), 20, color::of(color::kNavy)));
    m_expiryLabel = new QLabel;
    m_expiryLabel->setTextFormat(Qt::PlainText);
    m_expiryLabel->setObjectName(QStringLiteral("expiryLabel"));
    m_expiryLabel->setFont(styleFont(TextStyle::Body));
    setTextInk(m_expiryLabel, color::kInk);
    layout->addWidget(m_expiryLabel, 1);
    m_expiryClear = new IconButton(QStringLiteral("close"), color::of(color::kMutedInk), 18);
    m_expiryClear->setObjectName(QStringLiteral("expiryClear"));
    // The close button lies inside the clickable row but handles its own mouse events, so clearing
    // the date does not open the picker as well.
    connect(m_expiryClear, &QAbstractButton::clicked, this, [this] { setExpiryDate(std::nullopt); });
    layout->addWidget(m_expiryClear);
    // Needs both the label and the close button, so it comes after they are created. It sets the
    // first text and the visibility of the close button.
    setExpiryDate(m_expiryDate);
    return row;
}

// Decides on the stored product and not on the switch's present position. If it followed
// m_trackStock, turning tracking back on in a shop without dishes would hide the switch in the
// middle of the edit. A product stored as untracked therefore keeps its switch and the dish units
// in any shop.
bool EditProductPage::dishOptions() const
{
    if (!m_product.trackStock) {
        return true;
    }
    return m_context.business && (m_context.business->isFoodBusiness() || m_context.business->hasDishes());
}

// The one place where m_expiryDate changes after construction, so the label and the close button
// always match it. The close button shows only when there is a date and the user may edit details.
void EditProductPage::setExpiryDate(const std::optional<DateTime>& date)
{
    m_expiryDate = date;
    if (date) {
        // The day is taken in local time, matching how pickExpiryDate() builds it. Reading UTC
        // fields could show the neighbouring day.
        const auto f = date->toLocal().fields();
        m_expiryLabel->setText(QStringLiteral("Expire: ") + shortDate(f.day, f.month, f.year));
    } else {
        m_expiryLabel->setText(QStringLiteral("Tarehe ya Kuharibika (hiari)"));
    }
    m_expiryClear->setVisible(date.has_value() && m_rights.editInfo);
}

void EditProductPage::setTrackStock(bool value)
{
    m_trackStock = value;
    refresh();
}

// Brings the choice boxes and the visibility of each section in line with the members and the
// business state. It can run any number of times, as the chosen category and unit are kept in
// members and selected again after each refill.
void EditProductPage::refresh()
{
    const bool service = isService();
    const bool dishes = dishOptions();

    // Categories: "General" first; a category no longer offered falls back to it.
    QStringList categories
        = m_context.business ? categoryChoices(*m_context.business) : QStringList{generalCategory()};
    // The fallback changes m_category itself and not just what the box shows, so a later save
    // stores the general category too. Without it indexOf() would return -1 and the box would show
    // nothing selected.
    if (!categories.contains(m_category)) {
        m_category = generalCategory();
    }
    m_categoryBox->clear();
    m_categoryBox->addItems(categories);
    m_categoryBox->setCurrentIndex(static_cast<int>(categories.indexOf(m_category)));

    if (!service) {
        // Passing m_unit as the current unit keeps it in the list even when the dish units drop
        // out, so the index below is found.
        const QStringList units = unitOptions(dishes, m_unit);
        m_unitBox->clear();
        m_unitBox->addItems(units);
        m_unitBox->setCurrentIndex(static_cast<int>(units.indexOf(m_unit)));
    }
    m_unitBlock->setVisible(!service);
    m_trackSwitch->setVisible(!service && dishes);
    m_trackSwitch->setValue(m_trackStock);
    // The note warns about a change being made now: the product was stored as tracked, still had
    // stock, and the switch is off. With 12 in stock it appears when the switch goes off and
    // disappears when it goes back on; a product already stored as untracked shows none.
    const bool noteShown = !service && !m_trackStock && m_product.trackStock && m_product.stock > 0;
    m_stockNote->setText(noteShown ? untrackedNote(m_product.stock) : QString());
    m_stockNote->setVisible(noteShown);
    m_buyingLabel->setText(m_trackStock ? QStringLiteral("Bei Kununua") : QStringLiteral("Gharama (hiari)"));
    m_pricesRow->setVisible(!service);
    // The same three conditions decide in save() whether a quantity is read at all. Keep the two
    // in step, or a hidden field could add stock.
    m_stockBlock->setVisible(!service && m_trackStock && m_rights.addStock);
    m_expiryRow->setVisible(!service);
    m_serviceBlock->setVisible(service);
}

// Checks the name and, for a service, its price. It does not stop at the first failure, so both
// messages can show together, and each run clears a message that no longer applies.
bool EditProductPage::checkFields()
{
    bool valid = true;
    const bool named = !m_name->text().trimmed().isEmpty();
    setErrorText(m_nameError, named ? QString() : QStringLiteral("Jina linahitajika"));
    valid = named;
    // Without the price right the field is read-only, so an error there could not be corrected by
    // the user and would block every save.
    if (isService() && m_rights.editPrice) {
        // Grouping commas are dropped before parsing: "1,500" is checked as "1500". A blank price
        // and an unreadable one get different messages.
        const QString price = m_servicePrice->text().remove(u',');
        QString error;
        if (price.trimmed().isEmpty()) {
            error = QStringLiteral("Bei inahitajika");
        } else if (!parseMoney(price)) {
            error = QStringLiteral("Weka namba sahihi");
        }
        setErrorText(m_servicePriceError, error);
        valid = valid && error.isEmpty();
    }
    return valid;
}

// Runs after checkFields() and before anything is changed. Prices are read first, then the added
// quantity alone, then the whole stock at the new prices. The first failure is refused at one
// field and ends the check. save() later dereferences the same values, so the conditions for
// reading them must agree in both methods.
bool EditProductPage::checkNumbers()
{
    if (isService()) {
        return true; // its price has its own message
    }
    qint64 selling = m_product.sellingPrice;
    qint64 buying = m_product.buyingPrice;
    if (m_rights.editPrice) {
        const auto typedSelling = m_selling->value();
        if (!typedSelling) {
            refuseTooBig(m_selling);
            return false;
        }
        selling = *typedSelling;
        // A user who may change prices but not see costs has no buying field on screen, so the
        // opened product's buying price is used and a hidden field is never refused.
        if (m_rights.viewBuyingPrice) {
            const auto typedBuying = m_buying->value();
            if (!typedBuying) {
                refuseTooBig(m_buying);
                return false;
            }
            buying = *typedBuying;
        }
    }
    if (!m_trackStock) {
        return true;
    }
    qint64 added = 0;
    if (m_rights.addStock) {
        // The added quantity becomes a batch at these prices.
        const auto quantity = quantityValue(m_stock->text());
        // The quantity must be tested for a value before the two products are computed. Each price
        // is checked apart, since either total can go out of bounds alone.
        if (!quantity || !fitsTotal(*quantity, buying) || !fitsTotal(*quantity, selling)) {
            refuseTooBig(m_stock);
            return false;
        }
        added = *quantity;
    }
    // The stock held, with what is added, is valued at the new prices: a
    // stock or a stock value past the bounds is refused at the field that
    // makes it so.
    const std::shared_ptr<const Product> stored = heldProduct(m_context.business, m_product.id);
    const Product& held = stored ? *stored : m_product;
    const bool repriced = selling != held.sellingPrice || buying != held.buyingPrice;
    // With no stock added and no price changed, this save does not alter the stock value.
    // Returning here lets a product whose value is already past the bounds still be renamed or
    // moved to another category.
    if (added < 1 && !repriced) {
        return true;
    }
    // Checked before the addition below, so that the sum is known to fit when it is computed.
    if (!sumFitsQuantity(held.stock, added)) {
        refuseTooBig(m_stock);
        return false;
    }
    const qint64 stock = held.stock + added;
    if (fitsStock(stock, buying, selling)) {
        return true;
    }
    // Picks the field to blame. Say 100 are held and 50 are added: if the prices fit 100 but not
    // 150, the quantity is at fault. If they do not fit even 100, the price is: selling when its
    // own total fails or the cost is hidden, otherwise buying. Without the price right only the
    // quantity could be changed, so it is refused there.
    if (!m_rights.editPrice || (added >= 1 && fitsStock(held.stock, buying, selling))) {
        refuseTooBig(m_stock);
    } else if (!fitsTotal(stock, selling) || !m_rights.viewBuyingPrice) {
        refuseTooBig(m_selling);
    } else {
        refuseTooBig(m_buying);
    }
    return false;
}

// Offers days from today to 1825 days ahead. Cancelling leaves the present date as it was, since
// only a picked day reaches setExpiryDate().
QCoro::Task<> EditProductPage::pickExpiryDate()
{
    LifetimeGuard guard(this);
    const DateTime now = DateTime::now();
    DatePickerOptions options;
    options.first = now.toQDateTime().date();
    options.last = now.add(std::chrono::seconds(kExpiryHorizonSeconds)).toQDateTime().date();
    // A date already past opens the picker on today.
    options.initial = m_expiryDate ? m_expiryDate->toQDateTime().date() : options.first;
    if (options.initial < options.first) {
        options.initial = options.first;
    }
    const auto picked = co_await showDatePicker(this, options);
    // The guard is tested first: the page may have been destroyed while the picker was open, and
    // then no member may be touched.
    if (!guard || !picked) {
        co_return;
    }
    setExpiryDate(DateTime::local(picked->year(), picked->month(), picked->day()));
}

QCoro::Task<> EditProductPage::createCategory()
{
    LifetimeGuard guard(this);
    const QString type = m_context.business ? m_context.business->tdrType() : QString();
    auto task = createKundiDialog(this, m_context.business, getCategoryHint(type));
    const auto created = co_await std::move(task);
    if (!guard || !created) {
        co_return;
    }
    // refresh() keeps this name only if the business already offers it among its categories;
    // otherwise it falls back to the general one. The dialog must therefore have added the
    // category before it returns.
    m_category = *created;
    refresh();
}

QCoro::Task<> EditProductPage::choosePicture()
{
    if (!m_rights.editInfo) {
        co_return;
    }
    // The namespace is needed: inside the class the bare name finds this member function, which
    // takes no arguments.
    co_await inventory::choosePicture(this, m_context.appFolder, m_picture);
}

// Shows three buttons and returns the chosen reason, or nothing for cancel and for a dialog closed
// without a result. No member is used after the wait, so there is no guard here; save() tests its
// own before it goes on.
QCoro::Task<std::optional<EditProductPage::StockReason>> EditProductPage::askStockReason(qint64 quantity)
{
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("stockReasonDialog"));
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto* title = new QLabel(QStringLiteral("Unaongeza %1 %2").arg(quantity).arg(m_product.unit));
    title->setTextFormat(Qt::PlainText);
    title->setObjectName(QStringLiteral("dialogTitle"));
    title->setFont(styleFont(TextStyle::Title));
    title->setAlignment(Qt::AlignCenter);
    setTextInk(title, color::kNavy);
    layout->addWidget(title);
    auto* text = new QLabel(QStringLiteral("Hii ni nini?"));
    text->setFont(styleFont(TextStyle::Body));
    text->setAlignment(Qt::AlignCenter);
    setTextInk(text, color::kMutedInk);
    layout->addWidget(text);
    layout->addSpacing(6);
    const struct
    {
        const char* name;
        QString label;
        ButtonVariant variant;
        std::optional<StockReason> reason;
    } actions[] = {
        {"reasonNew", QStringLiteral("Mzigo mpya (nimenunua)"), ButtonVariant::Filled, StockReason::Delivery},
        {"reasonFix", QStringLiteral("Marekebisho ya hesabu"), ButtonVariant::Outlined,
            StockReason::Correction},
        {"reasonCancel", QStringLiteral("Ghairi"), ButtonVariant::Text, std::nullopt},
    };
    for (const auto& action : actions) {
        QPushButton* button = makeButton(action.label, action.variant);
        button->setObjectName(QLatin1String(action.name));
        button->setAutoDefault(false);
        button->setMinimumHeight(size::kButtonHeight - 4);
        const std::optional<StockReason> reason = action.reason;
        // The route is closed from the button, which lies inside the dialog, so the dialog closes
        // and not this page. The reason is captured by value, and cancel sends an empty result.
        connect(button, &QPushButton::clicked, button, [button, reason] {
            closeRoute(button, reason ? RouteResult(reasonKey(*reason)) : RouteResult());
        });
        if (action.reason) {
            layout->addWidget(button);
        } else {
            layout->addWidget(button, 0, Qt::AlignHCenter);
        }
    }
    const RouteResult result = co_await showDialog(this, content);
    if (!result) {
        co_return std::nullopt;
    }
    const QString key = result->toString();
    if (key == QStringLiteral("new")) {
        co_return StockReason::Delivery;
    }
    if (key == QStringLiteral("fix")) {
        co_return StockReason::Correction;
    }
    co_return std::nullopt;
}

// Order matters: checks, the question about added stock, removal of a cloud picture, then a fresh
// read of the product and one update. Nothing is written to the business before the user has
// answered, so cancelling the question leaves everything as it was.
QCoro::Task<> EditProductPage::save()
{
    // m_saving stops a second press while the question or the picture removal is still pending. It
    // is set only after the checks, so their early returns need not reset it.
    if (m_saving || !m_context.business) {
        co_return;
    }
    if (!checkFields()) {
        co_return;
    }
    LifetimeGuard guard(this);
    const bool service = isService();
    if (!checkNumbers()) {
        co_return;
    }
    // A quantity typed before tracking was switched off does not count: with 5 in the hidden field
    // the result is 0 and no question is asked. Where it is read, checkNumbers() has already
    // refused a text without a value.
    const qint64 quantity
        = (service || !m_trackStock || !m_rights.addStock) ? 0 : *quantityValue(m_stock->text());
    m_saving = true;
    std::optional<StockReason> reason;
    if (quantity >= 1) {
        auto ask = askStockReason(quantity);
        reason = co_await std::move(ask);
        if (!guard) {
            co_return;
        }
        // Cancelling returns to the form with its entries intact; the flag must be cleared or the
        // save button would do nothing from then on.
        if (!reason) {
            m_saving = false;
            co_return;
        }
    }
    const bool fix = reason == StockReason::Correction;

    // A removed cloud picture goes first; whether that worked does not stop the save.
    const std::optional<QString> imagePath = m_rights.editInfo ? m_picture->path() : m_product.imagePath;
    // Applies only when the picture was removed and the opened one was in the cloud. Choosing
    // another picture in its place leaves imagePath set, so nothing is deleted here.
    if (!imagePath && ImageService::isNetworkImage(m_product.imagePath) && m_deletePicture) {
        auto removal = m_deletePicture(*m_product.imagePath);
        co_await std::move(removal);
        if (!guard) {
            co_return;
        }
    }
    // No wait follows this point, so the rest runs in one go and the flag is no longer needed.
    m_saving = false;

    // The copy is built from the product stored now: a sale or delivery made
    // while the form was open must not be undone by the form's old stock.
    const std::shared_ptr<const Product> stored = heldProduct(m_context.business, m_product.id);
    if (!stored) {
        showToast(
            this, QStringLiteral("Bidhaa hii haipo tena. Mabadiliko hayakuhifadhiwa."), ToastKind::Error);
        co_return;
    }
    // Starting from the stored product means that fields the user has no right to change keep
    // their current values without further code.
    Product updated = *stored;
    if (m_rights.editInfo) {
        updated.name = cleanName(m_name->text());
        updated.category = m_category;
        updated.unit = service ? QStringView(kServiceUnit).toString() : m_unit;
        updated.imagePath = imagePath;
        // A cleared description is stored as an empty string and not as a missing value. The
        // constructor treats both alike and leaves the section closed.
        updated.description = m_description->toPlainText().trimmed();
        updated.expiryDate = m_expiryDate;
        updated.trackStock = m_trackStock;
    }
    if (m_rights.editPrice) {
        if (service) {
            updated.sellingPrice = *m_servicePrice->value();
        } else {
            updated.sellingPrice = *m_selling->value();
            if (m_rights.viewBuyingPrice) {
                updated.buyingPrice = *m_buying->value();
            }
        }
    }
    // Services get these fixed values whatever the user's rights are, overriding anything the edit
    // block above has set. They hold no stock, cost or expiry date.
    if (service) {
        updated.unit = QStringView(kServiceUnit).toString();
        updated.buyingPrice = 0;
        updated.stock = 0;
        updated.expiryDate.reset();
        updated.trackStock = true;
    } else if (fix) {
        // Only a correction changes the stock here. With 12 stored and 5 typed, a correction saves
        // 17; a delivery saves 12 and passes the 5 on to the add-stock page, so adding it here too
        // would count it twice.
        updated.stock = stored->stock + quantity;
    }
    m_context.business->updateProduct(updated, fix);
    // On a refusal the page stays open with its entries, and neither the success message nor the
    // add-stock page follows.
    if (refusedByStorage(this, *m_context.business)) {
        co_return;
    }

    if (reason == StockReason::Delivery) {
        // Read again after the update, so the next page starts from the details and prices just
        // saved. It replaces this page, so going back does not return to a form that still holds
        // the typed quantity.
        const std::shared_ptr<const Product> now = heldProduct(m_context.business, m_product.id);
        Navigator* navigator = Navigator::of(this);
        if (now && navigator) {
            auto* next = new AddStockPage(m_context, *now, quantity);
            auto task = navigator->replace(next, RouteSettings{AddStockPage::routeName()});
            Q_UNUSED(task);
        }
        co_return;
    }
    showToast(this, QStringLiteral("Mabadiliko yamehifadhiwa"), ToastKind::Success);
    closeRoute(this);
}

QCoro::Task<> EditProductPage::confirmDelete()
{
    // The button is hidden without the right, but the method is public and can be called directly,
    // so the right is checked here as well.
    if (!m_rights.deleteProduct || !m_context.business) {
        co_return;
    }
    LifetimeGuard guard(this);
    const bool service = isService();
    MessageDialogSpec spec;
    spec.title = QStringLiteral("Futa ") + (service ? QStringLiteral("Huduma") : QStringLiteral("Bidhaa"));
    spec.titleColor = color::of(color::kRed);
    spec.text = QStringLiteral("Una uhakika unataka kufuta \"%1\"?").arg(m_product.name);
    spec.buttons = {{QStringLiteral("Ghairi"), QVariant(), ButtonVariant::Text},
        {QStringLiteral("Futa"), QVariant(true), ButtonVariant::Danger}};
    const RouteResult result = co_await showMessageDialog(this, spec);
    // Only the delete button returns true. "Ghairi" carries an invalid QVariant, whose toBool() is
    // false, and a dialog closed without a result is treated the same.
    if (!guard || !result || !result->toBool()) {
        co_return;
    }
    m_context.business->deleteProductById(m_product.id);
    // If storage refuses the deletion, the page stays open and no message claims that the product
    // is gone.
    if (refusedByStorage(this, *m_context.business)) {
        co_return;
    }
    const QString what = service ? QStringLiteral("Huduma") : QStringLiteral("Bidhaa");
    showToast(this, QStringLiteral("%1 \"%2\" imefutwa").arg(what, m_product.name), ToastKind::Error);
    closeRoute(this);
}

} // namespace tendaro::inventory
