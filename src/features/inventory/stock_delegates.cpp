/*
 * Draws the stock list in two forms: cards for the phone, and table rows with a heading row of
 * their own for the desktop. Both delegates take a product and its state from the model row, try
 * its picture first and fall back to an icon or an initials tile. The phone card also handles
 * taps, using the same label rectangle it painted. The table view tracks the hovered row, which
 * its delegate reads back while painting, and on each resize shares its width out among the
 * columns and announces it. The heading row gets its columns and widths from outside, matches them
 * by position, and reports clicks through a callback without changing its own sort state.
 */
#include "features/inventory/stock_delegates.h"

#include "core/theme/colors.h"
#include "core/widgets/fitted_text.h"
#include "core/widgets/icon_view.h"
#include "widgets/image_cache.h"
#include "widgets/initials_tile.h"
#include "widgets/product_image.h"

#include <QApplication>
#include <QFileInfo>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace tendaro::inventory {

using namespace tendaro::ui;

namespace {

// Phone card geometry.
constexpr int kCardMarginX = 16;
// Lies inside the row's own height, so two rows that follow each other show 5 + 5 = 10 pixels
// between their cards, besides any spacing the view adds.
constexpr int kCardMarginY = 5;
constexpr int kCardPadding = 12;
constexpr int kCardRadius = 14;
// The phone card's line heights are used twice, to add up the row height in sizeHint and to step
// down the card in paint. The gaps between the lines are plain numbers in both places and have to
// be changed together.
constexpr int kNameLine = 20;
constexpr int kDetailLine = 17;
constexpr int kBadgeLine = 20;
constexpr int kBuyingLine = 16;
constexpr int kLabelHeight = 20;
// Shared by the phone labels, the sold badge and the desktop state pill. Each of them adds it
// twice, once per side, when it works out its width.
constexpr int kLabelPadX = 8;
// Between the stock amount and its state label.
constexpr int kLabelGap = 8;
constexpr int kSwapIcon = 13;
// Desktop cell geometry.
constexpr int kCellPadX = 16;
constexpr int kBarWidth = 96;
constexpr int kBarHeight = 4;
constexpr int kHeadHeight = 44;
constexpr int kHeadArrow = 14;

QFont fontOf(const QFont& base, qreal pixelSize, QFont::Weight weight)
{
    QFont f = base;
    f.setPixelSize(qRound(pixelSize));
    f.setWeight(weight);
    return f;
}

// Alpha runs from 0 to 255, so the tints of 28 to 40 used here leave roughly 11 to 16 percent of
// the colour over the background.
QColor tinted(const QColor& c, int alpha)
{
    QColor t = c;
    t.setAlpha(alpha);
    return t;
}

// Built on the application font and not on the option's, so that labelRect, which gets no option,
// measures with the same font paint draws with.
QFont labelFont()
{
    return fontOf(QApplication::font(), 10.5, QFont::Bold);
}

// Half the height as radius makes the ends full half circles. The painter is left without a pen,
// so a caller has to set one before it draws text on the pill.
void drawPill(QPainter& p, const QRectF& rect, const QColor& fill)
{
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(rect, rect.height() / 2, rect.height() / 2);
}

} // namespace

bool paintProductPicture(QPainter& painter, const QRectF& box, const Product& product, QWidget* view)
{
    const QString ref = product.imagePath.value_or(QString());
    if (ref.isEmpty()) {
        return false;
    }
    QImage image;
    if (ProductImage::isNetworkImage(ref)) {
        image = ImageCache::instance().cached(ref);
        if (image.isNull()) {
            // The picture may arrive after the view is gone. The QPointer turns null when the
            // widget is destroyed, so the callback then does nothing. A failed fetch gives a null
            // image and asks for no repaint. With a null `view` the callback has nothing to
            // update.
            QPointer<QWidget> target(view);
            ImageCache::instance().fetch(ref, view, [target](const QImage& fetched) {
                if (target && !fetched.isNull()) {
                    target->update();
                }
            });
            return false;
        }
    } else if (QFileInfo::exists(ref)) {
        image = ImageCache::instance().file(ref);
    }
    if (image.isNull()) {
        return false;
    }
    // The rounded clip would otherwise stay on the painter and cut off the texts the delegates
    // draw after the picture.
    painter.save();
    QPainterPath clip;
    clip.addRoundedRect(box, 10, 10);
    painter.setClipPath(clip);
    drawImageCovering(painter, image, box);
    painter.restore();
    return true;
}

