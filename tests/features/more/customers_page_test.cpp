// The customers page with real widgets on a real ledger: debts by exact
// name, the order, the search and filter with their empty states, the add,
// detail, edit and delete sheets, and who sees the figures.
#include "event_loop.h"
#include "long_names.h"
#include "overlay_typing.h"
#include "people_test_support.h"
#include "screenshots.h"

#include "core/reports/report_data.h"
#include "core/theme/colors.h"
#include "core/widgets/buttons.h"
#include "features/more/customers_page.h"
#include "features/more/customers_rows.h"
#include "features/more/customers_sheets.h"
#include "models/name_text.h"
#include "widgets/chips.h"
#include "widgets/phone_field.h"
#include "widgets/stat_tile.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>

using namespace tendaro;
using namespace tendaro::test;
using more::CustomerAddSheet;
using more::CustomerDetailSheet;
using more::CustomerEditSheet;
using more::CustomersPage;

namespace {

// Drives the customers page as a user would, with clicks, typing and key presses, and checks both
// what the widgets show and what the ledger holds afterwards. Tests seed the ledger through the
// small helpers here, then open the page and reach the sheets from it: a row opens the detail
// sheet, which leads to the edit sheet or the delete question, and the round button opens the add
// sheet. Sales carry only the customer's name, so debts and history are matched by that text. The
// helpers that open sheets return null when the expected sheet is not on top, so callers assert on
// the pointer before using it.
class CustomersTest : public PeopleTest
{
protected:
    void SetUp() override
    {
        // The base fixture goes first because the device and its ledger, used by the helpers
        // below, come from it. The product must then be put in stock before it can be looked up by
        // name.
        PeopleTest::SetUp();
        put(goodsNamed(QStringLiteral("p-sukari"), QStringLiteral("Sukari"), 10000, 1000));
        sugar = productNamed(QStringLiteral("Sukari"));
    }

    // Writes straight to the ledger, past the add sheet and its checks, which is how a test can
    // hold a customer with an empty name or two with the same one. Ids count up from 101, so equal
    // names still make separate customers.
    void addCustomer(const QString& name, const QString& phone = QStringLiteral("0700000000"),
        std::optional<QString> address = std::nullopt)
    {
        device->ledger->addCustomer(
            Customer{.id = QString::number(++ids), .name = name, .phone = phone, .address = address});
    }

    // A sale of `amount` (in thousands of Sukari) to `customer`; on credit
    // unless `paid`. Its order number.
    QString sale(const QString& customer, qint64 amount, const DateTime& when, bool paid = false)
    {
        // One unit of Sukari sells for 1,000, so an amount of 3000 becomes a quantity of 3. The
        // division is whole-numbered: pass whole thousands, since 2500 would sell only 2 units. A
        // credit sale has no payment method, a paid one is given "cash". The check is EXPECT, not
        // ASSERT, because gtest's fatal checks cannot be used in a function that returns a value.
        EXPECT_TRUE(device->ledger->recordOrder(customer, std::nullopt, when, 0,
            {OrderItem{.product = sugar, .quantity = amount / 1000}}, std::nullopt, paid,
            paid ? std::optional<QString>(QStringLiteral("cash")) : std::nullopt,
            QStringLiteral("Mama Neema")));
        // recordOrder only tells whether it worked, so the order number is read back from the sale
        // recorded last.
        return device->ledger->lastRecordedSale()->orderNumber;
    }

    void refundWhole(const QString& order)
    {
        // A copy of the sale, taken before the refund changes the ledger. Refunding the first item
        // at its full quantity refunds the whole sale, because sale() records orders of exactly
        // one item.
        const SaleEntry s = *device->ledger->saleByOrderNumber(order);
        ASSERT_TRUE(device->ledger->processRefund(
            {RefundItem{s.items[0].productId, s.items[0].productName, s.items[0].unit, s.items[0].quantity,
                s.items[0].sellingPrice, s.items[0].buyingPrice}},
            order, QStringLiteral("x"), QStringLiteral("Mama Neema"), true));
        // Read again from the ledger, as the copy above still shows the state before the refund.
        ASSERT_TRUE(device->ledger->saleByOrderNumber(order)->isRefunded);
    }

    CustomersPage* openPage() { return open<CustomersPage>(); }

    static QStringList rowTexts(CustomersPage* page, int row)
    {
        // The texts the row is drawn from: letter, name and phone first. With no address, a
        // debtor's debt and its pill stand at index 3 and 4, which is what mid(3) picks out in the
        // tests; a customer with an address and no debt has the address at index 3.
        return page->listModel()->index(row).data(more::kRowTextsRole).toStringList();
    }
    // The names in the order of the model's rows, so one comparison checks the sorting and the
    // filtering together.
    static QStringList names(CustomersPage* page)
    {
        QStringList out;
        for (int i = 0; i < page->listModel()->rowCount(); ++i) {
            out << page->listModel()->rowAt(i).customer->name;
        }
        return out;
    }
    // The row of the customer with exactly this name, letter case included, after passing over
    // `skip` earlier matches; -1 when there are too few.
    int rowOf(CustomersPage* page, const QString& name, int skip = 0)
    {
        for (int i = 0; i < page->listModel()->rowCount(); ++i) {
            // The name is compared first, so skip only counts down on a match. With two rows
            // "Asha" and skip 1, the first match finds 1, lowers it to 0 and goes on; the second
            // finds 0 and is returned.
            if (page->listModel()->rowAt(i).customer->name == name && skip-- == 0) {
                return i;
            }
        }
        return -1;
    }

