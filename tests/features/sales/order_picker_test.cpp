// The product picker: its lines, what can be chosen, the name search and its
// empty texts, and the ledger followed while it is open.
#include "order_test_support.h"

#include "core/state/detached.h"
#include "long_names.h"
#include "screenshots.h"

namespace tendaro::test {
namespace {

// Drives the order screen's product picker with mouse clicks and key presses and compares what it
// shows with the test ledger. A test puts the products it needs into the ledger, opens the order
// page and then the picker, in that order, because the picker is reached through a button on the
// order page. Tapping a card either opens the quantity sheet or, for a product that cannot be
// sold, leaves the picker where it is. The last tests repeat the flow at fixed window sizes and
// keep screenshots.
class PickerTest : public OrderTest
{
};

struct LineCase
{
    const char* what;
    // A callable rather than a product: nothing enters the ledger until the loop calls it, so a
    // failure while making it is reported under the row's own trace.
    std::function<std::shared_ptr<Product>()> make;
    const char* line;
    bool selectable;
};

TEST_F(PickerTest, CardLinesAndWhatCanBeChosen)
{
    // Among counted goods only a stock of exactly 0 blocks the choice: -2 stays selectable, so a
    // test for "0 or less" would fail the last row. A dish goes by its on/off flag and a service
    // is always open to choice.
    const LineCase cases[] = {
        {"service", [this] { return service(QStringLiteral("Kunyoa"), 3000); }, "Huduma • Huduma", true},
        {"dish on", [this] { return dish(QStringLiteral("Wali"), 2500, true); }, "Ipo • Vyakula", true},
        {"dish off", [this] { return dish(QStringLiteral("Pilau"), 4000, false); }, "Imeisha • Vyakula",
            false},
        {"stock 1", [this] { return goods(QStringLiteral("Chumvi"), 500, 1); }, "1 PCS • Vyakula", true},
        {"stock 0", [this] { return goods(QStringLiteral("Sukari"), 3000, 0); }, "0 PCS • Vyakula", false},
        {"stock -2", [this] { return goods(QStringLiteral("Unga"), 1800, -2); }, "-2 PCS • Vyakula", true},
    };
    // This pass checks the texts and the rule without any screen. It also fills the ledger, which
    // the second pass needs, since that one makes no products.
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto product = c.make();
        EXPECT_EQ(sales::SelectProductPage::detailLine(*product), QString::fromUtf8(c.line));
        EXPECT_EQ(sales::SelectProductPage::unavailable(*product), !c.selectable);
    }
    openOrder();
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto* picker = openPicker();
        ASSERT_NE(picker, nullptr);
        // The table holds no product names, so the name is looked up by its detail line. That
        // works because no two rows share a line. With no match the name is empty and tapCard
        // reports the failure.
        const QString name = [&] {
            for (const auto& p : device->ledger->products()) {
                if (QString::fromUtf8(c.line) == sales::SelectProductPage::detailLine(*p)) {
                    return p->name;
                }
            }
            return QString();
        }();
        tapCard(picker, name);
        auto* sheet = window->findChild<sales::OrderQuantitySheet*>();
        EXPECT_EQ(sheet != nullptr, c.selectable);
        // Either way the round must end back on the order page, or the next openPicker would click
        // a button that is covered. A selectable product leaves a sheet to close; a blocked one
        // leaves the picker itself on top, so that is popped.
        if (sheet) {
            ui::closeRoute(sheet);
        } else {
            root->pop();
        }
        settleUi();
    }
}

TEST_F(PickerTest, SortedByNameWithoutCase)
{
    // Added in the reverse of the expected order, so a list left in order of insertion would fail.
    goods(QStringLiteral("maziwa"), 1500, 5);
    goods(QStringLiteral("Chai"), 800, 5);
    goods(QStringLiteral("BISKUTI"), 500, 5);
    openOrder();
    auto* picker = openPicker();
    ASSERT_NE(picker, nullptr);
    QStringList names;
    for (const auto& p : picker->shown()) {
        names << p->name;
    }
    EXPECT_EQ(names, (QStringList{"BISKUTI", "Chai", "maziwa"}));
}