// ---- the phone row ------------------------------------------------------------------

PhoneRowDelegate::PhoneRowDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{ }

// The state label's place in the card's top right corner, used by paint to draw it and by
// editorEvent to test a tap, so the two cannot drift apart. Dishes get 13 + 3 pixels more for the
// swap icon.
QRect PhoneRowDelegate::labelRect(const QRect& rowRect, const StockListModel::Row& row)
{
    const QRect card = rowRect.adjusted(kCardMarginX, kCardMarginY, -kCardMarginX, -kCardMarginY);
    const QFontMetrics fm(labelFont());
    int width = fm.horizontalAdvance(phoneStateLabel(row.state)) + 2 * kLabelPadX;
    if (row.product->isDish()) {
        width += kSwapIcon + 3;
    }
    // QRect::right() is the last pixel inside, hence the + 1. With card.right() at 383 and a label
    // 60 wide, the left edge is 383 - 12 - 60 + 1 = 312 and the last pixel 371, exactly 12 short
    // of the card's.
    return QRect(card.right() - kCardPadding - width + 1, card.top() + kCardPadding, width, kLabelHeight);
}

// Adds up the text lines the model's options turn on: 20 + 4 + 17 = 41, plus 26 for the sold badge
// and 20 for the buying price, so 87 with both. The picture tile sets the minimum. Padding and
// margins add 24 + 10, which makes a row with both extras at least 121 high. With another kind of
// model the extras are left out, and paint draws nothing.
QSize PhoneRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* model = qobject_cast<const StockListModel*>(index.model());
    int text = kNameLine + 4 + kDetailLine;
    if (model && model->options().fastMoving) {
        text += 6 + kBadgeLine;
    }
    if (model && model->options().buyingPrice) {
        text += 4 + kBuyingLine;
    }
    const int inner = std::max(text, kTile);
    return QSize(option.rect.width(), inner + 2 * kCardPadding + 2 * kCardMarginY);
}

