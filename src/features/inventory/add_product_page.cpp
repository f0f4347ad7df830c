/*
 * Builds the form for adding a product, checks what was typed and hands the finished Product to
 * the business state. The constructor lays out the sections once. After that, setUnit,
 * setCategory, the stock switch and the business's change signal all go through refresh, which
 * writes the kept state back into the widgets and shows or hides sections to suit the kind of
 * business. Sheets and pickers are coroutines started by clicks, and their answers come back
 * through the setters. Saving runs the field checks, then the number checks, and only then reads
 * the values, because the reads rely on those checks having passed.
 */
#include "features/inventory/add_product_page.h"

#include "core/insights/business_hints.h"
#include "core/state/business_state.h"
#include "core/theme/colors.h"
#include "core/theme/fonts.h"
#include "core/theme/metrics.h"
#include "core/theme/theme.h"
#include "core/widgets/bottom_sheet.h"
#include "core/widgets/buttons.h"
#include "core/widgets/date_picker.h"
#include "core/widgets/icon_view.h"
#include "core/widgets/lifetime_guard.h"
#include "core/widgets/text_fit.h"
#include "core/widgets/toast.h"
#include "features/common/number_refusal.h"
#include "features/common/storage_refusal.h"
#include "features/inventory/category_sheet.h"
#include "features/inventory/form_parts.h"
#include "features/inventory/option_list.h"
#include "features/inventory/product_picture.h"
#include "features/inventory/track_stock_switch.h"
#include "models/name_text.h"
#include "models/product.h"
#include "models/value_limits.h"
#include "widgets/money_field.h"
#include "widgets/top_bar.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tendaro::inventory {

using namespace tendaro::ui;

namespace {

// How far ahead an expiry date may lie: 157,680,000 seconds (1825 days).
constexpr qint64 kExpiryHorizonSeconds = 157'680'000;
constexpr int kPictureSide = 120;
constexpr int kUnitEntryHeight = 50;
// With entries of 50 pixels this gives the unit list a viewport of 8 × 50 = 400 pixels; longer
// lists scroll inside it.
constexpr int kUnitsVisible = 8;

void setInk(QWidget* widget, QRgb ink)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color::of(ink));
    widget->setPalette(palette);
}

// Takes a layout that has no parent yet; setLayout then moves the layout and its widgets into the
// frame. The style is bound to the object name, so the border and background do not spread to
// child widgets.
QWidget* card(QLayout* content, QRgb fill, QRgb border)
{
    auto* frame = new QFrame;
    frame->setObjectName(QStringLiteral("formCard"));
    frame->setStyleSheet(
        QStringLiteral("#formCard { background: %1; border: 1px solid %2; border-radius: %3px; }")
            .arg(color::css(fill), color::css(border))
            .arg(radius::kCard));
    frame->setLayout(content);
    return frame;
}

// A row that reacts to a click anywhere on it.
class ClickRow : public QFrame
{
public:
    std::function<void()> onClick;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // The release must still lie inside the row, so pressing and then dragging off cancels the
        // click.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onClick) {
            onClick();
        }
    }
};

// Two widgets side by side, equal widths.
QWidget* pair(QWidget* left, QWidget* right)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(left, 1);
    layout->addWidget(right, 1);
    // Top alignment keeps both labels and fields on one line when only one side has an error or
    // caption below it.
    layout->setAlignment(left, Qt::AlignTop);
    layout->setAlignment(right, Qt::AlignTop);
    return row;
}

} // namespace

// The chosen text is itself the value: it is compared with the current unit to mark the selected
// entry and is stored unchanged in the product. Rewording an entry therefore changes what new
// products carry.
QStringList AddProductPage::unitOptions(bool dishOptions)
{
    QStringList units{QStringLiteral("PCS"), QStringLiteral("KG"), QStringLiteral("BOX"),
        QStringLiteral("LTR"), QStringLiteral("Kipande"), QStringLiteral("Pakiti"), QStringLiteral("Chupa"),
        QStringLiteral("Mkebe"), QStringLiteral("Mfuko"), QStringLiteral("Gunia"), QStringLiteral("Karatasi"),
        QStringLiteral("Roli"), QStringLiteral("Seti"), QStringLiteral("Dazeni"), QStringLiteral("Trei")};
    if (dishOptions) {
        units << QStringLiteral("Sahani") << QStringLiteral("Nusu") << QStringLiteral("Kikombe");
    }
    return units;
}

