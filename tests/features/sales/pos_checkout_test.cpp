// Completing a sale at the point of sale: the order of the save's checks,
// Ctrl+Enter, the devices after a sale, the reset, the customer and the
// sale date with its back-dating right.
#include "pos_test_support.h"
#include "screenshots.h"

#include "../../core/pos/fakes.h"
#include "core/widgets/date_picker.h"
#include "features/sales/select_customer_page.h"
#include "platform/platform_services.h"

#include <QCalendarWidget>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace tendaro::test {
namespace {

using sales::PosPay;

// A print service whose dialog is modal, as the system's is: it runs its
// own event loop while the till waits behind it. `whileOpen` runs once the
// dialog shows; the cashier then cancels it.
class ModalDialogPrinting final : public platform::Printing
{
public:
    // A co_return with no await before it gives a finished task, so these overrides never make the
    // till wait. The empty name list and empty default name stand for a machine that offers no
    // printer.
    QCoro::Task<platform::PrintResult<QStringList>> printerNames() override { co_return QStringList(); }
    QCoro::Task<platform::PrintResult<QString>> defaultPrinter() override { co_return QString(); }
    QCoro::Task<platform::PrintResult<int>> printPdf(QString, QByteArray, QString) override { co_return 1; }
    QCoro::Task<platform::PrintResult<int>> showPrintDialog(QByteArray, QString) override
    {
        // Cancelled here too, but without touching `shown`. A receipt sent this way would leave
        // the dialog counts in the tests below one short.
        co_return tl::unexpected(platform::PrintFailure{platform::PrintFailure::Kind::Cancelled, {}});
    }
    QCoro::Task<platform::PrintResult<int>> showDocumentPrintDialog(platform::PaintedDocument) override
    {
        // The dialog lives in the coroutine's frame and is destroyed when the function returns.
        // Its parent is whatever window is active at that moment, or none.
        QDialog dialog(QApplication::activeWindow());
        dialog.setObjectName(QStringLiteral("printDialog"));
        dialog.setWindowTitle(QStringLiteral("Print"));
        auto* column = new QVBoxLayout(&dialog);
        column->addWidget(new QLabel(QStringLiteral("Print"), &dialog));
        column->addStretch(1);
        column->addWidget(new QDialogButtonBox(QDialogButtonBox::Cancel | QDialogButtonBox::Ok, &dialog));
        dialog.resize(420, 300);
        // Queued before exec(), so it fires on the first turn of the dialog's own event loop.
        // Without it exec() would wait for a click that never comes and the test would hang.
        // Naming the dialog as context drops the timer if the dialog goes first.
        QTimer::singleShot(0, &dialog, [this, &dialog] {
            // The hook is optional, and it is passed over if the dialog is not on screen, so that
            // a check inside it always speaks of an open dialog.
            if (dialog.isVisible() && whileOpen) {
                whileOpen(dialog);
            }
            dialog.reject();
        });
        // Blocks until the reject() above, while the nested loop keeps delivering events to the
        // rest of the program.
        dialog.exec();
        // Counted after the dialog has closed, so code in `whileOpen` still sees the old number.
        ++shown;
        co_return tl::unexpected(platform::PrintFailure{platform::PrintFailure::Kind::Cancelled, {}});
    }

    std::function<void(QDialog& dialog)> whileOpen;
    int shown = 0;
};

// Adds to the common fixture short ways to read the ledger and a walk through the customer picker
// as a cashier would take it.
class PosCheckoutTest : public PosTest
{
protected:
    // Dereferences without a check, so at least one sale must have been recorded. It goes by the
    // order of recording, not by the sale's date, which matters for back-dated sales.
    const SaleEntry& lastSale() const { return *device->ledger->lastRecordedSale(); }
    qsizetype salesCount() const { return device->ledger->salesHistory().size(); }

