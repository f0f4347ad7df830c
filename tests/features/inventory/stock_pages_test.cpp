// The stock list screens driven as a user drives them: who sees what, the
// switch between the phone list and the desktop table at 1000 pixels, the
// desktop table's sorting, cards, menus, empty states and footer, the phone
// list's chips, sheets and dish switch, and the CSV entries.

#include "long_names.h"
#include "screenshots.h"
#include "stock_test_support.h"
#include "text_recorder.h"

#include "core/widgets/buttons.h"
#include "features/inventory/bulk_import_page.h"
#include "features/inventory/desktop_stock_page.h"
#include "features/inventory/inventory_routes.h"
#include "features/inventory/stock_delegates.h"
#include "features/inventory/stock_rows.h"
#include "widgets/chips.h"
#include "widgets/empty_illustration.h"
#include "widgets/refresh_control.h"
#include "widgets/top_bar.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>

using namespace tendaro;
using namespace tendaro::inventory;
using namespace tendaro::test;

namespace {

// Reads the display texts of one column in row order, so a single comparison checks both which
// rows are shown and how they are sorted. Ask only for a column the signed-in user has: columnOf()
// gives a negative index for a hidden one, as the rights test relies on.
QStringList tableColumn(const DesktopStockPage* page, StockColumn column)
{
    QStringList out;
    const StockTableModel* model = page->model();
    const int c = model->columnOf(column);
    for (int r = 0; r < model->rowCount(); ++r) {
        out << model->index(r, c).data().toString();
    }
    return out;
}

// Takes the names from the products behind the rows and not from painted text, so a cut or
// decorated label cannot change the result. The order is the model's, which lets the callers check
// sorting as well.
QStringList listNames(const InventoryPage* page)
{
    QStringList out;
    for (int r = 0; r < page->model()->rowCount(); ++r) {
        out << page->model()->rowAt(r).product->name;
    }
    return out;
}

// Returns an empty string both when no page is open and when the top page has no top bar, so a
// comparison with an expected title fails with a message instead of crashing the test run.
QString topTitle(ui::Navigator* root)
{
    QWidget* top = root->currentPage();
    if (!top) {
        return {};
    }
    auto* bar = top->findChild<ui::TopBar*>();
    return bar ? bar->title() : QString();
}

} // namespace

// Adds nothing to the shared fixture. It gives the tests that cover both layouts a suite name of
// their own, apart from the desktop and phone suites below.
class StockPagesTest : public StockScreenTest
{
};

// ---- who sees what --------------------------------------------------------------------

namespace {

// One signed-in user with the outcome expected for that user. The rights are compared even when
// the page is locked, so add may be true beside locked: the right exists although the screen that
// would use it is not shown.
struct RightsCase
{
    const char* name;
    Who who;
    SellerPermissions permissions;
    bool locked;
    bool buyingPrice; // value cards and "Kununua: " lines; the BEI YA KUNUNUA column
    bool add; // "Bidhaa Mpya" and "Ongeza"
    bool value; // THAMANI
};

// Each seller row starts from no rights and names just the ones it turns on, so a failure points
// at those rights. Value is true for the owner alone: a seller who may see buying prices still
// gets no THAMANI column.
std::vector<RightsCase> rightsCases()
{
    const SellerPermissions none = SellerPermissions::none();
    return {
        {"nobody", Who::nobody, none, true, false, false, false},
        {"owner", Who::owner, none, false, true, true, true},
        {"sellerWithoutRights", Who::seller, none, true, false, false, false},
        {"sellerViewOnly", Who::seller, none.copyWith({.canViewProducts = true}), false, false, false, false},
        {"sellerBuyingPrice", Who::seller,
            none.copyWith({.canViewProducts = true, .canViewBuyingPrice = true}), false, true, false, false},
        {"sellerAdds", Who::seller, none.copyWith({.canViewProducts = true, .canAddProduct = true}), false,
            false, true, false},
        // Adding without seeing: the locked page wins.
        {"sellerAddsBlind", Who::seller, none.copyWith({.canAddProduct = true}), true, false, true, false},
    };
}

} // namespace

TEST_F(StockPagesTest, EachUserSeesWhatTheRightsAllowOnBothLayouts)
{
    // Ten units at 3,000 make the 30,000 selling total checked below. The buying total of 15,000
    // means the test product costs half its selling price, 1,500 a unit.
    put(goodsNamed(QStringLiteral("1"), QStringLiteral("Sukari"), 10, 3000));
    for (const RightsCase& c : rightsCases()) {
        SCOPED_TRACE(c.name);
        signIn(c.who, c.permissions);
        // The rights are checked on their own before a page opens. If these lines fail, the fault
        // lies in the rights and not in how a layout applies them.
        const StockRights rights = StockRights::of(auth.get());
        EXPECT_EQ(rights.viewProducts, !c.locked);
        EXPECT_EQ(rights.viewBuyingPrice, c.buyingPrice);
        EXPECT_EQ(rights.addProducts, c.add);
        EXPECT_EQ(rights.viewStockValue(), c.value);

        // The page opens on the phone width and is widened further down without being reopened, so
        // one page object has to apply the same rights in both layouts.
        setWidth(420);
        InventoryPage* page = openStock();
        EXPECT_EQ(page->isLocked(), c.locked);
        if (c.locked) {
            auto* text = page->lockedPage()->findChild<QLabel*>(QStringLiteral("lockedText"));
            ASSERT_NE(text, nullptr);
            EXPECT_EQ(text->text(), QStringLiteral("Huna ruhusa ya kuona bidhaa.\nOmba Admin akupe ruhusa."));
            EXPECT_EQ(
                page->lockedPage()->findChild<ui::TopBar*>()->title(), QStringLiteral("Stock / Bidhaa"));
        } else {
            EXPECT_FALSE(page->isDesktop());
            EXPECT_EQ(page->countValue()->text(), QStringLiteral("1"));
            // One right covers both cards: without the buying price the selling total is masked
            // too, although the selling price of a product is no secret to someone who may view
            // products.
            const QString buying = c.buyingPrice ? QStringLiteral("15,000 TZS") : QStringLiteral("--- TZS");
            const QString selling = c.buyingPrice ? QStringLiteral("30,000 TZS") : QStringLiteral("--- TZS");
            EXPECT_EQ(page->buyingValue()->text(), buying);
            EXPECT_EQ(page->sellingValue()->text(), selling);
            EXPECT_EQ(page->model()->options().buyingPrice, c.buyingPrice);
            EXPECT_EQ(page->addButton()->isVisible(), c.add);
        }

        setWidth(1200);
        // Widening must not get round the lock. A locked page reports isDesktop() as false even at
        // 1200 pixels, so the lock is decided before the layout.
        EXPECT_EQ(page->isLocked(), c.locked);
        EXPECT_EQ(page->isDesktop(), !c.locked);
        if (!c.locked) {
            const DesktopStockPage* desk = page->desktopPage();
            const StockTableModel* model = desk->model();
            // A column the user may not see is left out of the model, not just left blank, so
            // columnOf() has no index for it.
            EXPECT_EQ(model->columnOf(StockColumn::buyingPrice) >= 0, c.buyingPrice);
            EXPECT_EQ(model->columnOf(StockColumn::value) >= 0, c.value);
            EXPECT_EQ(desk->addButton()->isVisible(), c.add);
        }
        // Closes this user's page before the next signIn(), so that the next round opens a new
        // page under its own rights.
        root->popToFirst();
        settleUi();
    }
}

