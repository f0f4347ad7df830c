// The suppliers page with real widgets on a real ledger: the total and the
// cards, adding with an opening debt, the account sheet followed live, goods
// on credit and payments with their dates, editing and deleting.
#include "long_names.h"
#include "overlay_typing.h"
#include "people_test_support.h"
#include "screenshots.h"

#include "core/theme/colors.h"
#include "core/widgets/buttons.h"
#include "core/widgets/date_picker.h"
#include "core/widgets/fitted_text.h"
#include "features/common/sale_date_choice.h"
#include "features/more/suppliers_page.h"
#include "features/more/suppliers_sheets.h"
#include "widgets/money_field.h"
#include "widgets/phone_field.h"
#include "widgets/stat_tile.h"

#include <QCalendarWidget>
#include <QLineEdit>

using namespace tendaro;
using namespace tendaro::test;
using more::SupplierAddSheet;
using more::SupplierCreditSheet;
using more::SupplierDetailSheet;
using more::SupplierEditDialog;
using more::SupplierPaySheet;
using more::SuppliersPage;

namespace {

// The history writes a payment with this sign, U+2212, while the negative balances expected
// further down use the plain hyphen, as in "-2,000 TZS". Mixing the two up fails the text
// comparisons.
const QString kMinus = QString(QChar(0x2212));

// Tests seed the ledger directly, then work through the widgets and compare both sides. The
// helpers that open a sheet return null when another overlay, or none, came up, so callers assert
// the pointer before using it.
class SuppliersTest : public PeopleTest
{
protected:
    // Bypasses the add sheet, so its checks don't run and no payment entry is made: a seeded
    // supplier starts with an empty history whatever its debt. The balance is debt less paid, so
    // 150000 and 40000 leave 110000 owed.
    void addSupplier(const QString& id, const QString& name, qint64 totalDebt, qint64 paid = 0)
    {
        // Designated initializers must follow the order in which Supplier declares its fields.
        // Those left out, the payments among them, take their defaults.
        device->ledger->addSupplier(Supplier{.id = id,
            .name = name,
            .phone = QStringLiteral("0755 000 111"),
            .businessName = name + QStringLiteral(" Traders"),
            .totalDebt = totalDebt,
            .paidAmount = paid});
    }
    // Returns a copy, so the result is a snapshot: call it again after a save to see the change,
    // or keep it to compare with the state before.
    Supplier stored(const QString& id) const
    {
        for (const auto& s : device->ledger->suppliers()) {
            if (s->id == id) {
                return *s;
            }
        }
        // An unknown id gives a default Supplier instead of a failure, so a mistyped id shows up
        // as empty values in the checks that follow.
        return {};
    }

    SuppliersPage* openPage() { return open<SuppliersPage>(); }

    // The index follows the order of the cards on the page and must be below their number, since
    // at() doesn't tolerate an index out of range.
    SupplierDetailSheet* tapCard(SuppliersPage* page, int index)
    {
        QTest::mouseClick(page->cards().at(index), Qt::LeftButton);
        settleUi();
        return qobject_cast<SupplierDetailSheet*>(overlay("supplierDetailSheet"));
    }

    SupplierCreditSheet* openCredit(SupplierDetailSheet* sheet)
    {
        click(sheet->creditButton());
        return qobject_cast<SupplierCreditSheet*>(overlay("supplierCreditSheet"));
    }
    SupplierPaySheet* openPay(SupplierDetailSheet* sheet)
    {
        click(sheet->payButton());
        return qobject_cast<SupplierPaySheet*>(overlay("supplierPaySheet"));
    }

    // Picks `day` in the date picker the row opens.
    void pickDay(QPushButton* dateRow, const QDate& day)
    {
        click(dateRow);
        // The picker may be the top content itself or sit inside a wrapper, so both are tried. A
        // failed ASSERT here leaves just this helper; the calling test runs on.
        QWidget* top = root->topContent();
        ASSERT_NE(top, nullptr);
        auto* panel = qobject_cast<ui::DatePickerPanel*>(top);
        if (!panel) {
            panel = top->findChild<ui::DatePickerPanel*>();
        }
        ASSERT_NE(panel, nullptr);
        // The range ends on the fixture's fixed day, 10 March 2026, so this helper suits tests
        // that leave the clock on that day.
        EXPECT_EQ(panel->calendar()->minimumDate(), QDate(2020, 1, 1));
        EXPECT_EQ(panel->calendar()->maximumDate(), QDate(2026, 3, 10));
        panel->calendar()->setSelectedDate(day);
        click(panel->confirmButton());
    }