    // Taps the row as a user does; the detail sheet on top.
    CustomerDetailSheet* tapRow(CustomersPage* page, int row)
    {
        // visualRect is in the viewport's coordinates, so the click has to go to the viewport and
        // not to the list view itself.
        const QRect rect = page->listView()->visualRect(page->listModel()->index(row));
        QTest::mouseClick(page->listView()->viewport(), Qt::LeftButton, {}, rect.center());
        settleUi();
        // Null when no sheet of that name is open or it is of another type, so a tap that missed
        // shows up as a failed assertion in the caller.
        return qobject_cast<CustomerDetailSheet*>(overlay("customerDetailSheet"));
    }

    CustomerAddSheet* openAddSheet(CustomersPage* page)
    {
        QTest::mouseClick(page->floatingAddButton(), Qt::LeftButton);
        settleUi();
        return qobject_cast<CustomerAddSheet*>(overlay("customerAddSheet"));
    }

    // The detail sheet of the row, then its edit sheet.
    CustomerEditSheet* openEditSheet(CustomersPage* page, int row)
    {
        // Goes through the detail sheet because the edit sheet is reached from there. The detail
        // sheet closes when the edit sheet opens, so its pointer is of no use after the click.
        auto* detail = tapRow(page, row);
        if (detail == nullptr) {
            return nullptr;
        }
        QTest::mouseClick(detail->editButton(), Qt::LeftButton);
        settleUi();
        return qobject_cast<CustomerEditSheet*>(overlay("customerEditSheet"));
    }

    std::shared_ptr<const Product> sugar;
    // Raised before each use, so the first customer gets the id "101".
    int ids = 100;
};

// Two customers "Asha" and one "asha": the sales of 3,000 and 2,000 name "Asha", so both of those
// rows show the full 5,000, neither half of it, and the lower-case one shows no debt.
TEST_F(CustomersTest, DebtsCountByExactNameAndSameNamesShareThem)
{
    addCustomer(QStringLiteral("Asha"));
    addCustomer(QStringLiteral("asha"));
    addCustomer(QStringLiteral("Asha"), QStringLiteral("0788000000"));
    sale(QStringLiteral("Asha"), 3000, march(1));
    sale(QStringLiteral("Asha"), 2000, march(2));
    sale(QStringLiteral("Nobody"), 7000, march(3)); // a name no customer has
    auto* page = openPage();

    ASSERT_EQ(page->listModel()->rowCount(), 3);
    // skip 0 and 1 pick the first and the second "Asha", whichever order the page has put them in.
    for (int skip : {0, 1}) {
        const int row = rowOf(page, QStringLiteral("Asha"), skip);
        ASSERT_GE(row, 0);
        EXPECT_EQ(rowTexts(page, row).mid(3),
            (QStringList{QStringLiteral("5,000 TZS"), QStringLiteral("Ana deni")}));
    }
    EXPECT_FALSE(rowTexts(page, rowOf(page, QStringLiteral("asha"))).contains(QStringLiteral("Ana deni")));

    // Both "Asha" open the same history with the whole debt.
    for (int skip : {0, 1}) {
        auto* sheet = tapRow(page, rowOf(page, QStringLiteral("Asha"), skip));
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->countLabel()->text(), QStringLiteral("2 orders"));
        ASSERT_NE(sheet->debtTile(), nullptr);
        EXPECT_EQ(sheet->debtTile()->value(), QStringLiteral("5,000 TZS"));
        EXPECT_EQ(sheet->purchasesTile()->value(), QStringLiteral("5,000 TZS"));
        ASSERT_NE(sheet->historyModel(), nullptr);
        EXPECT_EQ(sheet->historyModel()->rowCount(), 2);
        // Newest first.
        EXPECT_EQ(sheet->historyModel()->index(0).data(more::kRowTextsRole).toStringList().mid(2),
            (QStringList{QStringLiteral("2/3/2026"), QStringLiteral("2,000 TZS"), QStringLiteral("Deni")}));
        // The sheet lies over the list, so it must be closed before the next row can be tapped.
        ui::closeRoute(sheet);
        settleUi();
    }
}

// Three sales to one customer: 1,000 refunded, 4,000 on credit and then paid in full, and 2,000
// still open. Only the last counts as debt, while the order count and the purchases tile take in
// all three.
TEST_F(CustomersTest, RefundedAndPaidUpSalesAddNoDebtYetCountAsPurchases)
{
    addCustomer(QStringLiteral("Asha"));
    const QString refunded = sale(QStringLiteral("Asha"), 1000, march(1));
    refundWhole(refunded);
    const QString paidUp = sale(QStringLiteral("Asha"), 4000, march(2));
    ASSERT_TRUE(device->ledger->makePartialPayment(4000, march(3), paidUp, QStringLiteral("cash")));
    sale(QStringLiteral("Asha"), 2000, march(4));
    auto* page = openPage();

    EXPECT_EQ(
        rowTexts(page, 0).mid(3), (QStringList{QStringLiteral("2,000 TZS"), QStringLiteral("Ana deni")}));
    auto* sheet = tapRow(page, 0);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->countLabel()->text(), QStringLiteral("3 orders"));
    qint64 amounts = 0;
    // The expected total is added up from the ledger's own amounts, so the test holds the tile to
    // the ledger and not to a figure written here.
    for (const auto& s : device->ledger->salesHistory()) {
        amounts += s->amount; // refunds are not subtracted
    }
    EXPECT_EQ(sheet->purchasesTile()->value(), fmtTzs(amounts) + QStringLiteral(" TZS"));
    EXPECT_EQ(sheet->debtTile()->value(), QStringLiteral("2,000 TZS"));
    // The badge follows each sale's paid flag (a refund may settle one).
    QStringList badges;
    QStringList expected;
    // Row i of the history is compared with entry i of the ledger's sales. That pairing holds only
    // because every sale in this test is to Asha; a sale to someone else would shift the indexes.
    for (int i = 0; i < sheet->historyModel()->rowCount(); ++i) {
        badges << sheet->historyModel()->index(i).data(more::kRowTextsRole).toStringList().last();
        expected << (device->ledger->salesHistory()[i]->paid ? QStringLiteral("Imelipwa")
                                                             : QStringLiteral("Deni"));
    }
    EXPECT_EQ(badges, expected);
    // The two newest rows are also fixed by hand: 4 March is still owed, 2 March was paid up. The
    // refunded sale, the oldest, is left to the ledger's paid flag.
    EXPECT_EQ(badges.mid(0, 2), (QStringList{QStringLiteral("Deni"), QStringLiteral("Imelipwa")}));
}

