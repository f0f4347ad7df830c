/*
 * Shows one product in full: header, price tag, sales, stock batches or a dish or service card,
 * and a bar for moving stock in and out. The constructor builds the fixed widgets once; refresh()
 * then fills them and runs again whenever the business or auth state reports a change. Each run
 * first settles the current product and the viewer's rights, which the section methods called
 * after it depend on. Batch cards and the dish or service card are discarded and rebuilt on each
 * run, while the header and sales widgets are updated in place. Deleting and switching a dish on
 * or off go through the business state, and other edits are made in pages or sheets opened from
 * here.
 */
#include "features/inventory/product_detail_page.h"

#include "core/services/notification_service.h"
#include "core/state/auth_state.h"
#include "core/state/business_state.h"
#include "core/state/detached.h"
#include "core/state/seller_name.h"
#include "core/theme/colors.h"
#include "core/theme/fonts.h"
#include "core/theme/metrics.h"
#include "core/theme/theme.h"
#include "core/widgets/buttons.h"
#include "core/widgets/dialogs.h"
#include "core/widgets/icon_view.h"
#include "core/widgets/labels.h"
#include "core/widgets/lifetime_guard.h"
#include "core/widgets/navigator.h"
#include "core/widgets/surfaces.h"
#include "features/common/storage_refusal.h"
#include "features/inventory/add_stock_page.h"
#include "features/inventory/detail_parts.h"
#include "features/inventory/edit_product_page.h"
#include "features/inventory/price_tag.h"
#include "features/inventory/product_sales.h"
#include "features/inventory/stock_loss_sheet.h"
#include "widgets/product_image.h"
#include "widgets/top_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tendaro::inventory {

using namespace tendaro::ui;

namespace {

constexpr int kPictureSide = 70;
constexpr int kColumnMaxWidth = 760;
// Blank height after the last card in the scrolled column, so the content can be scrolled clear of
// the lower edge.
constexpr int kEndSpace = 100;
constexpr qint64 kPlentyAbove = 5;

// Red at 0 (or below), green above five, amber between.
QRgb stockInk(qint64 stock)
{
    if (stock <= 0) {
        return color::kRed;
    }
    return stock > kPlentyAbove ? color::kGreen : color::kAmber;
}

// A two-state switch drawn as a track and a knob.
class OnOffSwitch : public QAbstractButton
{
public:
    explicit OnOffSwitch(QWidget* parent = nullptr)
        : QAbstractButton(parent)
    {
        // Being checkable makes the button flip its own state on a click before it emits
        // clicked(bool), so a handler receives the new state and need not invert anything.
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
    }
    QSize sizeHint() const override { return {46, 26}; }

protected:
    void paintEvent(QPaintEvent* /*event*/) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // At the hinted size of 46 by 26 the track is 44 by 22, starting at (1, 2). The knob is
        // then 18 across, 2 pixels inside the track, with its left edge at 3 when off and at 45 -
        // 2 - 18 = 25 when on. Everything is derived from the widget's rectangle, so another size
        // keeps the proportions.
        const QRectF track = QRectF(rect()).adjusted(1, 2, -1, -2);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color::of(isChecked() ? color::kGreen : color::kInactiveFill));
        painter.drawRoundedRect(track, track.height() / 2, track.height() / 2);
        const qreal d = track.height() - 4;
        const qreal x = isChecked() ? track.right() - 2 - d : track.left() + 2;
        painter.setBrush(color::of(color::kWhite));
        painter.drawEllipse(QRectF(x, track.top() + 2, d, d));
    }
};

// Plain text matters because the stock chip shows the product's unit, which is data: markup
// characters in it must appear as typed. Colours are left to paintChip, since they change with the
// stock.
QLabel* chipLabel(QWidget* parent)
{
    auto* chip = new QLabel(parent);
    chip->setTextFormat(Qt::PlainText);
    chip->setFont(styleFont(12, QFont::Bold));
    chip->setAlignment(Qt::AlignCenter);
    return chip;
}

// One ink gives both colours: the text uses it in full and the background at alpha 0x24, which is
// 36 of 255 or about 14 percent. The chip therefore stays readable for any ink without a second
// table of tints.
void paintChip(QLabel* chip, QRgb ink)
{
    chip->setStyleSheet(
        QStringLiteral("QLabel { color: %1; background: %2; border-radius: 10px; padding: 3px 10px; }")
            .arg(color::css(ink), color::css(color::withAlpha(ink, 0x24))));
}

