// The customer picker: its filter, empty states, badges, and the
// add-customer sheet with its phone rule.
#include "overlay_typing.h"
#include "pos_test_support.h"

#include "long_names.h"
#include "screenshots.h"

#include "features/sales/add_customer_sheet.h"
#include "features/sales/select_customer_page.h"

namespace tendaro::test {
namespace {

using sales::AddCustomerSheet;
using sales::SelectCustomerPage;

// Drives the customer picker and its add-customer sheet through their widgets and checks what they
// show, return and store. openPicker pushes the page and keeps the pending route task in
// `waiting`; clicks and typing then lead to a choice, and result() takes the finished task and
// unpacks its Customer. In the last test the point of sale opens the picker itself, so `waiting`
// stays null and the outcome is read from the sale page.
class SelectCustomerTest : public PosTest
{
protected:
    // Writes straight to the ledger, past the sheet and its phone rule, so "0688111222" keeps its
    // leading 0.
    void addCustomer(const QString& id, const QString& name, const QString& phone,
        std::optional<QString> address = std::nullopt)
    {
        Customer c;
        c.id = id;
        c.name = name;
        c.phone = phone;
        c.address = std::move(address);
        device->ledger->addCustomer(c);
    }

    // Opens the picker and waits for its result in `result`.
    SelectCustomerPage* openPicker()
    {
        picker = new SelectCustomerPage(context);
        auto task = root->push(picker, ui::RouteSettings{QString(), ui::RouteTransition::None});
        // The task must outlive this call, because the route finishes only when the page is left.
        // Opening again replaces the old task.
        waiting = std::make_unique<QCoro::Task<ui::RouteResult>>(std::move(task));
        settleUi();
        return picker;
    }
    // Gives nothing while the picker is still open, when it closed without a customer, and on a
    // second call, since the first one consumes the task.
    std::optional<Customer> result()
    {
        // Pending events run first so that a click just made can finish the route; the readiness
        // check then keeps waitFor from blocking on an open page.
        settleUi();
        if (!waiting || !waiting->isReady()) {
            return std::nullopt;
        }
        const ui::RouteResult r = QCoro::waitFor(std::move(*waiting));
        waiting.reset();
        if (!r || !r->canConvert<Customer>()) {
            return std::nullopt;
        }
        return r->value<Customer>();
    }
    QStringList cardIds() const
    {
        QStringList out;
        for (QWidget* card : picker->cards()) {
            out << card->property("customerId").toString();
        }
        return out;
    }
    // Looks for the sheet in the whole window, not under the picker. The result is null if no
    // sheet came up, so callers assert it.
    AddCustomerSheet* openSheet()
    {
        picker->findChild<QAbstractButton*>(QStringLiteral("addCustomerButton"))->click();
        settleUi();
        return window->findChild<AddCustomerSheet*>();
    }