TEST_F(CustomersTest, LatestActivityFirstThenTheRestByNameWhateverTheCase)
{
    // Upper and lower case are mixed on purpose: sorted by character code, "Zainab" would come
    // before "baraka" and "chausiku".
    for (const char* name : {"Zainab", "Asha", "baraka", "Bakari", "chausiku"}) {
        addCustomer(QString::fromUtf8(name));
    }
    // Asha's sale is later than Bakari's, but Bakari paid something later still.
    const QString bakari = sale(QStringLiteral("Bakari"), 5000, march(1));
    sale(QStringLiteral("Asha"), 2000, march(3));
    // A payment counts as activity as much as a sale does. Bakari's latest is now 5 March against
    // Asha's 3 March, so he leads although his sale is the older one.
    ASSERT_TRUE(device->ledger->makePartialPayment(1000, march(5), bakari, QStringLiteral("cash")));
    auto* page = openPage();
    EXPECT_EQ(names(page),
        (QStringList{QStringLiteral("Bakari"), QStringLiteral("Asha"), QStringLiteral("baraka"),
            QStringLiteral("chausiku"), QStringLiteral("Zainab")}));

    // A new sale to Asha moves her up at once.
    sale(QStringLiteral("Asha"), 1000, march(6));
    // The page stays open here: the list has to follow the ledger by itself. Asha's new date, 6
    // March, passes Bakari's 5 March.
    settleUi();
    EXPECT_EQ(names(page).first(), QStringLiteral("Asha"));
}

