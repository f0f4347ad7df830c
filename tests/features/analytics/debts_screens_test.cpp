// The debts screens on a real ledger: the tab (views, chips, scope, staleness),
// the reminder sheet with a recording launcher, the detail page and the
// payment sheet, driven through clicks on real widgets.
#include "debts_test_support.h"

#include "../../support/long_names.h"
#include "../../support/overlay_typing.h"
#include "../../support/screenshots.h"
#include "core/services/whatsapp_service.h"
#include "core/widgets/buttons.h"
#include "core/widgets/date_picker.h"
#include "features/analytics/date_chips.h"
#include "features/analytics/debt_detail_page.h"
#include "features/analytics/debt_payment_sheet.h"
#include "features/analytics/debt_reminder.h"
#include "features/analytics/debts.h"
#include "features/analytics/madeni_tab.h"
#include "widgets/chips.h"
#include "widgets/top_bar.h"

#include <QCalendarWidget>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>

namespace tendaro::test {
namespace {

using namespace analytics;

// Drives the debts screens through real clicks. Sales are made with credit and pay first, then
// openTab or openDetail pushes a screen and stores it in tab or detail, which the other helpers
// use without a null check. The tap helpers end with settleUi, so a check placed after them sees
// the updated widgets.
class DebtsScreensTest : public DebtsTest
{
protected:
    // The tab alone in a plain page on the root navigator.
    MadeniTab* openTab(bool isOwner = true, SellerPermissions permissions = {})
    {
        // The tab is handed its rights directly, apart from those of the signed-in user, and is a
        // child of host, so it goes when that page is destroyed.
        auto* host = new QWidget;
        host->setObjectName(QStringLiteral("tabHost"));
        auto* layout = new QVBoxLayout(host);
        layout->setContentsMargins(0, 0, 0, 0);
        tab = new MadeniTab(context, isOwner, permissions, host);
        layout->addWidget(tab);
        pushPage(host);
        return tab;
    }
    void tapChip(DateFilter f)
    {
        QTest::mouseClick(tab->chips()->chip(f), Qt::LeftButton);
        settleUi();
    }
    void tapView(int index)
    {
        // The toggle is one widget for both views, so the click's position picks the segment: 0
        // for the open debts, 1 for the history.
        QTest::mouseClick(
            tab->viewToggle(), Qt::LeftButton, {}, tab->viewToggle()->segmentRect(index).center());
        settleUi();
    }
    QStringList listedOrders() const
    {
        QStringList out;
        // Read from the model in row order, so sorting is checked too and rows scrolled out of
        // view count as well.
        for (int i = 0; i < tab->debtModel()->rowCount(); ++i) {
            out << tab->debtModel()->saleAt(i)->orderNumber;
        }
        return out;
    }
    // Clicks a card of the open debts: its chip, or its body.
    void tapCard(int row, bool chip)
    {
        // The cards are painted by a delegate and have no child widgets to click. visualRect is in
        // viewport coordinates, so the click goes to the viewport, at the middle of the chip or at
        // a point 60 right and 30 down from the card's corner. The row has to be in view.
        DebtList* list = tab->debtList();
        const QRect rect = list->visualRect(tab->debtModel()->index(row));
        const QPoint at
            = chip ? DebtCardDelegate::chipRect(rect).center().toPoint() : rect.topLeft() + QPoint(60, 30);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        settleUi();
    }
    // Null when the top content is of another type, which lets a test assert that a page did not
    // open.
    template <typename W> W* top() const { return qobject_cast<W*>(root->topContent()); }
    QWidget* reminderSheet() const { return window->findChild<QWidget*>(QStringLiteral("reminderSheet")); }
    QPushButton* sheetButton(const char* name) const
    {
        // Null both when no sheet is open and when the sheet lacks the button.
        QWidget* sheet = reminderSheet();
        return sheet ? sheet->findChild<QPushButton*>(QLatin1String(name)) : nullptr;
    }

    DebtDetailPage* openDetail(const QString& order)
    {
        detail = pushPage(new DebtDetailPage(context, saleOf(order)));
        return detail;
    }
    DebtPaymentSheet* openPayment()
    {
        detail->payButton()->click();
        settleUi();
        return window->findChild<DebtPaymentSheet*>();
    }
    void typeAmount(DebtPaymentSheet* sheet, const QString& text)
    {
        // Without the clear, the keys would be added to the old amount. An empty text types
        // nothing and leaves the field blank.
        sheet->amountField()->clear();
        QTest::keyClicks(sheet->amountField(), text);
        settleUi();
    }