void PhoneRowDelegate::paint(
    QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* model = qobject_cast<const StockListModel*>(index.model());
    if (!model) {
        return;
    }
    const StockListModel::Row& row = model->rowAt(index.row());
    const Product& product = *row.product;
    const QColor stateColor = phoneStateColor(row.state);
    QPainter& p = *painter;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);

    const QRect card = option.rect.adjusted(kCardMarginX, kCardMarginY, -kCardMarginX, -kCardMarginY);
    p.setPen(QPen(color::of(color::kDivider), 1));
    p.setBrush(color::of(color::kWhite));
    // The half pixel inset puts the middle of the 1 pixel border on pixel centres; with
    // antialiasing on, it would otherwise blur over two pixels.
    p.drawRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), kCardRadius, kCardRadius);

    // The picture or the state icon on a light tint.
    const QRectF tile(card.left() + kCardPadding, card.center().y() - kTile / 2.0, kTile, kTile);
    // The option holds a const widget, while asking for a repaint once a picture has arrived needs
    // a non-const one.
    if (!paintProductPicture(
            p, tile, product, option.widget ? const_cast<QWidget*>(option.widget) : nullptr)) {
        p.setPen(Qt::NoPen);
        p.setBrush(tinted(stateColor, 28));
        p.drawRoundedRect(tile, 12, 12);
        paintIcon(p, tile, phoneRowIcon(product), 26, stateColor);
    }

    // The state label and the price on the right.
    const QRect label = labelRect(option.rect, row);
    drawPill(p, label, tinted(stateColor, 30));
    p.setFont(labelFont());
    p.setPen(stateColor);
    // Drawing starts inside the padding. For a dish the icon takes the first 13 pixels and the
    // text begins 3 after it, which uses up the extra width labelRect reserved.
    QRect labelText = label.adjusted(kLabelPadX, 0, -kLabelPadX, 0);
    if (product.isDish()) {
        paintIcon(p, QRectF(labelText.left(), label.top(), kSwapIcon, label.height()),
            QStringLiteral("swap_horiz"), kSwapIcon, stateColor);
        labelText.setLeft(labelText.left() + kSwapIcon + 3);
    }
    p.drawText(labelText, Qt::AlignCenter, phoneStateLabel(row.state));

    const QFont priceFont = fontOf(option.font, 13.5, QFont::Bold);
    const QString price = moneyText(product.sellingPrice) + QStringLiteral(" TZS");
    // At most half the card's inner width, cut at its end beyond that.
    const int priceRoom = (card.width() - 2 * kCardPadding - kTile) / 2;
    const int priceWidth = std::min(QFontMetrics(priceFont).horizontalAdvance(price), priceRoom);
    const QRect priceRect(card.right() - kCardPadding - priceWidth + 1, label.bottom() + 6, priceWidth, 20);
    p.setFont(priceFont);
    p.setPen(color::of(color::kNavy));
    drawFittedText(p, priceRect, Qt::AlignRight | Qt::AlignVCenter, price);

    // The texts between.
    const int left = static_cast<int>(tile.right()) + kCardPadding;
    // The texts end 8 pixels before whichever reaches further left, the label or the price, so
    // neither the name nor the detail line runs under them.
    const int right = std::min(label.left(), priceRect.left()) - 8;
    // On a very narrow card the difference can reach zero or less; the floor of 10 keeps the
    // rectangles and the eliding width positive.
    const int width = std::max(10, right - left);
    int y = card.top() + kCardPadding;
    const QFont nameFont = fontOf(option.font, 15, QFont::Bold);
    p.setFont(nameFont);
    p.setPen(color::of(color::kInk));
    p.drawText(QRect(left, y, width, kNameLine), Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(nameFont).elidedText(product.name, Qt::ElideRight, width));
    y += kNameLine + 4;
    const QFont smallFont = fontOf(option.font, 12.5, QFont::Normal);
    p.setFont(smallFont);
    p.setPen(color::of(color::kMutedInk));
    p.drawText(QRect(left, y, width, kDetailLine), Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(smallFont).elidedText(phoneDetailLine(product), Qt::ElideRight, width));
    y += kDetailLine;
    // From here on y moves by the same amounts sizeHint added, 6 + 20 for the badge and 4 + 16 for
    // the buying price. A changed step in only one of them makes the texts leave the card or
    // leaves a gap in it.
    if (model->options().fastMoving) {
        y += 6;
        const QFont badgeFont = fontOf(option.font, 11.5, QFont::DemiBold);
        const QString text = soldBadgeText(row.count);
        // The badge is as wide as its text plus a 14 pixel icon, 4 pixels between them and the
        // padding on both sides. The text below starts at the padding + 18, which is that icon and
        // its gap.
        const int w = QFontMetrics(badgeFont).horizontalAdvance(text) + 14 + 4 + 2 * kLabelPadX;
        const QRect badge(left, y, w, kBadgeLine);
        drawPill(p, badge, tinted(color::of(color::kAmber), 40));
        paintIcon(p, QRectF(badge.left() + kLabelPadX, badge.top(), 14, badge.height()),
            QStringLiteral("bolt"), 14, color::of(color::kDarkAmber));
        p.setFont(badgeFont);
        p.setPen(color::of(color::kDarkAmber));
        p.drawText(
            badge.adjusted(kLabelPadX + 18, 0, -kLabelPadX, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
        y += kBadgeLine;
    }
    if (model->options().buyingPrice) {
        y += 4;
        p.setFont(fontOf(option.font, 12, QFont::Normal));
        p.setPen(color::of(color::kFaintInk));
        drawFittedText(p, QRect(left, y, width, kBuyingLine), Qt::AlignLeft | Qt::AlignVCenter,
            QStringLiteral("Kununua: ") + moneyText(product.buyingPrice) + QStringLiteral(" TZS"));
    }
    p.restore();
}

// Acts on the release of the left button only. A tap on a dish's state label calls onToggleDish, a
// tap anywhere else in the row, its margins included, calls onOpen. Returning true marks the event
// as handled; other buttons and other models give false.
bool PhoneRowDelegate::editorEvent(
    QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (event->type() != QEvent::MouseButtonRelease) {
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    }
    const auto* list = qobject_cast<const StockListModel*>(model);
    // The cast relies on the type check above: a MouseButtonRelease is delivered as a QMouseEvent.
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (!list || mouse->button() != Qt::LeftButton || !index.isValid()) {
        return false;
    }
    const StockListModel::Row& row = list->rowAt(index.row());
    const QPoint pos = mouse->position().toPoint();
    if (row.product->isDish() && labelRect(option.rect, row).contains(pos)) {
        if (onToggleDish) {
            onToggleDish(row.product);
        }
        // Returned even when no toggle callback is set, so a tap on a dish's label never opens the
        // product as well.
        return true;
    }
    if (onOpen) {
        onOpen(row.product);
    }
    return true;
}

// ---- the desktop table ---------------------------------------------------------------

std::vector<int> stockColumnWidths(int width, const std::vector<StockColumn>& columns)
{
    // Shares the width among the columns by their stretch, after setting the arrow column's fixed
    // width aside. The result has one width per column, in the same order. When the width is
    // smaller than the arrow's, the shared part is 0 and the other columns get nothing.
    std::vector<int> widths(columns.size(), 0);
    int stretchTotal = 0;
    for (StockColumn c : columns) {
        stretchTotal += StockTableModel::stretchOf(c);
    }
    const int shared = std::max(0, width - StockTableModel::kArrowWidth);
    int used = 0;
    int lastStretch = -1;
    for (size_t i = 0; i < columns.size(); ++i) {
        if (columns[i] == StockColumn::arrow) {
            widths[i] = StockTableModel::kArrowWidth;
            continue;
        }
        // Integer division rounds down, so the parts can add up to less than the whole. Three
        // columns of equal stretch over 100 pixels get 33 each, 99 in all.
        widths[i] = stretchTotal > 0 ? shared * StockTableModel::stretchOf(columns[i]) / stretchTotal : 0;
        used += widths[i];
        lastStretch = static_cast<int>(i);
    }
    if (lastStretch >= 0) {
        // The last column that is not the arrow takes what is left, 33 + 1 = 34 in that example,
        // so these columns together fill `shared` exactly. If every stretch is 0, it gets all of
        // it.
        widths[static_cast<size_t>(lastStretch)] += shared - used; // the rounding rest
    }
    return widths;
}

StockTableView::StockTableView(QWidget* parent)
    : QTableView(parent)
{
    setMouseTracking(true);
    // Without tracking, Qt sends move events only while a button is held down, and the hovered row
    // would not follow the pointer.
    viewport()->setMouseTracking(true);
    horizontalHeader()->hide();
    verticalHeader()->hide();
    // Fixed sections keep each row at the delegate's kRowHeight; neither the contents nor the user
    // can change it.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(TableRowDelegate::kRowHeight);
    setShowGrid(false);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::NoFocus);
    // fitColumns shares out the viewport's width among the columns, so there is nothing to scroll
    // to sideways.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setFrameShape(QFrame::NoFrame);
    setWordWrap(false);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QTableView { background: transparent; }"));
}