// The empty page picks its words by the chosen chip, not by the reason for being empty: a search
// that finds nobody reads the same as a shop with no customers at all.
TEST_F(CustomersTest, EmptyStatesFollowTheFilterAlone)
{
    struct Case
    {
        const char* what;
        bool customers;
        bool debtors;
        QString search;
        QString title;
        QString text;
    };
    const QString none = QStringLiteral("Hakuna wateja bado");
    const QString noneText = QStringLiteral("Bonyeza + kuongeza mteja wa kwanza");
    const std::vector<Case> cases{
        {"no customers", false, false, {}, none, noneText},
        {"none owing, debtors only", true, true, {}, QStringLiteral("Hakuna wanaodaiwa 🎉"),
            QStringLiteral("Wateja wote wameshalipa")},
        {"a search finding nobody", true, false, QStringLiteral("xyz"), none, noneText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one ledger, so the one without customers has to come first. Asha is
        // added once, at the second case, and is still there for the third. Her sale is paid, so
        // the debtors filter leaves nobody.
        if (c.customers && device->ledger->customers().isEmpty()) {
            addCustomer(QStringLiteral("Asha"));
            sale(QStringLiteral("Asha"), 1000, march(1), true);
        }
        auto* page = openPage();
        if (c.debtors) {
            click(page->debtorsChip());
        }
        type(page->searchField(), c.search);
        EXPECT_TRUE(page->emptyState()->isVisible());
        EXPECT_FALSE(page->listView()->isVisible());
        EXPECT_EQ(page->emptyTitle()->text(), c.title);
        EXPECT_EQ(page->emptyText()->text(), c.text);
        EXPECT_EQ(page->countLabel()->text(), QStringLiteral("0 wateja"));
        EXPECT_EQ(page->debtorsChip()->isChecked(), c.debtors);
        EXPECT_EQ(page->allChip()->isChecked(), !c.debtors);
        // Each case gets a new page, so neither the search text nor the chosen chip is carried
        // over to the next.
        root->pop();
        settleUi();
    }
}

TEST_F(CustomersTest, SearchByLowerCasedNameOrPhoneAsTyped)
{
    addCustomer(QStringLiteral("Asha Juma"), QStringLiteral("0755 111 222"));
    addCustomer(QStringLiteral("Bakari"), QStringLiteral("0712 345 678"));
    addCustomer(QStringLiteral("Chausiku"), QStringLiteral("0688000000"));
    // Gives Bakari both a debt, for the debtors filter below, and the latest activity, which puts
    // him first in the search for "a".
    sale(QStringLiteral("Bakari"), 1000, march(1));
    auto* page = openPage();
    EXPECT_EQ(page->countLabel()->text(), QStringLiteral("3 wateja"));
    EXPECT_FALSE(page->clearSearchAction()->isVisible());

    // A phone matches as a piece of the text as stored, spaces included: "0712 345" finds "0712
    // 345 678". The name matches in any letter case, so "ASHA" finds "Asha Juma". "a" is in all
    // three names and so also shows that a search keeps the page's order: Bakari for his sale,
    // then the others by name.
    const std::vector<std::pair<QString, QStringList>> cases{
        {QStringLiteral("071"), {QStringLiteral("Bakari")}},
        {QStringLiteral("ASHA"), {QStringLiteral("Asha Juma")}},
        {QStringLiteral("0712 345"), {QStringLiteral("Bakari")}},
        {QStringLiteral("a"),
            {QStringLiteral("Bakari"), QStringLiteral("Asha Juma"), QStringLiteral("Chausiku")}},
    };
    for (const auto& [search, expected] : cases) {
        SCOPED_TRACE(search.toStdString());
        page->searchField()->clear();
        type(page->searchField(), search);
        EXPECT_EQ(names(page), expected);
        EXPECT_EQ(page->countLabel()->text(), QStringLiteral("%1 wateja").arg(expected.size()));
        EXPECT_TRUE(page->clearSearchAction()->isVisible());
    }
    // Debtors only, with the search kept.
    click(page->debtorsChip());
    // The last search, "a", is still in the field and matches all three customers, so it is the
    // chip that narrows the list to the one who owes.
    EXPECT_EQ(names(page), QStringList{QStringLiteral("Bakari")});
    page->clearSearchAction()->trigger();
    settleUi();
    EXPECT_TRUE(page->searchField()->text().isEmpty());
    // Clearing the search leaves the chip as it was: still only the debtor, until the chip for all
    // is clicked.
    EXPECT_EQ(names(page), QStringList{QStringLiteral("Bakari")});
    click(page->allChip());
    EXPECT_EQ(page->countLabel()->text(), QStringLiteral("3 wateja"));
}

// Follows one sheet from a refused save to an accepted one. The refused save leaves out the name;
// the one without a phone is tried in the test of the Enter key.
TEST_F(CustomersTest, AddSheetStoresThePhoneAsTypedAndAsksForNameAndPhone)
{
    auto* page = openPage();
    auto* sheet = openAddSheet(page);
    ASSERT_NE(sheet, nullptr);
    // The prefix is only shown by the field: the phone stored below has no +255 in front and keeps
    // its spaces.
    EXPECT_EQ(ui::PhoneField::prefix(), QStringLiteral("+255 "));

    // Missing name or phone: the red snack bar, the sheet stays.
    type(sheet->phoneField(), QStringLiteral("0712 345 678"));
    click(sheet->saveButton());
    EXPECT_EQ(snack(), CustomerAddSheet::incompleteText());
    EXPECT_EQ(overlay("customerAddSheet"), sheet);
    EXPECT_TRUE(device->ledger->customers().isEmpty());

    type(sheet->nameField(), QStringLiteral("  Asha  "));
    // The extra details: typed, then hidden again, still saved.
    EXPECT_FALSE(sheet->emailField()->isVisible());
    click(sheet->detailsToggle());
    EXPECT_TRUE(sheet->emailField()->isVisible());
    type(sheet->emailField(), QStringLiteral("asha@mfano.co.tz"));
    ASSERT_TRUE(keepScreenshot(window.get(), QStringLiteral("customers_add_1366.png")));
    click(sheet->detailsToggle());
    EXPECT_FALSE(sheet->emailField()->isVisible());

    // A double click records one customer.
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    // Sent without settling the page in between, so both clicks go to the same sheet. A sheet that
    // saved on each click would leave two customers.
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    settleUi();
    ASSERT_EQ(device->ledger->customers().size(), 1);
    const Customer& stored = *device->ledger->customers().first();
    // The spaces typed around the name are gone, while the phone keeps the ones typed inside it.
    EXPECT_EQ(stored.name, QStringLiteral("Asha"));
    EXPECT_EQ(stored.phone, QStringLiteral("0712 345 678"));
    EXPECT_EQ(stored.email, std::optional<QString>(QStringLiteral("asha@mfano.co.tz")));
    // A detail left blank is stored as no value, not as an empty text.
    EXPECT_EQ(stored.address, std::nullopt);
    // The new customer's id is the time of saving in milliseconds, which can be foretold here
    // because the test's clock stands at fixedNow.
    EXPECT_EQ(stored.id, QString::number(fixedNow.millisecondsSinceEpoch()));
    EXPECT_EQ(overlay("customerAddSheet"), nullptr);
    EXPECT_TRUE(toasts().contains(QStringLiteral("Asha amesajiliwa!")));
    EXPECT_EQ(names(page), QStringList{QStringLiteral("Asha")});
}

// Typed from the keyboard, Enter in the last field shown saves, or refuses
// as the button does.
TEST_F(CustomersTest, EnterInTheAddSheetsLastFieldSaves)
{
    auto* page = openPage();
    const struct
    {
        const char* name;
        QString customer, phone;
        bool details;
        // The number of customers in the ledger after the case, not added by it. The cases build
        // on each other, 0, 1, 2, so they must run in this order.
        int stored;
        QString snack;
    } cases[] = {
        {"no phone", QStringLiteral("Asha"), QString(), false, 0, CustomerAddSheet::incompleteText()},
        {"name and phone", QStringLiteral("Asha"), QStringLiteral("0712 345 678"), false, 1, QString()},
        {"with the details open", QStringLiteral("Neema"), QStringLiteral("0755 000 111"), true, 2,
            QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* sheet = openAddSheet(page);
        ASSERT_NE(sheet, nullptr);
        // The sheet opens with the cursor in the name field. The rest of the case types wherever
        // the focus is, so a wrong start would put every text in the wrong field.
        ASSERT_EQ(QApplication::focusWidget(), sheet->nameField());
        typeIntoFocus(c.customer);
        pressInFocus(Qt::Key_Tab);
        typeIntoFocus(c.phone);
        if (c.details) {
            QTest::mouseClick(sheet->detailsToggle(), Qt::LeftButton);
            settleUi();
            // Clicking the toggle leaves the phone field, so the focus is put in the e-mail by
            // hand before typing goes on.
            sheet->emailField()->setFocus(Qt::MouseFocusReason);
            typeIntoFocus(QStringLiteral("neema@mfano.co.tz"));
            // Enter in the e-mail, no longer the last field, saves nothing.
            pressInFocus(Qt::Key_Return);
            EXPECT_EQ(overlay("customerAddSheet"), sheet);
            // Moves on to the field after the e-mail, now the last one shown, so that the Enter
            // below is expected to save.
            pressInFocus(Qt::Key_Tab);
        }
        pressInFocus(Qt::Key_Return);
        settleUi();
        EXPECT_EQ(device->ledger->customers().size(), c.stored);
        // An empty snack text marks a case that must save and close the sheet. Otherwise the sheet
        // has to stay with its message, and is closed here so the next case starts with an empty
        // one.
        if (c.snack.isEmpty()) {
            EXPECT_EQ(overlay("customerAddSheet"), nullptr);
        } else {
            EXPECT_EQ(snack(), c.snack);
            EXPECT_EQ(overlay("customerAddSheet"), sheet);
            ui::closeRoute(sheet);
            settleUi();
        }
    }
}

TEST_F(CustomersTest, APastedNameIsCutAtANamesLengthAndSavedWithoutHiddenCharacters)
{
    // Pastes with Ctrl+V from the clipboard, so the text takes the way a user's paste takes
    // through the field. Selecting everything first makes the paste replace the old text.
    const auto paste = [](QLineEdit* field, const QString& text) {
        field->setFocus();
        field->selectAll();
        QGuiApplication::clipboard()->setText(text);
        QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    };
    auto* page = openPage();
    auto* sheet = openAddSheet(page);
    ASSERT_NE(sheet, nullptr);
    paste(sheet->nameField(), QString(100000, QLatin1Char('A')));
    EXPECT_EQ(sheet->nameField()->text().size(), kNameLength) << "the cut is seen in the field";
    // U+202E turns the writing direction and U+0001 is a control character; neither can be seen in
    // the field. Both must be gone from the saved name, while the ordinary space between the words
    // stays.
    paste(sheet->nameField(), QStringLiteral("\u202EKalima\u0001 Juma"));
    type(sheet->phoneField(), QStringLiteral("0712 345 678"));
    click(sheet->saveButton());
    ASSERT_EQ(device->ledger->customers().size(), 1);
    EXPECT_EQ(device->ledger->customers().constFirst()->name, QStringLiteral("Kalima Juma"));

    CustomerEditSheet* edit = openEditSheet(page, 0);
    ASSERT_NE(edit, nullptr);
    auto* name = edit->findChild<QLineEdit*>(QStringLiteral("editName"));
    ASSERT_NE(name, nullptr);
    // The edit sheet has to clean names as well: the direction marks U+2066 and U+2069 and the
    // control character U+0007 are dropped, leaving "Asha Mwinyi".
    paste(name, QStringLiteral("Asha\u2066\u0007 Mwinyi\u2069"));
    click(edit->findChild<QPushButton*>(QStringLiteral("saveChanges")));
    EXPECT_EQ(device->ledger->customers().constFirst()->name, QStringLiteral("Asha Mwinyi"));
}

TEST_F(CustomersTest, LetterSquareShowsQuestionMarkForNoNameAndAWholeEmoji)
{
    // Added through the ledger because the add sheet refuses a customer without a name.
    addCustomer(QString());
    addCustomer(QStringLiteral("😀 Duka la Asha"));
    addCustomer(QStringLiteral("juma"));
    sale(QString(), 2000, march(1)); // an empty name belongs to nobody
    auto* page = openPage();
    // The emoji takes two UTF-16 units, so taking the first QChar of the name would give half a
    // character. An ordinary first letter is made a capital: "juma" gives "J".
    const std::vector<std::pair<QString, QString>> cases{
        {QString(), QStringLiteral("?")},
        {QStringLiteral("😀 Duka la Asha"), QStringLiteral("😀")},
        {QStringLiteral("juma"), QStringLiteral("J")},
    };
    for (const auto& [name, letter] : cases) {
        SCOPED_TRACE(name.toStdString());
        const int row = rowOf(page, name);
        ASSERT_GE(row, 0);
        EXPECT_EQ(rowTexts(page, row).first(), letter);
        // This matters for the customer without a name: were empty names matched like others, the
        // 2,000 sold above would show as that customer's debt.
        EXPECT_FALSE(rowTexts(page, row).contains(QStringLiteral("Ana deni")));
        auto* sheet = tapRow(page, row);
        ASSERT_NE(sheet, nullptr);
        auto* square = sheet->findChild<QLabel*>(QStringLiteral("letterSquare"));
        ASSERT_NE(square, nullptr);
        EXPECT_EQ(square->text(), letter);
        ui::closeRoute(sheet);
        settleUi();
    }
}

// Either of the two customer rights is enough for a seller, and the owner needs none. Without them
// the order count still shows, but the tiles are not built at all and a note stands in place of
// the history.
TEST_F(CustomersTest, FiguresAndHistoryNeedTheOwnerOrACustomerReportRight)
{
    struct Case
    {
        const char* what;
        Who who;
        SellerPermissions rights;
        bool figures;
    };
    const std::vector<Case> cases{
        {"owner", Who::owner, SellerPermissions::none(), true},
        {"seller without rights", Who::seller, SellerPermissions::none(), false},
        {"seller with the report", Who::seller, permissions({&SellerPermissions::canViewCustomerReport}),
            true},
        {"seller with the analytics", Who::seller,
            permissions({&SellerPermissions::canViewCustomerAnalytics}), true},
        {"nobody signed in", Who::nobody, SellerPermissions::none(), false},
    };
    addCustomer(QStringLiteral("Asha"));
    sale(QStringLiteral("Asha"), 3000, march(1));
    sale(QStringLiteral("Asha"), 2000, march(2), true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Signed in before the page is opened, so the page and its sheet are built under this
        // case's user and rights.
        signIn(c.who, c.rights);
        auto* page = openPage();
        // The pills show to everyone.
        EXPECT_TRUE(rowTexts(page, 0).contains(QStringLiteral("3,000 TZS")));
        auto* sheet = tapRow(page, 0);
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->countLabel()->text(), QStringLiteral("2 orders"));
        EXPECT_EQ(sheet->findChildren<ui::StatTile*>().isEmpty(), !c.figures);
        if (c.figures) {
            EXPECT_EQ(sheet->historyNote(), nullptr);
            EXPECT_EQ(sheet->historyModel()->rowCount(), 2);
        } else {
            ASSERT_NE(sheet->historyNote(), nullptr);
            EXPECT_EQ(sheet->historyNote()->text(), QStringLiteral("Huna ruhusa ya kuona ripoti ya mteja"));
            EXPECT_EQ(sheet->historyView(), nullptr);
        }
        // Takes away the sheet and the page in one go, so the next user starts from a new page.
        root->popToFirst();
        settleUi();
    }
}

// The note that refuses a seller elsewhere here says that nothing was bought yet. With no debt the
// tile shows words in green and not a zero, while the purchases tile does show "0 TZS".
TEST_F(CustomersTest, NoSalesYetShowsItsLineAndHanaDeni)
{
    addCustomer(QStringLiteral("Asha"));
    auto* page = openPage();
    auto* sheet = tapRow(page, 0);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->historyNote()->text(), QStringLiteral("Hajawahi kununua bado"));
    EXPECT_EQ(sheet->debtTile()->value(), QStringLiteral("Hana deni"));
    EXPECT_EQ(sheet->debtTile()->color(), ui::color::of(ui::color::kGreen));
    EXPECT_EQ(sheet->purchasesTile()->value(), QStringLiteral("0 TZS"));
    EXPECT_EQ(sheet->countLabel()->text(), QStringLiteral("0 orders"));
}