    // Borrowed pointers; once their page is popped they must be set again by openTab or openDetail
    // before use.
    MadeniTab* tab = nullptr;
    DebtDetailPage* detail = nullptr;
};

// ---- the tab ----

TEST_F(DebtsScreensTest, ChipsNarrowTheOpenDebtsAndTheSummary)
{
    // The open debts fall in different periods: February, the Monday that opens this week at
    // 00:00, and today. The February debt is 2,000 less 500, with the payment made today.
    const QString old = credit(2000, localAt(2025, 2, 1, 9));
    pay(old, 500, localAt(2025, 3, 12, 8));
    const QString monday = credit(3000, localAt(2025, 3, 10, 0));
    const QString today = credit(5000, localAt(2025, 3, 12, 9), std::nullopt);
    credit(4000, localAt(2025, 3, 12, 9, 30)); // paid in full below
    // Takes the newest sale from the head of the history, so it must directly follow the 4,000
    // credit.
    pay(device->ledger->salesHistory().first()->orderNumber, 4000, localAt(2025, 3, 12, 9, 45));
    openTab();
    EXPECT_FALSE(tab->notice()->isVisible());

    struct Case
    {
        DateFilter filter;
        QStringList orders;
        QString total;
        QString count;
    };
    // The sums are the remainders: 5,000 today, plus 3,000 from Monday is 8,000, plus 1,500 from
    // February is 9,500. Week and month agree because no debt dates from 1 to 9 March. The settled
    // 4,000 sale is in none of them.
    const Case cases[] = {
        {DateFilter::leo, {today}, QStringLiteral("5,000 TZS"),
            QStringLiteral("1 order haijalipiwa kikamilifu")},
        {DateFilter::wiki, {today, monday}, QStringLiteral("8,000 TZS"),
            QStringLiteral("2 order hazijalipwa kikamilifu")},
        {DateFilter::mwezi, {today, monday}, QStringLiteral("8,000 TZS"),
            QStringLiteral("2 order hazijalipwa kikamilifu")},
        {DateFilter::yote, {today, monday, old}, QStringLiteral("9,500 TZS"),
            QStringLiteral("3 order hazijalipwa kikamilifu")},
    };
    for (const Case& c : cases) {
        tapChip(c.filter);
        EXPECT_EQ(tab->filter(), c.filter);
        EXPECT_EQ(listedOrders(), c.orders) << dateFilterKey(c.filter).toStdString();
        EXPECT_EQ(tab->totalLabel()->text(), c.total);
        EXPECT_EQ(tab->countLabel()->text(), c.count);
    }
    keepScreenshot(window.get(), QStringLiteral("debts_open_1366x768.png"));

    // History: today's payments only under "Leo" (the old sale's payment included).
    tapChip(DateFilter::leo);
    tapView(1);
    EXPECT_EQ(tab->view(), MadeniTab::View::historia);
    EXPECT_EQ(tab->heading()->text(), QStringLiteral("Malipo ya Madeni"));
    // The 4,000 paid at 09:45 and the 500 paid at 08:00 on the February sale, newest first, 4,500
    // together. Asserted, as the rows are read next.
    ASSERT_EQ(tab->historyModel()->rowCount(), 2);
    EXPECT_EQ(tab->historyModel()->txnAt(0).payment.amount, 4000);
    EXPECT_EQ(tab->historyModel()->txnAt(1).sale->orderNumber, old);
    EXPECT_EQ(tab->historyTotal()->text(), QStringLiteral("4,500 TZS"));
    // The summary keeps describing the open debts.
    EXPECT_EQ(tab->totalLabel()->text(), QStringLiteral("5,000 TZS"));
    keepScreenshot(window.get(), QStringLiteral("debts_history_1366x768.png"));

    tapChip(DateFilter::wiki);
    EXPECT_EQ(tab->historyModel()->rowCount(), 2);
    // 20 March belongs to the week from Monday 17 March, so both payments of the 12th drop out.
    // Moving the clock alone changes no sale, hence the explicit refresh.
    setNow(localAt(2025, 3, 20, 10));
    tab->refresh();
    EXPECT_EQ(tab->historyModel()->rowCount(), 0);
    EXPECT_EQ(tab->historyList()->emptyTitle(), QStringLiteral("Hakuna malipo ya madeni kwa kipindi hiki"));
}

TEST_F(DebtsScreensTest, EmptyCardNamesTheChipAndTheCountReadsZero)
{
    openTab();
    EXPECT_EQ(tab->debtModel()->rowCount(), 0);
    EXPECT_EQ(tab->countLabel()->text(), QStringLiteral("0 order hazijalipwa kikamilifu"));
    EXPECT_EQ(tab->debtList()->emptyTitle(), QStringLiteral("Hakuna madeni leo"));
    tapChip(DateFilter::yote);
    EXPECT_EQ(tab->debtList()->emptyTitle(), QStringLiteral("Hakuna madeni! 🎉"));
    EXPECT_EQ(tab->debtList()->emptyLine(), QStringLiteral("Mauzo yote yameshalipwa"));
}

TEST_F(DebtsScreensTest, ARestrictedSellerSeesHisOwnSalesAndTheNotice)
{
    signIn(QStringLiteral("seller_1"), seller(SellerPermissions{}));
    // Three sales whose seller names differ only in case or blanks; the seller's own list must
    // hold the exact match alone.
    const QString own
        = credit(1000, localAt(2025, 3, 12, 9), QStringLiteral("A"), std::nullopt, QStringLiteral("Juma"));
    credit(1000, localAt(2025, 3, 12, 9), QStringLiteral("B"), std::nullopt, QStringLiteral("juma"));
    credit(1000, localAt(2025, 3, 12, 9), QStringLiteral("C"), std::nullopt, QStringLiteral(" Juma "));
    openTab(false, SellerPermissions{});
    EXPECT_TRUE(tab->notice()->isVisible());
    EXPECT_EQ(tab->notice()->text(), QStringLiteral("Unaona madeni ya mauzo yako tu"));
    EXPECT_EQ(listedOrders(), QStringList{own});

    root->popToFirst();
    settleUi();
    // The signed-in seller is unchanged; only the rights handed to the tab differ, and they lift
    // the limit and hide the notice.
    SellerPermissions all;
    all.canViewAllDebts = true;
    openTab(false, all);
    EXPECT_FALSE(tab->notice()->isVisible());
    EXPECT_EQ(tab->debtModel()->rowCount(), 3);
}

TEST_F(DebtsScreensTest, AHiddenTabOnlyMarksItselfStale)
{
    openTab();
    const int before = tab->rebuildCount();
    tab->hide();
    // A ledger change while the tab is hidden sets the stale flag and costs no rebuild; showing it
    // again catches up with exactly one, not one for the change and one for the show.
    credit(1000, localAt(2025, 3, 12, 9));
    EXPECT_EQ(tab->rebuildCount(), before);
    EXPECT_TRUE(tab->isStale());
    tab->show();
    settleUi();
    EXPECT_EQ(tab->rebuildCount(), before + 1);
    EXPECT_EQ(tab->debtModel()->rowCount(), 1);
}

TEST_F(DebtsScreensTest, ACardOpensTheDetailAndItsChipTheReminder)
{
    const QString order
        = credit(2500, localAt(2025, 3, 12, 9), QStringLiteral("Bi Asha"), QStringLiteral("0712 345-678"));
    openTab();
    // The chip is tried first: it must open the sheet without also counting as a press on the
    // card, which would push the detail page.
    tapCard(0, true);
    ASSERT_NE(reminderSheet(), nullptr);
    EXPECT_EQ(top<DebtDetailPage>(), nullptr);
    ui::closeRoute(reminderSheet());
    settleUi();
    tapCard(0, false);
    auto* page = qobject_cast<DebtDetailPage*>(root->currentPage());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->shownSale().orderNumber, order);
}

// ---- reminder ----

TEST_F(DebtsScreensTest, ReminderOpensTheChosenLinkAfterTheSheetClosed)
{
    struct Case
    {
        const char* name;
        std::optional<QString> phone;
        const char* choice;
        QStringList openable;
        // Results of the successive launches; with an empty list a launch succeeds.
        QList<bool> answers;
        QStringList calls; // launches given by their scheme and number part
        QString snack;
    };
    const QString wa = QStringLiteral("launch whatsapp://send?phone=255712345678&text=");
    const QString sms = QStringLiteral("launch sms:+255712345678?body=");
    const QString bare = QStringLiteral("launch sms:?body=");
    const QString waFailed = reminderFailedText(QStringLiteral("WhatsApp"));
    const QString smsFailed = reminderFailedText(QStringLiteral("SMS"));
    // WhatsApp asks canOpen and gives up on a no, without launching. SMS differs: after a no it
    // still tries one launch, and after a yes with a failed launch it tries a second time; the
    // snack bar appears only when that fails too. A phone without digits, such as abc, takes the
    // same path as no phone and gets the bare SMS link.
    const Case cases[] = {
        {"whatsapp opens", QStringLiteral("0712 345-678"), "reminderWhatsApp", {QStringLiteral("whatsapp")},
            {}, {QStringLiteral("canOpen whatsapp"), wa}, QString()},
        {"whatsapp not openable", QStringLiteral("+255 (712) 345 678"), "reminderWhatsApp", {}, {},
            {QStringLiteral("canOpen whatsapp")}, waFailed},
        {"sms default", QStringLiteral("712345678"), "reminderSms", {QStringLiteral("sms")}, {},
            {QStringLiteral("canOpen sms"), sms}, QString()},
        {"sms second try", QStringLiteral("712345678"), "reminderSms", {}, {true},
            {QStringLiteral("canOpen sms"), sms}, QString()},
        {"sms failing twice", QStringLiteral("712345678"), "reminderSms", {QStringLiteral("sms")},
            {false, false}, {QStringLiteral("canOpen sms"), sms, sms}, smsFailed},
        {"no phone", std::nullopt, "reminderSms", {QStringLiteral("sms")}, {},
            {QStringLiteral("canOpen sms"), bare}, QString()},
        {"phone without digits", QStringLiteral("abc"), "reminderSms", {QStringLiteral("sms")}, {},
            {QStringLiteral("canOpen sms"), bare}, QString()},
    };
    const QString order = credit(1500000, localAt(2025, 3, 5, 9), std::nullopt);
    openTab();
    tapChip(DateFilter::yote);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one window and clipboard; a snack bar or message left by a failing case
        // would be read as the result of the next.
        ui::hideCurrentSnackBar(window.get());
        QGuiApplication::clipboard()->clear();
        SaleEntry sale = saleOf(order);
        sale.customerPhone = c.phone;
        urls.openable = c.openable;
        urls.launchAnswers = c.answers;
        urls.calls.clear();
        bool sheetOpenAtLaunch = false;
        // Runs at the moment of the launch. The sheet's widget may still be found after its route
        // has closed, so a closed route counts as gone too.
        urls.onLaunch = [&] { sheetOpenAtLaunch = reminderSheet() && !ui::isRouteClosed(reminderSheet()); };
        sendDebtReminder(tab, context, sale);
        settleUi();
        ASSERT_NE(reminderSheet(), nullptr);
        // Digits decide, not the presence of a phone: abc is shown in the Kwa line, yet it brings
        // the warning and no WhatsApp button.
        const bool digits = !WhatsAppService::customerDigits(c.phone.value_or(QString())).isEmpty();
        EXPECT_EQ(sheetButton("reminderWhatsApp") != nullptr, digits);
        auto* warning = reminderSheet()->findChild<QLabel*>(QStringLiteral("reminderWarningText"));
        EXPECT_EQ(warning != nullptr, !digits);
        if (warning) {
            EXPECT_EQ(warning->text(), QStringLiteral("Mteja hana namba ya simu. Ongeza namba kwanza."));
        }
        const QString to = reminderSheet()->findChild<QLabel*>(QStringLiteral("reminderTo"))->text();
        EXPECT_EQ(
            to, c.phone ? QStringLiteral("Kwa: Mteja (") + *c.phone + u')' : QStringLiteral("Kwa: Mteja"));
        // The std::string makes this a comparison of text; two const char pointers would be
        // compared by address.
        if (c.name == std::string("whatsapp opens")) {
            keepScreenshot(window.get(), QStringLiteral("debts_reminder_1366x768.png"));
        }
        sheetButton(c.choice)->click();
        settleUi();
        EXPECT_FALSE(sheetOpenAtLaunch);
        // Each launch up to where the message starts.
        QStringList calls;
        for (const QString& call : urls.calls) {
            // indexOf gives -1 for the mark that is absent, so max picks the one present. Both
            // marks are 6 characters long, which is why text + 6 ends just after either; a canOpen
            // entry has neither and is kept whole.
            const qsizetype text
                = std::max(call.indexOf(QStringLiteral("&text=")), call.indexOf(QStringLiteral("?body=")));
            calls << (text < 0 ? call : call.left(text + 6));
        }
        EXPECT_EQ(calls, c.calls);
        for (const QString& call : urls.calls) {
            if (call.startsWith(QLatin1String("launch"))) {
                // The part cut off above is checked here: the link must end with the whole encoded
                // message, with the commas of 1,500,000 as %2C.
                EXPECT_TRUE(call.endsWith(WhatsAppService::encodeReminder(debtReminderText(sale))));
                EXPECT_TRUE(call.contains(QStringLiteral("TZS%201%2C500%2C000%0A")));
            }
        }
        EXPECT_EQ(snackBar(), c.snack);
        // On failure the message is put on the clipboard, so it can still be pasted by hand; after
        // a launch that worked the clipboard is left alone.
        EXPECT_EQ(
            QGuiApplication::clipboard()->text(), c.snack.isEmpty() ? QString() : debtReminderText(sale));
    }
}

