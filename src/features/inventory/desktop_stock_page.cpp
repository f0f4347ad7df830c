/*
 * Builds the stock screen and holds the user's choices (filter, search text, type, category, sort)
 * as members. Each control calls a setter that stores its choice and ends in refreshRows(), which
 * makes a query from all the choices together and passes the resulting rows to the model, the
 * head, the footer or the empty state. refresh() is the other way in: changes of the business or
 * auth state call it, and it rereads rights, totals and categories before the rows. The widgets
 * must all be built before the first refresh(), since it writes to them without null checks.
 */
#include "features/inventory/desktop_stock_page.h"

#include "core/state/auth_state.h"
#include "core/state/business_state.h"
#include "core/state/detached.h"
#include "core/theme/colors.h"
#include "core/theme/fonts.h"
#include "core/theme/metrics.h"
#include "core/theme/theme.h"
#include "core/widgets/buttons.h"
#include "core/widgets/double_click_taps.h"
#include "core/widgets/icon_view.h"
#include "core/widgets/labels.h"
#include "core/widgets/navigator.h"
#include "core/widgets/surfaces.h"
#include "features/inventory/add_product_page.h"
#include "features/inventory/add_service_page.h"
#include "features/inventory/bulk_import_page.h"
#include "features/inventory/stock_delegates.h"
#include "features/inventory/stock_rows.h"
#include "widgets/chips.h"
#include "widgets/empty_illustration.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace tendaro::inventory {

using namespace tendaro::ui;

namespace {

constexpr int kPagePadX = 28;
constexpr int kPagePadY = 22;
constexpr int kCardSpacing = 14;
constexpr int kStatCardHeight = 104;
constexpr int kEmptySize = 150;

// One entry of the add menu: an icon tile, a title and a line under it.
QWidgetAction* addEntry(
    QMenu* menu, const QString& key, const QString& icon, const QString& title, const QString& text)
{
    // The menu is the action's parent and owns it, because addAction() below does not take
    // ownership.
    auto* action = new QWidgetAction(menu);
    action->setText(title);
    // The key travels as the action's data; the menu's triggered handler passes it to add(), so it
    // has to be one of the kinds add() tells apart.
    action->setData(key);
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("addEntry"));
    // Without the hover attribute a plain widget is not repainted as the mouse enters and leaves,
    // and the :hover rule below would not show reliably.
    row->setAttribute(Qt::WA_Hover);
    row->setStyleSheet(QStringLiteral("#addEntry { background: transparent; border-radius: 8px; }"
                                      "#addEntry:hover { background: %1; }")
                           .arg(color::css(color::kNavyTint)));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 8, 16, 8);
    layout->setSpacing(12);
    auto* tile = new QLabel(row);
    tile->setFixedSize(36, 36);
    tile->setAlignment(Qt::AlignCenter);
    tile->setPixmap(iconPixmap(icon, 20, color::of(color::kNavy)));
    tile->setStyleSheet(
        QStringLiteral("background: %1; border-radius: 10px;").arg(color::css(color::kNavyTint)));
    layout->addWidget(tile);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    texts->addWidget(textLabel(title, 14, QFont::DemiBold, color::kInk, row));
    texts->addWidget(textLabel(text, 12, QFont::Normal, color::kMutedInk, row));
    layout->addLayout(texts, 1);
    // The row was made without a parent; from here the action owns it and deletes it.
    action->setDefaultWidget(row);
    menu->addAction(action);
    return action;
}

} // namespace

// ---- StatCard ---------------------------------------------------------------------