TEST_F(CustomersTest, DeletingADebtorKeepsItsSalesAndTheirRests)
{
    addCustomer(QStringLiteral("Asha"));
    addCustomer(QStringLiteral("Bakari"));
    const QString order = sale(QStringLiteral("Asha"), 3000, march(1));
    auto* page = openPage();
    auto* sheet = tapRow(page, rowOf(page, QStringLiteral("Asha")));
    ASSERT_NE(sheet, nullptr);

    // "Ghairi" keeps everything.
    click(sheet->deleteButton());
    EXPECT_EQ(root->topContent()->findChild<QLabel*>() != nullptr, true);
    click(buttonOnTop(QStringLiteral("Ghairi")));
    // Answering "Ghairi" must return to the very same sheet, not to a new one, which is why its
    // pointer is compared and then used again below.
    EXPECT_EQ(overlay("customerDetailSheet"), sheet);
    EXPECT_EQ(device->ledger->customers().size(), 2);

    click(sheet->deleteButton());
    bool asked = false;
    // Looks through every label of the dialog for the full question, which must name the customer
    // about to be deleted.
    for (auto* l : root->topContent()->findChildren<QLabel*>()) {
        asked = asked || l->text() == QStringLiteral("Je, una uhakika wa kufuta Asha?");
    }
    EXPECT_TRUE(asked);
    click(buttonOnTop(QStringLiteral("Futa")));
    EXPECT_EQ(overlay("customerDetailSheet"), nullptr);
    // After "Futa" both the dialog and the detail sheet are gone, and the page that was open
    // before is on top again, its list already without Asha.
    EXPECT_EQ(root->currentPage(), page);
    EXPECT_EQ(root->topContent(), page);
    EXPECT_EQ(names(page), QStringList{QStringLiteral("Bakari")});
    const auto kept = device->ledger->saleByOrderNumber(order);
    ASSERT_NE(kept, nullptr);
    // The sale holds the name as its own text and not a link to the customer, so the name and the
    // 3,000 still owed outlive the deletion.
    EXPECT_EQ(kept->customerName, std::optional<QString>(QStringLiteral("Asha")));
    EXPECT_EQ(kept->remainingAmount(), 3000);
    // Deleting shows no toast, unlike adding and editing.
    EXPECT_TRUE(toasts().isEmpty());
}