    // Opens a new credit sheet for the entry and leaves the date alone, so the entry is booked at
    // the current clock. The account sheet must be on top when this is called.
    void credit(SupplierDetailSheet* sheet, const QString& amount)
    {
        auto* c = openCredit(sheet);
        ASSERT_NE(c, nullptr);
        type(c->amountField(), amount);
        click(c->saveButton());
    }
    // The method is chosen before saving because the save button stays disabled without one. The
    // keys used in these tests are "cash", "mobile" and "bank".
    void pay(SupplierDetailSheet* sheet, const QString& amount, const QString& method)
    {
        auto* p = openPay(sheet);
        ASSERT_NE(p, nullptr);
        type(p->amountField(), amount);
        click(p->methodButton(method));
        click(p->saveButton());
    }
};

TEST_F(SuppliersTest, EmptyListShowsItsStateWithoutTheTotal)
{
    auto* page = openPage();
    EXPECT_TRUE(page->emptyState()->isVisible());
    // The card is hidden, not absent: totalCard() is dereferenced here, so the page has to build
    // it for an empty list too.
    EXPECT_FALSE(page->totalCard()->isVisible());
    EXPECT_TRUE(page->cards().isEmpty());
    EXPECT_TRUE(page->floatingAddButton()->isVisible());
}

TEST_F(SuppliersTest, TotalSumsEveryBalanceNegativesIncluded)
{
    // The three balances are 5000 - 0 = 5000, 3000 - 3000 = 0 and 1000 - 2000 = -1000, together
    // 4000. Counting the overpaid supplier as zero would give 5,000 instead.
    addSupplier(QStringLiteral("1"), QStringLiteral("Azam"), 5000);
    addSupplier(QStringLiteral("2"), QStringLiteral("bakhresa"), 3000, 3000);
    addSupplier(QStringLiteral("3"), QString(), 1000, 2000);
    auto* page = openPage();
    EXPECT_FALSE(page->emptyState()->isVisible());
    ASSERT_TRUE(page->totalCard()->isVisible());
    EXPECT_EQ(page->totalValue()->text(), QStringLiteral("4,000 TZS"));
    ASSERT_EQ(page->cards().size(), 3);
    // In stored order: the letter (none for no name), the texts, the balance.
    EXPECT_EQ(page->cards()[0]->texts(),
        (QStringList{QStringLiteral("A"), QStringLiteral("Azam"), QStringLiteral("0755 000 111"),
            QStringLiteral("Azam Traders"), QStringLiteral("5,000 TZS"), QStringLiteral("Ana deni")}));
    // The stored name starts with a small letter, yet the card shows a capital one.
    EXPECT_EQ(page->cards()[1]->texts().first(), QStringLiteral("B"));
    EXPECT_EQ(page->cards()[1]->texts().last(), QStringLiteral("Amelipwa"));
    // A supplier without a name still has its letter slot, as an empty text, so the positions of
    // the other texts don't shift.
    EXPECT_EQ(page->cards()[2]->texts().first(), QString());
    // A balance of zero and one below zero read the same on the card; of these three, the supplier
    // who is still owed money is the one marked "Ana deni".
    EXPECT_EQ(page->cards()[2]->texts().last(), QStringLiteral("Amelipwa"));
}

TEST_F(SuppliersTest, AddingWithAnOpeningDebtKeepsItOutOfTheHistory)
{
    auto* page = openPage();
    click(page->floatingAddButton());
    auto* sheet = qobject_cast<SupplierAddSheet*>(overlay("supplierAddSheet"));
    ASSERT_NE(sheet, nullptr);

    // A name without a phone is refused: the message asks for both, nothing is stored, and the
    // same sheet stays open to be completed below.
    type(sheet->nameField(), QStringLiteral("Azam"));
    click(sheet->saveButton());
    EXPECT_EQ(snack(), QStringLiteral("Jaza jina na simu"));
    EXPECT_TRUE(device->ledger->suppliers().isEmpty());

    type(sheet->phoneField(), QStringLiteral("0712 345 678"));
    type(sheet->debtField(), QStringLiteral("20000"));
    // A double click records one supplier.
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    // No settleUi() runs between the two clicks, so the second one arrives before the UI has
    // settled after the first. Without a guard in the sheet it would store a second supplier.
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    settleUi();
    ASSERT_EQ(device->ledger->suppliers().size(), 1);
    const Supplier s = *device->ledger->suppliers().first();
    EXPECT_EQ(s.name, QStringLiteral("Azam"));
    EXPECT_EQ(s.phone, QStringLiteral("0712 345 678"));
    // The business field was left untouched, and the add sheet then stores the name in its place.
    // The edit dialog treats a blank business name differently and keeps it empty.
    EXPECT_EQ(s.businessName, QStringLiteral("Azam"));
    // The opening debt goes into totalDebt alone. It makes no entry in payments, which is why the
    // account sheet opened below shows 20,000 owed beside an empty history.
    EXPECT_EQ(s.totalDebt, 20000);
    EXPECT_EQ(s.paidAmount, 0);
    EXPECT_TRUE(s.payments.isEmpty());
    // The id is the clock in milliseconds since the epoch, predictable here because the fixture
    // holds the time still.
    EXPECT_EQ(s.id, QString::number(fixedNow.millisecondsSinceEpoch()));
    // Looks for the message among all those shown, since this test has already caused a refusal
    // before the save.
    EXPECT_TRUE(toasts().contains(QStringLiteral("Azam amesajiliwa!")));

    auto* detail = tapCard(page, 0);
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->totalTile()->value(), QStringLiteral("20,000 TZS"));
    EXPECT_EQ(detail->paidTile()->value(), QStringLiteral("0 TZS"));
    EXPECT_EQ(detail->balanceTile()->value(), QStringLiteral("20,000 TZS"));
    EXPECT_EQ(detail->balanceTile()->color(), ui::color::of(ui::color::kAmber));
    // The placeholder depends on the entries, not on the debt: it is there although 20,000 is
    // owed.
    ASSERT_NE(detail->emptyHistory(), nullptr);
    EXPECT_EQ(detail->emptyHistory()->text(), QStringLiteral("Hakuna historia bado"));
    EXPECT_TRUE(detail->payButton()->isVisible());
    EXPECT_TRUE(detail->creditButton()->isVisible());
}