// Handles widgets and spacers placed directly in the layout; the widgets inside a nested layout
// would not be reached, so callers add whole cards and labels. Afterwards any member that pointed
// into the removed widgets is stale, which is why the refresh methods reset theirs right after
// calling this.
void clearLayout(QVBoxLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Deletion waits for the event loop because the widget may be the sender of the signal
            // being handled, as when the dish switch leads to a rebuild. Until then it still
            // exists without a layout, so it is hidden to keep it from showing among the new
            // cards.
            w->hide();
            w->deleteLater();
        }
        // takeAt hands the layout item over to the caller. Deleting the item does not delete the
        // widget it wraps, so the two are released separately.
        delete item;
    }
}

} // namespace

// Pads the number with zeros to at least four digits and never cuts it: 7 gives "#TDRB0007", 12345
// gives "#TDRB12345".
QString batchTagCode(qint64 batchNumber)
{
    QString digits = QString::number(batchNumber);
    if (digits.size() < 4) {
        digits = QString(4 - digits.size(), QLatin1Char('0')) + digits;
    }
    return QStringLiteral("#TDRB") + digits;
}

// The tag follows the last batch in the list, so its code changes when a batch is appended. A
// product without batches gets the code of batch 1, "#TDRB0001"; testing for that first is
// required, as constLast() must not be called on an empty list.
QString productTagCode(const Product& product)
{
    return product.batches.isEmpty() ? batchTagCode(1)
                                     : batchTagCode(product.batches.constLast()->batchNumber);
}

QString shortDateText(const DateTime& date)
{
    // Converted to local time before the fields are taken, since near midnight the calendar day
    // can differ between zones. Day and month are not padded: 5 March 2024 reads "5/3/2024".
    const DateTime::Fields f = date.toLocal().fields();
    return QStringLiteral("%1/%2/%3").arg(f.day).arg(f.month).arg(f.year);
}

// ---- dish chip ------------------------------------------------------------------

DishStatusChip::DishStatusChip(QWidget* parent)
    : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("dishChip"));
    setCursor(Qt::PointingHandCursor);
    setText(QStringLiteral("IPO"));
}

void DishStatusChip::setAvailable(bool available)
{
    m_available = available;
    setText(available ? QStringLiteral("IPO") : QStringLiteral("IMEISHA"));
    // The two words differ in width and sizeHint() measures the current text, so the layout has to
    // be told to ask again; update() alone would repaint the chip at its old width.
    updateGeometry();
    update();
}

QSize DishStatusChip::sizeHint() const
{
    const QFontMetrics fm(styleFont(12, QFont::Bold));
    // The 44 pixels around the text are 10 before it, 8 between text and icon, 18 for the icon's
    // box and 8 after it. paintEvent places its parts by the same figures, so the two must be
    // changed together, as must the font used in both.
    return {fm.horizontalAdvance(text()) + 44, 26};
}

void DishStatusChip::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRgb ink = m_available ? color::kGreen : color::kRed;
    painter.setPen(Qt::NoPen);
    painter.setBrush(color::of(ink, 0x24));
    painter.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    painter.setFont(styleFont(12, QFont::Bold));
    painter.setPen(color::of(ink));
    const QRect textRect(10, 0, width() - 34, height());
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, text());
    paintIcon(
        painter, QRectF(width() - 26, 0, 18, height()), QStringLiteral("swap_horiz"), 16, color::of(ink));
}

// ---- batch card -------------------------------------------------------------------