// ---- detail ----

TEST_F(DebtsScreensTest, DetailShowsDiscountFactsAndPayments)
{
    // The amount passed to credit is the one after the discount: 9,500 with 500 off gives a
    // subtotal of 10,000. The phone is an empty string here, not a missing value.
    const QString order = credit(9500, localAt(2025, 3, 5, 9, 7), QStringLiteral("Bi Asha"), QString(),
        QStringLiteral("Mama Neema"), 500);
    pay(order, 2000, localAt(2025, 3, 8, 11), QStringLiteral("mobile"));
    pay(order, 1000, localAt(2025, 3, 10, 11), QStringLiteral("bank"));
    openDetail(order);
    // rowValue has no value when the row is absent, so an empty phone, which keeps its row, can be
    // told from a missing one, which drops it.
    EXPECT_EQ(detail->rowValue(QStringLiteral("Jumla ndogo")), QStringLiteral("10,000 TZS"));
    EXPECT_EQ(detail->rowValue(QStringLiteral("Punguzo")), QStringLiteral("-500 TZS"));
    EXPECT_EQ(detail->rowValue(QStringLiteral("JUMLA KUBWA")), QStringLiteral("9,500 TZS"));
    EXPECT_EQ(detail->rowValue(QStringLiteral("Simu ya Mteja")), QString()); // empty phone: the row stays
    EXPECT_EQ(detail->rowValue(QStringLiteral("Tarehe ya Agizo")), QStringLiteral("05/03/2025"));
    EXPECT_EQ(detail->rowValue(QStringLiteral("Muda")), QStringLiteral("09:07"));
    EXPECT_FALSE(detail->rowValue(QStringLiteral("Maelezo")).has_value());
    EXPECT_EQ(detail->rowValue(QStringLiteral("Kimelipwa")), QStringLiteral("3,000 TZS"));
    EXPECT_EQ(detail->rowValue(QStringLiteral("Kinachobaki")), QStringLiteral("6,500 TZS"));
    EXPECT_EQ(detail->statusWord()->text(), QStringLiteral("Inadaiwa"));
    EXPECT_EQ(detail->percentLabel()->text(), QStringLiteral("32%")); // 31.58 rounds to 32
    // Numbered from the oldest payment, the reverse of the history view's order.
    EXPECT_EQ(detail->paymentRows(),
        (QStringList{QStringLiteral("Malipo 1 | 08/03/2025 • Simu (M-Pesa/Tigo) | +2,000 TZS"),
            QStringLiteral("Malipo 2 | 10/03/2025 • Benki | +1,000 TZS")}));
    EXPECT_TRUE(detail->bottomBar()->isVisible());
    EXPECT_EQ(detail->bottomRest()->text(), QStringLiteral("6,500 TZS"));
    keepScreenshot(window.get(), QStringLiteral("debts_detail_1366x768.png"));

    // Without a discount only the grand total.
    openDetail(credit(4000, localAt(2025, 3, 12, 9)));
    EXPECT_FALSE(detail->rowValue(QStringLiteral("Jumla ndogo")).has_value());
    EXPECT_FALSE(detail->rowValue(QStringLiteral("Simu ya Mteja")).has_value());
    EXPECT_EQ(detail->percentLabel()->text(), QStringLiteral("0%"));
}