TEST_F(CustomersTest, EditReplacesTheTextsWithoutChecks)
{
    addCustomer(QStringLiteral("Asha"), QStringLiteral("0712"), QStringLiteral("Kariakoo"));
    sale(QStringLiteral("Asha"), 3000, march(1));
    auto* page = openPage();
    auto* sheet = tapRow(page, 0);
    ASSERT_NE(sheet, nullptr);
    click(sheet->editButton());
    EXPECT_EQ(overlay("customerDetailSheet"), nullptr);
    auto* edit = qobject_cast<CustomerEditSheet*>(overlay("customerEditSheet"));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->nameField()->text(), QStringLiteral("Asha"));
    EXPECT_EQ(edit->addressField()->text(), QStringLiteral("Kariakoo"));
    EXPECT_TRUE(edit->emailField()->text().isEmpty());

    // The add sheet would refuse an empty name; the edit sheet takes it.
    edit->nameField()->clear();
    edit->addressField()->clear();
    type(edit->emailField(), QStringLiteral(" a@b.c "));
    ASSERT_TRUE(edit->saveButton()->isVisible());
    // A double click saves once.
    QTest::mouseClick(edit->saveButton(), Qt::LeftButton);
    // Follows the first click without settling, so both reach the same sheet. The single toast
    // expected below shows that only one save was made.
    QTest::mouseClick(edit->saveButton(), Qt::LeftButton);
    settleUi();
    ASSERT_EQ(device->ledger->customers().size(), 1);
    const Customer& stored = *device->ledger->customers().first();
    // QString() equals any empty text, so this accepts a null as well as an empty name.
    EXPECT_EQ(stored.name, QString());
    EXPECT_EQ(stored.phone, QStringLiteral("0712"));
    EXPECT_EQ(stored.email, std::optional<QString>(QStringLiteral("a@b.c")));
    // An address that is cleared becomes no value again, and the e-mail is stored without the
    // spaces typed around it.
    EXPECT_EQ(stored.address, std::nullopt);
    EXPECT_EQ(toasts(), QStringList{QStringLiteral("Taarifa zimesasishwa!")});
    // Under the new (empty) name the old sales no longer count.
    EXPECT_EQ(rowTexts(page, 0), (QStringList{QStringLiteral("?"), QString(), QStringLiteral("0712")}));
}