TEST_F(SuppliersTest, HistoryShowsTheLatestRecordedFirstWhateverTheDates)
{
    addSupplier(QStringLiteral("1"), QStringLiteral("Azam"), 0);
    auto* page = openPage();
    auto* sheet = tapCard(page, 0);
    ASSERT_NE(sheet, nullptr);
    // With nothing owed there is nothing to pay, so the button is hidden until the credit below
    // raises the balance to 3000.
    EXPECT_FALSE(sheet->payButton()->isVisible());

    credit(sheet, QStringLiteral("3000"));
    // Goods on credit are saved without a message; the payment further down does show one.
    EXPECT_TRUE(toasts().isEmpty());
    // The account sheet is the same object as before the save and has followed the ledger by
    // itself: its pay button appears without the sheet being reopened.
    EXPECT_EQ(overlay("supplierDetailSheet"), sheet);
    EXPECT_TRUE(sheet->payButton()->isVisible());

    // The payment dated before the credit still comes first.
    auto* p = openPay(sheet);
    ASSERT_NE(p, nullptr);
    // 1 March lies before the credit, which is booked on 10 March. Sorting by date, newest first,
    // would put the credit on top and fail the comparison below.
    pickDay(p->dateRow(), QDate(2026, 3, 1));
    type(p->amountField(), QStringLiteral("1000"));
    click(p->methodButton(QStringLiteral("mobile")));
    click(p->saveButton());
    EXPECT_EQ(toasts(), QStringList{QStringLiteral("Malipo ya 1,000 TZS yamehifadhiwa!")});

    // Rows come in reverse order of recording, each as date, description and signed amount. Dates
    // carry no leading zeros: 1/3/2026, not 01/03/2026.
    EXPECT_EQ(sheet->historyTexts(),
        (QList<QStringList>{{QStringLiteral("1/3/2026"), QStringLiteral("Simu (M-Pesa/Tigo)"),
                                kMinus + QStringLiteral("1,000 TZS")},
            {QStringLiteral("10/3/2026"), QStringLiteral("Mzigo mpya (deni)"),
                QStringLiteral("+3,000 TZS")}}));
    // The credit raises the total to 3000 and the payment raises the paid sum to 1000. The payment
    // leaves the total alone, so the balance is 3000 - 1000 = 2000.
    EXPECT_EQ(sheet->totalTile()->value(), QStringLiteral("3,000 TZS"));
    EXPECT_EQ(sheet->paidTile()->value(), QStringLiteral("1,000 TZS"));
    EXPECT_EQ(sheet->balanceTile()->value(), QStringLiteral("2,000 TZS"));
}

TEST_F(SuppliersTest, EntriesAreDatedNowUnlessADayIsPickedThenItsMidnight)
{
    struct Case
    {
        const char* what;
        std::optional<QDate> picked;
        DateTime expected;
    };
    // An untouched date row books the full clock time, 09:30, while a picked day books its local
    // midnight. Picking today therefore isn't the same as leaving the row alone: it gives 10 March
    // 00:00.
    const std::vector<Case> cases{
        {"no day picked", std::nullopt, *DateTime::local(2026, 3, 10, 9, 30)},
        {"a past day", QDate(2026, 2, 14), *DateTime::local(2026, 2, 14)},
        {"today picked", QDate(2026, 3, 10), *DateTime::local(2026, 3, 10)},
    };
    addSupplier(QStringLiteral("1"), QStringLiteral("Azam"), 100000);
    // A seller without the back-dating right may date these entries.
    signIn(Who::seller);
    // Opened after the sign-in, so the page and its sheets are built with the seller as the
    // current user.
    auto* page = openPage();
    auto* sheet = tapCard(page, 0);
    ASSERT_NE(sheet, nullptr);
    // Every round adds 500 and pays 200 on the same account. The debt of 100000 keeps the balance
    // above zero throughout, so the pay button is there in each round.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* creditSheet = openCredit(sheet);
        ASSERT_NE(creditSheet, nullptr);
        EXPECT_EQ(creditSheet->dateRow()->text(), QStringLiteral("10/3/2026"));
        if (c.picked) {
            pickDay(creditSheet->dateRow(), *c.picked);
            EXPECT_EQ(creditSheet->dateRow()->text(),
                QStringLiteral("%1/%2/%3").arg(c.picked->day()).arg(c.picked->month()).arg(c.picked->year()));
        }
        type(creditSheet->amountField(), QStringLiteral("500"));
        click(creditSheet->saveButton());
        // Credits and payments share one list in order of recording, so last() is the credit just
        // saved here and the payment just saved further down.
        EXPECT_EQ(stored(QStringLiteral("1")).payments.last().date, c.expected);

        auto* paySheet = openPay(sheet);
        ASSERT_NE(paySheet, nullptr);
        EXPECT_EQ(paySheet->dateRow()->text(), QStringLiteral("Leo — 10/3/2026"));
        if (c.picked) {
            pickDay(paySheet->dateRow(), *c.picked);
            // The "Leo" prefix depends on the day itself, not on whether it was picked: choosing
            // 10 March by hand keeps it, 14 February drops it. The credit sheet's row shows a bare
            // date in both cases.
            EXPECT_EQ(paySheet->dateRow()->text().startsWith(QStringLiteral("Leo — ")),
                *c.picked == QDate(2026, 3, 10));
        }
        type(paySheet->amountField(), QStringLiteral("200"));
        click(paySheet->methodButton(QStringLiteral("cash")));
        click(paySheet->saveButton());
        EXPECT_EQ(stored(QStringLiteral("1")).payments.last().date, c.expected);
        EXPECT_EQ(stored(QStringLiteral("1")).payments.last().method, QStringLiteral("cash"));
    }
}