TEST_F(StockPagesTest, TheLayoutSwitchesAtExactlyOneThousandPixels)
{
    put(goodsNamed(QStringLiteral("1"), QStringLiteral("Sukari"), 10));
    // One pixel below the switch: 999 gives the phone list and 1000 the table, so the limit itself
    // belongs to the wide layout. The low stock filter differs from the default and shows whether
    // a filter is carried over.
    setWidth(999);
    InventoryPage* page = openStock(InventoryFilter::lowStock);
    EXPECT_FALSE(page->isDesktop());
    // In the narrow layout there is no desktop page at all, so desktopPage() has to be asked for
    // again after each switch and a pointer from before the switch must not be kept.
    EXPECT_EQ(page->desktopPage(), nullptr);

    setWidth(1000);
    ASSERT_TRUE(page->isDesktop());
    DesktopStockPage* desk = page->desktopPage();
    // On the way to the wide layout the phone page's filter is handed over as the starting filter.
    EXPECT_EQ(desk->filter(), InventoryFilter::lowStock);
    // The wide layout keeps its own filter; it does not flow back.
    desk->setFilter(InventoryFilter::outOfStock);
    setWidth(999);
    EXPECT_FALSE(page->isDesktop());
    EXPECT_EQ(page->currentFilter(), InventoryFilter::lowStock);
    setWidth(1000);
    ASSERT_TRUE(page->isDesktop());
    // The out of stock filter set on the earlier desktop page is gone. Each switch to the wide
    // layout starts again from the phone page's filter, which stayed at low stock.
    EXPECT_EQ(page->desktopPage()->filter(), InventoryFilter::lowStock);
}

// ---- the desktop table ------------------------------------------------------------------

class DesktopStockTest : public StockScreenTest
{
protected:
    // Opens the page at 1366 pixels, well past the switch at 1000. The layout check is an EXPECT
    // because a gtest ASSERT needs a function that returns void. The returned page serves as long
    // as the window stays wide.
    DesktopStockPage* openDesktop(InventoryFilter filter = InventoryFilter::available)
    {
        setWidth(1366);
        InventoryPage* page = openStock(filter);
        EXPECT_TRUE(page->isDesktop());
        return page->desktopPage();
    }
    // Sends a real click to the middle of the heading, so hit testing is covered along with
    // sorting. A failed ASSERT here leaves this helper but not the calling test, which then goes
    // on with the old order.
    void clickHeading(DesktopStockPage* page, StockColumn column)
    {
        const QRect r = page->head()->headingRect(column);
        ASSERT_FALSE(r.isEmpty());
        QTest::mouseClick(page->head(), Qt::LeftButton, {}, r.center());
        settleUi();
    }
};

// The texts the delegate of `view` draws for the cell at `index`, and where.
std::vector<DrawnText> paintedTexts(QAbstractItemView* view, const QModelIndex& index)
{
    // The option is filled by hand with what is needed to draw one cell. Its state flags keep
    // their defaults, so the cell is painted as neither selected nor hovered.
    QStyleOptionViewItem option;
    option.rect = view->visualRect(index);
    option.font = view->font();
    option.palette = view->palette();
    option.widget = view;
    // The recorder stands in for the screen as the paint device and collects the texts with their
    // boxes. It has the viewport's size because the cell rect is in viewport coordinates.
    TextRecorder recorder(view->viewport()->size());
    QPainter painter(&recorder);
    view->itemDelegateForIndex(index)->paint(&painter, option, index);
    // Painting is closed before the texts are read, and the recorder is declared ahead of the
    // painter so that it outlives it.
    painter.end();
    return recorder.texts();
}

// Paints each cell `view` shows through its delegate: every text inside its
// cell, and every amount (a figure of three groups or more) either whole or
// its start cut with "…". The amounts seen, as drawn.
QStringList expectPaintedFiguresFit(QAbstractItemView* view, const QStringList& amounts)
{
    // Needs at least two full groups after the first comma: "999,999,999,999" matches and "2,500"
    // does not. A figure cut as early as "999,99…" does not match either and is not counted, so
    // callers also check how many figures were seen.
    static const QRegularExpression figure(QStringLiteral("\\d{1,3}(,\\d{3}){2,}"));
    QStringList seen;
    const QAbstractItemModel* model = view->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        for (int column = 0; column < model->columnCount(); ++column) {
            const QModelIndex index = model->index(row, column);
            const QRect cell = view->visualRect(index);
            // A cell without a rect is not laid out by the view and has nothing to measure.
            if (cell.isEmpty()) {
                continue;
            }
            for (const DrawnText& t : paintedTexts(view, index)) {
                // The bounds leave one pixel on the left and two on the right for rounding in the
                // text boxes.
                EXPECT_GE(t.box.left(), cell.left() - 1) << t.text.toStdString();
                EXPECT_LE(t.box.right(), cell.right() + 2) << t.text.toStdString();
                if (!figure.match(t.text).hasMatch()) {
                    continue;
                }
                seen << t.text;
                // A drawn figure passes if it holds an expected amount, with other text around it
                // allowed, or if it is the start of one followed by "…". So "2,999,999,9…" passes
                // for 2,999,999,999,997, while a figure cut at its front fails. A text is not tied
                // to its row, so amounts must list the figures of all the rows.
                bool whole = false;
                for (const QString& amount : amounts) {
                    whole = whole || t.text.contains(amount)
                        || (t.text.endsWith(QChar(0x2026)) && amount.startsWith(t.text.chopped(1)));
                }
                EXPECT_TRUE(whole) << t.text.toStdString();
            }
        }
    }
    return seen;
}

