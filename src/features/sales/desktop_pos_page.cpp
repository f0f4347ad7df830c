/*
 * Runs a shop till on one screen: a searchable product grid feeds a cart, and the cart is checked
 * and handed to the ledger as a sale. Tile taps, Enter in the search field and scanned codes all
 * meet in add(), and changes to cart, filter or customer end in rebuild(), which redraws grid,
 * chips, cart panel and customer display from the members. The discount and note live in the cart
 * panel's fields and the sale day in the date choice, so they are read from there. The price and
 * customer dialogs are coroutines that check the page still exists after the wait. Saving runs
 * straight through in a fixed order: checks, record, notices, devices, reset, receipt.
 */
#include "features/sales/desktop_pos_page.h"

#include "core/pos/usb_scanner.h"
#include "core/services/notification_service.h"
#include "core/state/auth_state.h"
#include "core/state/business_state.h"
#include "core/state/detached.h"
#include "core/state/seller_name.h"
#include "core/theme/colors.h"
#include "core/theme/fonts.h"
#include "core/theme/theme.h"
#include "core/widgets/buttons.h"
#include "core/widgets/date_picker.h"
#include "core/widgets/dialogs.h"
#include "core/widgets/key_filter.h"
#include "core/widgets/lifetime_guard.h"
#include "core/widgets/navigator.h"
#include "core/widgets/snack_bar.h"
#include "core/widgets/surfaces.h"
#include "features/common/main_till_notice.h"
#include "features/common/number_refusal.h"
#include "features/common/sale_date_choice.h"
#include "features/sales/pos_cart_panel.h"
#include "features/sales/pos_format.h"
#include "features/sales/pos_key_hint.h"
#include "features/sales/pos_product_grid.h"
#include "features/sales/select_customer_page.h"
#include "models/value_limits.h"
#include "widgets/chips.h"
#include "widgets/empty_illustration.h"
#include "widgets/money_field.h"
#include "widgets/top_bar.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace tendaro::sales {

namespace {

namespace color = ui::color;

// Ctrl+Enter, from either Enter key.
bool isSaveKey(const QKeyEvent& event)
{
    // Enter on the numeric keypad carries KeypadModifier, which is masked out before the exact
    // comparison. Any further modifier still fails it, so Ctrl+Shift+Enter does not save.
    const Qt::KeyboardModifiers mods = event.modifiers() & ~Qt::KeypadModifier;
    return (event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter) && mods == Qt::ControlModifier;
}

} // namespace

QString DesktopPosPage::fmt(qint64 amount)
{
    return fmtMoney(amount);
}

// The order matters. The date choice exists before the layout, so pickedDay() and shownDay()
// already work when the cart panel is built. The layout in turn comes before reloadCatalogue() and
// rebuild(), which write into the chip row, grid and cart panel without checking them for null.
DesktopPosPage::DesktopPosPage(
    const ScreenContext& context, bool embedded, PosDevices devices, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , m_embedded(embedded)
    , m_devices(PosDevices::completed(std::move(devices), context))
{
    setObjectName(QStringLiteral("desktopPosPage"));
    setFocusPolicy(Qt::NoFocus);
    m_date = new SaleDateChoice(this, m_context.auth);
    buildLayout();

    // The save keys go through the window's key filter, not a shortcut: a
    // shortcut needs the focus inside the page, and a click on a payment
    // button takes none, so with nothing holding the keyboard (the receipt
    // dialog closed without a window manager) the keys went nowhere.
    ui::addKeyHandler(this, [this](const QKeyEvent& event) {
        // The key filter serves the whole window, so a hidden page must decline the key or it
        // would save its cart from behind another screen. On a visible page the key is consumed
        // even when save() refuses the sale.
        if (!isSaveKey(event) || !isVisible()) {
            return false;
        }
        save();
        return true;
    });
    auto* escKey = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Unlike the save keys, Esc works only while the focus is on the page or one of its children,
    // so Esc pressed elsewhere does not empty this search.
    escKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escKey, &QShortcut::activated, this, &DesktopPosPage::clearSearch);

    if (m_context.business) {
        // The reload goes first because it sets m_gridStale, which the rebuild reads to decide
        // whether to filter the products again.
        connect(m_context.business, &BusinessState::changed, this, [this] {
            reloadCatalogue();
            rebuild();
        });
    }
    // With no day picked the date button shows today; it follows midnight.
    connect(m_date, &SaleDateChoice::changed, this, [this] { m_cartPanel->render(); });

    // The detector asks scanActive() whether scans belong to this page and hands finished codes to
    // onScan(). Both callbacks hold a bare `this`, which is why the destructor detaches the
    // detector.
    m_scanner = std::make_unique<UsbScanDetector>(
        [this](const QString& code) { onScan(code); }, [this] { return scanActive(); });
    m_scanner->attach(this);
    m_devices.displayAutoConnect();

    reloadCatalogue();
    rebuild();
}

// Detaches while the members are still whole; m_scanner itself is destroyed only after this body,
// along with the other members.
DesktopPosPage::~DesktopPosPage()
{
    if (m_scanner) {
        m_scanner->detach();
    }
}

void DesktopPosPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Focus is set on the first showing only, so coming back to the page leaves the keyboard where
    // it was. The zero timer waits until the show event has been handled, and with `this` as its
    // context it is dropped if the page goes first.
    if (!m_focusedOnce) {
        m_focusedOnce = true;
        QTimer::singleShot(0, this, [this] { focusSearch(); });
    }
}

// ---- layout -------------------------------------------------------------------------

void DesktopPosPage::buildLayout()
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (!m_embedded) {
        column->addWidget(buildHeader());
    }
    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    body->addWidget(buildProductArea(), 1);
    m_cartPanel = new PosCartPanel(this, this);
    body->addWidget(m_cartPanel);
    column->addLayout(body, 1);
}

QWidget* DesktopPosPage::buildHeader()
{
    auto* bar = new ui::TopBar(QStringLiteral("Mauzo Mapya"), true, this);
    bar->setObjectName(QStringLiteral("posHeader"));
    auto* hints = new QWidget(bar);
    auto* row = new QHBoxLayout(hints);
    row->setContentsMargins(0, 0, 8, 0);
    row->setSpacing(16);
    row->addWidget(new PosKeyHint(QStringLiteral("Enter"), QStringLiteral("ongeza"), hints));
    row->addWidget(new PosKeyHint(QStringLiteral("Ctrl + Enter"), QStringLiteral("hifadhi"), hints));
    row->addWidget(new PosKeyHint(QStringLiteral("Esc"), QStringLiteral("futa utafutaji"), hints));
    bar->addAction(hints);
    return bar;
}

// Builds the search box, the chip row and the grid stack, but leaves chips and tiles empty:
// refreshCategories() and refreshGrid() fill them once the catalogue is read.
QWidget* DesktopPosPage::buildProductArea()
{
    auto* area = new QWidget(this);
    area->setObjectName(QStringLiteral("posProducts"));
    ui::fillBackground(area, color::kPageBackground);
    auto* column = new QVBoxLayout(area);
    column->setContentsMargins(16, 16, 4, 0);
    column->setSpacing(10);

    // Search field with its icon, and a clear button while it holds text.
    auto* searchBox = new QFrame(area);
    searchBox->setObjectName(QStringLiteral("posSearchBox"));
    searchBox->setStyleSheet(QStringLiteral("QFrame#posSearchBox { background: %1; border: 1px solid %2;"
                                            " border-radius: 12px; }")
                                 .arg(color::css(color::kWhite), color::css(color::kFieldBorder)));
    auto* searchRow = new QHBoxLayout(searchBox);
    searchRow->setContentsMargins(14, 0, 8, 0);
    searchRow->setSpacing(8);
    auto* searchIcon = new QLabel(searchBox);
    searchIcon->setPixmap(ui::iconPixmap(QStringLiteral("search"), 20, color::of(color::kMutedInk)));
    m_search = new QLineEdit(searchBox);
    m_search->setObjectName(QStringLiteral("posSearch"));
    m_search->setPlaceholderText(QStringLiteral("Tafuta bidhaa, au scan barcode…"));
    m_search->setFrame(false);
    m_search->setFont(ui::styleFont(15, QFont::Normal));
    m_search->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
    m_search->setMinimumHeight(46);
    m_searchClear = new ui::IconButton(QStringLiteral("close"), color::of(color::kMutedInk), 18, searchBox);
    m_searchClear->setObjectName(QStringLiteral("searchClear"));
    m_searchClear->setFixedSize(30, 30);
    auto* barcode = new QLabel(searchBox);
    barcode->setPixmap(ui::iconPixmap(QStringLiteral("qr_code_scanner"), 20, color::of(color::kFaintInk)));
    m_searchBarcodeIcon = barcode;
    searchRow->addWidget(searchIcon);
    searchRow->addWidget(m_search, 1);
    searchRow->addWidget(m_searchClear);
    searchRow->addWidget(barcode);
    column->addWidget(searchBox);
    // Typing enters the state here. When setQuery() itself writes the field, this handler calls
    // setQuery() a second time; that pass finds the field already holding the text and does not
    // write it again, so the loop ends.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (text != m_query) {
            setQuery(text);
        }
    });
    connect(m_search, &QLineEdit::returnPressed, this, &DesktopPosPage::onSearchSubmit);
    connect(m_searchClear, &QAbstractButton::clicked, this, &DesktopPosPage::clearSearch);

    // Category chips, scrolling sideways.
    auto* chipsScroll = new ui::ChipScroller(area);
    chipsScroll->setObjectName(QStringLiteral("posCategories"));
    chipsScroll->setFixedHeight(44);
    m_categoryChips = new QWidget;
    m_categoryChips->setAutoFillBackground(false);
    auto* chipsRow = new QHBoxLayout(m_categoryChips);
    chipsRow->setContentsMargins(0, 2, 0, 2);
    chipsRow->setSpacing(8);
    // This stretch keeps the chips to the left and must stay the last item of the row:
    // refreshCategories() counts on it when it removes and inserts chips.
    chipsRow->addStretch(1);
    chipsScroll->setRow(m_categoryChips);
    m_categoryRow = chipsScroll;
    column->addWidget(chipsScroll);

    // Two pages, the grid and the empty state; refreshGrid() switches between them and
    // gridEmptyState() asks which one is current.
    m_gridStack = new QStackedWidget(area);
    m_grid = new PosProductGrid(m_gridStack);
    // The index refers to the products last given to the grid. The focus goes back to the search
    // afterwards, so the next typing lands there and not on a tile.
    connect(m_grid, &PosProductGrid::tileTapped, this, [this](int index) {
        add(m_grid->productAt(index));
        focusSearch();
    });
    m_emptyScroll = new QScrollArea(m_gridStack);
    m_emptyScroll->setObjectName(QStringLiteral("posGridEmpty"));
    m_emptyScroll->setFrameShape(QFrame::NoFrame);
    m_emptyScroll->setWidgetResizable(true);
    m_emptyScroll->viewport()->setAutoFillBackground(false);
    m_gridStack->addWidget(m_grid);
    m_gridStack->addWidget(m_emptyScroll);
    column->addWidget(m_gridStack, 1);
    return area;
}