    // Puts the customer in the ledger first, so that the picker has a card for it, then opens the
    // picker from the pill and clicks that card. The id is made from the name: "Baraka" becomes
    // "c-Baraka". The point of sale must be the page on top when this is called.
    void chooseCustomer(const QString& name)
    {
        Customer c;
        c.id = QStringLiteral("c-") + name;
        c.name = name;
        c.phone = QStringLiteral("+255700000001");
        device->ledger->addCustomer(c);
        panel()->customerPill()->tapped();
        settleUi();
        auto* page = qobject_cast<sales::SelectCustomerPage*>(root->currentPage());
        // ASSERT leaves only this helper, not the test that called it, so callers check the chosen
        // customer again themselves.
        ASSERT_NE(page, nullptr);
        for (QWidget* card : page->cards()) {
            // Cards are matched by id and not by their text, so a change in a card's layout does
            // not break the search.
            if (card->property("customerId").toString() == c.id) {
                QTest::mouseClick(card, Qt::LeftButton);
                settleUi();
                return;
            }
        }
        ADD_FAILURE() << "no card for " << name.toStdString();
    }
};

TEST_F(PosCheckoutTest, SaveChecksInOrderAndChangesNothingOnARefusal)
{
    // The numbers are price and stock: 3,000 TZS and five on the shelf.
    auto sugar = goods(QStringLiteral("Sukari"), 3000, 5);
    openPos();
    pos->save(); // empty cart: nothing
    EXPECT_TRUE(toasts().isEmpty());

    pos->add(sugar);
    pos->add(sugar);
    // Two at 3,000 make 6,000, so 6,001 is the smallest discount that must be refused. The equal
    // case is allowed and has its own test below.
    pos->discountField()->setText(QStringLiteral("6001"));
    pos->save();
    EXPECT_EQ(lastToast(), QStringLiteral("Punguzo haliwezi kuzidi jumla ya mauzo"));

    // The customer is asked for before the stock is looked at.
    pos->discountField()->clear();
    // The stock drops to one while the cart already holds two. Adding cannot reach this state by
    // itself, so the ledger is changed behind the cart's back.
    Product lowered = *sugar;
    lowered.stock = 1;
    device->ledger->updateProduct(lowered, false);
    settleUi();
    // Now two things are wrong at once, no customer and too little stock. The toast shows which
    // check comes first.
    pos->setPay(PosPay::credit);
    pos->save();
    EXPECT_EQ(lastToast(), QStringLiteral("Chagua mteja kwa mauzo ya deni"));

    // A paid sale needs no customer, so the save gets as far as the stock check: two wanted, one
    // left.
    pos->setPay(PosPay::paid);
    pos->save();
    EXPECT_EQ(lastToast(), QStringLiteral("Stock haitoshi: Sukari imebaki 1 tu"));
    // After all the refusals the cart still holds its two units and no device was touched.
    EXPECT_EQ(salesCount(), 0);
    EXPECT_EQ(pos->cart().size(), 1);
    EXPECT_EQ(pos->cart()[0].quantity, 2);
    EXPECT_TRUE(fakes.printed.isEmpty());
    EXPECT_EQ(fakes.drawerKicks, 0);
}

TEST_F(PosCheckoutTest, TheScanTheRefusalsAndTheSaleEachSoundTheirOwnSound)
{
    signIn(QStringLiteral("owner-1"));
    goods(QStringLiteral("Maziwa"), 1500, 1, QStringLiteral("Vinywaji"), QStringLiteral("6201234567890"));
    openPos();
    const QString scanner = QString::fromLatin1(NotificationService::kScannerSound);
    const QString error = QString::fromLatin1(NotificationService::kErrorSound);
    const QString success = QString::fromLatin1(NotificationService::kSuccessSound);
    // The keys go to whichever widget holds the focus, as from a real keyboard, so something on
    // the page must have it.
    const auto saveByKeys = [this] {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return, Qt::ControlModifier);
        settleUi();
    };
    // The steps share one cart and must run in this order. The first scan takes the only Maziwa,
    // which is why the second is over the stock, and the same unit is refused on credit and then
    // sold as paid for 1,500.
    const struct
    {
        const char* step;
        std::function<void()> act;
        QStringList sounds;
        QString toast; // empty: none
    } steps[] = {
        {"a known code", [this] { scan(QStringLiteral("6201234567890")); }, {scanner}, {}},
        // The beep confirms the read even though the product is refused.
        {"the same code beyond the stock", [this] { scan(QStringLiteral("6201234567890")); },
            {scanner, error}, QStringLiteral("Stock haitoshi: Maziwa imebaki 1")},
        {"an unknown code", [this] { scan(QStringLiteral("5550001112223")); }, {error},
            QStringLiteral("Barcode 5550001112223 haipo kwenye stock. Iongeze kwanza kwenye bidhaa.")},
        {"a credit sale without a customer",
            [&] {
                pos->setPay(PosPay::credit);
                saveByKeys();
            },
            {error}, QStringLiteral("Chagua mteja kwa mauzo ya deni")},
        {"a saved sale",
            [&] {
                pos->setPay(PosPay::paid);
                saveByKeys();
            },
            {success}, QStringLiteral("Mauzo yamehifadhiwa — 1,500 TZS")},
    };
    for (const auto& s : steps) {
        // Cleared before each step, so the comparison below covers the whole list of sounds: an
        // extra sound fails as well as a missing one.
        sounds.record.played.clear();
        const qsizetype shown = toasts().size();
        s.act();
        EXPECT_EQ(sounds.record.played, s.sounds) << s.step;
        if (!s.toast.isEmpty()) {
            // Exactly one message per refusal or sale; a second toast for the same event would
            // fail here.
            EXPECT_EQ(toasts().size(), shown + 1) << s.step;
            EXPECT_EQ(lastToast(), s.toast) << s.step;
        }
    }
    EXPECT_EQ(salesCount(), 1);
}

