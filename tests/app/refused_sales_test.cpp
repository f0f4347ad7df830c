// A seller's till joined to the host over the link was closed when the
// owner suspended or removed her on the host. It starts while the host is
// off and she sells at the point of sale; the host comes back and its cloud
// refuses those sales. Her till goes to the suspended page at that first
// refusal, the sign-out question names the refusal, and no refused sale is
// ever listed as paid or counted among the paid sales.

#include "app/app_shell.h"
#include "app/shell_parts.h"
#include "click_on_top.h"
#include "core/services/firestore_service.h"
#include "core/services/session_service.h"
#include "core/state/auth_state.h"
#include "core/state/business_state.h"
#include "core/theme/theme.h"
#include "core/widgets/navigator.h"
#include "embedded_till.h"
#include "features/dashboard/dashboard_cards.h"
#include "features/dashboard/dashboard_page.h"
#include "features/dashboard/dashboard_routes.h"
#include "features/more/desktop_more.h"
#include "features/more/more_page.h"
#include "features/more/more_routes.h"
#include "features/more/reports_page.h"
#include "features/sales/desktop_pos_page.h"
#include "features/sales/desktop_sales_hub.h"
#include "features/sales/invoice_page.h"
#include "features/sales/order_detail_page.h"
#include "features/sales/pos_product_grid.h"
#include "features/sales/sales_page.h"
#include "log_capture.h"
#include "navigator_window.h"
#include "qstring_printer.h"
#include "registered_shop.h"
#include "screenshots.h"
#include "widgets/chips.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

namespace tendaro {
namespace {

using test::settle;
using test::Till;

const QString kPhone = QStringLiteral("0712345678");
const QString kPin = QStringLiteral("4826");
const QString kJuma = QStringLiteral("seller_juma");
const QString kRice = QStringLiteral("mchele");

enum class OwnerStep { suspend, remove };

struct RefusedCase
{
    const char* name;
    OwnerStep step;
    // The owner lets her back in afterwards: her history shows the refused
    // sales as refused.
    bool letBackIn = false;
};

void PrintTo(const RefusedCase& c, std::ostream* out)
{
    *out << c.name;
}

class RefusedSales : public ::testing::TestWithParam<RefusedCase>, protected test::NavigatorWindow
{
protected:
    static void SetUpTestSuite() { ui::installRootTheme(*qApp); }

    ui::ScopedInstantAnimations instant{true};

    void TearDown() override { ui::Navigator::clearRoutes(); }

    // Juma signed in on the linked till and her till closed; then the owner
    // acts on the host, which stops too.
    void ownerActsWhileHerTillIsClosed(OwnerStep step)
    {
        test::writeHostSettings(hostFolder);
        test::writeLinkedSettings(linkedFolder, hostFolder);
        {
            Till host(hostFolder.path());
            ASSERT_TRUE(host.started);
            uid = test::registerShop(host, {.phone = kPhone, .pin = kPin});
            ASSERT_FALSE(uid.isEmpty());
            ASSERT_TRUE(test::addShopSeller(host, kJuma, QStringLiteral("Juma"), QStringLiteral("1111")));
            host.sync();
            host.addGoods(kRice, QStringLiteral("Mchele"), 40);
            host.sync();
            Till linked(linkedFolder.path());
            ASSERT_TRUE(linked.started);
            ASSERT_TRUE(test::sellerSignedIn(
                linked, kPhone, QStringLiteral("juma"), QStringLiteral("1111"), QStringLiteral("5555")));
            ASSERT_FALSE(linked.auth()->mustChangePin());
            linked.business()->startCloudListeners();
            linked.sync();
            ASSERT_TRUE(QTest::qWaitFor([&] { return linked.product(kRice) != nullptr; }, 10000));
        }
        // The host again, her till closed.
        Till host(hostFolder.path());
        ASSERT_TRUE(host.started);
        ASSERT_TRUE(host.auth()->isAdmin());
        const SellerWrite written = step == OwnerStep::suspend
            ? QCoro::waitFor(host.auth()->deactivateSeller(kJuma))
            : QCoro::waitFor(host.auth()->deleteSeller(kJuma));
        ASSERT_EQ(written, SellerWrite::sent);
        host.sync();
    }