// Sets the widths for the columns the model has now and then emits widthChanged with the
// viewport's width, so a listener can line up with the columns already set. Without a
// StockTableModel it returns early and sends no signal.
void StockTableView::fitColumns()
{
    const auto* m = qobject_cast<const StockTableModel*>(model());
    if (!m) {
        return;
    }
    const std::vector<int> widths = stockColumnWidths(viewport()->width(), m->columns());
    for (size_t i = 0; i < widths.size(); ++i) {
        setColumnWidth(static_cast<int>(i), widths[i]);
    }
    emit widthChanged(viewport()->width());
}

void StockTableView::resizeEvent(QResizeEvent* event)
{
    QTableView::resizeEvent(event);
    // Comes after the base class has handled the event, and measures the viewport rather than the
    // view, because a vertical scroll bar takes its room from the viewport.
    fitColumns();
}

// Keeps m_hovered in step with the pointer and hands every event on to the base class, so normal
// handling goes on. rowAt gives -1 below the last row, the same value as when the pointer leaves.
// Other events keep the row as it is.
bool StockTableView::viewportEvent(QEvent* event)
{
    int hovered = m_hovered;
    if (event->type() == QEvent::MouseMove || event->type() == QEvent::HoverMove) {
        const QPoint pos = event->type() == QEvent::MouseMove
            ? static_cast<QMouseEvent*>(event)->position().toPoint()
            : static_cast<QHoverEvent*>(event)->position().toPoint();
        hovered = rowAt(pos.y());
    } else if (event->type() == QEvent::Leave || event->type() == QEvent::HoverLeave) {
        hovered = -1;
    }
    if (hovered != m_hovered) {
        m_hovered = hovered;
        // The row left behind and the one entered both change their look, so the whole viewport is
        // redrawn, and only when the row really changed.
        viewport()->update();
    }
    return QTableView::viewportEvent(event);
}