TEST_F(PosCheckoutTest, CtrlEnterSavesFromTheNoteFieldAndOnlyWithACart)
{
    signIn(QStringLiteral("owner-1"));
    auto sugar = goods(QStringLiteral("Sukari"), 3000, 5);
    openPos();
    // First round with an empty cart: the shortcut reaches the page from the note field but
    // records nothing.
    pos->noteField()->setFocus();
    QTest::keyClick(pos->noteField(), Qt::Key_Return, Qt::ControlModifier);
    settleUi();
    EXPECT_EQ(salesCount(), 0);

    pos->add(sugar);
    pos->add(sugar);
    // Blanks on both sides, to show that the note is trimmed before it is stored.
    pos->noteField()->setText(QStringLiteral("  mteja wa kawaida "));
    pos->noteField()->setFocus();
    QTest::keyClick(pos->noteField(), Qt::Key_Return, Qt::ControlModifier);
    settleUi();
    ASSERT_EQ(salesCount(), 1);
    const SaleEntry& sale = lastSale();
    EXPECT_EQ(sale.amount, 6000);
    EXPECT_EQ(sale.note, QStringLiteral("mteja wa kawaida"));
    EXPECT_EQ(sale.paymentMethod, QStringLiteral("cash"));
    // The name comes from the signed-in account. With nobody signed in it is "Admin", as the
    // discount test below shows.
    EXPECT_EQ(sale.sellerName, QStringLiteral("Mama Neema"));
    EXPECT_TRUE(sale.paid);
    EXPECT_FALSE(sale.customerName.has_value());
    // The clock stands still in this fixture, so the times can be compared for equality.
    EXPECT_EQ(sale.date, fixedNow);
    EXPECT_EQ(lastToast(), QStringLiteral("Mauzo yamehifadhiwa — 6,000 TZS"));
    // The focus moves from the note to the search field, ready for the next customer's goods.
    EXPECT_EQ(QApplication::focusWidget(), pos->searchField());
    // Five less two. The ledger changes the same product object the test holds, so no new lookup
    // is needed.
    EXPECT_EQ(sugar->stock, 3);
}

// Every file full, or only the queue of cloud writes (stored after the
// books took the sale): either way the sale is refused whole.
TEST_F(PosCheckoutTest, ASaleTheDiskCannotHoldKeepsTheCartAndPrintsNothing)
{
    auto sugar = goods(QStringLiteral("Sukari"), 3000, 10);
    openPos();
    const QString saved = QStringLiteral("Mauzo yamehifadhiwa — 6,000 TZS");
    // The second round goes on with the books of the first, where the stock has gone from 10 to 8,
    // so the numbers to compare with are taken anew in each round.
    for (const char* full : {"", "pending_ops"}) {
        SCOPED_TRACE(*full == 0 ? "every file" : full);
        const qsizetype salesBefore = salesCount();
        const qint64 stockBefore = sugar->stock;
        const qsizetype printedBefore = fakes.printed.size();
        const int kicksBefore = fakes.drawerKicks;
        pos->add(sugar);
        pos->add(sugar);
        // Emptied after the adds, so that the search for "paid 6000" looks only at what the
        // failing save reports.
        fakes.events.clear();
        const qsizetype shown = toasts().size();
        disk->fill(full);
        pos->noteField()->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return, Qt::ControlModifier);
        settleUi();
        EXPECT_EQ(lastToast(), BusinessState::storageErrorText());
        if (*full == 0) {
            EXPECT_TRUE(keepScreenshot(window.get(), QStringLiteral("pos_disk_full.png")));
        }
        // Only the toasts of this attempt count: in the second round the list already holds the
        // success message of the first.
        EXPECT_FALSE(toasts().mid(shown).contains(saved));
        EXPECT_EQ(salesCount(), salesBefore);
        ASSERT_EQ(pos->cart().size(), 1);
        EXPECT_EQ(pos->cart()[0].quantity, 2);
        // Although the books may have taken the sale before the later write failed, the stock must
        // be back where it was.
        EXPECT_EQ(sugar->stock, stockBefore);
        EXPECT_EQ(fakes.printed.size(), printedBefore);
        EXPECT_EQ(fakes.drawerKicks, kicksBefore);
        EXPECT_FALSE(fakes.events.contains(QStringLiteral("paid 6000")));

        // Space again: the same cart saves.
        disk->free();
        // Nothing is added again: the save works on the cart the refusal left behind.
        panel()->saveButton()->click();
        settleUi();
        EXPECT_EQ(salesCount(), salesBefore + 1);
        EXPECT_EQ(lastToast(), saved);
        EXPECT_EQ(fakes.printed.size(), printedBefore + 1);
        EXPECT_TRUE(pos->cart().isEmpty());
    }
}