StatCard::StatCard(const QString& label, const QString& icon, const QColor& color, QWidget* parent)
    : QAbstractButton(parent)
    , m_icon(icon)
    , m_color(color)
{
    // The label is kept as the button's own text, which label() and paintEvent() read back; there
    // is no separate member for it.
    setText(label);
    setCursor(Qt::PointingHandCursor);
    // The cards share the width of their strip, while their height stays at the one sizeHint()
    // gives.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void StatCard::setValue(const QString& value)
{
    // refresh() sets the values again on each change of the data, so a repaint is asked for only
    // when the number is a different one.
    if (value != m_value) {
        m_value = value;
        update();
    }
}

void StatCard::setSelected(bool selected)
{
    if (selected != m_selected) {
        m_selected = selected;
        update();
    }
}

QSize StatCard::sizeHint() const
{
    return QSize(180, kStatCardHeight);
}

void StatCard::enterEvent(QEnterEvent* event)
{
    // The hover flag only affects the border of an unselected card, but paintEvent() is not called
    // for it unless asked, hence the update here and in leaveEvent().
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void StatCard::leaveEvent(QEvent* event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void StatCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The inset leaves room for the border: a pen 1.6 wide reaches 0.8 pixels outside the outline,
    // which still fits in the 1 pixel margin and is not cut off at the widget's edge.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    QColor fill = color::of(color::kWhite);
    if (m_selected) {
        fill = m_color;
        fill.setAlpha(22);
        // Mixes the card's colour over white by hand to get an opaque tint, so the page background
        // does not show through. Each channel becomes 1 - (1 - c) * a with a = 22/255: a channel
        // of 0 ends near 0.914, about 233 of 255, and a channel of 1 stays 1.
        fill = QColor::fromRgbF(1 - (1 - fill.redF()) * fill.alphaF(),
            1 - (1 - fill.greenF()) * fill.alphaF(), 1 - (1 - fill.blueF()) * fill.alphaF());
    }
    p.setBrush(fill);
    // Selection wins over hover: a selected card keeps its own colour and thicker border under the
    // mouse.
    QColor border = m_selected ? m_color : color::of(color::kDivider);
    if (!m_selected && m_hovered) {
        border = color::of(color::kFieldBorder);
    }
    p.setPen(QPen(border, m_selected ? 1.6 : 1));
    p.drawRoundedRect(box, radius::kCard, radius::kCard);

    const QRectF disc(box.left() + 16, box.top() + 16, 34, 34);
    QColor tint = m_color;
    tint.setAlpha(30);
    p.setPen(Qt::NoPen);
    p.setBrush(tint);
    p.drawRoundedRect(disc, 10, 10);
    paintIcon(p, disc, m_icon, 19, m_color);

    QFont valueFont = font();
    valueFont.setPixelSize(26);
    valueFont.setWeight(QFont::ExtraBold);
    p.setFont(valueFont);
    // Amber cards write their number in a darker amber, while the icon and tint keep m_color. The
    // test is for exact equality, so it works only for a card built with color::of(kAmber), as
    // buildCards() does.
    p.setPen(m_color == color::of(color::kAmber) ? color::of(color::kDarkAmber) : m_color);
    // The value starts 12 pixels right of the icon tile, 62 from the box's left edge. Taking 34 +
    // 44 = 78 off the width leaves 16 pixels free on the right, matching the left padding: a box
    // 178 wide gives a value area of 100.
    const QRectF valueRect(disc.right() + 12, box.top() + 10, box.width() - disc.width() - 44, 36);
    p.drawText(valueRect, Qt::AlignLeft | Qt::AlignVCenter, m_value);

    QFont labelFont = font();
    labelFont.setPixelSize(13);
    labelFont.setWeight(QFont::DemiBold);
    p.setFont(labelFont);
    p.setPen(color::of(m_selected ? color::kInk : color::kMutedInk));
    // The label is placed from the bottom edge, not below the tile. It is shortened to the same
    // width as its rectangle (box width less 32) and measured with labelFont, the font it is drawn
    // in.
    p.drawText(QRectF(box.left() + 16, box.bottom() - 38, box.width() - 32, 24),
        Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(labelFont).elidedText(text(), Qt::ElideRight, static_cast<int>(box.width()) - 32));
}

// ---- DesktopStockPage ---------------------------------------------------------------

DesktopStockPage::DesktopStockPage(const ScreenContext& context, InventoryFilter filter, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , m_filter(filter)
{
    setObjectName(QStringLiteral("desktopStockPage"));
    ui::fillBackground(this, color::kPageBackground);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kPagePadX, kPagePadY, kPagePadX, kPagePadY);
    layout->setSpacing(18);
    layout->addWidget(buildHeader());
    layout->addWidget(buildCards());
    layout->addWidget(buildTableCard(), 1);

    // Either state may be null; the page then still builds, and refresh() handles the missing
    // business by showing an empty list.
    if (m_context.business) {
        connect(m_context.business, &BusinessState::changed, this, &DesktopStockPage::refresh);
    }
    if (m_context.auth) {
        connect(m_context.auth, &AuthState::changed, this, &DesktopStockPage::refresh);
    }
    // Has to come last. It fills the widgets built above and also marks the card of the initial
    // filter, which the constructor stored without going through setFilter().
    refresh();
}

QWidget* DesktopStockPage::buildHeader()
{
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    m_back = new IconButton(QStringLiteral("arrow_back"), color::of(color::kNavy), 24, header);
    m_back->setObjectName(QStringLiteral("backButton"));
    m_back->setToolTip(QStringLiteral("Rudi"));
    // Hidden by default; only setBackVisible() shows it.
    m_back->hide();
    // The navigator is looked up at each click and not while building, so it is found from
    // wherever the page has been placed by then. With none around the page the click does nothing.
    connect(m_back, &QAbstractButton::clicked, this, [this] {
        if (Navigator* navigator = Navigator::of(this)) {
            navigator->maybePop();
        }
    });
    row->addWidget(m_back, 0, Qt::AlignVCenter);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(textLabel(QStringLiteral("Stock"), 26, QFont::ExtraBold, color::kNavy, header));
    m_subtitle = textLabel(QString(), 13.5, QFont::Normal, color::kMutedInk, header);
    m_subtitle->setObjectName(QStringLiteral("stockSubtitle"));
    titles->addWidget(m_subtitle);
    row->addLayout(titles, 1);

    // The trailing arrow says the button opens a menu.
    m_addButton
        = makeButton(QStringLiteral("Ongeza  ▾"), ButtonVariant::Filled, QStringLiteral("add"), header);
    m_addButton->setObjectName(QStringLiteral("addButton"));
    m_addButton->setToolTip(QStringLiteral("Ongeza"));
    m_addMenu = new QMenu(m_addButton);
    m_addMenu->setObjectName(QStringLiteral("addMenu"));
    m_addMenu->setToolTip(QStringLiteral("Ongeza"));
    addEntry(m_addMenu, QStringLiteral("bidhaa"), QStringLiteral("inventory_2"), QStringLiteral("Bidhaa"),
        QStringLiteral("Ina stock inayohesabika"));
    addEntry(m_addMenu, QStringLiteral("huduma"), QStringLiteral("handyman"), QStringLiteral("Huduma"),
        QStringLiteral("Haina stock"));
    addEntry(m_addMenu, QStringLiteral("csv"), QStringLiteral("upload_file"),
        QStringLiteral("Pakia Excel / CSV"), QStringLiteral("Bidhaa nyingi kwa mara moja"));
    // One handler serves the whole menu; the entries differ only in the key they carry as data.
    connect(m_addMenu, &QMenu::triggered, this, [this](QAction* action) { add(action->data().toString()); });
    m_addButton->setMenu(m_addMenu);
    row->addWidget(m_addButton, 0, Qt::AlignVCenter);
    return header;
}

void DesktopStockPage::setBackVisible(bool visible)
{
    m_back->setVisible(visible);
}

QWidget* DesktopStockPage::buildCards()
{
    struct Spec
    {
        InventoryFilter filter;
        QString icon;
        QRgb color;
    };
    // The order matters: card() and the selection loops index m_cards by the filter's numeric
    // value, so each entry must sit at the position of its enum value. A new filter needs its
    // entry here at the matching place, or those lookups reach the wrong card or run past the end.
    const Spec specs[] = {
        {InventoryFilter::available, QStringLiteral("inventory_2"), color::kNavy},
        {InventoryFilter::lowStock, QStringLiteral("warning_amber"), color::kAmber},
        {InventoryFilter::outOfStock, QStringLiteral("remove_shopping_cart"), color::kRed},
        {InventoryFilter::expiringSoon, QStringLiteral("hourglass_bottom"), color::kAmber},
        {InventoryFilter::fastMoving, QStringLiteral("local_fire_department"), color::kNavy},
    };
    auto* strip = new QWidget(this);
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kCardSpacing);
    for (const Spec& s : specs) {
        auto* card = new StatCard(cardLabel(s.filter), s.icon, color::of(s.color), strip);
        card->setObjectName(QStringLiteral("statCard%1").arg(static_cast<int>(s.filter)));
        // Copied so that the lambda keeps the value; s refers into the local array, which is gone
        // when the click comes.
        const InventoryFilter f = s.filter;
        connect(card, &QAbstractButton::clicked, this, [this, f] { setFilter(f); });
        row->addWidget(card, 1);
        m_cards.push_back(card);
    }
    // The fast-moving card never shows a number.
    m_cards.back()->setValue(QStringLiteral("🔥"));
    return strip;
}

QWidget* DesktopStockPage::buildTableCard()
{
    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("stockTableCard"));
    card->setStyleSheet(
        QStringLiteral("#stockTableCard { background: %1; border: 1px solid %2; border-radius: %3px; }")
            .arg(color::css(color::kWhite), color::css(color::kDivider))
            .arg(radius::kCard));
    auto* layout = new QVBoxLayout(card);
    // The 1 pixel margin keeps the toolbar, table and footer from painting over the card's own
    // border.
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);

    // Toolbar.
    auto* toolbar = new QWidget(card);
    auto* tools = new QHBoxLayout(toolbar);
    tools->setContentsMargins(16, 14, 16, 14);
    tools->setSpacing(12);
    m_searchField = new QLineEdit(toolbar);
    m_searchField->setObjectName(QStringLiteral("stockSearch"));
    m_searchField->setPlaceholderText(QStringLiteral("Tafuta kwa jina au barcode…"));
    m_searchField->addAction(icon(u"search", color::of(color::kFaintInk), 20), QLineEdit::LeadingPosition);
    m_searchField->setClearButtonEnabled(true);
    m_searchField->setMinimumHeight(40);
    m_searchField->setMaximumWidth(420);
    // Typing arrives in setSearchText(), which may write to this field in turn; its equality check
    // ends that loop.
    connect(m_searchField, &QLineEdit::textChanged, this, &DesktopStockPage::setSearchText);
    tools->addWidget(m_searchField, 1);

    // The segments must stay in the order of TypeFilter's values: the tapped index is cast to the
    // enum here, and setTypeKey() casts the enum back to an index.
    m_typeToggle = new SegmentedControl(
        {{QStringLiteral("Zote"), {}}, {QStringLiteral("Bidhaa"), {}}, {QStringLiteral("Huduma"), {}}},
        toolbar);
    m_typeToggle->setObjectName(QStringLiteral("typeToggle"));
    connect(m_typeToggle, &SegmentedControl::segmentTapped, this,
        [this](int index) { setTypeKey(inventory::typeKey(static_cast<TypeFilter>(index))); });
    tools->addWidget(m_typeToggle);

    m_categoryButton = new QToolButton(toolbar);
    m_categoryButton->setObjectName(QStringLiteral("categoryButton"));
    m_categoryButton->setToolTip(QStringLiteral("Kundi"));
    m_categoryButton->setPopupMode(QToolButton::InstantPopup);
    m_categoryButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_categoryButton->setIcon(icon(u"folder", color::of(color::kNavy), 18));
    m_categoryButton->setMinimumHeight(40);
    m_categoryButton->setStyleSheet(
        QStringLiteral(
            "QToolButton { background: %1; border: 1px solid %2; border-radius: 10px; padding: 0 12px;"
            " color: %3; font-weight: 600; }"
            "QToolButton::menu-indicator { subcontrol-position: right center; right: 6px; }")
            .arg(color::css(color::kWhite), color::css(color::kFieldBorder), color::css(color::kNavy)));
    m_categoryMenu = new QMenu(m_categoryButton);
    m_categoryMenu->setObjectName(QStringLiteral("categoryMenu"));
    m_categoryButton->setMenu(m_categoryMenu);
    connect(m_categoryMenu, &QMenu::triggered, this, [this](QAction* action) {
        const QVariant chosen = action->data();
        // The entry for all categories carries no data, so its QVariant is invalid and becomes
        // nullopt. Testing validity and not the text keeps "no category filter" apart from a
        // category by name.
        setCategory(chosen.isValid() ? std::optional<QString>(chosen.toString()) : std::nullopt);
    });
    tools->addWidget(m_categoryButton);
    tools->addStretch(0);
    layout->addWidget(toolbar);

    m_head = new StockTableHead(card);
    m_head->onSort = [this](StockSort s) { sortBy(s); };
    layout->addWidget(m_head);

    m_body = new QStackedWidget(card);
    m_table = new StockTableView(m_body);
    m_table->setObjectName(QStringLiteral("stockTable"));
    // Created and set before the signals below are connected, because their handlers read m_model.
    m_model = new StockTableModel(m_table);
    m_table->setModel(m_model);
    m_table->setItemDelegate(new TableRowDelegate(m_table));
    // The head is a separate widget over the table and does not follow it by itself. Its column
    // widths are worked out again from the table's width and the model's current columns each time
    // the table reports a width.
    connect(m_table, &StockTableView::widthChanged, this, [this](int width) {
        std::vector<int> widths = stockColumnWidths(width, m_model->columns());
        m_head->setColumnWidths(std::move(widths));
    });
    // Set on the viewport, since that is the widget of an item view that receives the mouse
    // events.
    ui::countDoubleClicksAsTaps(m_table->viewport());
    connect(m_table, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        if (index.isValid()) {
            // The view's row can be used directly as the model's row, as no proxy sits between
            // them: the rows already arrive filtered and sorted from refreshRows().
            emit productActivated(m_model->rowAt(index.row()).product->id);
        }
    });
    m_body->addWidget(m_table);
    // A permanent second page of the stack. showEmptyState() swaps the illustration inside it, so
    // the stack itself keeps the same two pages.
    m_emptyHost = new QWidget(m_body);
    auto* emptyLayout = new QVBoxLayout(m_emptyHost);
    emptyLayout->setContentsMargins(24, 32, 24, 32);
    m_body->addWidget(m_emptyHost);
    layout->addWidget(m_body, 1);

    auto* line = new QFrame(card);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(color::css(color::kDivider)));
    layout->addWidget(line);
    m_footer = textLabel(QString(), 12.5, QFont::Medium, color::kMutedInk, card);
    m_footer->setObjectName(QStringLiteral("stockFooter"));
    m_footer->setContentsMargins(16, 10, 16, 10);
    layout->addWidget(m_footer);
    return card;
}