// Decides in three steps. Without dish options stock is tracked whatever the earlier choice was,
// since the switch is hidden then. With them an explicit choice wins, and failing that a food
// business starts untracked. So (true, true, none) gives false, (true, true, true) gives true and
// (false, true, false) gives true.
bool AddProductPage::tracksStockFor(bool dishOptions, bool foodBusiness, std::optional<bool> choice)
{
    if (!dishOptions) {
        return true;
    }
    if (choice) {
        return *choice;
    }
    return !foodBusiness;
}

// Gives the packing line, or an empty string when there is nothing to show. With 10 strips of 12
// tablets the product is 120 and the line reads "Box 1 = Mikanda 10 × Vidonge 12 = Vidonge 120";
// with 0 on either side the product is below 1 and the result is empty.
QString AddProductPage::pharmacySummary(qint64 stripsPerBox, qint64 tabletsPerStrip)
{
    qint64 tablets = 0;
    // A product too large for 64 bits is no packing anyone has: no line.
    if (__builtin_mul_overflow(stripsPerBox, tabletsPerStrip, &tablets) || tablets < 1) {
        return {};
    }
    return QStringLiteral("Box 1 = Mikanda %1 × Vidonge %2 = Vidonge %3")
        .arg(stripsPerBox)
        .arg(tabletsPerStrip)
        .arg(tablets);
}

QString AddProductPage::expiryText(const std::optional<DateTime>& date)
{
    if (!date) {
        return QStringLiteral("Tarehe ya Kuharibika (hiari)");
    }
    // Goes to local time before taking the day, matching pickExpiryDate, which builds the date
    // from local fields; reading other fields could show the neighbouring day.
    const auto f = date->toLocal().fields();
    return QStringLiteral("Tarehe ya Kuharibika: ") + shortDate(f.day, f.month, f.year);
}

// An empty result means the text cannot be used as a count. The live summary treats that as 0,
// while checkNumbers refuses to save, so a text such as "1,000" never reaches the product.
std::optional<qint64> AddProductPage::countValue(const QString& text)
{
    // Digits only, like the money fields but never with commas.
    return text.contains(u',') ? std::nullopt : quantityValue(text);
}