TEST_F(PosCheckoutTest, ADiscountEqualToTheSubtotalSavesASaleOfNothing)
{
    auto sugar = goods(QStringLiteral("Sukari"), 3000, 5);
    openPos();
    pos->add(sugar);
    // The upper edge of the permitted range: 3000 less 3000 leaves a total of 0, which is still a
    // sale and is recorded with its discount.
    pos->discountField()->setText(QStringLiteral("3000"));
    settleUi();
    EXPECT_EQ(panel()->discountRow()->isVisible(), true);
    EXPECT_EQ(panel()->totalLabel()->text(), QStringLiteral("0 TZS"));
    panel()->saveButton()->click();
    settleUi();
    ASSERT_EQ(salesCount(), 1);
    EXPECT_EQ(lastSale().amount, 0);
    EXPECT_EQ(lastSale().discount, 3000);
    EXPECT_EQ(lastSale().sellerName, QStringLiteral("Admin")); // nobody signed in
    EXPECT_EQ(lastToast(), QStringLiteral("Mauzo yamehifadhiwa — 0 TZS"));
}

TEST_F(PosCheckoutTest, DrawerOpensOnlyForPaidCashAndReceiptsFollowAutoPrint)
{
    // `drawerOnCash` and `autoPrint` are the device settings going in; `drawer` is whether a kick
    // is expected. Printing needs no column of its own because it follows `autoPrint`.
    struct Case
    {
        PosPay pay;
        QString method;
        bool drawerOnCash;
        bool autoPrint;
        bool drawer;
    };
    // The first two rows differ only in the drawer setting, the next two pay by something other
    // than cash, and the last has cash chosen but is on credit, so no money comes in and the
    // drawer stays shut.
    const Case cases[] = {
        {PosPay::paid, QStringLiteral("cash"), true, true, true},
        {PosPay::paid, QStringLiteral("cash"), false, true, false},
        {PosPay::paid, QStringLiteral("mobile"), true, false, false},
        {PosPay::paid, QStringLiteral("bank"), true, true, false},
        {PosPay::credit, QStringLiteral("cash"), true, true, false},
    };
    auto sugar = goods(QStringLiteral("Sukari"), 3000, 50);
    openPos();
    for (const Case& c : cases) {
        // The fakes gather over the whole test, so they are emptied here to let each case count
        // from zero.
        fakes.events.clear();
        fakes.printed.clear();
        fakes.drawerKicks = 0;
        fakes.drawerOnCash = c.drawerOnCash;
        fakes.autoPrint = c.autoPrint;
        pos->add(sugar);
        pos->setMethod(c.method);
        pos->setPay(c.pay);
        // Opening the picker leaves the page for a moment. The cart, the method and the credit
        // choice set above have to survive that trip.
        if (c.pay == PosPay::credit) {
            chooseCustomer(QStringLiteral("Bi Amina"));
            EXPECT_EQ(panel()->creditNote()->text(), QStringLiteral("Deni litarekodiwa kwa Bi Amina"));
        }
        const qsizetype before = salesCount();
        pos->save();
        settleUi();
        ASSERT_EQ(salesCount(), before + 1) << c.method.toStdString();
        EXPECT_EQ(fakes.drawerKicks, c.drawer ? 1 : 0) << c.method.toStdString();
        ASSERT_EQ(fakes.printed.size(), c.autoPrint ? 1 : 0);
        if (c.autoPrint) {
            // Equal order numbers prove that the receipt belongs to this sale and not to an
            // earlier case.
            EXPECT_EQ(fakes.printed[0].orderNumber, lastSale().orderNumber);
        }
        if (c.pay == PosPay::credit) {
            EXPECT_FALSE(lastSale().paid);
            // The till had cash selected, but a credit sale is stored without a method, since
            // nothing has been paid yet.
            EXPECT_FALSE(lastSale().paymentMethod.has_value());
            EXPECT_EQ(lastSale().customerName, QStringLiteral("Bi Amina"));
            EXPECT_EQ(lastSale().customerPhone, QStringLiteral("+255700000001"));
            EXPECT_EQ(lastToast(), QStringLiteral("Deni limehifadhiwa kwa Bi Amina"));
        } else {
            EXPECT_EQ(lastSale().paymentMethod, c.method);
        }
        // Reported in each case, the credit sale included: one unit at 3,000.
        EXPECT_TRUE(fakes.events.contains(QStringLiteral("paid 3000")));
        // The form is back to its first choices.
        EXPECT_EQ(pos->method(), QStringLiteral("cash"));
        // A credit choice or customer left over here would carry into the next sale.
        EXPECT_EQ(pos->pay(), PosPay::paid);
        EXPECT_FALSE(pos->customerName().has_value());
    }
}