    // A sale of one bag at the point of sale: its tile clicked, Ctrl+Enter.
    void sellOneBag(sales::DesktopPosPage* pos)
    {
        sales::PosProductGrid* grid = pos->grid();
        int at = -1;
        for (int i = 0; i < grid->count(); ++i) {
            if (grid->productAt(i)->id == kRice) {
                at = i;
            }
        }
        ASSERT_GE(at, 0) << "no tile for the rice";
        grid->ensureVisible(at);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->tileRect(at).center());
        settle();
        ASSERT_EQ(pos->cart().size(), 1);
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus != nullptr ? focus : pos, Qt::Key_Return, Qt::ControlModifier);
        settle();
        ASSERT_TRUE(pos->cart().isEmpty()) << "the sale was not saved";
    }

    void openTab(AppShell* shell, const char* key)
    {
        for (SideItem* item : shell->sideItems()) {
            if (item->tab().key == QLatin1String(key)) {
                QTest::mouseClick(item, Qt::LeftButton);
            }
        }
        settle();
    }

    // Her home tab and her report count none of the refused sales.
    void expectRefusedInNoFigure(AppShell* shell)
    {
        openTab(shell, "dashboard");
        auto* home = shell->findChild<dashboard::DashboardPage*>();
        ASSERT_NE(home, nullptr);
        ASSERT_TRUE(home->isVisible());
        QTest::mouseClick(home->todayCard()->eye(), Qt::LeftButton);
        settle();
        EXPECT_EQ(home->todayCard()->amountText(), QStringLiteral("0"))
            << "today's sales count a refused sale";

        openTab(shell, "more");
        auto* more = shell->findChild<more::MorePage*>();
        ASSERT_NE(more, nullptr);
        QWidget* tile = nullptr;
        for (QWidget* w : more->desktop()->findChildren<QWidget*>(QStringLiteral("navTile"))) {
            if (w->isVisible() && w->property("entryKey").toString() == QLatin1String("ripoti")) {
                tile = w;
            }
        }
        ASSERT_NE(tile, nullptr) << "no report entry for her";
        QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(tile->width() / 2, tile->height() / 2));
        settle();
        auto* reports = qobject_cast<more::ReportsPage*>(more->desktop()->pane()->currentPage());
        ASSERT_NE(reports, nullptr);
        QStringList shown;
        for (const QLabel* l : reports->findChildren<QLabel*>()) {
            if (l->isVisibleTo(reports)) {
                shown << l->text();
            }
        }
        EXPECT_TRUE(shown.contains(QStringLiteral("Mauzo (0)"))) << shown.join(u'|').toStdString();
        EXPECT_FALSE(shown.contains(QStringLiteral("Mauzo (2)")));
        EXPECT_TRUE(test::keepScreenshotsAtBothSizes(window.get(), QStringLiteral("refused_sales_report")));
    }

    // The owner lets her back in, her reports allowed; her sales history
    // lists the refused sales as refused, counts them in no total, and their
    // detail offers no receipt; no figure counts them.
    void expectRefusedInHerHistory(
        Till& host, Till& linked, QPointer<AppShell> shell, const QStringList& sold)
    {
        ASSERT_TRUE(linked.auth()->currentUser().has_value());
        const SellerPermissions reports = linked.auth()->currentUser()->permissions.copyWith(
            {.canViewDailyReport = true, .canViewSalesReport = true});
        ASSERT_EQ(QCoro::waitFor(host.auth()->updateSellerPermissions(kJuma, reports)), SellerWrite::sent);
        ASSERT_EQ(QCoro::waitFor(host.auth()->activateSeller(kJuma)), SellerWrite::sent);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return shell && !shell->isShowingAccessRevoked()
                    && linked.auth()->hasPermission(&SellerPermissions::canViewDailyReport);
            },
            30000))
            << "her till never heard that she is back";
        settle();
        openTab(shell, "sales");
        auto* hub = shell->findChild<sales::DesktopSalesHub*>();
        ASSERT_NE(hub, nullptr);
        auto* history = hub->findChild<QPushButton*>(QStringLiteral("hubHistory"));
        ASSERT_NE(history, nullptr);
        QTest::mouseClick(history, Qt::LeftButton);
        settle();
        auto* page = qobject_cast<sales::SalesPage*>(hub->historyPane());
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(page->isVisible());
        sales::SalesListModel* rows = page->model();
        ASSERT_EQ(rows->rowCount(), 2);
        for (int i = 0; i < rows->rowCount(); ++i) {
            EXPECT_TRUE(sold.contains(rows->saleAt(i)->orderNumber));
            EXPECT_EQ(rows->data(rows->index(i), sales::SalesListModel::StatusRole).toString(),
                QStringLiteral("Imekataliwa"));
        }
        EXPECT_EQ(page->paidValue()->text(), QStringLiteral("0 TZS")) << "no refused sale is counted as paid";
        EXPECT_EQ(page->debtValue()->text(), QStringLiteral("0 TZS"));
        QTest::mouseClick(page->chipButton(sales::SalesViewFilter::paid), Qt::LeftButton);
        settle();
        EXPECT_EQ(rows->rowCount(), 0) << "not among the paid sales";
        QTest::mouseClick(page->chipButton(sales::SalesViewFilter::all), Qt::LeftButton);
        settle();

        // Its detail: refused, and no receipt to give.
        QTest::mouseClick(
            page->list()->viewport(), Qt::LeftButton, {}, page->list()->visualRect(rows->index(0)).center());
        settle();
        sales::OrderDetailPage* detail = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                detail = window->findChild<sales::OrderDetailPage*>();
                return detail != nullptr && detail->isVisible();
            },
            5000));
        EXPECT_EQ(
            detail->rowValue(QStringLiteral("Hali ya Malipo")), QStringLiteral("Imekataliwa na wingu ⛔"));
        EXPECT_EQ(detail->invoiceButton(), nullptr);
        EXPECT_EQ(detail->refundButton(), nullptr);
        for (const QString& id : sold) {
            EXPECT_FALSE(host.cloudSaleIds().contains(id));
        }
        EXPECT_EQ(linked.saleIds(), sold);
        // Pictures last: another size builds the shell's pages anew.
        EXPECT_TRUE(test::keepScreenshotsAtBothSizes(window.get(), QStringLiteral("refused_sale_detail")));
        EXPECT_TRUE(test::keepScreenshotsAtBothSizes(window.get(), QStringLiteral("refused_sales_history")));
        expectRefusedInNoFigure(shell);
    }

    QTemporaryDir hostFolder;
    QTemporaryDir linkedFolder;
    QString uid;
};