StatCard* DesktopStockPage::card(InventoryFilter filter) const
{
    return m_cards[static_cast<size_t>(filter)];
}

QWidget* DesktopStockPage::emptyState() const
{
    // Asks which page is in front and not whether m_empty exists, because the illustration is kept
    // for reuse after rows are listed again.
    return m_body->currentWidget() == m_emptyHost ? m_empty.data() : nullptr;
}

void DesktopStockPage::setFilter(InventoryFilter filter)
{
    m_filter = filter;
    // Drops the sale counts, so that choosing the fast-moving filter computes them afresh in
    // refreshRows(); the other filters do without them.
    m_counts.reset();
    // Goes over all the cards, which clears the old selection and sets the new one in a single
    // pass. It needs at least kInventoryFilterCount cards in m_cards.
    for (int i = 0; i < kInventoryFilterCount; ++i) {
        m_cards[static_cast<size_t>(i)]->setSelected(static_cast<int>(m_filter) == i);
    }
    refreshList();
}

void DesktopStockPage::setSearchText(const QString& text)
{
    // Stops the echo from the field: setText() below emits textChanged, which calls this method
    // again with the text just stored.
    if (text == m_search) {
        return;
    }
    // Stored before the field is written. The other way round, the nested call would not find the
    // text equal and the list would be built twice.
    m_search = text;
    if (m_searchField->text() != text) {
        m_searchField->setText(text);
    }
    refreshList();
}