struct SearchCase
{
    const char* query;
    // Names in the order the picker shows them. An empty list also means that the empty state must
    // be visible.
    QStringList found;
    const char* empty; // the empty text when nothing is found
};

TEST_F(PickerTest, SearchesTheNameAsTyped)
{
    // The barcode and the categories hold text that no name contains, so a hit on "6201234" or
    // "nafaka" could only come from searching more than the name.
    goods(QStringLiteral("SUKARI NYEUPE"), 3000, 5, QStringLiteral("Vyakula"), QStringLiteral("6201234"));
    goods(QStringLiteral("Mchele"), 2500, 5, QStringLiteral("Nafaka"));
    // The query is not trimmed. "sukari " still matches because a space follows SUKARI in the
    // name, while "mchele " finds nothing because Mchele ends there. An empty query lists
    // everything.
    const SearchCase cases[] = {
        {"sukari", {"SUKARI NYEUPE"}, ""},
        {"nafaka", {}, "Hakuna bidhaa inayolingana na \"nafaka\""},
        {"6201234", {}, "Hakuna bidhaa inayolingana na \"6201234\""},
        {"sukari ", {"SUKARI NYEUPE"}, ""},
        {"mchele ", {}, "Hakuna bidhaa inayolingana na \"mchele \""},
        {"", {"Mchele", "SUKARI NYEUPE"}, ""},
    };
    openOrder();
    auto* picker = openPicker();
    ASSERT_NE(picker, nullptr);
    // The search field has the focus as soon as the picker opens, so a seller can type without
    // tapping it first.
    EXPECT_EQ(QApplication::focusWidget(), picker->searchField());
    for (const SearchCase& c : cases) {
        SCOPED_TRACE(c.query);
        // Key clicks add to the text already there; without the clear, the second query would
        // become "sukarinafaka".
        picker->searchField()->clear();
        QTest::keyClicks(picker->searchField(), QString::fromUtf8(c.query));
        settleUi();
        QStringList names;
        for (const auto& p : picker->shown()) {
            names << p->name;
        }
        EXPECT_EQ(names, c.found);
        EXPECT_EQ(picker->showsEmptyState(), c.found.isEmpty());
        // The clear button depends on the typed text alone, so it is also there when nothing was
        // found.
        EXPECT_EQ(picker->clearButton()->isVisible(), !QString::fromUtf8(c.query).isEmpty());
        if (c.found.isEmpty()) {
            EXPECT_EQ(picker->emptyText()->text(), QString::fromUtf8(c.empty));
        }
    }
}

TEST_F(PickerTest, EmptyShopSaysSo)
{
    openOrder();
    auto* picker = openPicker();
    ASSERT_NE(picker, nullptr);
    EXPECT_TRUE(picker->showsEmptyState());
    // A shop without products gets its own text, not the one that quotes a search without results.
    EXPECT_EQ(picker->emptyText()->text(), QStringLiteral("Hakuna bidhaa bado"));
}