AddProductPage::AddProductPage(const ScreenContext& context, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , m_category(generalCategory())
    , m_autoBarcodeId(Product::generateBarcodeId())
{
    setObjectName(QStringLiteral("addProductPage"));
    QVBoxLayout* body = makeFormScaffold(this, QStringLiteral("Ongeza Bidhaa Mpya"), &m_bar);

    // 1. Picture.
    m_picture = new PictureBox(kPictureSide);
    m_picture->setObjectName(QStringLiteral("productPicture"));
    connect(m_picture, &QAbstractButton::clicked, this, [this] {
        // A click slot cannot await, so the task object is dropped here while the coroutine
        // carries on by itself. The other click handlers that open a sheet or picker do the same.
        auto task = pickPicture();
        Q_UNUSED(task);
    });
    body->addWidget(m_picture, 0, Qt::AlignHCenter);

    // 2. Name.
    m_name = new QLineEdit;
    m_name->setObjectName(QStringLiteral("productName"));
    m_name->setInputMethodHints(Qt::ImhNoPredictiveText);
    limitToName(m_name);
    m_nameError = makeErrorText();
    connect(m_name, &QLineEdit::textChanged, this, [this] {
        // Typing updates the errors only after the first save attempt, so a form just opened is
        // not covered in complaints.
        if (m_checked) {
            checkFields();
        }
    });
    body->addWidget(labelled(QStringLiteral("Jina la Bidhaa"), m_name, m_nameError));

    // 3. Category.
    m_categoryRow = new SelectorRow(QStringLiteral("folder"));
    m_categoryRow->setObjectName(QStringLiteral("categoryRow"));
    connect(m_categoryRow, &QAbstractButton::clicked, this, [this] {
        auto task = showKundiSheet();
        Q_UNUSED(task);
    });
    body->addWidget(labelled(QStringLiteral("Kundi la Bidhaa"), m_categoryRow));

    // 4. Unit; its error shows from the first save on.
    m_unitRow = new SelectorRow(QStringLiteral("straighten"));
    m_unitRow->setObjectName(QStringLiteral("unitRow"));
    connect(m_unitRow, &QAbstractButton::clicked, this, [this] {
        auto task = showUnitSheet();
        Q_UNUSED(task);
    });
    m_unitError = makeErrorText();
    body->addWidget(labelled(QStringLiteral("Kipimo / Kifungashio"), m_unitRow, m_unitError));

    // 5. Pharmacy packing.
    m_pharmacyCard = buildPharmacyCard();
    body->addWidget(m_pharmacyCard);

    // 6. Stock tracking.
    m_trackSwitch = new TrackStockSwitch(true, [this](bool value) {
        // Kept separately from the switch's shown value: once set, it outranks the default for the
        // kind of business. The refresh then shows or hides the stock block and rewords the buying
        // price.
        m_trackChoice = value;
        refresh();
    });
    m_trackSwitch->setObjectName(QStringLiteral("trackStockSwitch"));
    body->addWidget(m_trackSwitch);

    // 7. Opening stock.
    m_stock = new QLineEdit;
    m_stock->setObjectName(QStringLiteral("openingStock"));
    m_stock->setPlaceholderText(QStringLiteral("0"));
    makeDigitsOnly(m_stock);
    // The block holds label and field together, so refresh can hide both with one call.
    m_stockBlock = labelled(QStringLiteral("Idadi ya Kuanzia (Stock)"), m_stock);
    body->addWidget(m_stockBlock);

    // 8. Prices.
    m_buying = new MoneyField;
    m_buying->setObjectName(QStringLiteral("buyingPrice"));
    m_selling = new MoneyField;
    m_selling->setObjectName(QStringLiteral("sellingPrice"));
    // Put together by hand because refresh later rewords both the label and the caption, which
    // need their own pointers.
    auto* buyingBlock = new QWidget;
    auto* buyingLayout = new QVBoxLayout(buyingBlock);
    buyingLayout->setContentsMargins(0, 0, 0, 0);
    buyingLayout->setSpacing(6);
    m_buyingLabel = makeFieldLabel(QStringLiteral("Bei Kununua"));
    m_buyingCaption = makeCaption(QStringLiteral("Bei ya bidhaa moja"));
    buyingLayout->addWidget(m_buyingLabel);
    buyingLayout->addWidget(m_buying);
    buyingLayout->addWidget(m_buyingCaption);
    body->addWidget(pair(buyingBlock,
        labelled(QStringLiteral("Bei Kuuza"), m_selling, makeCaption(QStringLiteral("Bei ya bidhaa moja")))));

    // 9. Expiry date.
    m_expiryRow = buildExpiryRow();
    body->addWidget(m_expiryRow);

    // 10. Description.
    m_descriptionToggle = new SectionToggle(QStringLiteral("add"), QStringLiteral("notes"));
    m_descriptionToggle->setObjectName(QStringLiteral("descriptionToggle"));
    m_descriptionToggle->setText(QStringLiteral("Maelezo ya Ziada (hiari)"));
    m_description = makeDescriptionField(QStringLiteral("Andika maelezo ya bidhaa..."));
    m_description->setObjectName(QStringLiteral("description"));
    // Starts hidden and then follows the toggle. Closing it again keeps the text, and save reads
    // the field whether it is visible or not.
    m_description->hide();
    connect(m_descriptionToggle, &QAbstractButton::toggled, m_description, &QWidget::setVisible);
    body->addWidget(m_descriptionToggle);
    body->addWidget(m_description);

    // 11. Barcode.
    m_barcodeToggle = new SectionToggle(QStringLiteral("qr_code"), QStringLiteral("qr_code"));
    m_barcodeToggle->setObjectName(QStringLiteral("barcodeToggle"));
    m_barcodePanel = new QWidget;
    auto* panelLayout = new QVBoxLayout;
    panelLayout->setContentsMargins(14, 12, 14, 12);
    panelLayout->setSpacing(8);
    auto* badge = new QLabel(QStringLiteral("Imetengenezwa Auto"));
    badge->setObjectName(QStringLiteral("autoBadge"));
    badge->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 8px; padding: 2px 8px;")
                             .arg(color::css(color::kGreen), color::css(color::kWhite)));
    badge->setFont(styleFont(TextStyle::Label));
    panelLayout->addWidget(badge, 0, Qt::AlignLeft);
    m_barcode = new ScannerField;
    m_barcode->setObjectName(QStringLiteral("barcodeField"));
    QFont mono(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    mono.setBold(true);
    mono.setPixelSize(static_cast<int>(textStyleSpec(TextStyle::Body).pixelSize));
    m_barcode->setFont(mono);
    m_barcode->addAction(
        icon(u"qr_code_scanner", color::of(color::kNavy), size::kIcon), QLineEdit::LeadingPosition);
    // Set before textChanged is connected, so the toggle's caption does not follow from this call;
    // the explicit refresh at the end of the constructor fills it in.
    m_barcode->setText(m_autoBarcodeId);
    panelLayout->addWidget(m_barcode);
    panelLayout->addWidget(makeCaption(QStringLiteral("Unaweza kubadilisha au uscan barcode ya nje")));
    panelLayout->addWidget(
        makeCaption(QStringLiteral("📌 Barcode hii itaprintwa na kuwekwa kwenye bidhaa kama price tag")));
    auto* panelCard = card(panelLayout, color::kWhite, color::kFieldBorder);
    auto* panelOuter = new QVBoxLayout(m_barcodePanel);
    panelOuter->setContentsMargins(0, 0, 0, 0);
    panelOuter->addWidget(panelCard);
    m_barcodePanel->hide();
    connect(m_barcodeToggle, &QAbstractButton::toggled, m_barcodePanel, &QWidget::setVisible);
    connect(m_barcode, &QLineEdit::textChanged, this, [this] { refreshBarcodeToggle(); });
    body->addWidget(m_barcodeToggle);
    body->addWidget(m_barcodePanel);

    // 12. Save.
    m_save
        = makeButton(QStringLiteral("Hifadhi Bidhaa"), ButtonVariant::Filled, QStringLiteral("check_circle"));
    m_save->setObjectName(QStringLiteral("saveProduct"));
    m_save->setMinimumHeight(size::kButtonHeight);
    // Inside a QDialog, Return presses an auto-default button, so Return in a text field could
    // otherwise save a half-filled form.
    m_save->setAutoDefault(false);
    connect(m_save, &QPushButton::clicked, this, &AddProductPage::save);
    body->addSpacing(6);
    body->addWidget(m_save);
    body->addStretch(1);

    // The page also works without a business state: it then shows its defaults and save stops
    // before building a product.
    if (m_context.business) {
        connect(m_context.business, &BusinessState::changed, this, &AddProductPage::refresh);
    }
    // Must come after every section is built, since refresh touches widgets from most of them
    // without null checks.
    refresh();
    refreshBarcodeToggle();
}

// Builds the switch with the packing fields below it. Whether the card is shown at all is decided
// in refresh, by the type of business; the switch only governs the fields inside it.
QWidget* AddProductPage::buildPharmacyCard()
{
    auto* layout = new QVBoxLayout;
    layout->setContentsMargins(14, 12, 14, 14);
    layout->setSpacing(10);
    auto* head = new QHBoxLayout;
    head->setSpacing(10);
    head->addWidget(new IconView(QStringLiteral("local_pharmacy"), size::kIcon, color::of(color::kNavy)));
    auto* title = new QLabel(QStringLiteral("Bidhaa ya Pharmacy"));
    title->setFont(styleFont(TextStyle::BodyStrong));
    setInk(title, color::kNavy);
    head->addWidget(title, 1);
    m_pharmacySwitch = new QCheckBox;
    m_pharmacySwitch->setObjectName(QStringLiteral("pharmacySwitch"));
    head->addWidget(m_pharmacySwitch);
    layout->addLayout(head);

    m_pharmacyFields = new QWidget;
    auto* fields = new QVBoxLayout(m_pharmacyFields);
    fields->setContentsMargins(0, 0, 0, 0);
    fields->setSpacing(10);
    fields->addWidget(makeCaption(QStringLiteral("Weka idadi ya mikanda kwa box na vidonge kwa mkanda")));
    m_strips = new QLineEdit;
    m_strips->setObjectName(QStringLiteral("stripsPerBox"));
    m_tablets = new QLineEdit;
    m_tablets->setObjectName(QStringLiteral("tabletsPerStrip"));
    for (QLineEdit* count : {m_strips, m_tablets}) {
        count->setPlaceholderText(QStringLiteral("Mf. 10"));
        makeDigitsOnly(count);
        // The handler uses m_summary and m_summaryRow, which are created further down. That works
        // because nothing changes these texts before the card is complete; a preset text would
        // have to be set after them.
        connect(count, &QLineEdit::textChanged, this, [this] { refreshSummary(); });
    }
    fields->addWidget(pair(labelled(QStringLiteral("Mikanda/Box"), m_strips),
        labelled(QStringLiteral("Vidonge/Mkanda"), m_tablets)));
    m_stripPrice = new MoneyField;
    m_stripPrice->setObjectName(QStringLiteral("stripPrice"));
    m_tabletPrice = new MoneyField;
    m_tabletPrice->setObjectName(QStringLiteral("tabletPrice"));
    fields->addWidget(pair(labelled(QStringLiteral("Bei ya Mkanda"), m_stripPrice),
        labelled(QStringLiteral("Bei ya Kidonge"), m_tabletPrice)));
    m_summaryRow = new QWidget;
    auto* summary = new QHBoxLayout(m_summaryRow);
    summary->setContentsMargins(0, 0, 0, 0);
    summary->setSpacing(8);
    summary->addWidget(new IconView(QStringLiteral("info"), 18, color::of(color::kNavy)));
    m_summary = new QLabel;
    m_summary->setTextFormat(Qt::PlainText);
    m_summary->setObjectName(QStringLiteral("pharmacySummary"));
    m_summary->setFont(styleFont(TextStyle::BodyStrong));
    setInk(m_summary, color::kNavy);
    summary->addWidget(m_summary, 1);
    fields->addWidget(m_summaryRow);
    m_pharmacyFields->hide();
    layout->addWidget(m_pharmacyFields);
    // Turning it off hides the fields but keeps what was typed.
    connect(m_pharmacySwitch, &QCheckBox::toggled, m_pharmacyFields, &QWidget::setVisible);
    // Nothing has been typed yet, so this first call brings the summary line and its row in step
    // with the fields.
    refreshSummary();
    return card(layout, color::kWhite, color::kFieldBorder);
}

QWidget* AddProductPage::buildExpiryRow()
{
    auto* row = new ClickRow;
    row->setObjectName(QStringLiteral("expiryRow"));
    row->setCursor(Qt::PointingHandCursor);
    row->setStyleSheet(
        QStringLiteral("#expiryRow { background: %1; border: 1px solid %2; border-radius: %3px; }")
            .arg(color::css(color::kWhite), color::css(color::kFieldBorder))
            .arg(radius::kField));
    row->onClick = [this] {
        auto task = pickExpiryDate();
        Q_UNUSED(task);
    };
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(14, 10, 10, 10);
    layout->setSpacing(10);
    layout->addWidget(new IconView(QStringLiteral("calendar_today"), 20, color::of(color::kNavy)));
    m_expiryLabel = new QLabel;
    m_expiryLabel->setTextFormat(Qt::PlainText);
    m_expiryLabel->setObjectName(QStringLiteral("expiryLabel"));
    m_expiryLabel->setFont(styleFont(TextStyle::Body));
    setInk(m_expiryLabel, color::kInk);
    layout->addWidget(m_expiryLabel, 1);
    auto* clear = new IconButton(QStringLiteral("close"), color::of(color::kMutedInk), 18);
    clear->setObjectName(QStringLiteral("expiryClear"));
    // The button handles its own click, so clearing the date does not also reach the row and open
    // the picker.
    connect(clear, &QAbstractButton::clicked, this, [this] { setExpiryDate(std::nullopt); });
    layout->addWidget(clear);
    m_expiryClear = clear;
    // Needs both m_expiryLabel and m_expiryClear, so it has to follow their assignment. It puts in
    // the hint text and hides the clear button.
    setExpiryDate(std::nullopt);
    return row;
}

bool AddProductPage::dishOptions() const
{
    return m_context.business && m_context.business->showDishOptions();
}

bool AddProductPage::pharmacyBusiness() const
{
    // Matches anywhere in the type and in any letter case, so "Retail PHARMACY" counts as well as
    // "pharmacy".
    return m_context.business && m_context.business->tdrType().toLower().contains(QStringLiteral("pharmacy"));
}

// The one answer used by refresh, checkNumbers and save, so the visible stock field, the check on
// it and the stored value agree. Without a business both flags are false and stock counts as
// tracked.
bool AddProductPage::tracksStock() const
{
    const bool food = m_context.business && m_context.business->isFoodBusiness();
    return tracksStockFor(dishOptions(), food, m_trackChoice);
}

void AddProductPage::setUnit(const QString& unit)
{
    m_unit = unit;
    refresh();
}

void AddProductPage::setCategory(const QString& category)
{
    m_category = category;
    refresh();
}

// Keeps the date, its label and the clear button in step; assigning m_expiryDate alone would leave
// the old text on screen. An empty date restores the hint and hides the button.
void AddProductPage::setExpiryDate(const std::optional<DateTime>& date)
{
    m_expiryDate = date;
    m_expiryLabel->setText(expiryText(date));
    m_expiryClear->setVisible(date.has_value());
}

// Writes the current state into the widgets and can be called at any time once the page is built.
// It leaves typed text alone, so a change in the business while the form is open loses no input.
void AddProductPage::refresh()
{
    const QString type = m_context.business ? m_context.business->tdrType() : QString();
    m_name->setPlaceholderText(getProductHint(type));
    m_categoryRow->setValue(m_category);
    if (m_unit) {
        m_unitRow->setValue(*m_unit);
    } else {
        m_unitRow->setValue(QStringLiteral("Chagua Kipimo / Kifungashio"), true);
    }
    // Lets the unit error disappear as soon as a unit is picked, without waiting for another save.
    if (m_checked) {
        checkFields();
    }
    // Hiding the card does not reset its switch, which is why save asks for the type of business
    // again.
    m_pharmacyCard->setVisible(pharmacyBusiness());
    const bool dishes = dishOptions();
    const bool tracked = tracksStock();
    m_trackSwitch->setVisible(dishes);
    m_trackSwitch->setValue(tracked);
    m_stockBlock->setVisible(tracked);
    // An untracked product, such as a dish, has no purchase per piece: the price becomes an
    // optional cost, and the caption says that 0 means it is already among the expenses.
    m_buyingLabel->setText(tracked ? QStringLiteral("Bei Kununua") : QStringLiteral("Gharama (hiari)"));
    m_buyingCaption->setText(
        tracked ? QStringLiteral("Bei ya bidhaa moja") : QStringLiteral("0 = iko kwenye Matumizi"));
    refreshSummary();
}

void AddProductPage::refreshBarcodeToggle()
{
    m_barcodeToggle->setText(QStringLiteral("Barcode (hiari) · ") + m_barcode->text());
    m_barcodeToggle->update();
}

void AddProductPage::refreshSummary()
{
    // A count that cannot be used becomes 0, which makes the product 0 and the line empty, so the
    // row vanishes instead of showing a wrong packing.
    const QString line = pharmacySummary(
        countValue(m_strips->text()).value_or(0), countValue(m_tablets->text()).value_or(0));
    m_summary->setText(line);
    m_summaryRow->setVisible(!line.isEmpty());
}

QCoro::Task<> AddProductPage::showUnitSheet()
{
    // The page may be destroyed while the sheet is open. The guard is what can still be asked
    // after the await; members may be touched only once it has confirmed that the page exists.
    LifetimeGuard guard(this);
    const QStringList units = unitOptions(dishOptions());
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("unitSheet"));
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(20, 4, 20, 18);
    layout->setSpacing(8);
    layout->addWidget(makeSheetTitle(QStringLiteral("Chagua Kipimo / Kifungashio")));
    auto* list = new QWidget;
    auto* listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(2);
    for (const QString& unit : units) {
        auto* entry = new OptionEntry(QStringLiteral("straighten"), unit, m_unit && *m_unit == unit);
        entry->setObjectName(QStringLiteral("unitEntry"));
        // Closes the sheet's route with the unit as its result, which is what the co_await below
        // receives.
        connect(entry, &QAbstractButton::clicked, entry, [entry, unit] { closeRoute(entry, unit); });
        listLayout->addWidget(entry);
    }
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(list);
    scroll->setFixedHeight(kUnitsVisible * kUnitEntryHeight);
    layout->addWidget(scroll);
    SheetOptions options;
    options.showHandle = true;
    options.scrollControlled = true;
    const RouteResult result = co_await showBottomSheet(this, content, options);
    // An empty result means that the sheet closed without a choice, so the earlier unit stays.
    if (!guard || !result) {
        co_return;
    }
    setUnit(result->toString());
}