TableRowDelegate::TableRowDelegate(StockTableView* view)
    : QStyledItemDelegate(view)
    , m_view(view)
{ }

QSize TableRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    return QSize(option.rect.width(), kRowHeight);
}

// Called once per cell. Each cell compares its own row with the view's hovered row and draws its
// own piece of background and bottom line; side by side the pieces look like one row.
void TableRowDelegate::paint(
    QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* model = qobject_cast<const StockTableModel*>(index.model());
    if (!model) {
        return;
    }
    const StockTableModel::Row& row = model->rowAt(index.row());
    const Product& product = *row.product;
    const bool hovered = m_view && m_view->hoveredRow() == index.row();
    QPainter& p = *painter;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRect r = option.rect;
    if (hovered) {
        p.fillRect(r, color::of(color::kNavyTint).lighter(103));
    }
    p.setPen(QPen(color::of(color::kDivider), 1));
    p.drawLine(r.bottomLeft(), r.bottomRight());

    const QRect cell = r.adjusted(kCellPadX, 0, -kCellPadX, 0);
    const QFont body = fontOf(option.font, 13.5, QFont::Normal);
    const QFont strong = fontOf(option.font, 13.5, QFont::DemiBold);
    switch (model->columnAt(index.column())) {
    case StockColumn::product: {
        const QRectF box(cell.left(), r.center().y() - kPicture / 2.0 + 1, kPicture, kPicture);
        // The viewport is the widget that shows the cells, so it is the one to repaint when a
        // picture comes in.
        if (!paintProductPicture(p, box, product, m_view ? m_view->viewport() : nullptr)) {
            InitialsTile::paint(p, box,
                InitialsTile::Spec{
                    .name = product.name, .isService = product.isService(), .size = kPicture, .radius = 10});
        }
        const int left = static_cast<int>(box.right()) + 12;
        const int width = std::max(10, cell.right() - left);
        const QFont nameFont = fontOf(option.font, 14, QFont::DemiBold);
        p.setFont(nameFont);
        p.setPen(color::of(color::kInk));
        // The two lines sit around the row's middle: the name ends just above it and the subtitle
        // starts 2 pixels below.
        p.drawText(QRect(left, r.center().y() - 19, width, 20), Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetrics(nameFont).elidedText(product.name, Qt::ElideRight, width));
        const QFont sub = fontOf(option.font, 12, row.count ? QFont::DemiBold : QFont::Normal);
        p.setFont(sub);
        p.setPen(row.count ? color::of(color::kDarkAmber) : color::of(color::kFaintInk));
        p.drawText(QRect(left, r.center().y() + 2, width, 18), Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetrics(sub).elidedText(desktopSubtitle(product, row.count), Qt::ElideRight, width));
        break;
    }
    case StockColumn::category:
        p.setFont(body);
        p.setPen(color::of(color::kMutedInk));
        p.drawText(cell, Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetrics(body).elidedText(product.category, Qt::ElideRight, cell.width()));
        break;
    case StockColumn::price:
    case StockColumn::buyingPrice:
    case StockColumn::value: {
        const StockColumn c = model->columnAt(index.column());
        p.setFont(c == StockColumn::buyingPrice ? body : strong);
        p.setPen(c == StockColumn::buyingPrice ? color::of(color::kMutedInk) : color::of(color::kInk));
        // The text comes ready from the model's data for this cell, so these three columns differ
        // here only in font and colour.
        drawFittedText(p, cell, Qt::AlignRight | Qt::AlignVCenter, index.data().toString());
        break;
    }
    case StockColumn::stock: {
        const QColor stateColor = desktopStateColor(row.state);
        const QString amount = desktopStockText(product);
        p.setFont(strong);
        p.setPen(color::of(color::kInk));
        const std::optional<double> fill = stockBarFill(product);
        // With a bar, the text starts 16 above the middle and the bar 26 below that, so the block
        // runs from 16 above to 14 below. Without one, the 20 pixel line is centred alone.
        const int textTop = fill ? r.center().y() - 16 : r.center().y() - 10;
        const QFont lf = fontOf(option.font, 11, QFont::DemiBold);
        const QFontMetrics lm(lf);
        const QString label = desktopStateLabel(row.state);
        // Both stay inside the cell and the amount comes first: the label
        // gives way to its short word, then down to that word's first
        // letters and "…", which still tell the two amber states apart
        // ("Kui…", "Kuh…"), before the amount is cut.
        const QString brief = desktopStateShortLabel(row.state);
        const QString least = brief.size() > 3 ? brief.left(3) + QChar(0x2026) : brief;
        // What remains for the two texts after the gap and the pill's padding: a cell of 160
        // leaves 160 - 8 - 16 = 136. If the label needs at least 28, the amount may use up to 108.
        // An amount 50 wide then leaves 86, enough for a full label of 70; one of 90 leaves 46,
        // and the short word is fitted into that.
        const int room = std::max(0, cell.width() - kLabelGap - 2 * kLabelPadX);
        // The full label can be narrower than the cut short word, so the smaller of the two is
        // reserved and the amount gives up no more than needed.
        const int labelAtLeast = std::min(lm.horizontalAdvance(label), lm.horizontalAdvance(least));
        const QString shown = fittedText(QFontMetrics(strong), amount, std::max(0, room - labelAtLeast));
        const int amountWidth = QFontMetrics(strong).horizontalAdvance(shown);
        p.drawText(QRect(cell.left(), textTop, amountWidth + 1, 20), Qt::AlignLeft | Qt::AlignVCenter, shown);
        const int labelRoom = std::max(0, room - amountWidth);
        const QString labelShown
            = lm.horizontalAdvance(label) <= labelRoom ? label : fittedText(lm, brief, labelRoom);
        const QRect pill(cell.left() + amountWidth + kLabelGap, textTop + 1,
            lm.horizontalAdvance(labelShown) + 2 * kLabelPadX, 18);
        drawPill(p, pill, tinted(stateColor, 32));
        p.setFont(lf);
        p.setPen(row.state == StockState::service ? color::of(color::kMutedInk) : stateColor.darker(115));
        p.drawText(pill, Qt::AlignCenter, labelShown);
        if (fill) {
            const int barWidth = std::min(kBarWidth, cell.width());
            const QRectF track(cell.left(), textTop + 26, barWidth, kBarHeight);
            p.setPen(Qt::NoPen);
            p.setBrush(color::of(color::kDivider));
            p.drawRoundedRect(track, 2, 2);
            // At 0 only the grey track shows. The fill is a fraction of the track: 0.25 of a 96
            // pixel track is 24 pixels. It is not limited here, so stockBarFill has to stay within
            // 0 and 1.
            if (*fill > 0) {
                p.setBrush(stateColor);
                p.drawRoundedRect(QRectF(track.left(), track.top(), track.width() * *fill, kBarHeight), 2, 2);
            }
        }
        break;
    }
    case StockColumn::arrow:
        // Uses the whole cell and not the padded one, as the arrow column is a fixed narrow width
        // and the icon needs 20 pixels of it.
        paintIcon(p, QRectF(r), QStringLiteral("chevron_right"), 20,
            hovered ? color::of(color::kNavy) : color::of(color::kFieldBorder));
        break;
    }
    p.restore();
}

