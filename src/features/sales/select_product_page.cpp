/*
 * Offers the shop's products in a searchable painted list and closes with the one picked. Typing
 * goes through setQuery() to refresh(), and a ledger change goes there directly; refresh() reloads
 * the catalogue, refills m_shown and resets the model. The model keeps a pointer to m_shown, the
 * delegate paints each row from the record found there, and choose() indexes the same list, so a
 * row number means the same product in all three. unavailable() decides both how a row looks and
 * whether a tap on it counts.
 */
#include "features/sales/select_product_page.h"

#include "core/state/business_state.h"
#include "core/theme/colors.h"
#include "core/theme/fonts.h"
#include "core/theme/theme.h"
#include "core/widgets/buttons.h"
#include "core/widgets/double_click_taps.h"
#include "core/widgets/navigator.h"
#include "core/widgets/surfaces.h"
#include "features/sales/pos_format.h"
#include "features/sales/product_picture.h"
#include "widgets/top_bar.h"

#include <QAbstractListModel>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>

namespace tendaro::sales {

namespace color = ui::color;

// The shown products; the rows are painted by CardDelegate from the records
// themselves, so a stock change needs a repaint, not a new list.
class ProductPickerModel : public QAbstractListModel
{
public:
    using QAbstractListModel::QAbstractListModel;

    // Only the pointer is kept, so the list must live as long as the model uses it. After a change
    // to the list this has to be called again, since the reset is what tells the view.
    void setProducts(const QList<std::shared_ptr<Product>>* products)
    {
        beginResetModel();
        m_products = products;
        endResetModel();
    }
    int rowCount(const QModelIndex& parent = {}) const override
    {
        // A valid parent has no children because the list is flat; before the first setProducts()
        // there are no rows.
        return parent.isValid() || !m_products ? 0 : static_cast<int>(m_products->size());
    }
    // Supplies just the name, as display and accessible text. The rest of a card reaches the
    // delegate through productAt().
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || !m_products || index.row() >= m_products->size()) {
            return {};
        }
        const Product& p = *m_products->at(index.row());
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
            return p.name;
        }
        return {};
    }
    // The raw pointer is valid only while the list still holds that record. A row out of range
    // gives null, which paint() skips.
    const Product* productAt(int row) const
    {
        return m_products && row >= 0 && row < m_products->size() ? m_products->at(row).get() : nullptr;
    }

private:
    const QList<std::shared_ptr<Product>>* m_products = nullptr;
};

namespace {

constexpr int kSide = 16;
// paint() takes half of this above and half below, so an 84-pixel row holds a card 74 pixels high
// and neighbouring cards stand 10 apart.
constexpr int kGap = 10;
constexpr int kCardPad = 12;
constexpr qreal kCardRadius = 14;

// Paints a row as a card straight from the Product, with no widget per row. It borrows the model
// and does not own it.
class CardDelegate : public QStyledItemDelegate
{
public:
    CardDelegate(const ProductPickerModel* model, QObject* parent)
        : QStyledItemDelegate(parent)
        , m_model(model)
    { }

    // The height is the same for all rows, as the list's uniform item sizes require.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        return QSize(option.rect.width(), SelectProductPage::kRowHeight);
    }

    // Works inward from both edges: the picture is placed from the left, price and badge from the
    // right, and name and detail line share what is left. Heights are measured from the card's
    // centre.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const Product* product = m_model->productAt(index.row());
        if (!product) {
            return;
        }
        const bool off = SelectProductPage::unavailable(*product);
        // The rows share one painter, so pen, brush and font are put back at the end. The early
        // return above comes before save(), which keeps the pair balanced.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRectF card = QRectF(option.rect).adjusted(kSide, kGap / 2.0, -kSide, -kGap / 2.0);
        painter->setPen(Qt::NoPen);
        // A card that cannot be chosen gets no shadow; it is drawn with an outline on a greyer
        // ground instead.
        if (!off) {
            // A light shadow under a white card.
            QColor shadow = color::of(color::kInk);
            shadow.setAlpha(14);
            painter->setBrush(shadow);
            painter->drawRoundedRect(card.translated(0, 2), kCardRadius, kCardRadius);
        }
        painter->setBrush(color::of(off ? color::kRootPageBackground : color::kWhite));
        painter->setPen(off ? QPen(color::of(color::kDivider), 1) : Qt::NoPen);
        painter->drawRoundedRect(card, kCardRadius, kCardRadius);

        const qreal pictureSide = SelectProductPage::kPicture;
        const QRectF picture(
            card.left() + kCardPad, card.center().y() - pictureSide / 2, pictureSide, pictureSide);
        QWidget* view = option.widget ? const_cast<QWidget*>(option.widget) : nullptr;
        paintProductPicture(*painter, picture, *product, view, 10);