QCoro::Task<> AddProductPage::showKundiSheet()
{
    LifetimeGuard guard(this);
    const QString type = m_context.business ? m_context.business->tdrType() : QString();
    // The current category and a hint for the type of business go in; no answer leaves the
    // category as it was. The guard is asked first for the same reason as in the unit sheet.
    const auto chosen = co_await pickCategory(this, m_context.business, m_category, getCategoryHint(type));
    if (!guard || !chosen) {
        co_return;
    }
    setCategory(*chosen);
}

QCoro::Task<> AddProductPage::pickExpiryDate()
{
    LifetimeGuard guard(this);
    const DateTime now = DateTime::now();
    DatePickerOptions options;
    options.first = now.toQDateTime().date();
    // The range runs from today to 1825 days ahead, which is 5 × 365, so leap days are not added.
    // The picker opens on today even when a date is already set.
    options.last = now.add(std::chrono::seconds(kExpiryHorizonSeconds)).toQDateTime().date();
    options.initial = options.first;
    const auto picked = co_await showDatePicker(this, options);
    if (!guard || !picked) {
        co_return;
    }
    setExpiryDate(DateTime::local(picked->year(), picked->month(), picked->day()));
}

QCoro::Task<> AddProductPage::pickPicture()
{
    // Needs no guard, since nothing of the page is used after the await. The outcome stays in the
    // picture box, where save reads its path.
    co_await choosePicture(this, m_context.appFolder, m_picture);
}