TEST_F(DebtsScreensTest, ALongCustomerNameIsCutOnTheDetailPage)
{
    const QString name = longName(QStringLiteral("Chausiku"));
    const QString order = credit(9500, localAt(2025, 3, 5, 9, 7), name, QStringLiteral("0712 345 678"),
        longName(QStringLiteral("Muuzaji")));
    // Both window sizes go through the tab and the detail page, because a long name could push
    // widgets past the edge at either width.
    for (const QSize size : {QSize(1366, 768), QSize(800, 700)}) {
        SCOPED_TRACE(size.width());
        const QString tag = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
        window->resize(size);
        settleUi();
        openTab();
        expectFitsWindow(window.get(), tab, {}, "debts tab");
        EXPECT_TRUE(keepScreenshot(window.get(), QStringLiteral("long-debts-%1.png").arg(tag)));
        openDetail(order);
        expectFitsWindow(window.get(), detail, {detail->payButton()}, "debt detail");
        expectNameElided(detail, name, "debt detail");
        EXPECT_EQ(detail->rowValue(QStringLiteral("Mteja")), name);
        EXPECT_TRUE(keepScreenshot(window.get(), QStringLiteral("long-debt-detail-%1.png").arg(tag)));
        // Two pages were pushed in this round, the detail on top of the tab.
        root->pop();
        root->pop();
        settleUi();
    }
}