// ---- the heading row ------------------------------------------------------------------

StockTableHead::StockTableHead(QWidget* parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
}

QString StockTableHead::labelOf(StockColumn column)
{
    switch (column) {
    case StockColumn::product:
        return QStringLiteral("BIDHAA");
    case StockColumn::category:
        return QStringLiteral("KUNDI");
    case StockColumn::price:
        return QStringLiteral("BEI YA KUUZA");
    case StockColumn::buyingPrice:
        return QStringLiteral("BEI YA KUNUNUA");
    case StockColumn::stock:
        return QStringLiteral("STOCK");
    case StockColumn::value:
        return QStringLiteral("THAMANI");
    case StockColumn::arrow:
        return {};
    }
    return {};
}

// The sort a click on this heading asks for. Columns without one get no arrow in headingLayout and
// paintEvent, and clicks on them do nothing.
std::optional<StockSort> StockTableHead::sortOf(StockColumn column)
{
    switch (column) {
    case StockColumn::product:
        return StockSort::name;
    case StockColumn::price:
        return StockSort::price;
    case StockColumn::stock:
        return StockSort::stock;
    case StockColumn::value:
        return StockSort::value;
    case StockColumn::category:
    case StockColumn::buyingPrice:
    case StockColumn::arrow:
        return std::nullopt;
    }
    return std::nullopt;
}