// ---- derived values ---------------------------------------------------------------------

QList<OrderItem> DesktopPosPage::cart() const
{
    // Hands out the items without their line ids. The items are copies, but their product pointers
    // still lead to the same Product objects.
    QList<OrderItem> out;
    out.reserve(m_cart.size());
    for (const Line& line : m_cart) {
        out.append(line.item);
    }
    return out;
}

const std::optional<QDate>& DesktopPosPage::pickedDay() const
{
    return m_date->pickedDay();
}

QDate DesktopPosPage::shownDay() const
{
    return m_date->shownDay();
}

qint64 DesktopPosPage::subtotal() const
{
    // Lines are summed through figureAdd instead of a plain +. Whether the cart's worth fits at
    // all is a separate question for totalsFit(), which save() asks before it reads this sum.
    qint64 sum = 0;
    for (const Line& line : m_cart) {
        sum = figureAdd(sum, line.item.total());
    }
    return sum;
}

qint64 DesktopPosPage::count() const
{
    qint64 sum = 0;
    for (const Line& line : m_cart) {
        sum += line.item.quantity;
    }
    return sum;
}

qint64 DesktopPosPage::discount() const
{
    // Too large to read counts as none on screen; the save refuses it.
    return ui::moneyValue(discountField()->text()).value_or(0);
}

qint64 DesktopPosPage::total() const
{
    // With a subtotal of 5,000 and a discount of 7,000 this gives 0, not -2,000. The 0 is for
    // showing: save() compares the two figures itself and refuses such a sale.
    return std::max<qint64>(subtotal() - discount(), 0);
}

bool DesktopPosPage::totalsFit() const
{
    // Reads the discount field directly because discount() turns an unreadable amount into 0,
    // which could not be told from a real 0 here.
    return ui::moneyValue(discountField()->text()).has_value() && cartFitsMoney(cart());
}

qint64 DesktopPosPage::inCart(const Product& product) const
{
    qint64 sum = 0;
    for (const Line& line : m_cart) {
        // Matched by id and not by pointer, so a line counts even if it holds another Product
        // object for the same product.
        if (line.item.product->id == product.id) {
            sum += line.item.quantity;
        }
    }
    return sum;
}

QLineEdit* DesktopPosPage::discountField() const
{
    return m_cartPanel->discountField();
}

QLineEdit* DesktopPosPage::noteField() const
{
    return m_cartPanel->noteField();
}

ui::EmptyIllustration* DesktopPosPage::gridEmptyState() const
{
    // m_empty keeps pointing at the last empty state after the grid has come back, so the current
    // page of the stack decides, not the pointer.
    return m_gridStack->currentWidget() == m_emptyScroll ? m_empty : nullptr;
}

// ---- catalogue and filtering ---------------------------------------------------------------

void DesktopPosPage::reloadCatalogue()
{
    // A sale only moves stock: the sorted catalogue with its search keys stays.
    if (!m_catalogue.reload(m_context.business)) {
        return;
    }
    // The chips are remade only when the list of categories differs, so a change to names or
    // prices alone leaves the chip widgets in place.
    if (m_catalogue.categories() != m_categories) {
        m_categories = m_catalogue.categories();
        refreshCategories();
    }
    // refreshGrid() compares just the search text and the category, so without this flag it would
    // keep showing the old products after a reload.
    m_gridStale = true;
}

QList<std::shared_ptr<Product>> DesktopPosPage::filtered() const
{
    // The search text is trimmed and lower-cased once, here: " Sod " becomes "sod" and finds an
    // entry whose name key contains it. The catalogue's keys are compared as they stand, so they
    // have to be in lower case already. The chosen category, by contrast, must equal the product's
    // own spelling exactly.
    const QString q = m_query.trimmed().toLower();
    QList<std::shared_ptr<Product>> out;
    for (const PosCatalogue::Entry& e : m_catalogue.entries()) {
        if (m_category && e.product->category != *m_category) {
            continue;
        }
        if (q.isEmpty() || e.name.contains(q) || e.barcode == q || e.category.contains(q)) {
            out.append(e.product);
        }
    }
    return out;
}