TEST_F(PosCheckoutTest, ResetKeepsTheSearchAndCategoryButClearsTheRest)
{
    auto sugar = goods(QStringLiteral("Sukari"), 3000, 5, QStringLiteral("Vyakula"));
    goods(QStringLiteral("Chai"), 2000, 5, QStringLiteral("Vinywaji"));
    openPos();
    // The category and the query are set before the sale and must both outlive it, while what
    // belongs to the one sale is cleared.
    pos->chooseCategory(QStringLiteral("Vyakula"));
    pos->setQuery(QStringLiteral("suk"));
    pos->add(sugar);
    pos->discountField()->setText(QStringLiteral("100"));
    pos->noteField()->setText(QStringLiteral("haraka"));
    pos->setMethod(QStringLiteral("mobile"));
    pos->save();
    settleUi();
    EXPECT_TRUE(pos->cart().isEmpty());
    EXPECT_EQ(pos->discountField()->text(), QString());
    EXPECT_EQ(pos->noteField()->text(), QString());
    EXPECT_EQ(pos->method(), QStringLiteral("cash"));
    EXPECT_EQ(pos->query(), QStringLiteral("suk"));
    EXPECT_EQ(pos->category(), QStringLiteral("Vyakula"));
    // With the cart empty the button falls back to its plain text and cannot be pressed.
    EXPECT_EQ(panel()->saveButton()->text(), QStringLiteral("Hifadhi Mauzo"));
    EXPECT_FALSE(panel()->saveButton()->isEnabled());
}

TEST_F(PosCheckoutTest, CustomerPillPicksAndClears)
{
    openPos();
    EXPECT_EQ(panel()->customerPill()->label(), QStringLiteral("Mteja (hiari)"));
    EXPECT_FALSE(panel()->customerPill()->isActive());
    pos->setPay(PosPay::credit);
    EXPECT_EQ(panel()->creditNote()->text(), QStringLiteral("Chagua mteja juu ili kurekodi deni"));
    // On credit there is no method to choose, so the row is hidden and the note asks for a
    // customer instead.
    EXPECT_FALSE(panel()->methodRow()->isVisible());
    chooseCustomer(QStringLiteral("Baraka"));
    EXPECT_EQ(pos->customerName(), QStringLiteral("Baraka"));
    // The phone is taken over together with the name, and clearing the pill has to remove both.
    EXPECT_EQ(pos->customerPhone(), QStringLiteral("+255700000001"));
    EXPECT_EQ(panel()->customerPill()->label(), QStringLiteral("Baraka"));
    EXPECT_TRUE(panel()->customerPill()->isActive());
    EXPECT_TRUE(panel()->customerPill()->clearButton()->isVisible());

    // Leaving the picker without a choice keeps the customer.
    panel()->customerPill()->tapped();
    settleUi();
    // Goes back from the picker without touching a card.
    root->pop();
    settleUi();
    EXPECT_EQ(pos->customerName(), QStringLiteral("Baraka"));

    panel()->customerPill()->clearButton()->click();
    settleUi();
    EXPECT_FALSE(pos->customerName().has_value());
    EXPECT_FALSE(pos->customerPhone().has_value());
    EXPECT_FALSE(panel()->customerPill()->clearButton()->isVisible());
}

TEST_F(PosCheckoutTest, SellerWithoutTheRightCannotPickADay)
{
    // Starts from no rights and adds selling alone, so that the missing back-dating right is the
    // only thing in the way.
    signIn(QStringLiteral("seller_1"), seller(SellerPermissions::none().copyWith({.canRecordSales = true})));
    openPos();
    EXPECT_EQ(panel()->datePill()->label(), QStringLiteral("10/3/2026"));
    panel()->datePill()->tapped();
    settleUi();
    EXPECT_EQ(snackBar(), QStringLiteral("Huna ruhusa ya kurekodi mauzo ya tarehe ya nyuma"));
    // The refusal comes before the calendar opens, not when a day is confirmed.
    EXPECT_EQ(window->findChild<ui::DatePickerPanel*>(), nullptr);
    EXPECT_FALSE(pos->pickedDay().has_value());
}