TEST_F(DebtsScreensTest, ASaleOwingNothingIsSettledWithoutABar)
{
    // The whole price taken off: amount 0, paid flag unset.
    const QString order = credit(0, localAt(2025, 3, 12, 9), QStringLiteral("Bi Asha"), std::nullopt,
        QStringLiteral("Mama Neema"), 3000);
    // Both are preconditions: the page must judge the debt by its remainder, since the flag alone
    // would show it as still owed.
    ASSERT_FALSE(saleOf(order).paid);
    ASSERT_EQ(saleOf(order).remainingAmount(), 0);
    openDetail(order);
    EXPECT_EQ(detail->statusWord()->text(), QStringLiteral("Deni Limeisha"));
    EXPECT_TRUE(detail->statusCard()->property("settled").toBool());
    EXPECT_FALSE(detail->bottomBar()->isVisible());
}

TEST_F(DebtsScreensTest, BarAndBinFollowTheRights)
{
    // Sold by Mama Neema, so deleting it takes canDeleteOtherSales for the signed-in seller.
    const QString order = credit(
        4000, localAt(2025, 3, 12, 9), QStringLiteral("Bi Asha"), std::nullopt, QStringLiteral("Mama Neema"));
    SellerPermissions none;
    signIn(QStringLiteral("seller_1"), seller(none));
    openDetail(order);
    EXPECT_FALSE(detail->bottomBar()->isVisible());
    EXPECT_FALSE(detail->deleteButton()->isVisible());
    // The page is already open: the bar and the bin must appear on the change of rights, without
    // reopening it.
    ASSERT_TRUE(test::ownerSetsRights(*cloud, *auth, QStringLiteral("seller_1"),
        none.copyWith({.canDeleteOtherSales = true, .canPayDebt = true})));
    settleUi();
    EXPECT_TRUE(detail->bottomBar()->isVisible());
    EXPECT_TRUE(detail->deleteButton()->isVisible());

    // The right withdrawn while the dialog is open: nothing deleted.
    detail->deleteButton()->click();
    settleUi();
    // canPayDebt is kept, so the delete right is the one that goes. The right therefore has to be
    // looked at again when Futa is pressed, not just when the dialog opens.
    ASSERT_TRUE(test::ownerSetsRights(
        *cloud, *auth, QStringLiteral("seller_1"), none.copyWith({.canPayDebt = true})));
    ASSERT_TRUE(clickText(QStringLiteral("Futa")));
    EXPECT_TRUE(device->ledger->saleByOrderNumber(order));
    EXPECT_EQ(lastToast(), QStringLiteral("Huna ruhusa ya kufanya hivi."));
}