// Deletes the old chips at once, so it must not run from a chip's own click. chooseCategory()
// keeps to this: it reaches rebuild(), which updates chips but does not replace them.
void DesktopPosPage::refreshCategories()
{
    auto* row = static_cast<QHBoxLayout*>(m_categoryChips->layout());
    // Stops at one item to leave the trailing stretch. A layout item does not own its widget, so
    // the chip and the item are deleted separately.
    while (row->count() > 1) {
        QLayoutItem* item = row->takeAt(0);
        delete item->widget();
        delete item;
    }
    auto addChip = [this, row](const QString& label, std::optional<QString> key) {
        auto* chip = new ui::ChoiceChip(label, QString(), m_categoryChips);
        chip->setObjectName(QStringLiteral("category:") + label);
        chip->setFocusPolicy(Qt::NoFocus);
        // The chip carries its category for rebuild() to compare; an invalid QVariant marks the
        // "Zote" chip, which has none.
        chip->setProperty("categoryKey", key ? QVariant(*key) : QVariant());
        connect(chip, &QAbstractButton::clicked, this, [this, key] {
            // Tapping the chosen chip clears the choice; "Zote" always clears.
            chooseCategory(key && m_category != key ? key : std::nullopt);
            focusSearch();
        });
        // Inserts just before the stretch. The first chip finds a count of 1 and goes to index 0,
        // the second finds 2 and goes to index 1, so the chips keep the order of the calls.
        row->insertWidget(row->count() - 1, chip);
    };
    // No chip is marked as chosen here; the callers of reloadCatalogue() go on to rebuild(), which
    // does that.
    addChip(QStringLiteral("Zote"), std::nullopt);
    for (const QString& c : m_categories) {
        addChip(c, c);
    }
}

void DesktopPosPage::refreshGrid()
{
    // Filtering and refilling the grid are skipped unless the products, the search text or the
    // category changed. Adding a unit or choosing a customer therefore costs only the count update
    // below.
    if (m_gridStale || m_gridQuery != m_query || m_gridCategory != m_category) {
        m_gridStale = false;
        m_gridQuery = m_query;
        m_gridCategory = m_category;
        const QList<std::shared_ptr<Product>> shown = filtered();
        m_grid->setProducts(shown);
        if (shown.isEmpty()) {
            ui::EmptyIllustrationSpec spec;
            spec.size = 150;
            spec.icon = QStringLiteral("inventory_2");
            // An empty grid has two causes, told apart here: the catalogue has products but the
            // filter matches none, or there are no products at all.
            if (!m_catalogue.empty()) {
                spec.icon = QStringLiteral("search_off");
                spec.title = QStringLiteral("Hakuna inayolingana na \"%1\"").arg(m_query);
                spec.message = QStringLiteral("Jaribu jina lingine, au scan barcode ya bidhaa.");
            } else {
                spec.title = QStringLiteral("Hakuna bidhaa bado");
                spec.message
                    = QStringLiteral("Ongeza bidhaa kwenye Stock, kisha zitaonekana hapa tayari kuuzwa.");
            }
            m_empty = new ui::EmptyIllustration(spec);
            m_emptyScroll->setWidget(m_empty); // deletes the previous one
            m_gridStack->setCurrentWidget(m_emptyScroll);
        } else {
            m_gridStack->setCurrentWidget(m_grid);
        }
    }
    // Outside the check above, because the counts change with the cart while the filter stays the
    // same. Lines of one product are added together: 2 units at the stock price and 1 at its own
    // price give 3.
    QHash<QString, qint64> counts;
    for (const Line& line : m_cart) {
        counts[line.item.product->id] += line.item.quantity;
    }
    m_grid->setCartCounts(std::move(counts));
}

// Brings the widgets in line with the members, so change the members first and call this last. It
// can run after each small step because refreshGrid() skips an unchanged filter and syncDisplay()
// an unchanged total.
void DesktopPosPage::rebuild()
{
    refreshGrid();
    // With fewer than two categories a chip would narrow nothing, so the whole row is hidden.
    m_categoryRow->setVisible(m_categories.size() >= 2);
    for (auto* chip : m_categoryChips->findChildren<ui::ChoiceChip*>()) {
        const QVariant key = chip->property("categoryKey");
        // An empty m_category equals no string, so with nothing chosen the "Zote" chip is the one
        // checked.
        chip->setChecked(key.isValid() ? m_category == key.toString() : !m_category.has_value());
    }
    // The clear button and the barcode icon take turns at the right end of the field.
    const bool hasText = !m_search->text().isEmpty();
    m_searchClear->setVisible(hasText);
    m_searchBarcodeIcon->setVisible(!hasText);
    m_cartPanel->render();
    syncDisplay();
}

// ---- cart --------------------------------------------------------------------------------

void DesktopPosPage::toast(const QString& message, bool error)
{
    // Through the notifications, so each outcome also sounds at the counter.
    NotificationService::show(this, message, error ? NotificationType::error : NotificationType::success);
}