TEST_F(PosCheckoutTest, APickedDayDatesTheSaleAtMidnightAndIsClearedAfterIt)
{
    signIn(QStringLiteral("owner-1"));
    auto sugar = goods(QStringLiteral("Sukari"), 3000, 5);
    openPos();
    // Today and an earlier day. Picking today is not the same as picking nothing: the sale is then
    // dated at midnight and not at the present time.
    for (const QDate day : {QDate(2026, 3, 10), QDate(2026, 2, 1)}) {
        panel()->datePill()->tapped();
        settleUi();
        auto* picker = window->findChild<ui::DatePickerPanel*>();
        ASSERT_NE(picker, nullptr);
        EXPECT_EQ(picker->calendar()->minimumDate(), QDate(2020, 1, 1));
        // The latest day on offer is the fixture's today, so a sale cannot be dated ahead.
        EXPECT_EQ(picker->calendar()->maximumDate(), QDate(2026, 3, 10));
        picker->calendar()->setSelectedDate(day);
        picker->confirmButton()->click();
        settleUi();
        EXPECT_EQ(pos->pickedDay(), day);
        EXPECT_EQ(panel()->datePill()->label(),
            QStringLiteral("%1/%2/%3").arg(day.day()).arg(day.month()).arg(day.year()));
        pos->add(sugar);
        pos->save();
        settleUi();
        EXPECT_EQ(lastSale().date, *DateTime::local(day.year(), day.month(), day.day()));
        // The receipt is this sale's, also when it is listed below newer ones.
        ASSERT_FALSE(fakes.printed.isEmpty());
        EXPECT_EQ(fakes.printed.last().date, *DateTime::local(day.year(), day.month(), day.day()));
        // The choice holds for one sale. If it stayed, the next sale would be back-dated without
        // the cashier noticing.
        EXPECT_FALSE(pos->pickedDay().has_value());
    }
    // The history runs by sale date with the newest first: the sale of 1 February was recorded
    // second but stands last.
    EXPECT_EQ(device->ledger->salesHistory().last()->date, *DateTime::local(2026, 2, 1));
    // Without a pick the sale carries the moment of saving, not the
    // moment the screen opened: a screen left open overnight.
    const DateTime nextMorning = *DateTime::local(2026, 3, 11, 8, 15);
    now.reset(); // restore before fixing another moment
    // Assigning without the reset would build the new ScopedNow before destroying the old one,
    // whose restore would then undo the new moment.
    now = std::make_unique<ScopedNow>(nextMorning);
    pos->add(sugar);
    // The pill must follow the clock to the new day by itself, since no day is picked.
    EXPECT_EQ(panel()->datePill()->label(), QStringLiteral("11/3/2026"));
    pos->save();
    EXPECT_EQ(lastSale().date, nextMorning);
}

TEST_F(PosCheckoutTest, ABackDatedDayIsRefusedWhenTheRightIsWithdrawnMeanwhile)
{
    // Both rights are needed to reach the state under test: selling, and picking a past day.
    const SellerPermissions allowed
        = SellerPermissions::none().copyWith({.canRecordSales = true, .canBackdateSales = true});
    signIn(QStringLiteral("seller_1"), seller(allowed));
    auto sugar = goods(QStringLiteral("Sukari"), 3000, 5);
    openPos();
    panel()->datePill()->tapped();
    settleUi();
    auto* picker = window->findChild<ui::DatePickerPanel*>();
    ASSERT_NE(picker, nullptr);
    picker->calendar()->setSelectedDate(QDate(2026, 3, 1));
    picker->confirmButton()->click();
    settleUi();
    ASSERT_EQ(pos->pickedDay(), QDate(2026, 3, 1));

    // Only the back-dating right is taken away and selling stays allowed, so the refusal below can
    // come from the date alone.
    ASSERT_TRUE(test::ownerSetsRights(
        *cloud, *auth, QStringLiteral("seller_1"), allowed.copyWith({.canBackdateSales = false})));
    // Makes sure the change has reached this till before saving; otherwise the save would rightly
    // go through.
    ASSERT_FALSE(auth->canBackdateSales());
    pos->add(sugar);
    pos->save();
    settleUi();
    EXPECT_EQ(salesCount(), 0);
    EXPECT_EQ(snackBar(), QStringLiteral("Huna ruhusa ya kurekodi mauzo ya tarehe ya nyuma"));
    // The refused day is dropped but the cart is kept. That is why the same cart can be saved
    // again below without picking another date.
    EXPECT_FALSE(pos->pickedDay().has_value());
    EXPECT_EQ(pos->cart().size(), 1);
    // The next save dates the sale now.
    pos->save();
    ASSERT_EQ(salesCount(), 1);
    EXPECT_EQ(lastSale().date, fixedNow);
    EXPECT_EQ(lastSale().sellerName, QStringLiteral("Juma"));
}

TEST_F(PosCheckoutTest, NothingIsSoldInTheNameOfASellerTheOwnerSuspended)
{
    signIn(QStringLiteral("seller_1"), seller(SellerPermissions::none().copyWith({.canRecordSales = true})));
    auto sugar = goods(QStringLiteral("Sukari"), 3000, 5);
    openPos();
    pos->add(sugar);
    // Suspended while the till stands on the point of sale.
    QCoro::waitFor(auth->deactivateSeller(QStringLiteral("seller_1")));
    // Without this the refusal below might be tested against an account that is still active.
    ASSERT_TRUE(auth->isKeptOut());
    pos->save();
    settleUi();
    EXPECT_EQ(salesCount(), 0);
    EXPECT_EQ(lastToast(), QStringLiteral("Akaunti yako imezimwa. Mauzo hayajahifadhiwa."));
    // The goods stay in the cart although nothing was recorded, printed or paid into the drawer.
    EXPECT_EQ(pos->cart().size(), 1);
    EXPECT_TRUE(fakes.printed.isEmpty());
    EXPECT_EQ(fakes.drawerKicks, 0);
}