TEST_F(DebtsScreensTest, FutaDeletesTheSaleAndClosesThePage)
{
    const QString order = credit(4000, localAt(2025, 3, 12, 9));
    openDetail(order);
    ASSERT_TRUE(detail->deleteButton()->isVisible());
    detail->deleteButton()->click();
    settleUi();
    // Ghairi closes the dialog and leaves the sale, so the dialog can be opened again for the real
    // deletion.
    EXPECT_TRUE(clickText(QStringLiteral("Ghairi")));
    EXPECT_TRUE(device->ledger->saleByOrderNumber(order));
    detail->deleteButton()->click();
    settleUi();
    ASSERT_TRUE(clickText(QStringLiteral("Futa")));
    EXPECT_FALSE(device->ledger->saleByOrderNumber(order));
    EXPECT_EQ(root->depth(), 1);
    EXPECT_EQ(lastToast(), QStringLiteral("Order imefutwa"));
}

// ---- payment ----

TEST_F(DebtsScreensTest, PayingTheWholeRestSettlesTheDebt)
{
    const QString order = credit(5000, localAt(2025, 3, 1, 9));
    openDetail(order);
    DebtPaymentSheet* sheet = openPayment();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->amountField()->hasFocus());
    EXPECT_EQ(sheet->dateLabel()->text(), QStringLiteral("Leo — 12/3/2025"));
    EXPECT_FALSE(sheet->continueButton()->isEnabled());
    // The replace turns the 3 into 2,500, half of 5,000, so the expected text is ½ ya Deni (2,500
    // TZS).
    EXPECT_EQ(sheet->halfChip()->text(),
        QStringLiteral("½ ya Deni (3 TZS)").replace(u'3', QStringLiteral("2,500")));

    // One above the debt is refused with a message; an empty field is no error, but gives nothing
    // to continue with.
    typeAmount(sheet, QStringLiteral("5001"));
    EXPECT_EQ(sheet->errorLabel()->text(), QStringLiteral("Kiasi ni kikubwa zaidi ya deni (5,000 TZS)"));
    EXPECT_FALSE(sheet->continueButton()->isEnabled());
    typeAmount(sheet, QString());
    EXPECT_TRUE(sheet->errorLabel()->text().isEmpty());
    EXPECT_FALSE(sheet->continueButton()->isEnabled());

    sheet->fullChip()->click();
    EXPECT_EQ(sheet->amountField()->text(), QStringLiteral("5000"));
    keepScreenshot(window.get(), QStringLiteral("debts_pay_amount_1366x768.png"));
    sheet->continueButton()->click();
    settleUi();
    EXPECT_TRUE(sheet->onMethodStep());
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    sheet->methodRow(QStringLiteral("mobile"))->click();
    EXPECT_EQ(sheet->saveButton()->text(), QStringLiteral("Hifadhi Malipo ya 5,000 TZS"));
    keepScreenshot(window.get(), QStringLiteral("debts_pay_method_1366x768.png"));
    // The clock moves on after the sheet was opened, so that the moment of saving can be told from
    // the moment of opening.
    setNow(localAt(2025, 3, 12, 10, 5));
    // A double click records one payment.
    QTest::mouseDClick(sheet->saveButton(), Qt::LeftButton);
    // Called straight after the double click, before settleUi, while the sheet still exists: a
    // further attempt that must not add a second payment.
    sheet->save();
    settleUi();
    const SaleEntry paid = saleOf(order);
    ASSERT_EQ(paid.payments.size(), 1);
    EXPECT_TRUE(paid.paid);
    EXPECT_EQ(paid.payments[0].date, localAt(2025, 3, 12, 10, 5)); // no pick: the moment of saving
    EXPECT_EQ(paid.payments[0].paymentMethod, QStringLiteral("mobile"));
    EXPECT_EQ(lastToast(), QStringLiteral("Malipo ya 5,000 TZS yamehifadhiwa!"));
    EXPECT_EQ(detail->statusWord()->text(), QStringLiteral("Deni Limeisha"));
    EXPECT_FALSE(detail->bottomBar()->isVisible());
}