TEST_F(SuppliersTest, ASheetLeftOpenPastMidnightBooksOnTheNewDay)
{
    addSupplier(QStringLiteral("1"), QStringLiteral("Azam"), 5000);
    // Both clock overrides live until the end of the test and are destroyed in reverse order, the
    // later one first. The payment sheet must be opened under this one, before the day changes.
    const ScopedNow lateEvening(*DateTime::local(2026, 3, 10, 23, 59));
    auto* page = openPage();
    auto* sheet = tapCard(page, 0);
    ASSERT_NE(sheet, nullptr);
    auto* p = openPay(sheet);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->dateRow()->text(), QStringLiteral("Leo — 10/3/2026"));

    const DateTime afterMidnight = *DateTime::local(2026, 3, 11, 0, 1);
    const ScopedNow nextDay(afterMidnight);
    // Asks the date choice directly to look at the clock again, so the test needn't wait for
    // whatever would trigger that in a running program.
    p->dateChoice()->recheckDay();
    settleUi();
    EXPECT_EQ(p->dateRow()->text(), QStringLiteral("Leo — 11/3/2026"));
    type(p->amountField(), QStringLiteral("1000"));
    click(p->methodButton(QStringLiteral("cash")));
    click(p->saveButton());
    // With no day picked, the entry takes the clock at the moment of saving, 00:01 on 11 March,
    // not the 23:59 at which the sheet was opened.
    EXPECT_EQ(stored(QStringLiteral("1")).payments.last().date, afterMidnight);
}

TEST_F(SuppliersTest, OverpayingLeavesANegativeBalanceInGreen)
{
    addSupplier(QStringLiteral("1"), QStringLiteral("Azam"), 3000);
    auto* page = openPage();
    auto* sheet = tapCard(page, 0);
    ASSERT_NE(sheet, nullptr);
    auto* p = openPay(sheet);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->balanceChip()->text(), QStringLiteral("Kinabaki: 3,000 TZS"));
    // More than the 3000 owed is accepted, and the surplus stays on the account: 3000 - 5000 =
    // -2000.
    type(p->amountField(), QStringLiteral("5000"));
    click(p->methodButton(QStringLiteral("bank")));
    click(p->saveButton());

    EXPECT_EQ(sheet->balanceTile()->value(), QStringLiteral("-2,000 TZS"));
    EXPECT_EQ(sheet->balanceTile()->color(), ui::color::of(ui::color::kGreen));
    // The pay button goes once nothing is owed, but goods can still be taken on credit, which
    // would use up the surplus.
    EXPECT_FALSE(sheet->payButton()->isVisible());
    EXPECT_TRUE(sheet->creditButton()->isVisible());
    EXPECT_EQ(sheet->historyTexts().first().at(1), QStringLiteral("Benki"));
    ASSERT_EQ(page->cards().size(), 1);
    EXPECT_EQ(page->cards()[0]->texts().last(), QStringLiteral("Amelipwa"));
    // The list under the open sheet has followed the payment as well, and its total may fall below
    // zero.
    EXPECT_EQ(page->totalValue()->text(), QStringLiteral("-2,000 TZS"));
}

TEST_F(SuppliersTest, PaymentNeedsAMethodAndAnAmountAndSavesOnce)
{
    addSupplier(QStringLiteral("1"), QStringLiteral("Azam"), 3000);
    auto* page = openPage();
    auto* sheet = tapCard(page, 0);
    ASSERT_NE(sheet, nullptr);
    auto* p = openPay(sheet);
    ASSERT_NE(p, nullptr);
    // Saving needs both a method and an amount above zero. The steps below take one of them away
    // at a time, so each condition is tested on its own.
    EXPECT_FALSE(p->saveButton()->isEnabled());
    EXPECT_TRUE(p->chosenMethod().isEmpty());
    type(p->amountField(), QStringLiteral("1000"));
    EXPECT_FALSE(p->saveButton()->isEnabled()); // no method
    click(p->methodButton(QStringLiteral("cash")));
    EXPECT_TRUE(p->saveButton()->isEnabled());
    p->amountField()->clear();
    type(p->amountField(), QStringLiteral("0"));
    EXPECT_FALSE(p->saveButton()->isEnabled()); // a method, the amount 0
    p->amountField()->clear();
    // Twenty nines go past the signed 64-bit range, which ends near 9.2 * 10^18, so the text can't
    // be held as a qint64.
    type(p->amountField(), QStringLiteral("99999999999999999999"));
    EXPECT_FALSE(p->saveButton()->isEnabled()); // too large to read: 0
    p->amountField()->clear();
    type(p->amountField(), QStringLiteral("700"));
    EXPECT_TRUE(p->saveButton()->isEnabled());

    QTest::mouseClick(p->saveButton(), Qt::LeftButton);
    // The second click comes before the UI has settled after the first. If both were booked, there
    // would be two entries and 1400 paid instead of 700.
    QTest::mouseClick(p->saveButton(), Qt::LeftButton);
    settleUi();
    EXPECT_EQ(stored(QStringLiteral("1")).payments.size(), 1);
    EXPECT_EQ(stored(QStringLiteral("1")).paidAmount, 700);
    EXPECT_EQ(overlay("supplierPaySheet"), nullptr);
}