int DesktopPosPage::lineIndex(quint64 id) const
{
    for (int i = 0; i < m_cart.size(); ++i) {
        if (m_cart[i].id == id) {
            return i;
        }
    }
    return -1;
}

// Tiles, Enter and scans all come through here, so the stock rules stand in this one place. A
// refusal returns before the cart is touched.
void DesktopPosPage::add(const std::shared_ptr<Product>& product)
{
    if (!product) {
        return;
    }
    if (!product->sellable()) {
        toast(product->name + QStringLiteral(" imeisha"), true);
        return;
    }
    // Counts the product's lines at every price against the stock. With 5 in stock, 3 units at the
    // stock price and 2 at another, 5 + 1 exceeds 5 and the unit is refused. Products marked
    // noStock() skip the check.
    if (!product->noStock() && inCart(*product) + 1 > product->stock) {
        if (product->stock > 0) {
            toast(
                QStringLiteral("Stock haitoshi: %1 imebaki %2").arg(product->name).arg(product->stock), true);
        } else {
            toast(product->name + QStringLiteral(" imeisha"), true);
        }
        return;
    }
    // Lines at a price of their own are never merged into.
    for (Line& line : m_cart) {
        if (line.item.product->id == product->id && !line.item.price) {
            // Checked with the new quantity before the increment, so a refused unit leaves the
            // line as it was.
            if (!fitsTotal(line.item.quantity + 1, product->sellingPrice)) {
                toast(ui::tooBigText(), true);
                return;
            }
            ++line.item.quantity;
            // Tells syncDisplay() which item to show beside the total.
            m_lastTouched = line.id;
            rebuild();
            return;
        }
    }
    // Ids come from a counter that is not reset with the cart, so an id remembered from an earlier
    // line cannot match a newer one.
    const quint64 id = m_nextLineId++;
    m_cart.append(Line{OrderItem{product, 1, std::nullopt}, id});
    m_lastTouched = id;
    rebuild();
}

// Takes the new quantity itself, not a difference. An index outside the cart is ignored, and 0 or
// less is settled before the stock check, so a line can be removed even when stock has run short.
void DesktopPosPage::setQty(int index, qint64 quantity)
{
    if (index < 0 || index >= m_cart.size()) {
        return;
    }
    if (quantity <= 0) {
        removeLine(index);
        return;
    }
    OrderItem& item = m_cart[index].item;
    const Product& product = *item.product;
    // Replaces this line's units in the product's total by the wanted ones. With 10 in stock, 2 on
    // this line and 3 on another, asking for 8 gives 5 - 2 + 8 = 11 and is refused, while 7 gives
    // exactly 10 and passes.
    if (!product.noStock() && product.stock < inCart(product) - item.quantity + quantity) {
        toast(QStringLiteral("Stock haitoshi: %1 imebaki %2").arg(product.name).arg(product.stock), true);
        return;
    }
    if (!fitsTotal(quantity, item.price.value_or(product.sellingPrice))) {
        toast(ui::tooBigText(), true);
        return;
    }
    item.quantity = quantity;
    rebuild();
}

void DesktopPosPage::removeLine(int index)
{
    if (index < 0 || index >= m_cart.size()) {
        return;
    }
    // m_lastTouched may still name the removed line; syncDisplay() copes by falling back to the
    // last line of the cart.
    m_cart.removeAt(index);
    rebuild();
}

void DesktopPosPage::clearCart()
{
    m_cart.clear();
    rebuild();
}