bool AddProductPage::checkFields()
{
    // A name of spaces alone counts as missing. Both errors are written on each call, an empty
    // text standing for no error, so a corrected field loses its message.
    const bool named = !m_name->text().trimmed().isEmpty();
    setErrorText(m_nameError, named ? QString() : QStringLiteral("Jina linahitajika"));
    setErrorText(m_unitError, m_unit ? QString() : QStringLiteral("Kipimo au Kifungashio kinahitajika"));
    return named && m_unit;
}

// Goes through the numbers in order and stops at the first one refused, so one save points at one
// field. A true result is what allows save to dereference these values without asking again.
bool AddProductPage::checkNumbers()
{
    const bool tracked = tracksStock();
    for (QLineEdit* count : {m_strips, m_tablets}) {
        // Checked even with the pharmacy switch off, because save stores both counts either way.
        if (!countValue(count->text())) {
            // Opens the packing fields first, since the refused field may be hidden behind a
            // switch that is off.
            m_pharmacySwitch->setChecked(true);
            refuseTooBig(count);
            return false;
        }
    }
    for (MoneyField* price : {m_buying, m_selling, m_stripPrice, m_tabletPrice}) {
        if (!price->value()) {
            if (price == m_stripPrice || price == m_tabletPrice) {
                m_pharmacySwitch->setChecked(true);
            }
            refuseTooBig(price);
            return false;
        }
    }
    // The opening stock becomes batch 1: its worth at either price is an
    // amount too.
    const auto stock = tracked ? countValue(m_stock->text()) : std::optional<qint64>(0);
    // Both prices passed the loop above, so they can be dereferenced here. Untracked products
    // enter with a stock of 0, so text left in the hidden stock field cannot block the save. As an
    // example, 200 pieces bought at 1,500 and sold at 2,000 are tested for 300,000 and for
    // 400,000.
    if (!stock || !fitsTotal(*stock, *m_buying->value()) || !fitsTotal(*stock, *m_selling->value())) {
        refuseTooBig(m_stock);
        return false;
    }
    return true;
}