TEST_F(PickerTest, FollowsTheLedgerAndReturnsItsOwnRecord)
{
    // One in stock, so the sale of one below brings it to exactly 0, the count that blocks a
    // choice.
    auto sugar = goods(QStringLiteral("Sukari"), 3000, 1);
    goods(QStringLiteral("Chai"), 800, 4);
    openOrder();
    auto* picker = openPicker();
    ASSERT_NE(picker, nullptr);
    // Sold elsewhere while the picker is open: shown sold out at once.
    ASSERT_TRUE(device->ledger->recordOrder(std::nullopt, std::nullopt, DateTime::now(), 0,
        {OrderItem{sugar, 1, std::nullopt}}, std::nullopt, true, QStringLiteral("cash"),
        QStringLiteral("Admin")));
    settleUi();
    // Chai sorts before Sukari, so index 1 is the product just sold out. The picker was not
    // reopened in between.
    EXPECT_TRUE(sales::SelectProductPage::unavailable(*picker->shown().at(1)));
    tapCard(picker, QStringLiteral("Sukari"));
    // The tap on the sold out card must neither close the picker nor move to another page.
    EXPECT_EQ(root->currentPage(), picker);

    // Shared between the test and the callback, which runs only when the pushed page ends. This
    // time the test pushes the picker itself, so the chosen product comes back here and not to the
    // order page.
    auto result = std::make_shared<ui::RouteResult>();
    root->pop();
    settleUi();
    auto* second = new sales::SelectProductPage(context);
    launchDetached(
        root->push(second, ui::RouteSettings{QString(), ui::RouteTransition::None}),
        [result](const ui::RouteResult& r) { *result = r; }, QStringLiteral("picker"));
    settleUi();
    tapCard(second, QStringLiteral("Chai"));
    ASSERT_TRUE(result->has_value());
    // Compares addresses, not contents: a copy of Chai with equal fields would fail.
    EXPECT_EQ((*result)->value<std::shared_ptr<Product>>().get(), byId(QStringLiteral("p-2")).get());
}

TEST_F(PickerTest, ALongNameIsCutInThePickerTheSheetAndTheOrder)
{
    const QString name = longName(QStringLiteral("MchelewaKyela"));
    goods(name, 2500, 12);
    // Below the desktop width the order screen, not the point of sale, takes sales.
    for (const QSize size : {QSize(800, 700), QSize(420, 760)}) {
        SCOPED_TRACE(size.width());
        const QString tag = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
        // The window is resized before the order opens, so each round lays out its pages at the
        // size named in its screenshots.
        window->resize(size);
        settleUi();
        openOrder();
        auto* picker = openPicker();
        ASSERT_NE(picker, nullptr);
        expectFitsWindow(window.get(), picker, {}, "product picker");
        EXPECT_TRUE(keepScreenshot(window.get(), QStringLiteral("long-order-picker-%1.png").arg(tag)));
        tapCard(picker, name);
        auto* sheet = window->findChild<sales::OrderQuantitySheet*>();
        ASSERT_NE(sheet, nullptr);
        expectFitsWindow(window.get(), sheet, {sheet->addButton()}, "quantity sheet");
        expectNameElided(sheet, name, "quantity sheet");
        EXPECT_TRUE(keepScreenshot(window.get(), QStringLiteral("long-order-sheet-%1.png").arg(tag)));
        QTest::keyClicks(sheet->quantityField(), QStringLiteral("2"));
        QTest::mouseClick(sheet->addButton(), Qt::LeftButton);
        settleUi();
        expectFitsWindow(window.get(), order, {order->saveButton()}, "order");
        expectNameElided(order, name, "order line");
        EXPECT_TRUE(keepScreenshot(window.get(), QStringLiteral("long-order-%1.png").arg(tag)));
        // Takes the finished order off the stack, so the second size starts with a new, empty one.
        root->pop();
        settleUi();
    }
}

TEST_F(PickerTest, Screenshot)
{
    goods(QStringLiteral("Sukari"), 3000, 0);
    goods(QStringLiteral("Mchele"), 2500, 12);
    service(QStringLiteral("Kunyoa"), 3000);
    dish(QStringLiteral("Pilau"), 4000, true);
    window->resize(800, 700);
    openOrder();
    // 800 is below the desktop width: this screen, not the point of sale.
    auto* picker = openPicker();
    ASSERT_NE(picker, nullptr);
    const QImage shot = window->grab().toImage();
    // A blank or unpainted window has only a few colours, so more than 8 shows that the list was
    // really drawn.
    EXPECT_GT(distinctColours(shot), 8);
    EXPECT_TRUE(keepScreenshot(shot, QStringLiteral("order_picker.png")));
}

} // namespace
} // namespace tendaro::test