TEST_F(SuppliersTest, CreditNeedsAnAmountAboveZero)
{
    addSupplier(QStringLiteral("1"), QStringLiteral("Azam"), 0);
    auto* page = openPage();
    auto* sheet = tapCard(page, 0);
    ASSERT_NE(sheet, nullptr);
    auto* c = openCredit(sheet);
    ASSERT_NE(c, nullptr);
    // Empty, zero and unreadable amounts all end in the same refusal. The save button here can be
    // pressed with a bad amount and answers with a label, whereas the payment sheet disables its
    // button.
    for (const QString& typed : {QString(), QStringLiteral("0"), QStringLiteral("99999999999999999999")}) {
        SCOPED_TRACE(typed.toStdString());
        c->amountField()->clear();
        type(c->amountField(), typed);
        click(c->saveButton());
        EXPECT_EQ(c->errorLabel()->text(), QStringLiteral("Weka kiasi sahihi"));
        EXPECT_TRUE(c->errorLabel()->isVisible());
        EXPECT_EQ(overlay("supplierCreditSheet"), c);
    }
    // Taken before the next key is typed, while the error label is still in view.
    ASSERT_TRUE(keepScreenshot(window.get(), QStringLiteral("suppliers_credit_1366.png")));
    // Typing alone withdraws the error, before another attempt to save, and books nothing.
    type(c->amountField(), QStringLiteral("5"));
    EXPECT_FALSE(c->errorLabel()->isVisible());
    EXPECT_TRUE(stored(QStringLiteral("1")).payments.isEmpty());
}

TEST_F(SuppliersTest, AmountsTooLargeAreRefusedOnEverySheet)
{
    // The middle case is the largest amount accepted, twelve nines, and the last is one more,
    // 10^12. The first has twenty digits and is beyond a qint64 altogether.
    const struct
    {
        QString typed;
        bool accepted;
    } cases[] = {
        {QStringLiteral("12345678901234567890"), false},
        {QStringLiteral("999999999999"), true},
        {QStringLiteral("1000000000000"), false},
    };
    constexpr qint64 kLargest = 999'999'999'999;
    addSupplier(QStringLiteral("1"), QStringLiteral("Azam"), 0);
    auto* page = openPage();
    // Numbers the new suppliers by round, refused ones included, so no name is tried twice.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        const qsizetype suppliers = device->ledger->suppliers().size();
        // Taken anew in each round because the accepted one changes the account: from then on the
        // total debt and the paid sum both stand at kLargest.
        const Supplier before = stored(QStringLiteral("1"));

        // The opening debt of a new supplier.
        click(page->floatingAddButton());
        auto* add = qobject_cast<SupplierAddSheet*>(overlay("supplierAddSheet"));
        ASSERT_NE(add, nullptr);
        type(add->nameField(), QStringLiteral("Mpya %1").arg(++n));
        type(add->phoneField(), QStringLiteral("0712 345 678"));
        type(add->debtField(), c.typed);
        // Messages pile up over the rounds, so the count is remembered and just those added by
        // this save are compared.
        const qsizetype toastsBefore = toasts().size();
        click(add->saveButton());
        if (c.accepted) {
            ASSERT_EQ(device->ledger->suppliers().size(), suppliers + 1);
            EXPECT_EQ(device->ledger->suppliers().last()->totalDebt, kLargest);
        } else {
            EXPECT_EQ(toasts().mid(toastsBefore), QStringList{QStringLiteral("Namba ni kubwa mno")});
            EXPECT_EQ(device->ledger->suppliers().size(), suppliers);
            EXPECT_EQ(overlay("supplierAddSheet"), add);
            // A refused sheet stays open over the list and has to be closed here before the card
            // below it can be tapped. An accepted one closes by itself.
            ui::closeRoute(add);
            settleUi();
        }

        // Goods on credit.
        auto* detail = tapCard(page, 0);
        ASSERT_NE(detail, nullptr);
        auto* credit = openCredit(detail);
        ASSERT_NE(credit, nullptr);
        type(credit->amountField(), c.typed);
        click(credit->saveButton());
        if (c.accepted) {
            EXPECT_EQ(stored(QStringLiteral("1")).totalDebt, before.totalDebt + kLargest);
        } else {
            EXPECT_EQ(credit->errorLabel()->text(), QStringLiteral("Weka kiasi sahihi"));
            EXPECT_EQ(stored(QStringLiteral("1")).totalDebt, before.totalDebt);
            ui::closeRoute(credit);
            settleUi();
        }

        // A payment.
        auto* pay = openPay(detail);
        ASSERT_NE(pay, nullptr);
        type(pay->amountField(), c.typed);
        click(pay->methodButton(QStringLiteral("cash")));
        EXPECT_EQ(pay->saveButton()->isEnabled(), c.accepted);
        EXPECT_EQ(pay->amountError()->isVisible(), !c.accepted);
        // The error text is set even when the label is hidden, so its visibility, checked above,
        // is what tells a refusal from an accepted amount.
        EXPECT_EQ(pay->amountError()->text(), QStringLiteral("Namba ni kubwa mno"));
        // For a refused amount this click lands on a disabled button and must change nothing; the
        // expected paid sum then adds 0.
        click(pay->saveButton());
        EXPECT_EQ(stored(QStringLiteral("1")).paidAmount, before.paidAmount + (c.accepted ? kLargest : 0));
        if (!c.accepted) {
            ui::closeRoute(pay);
            settleUi();
        }
        // The account sheet outlives its credit and payment sheets. It is closed so that the next
        // round can reach the add button on the page.
        ui::closeRoute(detail);
        settleUi();
    }
}