BatchCard::BatchCard(const StockBatch& batch, const BatchOutflow& outflow, bool seeCosts, QWidget* parent)
    : QWidget(parent)
{
    // With seeCosts false, every row that reveals the buying price, directly or through a total or
    // a profit, is left out rather than blanked. The outflow is read only for the earned profit,
    // so a default one is enough in that case.
    setObjectName(QStringLiteral("batchCard"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 10);
    layout->setSpacing(0);

    // The strip only holds the heading row and gives the card its height; it paints nothing
    // itself. The card's paintEvent finds it by this object name and tints the area behind it, so
    // renaming it would lose the tint.
    auto* strip = new QWidget;
    strip->setObjectName(QStringLiteral("batchStrip"));
    auto* head = new QHBoxLayout(strip);
    head->setContentsMargins(14, 10, 14, 10);
    head->setSpacing(8);
    head->addWidget(textLabel(batch.batchName(), 14, QFont::Bold, color::kNavy));
    m_code = new QLabel(batchTagCode(batch.batchNumber));
    m_code->setTextFormat(Qt::PlainText);
    QFont mono(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    mono.setPixelSize(11);
    m_code->setFont(mono);
    m_code->setStyleSheet(
        QStringLiteral("QLabel { color: %1; background: %2; border-radius: 6px; padding: 1px 6px; }")
            .arg(color::css(color::kMutedInk), color::css(color::kSubtleFill)));
    head->addWidget(m_code);
    head->addStretch(1);
    m_date = textLabel(shortDateText(batch.date), 12, QFont::Normal, color::kMutedInk);
    head->addWidget(m_date);
    layout->addWidget(strip);

    auto* rows = new QVBoxLayout;
    rows->setContentsMargins(14, 6, 14, 0);
    rows->setSpacing(0);
    // Adds a row and records its caption in m_labels, in display order. With costs shown the list
    // ends up with seven captions, without them three: selling price, quantity received and stock
    // left.
    const auto add = [&](const QString& label, const QString& value, InfoRowStyle style = defaultRowStyle()) {
        rows->addWidget(infoRow(label, value, style));
        m_labels << label;
    };
    if (seeCosts) {
        add(QStringLiteral("Bei ya kununua"), tzsText(batch.buyingPrice));
    }
    add(QStringLiteral("Bei ya kuuza"), tzsText(batch.sellingPrice));
    add(QStringLiteral("Idadi iliyonunuliwa"), QString::number(batch.received()));
    if (seeCosts) {
        add(QStringLiteral("Jumla ya manunuzi"), tzsText(batch.totalCost()));
    }
    rows->addSpacing(4);
    rows->addWidget(divider());
    rows->addSpacing(4);
    // Coloured by the same thresholds as the header's stock chip, but for this batch alone: a
    // batch with 3 left is amber even when the product as a whole is green.
    add(QStringLiteral("Stock iliyobaki"),
        QString::number(batch.remainingStock) + QStringLiteral(" vilivyobaki"),
        InfoRowStyle{.valueInk = stockInk(batch.remainingStock)});
    if (seeCosts) {
        // Units sold only: lost ones are booked as a loss of their cost.
        const qint64 earned = earnedProfit(batch, outflow);
        // Zero or negative earnings stay muted, so green appears only once the batch has really
        // brought in a profit.
        add(QStringLiteral("Faida iliyopatikana"), tzsText(earned),
            InfoRowStyle{.valueInk = earned > 0 ? color::kGreen : color::kMutedInk});
        add(QStringLiteral("Faida inayotarajiwa (yote)"), tzsText(batch.expectedProfit()),
            InfoRowStyle{.valueInk = color::kMutedInk, .italic = true});
    }
    layout->addLayout(rows);
}

void BatchCard::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Insetting by half a pixel puts the one-pixel border on pixel centres, so it is drawn crisp
    // and stays inside the widget instead of being cut at the edge.
    const QRectF outer = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath clip;
    clip.addRoundedRect(outer, radius::kCard, radius::kCard);
    painter.fillPath(clip, color::of(color::kWhite));
    if (auto* strip = findChild<QWidget*>(QStringLiteral("batchStrip"))) {
        painter.save();
        // The tint is a plain rectangle, so it is clipped to the rounded outline to keep its upper
        // corners from sticking out. save() and restore() confine the clip to this fill; the
        // border after it must be drawn unclipped, or half its width would be lost.
        painter.setClipPath(clip);
        // QRect::bottom() is top plus height minus one, hence the added 1: a strip 40 high at the
        // top of the card ends at 39 and is filled down to 40.
        painter.fillRect(QRectF(0, 0, width(), strip->geometry().bottom() + 1), color::of(color::kNavyTint));
        painter.restore();
    }
    painter.setPen(QPen(color::of(color::kDivider), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(outer, radius::kCard, radius::kCard);
}

// ---- the page ---------------------------------------------------------------------

ProductDetailPage::ProductDetailPage(const ScreenContext& context, Product product, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , m_opened(std::move(product))
    , m_current(m_opened)
{
    // m_opened keeps the product as it was handed in and is not changed afterwards; m_current
    // starts as a copy of it and is replaced by refresh(). Since m_current is initialised from
    // m_opened, m_opened has to be declared first in the class.
    setObjectName(QStringLiteral("productDetailPage"));
    fillBackground(this, color::kPageBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_bar = new TopBar(m_opened.name);
    m_edit = new IconButton(QStringLiteral("edit"), color::of(color::kNavy), 20);
    m_edit->setObjectName(QStringLiteral("editProduct"));
    m_edit->setToolTip(QStringLiteral("Hariri"));
    connect(m_edit, &QAbstractButton::clicked, this, &ProductDetailPage::openEdit);
    m_bar->addAction(m_edit);
    m_delete = new IconButton(QStringLiteral("delete"), color::of(color::kRed), 20);
    m_delete->setObjectName(QStringLiteral("deleteProduct"));
    m_delete->setToolTip(QStringLiteral("Futa"));
    connect(m_delete, &QAbstractButton::clicked, this, [this] {
        launchDetached(
            confirmDelete(), [] {}, QStringLiteral("ProductDetailPage delete"));
    });
    m_bar->addAction(m_delete);
    layout->addWidget(m_bar);

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("detailScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget;
    fillBackground(body, color::kPageBackground);
    auto* centre = new QHBoxLayout(body);
    centre->setContentsMargins(16, 16, 16, 0);
    auto* column = new QWidget;
    column->setMaximumWidth(kColumnMaxWidth);
    m_column = new QVBoxLayout(column);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(14);
    // The column takes the full width up to its maximum of 760; on a wider window the stretches on
    // both sides share what is left and keep it centred.
    centre->addStretch(0);
    centre->addWidget(column, 1);
    centre->addStretch(0);
    scroll->setWidget(body);
    layout->addWidget(scroll, 1);

    m_column->addWidget(buildHeader());
    m_column->addWidget(sectionHeading(QStringLiteral("Price Tag & Barcode")));
    m_priceTag = new PriceTagCard(m_context);
    m_column->addWidget(m_priceTag);
    m_sales = new ProductSalesSection;
    m_sales->setObjectName(QStringLiteral("salesSection"));
    m_column->addWidget(m_sales);

    m_batches = new QWidget;
    m_batches->setObjectName(QStringLiteral("batchSection"));
    m_batchLayout = new QVBoxLayout(m_batches);
    m_batchLayout->setContentsMargins(0, 0, 0, 0);
    m_batchLayout->setSpacing(10);
    m_column->addWidget(m_batches);

    m_kindHost = new QWidget;
    m_kindLayout = new QVBoxLayout(m_kindHost);
    m_kindLayout->setContentsMargins(0, 0, 0, 0);
    m_column->addWidget(m_kindHost);
    m_column->addSpacing(kEndSpace);
    // Takes up spare height when the content is shorter than the window, so the cards keep their
    // own heights and stay at the top.
    m_column->addStretch(1);

    // The bottom bar.
    m_bottom = new QWidget;
    m_bottom->setObjectName(QStringLiteral("stockBar"));
    fillBackground(m_bottom, color::kWhite);
    auto* barCentre = new QHBoxLayout(m_bottom);
    barCentre->setContentsMargins(16, 10, 16, 12);
    auto* barRow = new QWidget;
    barRow->setMaximumWidth(kColumnMaxWidth);
    barCentre->addWidget(barRow, 1);
    auto* bar = new QHBoxLayout(barRow);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(12);
    m_loss = makeButton(QStringLiteral("Ondoa"), ButtonVariant::Outlined);
    m_loss->setObjectName(QStringLiteral("stockOut"));
    m_loss->setIcon(icon(u"remove", color::of(color::kRed), 20));
    m_loss->setMinimumHeight(size::kButtonHeight);
    m_loss->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; border: 1.5px solid %1; border-radius: %2px;"
                       " background: %3; padding: 0 18px; font-weight: 700; }")
            .arg(color::css(color::kRed))
            .arg(radius::kButton)
            .arg(color::css(color::kWhite)));
    connect(m_loss, &QPushButton::clicked, this, &ProductDetailPage::openStockLoss);
    bar->addWidget(m_loss, 0);
    m_addStock = makeButton(QStringLiteral("Ongeza Stock"), ButtonVariant::Filled);
    m_addStock->setObjectName(QStringLiteral("stockIn"));
    m_addStock->setIcon(icon(u"add", color::of(color::kWhite), 20));
    m_addStock->setMinimumHeight(size::kButtonHeight);
    connect(m_addStock, &QPushButton::clicked, this, &ProductDetailPage::openAddStock);
    bar->addWidget(m_addStock, 1);
    layout->addWidget(m_bottom);

    // Either state may be absent. Without a business there is no product list to look in, and the
    // page goes on showing the product it was opened with. Passing this as the receiver ends the
    // connections when the page is destroyed.
    if (m_context.business) {
        connect(m_context.business, &BusinessState::changed, this, &ProductDetailPage::refresh);
    }
    if (m_context.auth) {
        connect(m_context.auth, &AuthState::changed, this, &ProductDetailPage::refresh);
    }
    // Must come last: refresh() uses the bar, the cards and the buttons created above without
    // checking them for null.
    refresh();
}

// Creates the header's widgets with empty texts and no picture; refreshHeader() supplies both. The
// picture sits in a host of fixed size so that it can be replaced later without the texts beside
// it moving.
QWidget* ProductDetailPage::buildHeader()
{
    auto* card = new DetailCard;
    card->setObjectName(QStringLiteral("headerCard"));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(14);
    m_pictureHost = new QWidget;
    m_pictureHost->setFixedSize(kPictureSide, kPictureSide);
    auto* pictureLayout = new QVBoxLayout(m_pictureHost);
    pictureLayout->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_pictureHost, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    m_name = elidedLabel(QString(), 17, QFont::Bold, color::kNavy);
    m_name->setObjectName(QStringLiteral("productName"));
    texts->addWidget(m_name);
    m_category = elidedLabel(QString(), 12.5, QFont::Normal, color::kMutedInk);
    texts->addWidget(m_category);
    auto* chips = new QHBoxLayout;
    chips->setSpacing(6);
    m_stockChip = chipLabel(nullptr);
    m_stockChip->setObjectName(QStringLiteral("stockChip"));
    chips->addWidget(m_stockChip);
    m_dishChip = new DishStatusChip;
    // The chip has no checked state of its own, so the new value is the opposite of
    // m_current.available, read at the moment of the click and not when the connection is made.
    connect(m_dishChip, &QAbstractButton::clicked, this, [this] { setDishAvailable(!m_current.available); });
    chips->addWidget(m_dishChip);
    chips->addStretch(1);
    texts->addLayout(chips);
    texts->addStretch(1);
    row->addLayout(texts, 1);
    return card;
}

// Service is tested before dish, so a product that answered yes to both would be treated as a
// service. Anything that is neither counts as goods, the only kind with batches and a stock bar.
ProductDetailPage::Kind ProductDetailPage::kind() const
{
    if (m_current.isService()) {
        return Kind::Service;
    }
    return m_current.isDish() ? Kind::Dish : Kind::Goods;
}

QList<BatchCard*> ProductDetailPage::batchCards() const
{
    return m_batches->findChildren<BatchCard*>(QString(), Qt::FindDirectChildrenOnly);
}

void ProductDetailPage::refresh()
{
    // The opened copy is the fallback when there is no business or the id is no longer in its
    // list, for instance after a deletion. In that case the page returns to the values from when
    // it was opened, not to the last ones shown.
    m_current = m_opened;
    if (m_context.business) {
        for (const auto& p : m_context.business->products()) {
            if (p->id == m_opened.id) {
                m_current = *p;
                break;
            }
        }
    }
    // Read on every refresh because the signed-in user's rights can change while the page is open.
    // It has to precede the calls below, which decide from it what is visible.
    m_rights = StockRights::of(m_context.auth);
    m_bar->setTitle(m_current.name);
    m_edit->setVisible(m_rights.editInfo || m_rights.editPrice);
    m_delete->setVisible(m_rights.deleteProduct);
    refreshHeader();
    m_priceTag->setTag(
        PriceTag{.businessName = m_context.business ? m_context.business->businessName() : QString(),
            .productName = m_current.name,
            .sellingPrice = m_current.sellingPrice,
            .barcodeId = m_current.barcodeId,
            .tagCode = productTagCode(m_current)});
    refreshSales();
    refreshBatches();
    refreshKindCard();
    refreshBottomBar();
}

void ProductDetailPage::refreshHeader()
{
    const Kind k = kind();
    const QString picture = m_current.imagePath.value_or(QString());
    // The key holds what the picture depends on: the image reference and whether the product is a
    // service, which sets the fallback icon and tint. "a.png" gives "a.png|1" for a service and
    // "a.png|0" for goods or a dish. While it is unchanged the widget is kept, so a mere stock
    // change does not build the image anew.
    const QString key = picture + QLatin1Char('|') + QString::number(static_cast<int>(k == Kind::Service));
    if (m_picture == nullptr || key != m_pictureKey) {
        m_pictureKey = key;
        if (m_picture) {
            m_picture->hide();
            m_picture->deleteLater();
        }
        const QString fallback = k == Kind::Service ? QStringLiteral("build") : QStringLiteral("inventory_2");
        const QRgb tint = k == Kind::Service ? color::kServiceTint : color::kProductTint;
        const QRgb ink = k == Kind::Service ? color::kServiceInk : color::kNavy;
        if (!picture.isEmpty()) {
            ProductImageSpec spec;
            spec.reference = picture;
            spec.width = kPictureSide;
            spec.height = kPictureSide;
            spec.radius = 12;
            spec.iconColor = color::of(ink);
            spec.background = color::of(tint);
            spec.placeholderIcon = fallback;
            spec.iconSize = size::kProductImageIcon;
            m_picture = new ProductImage(spec);
        } else {
            auto* tile = new DetailCard;
            tile->setColors(tint, tint);
            auto* tileLayout = new QVBoxLayout(tile);
            tileLayout->setContentsMargins(0, 0, 0, 0);
            tileLayout->addWidget(new IconView(fallback, 32, color::of(ink)), 0, Qt::AlignCenter);
            m_picture = tile;
        }
        m_picture->setObjectName(QStringLiteral("productPicture"));
        m_pictureHost->layout()->addWidget(m_picture);
    }
    m_name->setText(m_current.name);
    m_category->setText(m_current.category);
    m_dishChip->setVisible(k == Kind::Dish);
    m_dishChip->setAvailable(m_current.available);
    // Exactly one of the two chips shows: a dish has its availability instead of a count, goods
    // have count and unit, and a service uses the stock chip for a fixed word.
    m_stockChip->setVisible(k != Kind::Dish);
    QRgb ink = color::kServiceInk;
    if (k == Kind::Service) {
        m_stockChip->setText(QStringLiteral("HUDUMA"));
    } else {
        ink = stockInk(m_current.stock);
        m_stockChip->setText(QString::number(m_current.stock) + QStringLiteral(" ") + m_current.unit);
    }
    // The style sheet is set again only when the colour differs. Going from 9 to 8 pieces changes
    // just the text; going from 6 to 5 crosses from green to amber and repaints.
    if (ink != m_stockChipColor) {
        m_stockChipColor = ink;
        paintChip(m_stockChip, ink);
    }
}

void ProductDetailPage::refreshSales()
{
    m_sales->setVisible(m_rights.viewHistory);
    if (!m_rights.viewHistory || !m_context.business) {
        return;
    }
    const BusinessState* business = m_context.business;
    const auto linesOf = [business](const SaleEntry& sale) { return business->itemsOf(sale); };
    const QString unitLabel = m_current.isService() ? QString() : m_current.unit;
    QList<ProductSaleLine> lines;
    // The owner, or a user allowed to see others' sales, gets lines from the whole history. Anyone
    // else gets only sales whose sellerName equals their own, filtered before linesFor so that
    // other sellers' sales never reach the section. The refunds are passed whole in both cases.
    if (m_rights.owner || m_rights.viewOtherSales) {
        lines
            = linesFor(business->salesHistory(), m_current.id, m_current.name, linesOf, business->refunds());
    } else {
        const QString me = sellerName(m_context.auth);
        QList<std::shared_ptr<SaleEntry>> own;
        for (const auto& sale : business->salesHistory()) {
            if (sale->sellerName == me) {
                own.append(sale);
            }
        }
        lines = linesFor(own, m_current.id, m_current.name, linesOf, business->refunds());
    }
    m_sales->setLines(std::move(lines), unitLabel, m_current.name);
}

void ProductDetailPage::refreshBatches()
{
    clearLayout(m_batchLayout);
    // It pointed into the card just removed, and it stays null unless the empty notice is built
    // again below.
    m_noBatches = nullptr;
    const bool shown = kind() == Kind::Goods && m_rights.viewHistory;
    m_batches->setVisible(shown);
    if (!shown) {
        return;
    }
    m_batchLayout->addWidget(sectionHeading(QStringLiteral("Awamu za Mzigo")));
    if (m_current.batches.isEmpty()) {
        auto* card = new DetailCard;
        auto* row = new QHBoxLayout(card);
        row->setContentsMargins(16, 18, 16, 18);
        row->addStretch(1);
        row->addWidget(new IconView(QStringLiteral("inventory_2"), 22, color::of(color::kFaintInk)));
        m_noBatches = textLabel(QStringLiteral("Hakuna awamu bado"), 13.5, QFont::Normal, color::kMutedInk);
        m_noBatches->setObjectName(QStringLiteral("noBatches"));
        row->addWidget(m_noBatches);
        row->addStretch(1);
        m_batchLayout->addWidget(card);
        return;
    }
    const bool seeCosts = m_rights.viewBuyingPrice;
    // One default entry per batch, so the loop below can index outflows by batch position even
    // when costs are hidden or there is no business. The computed list that replaces it must
    // likewise match the batches in number and order.
    QList<BatchOutflow> outflows(m_current.batches.size());
    if (seeCosts && m_context.business) {
        const BusinessState* business = m_context.business;
        const auto linesOf = [business](const SaleEntry& sale) { return business->itemsOf(sale); };
        // Every seller's sales: the batch's figure is the shop's.
        outflows = batchOutflows(m_current.batches, m_current.id,
            linesFor(business->salesHistory(), m_current.id, m_current.name, linesOf, business->refunds()),
            business->refunds(), business->stockLosses());
    }
    for (qsizetype i = 0; i < m_current.batches.size(); ++i) {
        m_batchLayout->addWidget(new BatchCard(*m_current.batches[i], outflows[i], seeCosts, m_batches));
    }
}

void ProductDetailPage::refreshKindCard()
{
    clearLayout(m_kindLayout);
    // These members point into the card just discarded. Goods have no such card and return with
    // all of them null, so any user of them has to check first.
    m_dishCard = m_serviceCard = nullptr;
    m_dishSwitch = nullptr;
    m_dishTitle = nullptr;
    const Kind k = kind();
    if (k == Kind::Goods) {
        m_kindHost->hide();
        return;
    }
    m_kindHost->show();
    auto* card = new DetailCard;
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(4);
    if (k == Kind::Dish) {
        card->setObjectName(QStringLiteral("dishCard"));
        m_dishCard = card;
        auto* switchRow = new QHBoxLayout;
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        m_dishTitle
            = textLabel(m_current.available ? QStringLiteral("Ipo — inauzwa") : QStringLiteral("Imeisha"), 14,
                QFont::DemiBold, m_current.available ? color::kNavy : color::kRed);
        m_dishTitle->setObjectName(QStringLiteral("dishSwitchTitle"));
        texts->addWidget(m_dishTitle);
        QLabel* subtitle
            = textLabel(QStringLiteral("Ikiisha jikoni, izime. Haitaweza kuuzwa mpaka uiwashe tena."), 12,
                QFont::Normal, color::kMutedInk);
        subtitle->setWordWrap(true);
        texts->addWidget(subtitle);
        switchRow->addLayout(texts, 1);
        auto* toggle = new OnOffSwitch;
        toggle->setObjectName(QStringLiteral("dishSwitch"));
        toggle->setChecked(m_current.available);
        // Listens to clicked, not toggled: clicked is not emitted by setChecked(), so setting the
        // initial state during a rebuild can never write back to the business state.
        connect(toggle, &QAbstractButton::clicked, this, [this](bool on) { setDishAvailable(on); });
        switchRow->addWidget(toggle, 0, Qt::AlignVCenter);
        m_dishSwitch = toggle;
        layout->addLayout(switchRow);
        layout->addSpacing(4);
        layout->addWidget(divider());
        layout->addWidget(infoRow(QStringLiteral("Bei ya kuuza"), tzsText(m_current.sellingPrice)));
        if (m_rights.viewBuyingPrice) {
            // A dish with a cost below 1 has no cost of its own to show, so the row carries a
            // fixed text in place of an amount: 0 shows the text, 1500 shows the price. The row as
            // a whole needs the right to see buying prices.
            layout->addWidget(infoRow(QStringLiteral("Gharama ya sahani"),
                m_current.buyingPrice < 1 ? QStringLiteral("Kwenye Matumizi")
                                          : tzsText(m_current.buyingPrice)));
        }
    } else {
        card->setObjectName(QStringLiteral("serviceCard"));
        m_serviceCard = card;
        layout->addWidget(infoRow(QStringLiteral("Bei ya Huduma"), tzsText(m_current.sellingPrice)));
    }
    const QString description = m_current.description.value_or(QString());
    if (!description.isEmpty()) {
        layout->addWidget(divider());
        auto* row = infoRow(QStringLiteral("Maelezo"), description);
        if (QLabel* value = rowValue(row, QStringLiteral("Maelezo"))) {
            value->setWordWrap(true);
        }
        layout->addWidget(row);
    }
    m_kindLayout->addWidget(card);
}

void ProductDetailPage::refreshBottomBar()
{
    const bool shown = kind() == Kind::Goods && m_rights.addStock;
    m_bottom->setVisible(shown);
    // Taking stock out needs something to take, so the button disappears at 0 or below while
    // adding stock stays possible. It depends on the same addStock right as the bar.
    m_loss->setVisible(shown && m_current.stock > 0);
}

QCoro::Task<> ProductDetailPage::confirmDelete()
{
    if (!m_rights.deleteProduct || !m_context.business) {
        co_return;
    }
    LifetimeGuard guard(this);
    // A copy, because refresh() may replace m_current while the dialog is open, and does so after
    // the deletion too. The id deleted and the name in the notice are thus the ones the user was
    // asked about.
    const Product product = m_current;
    MessageDialogSpec spec;
    spec.title = QStringLiteral("Futa Bidhaa");
    spec.titleColor = color::of(color::kRed);
    spec.text = QStringLiteral("Una uhakika unataka kufuta \"%1\"?").arg(product.name);
    spec.buttons = {{QStringLiteral("Ghairi"), QVariant(), ButtonVariant::Text},
        {QStringLiteral("Futa"), QVariant(true), ButtonVariant::Danger}};
    const RouteResult result = co_await showMessageDialog(this, spec);
    // The page may have been destroyed while the dialog was awaited, so the guard is tested before
    // any member is touched. Closing the dialog without a choice gives an empty result, and the
    // cancel button gives an empty QVariant, whose toBool() is false; both leave the product
    // alone.
    if (!guard || !result || !result->toBool()) {
        co_return;
    }
    m_context.business->deleteProductById(product.id);
    // When storage refuses the deletion the page stays open and no success notice appears.
    if (refusedByStorage(this, *m_context.business)) {
        co_return;
    }
    // The toast lives in the window's overlay and stays when the page closes.
    NotificationService::show(
        this, QStringLiteral("Bidhaa \"%1\" imefutwa").arg(product.name), NotificationType::error);
    // Last, since the page is going away: the notice above still needs it as its anchor.
    closeRoute(this);
}

void ProductDetailPage::openEdit()
{
    if (Navigator* nav = Navigator::of(this)) {
        // The route's result is ignored. Edits come back through the business state's changed
        // signal, which runs refresh(), so they show here however the edit page was closed.
        // Outside a navigator the click does nothing.
        launchDetached(
            nav->push(new EditProductPage(m_context, m_current)), [](const RouteResult&) {},
            QStringLiteral("ProductDetailPage edit"));
    }
}

void ProductDetailPage::openAddStock()
{
    if (Navigator* nav = Navigator::of(this)) {
        launchDetached(
            nav->push(new AddStockPage(m_context, m_current, std::nullopt)), [](const RouteResult&) {},
            QStringLiteral("ProductDetailPage add stock"));
    }
}

void ProductDetailPage::openStockLoss()
{
    launchDetached(
        showStockLossSheet(this, m_context, m_current), [] {}, QStringLiteral("ProductDetailPage loss"));
}

// Shared by the header chip and the switch in the dish card. Neither is updated here: both take
// their state from m_current at the next refresh(), which keeps them in agreement. Without a
// business the call has no effect.
void ProductDetailPage::setDishAvailable(bool available)
{
    if (m_context.business) {
        m_context.business->setAvailable(m_current, available);
        refusedByStorage(this, *m_context.business);
    }
}

} // namespace tendaro::inventory