        // Price (and badge) at the right; their width decides the name's room.
        const QFont priceFont = ui::styleFont(15, QFont::Bold);
        const QString price = fmtMoney(product->sellingPrice) + QStringLiteral(" TZS");
        const qreal priceWidth = QFontMetricsF(priceFont).horizontalAdvance(price);
        const qreal right = card.right() - kCardPad;
        const QColor ink = color::of(off ? color::kFaintInk : color::kInk);
        painter->setFont(priceFont);
        painter->setPen(ink);
        // Alone, the 22-pixel price box is centred, from 11 above the middle to 11 below. With a
        // badge it moves up to end 2 below the middle, and the badge fills 4 to 22 below.
        const qreal priceTop = off ? card.center().y() - 20 : card.center().y() - 11;
        painter->drawText(
            QRectF(right - priceWidth, priceTop, priceWidth, 22), Qt::AlignRight | Qt::AlignVCenter, price);
        if (off) {
            const QFont badgeFont = ui::styleFont(10, QFont::Bold);
            const QString word = QStringLiteral("IMEISHA");
            // The extra 12 pixels leave 6 on each side of the word.
            const qreal w = QFontMetricsF(badgeFont).horizontalAdvance(word) + 12;
            const QRectF badge(right - w, card.center().y() + 4, w, 18);
            painter->setPen(Qt::NoPen);
            painter->setBrush(color::of(color::kRed));
            painter->drawRoundedRect(badge, 6, 6);
            painter->setFont(badgeFont);
            painter->setPen(color::of(color::kWhite));
            painter->drawText(badge, Qt::AlignCenter, word);
        }

        const qreal textLeft = picture.right() + 12;
        // In a row 400 wide the card spans 16 to 384 and the picture 28 to 76, so text starts at
        // 88 and the price ends at 372. A price 90 wide leaves 372 - 90 - 12 - 88 = 182 for the
        // name. The floor of 10 keeps the width positive when the list is very narrow.
        const qreal textWidth = std::max<qreal>(right - priceWidth - 12 - textLeft, 10);
        const QFont nameFont = ui::styleFont(15, QFont::DemiBold);
        painter->setFont(nameFont);
        painter->setPen(ink);
        const QString name = QFontMetricsF(nameFont).elidedText(product->name, Qt::ElideRight, textWidth);
        painter->drawText(
            QRectF(textLeft, card.center().y() - 22, textWidth, 22), Qt::AlignLeft | Qt::AlignVCenter, name);
        const QFont lineFont = ui::styleFont(12, QFont::Normal);
        painter->setFont(lineFont);
        painter->setPen(color::of(color::kMutedInk));
        const QString line = QFontMetricsF(lineFont).elidedText(
            SelectProductPage::detailLine(*product), Qt::ElideRight, textWidth);
        painter->drawText(
            QRectF(textLeft, card.center().y() + 2, textWidth, 20), Qt::AlignLeft | Qt::AlignVCenter, line);
        painter->restore();
    }

private:
    const ProductPickerModel* m_model;
};

} // namespace

// Services can always be chosen. For a tracked good only the stock counts and `available` is
// ignored; since the test is for exactly 0, a stock of -2 can still be chosen. For an untracked
// good only `available` counts.
bool SelectProductPage::unavailable(const Product& product)
{
    if (product.isService()) {
        return false;
    }
    return product.trackStock ? product.stock == 0 : !product.available;
}

// The service test comes first, so a service never shows a stock count. A tracked good that has
// run out reads "0 PCS • Vinywaji", while an untracked one has no count and shows a word for its
// state.
QString SelectProductPage::detailLine(const Product& product)
{
    const QString dot = QStringLiteral(" • ");
    if (product.isService()) {
        return QStringLiteral("Huduma • ") + product.category;
    }
    if (!product.trackStock) {
        return (product.available ? QStringLiteral("Ipo") : QStringLiteral("Imeisha")) + dot
            + product.category;
    }
    return QString::number(product.stock) + QLatin1Char(' ') + product.unit + dot + product.category;
}