TEST_F(PosCheckoutTest, AReceiptThatFailsLaterGivesOneShortMessageAndTheNextSaleGoesOn)
{
    auto sugar = goods(QStringLiteral("Sukari"), 3000, 5);
    openPos();
    pos->add(sugar);
    panel()->saveButton()->click();
    settleUi();
    ASSERT_EQ(fakes.printed.size(), 1);
    // The page has handed its callback to the devices, so the test can call it later, as a slow
    // printer would.
    ASSERT_TRUE(fakes.receiptFailed) << "the screen hears of a failed receipt";
    // The receipt is still on its way: the cashier sells on.
    pos->add(sugar);
    panel()->saveButton()->click();
    settleUi();
    ASSERT_EQ(salesCount(), 2);
    const qsizetype before = toasts().size();
    // Plays a failure that arrives after two sales are done, with an empty cart on the screen.
    fakes.receiptFailed(sales::receiptFailureMessage(QStringLiteral("Printer haijibu")));
    settleUi();
    EXPECT_EQ(toasts().size(), before + 1);
    EXPECT_EQ(lastToast(), QStringLiteral("Printer haijibu"));
    EXPECT_EQ(salesCount(), 2) << "the sales stay recorded";
    // A technical reason is replaced by a general text in the cashier's language, whereas the
    // printer message above went through unchanged.
    EXPECT_EQ(sales::receiptFailureMessage(QStringLiteral("no printing service")),
        QStringLiteral("Risiti haikuchapishwa"));
}

// The receipt's print dialog opens over the till right after the sale is
// saved; the cards behind it show what is left on the shelf, the sold
// units taken off once.
TEST_F(PosCheckoutTest, TheCardsBehindTheReceiptDialogCountTheSaleOnce)
{
    ScopedPosStore box; // no saved printer: the receipt goes through the dialog
    ModalDialogPrinting printing;
    platform::PluginRegistry registry;
    registry.printing = &printing;
    // The shared context now points at objects local to this test, so the pointer must be taken
    // back before they go out of scope.
    context.platform = &registry;
    auto sugar = goods(QStringLiteral("Sukari"), 3000, 20);
    auto omo = goods(QStringLiteral("Omo"), 2500, 10);
    auto milk = goods(QStringLiteral("Maziwa"), 1500, 16);
    sales::PosDevices devices = fakes.devices();
    // An empty function here makes the page print by itself, through the platform's print service,
    // instead of through the fake.
    devices.printReceipt = nullptr; // the till's own receipt printing
    pos = pushPage(new sales::DesktopPosPage(context, false, std::move(devices)));

    // Reads the cards in the order of the grid, each as name and stock label, such as "Sukari 19
    // PCS".
    const auto cards = [this] {
        QStringList out;
        for (int i = 0; i < pos->grid()->count(); ++i) {
            out << pos->grid()->productAt(i)->name + QLatin1Char(' ') + pos->grid()->tileAt(i).stockLabel;
        }
        return out;
    };
    // The second sale starts from what the first left. Sukari goes from 20 to 19 and then to 15;
    // if the first sale were taken off twice, its card would read 18 behind the dialog.
    const struct
    {
        const char* sale;
        QList<std::pair<std::shared_ptr<Product>, int>> lines;
        QStringList behindTheDialog;
    } steps[] = {
        {"one sugar, four omo", {{sugar, 1}, {omo, 4}},
            {QStringLiteral("Maziwa 16 PCS"), QStringLiteral("Omo 6 PCS"), QStringLiteral("Sukari 19 PCS")}},
        {"four sugar, two milk", {{sugar, 4}, {milk, 2}},
            {QStringLiteral("Maziwa 14 PCS"), QStringLiteral("Omo 6 PCS"), QStringLiteral("Sukari 15 PCS")}},
    };
    int step = 0;
    for (const auto& sale : steps) {
        SCOPED_TRACE(sale.sale);
        ++step;
        for (const auto& [product, units] : sale.lines) {
            // One click for each unit, so the cart grows as it does under a cashier's hand.
            for (int i = 0; i < units; ++i) {
                clickTile(product->name);
            }
        }
        QStringList seen;
        // No cart has this size, so if the dialog never opens the check for 0 below fails instead
        // of passing by accident.
        int cartLines = -1;
        // Captures this round's variables by reference. It runs only inside the save below, while
        // they still exist, and the next round puts a new one in its place.
        printing.whileOpen = [&](QDialog& dialog) {
            seen = cards();
            cartLines = static_cast<int>(pos->cart().size());
            if (screenshotsWanted()) {
                // The dialog drawn where a window system shows it, beside the cards.
                QImage picture = window->grab().toImage();
                // Grabbing the window does not include the dialog, which is a window of its own,
                // so it is painted into the picture by hand.
                QPainter painter(&picture);
                const QPixmap shown = dialog.grab();
                const QRect at(QPoint(picture.width() - shown.width() - 460, 380), shown.size());
                painter.drawPixmap(at.topLeft(), shown);
                painter.setPen(QPen(Qt::black, 2));
                painter.drawRect(at.adjusted(-1, -1, 1, 1));
                // The painter has to let go of the picture before it is saved.
                painter.end();
                keepScreenshot(picture, QStringLiteral("pos_receipt_dialog_open_%1.png").arg(step));
            }
        };
        const int shownBefore = printing.shown;
        pos->searchField()->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return, Qt::ControlModifier);
        settleUi();
        // The keyboard goes back to the till, as a window manager gives it.
        QApplication::setActiveWindow(window.get());
        settleUi();
        ASSERT_EQ(printing.shown, shownBefore + 1) << "the receipt went through the dialog";
        EXPECT_EQ(seen, sale.behindTheDialog);
        EXPECT_EQ(cartLines, 0) << "the saved cart is gone before the dialog";
        // Read a second time, because work finished after the dialog closes could take the units
        // off again.
        EXPECT_EQ(cards(), sale.behindTheDialog) << "the same once the dialog is closed";
    }
    // 20 less 1 and 4, 10 less 4, and 16 less 2: the products themselves agree with the cards.
    EXPECT_EQ(sugar->stock, 15);
    EXPECT_EQ(omo->stock, 6);
    EXPECT_EQ(milk->stock, 14);
    // The page goes first, while the print service and the registry it may use are still alive;
    // only then is the pointer cleared.
    root->popToFirst();
    settleUi();
    context.platform = nullptr;
}