QCoro::Task<> DesktopPosPage::editPrice(int index)
{
    if (index < 0 || index >= m_cart.size()) {
        co_return;
    }
    // The cart can change while the dialog is open and the index may then mean another line, so
    // the id is kept and looked up again afterwards. The shared pointer keeps the product alive
    // meanwhile.
    const quint64 id = m_cart[index].id;
    const std::shared_ptr<const Product> product = m_cart[index].item.product;
    const qint64 current = m_cart[index].item.price.value_or(product->sellingPrice);
    const qint64 quantity = m_cart[index].item.quantity;

    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("priceDialog"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* title = new QLabel(QStringLiteral("Bei ya ") + product->name, content);
    // Plain text keeps Qt from reading a product name that contains tags as markup.
    title->setTextFormat(Qt::PlainText);
    title->setObjectName(QStringLiteral("priceDialogTitle"));
    title->setFont(ui::styleFont(18, QFont::Bold));
    title->setWordWrap(true);
    column->addWidget(title);
    auto* fieldBox = new QFrame(content);
    fieldBox->setStyleSheet(QStringLiteral("QFrame { border: 1px solid %1; border-radius: 10px; }")
                                .arg(color::css(color::kFieldBorder)));
    auto* fieldRow = new QHBoxLayout(fieldBox);
    fieldRow->setContentsMargins(12, 0, 12, 0);
    auto* field = new QLineEdit(QString::number(current), fieldBox);
    field->setObjectName(QStringLiteral("priceField"));
    field->setFrame(false);
    field->setStyleSheet(QStringLiteral("QLineEdit { border: none; }"));
    field->setFont(ui::styleFont(16, QFont::DemiBold));
    field->setMinimumHeight(44);
    ui::makeDigitsOnly(field);
    auto* suffix = new QLabel(QStringLiteral("TZS"), fieldBox);
    suffix->setStyleSheet(
        QStringLiteral("QLabel { border: none; color: %1; }").arg(color::css(color::kMutedInk)));
    fieldRow->addWidget(field, 1);
    fieldRow->addWidget(suffix);
    column->addWidget(fieldBox);
    auto* error = new QLabel(QStringLiteral("Weka bei"), content);
    error->setObjectName(QStringLiteral("priceError"));
    error->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(color::css(color::kRed)));
    error->hide();
    column->addWidget(error);
    connect(field, &QLineEdit::textChanged, error, &QLabel::hide);
    auto* note = new QLabel(QStringLiteral("Bei ya stock: %1 TZS. Inabadilika kwa mauzo haya tu.")
                                .arg(fmt(product->sellingPrice)),
        content);
    note->setTextFormat(Qt::PlainText);
    note->setObjectName(QStringLiteral("priceDialogNote"));
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(color::css(color::kMutedInk)));
    column->addWidget(note);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = ui::makeButton(QStringLiteral("Ghairi"), ui::ButtonVariant::Text, QString(), content);
    cancel->setObjectName(QStringLiteral("priceCancel"));
    auto* apply = ui::makeButton(QStringLiteral("Weka"), ui::ButtonVariant::Filled, QString(), content);
    apply->setObjectName(QStringLiteral("priceApply"));
    buttons->addWidget(cancel);
    buttons->addWidget(apply);
    column->addLayout(buttons);
    // Runs for both the apply button and Enter. An empty field shows the error, and a price that
    // cannot be read or makes the line too large is refused; in both cases the dialog stays open.
    // Otherwise the price becomes the dialog's result.
    auto confirm = [field, error, quantity] {
        const QString text = field->text();
        if (text.isEmpty()) {
            error->show();
            field->setFocus();
            return;
        }
        // A price, or a line at it, beyond any amount: refused, the dialog stays.
        const std::optional<qint64> value = ui::parseMoney(text);
        if (!value || !fitsTotal(quantity, *value)) {
            refuseTooBig(field);
            return;
        }
        ui::closeRoute(field, QVariant::fromValue(*value));
    };
    // Closes without a value, which the code after the wait treats as no change.
    connect(cancel, &QPushButton::clicked, content, [field] { ui::closeRoute(field); });
    connect(apply, &QPushButton::clicked, content, confirm);
    connect(field, &QLineEdit::returnPressed, content, confirm);
    // Delayed until control is back in the event loop, when the dialog has been put up. Selecting
    // the text lets the first digit typed replace the old price.
    QTimer::singleShot(0, field, [field] {
        field->setFocus();
        field->selectAll();
    });

    // Made before the wait, because the page can be destroyed while the dialog is open. No member
    // may be touched after the wait until this has been checked.
    ui::LifetimeGuard guard(this);
    auto dialog = ui::showDialog(this, content);
    const ui::RouteResult result = co_await std::move(dialog);
    if (!guard) {
        co_return;
    }
    // Typing goes on in the search, whichever way the dialog closed; the
    // price text that opened it is rebuilt or keeps no typing.
    focusSearch();
    if (!result || !result->isValid()) {
        co_return;
    }
    const qint64 price = result->toLongLong();
    const int at = lineIndex(id);
    // A price of 0 or less, or a line that has gone in the meantime, leaves the cart unchanged.
    if (price <= 0 || at < 0) {
        co_return;
    }
    OrderItem& item = m_cart[at].item;
    // Going back to the stock price clears the line's own price instead of storing an equal one,
    // so add() can merge into the line again. At a stock price of 1,500, typing 1500 clears it and
    // typing 1200 stores 1,200.
    if (price == item.product->sellingPrice) {
        item.price.reset();
    } else {
        item.price = price;
    }
    rebuild();
}

// ---- search and scanning -----------------------------------------------------------------------

void DesktopPosPage::setQuery(const QString& text)
{
    // When the call comes from typing, the field already holds this text; writing it again would
    // throw the cursor to the end.
    if (m_search->text() != text) {
        m_search->setText(text);
    }
    m_query = text;
    rebuild();
}

void DesktopPosPage::clearSearch()
{
    setQuery(QString());
    focusSearch();
}

void DesktopPosPage::chooseCategory(const std::optional<QString>& category)
{
    m_category = category;
    rebuild();
}

// Tries an exact barcode among all the ledger's products first, whatever category is chosen, then
// a filter that leaves a single product. If "sod" leaves two, the cashier is asked to choose and
// the text stays for further typing.
void DesktopPosPage::onSearchSubmit()
{
    const QString q = m_query.trimmed();
    if (q.isEmpty()) {
        return;
    }
    std::shared_ptr<Product> chosen;
    if (m_context.business) {
        for (const auto& p : m_context.business->products()) {
            if (p->barcodeId == q) {
                chosen = p;
                break;
            }
        }
    }
    if (!chosen) {
        const QList<std::shared_ptr<Product>> shown = filtered();
        if (shown.size() == 1) {
            chosen = shown.front();
        }
    }
    if (!chosen) {
        toast(QStringLiteral("Chagua bidhaa kwenye orodha"), true);
    } else {
        add(chosen);
        // The search is emptied whether or not add() accepted the product, ready for the next one.
        setQuery(QString());
    }
    focusSearch();
}