void DesktopStockPage::setTypeKey(const QString& key)
{
    m_type = typeFromKey(key);
    // Moves the switch too, so that a call from code shows the same choice as a tap.
    m_typeToggle->setCurrentIndex(static_cast<int>(m_type));
    // A change of the data keeps the place in the table.
    refreshRows();
}

void DesktopStockPage::setCategory(const std::optional<QString>& category)
{
    m_category = category;
    // An unset category means no restriction, and the button then names all categories.
    m_categoryButton->setText(m_category ? *m_category : QStringLiteral("Makundi yote"));
    refreshList();
}

void DesktopStockPage::sortBy(StockSort sort)
{
    if (sort == m_sort) {
        // With the initial sort by name ascending, choosing name again gives descending; choosing
        // another column then takes that column's own starting direction, whatever the current one
        // was.
        m_ascending = !m_ascending;
    } else {
        m_sort = sort;
        m_ascending = startsAscending(sort);
    }
    refreshList();
}

void DesktopStockPage::add(const QString& kind)
{
    Navigator* nav = Navigator::of(this);
    // Handled before the null check on nav, because the import is opened from this page and does
    // not use nav.
    if (kind == QLatin1String("csv")) {
        openBulkImport(this);
        return;
    }
    // Checked before a form is created, so no page is made that nobody would take over.
    if (nav == nullptr) {
        return;
    }
    // The casts give both branches the common type QWidget*, which the conditional operator needs.
    // Any kind other than "huduma", including "bidhaa", leads to the product form.
    QWidget* page = kind == QLatin1String("huduma") ? static_cast<QWidget*>(new AddServicePage(m_context))
                                                    : static_cast<QWidget*>(new AddProductPage(m_context));
    // The form's result is ignored. This list follows BusinessState::changed, which runs
    // refresh(), and so does not depend on how the form was closed.
    launchDetached(
        nav->push(page), [](const RouteResult&) {}, QStringLiteral("DesktopStockPage add"));
}