TEST_F(SuppliersTest, CreditAmountTypedOnceTheSheetRoseAndEnterSavesIt)
{
    addSupplier(QStringLiteral("1"), QStringLiteral("Azam"), 0);
    auto* page = openPage();
    auto* sheet = tapCard(page, 0);
    ASSERT_NE(sheet, nullptr);
    // The sheet rises with its real animation in this test. That is why it clicks and waits for
    // the overlay itself instead of using openCredit().
    ui::ScopedInstantAnimations animations(false);
    QTest::mouseClick(sheet->creditButton(), Qt::LeftButton);
    ASSERT_TRUE(waitForOverlayOpened(window.get()));
    auto* c = qobject_cast<SupplierCreditSheet*>(overlay("supplierCreditSheet"));
    ASSERT_NE(c, nullptr);
    // Enter with no amount: the refusal under the field, the sheet stays.
    pressInFocus(Qt::Key_Return);
    EXPECT_TRUE(c->errorLabel()->isVisible());
    EXPECT_EQ(c->errorLabel()->text(), QStringLiteral("Weka kiasi sahihi"));
    EXPECT_EQ(overlay("supplierCreditSheet"), c);
    // A failed ASSERT inside a helper ends just the helper; this wrapper makes it end the test
    // too.
    ASSERT_NO_FATAL_FAILURE(typeAndEnter(window.get(), QStringLiteral("45000")));
    const Supplier azam = stored(QStringLiteral("1"));
    // The full amount proves that no digit was lost or repeated while typing, and the single entry
    // that Enter saved it once.
    EXPECT_EQ(azam.totalDebt, 45000);
    ASSERT_EQ(azam.payments.size(), 1);
    EXPECT_EQ(azam.payments[0].amount, 45000);
}

// Filled from the keyboard, the add and payment sheets save by Enter in
// their last field, refused as their button is.
TEST_F(SuppliersTest, EnterInTheLastFieldSavesTheAddAndPaymentSheets)
{
    addSupplier(QStringLiteral("1"), QStringLiteral("Azam"), 3000);
    auto* page = openPage();
    const auto openAdd = [&] {
        click(page->floatingAddButton());
        return overlay("supplierAddSheet");
    };
    const auto openPayment = [&] {
        auto* detail = tapCard(page, 0);
        // If the account sheet didn't open, null is passed on and the ASSERT in the loop reports
        // it under the name of the case.
        return detail ? static_cast<QWidget*>(openPay(detail)) : nullptr;
    };
    const struct
    {
        const char* name;
        std::function<QWidget*()> open;
        const char* sheetName;
        // Keys and clicks up to the last field, which has the focus then.
        std::function<void(QWidget* sheet)> fill;
        bool saved;
        // Both are totals in the ledger after the case, not changes made by it. The cases share
        // one ledger and build on each other, so their order matters: the 700 paid in the second
        // stays in the later rows.
        qint64 suppliers, paid;
        QString snack;
    } cases[] = {
        {"payment without a method", openPayment, "supplierPaySheet",
            [](QWidget*) { typeIntoFocus(QStringLiteral("700")); }, false, 1, 0, QString()},
        {"payment", openPayment, "supplierPaySheet",
            [](QWidget* sheet) {
                typeIntoFocus(QStringLiteral("700"));
                auto* pay = qobject_cast<SupplierPaySheet*>(sheet);
                // The Enter sent after this goes to the widget in focus, so choosing a method must
                // leave the focus in the amount field.
                QTest::mouseClick(pay->methodButton(QStringLiteral("cash")), Qt::LeftButton);
            },
            true, 1, 700, QString()},
        {"add without a phone", openAdd, "supplierAddSheet",
            [](QWidget*) {
                typeIntoFocus(QStringLiteral("Bakari"));
                // Three Tabs lead from the name to the last field, past the phone and one more
                // field that are both left blank. The missing phone is what gets the sheet
                // refused.
                pressInFocus(Qt::Key_Tab);
                pressInFocus(Qt::Key_Tab);
                pressInFocus(Qt::Key_Tab);
            },
            false, 1, 700, QStringLiteral("Jaza jina na simu")},
        {"add", openAdd, "supplierAddSheet",
            [](QWidget*) {
                typeIntoFocus(QStringLiteral("Bakari"));
                pressInFocus(Qt::Key_Tab);
                typeIntoFocus(QStringLiteral("0712345678"));
                pressInFocus(Qt::Key_Tab);
                pressInFocus(Qt::Key_Tab);
                typeIntoFocus(QStringLiteral("5000"));
            },
            true, 2, 700, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget* sheet = c.open();
        ASSERT_NE(sheet, nullptr);
        settleUi();
        c.fill(sheet);
        pressInFocus(Qt::Key_Return);
        settleUi();
        EXPECT_EQ(device->ledger->suppliers().size(), c.suppliers);
        EXPECT_EQ(stored(QStringLiteral("1")).paidAmount, c.paid);
        // An empty snack means that the case makes no claim about messages, not that none may
        // appear.
        if (!c.snack.isEmpty()) {
            EXPECT_EQ(snack(), c.snack);
        }
        // A refused sheet must be the very object that was opened, still on top; a saved one must
        // be gone.
        EXPECT_EQ(overlay(c.sheetName), c.saved ? nullptr : sheet);
        // Cases end at different depths: a saved payment leaves the account sheet, a refused one
        // its own sheet as well. Everything above the page is popped, and the depth check keeps
        // the bottom route from going too.
        while (root->depth() > 1 && root->topContent() != page) {
            root->pop();
            settleUi();
        }
    }
}

TEST_F(SuppliersTest, EditIgnoresAnEmptyNameAndKeepsAnEmptyBusinessName)
{
    addSupplier(QStringLiteral("1"), QStringLiteral("Azam"), 3000);
    auto* page = openPage();
    auto* sheet = tapCard(page, 0);
    ASSERT_NE(sheet, nullptr);
    click(sheet->editButton());
    auto* dialog = qobject_cast<SupplierEditDialog*>(overlay("supplierEditDialog"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->businessField()->text(), QStringLiteral("Azam Traders"));

    // Spaces alone count as no name: the dialog stays open and the stored name is untouched.
    dialog->nameField()->setText(QStringLiteral("   "));
    click(dialog->saveButton());
    EXPECT_EQ(overlay("supplierEditDialog"), dialog);
    EXPECT_EQ(stored(QStringLiteral("1")).name, QStringLiteral("Azam"));

    // Blanks around a real name are trimmed before it is stored, and the business name emptied
    // next is stored empty instead of being refilled from the name.
    dialog->nameField()->setText(QStringLiteral(" Azam Ltd "));
    dialog->businessField()->clear();
    click(dialog->saveButton());
    EXPECT_EQ(overlay("supplierEditDialog"), nullptr);
    EXPECT_EQ(overlay("supplierDetailSheet"), sheet);
    const Supplier s = stored(QStringLiteral("1"));
    EXPECT_EQ(s.name, QStringLiteral("Azam Ltd"));
    EXPECT_EQ(s.businessName, QString());
    // Editing changes the texts alone; the debt has to come through unchanged.
    EXPECT_EQ(s.totalDebt, 3000);
    EXPECT_TRUE(toasts().isEmpty());
    // The account sheet under the dialog shows the new name without being reopened.
    EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("detailName"))->text(), QStringLiteral("Azam Ltd"));
}