bool DesktopPosPage::scanActive() const
{
    if (!ui::LifetimeGuard(this).isAlive() || !ui::isTickerOn(this)) {
        return false;
    }
    // A scan is taken when nothing has the focus, or when the focus is on the page, inside it or
    // on a widget that contains it. Focus in some other part of the program turns the scan away.
    const QWidget* focus = QApplication::focusWidget();
    if (!focus || focus == this) {
        return true;
    }
    return isAncestorOf(focus) || focus->isAncestorOf(this);
}

void DesktopPosPage::onScan(const QString& code)
{
    // The scanner also typed the code into the focused field: take it out again.
    for (QLineEdit* field : {m_search, discountField(), noteField()}) {
        // Just the tail is cut off, so what was typed before the scan survives: "sod6001" after
        // scanning 6001 becomes "sod". An empty code is skipped because any text ends with it.
        const QString text = field->text();
        if (!code.isEmpty() && text.endsWith(code)) {
            field->setText(text.left(text.size() - code.size()));
        }
    }
    if (m_query != m_search->text()) {
        m_query = m_search->text();
        rebuild();
    }
    std::shared_ptr<Product> found;
    // Searches the ledger and not the filtered grid, so a search text or category in force does
    // not hide a scanned product.
    if (m_context.business) {
        for (const auto& p : m_context.business->products()) {
            if (p->barcodeId == code) {
                found = p;
                break;
            }
        }
    }
    if (!found) {
        toast(QStringLiteral("Barcode %1 haipo kwenye stock. Iongeze kwanza kwenye bidhaa.").arg(code), true);
    } else {
        // The beep confirms the read, even when the product is then refused.
        NotificationService::playScanner();
        add(found);
    }
    focusSearch();
}

void DesktopPosPage::focusSearch()
{
    if (ui::LifetimeGuard(this).isAlive() && m_search) {
        m_search->setFocus(Qt::OtherFocusReason);
    }
}

// ---- customer display ----------------------------------------------------------------------------

void DesktopPosPage::syncDisplay()
{
    const qint64 t = total();
    // An unchanged total sends nothing. The remembered total starts out empty, so the first call
    // gets past this check even with a total of 0.
    if (m_lastDisplayTotal == t) {
        return;
    }
    m_lastDisplayTotal = t;
    if (!m_cart.isEmpty()) {
        m_displayShowsPaid = false;
        // Shows the line touched last, or the last line of the cart when that one is gone or none
        // was touched.
        int shown = m_lastTouched ? lineIndex(*m_lastTouched) : -1;
        if (shown < 0) {
            shown = static_cast<int>(m_cart.size()) - 1;
        }
        const OrderItem& item = m_cart[shown].item;
        m_devices.displayCart(item.product->name, item.price.value_or(item.product->sellingPrice), t);
    } else if (!m_displayShowsPaid) {
        // Right after a sale the cart is empty but the flag is still set, so the paid message
        // stays. Say 5,000 was paid: the reset brings the total to 0 and sends nothing, and the
        // next item clears the flag and shows the new cart.
        m_devices.displayIdle();
    }
}

// ---- checkout ------------------------------------------------------------------------------------

void DesktopPosPage::setPay(PosPay pay)
{
    m_pay = pay;
    rebuild();
}

void DesktopPosPage::setMethod(const QString& method)
{
    m_method = method;
    rebuild();
}

QCoro::Task<> DesktopPosPage::pickCustomer()
{
    // The page may close while the customer list is open. Leaving the list without a choice keeps
    // the customer picked before.
    ui::LifetimeGuard guard(this);
    auto choosing = chooseCustomer(this, m_context);
    const std::optional<Customer> customer = co_await std::move(choosing);
    if (!guard || !customer) {
        co_return;
    }
    m_customerName = customer->name;
    m_customerPhone = customer->phone;
    rebuild();
}

void DesktopPosPage::clearCustomer()
{
    m_customerName.reset();
    m_customerPhone.reset();
    rebuild();
}

// Touches no member after the wait, so it needs no guard of its own. The cart panel follows the
// day through the changed signal connected in the constructor.
QCoro::Task<> DesktopPosPage::pickDate()
{
    // The date choice's own task outlives nothing: it checks its screen.
    auto pick = m_date->pick();
    co_await std::move(pick);
}