SelectProductPage::SelectProductPage(const ScreenContext& context, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("selectProductPage"));
    ui::fillBackground(this, color::kPageBackground);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new ui::TopBar(QString(), true, this);
    m_search = new QLineEdit(bar);
    m_search->setObjectName(QStringLiteral("productSearch"));
    m_search->setPlaceholderText(QStringLiteral("Tafuta bidhaa au huduma..."));
    m_search->setFrame(false);
    m_search->setFont(ui::styleFont(16, QFont::Normal));
    m_search->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
    bar->setTitleWidget(m_search);
    m_clear = new ui::IconButton(QStringLiteral("close"), color::of(color::kMutedInk), 20, bar);
    m_clear->setObjectName(QStringLiteral("productSearchClear"));
    m_clear->setFixedSize(36, 36);
    // Hidden to match the empty query; setQuery() shows it once there is text.
    m_clear->hide();
    bar->addAction(m_clear);
    column->addWidget(bar);
    connect(m_search, &QLineEdit::textChanged, this, &SelectProductPage::setQuery);
    connect(m_clear, &QAbstractButton::clicked, this, [this] {
        // Clearing emits textChanged, so setQuery() empties the query, hides this button and
        // restores the full list. The focus is then put back in the field for further typing.
        m_search->clear();
        m_search->setFocus();
    });

    m_stack = new QStackedWidget(this);
    m_model = new ProductPickerModel(this);
    m_list = new QListView(m_stack);
    m_list->setObjectName(QStringLiteral("productList"));
    m_list->setFrameShape(QFrame::NoFrame);
    // Lets the view measure one row and use that size for the rest, which keeps a long list cheap
    // to lay out.
    m_list->setUniformItemSizes(true);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    // Tapping a row, even a greyed one, leaves the keyboard focus in the search field.
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setMouseTracking(true);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    m_list->setModel(m_model);
    // The view does not take ownership of a delegate, so the list is passed as its parent to
    // delete it.
    m_list->setItemDelegate(new CardDelegate(m_model, m_list));
    // Mouse events of a list view arrive at its viewport, so the helper is attached there and not
    // to the list.
    ui::countDoubleClicksAsTaps(m_list->viewport());
    // Greyed rows report clicks as well; choose() turns them away.
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex& index) { choose(index.row()); });

    m_empty = new QWidget(m_stack);
    auto* emptyColumn = new QVBoxLayout(m_empty);
    emptyColumn->setContentsMargins(32, 32, 32, 32);
    emptyColumn->addStretch(1);
    auto* icon = new QLabel(m_empty);
    icon->setPixmap(ui::iconPixmap(QStringLiteral("search_off"), 72, color::of(color::kFaintInk)));
    icon->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(icon);
    m_emptyText = new QLabel(m_empty);
    // The text can contain what the seller typed, so something like "<b>" must show as typed and
    // not act as markup.
    m_emptyText->setTextFormat(Qt::PlainText);
    m_emptyText->setObjectName(QStringLiteral("productEmptyText"));
    m_emptyText->setAlignment(Qt::AlignCenter);
    m_emptyText->setWordWrap(true);
    m_emptyText->setFont(ui::styleFont(15, QFont::Normal));
    m_emptyText->setStyleSheet(
        QStringLiteral("QLabel { color: %1; }").arg(color::of(color::kMutedInk).name()));
    emptyColumn->addWidget(m_emptyText);
    // One part of stretch above and two below place the message a third of the way down the free
    // space.
    emptyColumn->addStretch(2);

    m_stack->addWidget(m_list);
    m_stack->addWidget(m_empty);
    column->addWidget(m_stack, 1);

    if (m_context.business) {
        connect(m_context.business, &BusinessState::changed, this, &SelectProductPage::refresh);
    }
    refresh();
}

SelectProductPage::~SelectProductPage() = default;

// Focuses the search field on the first show only, so a later show does not move the focus. The
// page is the timer's context object, so the call is dropped if the page goes first.
void SelectProductPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_focusedOnce) {
        m_focusedOnce = true;
        QTimer::singleShot(0, this, [this] { m_search->setFocus(Qt::OtherFocusReason); });
    }
}

void SelectProductPage::setQuery(const QString& text)
{
    m_query = text;
    m_clear->setVisible(!m_query.isEmpty());
    refresh();
}

void SelectProductPage::refresh()
{
    // The reload must come before byName(), which filters what the catalogue holds.
    m_catalogue.reload(m_context.business);
    m_shown = m_catalogue.byName(m_query);
    // Always a reset: a sale changes stock in the records themselves.
    m_model->setProducts(&m_shown);
    if (m_shown.isEmpty()) {
        // An empty query means there are no products to list; otherwise the message quotes the
        // search that found nothing.
        m_emptyText->setText(m_query.isEmpty()
                ? QStringLiteral("Hakuna bidhaa bado")
                : QStringLiteral("Hakuna bidhaa inayolingana na \"%1\"").arg(m_query));
        m_stack->setCurrentWidget(m_empty);
    } else {
        m_stack->setCurrentWidget(m_list);
    }
}

bool SelectProductPage::showsEmptyState() const
{
    return m_stack->currentWidget() == m_empty;
}

// Although const, this moves the list. The scroll has to come first because visualRect() depends
// on the scroll position; a row that does not exist gives an empty rectangle.
QRect SelectProductPage::rowRect(int row) const
{
    const QModelIndex index = m_model->index(row);
    m_list->scrollTo(index);
    return m_list->visualRect(index);
}

void SelectProductPage::choose(int row)
{
    // The range is tested before the record is read. Availability is judged on the record as it is
    // now, not as it was when the row was painted.
    if (row < 0 || row >= m_shown.size() || unavailable(*m_shown.at(row))) {
        return;
    }
    // The variant holds the shared pointer, not a copy of the product, so the receiver must ask
    // for std::shared_ptr<Product>.
    ui::closeRoute(this, QVariant::fromValue(m_shown.at(row)));
}

} // namespace tendaro::sales