void AddProductPage::save()
{
    // Every field is checked at once, so one save shows every error.
    m_checked = true;
    const bool valid = checkFields();
    // A missing unit also gets a toast, while a missing name shows only in the text under its
    // field. From here on m_unit holds a value.
    if (!m_unit) {
        showToast(this, QStringLiteral("Tafadhali chagua kipimo cha bidhaa"), ToastKind::Error);
        return;
    }
    const QString name = cleanName(m_name->text());
    // The order matters: the numbers are checked only when the name and unit are in place, so a
    // refusal never competes with those errors. Without a business there is nowhere to store the
    // product.
    if (!valid || !m_context.business || !checkNumbers()) {
        return;
    }
    const QString typedBarcode = m_barcode->text().trimmed();
    const bool tracked = tracksStock();

    Product product;
    product.id = QString::number(DateTime::now().millisecondsSinceEpoch());
    product.name = name;
    product.category = m_category;
    product.unit = *m_unit;
    product.buyingPrice = *m_buying->value();
    product.sellingPrice = *m_selling->value();
    product.trackStock = tracked;
    // Text left in a hidden stock field is ignored: an untracked product starts at 0.
    product.stock = tracked ? *countValue(m_stock->text()) : 0;
    product.description = m_description->toPlainText().trimmed();
    product.expiryDate = m_expiryDate;
    // An emptied or blank field falls back to the code generated when the page opened, so the
    // product still gets one.
    product.barcodeId = typedBarcode.isEmpty() ? m_autoBarcodeId : typedBarcode;
    // The switch may still be on from before the type of business changed, so both conditions must
    // hold. The counts and prices below are stored regardless of this flag.
    product.isPharmacy = m_pharmacySwitch->isChecked() && pharmacyBusiness();
    product.stripsPerBox = *countValue(m_strips->text());
    product.tabletsPerStrip = *countValue(m_tablets->text());
    product.stripPrice = *m_stripPrice->value();
    product.tabletPrice = *m_tabletPrice->value();
    product.imagePath = m_picture->path();

    m_context.business->addProduct(product);
    // Asked straight after the add. On a refusal the page stays open with everything typed still
    // in place, so the user can try again.
    if (refusedByStorage(this, *m_context.business)) {
        return;
    }
    // Shown before the route closes, because the toast is given this page as its widget.
    showToast(this, QStringLiteral("Bidhaa mpya imehifadhiwa — barcode imetengenezwa"), ToastKind::Success);
    closeRoute(this);
}

} // namespace tendaro::inventory