// Replaces the columns but not their widths. As the two lists are paired by index, a change of
// columns also needs setColumnWidths with widths in the new order.
void StockTableHead::setState(std::vector<StockColumn> columns, StockSort sort, bool ascending)
{
    m_columns = std::move(columns);
    m_sort = sort;
    m_ascending = ascending;
    update();
}

void StockTableHead::setColumnWidths(std::vector<int> widths)
{
    m_widths = std::move(widths);
    update();
}

// Adds up the widths before the column to find its left edge, and stops at the shorter of the two
// lists. A column that is not there, or has no width yet, gives a null rectangle, which
// headingLayout sees as empty and no click falls into.
QRect StockTableHead::headingRect(StockColumn column) const
{
    int x = 0;
    for (size_t i = 0; i < m_columns.size() && i < m_widths.size(); ++i) {
        if (m_columns[i] == column) {
            return QRect(x, 0, m_widths[i], height());
        }
        x += m_widths[i];
    }
    return {};
}

QSize StockTableHead::sizeHint() const
{
    return QSize(400, kHeadHeight);
}

QFont StockTableHead::headingFont() const
{
    QFont f = fontOf(font(), 11, QFont::Bold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    return f;
}

// Works out the lines, the text rectangle and the arrow's place for one heading. A cell with no
// room inside its padding gives a layout without lines, which paintEvent skips.
StockTableHead::HeadingLayout StockTableHead::headingLayout(StockColumn column) const
{
    HeadingLayout out;
    const QRect cell = headingRect(column).adjusted(kCellPadX, 0, -kCellPadX, 0);
    if (cell.isEmpty()) {
        return out;
    }
    const QFontMetrics metrics(headingFont());
    const bool sorts = sortOf(column).has_value();
    // The arrow's 14 pixels and a gap of 4 come off the room before the label is measured, so a
    // sortable heading wraps earlier than a plain one of the same width.
    const int arrow = sorts ? kHeadArrow + 4 : 0;
    const int room = std::max(0, cell.width() - arrow);
    const QString label = labelOf(column);
    // One line when it fits; else broken at the spaces ("BEI YA" over
    // "KUUZA"), each line cut with "…" only when a word alone is too wide.
    if (metrics.horizontalAdvance(label) <= room) {
        out.lines << label;
    } else {
        QString line;
        for (const QString& word : label.split(QLatin1Char(' '))) {
            const QString longer = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
            // A word is added while the line is empty, while it still fits, or once a first line
            // is finished, so there are never more than two lines. With room for "BEI YA" only,
            // "BEI YA KUUZA" becomes "BEI YA" and "KUUZA". The second line takes all the remaining
            // words, however wide, and is cut below.
            if (line.isEmpty() || metrics.horizontalAdvance(longer) <= room || out.lines.size() == 1) {
                line = longer;
            } else {
                out.lines << line;
                line = word;
            }
        }
        out.lines << line;
        for (QString& l : out.lines) {
            l = metrics.elidedText(l, Qt::ElideRight, room);
        }
    }
    int textWidth = 0;
    for (const QString& l : out.lines) {
        textWidth = std::max(textWidth, metrics.horizontalAdvance(l));
    }
    const int textHeight = metrics.height() * static_cast<int>(out.lines.size());
    const bool right
        = column == StockColumn::price || column == StockColumn::buyingPrice || column == StockColumn::value;
    // Right-aligned headings end, arrow included, on the cell's last pixel. With cell.right() at
    // 183, a text 80 wide and 18 for the arrow, x is 184 - 80 - 18 = 86, the text ends at 165 and
    // the arrow covers 170 to 183.
    const int x = right ? cell.right() + 1 - textWidth - arrow : cell.left();
    out.text = QRect(x, (height() - textHeight) / 2, textWidth, textHeight);
    if (sorts) {
        out.arrow = QRect(out.text.right() + 5, 0, kHeadArrow, height());
    }
    out.right = right;
    return out;
}

void StockTableHead::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), color::of(color::kPageBackground));
    p.setPen(QPen(color::of(color::kDivider), 1));
    p.drawLine(rect().bottomLeft(), rect().bottomRight());
    p.drawLine(rect().topLeft(), rect().topRight());
    p.setFont(headingFont());
    for (StockColumn c : m_columns) {
        const HeadingLayout l = headingLayout(c);
        if (l.lines.isEmpty()) {
            continue;
        }
        const std::optional<StockSort> sort = sortOf(c);
        // A column that cannot sort is never active, and a sortable one only while its sort is the
        // current one; the others show the two-way arrow.
        const bool active = sort && *sort == m_sort;
        p.setPen(active ? color::of(color::kNavy) : color::of(color::kMutedInk));
        p.drawText(l.text.adjusted(0, 0, 1, 0), (l.right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter,
            l.lines.join(QLatin1Char('\n')));
        if (sort) {
            const QString icon = !active ? QStringLiteral("unfold_more")
                : m_ascending            ? QStringLiteral("arrow_upward")
                                         : QStringLiteral("arrow_downward");
            paintIcon(p, QRectF(l.arrow), icon, kHeadArrow,
                active ? color::of(color::kNavy) : color::of(color::kFaintInk));
        }
    }
}

// The whole heading cell reacts, padding included. Only the callback is called: the arrow and
// highlight change when setState brings the new sort, so choosing the direction is left to the
// receiver.
void StockTableHead::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        return;
    }
    const QPoint pos = event->position().toPoint();
    for (StockColumn c : m_columns) {
        if (headingRect(c).contains(pos)) {
            if (const std::optional<StockSort> sort = sortOf(c); sort && onSort) {
                onSort(*sort);
            }
            return;
        }
    }
}

} // namespace tendaro::inventory