void DesktopStockPage::refresh()
{
    // Sale counts belong to the old data; left in place, the fast-moving list would go on using
    // them after a new sale.
    m_counts.reset();
    m_names.trim(m_context.business ? m_context.business->products().size() : 0);
    // Read before refreshRows(), which picks the buying price and stock value columns, and whether
    // the empty state offers a button, from these rights.
    m_rights = StockRights::of(m_context.auth);
    m_addButton->setVisible(m_rights.addProducts);

    // A static empty list stands in when there is no business, so that products can be a reference
    // in both cases.
    static const BusinessState::ProductList kNone;
    const auto& products = m_context.business ? m_context.business->products() : kNone;
    StockCounts counts;
    if (m_context.business) {
        counts = stockCounts(products, *m_context.business);
    }
    // Services are what is left after the goods: 12 products with 9 goods read "9 bidhaa · 3
    // huduma".
    m_subtitle->setText(QString::number(counts.goods) + QStringLiteral(" bidhaa · ")
        + QString::number(counts.all - counts.goods) + QStringLiteral(" huduma"));
    card(InventoryFilter::available)->setValue(QString::number(counts.all));
    card(InventoryFilter::lowStock)->setValue(QString::number(counts.low));
    card(InventoryFilter::outOfStock)->setValue(QString::number(counts.out));
    card(InventoryFilter::expiringSoon)->setValue(QString::number(counts.expiring));
    for (int i = 0; i < kInventoryFilterCount; ++i) {
        m_cards[static_cast<size_t>(i)]->setSelected(static_cast<int>(m_filter) == i);
    }
    refreshCategoryMenu(menuCategories(products));
    m_typeToggle->setCurrentIndex(static_cast<int>(m_type));
    // A change of the data keeps the place in the table.
    refreshRows();
}