TEST_P(RefusedSales, TheFirstRefusalOpensTheSuspendedPageAndItsSignOutNamesIt)
{
    ownerActsWhileHerTillIsClosed(GetParam().step);
    ASSERT_FALSE(HasFatalFailure());

    // Her till alone, the host off: it cannot know yet. Its cloud start is
    // tried again every quarter second meanwhile, and said once.
    auto log = std::make_unique<test::LogCapture>();
    Till linked(linkedFolder.path(), {}, nullptr, false);
    ASSERT_TRUE(linked.started);
    EXPECT_EQ(log->count(QStringLiteral("❌ Firebase error: ")), 1) << log->lines().join(u'\n').toStdString();
    log.reset();
    ASSERT_FALSE(linked.auth()->isAccessRevoked());
    // As the splash does with a kept sign-in.
    linked.business()->startCloudListeners();
    const ScreenContext context = linked.services->screenContext(nullptr, linkedFolder.path());
    // Her home tab and her reports, as the app names them.
    dashboard::registerDashboardRoutes(context);
    more::registerMoreRoutes(context);
    QPointer<AppShell> shell = new AppShell(context);
    buildWindow();
    showWindow(shell);
    ASSERT_FALSE(HasFatalFailure());
    settle();
    // Her sales tab, from the side bar.
    for (SideItem* item : shell->sideItems()) {
        if (item->tab().key == QLatin1String("sales")) {
            QTest::mouseClick(item, Qt::LeftButton);
        }
    }
    settle();
    auto* hub = shell->findChild<sales::DesktopSalesHub*>();
    ASSERT_NE(hub, nullptr);
    ASSERT_NE(hub->posPage(), nullptr);
    sellOneBag(hub->posPage());
    sellOneBag(hub->posPage());
    ASSERT_FALSE(HasFatalFailure());
    const QStringList sold = linked.saleIds();
    ASSERT_EQ(sold.size(), 2);
    // Her first sale's receipt, open while the cloud has not answered.
    const auto first = linked.business()->saleByOrderNumber(sold.first());
    ASSERT_NE(first, nullptr);
    auto receipt = std::make_unique<sales::InvoicePage>(context, *first, QString(), QString(), QString());
    receipt->show();
    settle();
    const auto receiptOffered = [&receipt] {
        return receipt->printButton()->isVisible() || receipt->shareButton()->isVisible()
            || receipt->pdfButton()->isVisible();
    };
    ASSERT_TRUE(receiptOffered());

    // The host comes back; its cloud refuses both sales.
    Till host(hostFolder.path());
    ASSERT_TRUE(host.started);
    host.owner = uid;
    FirestoreService* firestore = linked.services->firestore();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return firestore->refusedIds(QStringLiteral("sales")).size() == 2; }, 30000))
        << "the cloud never refused her sales";
    settle();
    EXPECT_TRUE(shell->isShowingAccessRevoked()) << "the first refusal leads to the suspended page";
    EXPECT_EQ(shell->findChild<sales::DesktopSalesHub*>(), nullptr) << "no point of sale, no receipt";
    EXPECT_TRUE(linked.auth()->isKeptOut());
    EXPECT_FALSE(receiptOffered()) << "a refused sale's open receipt still prints";
    receipt.reset();
    for (const QString& id : sold) {
        EXPECT_FALSE(host.cloudSaleIds().contains(id));
    }
    EXPECT_TRUE(test::keepScreenshotsAtBothSizes(window.get(), QStringLiteral("refused_suspended_page")));

    // "Toka": the question names the refusal, and she stays.
    ASSERT_NE(shell->revokedScreen(), nullptr);
    QTest::mouseClick(shell->revokedScreen()->signOutButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return test::shownWithText<QPushButton>(root, QStringLiteral("Sawa")); }, 30000));
    const auto [title, text] = SessionService::unsentWarning(UnsentCause::refused);
    EXPECT_EQ(test::shownLabel(root, "dialogTitle"), title);
    // Her sign-out wipes this till: it names the refused sales it erases.
    EXPECT_EQ(test::shownLabel(root, "dialogText"), text + u' ' + SessionService::erasedSalesText(2));
    EXPECT_TRUE(test::keepScreenshotsAtBothSizes(window.get(), QStringLiteral("refused_sign_out_question")));
    QTest::mouseClick(test::shownWithText<QPushButton>(root, QStringLiteral("Sawa")), Qt::LeftButton);
    settle();
    ASSERT_TRUE(shell);
    EXPECT_TRUE(shell->isShowingAccessRevoked());
    EXPECT_EQ(linked.saleIds(), sold) << "nothing erased without her word";
    if (GetParam().letBackIn) {
        expectRefusedInHerHistory(host, linked, shell, sold);
    }
    window.reset();
    settle();
}

const RefusedCase kCases[] = {
    {"Suspended", OwnerStep::suspend},
    {"Removed", OwnerStep::remove},
    {"SuspendedThenLetBackIn", OwnerStep::suspend, true},
};

INSTANTIATE_TEST_SUITE_P(OwnerSteps, RefusedSales, ::testing::ValuesIn(kCases),
    [](const ::testing::TestParamInfo<RefusedCase>& c) { return std::string(c.param.name); });

} // namespace
} // namespace tendaro