    SelectCustomerPage* picker = nullptr;
    std::unique_ptr<QCoro::Task<ui::RouteResult>> waiting;
};

TEST_F(SelectCustomerTest, ALongNameIsCutOnItsCard)
{
    const QString name = longName(QStringLiteral("Chausiku"));
    addCustomer(
        QStringLiteral("c-1"), name, QStringLiteral("+255712345678"), longName(QStringLiteral("Kariakoo")));
    for (const QSize size : {QSize(1366, 768), QSize(800, 700)}) {
        SCOPED_TRACE(size.width());
        window->resize(size);
        settleUi();
        openPicker();
        expectFitsWindow(window.get(), picker,
            {picker->findChild<QWidget*>(QStringLiteral("addCustomerButton"))}, "customer picker");
        expectNameElided(picker, name, "customer card");
        EXPECT_TRUE(keepScreenshot(window.get(),
            QStringLiteral("long-customer-picker-%1x%2.png").arg(size.width()).arg(size.height())));
        // Closes this round's picker, so that the second size does not stack another page on top
        // of it.
        root->pop();
        settleUi();
    }
}

TEST_F(SelectCustomerTest, PhoneTypedInTheSheetIsStoredInternationally)
{
    struct Case
    {
        QString typed;
        QString stored;
    };
    // One leading 0 gives way to +255, a number already starting with 255 only gains the plus, and
    // the rest are prefixed whole. Just one 0 goes, so 00712345678 keeps its second, and length is
    // not checked, so 12 becomes +25512.
    const Case cases[] = {
        {QStringLiteral("0712345678"), QStringLiteral("+255712345678")},
        {QStringLiteral("255712345678"), QStringLiteral("+255712345678")},
        {QStringLiteral("712345678"), QStringLiteral("+255712345678")},
        {QStringLiteral("00712345678"), QStringLiteral("+2550712345678")},
        {QStringLiteral("12"), QStringLiteral("+25512")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AddCustomerSheet::internationalPhone(c.typed), c.stored) << c.typed.toStdString();
    }
}

TEST_F(SelectCustomerTest, EmptyStatesAndTheFilter)
{
    openPicker();
    EXPECT_TRUE(picker->showsEmptyState());
    EXPECT_EQ(picker->emptyText()->text(), QStringLiteral("Hakuna wateja bado"));
    EXPECT_EQ(picker->emptyAddButton()->text(), QStringLiteral("Ongeza Mteja Mpya"));
    EXPECT_EQ(QApplication::focusWidget(), picker->searchField());

    // These arrive while the picker is open: its cards must follow the ledger without a reopening.
    addCustomer(QStringLiteral("c1"), QStringLiteral("AMINA JUMA"), QStringLiteral("+255712345678"),
        QStringLiteral("Kariakoo"));
    addCustomer(QStringLiteral("c2"), QStringLiteral("Baraka"), QStringLiteral("0688111222"));
    addCustomer(QStringLiteral("c3"), QString(), QStringLiteral("+255655000111"));
    settleUi();
    EXPECT_FALSE(picker->showsEmptyState());
    EXPECT_EQ(cardIds(), (QStringList{QStringLiteral("c1"), QStringLiteral("c2"), QStringLiteral("c3")}));

    struct Case
    {
        QString search;
        QStringList ids;
    };
    // The text may match anywhere in the name, ignoring case, or in the phone as stored.
    // +255712345678 contains 712345678 but not 0712345678; c2 was stored with its 0, so 0688 finds
    // it and +255 does not.
    const Case cases[] = {
        {QStringLiteral("amina"), {QStringLiteral("c1")}},
        {QStringLiteral("712345678"), {QStringLiteral("c1")}}, // the stored digits
        {QStringLiteral("0712345678"), {}}, // not normalised
        {QStringLiteral("0688"), {QStringLiteral("c2")}},
        {QStringLiteral("+255"), {QStringLiteral("c1"), QStringLiteral("c3")}},
        {QStringLiteral("zzz"), {}},
    };
    for (const Case& c : cases) {
        picker->searchField()->setText(c.search);
        settleUi();
        EXPECT_EQ(cardIds(), c.ids) << c.search.toStdString();
        if (c.ids.isEmpty()) {
            EXPECT_TRUE(picker->showsEmptyState());
            EXPECT_EQ(picker->emptyText()->text(), QStringLiteral("Hakuna mteja anayelingana"));
        }
    }
    // The last search, zzz, left no cards. Clearing it brings back all three, which the indexes
    // below rely on.
    picker->searchField()->clear();
    settleUi();
    // Badges: the first character in capitals; nothing for an empty name.
    EXPECT_EQ(
        picker->cards()[0]->findChild<QLabel*>(QStringLiteral("customerBadge"))->text(), QStringLiteral("A"));
    EXPECT_EQ(picker->cards()[2]->findChild<QLabel*>(QStringLiteral("customerBadge"))->text(), QString());
    // The address label exists only on the card of a customer with an address: c1 has one, c2 has
    // none.
    EXPECT_NE(picker->cards()[0]->findChild<QLabel*>(QStringLiteral("customerCardAddress")), nullptr);
    EXPECT_EQ(picker->cards()[1]->findChild<QLabel*>(QStringLiteral("customerCardAddress")), nullptr);

    QTest::mouseClick(picker->cards()[1], Qt::LeftButton);
    const std::optional<Customer> chosen = result();
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(chosen->id, QStringLiteral("c2"));
}

TEST_F(SelectCustomerTest, SheetNeedsNameAndPhoneThenReturnsTheNewCustomer)
{
    openPicker();
    AddCustomerSheet* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_FALSE(sheet->detailsShown());
    EXPECT_EQ(QApplication::focusWidget(), sheet->nameField());

    // Spaces alone do not count as a name, so saving is refused although the phone is filled in.
    sheet->nameField()->setText(QStringLiteral("   "));
    // Sent as key presses so that the field's own filtering takes part: the letter, the dash and
    // the space are dropped.
    QTest::keyClicks(sheet->phoneField(), QStringLiteral("07a12-345 678"));
    EXPECT_EQ(sheet->phoneField()->text(), QStringLiteral("0712345678"));
    sheet->saveButton()->click();
    settleUi();
    EXPECT_TRUE(device->ledger->customers().isEmpty());
    ASSERT_EQ(window->findChild<AddCustomerSheet*>(), sheet);

    sheet->nameField()->setText(QStringLiteral(" Neema Said "));
    sheet->detailsToggle()->click();
    EXPECT_TRUE(sheet->detailsShown());
    sheet->emailField()->setText(QStringLiteral(" neema@mfano.co.tz "));
    sheet->detailsToggle()->click(); // hidden again: still stored
    EXPECT_FALSE(sheet->detailsShown());
    sheet->saveButton()->click();
    // Saving ends the picker as well as the sheet: the new customer is the picker's own result,
    // with no card to click.
    const std::optional<Customer> added = result();
    ASSERT_TRUE(added.has_value());
    EXPECT_EQ(added->name, QStringLiteral("Neema Said"));
    EXPECT_EQ(added->phone, QStringLiteral("+255712345678"));
    EXPECT_EQ(added->email, QStringLiteral("neema@mfano.co.tz"));
    // An address left blank is stored as absent, not as an empty string.
    EXPECT_FALSE(added->address.has_value());
    // The id is the current time in milliseconds as text, predictable here because the test's
    // moment is fixed.
    EXPECT_EQ(added->id, QString::number(fixedNow.millisecondsSinceEpoch()));
    ASSERT_EQ(device->ledger->customers().size(), 1);
    EXPECT_EQ(*device->ledger->customers().front(), *added);
    EXPECT_TRUE(device->box<Customer>("customers")->containsKey(added->id.toStdString()));
}

TEST_F(SelectCustomerTest, SheetTakesTypedKeysOnceRisenAndEnterSaves)
{
    openPicker();
    // Animations take real time for the rest of this test, so keys are sent only after the sheet
    // is reported open.
    ui::ScopedInstantAnimations animations(false);
    QTest::mouseClick(
        picker->findChild<QAbstractButton*>(QStringLiteral("addCustomerButton")), Qt::LeftButton);
    ASSERT_TRUE(waitForOverlayOpened(window.get()));
    // Enter in the name moves on to the phone; there Enter saves.
    typeIntoFocus(QStringLiteral("Asha Juma"));
    pressInFocus(Qt::Key_Return);
    // No phone yet: nothing is stored and the sheet stays.
    pressInFocus(Qt::Key_Return);
    EXPECT_TRUE(device->ledger->customers().isEmpty());
    EXPECT_TRUE(overlaysOpened(window.get()));
    // A fatal failure inside a helper only leaves that helper; the macro makes it end this test
    // too.
    ASSERT_NO_FATAL_FAILURE(typeAndEnter(window.get(), QStringLiteral("0712345678")));
    ASSERT_EQ(device->ledger->customers().size(), 1);
    EXPECT_EQ(device->ledger->customers().front()->name, QStringLiteral("Asha Juma"));
    EXPECT_EQ(device->ledger->customers().front()->phone, QStringLiteral("+255712345678"));
    // With animations on, settling once may not be enough for the route to finish, and result()
    // would then give nothing.
    ASSERT_TRUE(waitWithTimers([this] { return waiting && waiting->isReady(); }));
    const std::optional<Customer> added = result();
    ASSERT_TRUE(added.has_value());
    EXPECT_EQ(added->name, QStringLiteral("Asha Juma"));
}

TEST_F(SelectCustomerTest, AddedCustomerReachesThePointOfSale)
{
    openPos();
    pos->setPay(sales::PosPay::credit);
    panel()->customerPill()->tapped();
    settleUi();
    // The sale page pushed this picker, so it is taken from the navigator instead of from
    // openPicker.
    picker = qobject_cast<SelectCustomerPage*>(root->currentPage());
    ASSERT_NE(picker, nullptr);
    picker->emptyAddButton()->click();
    settleUi();
    auto* sheet = window->findChild<AddCustomerSheet*>();
    ASSERT_NE(sheet, nullptr);
    sheet->nameField()->setText(QStringLiteral("Mzee Hamisi"));
    sheet->phoneField()->setText(QStringLiteral("255754000111"));
    sheet->saveButton()->click();
    settleUi();
    EXPECT_EQ(root->currentPage(), pos);
    EXPECT_EQ(pos->customerName(), QStringLiteral("Mzee Hamisi"));
    EXPECT_EQ(pos->customerPhone(), QStringLiteral("+255754000111"));
    EXPECT_EQ(panel()->creditNote()->text(), QStringLiteral("Deni litarekodiwa kwa Mzee Hamisi"));
}

} // namespace
} // namespace tendaro::test