// The e-mail and address typed on this till stay on it: the cloud never
// carries them, yet neither its echo of the add or the edit, nor a name
// change from a second till, nor a restart takes them away.
TEST_F(CustomersTest, EMailAndAddressStayThroughTheCloudASecondTillAndARestart)
{
    // A second till on the same cloud, with its own ledger. Both tills must listen before anything
    // is typed, so that each change travels to the other one.
    Device other(*cloud);
    other.init();
    device->ledger->startCloudListeners();
    other.ledger->startCloudListeners();
    settleUi();
    const auto otherHolds = [&other](const QString& name) {
        // Asked again and again while waiting, at first before the customer has arrived, so the
        // list is checked for being empty before its first entry is read.
        return !other.ledger->customers().isEmpty() && other.ledger->customers().first()->name == name;
    };
    const QString email = QStringLiteral("asha@mfano.co.tz");

    auto* page = openPage();
    auto* add = openAddSheet(page);
    ASSERT_NE(add, nullptr);
    type(add->nameField(), QStringLiteral("Asha"));
    type(add->phoneField(), QStringLiteral("0712 345 678"));
    click(add->detailsToggle());
    type(add->emailField(), email);
    type(add->addressField(), QStringLiteral("Kariakoo"));
    click(add->saveButton());
    device->sync();
    // Once the second till holds the customer, the add has been through the cloud, and the row
    // checked next has to show the address still there.
    ASSERT_TRUE(waitUntil([&] { return otherHolds(QStringLiteral("Asha")); }));
    settleUi();
    EXPECT_EQ(rowTexts(page, 0),
        (QStringList{QStringLiteral("A"), QStringLiteral("Asha"), QStringLiteral("0712 345 678"),
            QStringLiteral("Kariakoo")}));

    auto* edit = openEditSheet(page, 0);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->emailField()->text(), email);
    EXPECT_EQ(edit->addressField()->text(), QStringLiteral("Kariakoo"));
    edit->addressField()->clear();
    type(edit->addressField(), QStringLiteral("Mbezi Beach"));
    click(edit->saveButton());
    // The edit is sent before the second till makes its change, so that the rename is the later of
    // the two.
    device->sync();

    // The second till renames the customer after this till's edit went out.
    Customer renamed = *other.ledger->customers().first();
    renamed.name = QStringLiteral("Asha Juma");
    other.ledger->updateCustomer(renamed);
    other.sync();
    // Waits for the new name to arrive here. The name then comes from the other till while the
    // e-mail and the address must still be this till's own.
    ASSERT_TRUE(
        waitUntil([&] { return device->ledger->customers().first()->name == QStringLiteral("Asha Juma"); }));
    settleUi();
    const QStringList expected{QStringLiteral("A"), QStringLiteral("Asha Juma"),
        QStringLiteral("0712 345 678"), QStringLiteral("Mbezi Beach")};
    EXPECT_EQ(rowTexts(page, 0), expected);
    edit = openEditSheet(page, 0);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->emailField()->text(), email);
    EXPECT_EQ(edit->addressField()->text(), QStringLiteral("Mbezi Beach"));

    // The till starts again.
    window.reset();
    settleUi();
    device->restart();
    // The context holds a plain pointer to the ledger, so it has to be pointed at the new one
    // before a window is opened on it.
    context.business = device->ledger.get();
    signIn(Who::owner);
    openWindow();
    page = openPage();
    EXPECT_EQ(rowTexts(page, 0), expected);
    edit = openEditSheet(page, 0);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->nameField()->text(), QStringLiteral("Asha Juma"));
    EXPECT_EQ(edit->emailField()->text(), email);
    EXPECT_EQ(edit->addressField()->text(), QStringLiteral("Mbezi Beach"));
    // The second till stops listening while its ledger still exists, as `other` is destroyed when
    // the test ends.
    other.ledger->stopCloudListeners();
    settleUi();
}