void DesktopStockPage::refreshCategoryMenu(const QStringList& categories)
{
    m_categoryButton->setText(m_category ? *m_category : QStringLiteral("Makundi yote"));
    // With fewer than two categories there is nothing to choose between, so the button is hidden.
    m_categoryButton->setVisible(categories.size() >= 2);
    // An unchanged list keeps its actions, so most data changes leave the menu as it is. The
    // isEmpty() test covers the first call: with no categories the new list equals the initial
    // empty m_categories, yet the entry for all categories still has to be added.
    if (categories == m_categories && !m_categoryMenu->isEmpty()) {
        return;
    }
    m_categories = categories;
    m_categoryMenu->clear();
    // Deliberately without data; the triggered handler reads that as no category.
    m_categoryMenu->addAction(QStringLiteral("Makundi yote"));
    for (const QString& c : categories) {
        QAction* action = m_categoryMenu->addAction(c);
        action->setData(c);
    }
}

void DesktopStockPage::refreshList()
{
    // Rows first, then the scroll, so the top is that of the new list. Used after a choice that
    // gives a different list; refresh() calls refreshRows() directly to keep the place.
    refreshRows();
    m_table->scrollToTop();
}

void DesktopStockPage::refreshRows()
{
    const bool haveShop = m_context.business != nullptr;
    std::vector<StockTableModel::Row> rows;
    qint64 all = 0;
    if (haveShop) {
        const BusinessState& business = *m_context.business;
        const auto& products = business.products();
        // Taken before filtering, for two uses: the footer's total, as in "3 kati ya 40", and
        // telling an empty shop from a filter that matches nothing.
        all = products.size();
        const bool fast = m_filter == InventoryFilter::fastMoving;
        // Computed only for the fast-moving filter and kept in m_counts, so a search or a new sort
        // order reuses the result until setFilter() or refresh() resets it.
        if (fast && !m_counts) {
            m_counts = productSaleCounts(business);
        }
        static const SaleCounts kNoCounts;
        const SaleCounts& counts = fast ? *m_counts : kNoCounts;
        const StockQuery query{m_filter, m_type, m_category, m_search};
        const QList<ProductPtr> listed
            = desktopListing(products, business, query, m_sort, m_ascending, counts, &m_names);
        rows.reserve(static_cast<size_t>(listed.size()));
        for (const auto& p : listed) {
            std::optional<qint64> count;
            // A product without an entry in the counts keeps an unset count, which the model can
            // tell apart from zero; outside the fast-moving filter the count is unset for all
            // rows.
            if (fast && counts.contains(p->id)) {
                count = counts.countOf(p->id);
            }
            rows.push_back({p, stockState(*p, business, true), count});
        }
    }
    // Must be read before rows is moved into the model below.
    const qsizetype listedCount = static_cast<qsizetype>(rows.size());
    std::vector<StockColumn> columns
        = StockTableModel::columnsFor(m_rights.viewBuyingPrice, m_rights.viewStockValue());
    // Compared before reset() replaces the model's columns; afterwards both sides would be the
    // same and fitColumns() would never run.
    const bool columnsChanged = columns != m_model->columns();
    // Gets the columns before they are moved from on the next line.
    m_head->setState(columns, m_sort, m_ascending);
    m_model->reset(std::move(rows), std::move(columns));
    if (columnsChanged) {
        m_table->fitColumns();
    }
    m_footer->setText(QString::number(listedCount) + QStringLiteral(" kati ya ") + QString::number(all));
    if (listedCount == 0) {
        showEmptyState(all == 0);
    } else {
        m_body->setCurrentWidget(m_table);
    }
}