// The save keys work wherever the focus is on the page: after a payment
// method is clicked, in the discount or note field, on a card, and also
// when nothing has the keyboard, as after the receipt's print dialog closed
// with no window manager to give it back.
TEST_F(PosCheckoutTest, CtrlEnterSavesWhereverTheFocusIsOnThePage)
{
    ScopedPosStore box; // no saved printer: each receipt opens the dialog
    ModalDialogPrinting printing;
    platform::PluginRegistry registry;
    registry.printing = &printing;
    context.platform = &registry;
    auto sugar = goods(QStringLiteral("Sukari"), 3000, 50);
    sales::PosDevices devices = fakes.devices();
    devices.printReceipt = nullptr;
    pos = pushPage(new sales::DesktopPosPage(context, false, std::move(devices)));
    const auto clickButton = [this](const char* name) {
        QTest::mouseClick(button(name), Qt::LeftButton);
        settleUi();
    };
    // `before` puts the focus somewhere and may change the method; `method` is what the sale must
    // then carry. Since each sale resets the form to cash, the rows after Benki expect cash again.
    const struct
    {
        const char* where;
        bool keyboardGivenBack; // by a window manager, after the last receipt
        std::function<void()> before;
        QString method;
    } cases[] = {
        {"after clicking Simu", true, [&] { clickButton("method_mobile"); }, QStringLiteral("mobile")},
        {"after clicking Benki", true, [&] { clickButton("method_bank"); }, QStringLiteral("bank")},
        {"after clicking Imelipwa", true, [&] { clickButton("segPaid"); }, QStringLiteral("cash")},
        {"in the discount field", true, [this] { QTest::mouseClick(pos->discountField(), Qt::LeftButton); },
            QStringLiteral("cash")},
        {"in the note field", true, [this] { QTest::mouseClick(pos->noteField(), Qt::LeftButton); },
            QStringLiteral("cash")},
        {"after clicking a card", true, [this] { clickTile(QStringLiteral("Sukari")); },
            QStringLiteral("cash")},
        {"after Simu with nothing holding the keyboard", false, [&] { clickButton("method_mobile"); },
            QStringLiteral("mobile")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        // The last row skips this and stays as the previous print dialog left it, with no widget
        // given the keyboard.
        if (c.keyboardGivenBack) {
            QApplication::setActiveWindow(window.get());
            settleUi();
        }
        // Fills the cart before the focus is moved, so the focus under test is the one `before`
        // leaves.
        clickTile(QStringLiteral("Sukari"));
        c.before();
        settleUi();
        const qsizetype before = salesCount();
        // Keys reach the focus widget, else the window itself.
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus != nullptr ? focus : window.get(), Qt::Key_Return, Qt::ControlModifier);
        settleUi();
        ASSERT_EQ(salesCount(), before + 1);
        EXPECT_EQ(lastSale().paymentMethod, c.method);
        EXPECT_TRUE(pos->cart().isEmpty());
    }
    // Seven cases with one dialog each: no save printed twice or went without its receipt.
    EXPECT_EQ(printing.shown, 7);
    // Six cases sell one unit and one sells two, so eight of the 50 are gone.
    EXPECT_EQ(sugar->stock, 42); // the card case sold two
    // The page is removed before the local print service and registry are destroyed, and the
    // context then lets go of them.
    root->popToFirst();
    settleUi();
    context.platform = nullptr;
}

} // namespace
} // namespace tendaro::test