TEST_F(StockPagesTest, AmountsAtTheBoundsShowWholeOrCutAtTheirEnd)
{
    // A price at the bound; a value of three of them, as records stored
    // earlier may hold.
    put(goodsNamed(QStringLiteral("1"), QStringLiteral("Dhahabu"), 1, 999'999'999'999));
    put(goodsNamed(QStringLiteral("2"), QStringLiteral("Almasi"), 3, 999'999'999'999));
    // The first is the selling price of both products, the second their buying price, half of that
    // rounded down, and the third the value of three units: 3 × 999,999,999,999.
    const QStringList amounts{QStringLiteral("999,999,999,999"), QStringLiteral("499,999,999,999"),
        QStringLiteral("2,999,999,999,997")};
    // One size on each side of the switch at 1000 pixels, so the same products are measured in the
    // table and in the phone rows.
    for (const QSize size : {QSize(1366, 768), QSize(800, 700)}) {
        SCOPED_TRACE(size.width());
        setWidth(size.width(), size.height());
        InventoryPage* page = openStock();
        // The table and the list are different classes, and the conditional operator needs one
        // common type, hence the casts to the view base class.
        QAbstractItemView* view = page->isDesktop()
            ? static_cast<QAbstractItemView*>(page->desktopPage()->table())
            : static_cast<QAbstractItemView*>(page->list());
        EXPECT_EQ(page->isDesktop(), size.width() >= 1000);
        // The number of figures returned matters as much as the checks inside: a view that painted
        // none would pass them all, so the count below sets a least number for each layout.
        const QStringList seen = expectPaintedFiguresFit(view, amounts);
        // Two prices on a phone row, and a price, a buying price and a value
        // in each row of the table.
        EXPECT_GE(seen.size(), page->isDesktop() ? 6 : 2) << seen.join(QStringLiteral(" | ")).toStdString();
        expectFitsWindow(window.get(), page, {}, "stock");
        EXPECT_TRUE(keepScreenshot(
            window.get(), QStringLiteral("stock-bounds-%1x%2.png").arg(size.width()).arg(size.height())));
        // Takes the page off again so that the next size opens a fresh one.
        root->pop();
        settleUi();
    }
}

TEST_F(DesktopStockTest, HeadingsToggleTheSort)
{
    put(goodsNamed(QStringLiteral("1"), QStringLiteral("Mchele"), 10, 2500));
    put(goodsNamed(QStringLiteral("2"), QStringLiteral("azam juice"), 10, 900));
    put(goodsNamed(QStringLiteral("3"), QStringLiteral("Chumvi"), 10, 400));
    DesktopStockPage* page = openDesktop();
    // The starting order is by name, ignoring case. With case counted, the small "azam juice"
    // would come after "Chumvi" and "Mchele".
    EXPECT_EQ(tableColumn(page, StockColumn::product),
        (QStringList{QStringLiteral("azam juice"), QStringLiteral("Chumvi"), QStringLiteral("Mchele")}));

    // The first click on the price heading sorts from the highest down; a second click on the same
    // heading turns the direction round.
    clickHeading(page, StockColumn::price);
    EXPECT_EQ(page->sort(), StockSort::price);
    EXPECT_FALSE(page->ascending());
    // The order follows the number and not the text. As text, "900" would stand ahead of "2,500"
    // when sorted downwards.
    EXPECT_EQ(tableColumn(page, StockColumn::price),
        (QStringList{QStringLiteral("2,500"), QStringLiteral("900"), QStringLiteral("400")}));
    clickHeading(page, StockColumn::price);
    EXPECT_TRUE(page->ascending());
    EXPECT_EQ(tableColumn(page, StockColumn::price),
        (QStringList{QStringLiteral("400"), QStringLiteral("900"), QStringLiteral("2,500")}));
    // Going back to the name starts upwards again. The starting direction belongs to the column
    // and is not taken over from the one sorted before.
    clickHeading(page, StockColumn::product);
    EXPECT_EQ(page->sort(), StockSort::name);
    EXPECT_TRUE(page->ascending());
    EXPECT_EQ(tableColumn(page, StockColumn::product).first(), QStringLiteral("azam juice"));
    // KUNDI does not sort.
    clickHeading(page, StockColumn::category);
    EXPECT_EQ(page->sort(), StockSort::name);
    EXPECT_TRUE(page->ascending());
}

TEST_F(DesktopStockTest, HeadingsFitTheirColumns)
{
    // A very long product name puts pressure on the column widths, so the headings are measured
    // while the product column has reason to ask for more room.
    const QString name = longName(QStringLiteral("Mchelewakyela"));
    put(goodsNamed(QStringLiteral("1"), name, 10, 2500));
    // 1000 is the narrowest window that still shows the table, where the headings have the least
    // room.
    for (const int width : {1000, 1366}) {
        setWidth(width, 768);
        InventoryPage* page = openStock();
        ASSERT_TRUE(page->isDesktop());
        const StockTableHead* head = page->desktopPage()->head();
        // The whole set, including the two columns that depend on rights, so the signed-in user
        // must be one who may see buying prices and stock value.
        const std::vector<StockColumn> columns{StockColumn::product, StockColumn::category,
            StockColumn::price, StockColumn::buyingPrice, StockColumn::stock, StockColumn::value};
        std::vector<QRect> texts;
        for (const StockColumn c : columns) {
            const std::string what
                = StockTableHead::labelOf(c).toStdString() + " at " + std::to_string(width);
            const QRect cell = head->headingRect(c);
            const StockTableHead::HeadingLayout l = head->headingLayout(c);
            ASSERT_FALSE(l.lines.isEmpty()) << what;
            // A heading may break over several lines but may lose nothing. Joined with spaces, the
            // lines must give the label back, so "BEI YA" and "KUNUNUA" would pass while a cut
            // word would not.
            EXPECT_EQ(l.lines.join(QLatin1Char(' ')), StockTableHead::labelOf(c)) << what;
            EXPECT_TRUE(cell.contains(l.text)) << what;
            // A heading may have no arrow. Its rect is then empty, and contains() does not hold
            // for an empty rect, so that case is let through first.
            EXPECT_TRUE(l.arrow.isEmpty() || cell.contains(l.arrow)) << what;
            const QFontMetrics metrics(head->headingFont());
            // Having the text box inside the cell is not enough, as the words could still run over
            // the box. Each line is measured in the heading font against the box's width, and
            // below all lines together against its height.
            for (const QString& line : l.lines) {
                EXPECT_LE(metrics.horizontalAdvance(line), l.text.width()) << what;
            }
            EXPECT_LE(metrics.height() * l.lines.size(), l.text.height()) << what;
            // Compares with the headings already seen, so each pair is checked once and no two
            // labels may overlap.
            for (const QRect& other : texts) {
                EXPECT_FALSE(other.intersects(l.text)) << what;
            }
            texts.push_back(l.text);
        }
        expectFitsWindow(window.get(), page, {}, "stock table");
        EXPECT_TRUE(keepScreenshot(window.get(), QStringLiteral("stock-table-%1.png").arg(width)));
        root->pop();
        settleUi();
    }
}

// `shown` is `whole`, or its start and "…".
bool wholeOrCut(const QString& shown, const QString& whole)
{
    // The length check keeps a lone "…" from passing: chopping it leaves an empty string, and
    // every text starts with that.
    return shown == whole
        || (shown.size() > 1 && shown.endsWith(QChar(0x2026)) && whole.startsWith(shown.chopped(1)));
}

// The state label as painted: whole, its short word, or the start of that
// word and "…".
bool shownAsLabel(const QString& shown, StockState state)
{
    // The long label is accepted whole but not cut. "Karibia ku…" would fit two states, so once
    // the long label does not fit, the short word has to take its place.
    return shown == desktopStateLabel(state) || wholeOrCut(shown, desktopStateShortLabel(state));
}

// Whether a reader could take `shown` for the label of `state`: it is that
// label or its short word, whole or cut.
bool readsAs(const QString& shown, StockState state)
{
    // Wider than shownAsLabel(): a cut long label counts here as well. The test below uses it to
    // prove that a label cannot be taken for the other state, and for that the looser reading is
    // the stricter check.
    return wholeOrCut(shown, desktopStateLabel(state)) || wholeOrCut(shown, desktopStateShortLabel(state));
}

// The stock cell holds the amount and its state label side by side, both
// inside the cell. The amount comes first: the label gives way to it down
// to the first letters of its short word and "…", and a few units always
// read whole.
TEST_F(DesktopStockTest, ALongStockAmountAndItsStateLabelStayInsideTheCell)
{
    struct Case
    {
        const char* name;
        qint64 stock;
        const char* unit;
        bool expiring;
        StockState state;
    };
    const Case cases[] = {
        {"Mchele", 999'999'999, "KG", false, StockState::inStock},
        {"Maziwa", 999'999'999, "PCS", true, StockState::expiring},
        {"Chumvi", 3, "PCS", false, StockState::low},
    };
    // Ids run from 1 in the order of the cases, which lets a table row find its case again further
    // down.
    int id = 0;
    for (const Case& c : cases) {
        Product p = goodsNamed(QString::number(++id), QString::fromLatin1(c.name), c.stock, 2000);
        p.unit = QString::fromLatin1(c.unit);
        if (c.expiring) {
            // Expiry 48 hours ahead puts the product in the expiring state, although its stock is
            // far from low.
            p.expiryDate = hoursFrom(fixedNow, 48);
        }
        put(p);
    }
    for (const int width : {1000, 1366}) {
        setWidth(width, 768);
        InventoryPage* page = openStock();
        ASSERT_TRUE(page->isDesktop());
        StockTableView* table = page->desktopPage()->table();
        const StockTableModel* model = page->desktopPage()->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            // The table is sorted by name, so its rows come as Chumvi, Maziwa, Mchele and not in
            // the order of the cases. The id leads back: Chumvi has id 3 and so takes cases[2].
            const Case& c = cases[model->rowAt(row).product->id.toInt() - 1];
            const std::string what = std::string(c.name) + " at " + std::to_string(width);
            const QModelIndex index = model->index(row, model->columnOf(StockColumn::stock));
            const QRect cell = table->visualRect(index);
            ASSERT_FALSE(cell.isEmpty()) << what;
            const std::vector<DrawnText> texts = paintedTexts(table, index);
            // The cell must paint two texts, the amount first and the label second. This is an
            // ASSERT because both are read by index right after.
            ASSERT_EQ(texts.size(), 2u) << what;
            const DrawnText& amount = texts[0];
            const DrawnText& label = texts[1];
            // The stock cell writes its amount without group commas, so the full text is
            // "999999999 KG".
            const QString whole = QString::number(c.stock) + QLatin1Char(' ') + QString::fromLatin1(c.unit);
            EXPECT_TRUE(wholeOrCut(amount.text, whole)) << what << ": " << amount.text.toStdString();
            EXPECT_TRUE(shownAsLabel(label.text, c.state)) << what << ": " << label.text.toStdString();
            EXPECT_GE(amount.box.left(), cell.left()) << what;
            // The comparison is strict, so the amount has to end before the label begins and the
            // two may not even touch.
            EXPECT_LT(amount.box.right(), label.box.left()) << what;
            EXPECT_LE(label.box.right(), cell.right() + 1) << what;
            // A small stock must be whole at both widths, and at 1366 pixels so must nine digits.
            // Only the long amounts at 1000 pixels may be cut.
            if (c.stock < 1000 || width == 1366) {
                EXPECT_EQ(amount.text, whole) << what;
            }
        }
        EXPECT_TRUE(keepScreenshot(window.get(), QStringLiteral("stock-long-amounts-%1.png").arg(width)));
        root->pop();
        settleUi();
    }
}

// "Karibia kuisha" and "Karibia kuharibika" share their colour and their
// first word: at every width the two painted labels still read apart, with
// short amounts and with amounts long enough to push the labels to their
// least.
TEST_F(DesktopStockTest, TheTwoAmberStatesReadApartAtEveryWidth)
{
    // Two expiring and two low products. In each state one has a short amount and one a long
    // amount, made long by nine digits in one case and by a wordy unit in the other, since a low
    // stock cannot have many digits.
    const struct
    {
        const char* name;
        qint64 stock;
        const char* unit;
        bool expiring;
    } products[] = {
        {"Maziwa Fresha", 24, "PCS", true},
        {"Chumvi", 3, "PCS", false},
        {"Mtindi Mkubwa", 999'999'999, "PCS", true},
        {"Sukari Guru", 3, "VIPANDE VIKUBWA SANA", false},
    };
    int id = 0;
    for (const auto& item : products) {
        Product p = goodsNamed(QString::number(++id), QString::fromLatin1(item.name), item.stock, 2000);
        p.unit = QString::fromLatin1(item.unit);
        if (item.expiring) {
            p.expiryDate = hoursFrom(fixedNow, 48);
        }
        put(p);
    }
    for (const int width : {1000, 1366, 1920}) {
        SCOPED_TRACE(width);
        setWidth(width, 768);
        InventoryPage* page = openStock();
        ASSERT_TRUE(page->isDesktop());
        StockTableView* table = page->desktopPage()->table();
        const StockTableModel* model = page->desktopPage()->model();
        QStringList low;
        QStringList expiring;
        for (int row = 0; row < model->rowCount(); ++row) {
            const StockState state = model->rowAt(row).state;
            const std::vector<DrawnText> texts
                = paintedTexts(table, model->index(row, model->columnOf(StockColumn::stock)));
            ASSERT_EQ(texts.size(), 2u);
            const QString label = texts[1].text;
            // Every product here is either low or expiring, so the other amber state is the
            // opposite of the row's own.
            const StockState other = state == StockState::low ? StockState::expiring : StockState::low;
            EXPECT_TRUE(readsAs(label, state)) << label.toStdString();
            // The label has to rule out the other state, not just fit its own. "Karibia ku…" would
            // pass the line above and fail here, as it begins both long labels.
            EXPECT_FALSE(readsAs(label, other)) << label.toStdString();
            (state == StockState::low ? low : expiring) << label;
        }
        // Two labels in each list are required first. With an empty list the comparison below
        // would run no checks and pass.
        ASSERT_EQ(low.size(), 2);
        ASSERT_EQ(expiring.size(), 2);
        for (const QString& a : low) {
            for (const QString& b : expiring) {
                EXPECT_NE(a, b);
            }
        }
        EXPECT_TRUE(keepScreenshot(window.get(), QStringLiteral("stock-amber-states-%1x768.png").arg(width)));
        root->pop();
        settleUi();
    }
}

TEST_F(DesktopStockTest, TheCategoryMenuNeedsTwoCategoriesAndKeepsTheType)
{
    put(goodsNamed(QStringLiteral("1"), QStringLiteral("Soda"), 10, 1000, QStringLiteral("General")));
    put(goodsNamed(QStringLiteral("2"), QStringLiteral("Maji"), 10, 1000, QStringLiteral("General")));
    DesktopStockPage* page = openDesktop();
    // Both products are in General, so a menu would offer no choice and the button stays hidden.
    EXPECT_FALSE(page->categoryButton()->isVisible());

    // These are added while the page is open, so the button has to appear because the page follows
    // the ledger and not because it was reopened.
    put(goodsNamed(QStringLiteral("3"), QStringLiteral("Sabuni"), 10, 1000, QStringLiteral("Usafi")));
    // A service in the same category as a product. It separates the two filters: the category
    // keeps it, the product type drops it.
    put(Product{.id = QStringLiteral("4"),
        .name = QStringLiteral("Kufua"),
        .category = QStringLiteral("Usafi"),
        .unit = QStringLiteral("SERVICE"),
        .sellingPrice = 2000});
    settleUi();
    ASSERT_TRUE(page->categoryButton()->isVisible());
    EXPECT_EQ(page->categoryButton()->text(), QStringLiteral("Makundi yote"));
    EXPECT_EQ(page->categoryButton()->toolTip(), QStringLiteral("Kundi"));
    QStringList entries;
    for (QAction* a : page->categoryMenu()->actions()) {
        entries << a->text();
    }
    EXPECT_EQ(entries,
        (QStringList{QStringLiteral("Makundi yote"), QStringLiteral("General"), QStringLiteral("Usafi")}));

    // Entry 0 stands for all categories and the names follow, so 2 is Usafi.
    page->categoryMenu()->actions().at(2)->trigger();
    settleUi();
    EXPECT_EQ(page->category(), QStringLiteral("Usafi"));
    EXPECT_EQ(page->categoryButton()->text(), QStringLiteral("Usafi"));
    EXPECT_EQ(tableColumn(page, StockColumn::product),
        (QStringList{QStringLiteral("Kufua"), QStringLiteral("Sabuni")}));
    // The type switch keeps the category.
    emit page->typeToggle()->segmentTapped(1);
    settleUi();
    // The tap was raised as a signal on the toggle, without a mouse click. Segment 1 stands for
    // products, so the service Kufua leaves the list while the category stays.
    EXPECT_EQ(page->typeKey(), QStringLiteral("bidhaa"));
    EXPECT_EQ(page->category(), QStringLiteral("Usafi"));
    EXPECT_EQ(tableColumn(page, StockColumn::product), QStringList{QStringLiteral("Sabuni")});
    page->categoryMenu()->actions().at(0)->trigger();
    settleUi();
    // No category is held as an absent value and not as the text "Makundi yote", which is just
    // what the button shows.
    EXPECT_EQ(page->category(), std::nullopt);
    EXPECT_EQ(page->typeKey(), QStringLiteral("bidhaa"));
    // The product type is still on: Soda, Maji and Sabuni are shown, and the total of four also
    // counts the service.
    EXPECT_EQ(page->footer()->text(), QStringLiteral("3 kati ya 4"));
}

TEST_F(DesktopStockTest, CardsCountAndFilterAndTheFooterFollows)
{
    put(goodsNamed(QStringLiteral("1"), QStringLiteral("Soda"), 30));
    put(goodsNamed(QStringLiteral("2"), QStringLiteral("Maji"), 3));
    put(goodsNamed(QStringLiteral("3"), QStringLiteral("Juisi"), 0));
    Product dish = goodsNamed(QStringLiteral("4"), QStringLiteral("Chips"), 0);
    // A dish does not count its stock, so its zero means nothing by itself. It is out because
    // available is false.
    dish.trackStock = false;
    dish.available = false;
    put(dish);
    put(Product{.id = QStringLiteral("5"),
        .name = QStringLiteral("Kunyoa"),
        .category = QStringLiteral("General"),
        .unit = QStringLiteral("SERVICE"),
        .sellingPrice = 2000});
    DesktopStockPage* page = openDesktop();
    EXPECT_EQ(page->subtitle()->text(), QStringLiteral("4 bidhaa · 1 huduma"));
    // The first card counts everything, the two that are out included. Maji with 3 is the low one;
    // Juisi with none and the switched-off dish are the two that are out. The service has no stock
    // either and is not among them.
    EXPECT_EQ(page->card(InventoryFilter::available)->value(), QStringLiteral("5"));
    EXPECT_EQ(page->card(InventoryFilter::lowStock)->value(), QStringLiteral("1"));
    EXPECT_EQ(page->card(InventoryFilter::outOfStock)->value(), QStringLiteral("2"));
    EXPECT_EQ(page->card(InventoryFilter::expiringSoon)->value(), QStringLiteral("0"));
    // The fast card shows a flame where the others show a number.
    EXPECT_EQ(page->card(InventoryFilter::fastMoving)->value(), QStringLiteral("🔥"));
    EXPECT_TRUE(page->card(InventoryFilter::available)->isSelected());
    EXPECT_EQ(page->footer()->text(), QStringLiteral("5 kati ya 5"));

    QTest::mouseClick(page->card(InventoryFilter::outOfStock), Qt::LeftButton);
    settleUi();
    EXPECT_EQ(page->filter(), InventoryFilter::outOfStock);
    EXPECT_TRUE(page->card(InventoryFilter::outOfStock)->isSelected());
    EXPECT_FALSE(page->card(InventoryFilter::available)->isSelected());
    EXPECT_EQ(tableColumn(page, StockColumn::product),
        (QStringList{QStringLiteral("Chips"), QStringLiteral("Juisi")}));
    // The dish has no quantity in its stock cell, while Juisi shows its zero. Both end in the same
    // state label.
    EXPECT_EQ(tableColumn(page, StockColumn::stock),
        (QStringList{QStringLiteral("Sahani · PCS · Imeisha"), QStringLiteral("0 PCS · Imeisha")}));
    EXPECT_EQ(page->footer()->text(), QStringLiteral("2 kati ya 5"));

    // A filter that leaves nothing: the empty state asks to change it.
    QTest::mouseClick(page->card(InventoryFilter::expiringSoon), Qt::LeftButton);
    settleUi();
    // The cast gives null when there is no empty state or it is of another kind, so the ASSERT
    // covers both before the labels are read.
    auto* empty = qobject_cast<ui::EmptyIllustration*>(page->emptyState());
    ASSERT_NE(empty, nullptr);
    EXPECT_NE(empty->findChild<QLabel*>(), nullptr);
    QStringList texts;
    for (auto* l : empty->findChildren<QLabel*>()) {
        texts << l->text();
    }
    EXPECT_TRUE(texts.contains(QStringLiteral("Hakuna bidhaa kwenye kichujio hiki")));
    // No button here: the shop has products and just the filter hides them, so an offer to add one
    // would not help. The next test shows the button in a shop without products.
    EXPECT_EQ(empty->actionButton(), nullptr);
    EXPECT_EQ(page->footer()->text(), QStringLiteral("0 kati ya 5"));
}

TEST_F(DesktopStockTest, AnEmptyShopOffersTheFirstProductOnlyToThoseWhoMayAdd)
{
    DesktopStockPage* page = openDesktop();
    auto* empty = qobject_cast<ui::EmptyIllustration*>(page->emptyState());
    ASSERT_NE(empty, nullptr);
    ASSERT_NE(empty->actionButton(), nullptr);
    EXPECT_EQ(empty->actionButton()->text(), QStringLiteral("Ongeza bidhaa"));
    QTest::mouseClick(empty->actionButton(), Qt::LeftButton);
    settleUi();
    EXPECT_EQ(topTitle(root), QStringLiteral("Ongeza Bidhaa Mpya"));
    // Closes the form and the stock page under it, so the seller signed in next gets a newly
    // opened page.
    root->popToFirst();
    settleUi();

    signIn(Who::seller, SellerPermissions::none().copyWith({.canViewProducts = true}));
    // The page and its empty state are looked up again, as the earlier pointers belong to the page
    // just closed.
    page = openDesktop();
    EXPECT_FALSE(page->addButton()->isVisible());
    empty = qobject_cast<ui::EmptyIllustration*>(page->emptyState());
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->actionButton(), nullptr);
    EXPECT_EQ(page->footer()->text(), QStringLiteral("0 kati ya 0"));
}

TEST_F(DesktopStockTest, SearchFindsNamesAndWholeBarcodes)
{
    Product soda = goodsNamed(QStringLiteral("1"), QStringLiteral("Soda Baridi"), 10);
    soda.barcodeId = QStringLiteral("TDR0000000042");
    put(soda);
    put(goodsNamed(QStringLiteral("2"), QStringLiteral("Maji"), 10));
    DesktopStockPage* page = openDesktop();
    // Blanks around the text and small letters must not matter: "  tdr0000000042 " still finds the
    // barcode TDR0000000042.
    QTest::keyClicks(page->searchField(), QStringLiteral("  tdr0000000042 "));
    settleUi();
    EXPECT_EQ(tableColumn(page, StockColumn::product), QStringList{QStringLiteral("Soda Baridi")});
    // A word from the middle of the name is enough, again with a leading blank dropped. The phone
    // list treats that blank differently.
    page->searchField()->setText(QStringLiteral(" BARIDI"));
    settleUi();
    EXPECT_EQ(tableColumn(page, StockColumn::product), QStringList{QStringLiteral("Soda Baridi")});
}

TEST_F(DesktopStockTest, TheFastViewShowsCountsInPlaceOfBarcodes)
{
    const Product soda = goodsNamed(QStringLiteral("1"), QStringLiteral("Soda"), 100);
    put(soda);
    put(goodsNamed(QStringLiteral("2"), QStringLiteral("Maji"), 100));
    // Three orders of one unit each, placed 24, 48 and 72 hours before the fixed time, all within
    // the 30 days the subtitle names.
    for (int i = 0; i < 3; ++i) {
        OrderItem line;
        // The first product in the ledger is Soda, the one put first, so the sales go to it.
        line.product = device->ledger->products().first();
        line.quantity = 1;
        ASSERT_TRUE(
            device->ledger->recordOrder(std::nullopt, std::nullopt, hoursFrom(fixedNow, -24.0 * (i + 1)), 0,
                {line}, std::nullopt, true, QStringLiteral("cash"), QStringLiteral("Admin")));
    }
    DesktopStockPage* page = openDesktop(InventoryFilter::fastMoving);
    // Maji was not sold, so it is missing from this view instead of being listed with a count of
    // zero.
    ASSERT_EQ(page->model()->rowCount(), 1);
    EXPECT_EQ(page->model()->rowAt(0).count, 3);
    EXPECT_EQ(desktopSubtitle(*page->model()->rowAt(0).product, page->model()->rowAt(0).count),
        QStringLiteral("Imeuzwa mara 3 (siku 30)"));
}

TEST_F(DesktopStockTest, TheAddMenuOpensTheFormsAndTheCsvImport)
{
    // Makes the import page's route known before an entry asks for that page.
    registerInventoryRoutes(context);
    DesktopStockPage* page = openDesktop();
    QStringList titles;
    for (QAction* a : page->addMenu()->actions()) {
        titles << a->text();
    }
    EXPECT_EQ(titles,
        (QStringList{
            QStringLiteral("Bidhaa"), QStringLiteral("Huduma"), QStringLiteral("Pakia Excel / CSV")}));
    // Pairs an entry's place in the menu with the title of the page it opens. An empty title means
    // that just the opening is checked.
    const std::pair<int, QString> cases[]
        = {{0, QStringLiteral("Ongeza Bidhaa Mpya")}, {1, QString()}, {2, BulkImportPage::title()}};
    for (const auto& [index, title] : cases) {
        // The depth is measured afresh for each entry and must grow by exactly one, which shows
        // that a single page was opened on top of the list.
        const int before = root->depth();
        page->addMenu()->actions().at(index)->trigger();
        settleUi();
        EXPECT_EQ(root->depth(), before + 1) << index;
        if (!title.isEmpty()) {
            EXPECT_EQ(topTitle(root), title);
        }
        root->pop();
        settleUi();
    }
}

// ---- the phone list ------------------------------------------------------------------

class PhoneStockTest : public StockScreenTest
{
protected:
    // 420 pixels is well under the switch at 1000. The layout check is an EXPECT because the
    // helper returns a value.
    InventoryPage* openPhone(InventoryFilter filter = InventoryFilter::available)
    {
        setWidth(420, 860);
        InventoryPage* page = openStock(filter);
        EXPECT_FALSE(page->isDesktop());
        return page;
    }
    // Taps the sheet row with this object name (and, when given, this text).
    void tapSheetRow(const char* sheet, const QString& name, const QString& text = {})
    {
        QWidget* content = overlay(sheet);
        ASSERT_NE(content, nullptr) << sheet;
        // Rows of one sheet can share an object name, as the category rows do, so the text picks
        // among them. The first match is tapped and the search ends there, since the tap may close
        // the sheet and take its rows away.
        for (auto* b : content->findChildren<QAbstractButton*>(name)) {
            if (text.isEmpty() || b->text() == text) {
                QTest::mouseClick(b, Qt::LeftButton);
                settleUi();
                return;
            }
        }
        // Reached when no row matched. It marks the test as failed but returns from this helper
        // alone.
        FAIL() << "no row " << name.toStdString() << " " << text.toStdString();
    }
};

TEST_F(PhoneStockTest, ChipsAndTheCategorySheetShareOneSelection)
{
    put(goodsNamed(QStringLiteral("1"), QStringLiteral("Soda"), 10, 1000, QStringLiteral("Vinywaji")));
    put(goodsNamed(QStringLiteral("2"), QStringLiteral("Sabuni"), 10, 1000, QStringLiteral("Usafi")));
    put(Product{.id = QStringLiteral("3"),
        .name = QStringLiteral("Kufua"),
        .category = QStringLiteral("Usafi"),
        .unit = QStringLiteral("SERVICE"),
        .sellingPrice = 2000});
    InventoryPage* page = openPhone();
    EXPECT_TRUE(page->typeChip(TypeFilter::all)->isChecked());

    QTest::mouseClick(page->typeChip(TypeFilter::bidhaa), Qt::LeftButton);
    settleUi();
    EXPECT_EQ(listNames(page), (QStringList{QStringLiteral("Sabuni"), QStringLiteral("Soda")}));

    QTest::mouseClick(page->categoryChip(), Qt::LeftButton);
    settleUi();
    // The counts cover the whole stock and ignore the chosen type. Usafi has 2 because the service
    // Kufua is counted, although the products chip is on at this point.
    const QList<QPair<QString, qint64>> expected{
        {QStringLiteral("Usafi"), 2}, {QStringLiteral("Vinywaji"), 1}};
    EXPECT_EQ(page->categoryOptions(), expected);
    tapSheetRow("categorySheet", QStringLiteral("categoryOption"), QStringLiteral("Usafi"));
    // A category sets the type back to all.
    EXPECT_EQ(page->category(), QStringLiteral("Usafi"));
    EXPECT_EQ(page->typeFilter(), TypeFilter::all);
    EXPECT_TRUE(page->categoryChip()->isChecked());
    EXPECT_EQ(page->categoryChip()->text(), QStringLiteral("Usafi"));
    // With a category chosen, neither type chip is lit, although the type has gone back to all:
    // the category chip alone carries the mark.
    EXPECT_FALSE(page->typeChip(TypeFilter::bidhaa)->isChecked());
    EXPECT_FALSE(page->typeChip(TypeFilter::all)->isChecked());
    // Kufua is back in the list, which shows that the type was really reset and not just the chips
    // redrawn.
    EXPECT_EQ(listNames(page), (QStringList{QStringLiteral("Kufua"), QStringLiteral("Sabuni")}));

    // The selected category again clears it.
    QTest::mouseClick(page->categoryChip(), Qt::LeftButton);
    settleUi();
    tapSheetRow("categorySheet", QStringLiteral("categoryOption"), QStringLiteral("Usafi"));
    EXPECT_EQ(page->category(), std::nullopt);
    EXPECT_EQ(page->categoryChip()->text(), QStringLiteral("Makundi"));

    // "Makundi Yote" clears it and keeps the type.
    page->chooseCategory(QStringLiteral("Vinywaji"));
    // The rule works in both directions: choosing a type drops the category, just as choosing a
    // category resets the type.
    page->chooseType(TypeFilter::huduma);
    EXPECT_EQ(page->category(), std::nullopt);
    page->chooseCategory(QStringLiteral("Usafi"));
    // The type is tapped after the category because a category sets the type to all. In the other
    // order there would be no type left for the sheet row to keep.
    QTest::mouseClick(page->typeChip(TypeFilter::huduma), Qt::LeftButton);
    settleUi();
    QTest::mouseClick(page->categoryChip(), Qt::LeftButton);
    settleUi();
    tapSheetRow("categorySheet", QStringLiteral("categoryAll"));
    EXPECT_EQ(page->category(), std::nullopt);
    EXPECT_EQ(page->typeFilter(), TypeFilter::huduma);
    EXPECT_EQ(listNames(page), QStringList{QStringLiteral("Kufua")});
}

TEST_F(PhoneStockTest, WithoutCategoriesTheSheetOffersGeneralAlone)
{
    put(goodsNamed(QStringLiteral("1"), QStringLiteral("Soda"), 10, 1000, QString()));
    put(goodsNamed(QStringLiteral("2"), QStringLiteral("Maji"), 10, 1000, QStringLiteral(" ")));
    InventoryPage* page = openPhone();
    // An empty category and a blank one both count as none, so neither appears as a row. General
    // stands in with a count of 0, although two products exist.
    const QList<QPair<QString, qint64>> expected{{QStringLiteral("General"), 0}};
    EXPECT_EQ(page->categoryOptions(), expected);
}

TEST_F(PhoneStockTest, TheFilterSheetCountsAgreeWithItsFilters)
{
    const DateTime soon = hoursFrom(fixedNow, 3 * 24);
    put(goodsNamed(QStringLiteral("1"), QStringLiteral("Soda"), 30));
    put(goodsNamed(QStringLiteral("2"), QStringLiteral("Maji"), 3));
    // A negative stock counts as out, just like zero, and makes the second of the two in the
    // counts below.
    put(goodsNamed(QStringLiteral("3"), QStringLiteral("Juisi"), -2));
    Product milk = goodsNamed(QStringLiteral("4"), QStringLiteral("Maziwa"), 20);
    milk.expiryDate = soon;
    put(milk);
    // Its own expiry is near but it holds no stock: not expiring.
    Product cheese = goodsNamed(QStringLiteral("5"), QStringLiteral("Jibini"), 0);
    cheese.expiryDate = soon;
    put(cheese);
    InventoryPage* page = openPhone();

    // In the order of the filters: five in the whole list, Maji low, Juisi and Jibini out, Maziwa
    // expiring, and none fast moving as nothing was sold.
    const QList<qint64> counts{5, 1, 2, 1, 0};
    const QList<InventoryPage::FilterOption> options = page->filterOptions();
    ASSERT_EQ(options.size(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(options[i].count, counts[i]) << options[i].label.toStdString();
        // An option's place in the list equals the number of its filter, so a new filter has to be
        // added to both in the same position. The row names follow it too: "filterOption3" is
        // expiringSoon.
        EXPECT_EQ(options[i].label, sheetLabel(static_cast<InventoryFilter>(i)));
    }

    QTest::mouseClick(page->filterButton(), Qt::LeftButton);
    settleUi();
    QWidget* sheet = overlay("filterSheet");
    ASSERT_NE(sheet, nullptr);
    auto* expiring = sheet->findChild<QAbstractButton*>(QStringLiteral("filterOption3"));
    ASSERT_NE(expiring, nullptr);
    // The button carries its count as a dynamic property. A missing one would read as 0, so the
    // expected 1 also proves that it was set.
    EXPECT_EQ(expiring->property("count").toLongLong(), 1);
    tapSheetRow("filterSheet", QStringLiteral("filterOption3"));
    EXPECT_EQ(page->currentFilter(), InventoryFilter::expiringSoon);
    EXPECT_EQ(listNames(page), QStringList{QStringLiteral("Maziwa")});
    EXPECT_TRUE(page->activeFilterChip()->isVisible());
    EXPECT_EQ(page->activeFilterLabel()->text(), QStringLiteral("Karibia Kuharibika"));
    // The filter button is marked through a property, apart from the chip that names the active
    // filter.
    EXPECT_TRUE(page->filterButton()->property("filtered").toBool());

    page->setCurrentFilter(InventoryFilter::outOfStock);
    EXPECT_EQ(listNames(page), (QStringList{QStringLiteral("Jibini"), QStringLiteral("Juisi")}));

    // Closing the chip returns to the default filter, which shows all five products again.
    QTest::mouseClick(page->activeFilterClose(), Qt::LeftButton);
    settleUi();
    EXPECT_EQ(page->currentFilter(), InventoryFilter::available);
    EXPECT_FALSE(page->activeFilterChip()->isVisible());
    EXPECT_EQ(page->model()->rowCount(), 5);
}

TEST_F(PhoneStockTest, TappingADishLabelSwitchesItOff)
{
    Product dish = goodsNamed(QStringLiteral("1"), QStringLiteral("Chips"), 0);
    dish.trackStock = false;
    put(dish);
    put(goodsNamed(QStringLiteral("2"), QStringLiteral("Soda"), 30));
    InventoryPage* page = openPhone();
    ASSERT_EQ(listNames(page).first(), QStringLiteral("Chips"));
    // The dish has a stock of 0 and still counts as in stock, because its stock is not tracked.
    EXPECT_EQ(page->model()->rowAt(0).state, StockState::inStock);

    QString opened;
    // The page reports a tapped product through this signal. The string stays empty as long as no
    // row tap was reported, which is how the test tells a tap on the label from a tap on the row.
    QObject::connect(
        page, &InventoryPage::productActivated, page, [&opened](const QString& id) { opened = id; });
    const QModelIndex first = page->model()->index(0, 0);
    const QRect rowRect = page->list()->visualRect(first);
    // The delegate itself works out where the label lies in the row, so the tap follows any change
    // to the row's drawing.
    const QRect label = PhoneRowDelegate::labelRect(rowRect, page->model()->rowAt(0));
    QTest::mouseClick(page->list()->viewport(), Qt::LeftButton, {}, label.center());
    settleUi();
    EXPECT_TRUE(opened.isEmpty());
    // The switch is written to the ledger and is not just a change of the row on screen.
    EXPECT_FALSE(device->ledger->products().first()->available);
    EXPECT_EQ(page->model()->rowAt(0).state, StockState::out);
    EXPECT_EQ(phoneStateLabel(page->model()->rowAt(0).state), QStringLiteral("IMEISHA"));
    page->setCurrentFilter(InventoryFilter::outOfStock);
    EXPECT_EQ(listNames(page), QStringList{QStringLiteral("Chips")});

    // Anywhere else on the row reports the product.
    QTest::mouseClick(
        page->list()->viewport(), Qt::LeftButton, {}, rowRect.center() - QPoint(rowRect.width() / 4, 0));
    // The tap went a quarter of the row's width left of its middle, away from the label. The rect
    // taken earlier still fits, because the dish is the first row under this filter as well.
    settleUi();
    EXPECT_EQ(opened, QStringLiteral("1"));
}

TEST_F(PhoneStockTest, EmptyListsSayWhy)
{
    put(goodsNamed(QStringLiteral("1"), QStringLiteral("Soda"), 30));
    InventoryPage* page = openPhone(InventoryFilter::lowStock);
    EXPECT_EQ(page->model()->rowCount(), 0);
    // Two different reasons give two texts: this one for a filter with nothing in it, the other
    // one below once a search text finds nothing.
    EXPECT_EQ(page->list()->emptyText(), QStringLiteral("Hakuna bidhaa bado"));
    page->setCurrentFilter(InventoryFilter::available);
    QTest::keyClicks(page->searchField(), QStringLiteral("zzz"));
    settleUi();
    EXPECT_EQ(page->model()->rowCount(), 0);
    EXPECT_EQ(page->list()->emptyText(), QStringLiteral("Hakuna bidhaa inayolingana"));
    // A leading blank is searched as typed.
    page->setSearchText(QStringLiteral(" soda"));
    EXPECT_EQ(page->model()->rowCount(), 0);
    // Part of the name in capitals finds Soda, so case is ignored here too. With the leading blank
    // there was no match, where the desktop search would have dropped it.
    page->setSearchText(QStringLiteral("SOD"));
    EXPECT_EQ(page->model()->rowCount(), 1);
}

TEST_F(PhoneStockTest, TheFastViewOrdersByCountAndShowsTheBadge)
{
    put(goodsNamed(QStringLiteral("1"), QStringLiteral("soda"), 100));
    put(goodsNamed(QStringLiteral("2"), QStringLiteral("Maji"), 100));
    put(goodsNamed(QStringLiteral("3"), QStringLiteral("Bia"), 100));
    // Records the given number of orders of one unit for the product with this id, five hours
    // apart, so four sales reach back 20 hours. A failed ASSERT inside leaves the lambda but not
    // the test.
    auto sell = [this](const QString& id, int times) {
        for (int i = 0; i < times; ++i) {
            OrderItem line;
            for (const auto& p : device->ledger->products()) {
                if (p->id == id) {
                    line.product = p;
                }
            }
            line.quantity = 1;
            ASSERT_TRUE(
                device->ledger->recordOrder(std::nullopt, std::nullopt, hoursFrom(fixedNow, -5.0 * (i + 1)),
                    0, {line}, std::nullopt, true, QStringLiteral("cash"), QStringLiteral("Admin")));
        }
    };
    sell(QStringLiteral("1"), 3);
    sell(QStringLiteral("2"), 4);
    sell(QStringLiteral("3"), 3);
    InventoryPage* page = openPhone(InventoryFilter::fastMoving);
    // Maji leads with four sales. The other two have three each and go by name, so Bia comes first
    // although soda was put and sold earlier.
    EXPECT_EQ(listNames(page),
        (QStringList{QStringLiteral("Maji"), QStringLiteral("Bia"), QStringLiteral("soda")}));
    EXPECT_TRUE(page->model()->options().fastMoving);
    EXPECT_EQ(page->model()->rowAt(0).count, 4);
    // The fast option counts the products in that view, 3, and not their ten sales.
    EXPECT_EQ(page->filterOptions()[4].count, 3);
}

TEST_F(PhoneStockTest, TheAddSheetOpensTheFormsAndTheCsvImport)
{
    registerInventoryRoutes(context);
    InventoryPage* page = openPhone();
    ASSERT_TRUE(page->addButton()->isVisible());
    EXPECT_EQ(page->addButton()->text(), QStringLiteral("Bidhaa Mpya"));
    const std::pair<const char*, QString> cases[]
        = {{"addOption_bidhaa", QStringLiteral("Ongeza Bidhaa Mpya")}, {"addOption_huduma", QString()},
            {"addOption_csv", BulkImportPage::title()}};
    for (const auto& [name, title] : cases) {
        // The sheet is opened anew on each round, since choosing an option closes it, as checked
        // below.
        QTest::mouseClick(page->addButton(), Qt::LeftButton);
        settleUi();
        QWidget* sheet = overlay("addSheet");
        ASSERT_NE(sheet, nullptr);
        auto* card = sheet->findChild<QAbstractButton*>(QString::fromLatin1(name));
        ASSERT_NE(card, nullptr) << name;
        QTest::mouseClick(card, Qt::LeftButton);
        settleUi();
        EXPECT_EQ(overlay("addSheet"), nullptr);
        // The depth is not compared here; it is enough that another page lies on top of the list.
        EXPECT_NE(root->currentPage(), page) << name;
        if (!title.isEmpty()) {
            EXPECT_EQ(topTitle(root), title);
        }
        root->pop();
        settleUi();
    }
}

TEST_F(PhoneStockTest, PullingToRefreshShowsTheSameList)
{
    put(goodsNamed(QStringLiteral("1"), QStringLiteral("Soda"), 30));
    put(goodsNamed(QStringLiteral("2"), QStringLiteral("Maji"), 30));
    InventoryPage* page = openPhone();
    const QStringList before = listNames(page);
    // Starts the refresh by its method, without the pull gesture, so what follows covers the
    // outcome and not the touch handling.
    auto task = page->refreshControl()->refresh();
    // Runs the event loop until the refresh reports its end, for at most three seconds, so a
    // refresh that hangs fails the test instead of blocking it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !page->refreshControl()->isRefreshing(); }, 3000));
    EXPECT_EQ(listNames(page), before);
}

TEST_F(DesktopStockTest, ARenamedProductIsFoundByItsNewName)
{
    put(goodsNamed(QStringLiteral("1"), QStringLiteral("Soda"), 10));
    DesktopStockPage* page = openDesktop();
    page->setSearchText(QStringLiteral("soda"));
    EXPECT_EQ(page->model()->rowCount(), 1);
    // A copy is changed and handed to the ledger, so the stored product keeps its old name until
    // updateProduct() runs.
    Product renamed = *device->ledger->products().first();
    renamed.name = QStringLiteral("Maji");
    device->ledger->updateProduct(renamed, false);
    settleUi();
    // The search for "soda" is still active, so the renamed row has to drop out by itself. A page
    // that kept an old search result would still show it.
    EXPECT_EQ(page->model()->rowCount(), 0);
    page->setSearchText(QStringLiteral("MAJI"));
    EXPECT_EQ(tableColumn(page, StockColumn::product), QStringList{QStringLiteral("Maji")});
}

TEST_F(StockPagesTest, TheStockTabRouteOpensTheListWithEveryProduct)
{
    registerInventoryRoutes(context);
    // Both names are checked first, so that a missing registration shows up here and not as a page
    // that fails to open.
    ASSERT_TRUE(ui::Navigator::hasRoute(InventoryPage::tabRouteName()));
    ASSERT_TRUE(ui::Navigator::hasRoute(BulkImportPage::routeName()));
    setWidth(420);
    // Opens the page by name, as the stock tab does, instead of through openStock(). The
    // transition is None, so no animation has to run before the page can be checked.
    auto task = root->pushNamed(
        InventoryPage::tabRouteName(), ui::RouteSettings{QString(), ui::RouteTransition::None});
    Q_UNUSED(task);
    settleUi();
    // The cast also checks the kind of page: a route leading to some other screen would give null
    // here.
    auto* page = qobject_cast<InventoryPage*>(root->currentPage());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->currentFilter(), InventoryFilter::available);
}