void DesktopStockPage::showEmptyState(bool shopEmpty)
{
    const bool canAdd = m_rights.addProducts;
    // Rebuilt only when what it says changes.
    const bool key = shopEmpty;
    // The first time, m_empty is null and a build follows. Later the illustration is reused unless
    // the case switches between empty shop and no match, or the right to add changes in an empty
    // shop. The no-match text has no button, so a change of rights does not matter there.
    if (!m_empty || m_emptyForShop != key
        || (shopEmpty && (m_empty->property("canAdd").toBool() != canAdd))) {
        // Deleting the old widget also takes it out of the host's layout; on the first build the
        // pointer is null and the delete does nothing.
        delete m_empty.data();
        EmptyIllustrationSpec spec;
        spec.size = kEmptySize;
        if (shopEmpty) {
            spec.icon = QStringLiteral("inventory_2");
            spec.title = QStringLiteral("Bado hujaongeza bidhaa");
            spec.message = QStringLiteral(
                "Anza kwa kuongeza bidhaa moja, au pakia nyingi kwa mara moja kutoka Excel.");
            if (canAdd) {
                spec.actionLabel = QStringLiteral("Ongeza bidhaa");
                spec.onAction = [this] { add(QStringLiteral("bidhaa")); };
            }
        } else {
            spec.icon = QStringLiteral("filter_alt_off");
            spec.title = QStringLiteral("Hakuna bidhaa kwenye kichujio hiki");
            spec.message = QStringLiteral("Badilisha kichujio au utafutaji uone bidhaa nyingine.");
        }
        m_empty = new EmptyIllustration(spec, m_emptyHost);
        m_empty->setObjectName(QStringLiteral("stockEmpty"));
        // Remembers the right this illustration was built with, for the comparison at the next
        // call.
        m_empty->setProperty("canAdd", canAdd);
        m_emptyHost->layout()->addWidget(m_empty);
        m_emptyForShop = key;
    }
    m_body->setCurrentWidget(m_emptyHost);
}

} // namespace tendaro::inventory
