// The till that hosts the cloud starts on a disk too full for its link
// file: the till joined to it says that it cannot reach it, and once there
// is room again the host opens the link by itself and what the joined till
// sold meanwhile reaches the cloud.

#include "app/app_shell.h"
#include "app/shell_parts.h"
#include "cloud/link_server.h"
#include "core/state/auth_state.h"
#include "core/theme/theme.h"
#include "core/widgets/animation.h"
#include "core/widgets/snack_bar.h"
#include "embedded_till.h"
#include "faulty_file_system.h"
#include "features/sales/desktop_pos_page.h"
#include "features/sales/desktop_sales_hub.h"
#include "features/sales/pos_product_grid.h"
#include "log_capture.h"
#include "registered_shop.h"
#include "screenshots.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace tendaro {
namespace {

using test::kShopOwnerPhone;
using test::kShopOwnerPin;
using test::settle;
using test::Till;

// Runs two tills in one process over two temporary folders and carries a single sale through an
// outage of the link between them. A first session registers the shop, signs the second till in
// and copies one product to it, then both tills stop. The second session restarts them from the
// same folders, with only the host given a file system that the test can fill and free. The linked
// till is then driven through its real window, and the outcome is read from the link file, the
// captured log, the notice on screen and the host's cloud.
TEST(TillLinkOnAFullDisk, TheHostOpensItOnceThereIsRoomAndTheLinkedTillSaysItWaits)
{
    ui::installRootTheme(*qApp);
    ui::ScopedInstantAnimations instant{true};
    QTemporaryDir hostFolder;
    QTemporaryDir linkedFolder;
    test::writeHostSettings(hostFolder);
    test::writeLinkedSettings(linkedFolder, hostFolder);
    const QString linkFile = cloud::LinkServer::defaultLinkFilePath(hostFolder.path());
    // Declared outside the block because the restarted host needs the same owner.
    QString uid;
    {
        // Both tills live only inside this block, so they are destroyed before the second session
        // opens the same folders.
        Till host(hostFolder.path());
        ASSERT_TRUE(host.started);
        uid = test::registerShop(host);
        ASSERT_FALSE(uid.isEmpty());
        host.addGoods(QStringLiteral("mchele"), QStringLiteral("Mchele"), 40);
        host.sync();
        Till linked(linkedFolder.path());
        ASSERT_TRUE(linked.started);
        const PinLoginResult signedIn
            = QCoro::waitFor(linked.auth()->loginAdminRemote(kShopOwnerPhone, kShopOwnerPin));
        ASSERT_FALSE(signedIn.error.has_value()) << signedIn.error->toStdString();
        linked.business()->startCloudListeners();
        linked.sync();
        // The product must be stored on the linked till now, as it will be sold later while the
        // host cannot be reached.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return linked.product(QStringLiteral("mchele")) != nullptr; }, 10000));
    }
    // A file left over here would satisfy the later wait for the link file without the host having
    // opened anything.
    ASSERT_FALSE(QFile::exists(linkFile)) << "a stopped host leaves no link file";

    // The test keeps its own share of this disk so that it can free it while the host is running.
    // It is filled before the host is built, so the very first attempt to open the link fails.
    auto hostDisk = std::make_shared<test::FaultyFileSystem>();
    hostDisk->fill("till-link");
    test::LogCapture log;
    Till host(hostFolder.path(), nullptr, hostDisk);
    ASSERT_TRUE(host.started);
    host.owner = uid;
    EXPECT_EQ(log.count(QStringLiteral("Cloud: the till link cannot start:")), 1)
        << log.lines().join(u'\n').toStdString();
    EXPECT_FALSE(QFile::exists(linkFile));

    Till linked(linkedFolder.path());
    ASSERT_TRUE(linked.started);
    ASSERT_TRUE(linked.auth()->isAdmin()) << "her kept sign-in";
    auto shell = std::make_unique<AppShell>(linked.services->screenContext(nullptr, linkedFolder.path()));
    shell->resize(1366, 768);
    shell->show();
    settle();
    // The flag is raised in the cloud client first; the settle after it lets the window show the
    // notice.
    ASSERT_TRUE(QTest::qWaitFor([&] { return linked.services->cloud()->cloudUnreachable(); }, 10000));
    settle();
    EXPECT_EQ(ui::currentSnackBarText(shell.get()), AppShell::cloudUnreachableText());
    // Long after that notice went, she sells at the point of sale: it is
    // said again where she works.
    ui::hideCurrentSnackBar(shell.get());
    settle();
    for (SideItem* item : shell->sideItems()) {
        if (item->tab().key == QLatin1String("sales")) {
            QTest::mouseClick(item, Qt::LeftButton);
        }
    }
    settle();
    auto* hub = shell->findChild<sales::DesktopSalesHub*>();
    ASSERT_NE(hub, nullptr);
    sales::DesktopPosPage* pos = hub->posPage();
    ASSERT_NE(pos, nullptr);
    sales::PosProductGrid* grid = pos->grid();
    ASSERT_EQ(grid->count(), 1);
    // The click goes to the viewport, where a scrolling view receives its mouse events, at the
    // centre of the only tile.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->tileRect(0).center());
    settle();
    ASSERT_EQ(pos->cart().size(), 1);
    // No widget may hold the focus in a test run, so the key press falls back to the page itself.
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus != nullptr ? focus : pos, Qt::Key_Return, Qt::ControlModifier);
    settle();
    ASSERT_EQ(linked.saleIds().size(), 1) << "the sale was not saved";
    const QString sale = linked.saleIds().front();
    // The earlier notice was hidden, so this text can only come from a new one raised since then.
    EXPECT_EQ(ui::currentSnackBarText(shell.get()), AppShell::cloudUnreachableText());
    EXPECT_TRUE(test::keepScreenshotsAtBothSizes(shell.get(), QStringLiteral("main_till_away_after_a_sale")));

    // Room again: nobody restarts anything.
    hostDisk->free();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(linkFile); }, 20000))
        << "the host never tried to open the link again";
    // The capture has run since before the host started, so a count still at one means that no
    // failed retry logged the message again.
    EXPECT_EQ(log.count(QStringLiteral("Cloud: the till link cannot start:")), 1) << "said once";
    EXPECT_TRUE(QTest::qWaitFor([&] { return host.cloudSaleIds().contains(sale); }, 20000))
        << "the linked till's sale never reached the cloud";
    EXPECT_TRUE(QTest::qWaitFor([&] { return !linked.services->cloud()->cloudUnreachable(); }, 10000));
    settle();
    EXPECT_NE(ui::currentSnackBarText(shell.get()), AppShell::cloudUnreachableText());
    // The window was built from the linked till's services, so it goes first, and its remaining
    // events run while both tills still exist.
    shell.reset();
    settle();
}

} // namespace
} // namespace tendaro