TEST_F(CustomersTest, RegisteredUnderItsRouteName)
{
    EXPECT_EQ(CustomersPage::routeName(), QStringLiteral("/customers"));
}

// Name and address are both overlong, at a wide and at a narrow window size. The page and the
// sheet must still fit the window, and the sheet must show the name shortened.
TEST_F(CustomersTest, ALongNameIsCutInTheListAndTheDetailSheet)
{
    const QString name = longName(QStringLiteral("Chausiku"));
    addCustomer(name, QStringLiteral("0712 345 678"), longName(QStringLiteral("Kariakoo")));
    sale(name, 3000, march(4));
    for (const QSize size : {QSize(1366, 768), QSize(800, 700)}) {
        SCOPED_TRACE(size.width());
        const QString tag = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
        setWidth(size.width(), size.height());
        CustomersPage* page = openPage();
        expectFitsWindow(window.get(), page, {page->floatingAddButton()}, "customers list");
        EXPECT_TRUE(keepScreenshot(window.get(), QStringLiteral("long-customers-%1.png").arg(tag)));
        CustomerDetailSheet* sheet = tapRow(page, 0);
        ASSERT_NE(sheet, nullptr);
        expectFitsWindow(window.get(), sheet, {}, "customer sheet");
        expectNameElided(sheet, name, "customer sheet");
        EXPECT_TRUE(keepScreenshot(window.get(), QStringLiteral("long-customer-sheet-%1.png").arg(tag)));
        ui::closeRoute(sheet);
        settleUi();
        // The page is closed as well, so that the next size is tried on a newly opened one.
        root->pop();
        settleUi();
    }
}

TEST_F(CustomersTest, ALongNameKeepsTheDeleteQuestionsButtonsAndEscapeAnswersGhairi)
{
    const QString name = longName(QStringLiteral("Chausiku"));
    addCustomer(name, QStringLiteral("0712 345 678"));
    for (const QSize size : {QSize(1366, 768), QSize(800, 700)}) {
        SCOPED_TRACE(size.width());
        setWidth(size.width(), size.height());
        CustomersPage* page = openPage();
        CustomerDetailSheet* sheet = tapRow(page, 0);
        ASSERT_NE(sheet, nullptr);
        click(sheet->deleteButton());
        // The dialog has to be fully open before its place and size are measured.
        ASSERT_TRUE(waitForOverlayOpened(window.get()));
        QWidget* dialog = root->topContent();
        // Had the question not opened, the detail sheet would still be on top and the checks below
        // would measure the wrong widget.
        ASSERT_NE(dialog, sheet);
        expectFitsWindow(window.get(), dialog,
            {buttonOnTop(QStringLiteral("Ghairi")), buttonOnTop(QStringLiteral("Futa"))}, "Futa Mteja?");
        EXPECT_TRUE(keepScreenshot(window.get(),
            QStringLiteral("long-customer-delete-%1x%2.png").arg(size.width()).arg(size.height())));

        // The key goes to whatever has the focus, as it would from a keyboard. Escape must then do
        // what "Ghairi" does: close the question alone, with the detail sheet on top again and the
        // customer kept.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        settleUi();
        EXPECT_EQ(root->topContent(), sheet);
        EXPECT_EQ(device->ledger->customers().size(), 1);
        ui::closeRoute(sheet);
        settleUi();
        root->pop();
        settleUi();
    }
}

// Gives the pictures a mix of rows: Asha Juma owes 15,000 from two sales and has paid for a third,
// Bakari Said owes 45,000, and the other two have bought nothing. Two of the four have an address.
TEST_F(CustomersTest, ScreenshotOfADebtorsDetailOverTheList)
{
    addCustomer(QStringLiteral("Asha Juma"), QStringLiteral("0712 345 678"), QStringLiteral("Kariakoo, Dar"));
    addCustomer(QStringLiteral("Bakari Said"), QStringLiteral("0755 222 333"));
    addCustomer(QStringLiteral("Chausiku"), QStringLiteral("0688 000 111"));
    addCustomer(QStringLiteral("Zawadi"), QStringLiteral("0622 444 555"), QStringLiteral("Mwenge"));
    sale(QStringLiteral("Asha Juma"), 3000, march(1));
    sale(QStringLiteral("Asha Juma"), 12000, march(4));
    sale(QStringLiteral("Asha Juma"), 5000, march(6), true);
    sale(QStringLiteral("Bakari Said"), 45000, march(2));
    setWidth(1366, 768);
    auto* page = openPage();
    ASSERT_TRUE(keepScreenshot(window.get(), QStringLiteral("customers_list_1366.png")));
    auto* sheet = tapRow(page, rowOf(page, QStringLiteral("Asha Juma")));
    ASSERT_NE(sheet, nullptr);
    settleUi();
    ASSERT_TRUE(keepScreenshot(window.get(), QStringLiteral("customers_detail_1366.png")));
    // Guards against a blank picture: a window that failed to paint would have only a few colours.
    EXPECT_GT(distinctColours(window->grab().toImage()), 4);
}

} // namespace