TEST_F(SuppliersTest, DeleteReturnsToTheListWithTheNewTotal)
{
    addSupplier(QStringLiteral("1"), QStringLiteral("Azam"), 3000);
    addSupplier(QStringLiteral("2"), QStringLiteral("Bakhresa"), 2000);
    auto* page = openPage();
    auto* sheet = tapCard(page, 0);
    ASSERT_NE(sheet, nullptr);
    click(sheet->deleteButton());
    bool asked = false;
    // The question can be in any label of the dialog, so all are searched for the exact text,
    // which has to name the supplier.
    for (auto* l : root->topContent()->findChildren<QLabel*>()) {
        asked = asked || l->text() == QStringLiteral("Futa Azam kutoka orodha?");
    }
    EXPECT_TRUE(asked);
    click(buttonOnTop(QStringLiteral("Futa")));
    // Confirming closes two layers, the question and the account sheet, since the account they
    // belong to no longer exists.
    EXPECT_EQ(overlay("supplierDetailSheet"), nullptr);
    EXPECT_EQ(root->topContent(), page);
    ASSERT_EQ(page->cards().size(), 1);
    EXPECT_EQ(page->cards()[0]->supplier().name, QStringLiteral("Bakhresa"));
    // The total falls from 3000 + 2000 = 5000 to the 2000 of the supplier who is left.
    EXPECT_EQ(page->totalValue()->text(), QStringLiteral("2,000 TZS"));
}

TEST_F(SuppliersTest, RegisteredUnderItsRouteName)
{
    EXPECT_EQ(SuppliersPage::routeName(), QStringLiteral("/suppliers"));
}

TEST_F(SuppliersTest, ALongNameIsCutInTheListAndTheAccountSheet)
{
    const QString name = longName(QStringLiteral("Bakhresa"));
    addSupplier(QStringLiteral("1"), name, 150000, 40000);
    for (const QSize size : {QSize(1366, 768), QSize(800, 700)}) {
        SCOPED_TRACE(size.width());
        const QString tag = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
        // The size is set before the page is opened, so the page and its sheet are laid out for it
        // from the start.
        setWidth(size.width(), size.height());
        SuppliersPage* page = openPage();
        expectFitsWindow(window.get(), page, {}, "suppliers list");
        EXPECT_TRUE(keepScreenshot(window.get(), QStringLiteral("long-suppliers-%1.png").arg(tag)));
        SupplierDetailSheet* sheet = tapCard(page, 0);
        ASSERT_NE(sheet, nullptr);
        expectFitsWindow(window.get(), sheet, {sheet->creditButton(), sheet->payButton()}, "account sheet");
        expectNameElided(sheet, name, "account sheet");
        EXPECT_TRUE(keepScreenshot(window.get(), QStringLiteral("long-supplier-sheet-%1.png").arg(tag)));
        // The sheet is closed before its page is popped, so that the next size starts from the
        // same stack with a new page.
        ui::closeRoute(sheet);
        settleUi();
        root->pop();
        settleUi();
    }
}