// The checks come first, and each refusal returns before m_saving is set or the cart is touched,
// so the cashier can correct the sale and save again.
void DesktopPosPage::save()
{
    // Returns silently. The m_saving test keeps a second save from recording the same cart while
    // the first is still under way.
    if (m_cart.isEmpty() || m_saving || !m_context.business) {
        return;
    }
    // Nothing is sold in the name of a seller the owner has shut out.
    if (m_context.auth != nullptr && m_context.auth->isKeptOut()) {
        toast(keptOutText(), true);
        return;
    }
    // Has to come before the sums are read: discount() gives 0 for an unreadable amount, and the
    // sale would otherwise go through at full price.
    if (!totalsFit()) {
        toast(ui::tooBigText(), true);
        return;
    }
    const qint64 sub = subtotal();
    const qint64 off = discount();
    // A discount equal to the subtotal passes and makes a sale of 0; 6,000 off 5,000 is refused,
    // although the screen's total shows 0 for it.
    if (sub < off) {
        toast(QStringLiteral("Punguzo haliwezi kuzidi jumla ya mauzo"), true);
        return;
    }
    const bool paid = m_pay == PosPay::paid;
    // A credit sale needs a name to stand against; a name of spaces alone counts as none.
    if (!paid && m_customerName.value_or(QString()).trimmed().isEmpty()) {
        toast(QStringLiteral("Chagua mteja kwa mauzo ya deni"), true);
        return;
    }
    // One copy of the cart serves both the stock check and the record, so the two see the same
    // lines.
    const QList<OrderItem> items = cart();
    if (const std::optional<QString> problem = m_context.business->stockProblem(items)) {
        toast(*problem, true);
        return;
    }
    // A day picked earlier may no longer be allowed: the right can be taken
    // away while the screen is open.
    if (!m_date->confirmAtSave()) {
        rebuild();
        return;
    }

    m_saving = true;
    m_cartPanel->render();
    // Kept for the messages and the customer display below, since total() falls to 0 once the form
    // is reset.
    const qint64 t = std::max<qint64>(sub - off, 0);
    const DateTime date = m_date->dateAtSave();
    const QString note = noteField()->text().trimmed();
    // A blank customer name or note is passed as none. The payment method goes along only with a
    // paid sale, because m_method keeps its value while credit is chosen.
    const bool recorded = m_context.business->recordOrder(
        m_customerName && !m_customerName->trimmed().isEmpty() ? m_customerName : std::nullopt,
        m_customerPhone, date, off, items, note.isEmpty() ? std::nullopt : std::optional<QString>(note), paid,
        paid ? std::optional<QString>(m_method) : std::nullopt, tendaro::sellerName(m_context.auth));
    if (!ui::LifetimeGuard(this).isAlive()) {
        return;
    }
    // Cleared on success and failure alike; left set, it would make every later save() return at
    // its first check.
    m_saving = false;
    m_cartPanel->render();
    if (!recorded) {
        // The cart stays as it was: the cashier can try again.
        toast(m_context.business->lastWriteFailed()
                ? BusinessState::storageErrorText()
                : QStringLiteral("Imeshindwa kuhifadhi mauzo. Jaribu tena."),
            true);
        return;
    }
    if (paid) {
        toast(QStringLiteral("Mauzo yamehifadhiwa — %1 TZS").arg(fmt(t)));
    } else {
        toast(QStringLiteral("Deni limehifadhiwa kwa ") + m_customerName.value_or(QString()));
    }
    // Saved here only, for now: said where she sells.
    remindMainTillUnreachable(this, m_context.cloud);
    // Read only once the record has succeeded, which is what this relies on for there being a last
    // sale. It is a copy, so it serves the receipt after the form is cleared.
    const SaleEntry sale = *m_context.business->lastRecordedSale();
    // Set before resetForm(), whose rebuild reaches syncDisplay() with an empty cart and would
    // otherwise send the display to idle over the paid message.
    m_displayShowsPaid = true;
    m_devices.displayPaid(t);
    // The drawer opens for cash sales alone, and only when the device settings ask for it; credit
    // sales leave it shut whatever method is still selected.
    if (paid && m_method == QLatin1String("cash") && m_devices.drawerOnCash()) {
        m_devices.openDrawer();
    }
    const bool print = m_devices.autoPrint();
    // The ledger has taken the stock off already: the saved cart must be gone
    // before the print dialog can hold the till, or the cards count it twice.
    resetForm();
    focusSearch();
    if (print) {
        // Not waited for: the next sale can start while the receipt goes out.
        // A copy: the dialog's own loop may close this screen meanwhile.
        const auto printReceipt = m_devices.printReceipt;
        // A print error may be reported after the page has closed. The QPointer is null by then
        // and the message is dropped.
        printReceipt(sale, [page = QPointer<DesktopPosPage>(this)](const QString& message) {
            if (page) {
                page->toast(message, true);
            }
        });
    }
}

// Puts payment, customer, discount, note and day back to their starting values for the next sale.
// The search text and the chosen category are left alone. Members are set directly, because the
// public setters would each rebuild.
void DesktopPosPage::resetForm()
{
    m_cart.clear();
    {
        // One rebuild for the whole reset, not one per field.
        const QSignalBlocker blockDiscount(discountField());
        discountField()->clear();
    }
    noteField()->clear();
    m_customerName.reset();
    m_customerPhone.reset();
    m_pay = PosPay::paid;
    m_method = QStringLiteral("cash");
    {
        // Clearing the day would otherwise render the cart panel through the changed signal, just
        // before the rebuild below does it anyway.
        const QSignalBlocker blockDate(m_date);
        m_date->clear();
    }
    rebuild();
}

} // namespace tendaro::sales