TEST_F(DebtsScreensTest, AnAmountTooLargeToReadIsAboveTheDebt)
{
    // The largest debt a sale can leave: its own amount is the largest accepted.
    const QString order = credit(999'999'999'999, localAt(2025, 3, 1, 9));
    openDetail(order);
    DebtPaymentSheet* sheet = openPayment();
    ASSERT_NE(sheet, nullptr);
    // The first has 20 digits and does not fit in 64 bits; the second can be read and is one above
    // the debt. Both must give the same message, so an unreadable amount is not taken for an empty
    // field.
    for (const QString& typed : {QStringLiteral("12345678901234567890"), QStringLiteral("1000000000000")}) {
        SCOPED_TRACE(typed.toStdString());
        typeAmount(sheet, typed);
        EXPECT_EQ(sheet->errorLabel()->text(),
            QStringLiteral("Kiasi ni kikubwa zaidi ya deni (999,999,999,999 TZS)"));
        EXPECT_TRUE(sheet->errorLabel()->isVisible());
        EXPECT_FALSE(sheet->continueButton()->isEnabled());
    }
    typeAmount(sheet, QStringLiteral("999999999999"));
    EXPECT_TRUE(sheet->errorLabel()->text().isEmpty());
    ASSERT_TRUE(sheet->continueButton()->isEnabled());
    sheet->continueButton()->click();
    settleUi();
    sheet->methodRow(QStringLiteral("cash"))->click();
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    settleUi();
    const SaleEntry paid = saleOf(order);
    ASSERT_EQ(paid.payments.size(), 1);
    EXPECT_EQ(paid.payments[0].amount, 999'999'999'999);
    EXPECT_TRUE(paid.paid);
}

TEST_F(DebtsScreensTest, AmountTypedOnceTheSheetRoseAndEnterGoesOnToTheMethod)
{
    const QString order = credit(5000, localAt(2025, 3, 1, 9));
    openDetail(order);
    // Turns instant animations off for this test: the sheet takes time to rise, so the test waits
    // for it before typing.
    ui::ScopedInstantAnimations animations(false);
    QTest::mouseClick(detail->payButton(), Qt::LeftButton);
    ASSERT_TRUE(waitForOverlayOpened(window.get()));
    auto* sheet = window->findChild<DebtPaymentSheet*>();
    ASSERT_NE(sheet, nullptr);
    // Enter with no amount: the continue button is disabled, the step stays.
    pressInFocus(Qt::Key_Return);
    EXPECT_FALSE(sheet->onMethodStep());
    // A fatal failure inside the helper only returns from the helper; the wrapper makes it stop
    // the test as well.
    ASSERT_NO_FATAL_FAILURE(typeAndEnter(window.get(), QStringLiteral("2000")));
    ASSERT_TRUE(sheet->onMethodStep());
    QTest::mouseClick(sheet->methodRow(QStringLiteral("cash")), Qt::LeftButton);
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    settleUi();
    const SaleEntry paid = saleOf(order);
    ASSERT_EQ(paid.payments.size(), 1);
    EXPECT_EQ(paid.payments[0].amount, 2000);
    EXPECT_EQ(paid.payments[0].paymentMethod, QStringLiteral("cash"));
    EXPECT_FALSE(paid.paid);
}

TEST_F(DebtsScreensTest, HalfChipsRoundUpAndPastedCommasAreDropped)
{
    struct Case
    {
        qint64 remainder;
        qint64 half;
    };
    // An odd remainder rounds up: 5 gives 3 and 1 gives 1, so the half chip does not offer 0 for a
    // debt of 1.
    for (const Case c : {Case{5, 3}, Case{1, 1}, Case{10, 5}}) {
        EXPECT_EQ(halfUp(c.remainder), c.half);
    }
    const QString order = credit(5, localAt(2025, 3, 12, 9));
    openDetail(order);
    DebtPaymentSheet* sheet = openPayment();
    sheet->halfChip()->click();
    EXPECT_EQ(sheet->amountField()->text(), QStringLiteral("3"));
    sheet->amountField()->clear();
    QGuiApplication::clipboard()->setText(QStringLiteral("1,500"));
    sheet->amountField()->paste();
    EXPECT_EQ(sheet->amountField()->text(), QStringLiteral("1500"));
    typeAmount(sheet, QStringLiteral("99999999999999999999"));
    // Twenty nines do not fit in 64 bits; the amount then reads as 0 and cannot be continued with.
    EXPECT_EQ(sheet->amount(), 0);
    EXPECT_FALSE(sheet->continueButton()->isEnabled());
}

TEST_F(DebtsScreensTest, BackKeepsTheMethodAndAPickedDayGivesMidnight)
{
    const QString order = credit(8000, localAt(2025, 3, 1, 9));
    openDetail(order);
    DebtPaymentSheet* sheet = openPayment();
    typeAmount(sheet, QStringLiteral("3000"));
    sheet->continueButton()->click();
    // Chosen before going back, to show that editing the amount and the date leaves the method in
    // place; the save button is then ready at once with the new amount.
    sheet->methodRow(QStringLiteral("bank"))->click();
    EXPECT_EQ(sheet->backLink()->text(), QStringLiteral("Rudi — Kiasi: 3,000 TZS"));
    sheet->backLink()->click();
    settleUi();
    EXPECT_FALSE(sheet->onMethodStep());
    typeAmount(sheet, QStringLiteral("2000"));
    sheet->dateButton()->click();
    settleUi();
    auto* picker = window->findChild<ui::DatePickerPanel*>();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->calendar()->minimumDate(), QDate(2020, 1, 1));
    // The last day offered is today, so no payment can be dated ahead.
    EXPECT_EQ(picker->calendar()->maximumDate(), QDate(2025, 3, 12));
    picker->calendar()->setSelectedDate(QDate(2025, 3, 9));
    picker->confirmButton()->click();
    settleUi();
    EXPECT_EQ(sheet->dateLabel()->text(), QStringLiteral("9/3/2025"));
    sheet->continueButton()->click();
    EXPECT_EQ(sheet->method(), QStringLiteral("bank"));
    EXPECT_EQ(sheet->saveButton()->text(), QStringLiteral("Hifadhi Malipo ya 2,000 TZS"));
    EXPECT_TRUE(sheet->saveButton()->isEnabled());
    sheet->saveButton()->click();
    settleUi();
    const SaleEntry s = saleOf(order);
    ASSERT_EQ(s.payments.size(), 1);
    // A picked day is stored as its 00:00, unlike an unpicked date, which takes the time of
    // saving.
    EXPECT_EQ(s.payments[0].date, localAt(2025, 3, 9));
    EXPECT_EQ(s.payments[0].paymentMethod, QStringLiteral("bank"));
    EXPECT_EQ(s.paidAmount, 2000);
}

TEST_F(DebtsScreensTest, AChangedDebtIsNotRecordedAndSaysSo)
{
    struct Case
    {
        const char* name;
        std::function<void(const QString&)> meanwhile;
    };
    // Both changes come from outside the sheet once it has accepted 6,000: the first removes the
    // sale, the second leaves 3,000 owing, less than the amount about to be saved.
    const Case cases[] = {
        {"deleted", [this](const QString& order) { device->ledger->cancelOrder(order); }},
        {"paid on another till",
            [this](const QString& order) { pay(order, 3000, localAt(2025, 3, 12, 9, 59)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString order = credit(6000, localAt(2025, 3, 12, 9));
        openDetail(order);
        DebtPaymentSheet* sheet = openPayment();
        typeAmount(sheet, QStringLiteral("6000"));
        sheet->continueButton()->click();
        sheet->methodRow(QStringLiteral("cash"))->click();
        c.meanwhile(order);
        settleUi();
        // -1 stands for a sale that is gone, so one comparison covers both cases: still deleted,
        // or still 3,000 paid.
        const qint64 before = device->ledger->saleByOrderNumber(order) ? saleOf(order).paidAmount : -1;
        sheet->saveButton()->click();
        settleUi();
        EXPECT_EQ(window->findChild<DebtPaymentSheet*>(), nullptr);
        EXPECT_EQ(lastToast(), paymentRefusedText());
        EXPECT_EQ(device->ledger->saleByOrderNumber(order) ? saleOf(order).paidAmount : -1, before);
        root->popToFirst();
        settleUi();
    }
}

} // namespace
} // namespace tendaro::test