TEST_F(SuppliersTest, ALongNameWrapsInTheCreditSheetAndItsSaveStaysInView)
{
    const QString name = longName(QStringLiteral("Bakhresa"));
    addSupplier(QStringLiteral("1"), name, 150000, 40000);
    for (const QSize size : {QSize(1366, 768), QSize(800, 700)}) {
        SCOPED_TRACE(size.width());
        setWidth(size.width(), size.height());
        SuppliersPage* page = openPage();
        SupplierDetailSheet* sheet = tapCard(page, 0);
        ASSERT_NE(sheet, nullptr);
        SupplierCreditSheet* credit = openCredit(sheet);
        ASSERT_NE(credit, nullptr);
        expectFitsWindow(window.get(), credit, {credit->amountField(), credit->saveButton()}, "credit sheet");
        auto* line = credit->findChild<ui::WrapLabel*>(QStringLiteral("creditLine"));
        ASSERT_NE(line, nullptr);
        const QStringList lines = line->shownLines();
        // More than one line shows that the name wrapped at this width instead of being cut as it
        // is in the account sheet.
        EXPECT_GT(lines.size(), 1);
        // The lines are joined with nothing between them, so they must keep the spaces at which
        // they were broken. The width check below trims those, as a blank at a line's end takes no
        // visible room.
        EXPECT_EQ(lines.join(QString()), name + QStringLiteral(" — deni litaongezeka"));
        for (const QString& l : lines) {
            EXPECT_LE(line->fontMetrics().horizontalAdvance(l.trimmed()), line->contentsRect().width());
        }
        EXPECT_TRUE(keepScreenshot(window.get(),
            QStringLiteral("long-supplier-credit-%1x%2.png").arg(size.width()).arg(size.height())));
        ui::closeRoute(credit);
        settleUi();
        ui::closeRoute(sheet);
        settleUi();
        root->pop();
        settleUi();
    }
}

TEST_F(SuppliersTest, ScreenshotOfASuppliersAccountWithHistory)
{
    // The balances are 110000, 0 and -3000, so the picture has one supplier in debt, one settled
    // and one overpaid.
    addSupplier(QStringLiteral("1"), QStringLiteral("Azam Bakhresa"), 150000, 40000);
    addSupplier(QStringLiteral("2"), QStringLiteral("Mohamed Enterprises"), 20000, 20000);
    addSupplier(QStringLiteral("3"), QStringLiteral("Kilimanjaro Maji"), 5000, 8000);
    setWidth(1366, 768);
    auto* page = openPage();
    ASSERT_TRUE(keepScreenshot(window.get(), QStringLiteral("suppliers_list_1366.png")));
    auto* sheet = tapCard(page, 0);
    ASSERT_NE(sheet, nullptr);
    // After these four entries the total is 150000 + 30000 + 12500 = 192500 and the paid sum 40000
    // + 15000 + 5000 = 60000, which leaves 132500 owed.
    credit(sheet, QStringLiteral("30000"));
    pay(sheet, QStringLiteral("15000"), QStringLiteral("mobile"));
    credit(sheet, QStringLiteral("12500"));
    pay(sheet, QStringLiteral("5000"), QStringLiteral("cash"));
    settleUi();
    ASSERT_TRUE(keepScreenshot(window.get(), QStringLiteral("suppliers_detail_1366.png")));
    auto* p = openPay(sheet);
    ASSERT_NE(p, nullptr);
    type(p->amountField(), QStringLiteral("20000"));
    click(p->methodButton(QStringLiteral("mobile")));
    ASSERT_TRUE(keepScreenshot(window.get(), QStringLiteral("suppliers_pay_1366.png")));
    // A blank or failed grab would have next to no colours, so this tells whether the window was
    // really painted.
    EXPECT_GT(distinctColours(window->grab().toImage()), 4);
}

} // namespace

TEST_F(SuppliersTest, CreditPastTheLargestBalanceIsRefusedAndTheLastFittingOneSaved)
{
    // The report: repeated goods on credit took the balance past 10^12.
    addSupplier(QStringLiteral("1"), QStringLiteral("Azam"), 999'999'999'000, 500);
    auto* page = openPage();
    auto* sheet = tapCard(page, 0);
    ASSERT_NE(sheet, nullptr);
    // The cases run in order on one account that starts at 999,999,999,000 - 500 =
    // 999,999,998,500. The second fills it to the limit exactly, which is why even 1 more is
    // refused in the third.
    const struct
    {
        const char* typed;
        qint64 balance; // after the save
        bool refused;
    } cases[] = {
        {"1500", 999'999'998'500, true}, // would be 10^12
        {"1499", 999'999'999'999, false},
        {"1", 999'999'999'999, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        auto* credit = openCredit(sheet);
        ASSERT_NE(credit, nullptr);
        type(credit->amountField(), QString::fromLatin1(c.typed));
        click(credit->saveButton());
        // The limit holds for the balance, not for the total debt: after the 1499 the total is
        // 1,000,000,000,499, already past 10^12, while the balance is 999,999,999,999.
        EXPECT_EQ(stored(QStringLiteral("1")).balance(), c.balance);
        if (c.refused) {
            EXPECT_EQ(overlay("supplierCreditSheet"), credit);
            EXPECT_EQ(credit->errorLabel()->text(), QStringLiteral("Weka kiasi sahihi"));
            // A refused sheet stays on top of the account sheet and must go before the next case
            // opens its own.
            ui::closeRoute(credit);
            settleUi();
        }
    }
}
